#include "screens/Ubonusmenu.h"

#include "game/Gamedata.h"
#include "game/Gamef.h"
#include "game/Maint.h"
#include "platform/Formreader.h"

VN_DECLARE_FORM(Ubonusmenu)

TBonusMenu* BonusMenu = nullptr;

namespace {

constexpr int kSeDecide = 0;
constexpr int kSeCancel = 1;
constexpr int kMusicChannel = 0;

class TFormMusic : public TBonusMusic {
 public:
  bool PlayBgm(int channel, int track, bool loop, bool crossfade) override {
    return GameForm && GameForm->PlayBgm(channel, track, loop, crossfade);
  }
  bool IsBgmPlaying(int channel) override { return GameForm && GameForm->IsBgmPlaying(channel); }
};

TFormMusic formMusic;
TBonusMusic* music = &formMusic;

}  // namespace

void SetBonusMusic(TBonusMusic* m) {
  music = m ? m : &formMusic;
}

TBonusMenu::TBonusMenu(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Ubonusmenu));
  SetRootPanel(BonusPanel);
}

TBonusMenu::~TBonusMenu() {
  Release();
  if (BonusMenu == this) BonusMenu = nullptr;
}

const platform::TClassInfo& TBonusMenu::StaticClass() {
  using T = TBonusMenu;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TBonusMenu");
    b.Field("BonusPanel", &T::BonusPanel)
        .Field("BonusChar1", &T::BonusChar1)
        .Field("BonusChar2", &T::BonusChar2)
        .Field("BonusChar3", &T::BonusChar3)
        .Field("BonusChar4", &T::BonusChar4)
        .Field("BonusChar5", &T::BonusChar5)
        .Field("BonusChar6", &T::BonusChar6)
        .Field("BonusChar7", &T::BonusChar7)
        .Field("CloseBtn", &T::CloseBtn);
    b.Handler("BonusCharClick", &T::BonusCharClick)
        .Handler("CloseBtnClick", &T::CloseBtnClick)
        .Handler("DefaultMouseDown", &T::DefaultMouseDown);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TBonusMenu)

bool TBonusMenu::InitModule() {
  TLuRGBPBtn* const order[kCharacters] = {BonusChar1, BonusChar2, BonusChar3, BonusChar4,
                                          BonusChar5, BonusChar6, BonusChar7};
  for (int i = 0; i < kCharacters; ++i) buttons_[i] = order[i];
  selected_ = -1;
  playing_ = 0;
  return true;
}

void TBonusMenu::Open() {
  for (int i = 0; i < kCharacters; ++i)
    if (buttons_[i]) buttons_[i]->SetEnabled(SystemStat.GetFlag(kFirstFlag + i));
}

void TBonusMenu::ResetFocus() {}

void TBonusMenu::InputProc(int /*ticks*/, TDInputUnit* /*input*/) {
  if (playing_ && !music->IsBgmPlaying(kMusicChannel)) StopSong();
}

// ---- Songs --------------------------------------------------------------------------------

void TBonusMenu::PlaySong(int tag) {
  TLuRGBPBtn* button = Button(tag);
  if (!button || !button->GetEnabled()) return;
  if (playing_ && selected_ == tag) return;
  music->PlayBgm(kMusicChannel, kFirstSong + tag, false, false);
  selected_ = tag;
  playing_ = 1;
  UpdateSelection();
}

void TBonusMenu::StopSong() {
  if (!playing_) return;
  music->PlayBgm(kMusicChannel, kTitleTrack, true, true);
  selected_ = -1;
  playing_ = 0;
  UpdateSelection();
}

void TBonusMenu::UpdateSelection() {
  for (int i = 0; i < kCharacters; ++i)
    if (buttons_[i]) buttons_[i]->SetSelected(i == selected_);
}

// ---- Handlers --------------------------------------------------------------------------------

void TBonusMenu::BonusCharClick(TObject* sender) {
  const int tag = static_cast<TComponent*>(sender)->Tag();
  if (playing_ && tag == selected_)
    StopSong();
  else
    PlaySong(tag);
}

void TBonusMenu::CloseBtnClick(TObject* /*sender*/) {
  PlaySystemSe(kSeDecide);
  EndMainWait(0);
}

void TBonusMenu::DefaultMouseDown(TObject* /*sender*/, TMouseButton button, TShiftState /*shift*/,
                                  int /*x*/, int /*y*/) {
  if (button != mbRight) return;
  PlaySystemSe(kSeCancel);
  EndMainWait(0);
}
