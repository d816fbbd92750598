#include "screens/Usavemenu.h"

#include "platform/Formreader.h"

VN_DECLARE_FORM(Usavemenu)

TSaveMenu* SaveMenu = nullptr;

TSaveMenu::TSaveMenu(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Usavemenu));
  SetRootPanel(SaveMenuWin);
}

TSaveMenu::~TSaveMenu() {
  Release();
  if (SaveMenu == this) SaveMenu = nullptr;
}

const platform::TClassInfo& TSaveMenu::StaticClass() {
  using T = TSaveMenu;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TSaveMenu");
    b.Field("SaveMenuWin", &T::SaveMenuWin);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TSaveMenu)

void TSaveMenu::Open(int mode, TLuRGBBits*) {
  mode_ = mode;
}

void TSaveMenu::Close() {}
void TSaveMenu::UpdateProc(int) {}
void TSaveMenu::InputProc(int, TDInputUnit*) {}
