#include "screens/Ubonusmenu.h"

#include "game/Maint.h"
#include "platform/Formreader.h"

VN_DECLARE_FORM(Ubonusmenu)

TBonusMenu* BonusMenu = nullptr;

TBonusMenu::TBonusMenu(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Ubonusmenu));
  SetRootPanel(BonusPanel);
}

TBonusMenu::~TBonusMenu() {
  Release();
}

const platform::TClassInfo& TBonusMenu::StaticClass() {
  using T = TBonusMenu;
  static const platform::TClassInfo& info = platform::TClassBuilder<T, TScreenModule>("TBonusMenu")
                                                .Field("BonusPanel", &T::BonusPanel)
                                                .Register();
  return info;
}
VN_REGISTER_CLASS(TBonusMenu)

void TBonusMenu::Open() {
  pending_ = 1;
}

void TBonusMenu::ResetFocus() {
  pending_ = 1;
}

void TBonusMenu::InputProc(int /*ticks*/, TDInputUnit* /*input*/) {
  if (!pending_) return;
  pending_ = 0;
  EndMainWait(0);
}
