#include "screens/Usoundmenu.h"

#include "game/Maint.h"
#include "platform/Formreader.h"

VN_DECLARE_FORM(Usoundmenu)

TSoundMenu* SoundMenu = nullptr;

TSoundMenu::TSoundMenu(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Usoundmenu));
  SetRootPanel(SoundPanel);
}

TSoundMenu::~TSoundMenu() {
  Release();
}

const platform::TClassInfo& TSoundMenu::StaticClass() {
  using T = TSoundMenu;
  static const platform::TClassInfo& info = platform::TClassBuilder<T, TScreenModule>("TSoundMenu")
                                                .Field("SoundPanel", &T::SoundPanel)
                                                .Register();
  return info;
}
VN_REGISTER_CLASS(TSoundMenu)

void TSoundMenu::Open() {
  pending_ = 1;
}

void TSoundMenu::ResetFocus() {
  pending_ = 1;
}

void TSoundMenu::InputProc(int /*ticks*/, TDInputUnit* /*input*/) {
  if (!pending_) return;
  pending_ = 0;
  EndMainWait(0);
}
