#include "screens/Uconfigmenu.h"

#include "game/Maint.h"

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

void TConfigMenu::Open() {
  closeReported_ = false;
}
void TConfigMenu::UpdateProc(int) {}
// Until the screen is built, a showing closes on its first input call: the
// owner hears "closed" (the title's options, the scene's overlays), and a
// showing without an owner (the title's menu loop) ends its wait with 0, so
// the player is never left on a screen that takes no input.
void TConfigMenu::InputProc(int, TDInputUnit*) {
  if (closeReported_) return;
  closeReported_ = true;
  if (Callback().IsValid())
    SendEvent(seClosed);
  else
    EndMainWait(0);
}
