#include "screens/Ualbummenu.h"

#include "game/Maint.h"
#include "platform/Formreader.h"

VN_DECLARE_FORM(Ualbummenu)

TAlbumMenu* AlbumMenu = nullptr;

TAlbumMenu::TAlbumMenu(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Ualbummenu));
  SetRootPanel(AlbumPanel);
}

TAlbumMenu::~TAlbumMenu() {
  Release();
}

const platform::TClassInfo& TAlbumMenu::StaticClass() {
  using T = TAlbumMenu;
  static const platform::TClassInfo& info = platform::TClassBuilder<T, TScreenModule>("TAlbumMenu")
                                                .Field("AlbumPanel", &T::AlbumPanel)
                                                .Register();
  return info;
}
VN_REGISTER_CLASS(TAlbumMenu)

void TAlbumMenu::Open() {
  pending_ = 1;
}

void TAlbumMenu::ResetPage() {
  pending_ = 1;
}

void TAlbumMenu::InputProc(int /*ticks*/, TDInputUnit* /*input*/) {
  if (!pending_) return;
  pending_ = 0;
  EndMainWait(0);
}
