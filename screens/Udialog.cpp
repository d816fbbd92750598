#include "screens/Udialog.h"

#include "devices/Dinputu.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gamefunc.h"
#include "game/Maint.h"
#include "graphics/Lurgbbits.h"
#include "platform/Formreader.h"
#include "widgets/Lurgbreg.h"

VN_DECLARE_FORM(Udialog)

TDlgUnit* DlgUnit = nullptr;

namespace {

constexpr int kYesXAlone = 228;
constexpr int kYesXPair = 120;
// The cover's tone while the box is shown, out of 128.
constexpr int kShownTone = 64;
constexpr int kFullLevel = 128;
constexpr int kToneStep = 16;
constexpr int kOpacityStep = 32;

constexpr const char* kMessagePictures[TDlgUnit::kMessages] = {
    "DlgMesExit.png",  "DlgMesOverwrite.png", "DlgMesTitle.png",
    "DlgMesReset.png", "DlgMesAskJump.png",   "DlgMesCantJump.png",
};

// Button 0 decides, 1 and 8 cancel; directions 2 (right) and 6 (left).
constexpr int kButtonDecide = 0;
constexpr int kButtonCancel = 1;
constexpr int kButtonCancel2 = 8;
constexpr int kDirRight = 2;
constexpr int kDirLeft = 6;

constexpr int kSeDecide = 0;
constexpr int kSeCancel = 1;
constexpr int kSeFocus = 3;

}  // namespace

TDlgUnit::TDlgUnit(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Udialog));
  SetRootPanel(DlgWin);
  DlgFrame->SetOffsetX((kScreenWidth - DlgFrame->GetSizeX()) / 2);
  DlgFrame->SetOffsetY((kScreenHeight - DlgFrame->GetSizeY()) / 2);
}

TDlgUnit::~TDlgUnit() {
  Release();
  if (DlgUnit == this) DlgUnit = nullptr;
}

const platform::TClassInfo& TDlgUnit::StaticClass() {
  using T = TDlgUnit;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TDlgUnit");
    b.Field("DlgWin", &T::DlgWin)
        .Field("DlgFrame", &T::DlgFrame)
        .Field("DlgMes", &T::DlgMes)
        .Field("DlgYes", &T::DlgYes)
        .Field("DlgNo", &T::DlgNo);
    b.Handler("DlgWinDraw", &T::DlgWinDraw)
        .Handler("DlgFrameDraw", &T::DlgFrameDraw)
        .Handler("DlgYesClick", &T::DlgYesClick)
        .Handler("DlgNoClick", &T::DlgNoClick)
        .Handler("DlgWinMouseDown", &T::DlgWinMouseDown)
        .Handler("DlgYesMouseEnter", &T::DlgYesMouseEnter)
        .Handler("DlgNoMouseEnter", &T::DlgNoMouseEnter)
        .Handler("DlgYesMouseMove", &T::DlgYesMouseMove)
        .Handler("DlgNoMouseMove", &T::DlgNoMouseMove);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TDlgUnit)

// ---- Life cycle ------------------------------------------------------------------

void TDlgUnit::Release() {
  Hide();
  TScreenModule::Release();
}

// ---- The owner's calls --------------------------------------------------------------

void TDlgUnit::Setup(int mode, int message) {
  Hide();
  mode_ = static_cast<std::uint8_t>(mode);
  LoadMessage(message);
  DlgNo->SetVisible(mode_ != kModeYes);
  DlgYes->SetOffsetX(mode_ != kModeYes ? kYesXPair : kYesXAlone);
}

void TDlgUnit::Show() {
  GameForm->PushCursor();
  DlgWin->SetVisible(true);
  TScreenModule::Show(*GameForm);
  Open(false);
}

void TDlgUnit::Hide() {
  if (hooksTaken_) RestoreHooks();
  const bool attached = IsShown();
  TScreenModule::Hide();
  DlgWin->SetVisible(false);
  ReleaseMessage();
  if (attached) GameForm->PopCursor();
}

// ---- Opening and closing -------------------------------------------------------------

void TDlgUnit::LoadMessage(int message) {
  ReleaseMessage();
  if (message >= 0 && message < kMessages)
    LoadPanelImage(DlgMes, FileMan, kMessagePictures[message]);
}

void TDlgUnit::ReleaseMessage() {
  ReleasePanelImage(DlgMes);
}

void TDlgUnit::Open(bool immediate) {
  SetFocus(-1);
  DlgWin->SetVisible(true);
  if (immediate) {
    SetFocus(mode_ == kModeNoFocus ? 1 : 0);
    SetState(wsActive);
    GameForm->SetCursorKind(0);
  } else {
    fadeCounter_ = kFadeSteps;
    SetState(wsOpening);
    DlgWin->SetModify();
  }
  if (!TakeHooks()) throw EGameErr();
}

bool TDlgUnit::Close(bool immediate) {
  SetFocus(-1);
  if (immediate) {
    Closed();
  } else {
    fadeCounter_ = kFadeSteps;
    SetState(wsClosing);
    DlgWin->SetModify();
  }
  return IsActive();
}

void TDlgUnit::Closed() {
  RestoreHooks();
  DlgWin->SetVisible(false);
  SetState(wsIdle);
  Notify(seClosed);
}

void TDlgUnit::Notify(int code) {
  if (callback_.IsValid()) callback_(code);
}

bool TDlgUnit::TakeHooks() {
  if (hooksTaken_) return false;
  const TDrawState state = GameForm->GetDrawState();
  drawStateAtShow_ = state;
  if (state != dsPanel && state != dsScene && state != dsLoading && state != dsBusy) return false;
  savedUpdate_ = MainThread->GetUpdateHook();
  savedInput_ = MainThread->GetInputHook();
  MainThread->SetUpdateHook(RvMethodCallback1<TDlgUnit, void, int>(this, &TDlgUnit::UpdateProc));
  MainThread->SetInputHook(
      RvMethodCallback2<TDlgUnit, void, int, TDInputUnit*>(this, &TDlgUnit::InputProc));
  if (state != dsPanel) GameForm->EnterPanelState();
  GameForm->ResetTicks();
  hooksTaken_ = 1;
  return true;
}

bool TDlgUnit::RestoreHooks() {
  if (!hooksTaken_) return false;
  MainThread->SetUpdateHook(savedUpdate_);
  MainThread->SetInputHook(savedInput_);
  savedUpdate_.Clear();
  savedInput_.Clear();
  switch (drawStateAtShow_) {
    case dsScene:
      GameForm->EnterSceneState();
      break;
    case dsLoading:
      GameForm->EnterLoadingState();
      break;
    case dsBusy:
      GameForm->EnterBusyState();
      break;
    default:
      break;
  }
  GameForm->ResetTicks();
  hooksTaken_ = 0;
  return true;
}

bool TDlgUnit::Advance(int /*ticks*/, bool immediate) {
  if (State() != wsOpening && State() != wsClosing) return IsActive();
  if (immediate) fadeCounter_ = 1;
  if (fadeCounter_ > 0) {
    --fadeCounter_;
    DlgWin->SetModify();
  }
  if (fadeCounter_ == 0) {
    if (State() == wsOpening) {
      SetFocus(mode_ == kModeNoFocus ? 1 : 0);
      SetState(wsActive);
      GameForm->SetCursorKind(0);
    } else {
      Closed();
    }
  }
  return IsActive();
}

// ---- Focus and answers ---------------------------------------------------------------

void TDlgUnit::SetFocus(int i) {
  if (i < 0 || i > 1) i = -1;
  TScreenModule::SetFocus(i);
  DlgYes->SetGroupIndex(i == 0 ? 1 : 0);
  DlgNo->SetGroupIndex(i == 1 ? 1 : 0);
}

void TDlgUnit::FocusRight() {
  if (State() != wsActive || mode_ == kModeYes) return;
  SetFocus(Focus() == 0 ? 1 : 0);
}

void TDlgUnit::FocusLeft() {
  if (State() != wsActive || mode_ == kModeYes) return;
  SetFocus(Focus() == 1 ? 0 : 1);
}

void TDlgUnit::Decide() {
  if (State() != wsActive || Focus() < 0) return;
  PlaySystemSe(kSeDecide);
  result_ = Focus() == 0;
  Close(false);
}

void TDlgUnit::Cancel() {
  if (State() != wsActive) return;
  PlaySystemSe(kSeCancel);
  result_ = 0;
  Close(false);
}

// ---- Hooks -------------------------------------------------------------------------

void TDlgUnit::UpdateProc(int ticks) {
  Advance(ticks, false);
}

void TDlgUnit::InputProc(int /*ticks*/, TDInputUnit* input) {
  if (State() != wsActive || !input) return;
  if (input->IsButtonPush(kButtonDecide)) {
    Decide();
  } else if (input->IsButtonPush(kButtonCancel) || input->IsButtonPush(kButtonCancel2)) {
    Cancel();
  } else if (mode_ != kModeYes) {
    const int d = input->GetDirRepeat();
    if (d == kDirRight) {
      PlaySystemSe(kSeFocus);
      FocusRight();
    } else if (d == kDirLeft) {
      PlaySystemSe(kSeFocus);
      FocusLeft();
    }
  }
}

// ---- Drawing and the mouse ---------------------------------------------------------

int TDlgUnit::CoverTone() const {
  switch (State()) {
    case wsOpening:
      return kFullLevel - (kFadeSteps - fadeCounter_) * kToneStep;
    case wsClosing:
      return kFullLevel - fadeCounter_ * kToneStep;
    default:
      return kShownTone;
  }
}

int TDlgUnit::FrameOpacity() const {
  switch (State()) {
    case wsOpening:
      return (kFadeSteps - fadeCounter_) * kOpacityStep;
    case wsClosing:
      return fadeCounter_ * kOpacityStep;
    default:
      return kFullLevel;
  }
}

bool TDlgUnit::DlgWinDraw(TObject* /*sender*/, TLuRGBBits* dest, int x, int y, int /*sx*/,
                          int /*sy*/, int dx, int dy) {
  if (dx <= 0 || dy <= 0) return true;
  if (drawStateAtShow_ != dsPanel && drawStateAtShow_ != dsScene) {
    dest->BoxFill(x, y, x + dx - 1, y + dy - 1, 0u);
  } else {
    const unsigned long v = static_cast<unsigned long>(CoverTone());
    dest->ToneChange(x, y, x + dx - 1, y + dy - 1, v << 16 | v << 8 | v);
  }
  return true;
}

bool TDlgUnit::DlgFrameDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                            int dy) {
  DrawPanelBlock(static_cast<TLuRGBPanel*>(sender), dest, x, y, sx, sy, dx, dy, FrameOpacity());
  return true;
}

void TDlgUnit::DlgYesClick(TObject* /*sender*/) {
  if (State() != wsActive) return;
  SetFocus(0);
  Decide();
}

void TDlgUnit::DlgNoClick(TObject* /*sender*/) {
  if (State() != wsActive) return;
  SetFocus(1);
  Decide();
}

void TDlgUnit::DlgWinMouseDown(TObject* /*sender*/, TMouseButton button, TShiftState /*shift*/,
                               int /*x*/, int /*y*/) {
  if (button == mbRight) Cancel();
}

void TDlgUnit::DlgYesMouseEnter(TObject* /*sender*/) {
  if (State() != wsActive) return;
  PlaySystemSe(kSeFocus);
  SetFocus(0);
}

void TDlgUnit::DlgNoMouseEnter(TObject* /*sender*/) {
  if (State() != wsActive) return;
  PlaySystemSe(kSeFocus);
  SetFocus(1);
}

void TDlgUnit::DlgYesMouseMove(TObject* /*sender*/, TShiftState /*shift*/, int /*x*/, int /*y*/) {
  if (State() == wsActive && Focus() != 0) SetFocus(0);
}

void TDlgUnit::DlgNoMouseMove(TObject* /*sender*/, TShiftState /*shift*/, int /*x*/, int /*y*/) {
  if (State() == wsActive && Focus() != 1) SetFocus(1);
}
