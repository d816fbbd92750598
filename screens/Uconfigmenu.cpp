#include "screens/Uconfigmenu.h"

#include "platform/Formreader.h"

VN_DECLARE_FORM(Uconfigmenu)

TConfigMenu* ConfigMenu = nullptr;

TConfigMenu::TConfigMenu(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Uconfigmenu));
  SetRootPanel(ConfigPanel);
}

TConfigMenu::~TConfigMenu() {
  Release();
  if (ConfigMenu == this) ConfigMenu = nullptr;
}

const platform::TClassInfo& TConfigMenu::StaticClass() {
  using T = TConfigMenu;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TConfigMenu");
    b.Field("ConfigPanel", &T::ConfigPanel);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TConfigMenu)

void TConfigMenu::Open() {}
void TConfigMenu::UpdateProc(int) {}
void TConfigMenu::InputProc(int, TDInputUnit*) {}
