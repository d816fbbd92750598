/*
 * Turns mouse and keyboard input on eight buttons into a request number handed to EndMainWait. The
 * constructor reads the form, InitModule then puts the buttons in index order, and Open resets
 * focus and enabling for a visit. Key presses go through Click into the same handlers the mouse
 * uses, and these end in Post, except that an exit may first go through the dialog box and finish
 * in DlgEvent. The panel's animation handler works on two shared states, the idle count and the
 * pending music flag.
 */
#include "screens/Utitlemenu.h"

#include "devices/Dinputu.h"
#include "foundation/Rvcallback.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "game/Gamefunc.h"
#include "game/Maint.h"
#include "platform/Formreader.h"
#include "screens/Udialog.h"
#include "widgets/Lurgbreg.h"

VN_DECLARE_FORM(Utitlemenu)

TTitleMenu* TitleMenu = nullptr;

namespace {

constexpr int kSeDecide = 0;
constexpr int kSeFocus = 3;
constexpr int kButtonRun = 0;

// The request of each button but Exit, by index.
constexpr int kButtonRequests[TTitleMenu::kButtons] = {
    trNewGame, trLoad, trAlbum, trSoundRoom, trBonus, trDictionary, trOptions, trExit,
};

}  // namespace

TTitleMenu::TTitleMenu(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Utitlemenu));
  // TitleMenuPanel is null until the form has been read, so the root can only be set after
  // ReadForm.
  SetRootPanel(TitleMenuPanel);
}

TTitleMenu::~TTitleMenu() {
  Release();
  // Clears the global only if it still points here, so destroying one title does not drop the
  // pointer to another.
  if (TitleMenu == this) TitleMenu = nullptr;
}

const platform::TClassInfo& TTitleMenu::StaticClass() {
  using T = TTitleMenu;
  // The function-local static runs the lambda once, on the first call; later calls return the same
  // registered class info.
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TTitleMenu");
    b.Field("TitleMenuPanel", &T::TitleMenuPanel)
        .Field("TitleBack", &T::TitleBack)
        .Field("BtnStart", &T::BtnStart)
        .Field("BtnLoad", &T::BtnLoad)
        .Field("BtnAlbum", &T::BtnAlbum)
        .Field("BtnSound", &T::BtnSound)
        .Field("BtnBonus", &T::BtnBonus)
        .Field("BtnDict", &T::BtnDict)
        .Field("BtnOption", &T::BtnOption)
        .Field("BtnExit", &T::BtnExit)
        .Field("ExeTimeText", &T::ExeTimeText)
        .Field("ScrTimeText", &T::ScrTimeText)
        .Field("PublicityText", &T::PublicityText);
    b.Handler("BtnMouseEnter", &T::BtnMouseEnter)
        .Handler("BtnStartClick", &T::BtnStartClick)
        .Handler("BtnLoadClick", &T::BtnLoadClick)
        .Handler("BtnAlbumClick", &T::BtnAlbumClick)
        .Handler("BtnSoundClick", &T::BtnSoundClick)
        .Handler("BtnBonusClick", &T::BtnBonusClick)
        .Handler("BtnDictClick", &T::BtnDictClick)
        .Handler("BtnOptionClick", &T::BtnOptionClick)
        .Handler("BtnExitClick", &T::BtnExitClick)
        .Handler("InfoTextCreate", &T::InfoTextCreate)
        .Handler("InfoTextRelease", &T::InfoTextRelease)
        .Handler("TitleMenuPanelAnime", &T::TitleMenuPanelAnime);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TTitleMenu)

// ---- Life cycle ------------------------------------------------------------------

bool TTitleMenu::InitModule() {
  // The order must match the button enum, since the index serves as focus number, as tag and as
  // key into kButtonRequests. BtnMouseEnter reads the tag back, so BtnDict with tag 5 focuses
  // kDict. All eight pointers must be set by now, as they are used without a null check.
  TLuRGBPBtn* const order[kButtons] = {BtnStart, BtnLoad, BtnAlbum,  BtnSound,
                                       BtnBonus, BtnDict, BtnOption, BtnExit};
  for (int i = 0; i < kButtons; ++i) {
    buttons_[i] = order[i];
    buttons_[i]->SetTag(i);
  }
  return true;
}

bool TTitleMenu::Open() {
  // The qualified call resets only the base's focus; the buttons are repainted by the
  // SetFocus(kStart) below, once their enabled states are settled.
  TScreenModule::SetFocus(-1);
  const bool extras = SystemStat.GetFlag(kExtrasFlag);
  for (int i = 0; i < kButtons; ++i) {
    const bool extra = i == kAlbum || i == kSound || i == kBonus;
    if (buttons_[i]) buttons_[i]->SetEnabled(!extra || extras);
  }
  SetFocus(kStart);
  // Drops a music request left from an earlier visit, so the next animation tick does not start
  // the track for it.
  bgmPending_ = 0;
  return true;
}

void TTitleMenu::SetFocus(int i) {
  // Any index outside 0..7 becomes -1. The loop then compares with the stored focus, so -1 matches
  // no button and all of them lose their highlight.
  TScreenModule::SetFocus(i >= 0 && i < kButtons ? i : -1);
  for (int j = 0; j < kButtons; ++j)
    if (buttons_[j]) buttons_[j]->SetFocus(j == Focus());
}

// ---- Input -----------------------------------------------------------------------

void TTitleMenu::InputProc(int /*ticks*/, TDInputUnit* input) {
  if (!input) return;
  // The run button is handled first and returns, so a direction held at the same time is ignored
  // for this call.
  if (input->IsButtonRepeat(kButtonRun)) {
    if (Focus() >= 0) Click(Focus());
    return;
  }
  const int d = input->GetDirRepeat();
  // With nothing focused, any direction, left and right included, lands on Start instead of
  // walking from index -1.
  if (d >= 0 && Focus() < 0) {
    PlaySystemSe(kSeFocus);
    SetFocus(kStart);
    return;
  }
  if (d != kDirUp && d != kDirDown) return;
  PlaySystemSe(kSeFocus);
  // An array of button pointers does not convert to an array of panel pointers, so the row is
  // built element by element.
  TLuRGBPanel* const row[kButtons] = {buttons_[0], buttons_[1], buttons_[2], buttons_[3],
                                      buttons_[4], buttons_[5], buttons_[6], buttons_[7]};
  SetFocus(WalkFocus(Focus(), row, kButtons, d));
}

void TTitleMenu::Click(int i) {
  switch (i) {
    case kStart:
      BtnStartClick(BtnStart);
      break;
    case kLoad:
      BtnLoadClick(BtnLoad);
      break;
    case kAlbum:
      BtnAlbumClick(BtnAlbum);
      break;
    case kSound:
      BtnSoundClick(BtnSound);
      break;
    case kBonus:
      BtnBonusClick(BtnBonus);
      break;
    case kDict:
      BtnDictClick(BtnDict);
      break;
    case kOption:
      BtnOptionClick(BtnOption);
      break;
    case kExit:
      BtnExitClick(BtnExit);
      break;
    default:
      break;
  }
}

void TTitleMenu::Post(int request) {
  PlaySystemSe(kSeDecide);
  EndMainWait(request);
}

void TTitleMenu::BtnStartClick(TObject*) {
  Post(kButtonRequests[kStart]);
}
void TTitleMenu::BtnLoadClick(TObject*) {
  Post(kButtonRequests[kLoad]);
}
void TTitleMenu::BtnAlbumClick(TObject*) {
  Post(kButtonRequests[kAlbum]);
}
void TTitleMenu::BtnSoundClick(TObject*) {
  Post(kButtonRequests[kSound]);
}
void TTitleMenu::BtnBonusClick(TObject*) {
  Post(kButtonRequests[kBonus]);
}
void TTitleMenu::BtnDictClick(TObject*) {
  Post(kButtonRequests[kDict]);
}
void TTitleMenu::BtnOptionClick(TObject*) {
  // Index and request number differ, hence the table: kOption is 6, but its entry trOptions is 3.
  Post(kButtonRequests[kOption]);
}

void TTitleMenu::BtnExitClick(TObject*) {
  if (!UserConfig.ExitConfirm) {
    Post(trExit);
    return;
  }
  // A box that is already up makes a further exit click do nothing, so its callback and setup are
  // not replaced midway.
  if (!DlgUnit || DlgUnit->IsActive()) return;
  // Stopped before the box shows, so the idle count cannot ask for the opening movie while the
  // question is open.
  StopIdleTimer();
  DlgUnit->Setup(TDlgUnit::kModeNoFocus, 0);
  DlgUnit->SetCallback(RvMethodCallback1<TTitleMenu, bool, int>(this, &TTitleMenu::DlgEvent));
  DlgUnit->Show();
}

bool TTitleMenu::DlgEvent(int code) {
  // Other codes are accepted and ignored; only the closing of the box carries an answer.
  if (code != seClosed) return true;
  DlgUnit->Hide();
  // The callback holds a pointer to this title, so an empty one replaces it before the box is used
  // elsewhere.
  DlgUnit->SetCallback(RvBaseCallback1<bool, int>());
  if (DlgUnit->GetResult()) {
    // Calls EndMainWait directly rather than Post, so no decide sound is played here.
    EndMainWait(trExit);
  } else {
    // A declined exit starts the idle count from zero, and the current focus is applied to the
    // buttons again.
    StartIdleTimer();
    SetFocus(Focus());
  }
  return true;
}

void TTitleMenu::BtnMouseEnter(TObject* sender) {
  auto* button = static_cast<TLuRGBPBtn*>(sender);
  // A disabled button neither sounds nor takes the focus, which stays where it was.
  if (!button->GetEnabled()) return;
  PlaySystemSe(kSeFocus);
  SetFocus(button->Tag());
}

// ---- The screens opened over the title ------------------------------------------------

bool TTitleMenu::ConfigMenuEvent(int code) {
  switch (code) {
    case seClosed:
    case seGoTitle:
      EndMainWait(trTitle);
      break;
    case seGoLoad:
      EndMainWait(trLoad);
      break;
    case seQuit:
      EndMainWait(trExit);
      break;
    default:
      break;
  }
  return true;
}

bool TTitleMenu::SaveMenuEvent(int code) {
  switch (code) {
    // The same request number as seGoLoad gives in ConfigMenuEvent, but here it follows a choice
    // made in the load screen.
    case seDecided:
      EndMainWait(trLoad);
      break;
    case seClosed:
    case seGoTitle:
      EndMainWait(trTitle);
      break;
    case seQuit:
      EndMainWait(trExit);
      break;
    default:
      break;
  }
  return true;
}

// ---- Ticks and pictures -----------------------------------------------------------

void TTitleMenu::TitleMenuPanelAnime(TObject*) {
  // A count of -1 means stopped and is never advanced. Started at 0, it reaches 900 on the 900th
  // call; stopping it there keeps the request from being posted again on the next tick.
  if (idleCount_ >= 0 && ++idleCount_ >= kIdleTicks) {
    StopIdleTimer();
    EndMainWait(trOpening);
  }
  // The flag stays set while GameForm is null or voice 0 still plays, so the test repeats each
  // tick; clearing it after PlayBgm makes the track start once.
  if (bgmPending_ && GameForm && !GameForm->IsVoicePlaying(0)) {
    GameForm->PlayBgm(0, kTitleTrack, true, true);
    bgmPending_ = 0;
  }
}

void TTitleMenu::InfoTextCreate(TObject* sender) {
  // Only bd24 gets a 24-bit buffer; every other depth gets a 32-bit one.
  static_cast<TLuRGBText*>(sender)->MakeBuffer(GameBitDepth == bd24 ? pf24_888 : pf32_888);
}

void TTitleMenu::InfoTextRelease(TObject* sender) {
  static_cast<TLuRGBText*>(sender)->ReleaseBuffer();
}
