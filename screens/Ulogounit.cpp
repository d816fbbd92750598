/*
 * Plays two logos as three transitions with a hold after each of the first two. Start and
 * BeginNextFade draw the panel into off-screen frames, hand them to the main window's transition
 * engine and install the draw hooks. UpdateProc then advances the fade or times the hold, and
 * phase_ decides which. Clicks and buttons only set skip_, which acts at the next update with
 * ticks.
 */
#include "screens/Ulogounit.h"

#include "devices/Dinputu.h"
#include "devices/Luddraw.h"
#include "foundation/Rvcallback.h"
#include "foundation/Rvmemman.h"
#include "game/Gameeffect.h"
#include "game/Gamef.h"
#include "game/Gamefunc.h"
#include "game/Maint.h"
#include "graphics/Lurgbbits.h"
#include "platform/Formreader.h"

VN_DECLARE_FORM(Ulogounit)

TLogoUnit* LogoUnit = nullptr;

namespace {

constexpr TEffectType kLogoEffect = etCrossFadeSlow;
constexpr const char* kFirstLogo = "Logo01.png";
constexpr const char* kSecondLogo = "Logo02.png";

// Two screen buffers, cleared, so that what the panel leaves transparent is black.
void MakeFrames(TLuRGBBits*& a, TLuRGBBits*& b) {
  a = CreateScreenBits();
  try {
    b = CreateScreenBits();
  } catch (...) {
    // Nobody else owns the first frame yet, so it is freed here when the second cannot be made.
    RvMemDelete(MemMan, a);
    throw;
  }
  a->Cls();
  b->Cls();
}

}  // namespace

TLogoUnit::TLogoUnit(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Ulogounit));
  SetRootPanel(LogoPanel);
}

TLogoUnit::~TLogoUnit() {
  // Release has to run while this is still a TLogoUnit: a virtual call from the base destructor
  // would not reach this class's ReleaseModule.
  Release();
  if (LogoUnit == this) LogoUnit = nullptr;
}

const platform::TClassInfo& TLogoUnit::StaticClass() {
  using T = TLogoUnit;
  static const platform::TClassInfo& info = platform::TClassBuilder<T, TScreenModule>("TLogoUnit")
                                                .Field("LogoPanel", &T::LogoPanel)
                                                .Handler("LogoPanelClick", &T::LogoPanelClick)
                                                .Register();
  return info;
}
VN_REGISTER_CLASS(TLogoUnit)

void TLogoUnit::ReleaseModule() {
  // The draw hooks hold this module: they never outlive it.
  if (phase_ != phDone) {
    ClearDrawHooks();
    if (GameForm) GameForm->ClearTransition();
  }
  phase_ = phDone;
  if (LogoPanel) ReleasePanelImage(LogoPanel);
}

bool TLogoUnit::Start() {
  // Set first, so that a refused transition or an exception from the picture loader leaves the
  // sequence over rather than half started.
  phase_ = phDone;
  skip_ = 0;
  counter_ = 0;
  if (!GameForm) return false;
  LogoPanel->AllCreate();
  ReleasePanelImage(LogoPanel);
  LoadPanelImage(LogoPanel, Files(), kFirstLogo);
  TLuRGBBits* black = nullptr;
  TLuRGBBits* logo = nullptr;
  MakeFrames(black, logo);
  LogoPanel->Draw(logo);
  if (!PrepareFade(black, logo)) return false;
  InstallDrawHooks();
  GameForm->ResetTicks();
  phase_ = phFadeIn;
  return true;
}

void TLogoUnit::Finish() {
  ReleaseModule();
  LogoPanel->AllRelease();
}

bool TLogoUnit::PrepareFade(TLuRGBBits* from, TLuRGBBits* to) {
  return GameForm->PrepareTransition(kLogoEffect, from, to);
}

void TLogoUnit::InstallDrawHooks() {
  GameForm->SetFullDrawHook(RvMethodCallback2<TLogoUnit, void, DirectX::TDSurface*, int>(
      this, &TLogoUnit::TransitionDraw));
  GameForm->SetDirtyDrawHook(
      RvMethodCallback3<TLogoUnit, void, DirectX::TDSurface*, int, RvRectSet*>(
          this, &TLogoUnit::TransitionDrawRect));
}

void TLogoUnit::ClearDrawHooks() {
  if (!GameForm) return;
  GameForm->SetFullDrawHook(TFullDrawHook());
  GameForm->SetDirtyDrawHook(TDirtyDrawHook());
}

void TLogoUnit::TransitionDraw(DirectX::TDSurface* target, int offsetY) {
  if (GameForm) GameForm->DrawTransition(target, offsetY, nullptr);
}

void TLogoUnit::TransitionDrawRect(DirectX::TDSurface* target, int offsetY, RvRectSet* dirty) {
  if (GameForm) GameForm->DrawTransition(target, offsetY, dirty);
}

void TLogoUnit::LogoPanelClick(TObject*) {
  skip_ = 1;
}

void TLogoUnit::InputProc(int /*ticks*/, TDInputUnit* input) {
  if (input && (input->IsButtonPush(0) || input->IsButtonPush(1))) skip_ = 1;
}

void TLogoUnit::BeginNextFade() {
  TLuRGBBits* from = nullptr;
  TLuRGBBits* to = nullptr;
  MakeFrames(from, to);
  // The old picture must be captured before the code below overwrites it in place; the second
  // frame is drawn after the change.
  LogoPanel->Draw(from);
  if (TLuRGBBits* picture = LogoPanel->GetImage()) {
    if (phase_ == phFirst)
      DrawImageFile(picture, nullptr, 0, 0, Files(), kSecondLogo);
    else
      picture->BoxFill(0, 0, kScreenWidth - 1, kScreenHeight - 1, 0);
  }
  LogoPanel->SetModify();
  LogoPanel->Draw(to);
  if (!PrepareFade(from, to)) {
    // UpdateProc tests the phase after this call returns, so a refused fade ends the wait in the
    // same update.
    phase_ = phDone;
    return;
  }
  InstallDrawHooks();
  GameForm->ResetTicks();
  // Relies on the order of TPhase: phFirst (1) becomes phToSecond (2), and phSecond (3) becomes
  // phFadeOut (4).
  ++phase_;
}

void TLogoUnit::UpdateProc(int ticks) {
  if (ticks == 0 || !GameForm) return;
  switch (phase_) {
    case phFadeIn:
    case phToSecond:
    case phFadeOut:
      if (GameForm->IsTransitionIdle()) {
        // Uses up the click that cut this fade; left set, it would also cut the following hold at
        // the next update.
        skip_ = 0;
        // The hooks go before the transition they draw, since a redraw may come from another
        // thread.
        ClearDrawHooks();
        GameForm->ClearTransition();
        // The panel shows what the fade ended on: all of it is drawn anew.
        LogoPanel->SetModify();
        if (phase_ == phFadeIn) {
          GameForm->PlayTitleVoice(kFirstVoice);
          phase_ = phFirst;
          counter_ = 0;
        } else if (phase_ == phToSecond) {
          GameForm->PlayTitleVoice(kSecondVoice);
          phase_ = phSecond;
          counter_ = 0;
        } else {
          phase_ = phDone;
        }
      } else if (skip_) {
        GameForm->StopTransition();
      } else {
        GameForm->AdvanceTransition(ticks);
      }
      break;
    case phFirst:
    case phSecond:
      counter_ += ticks;
      // Without a skip both conditions must hold: a voice that ends after 40 ticks still leaves
      // the logo up until 60, and a longer one keeps it until the voice ends.
      if (skip_ || (!GameForm->IsVoicePlaying(0) && counter_ >= kMinShowTicks)) BeginNextFade();
      break;
    default:
      ClearDrawHooks();
      GameForm->ClearTransition();
      phase_ = phDone;
      break;
  }
  if (phase_ < 0) EndMainWait(0);
}
