// The logo screen the game shows once after its start: the first logo fades
// in from black and stays while the first title voice plays, the second
// logo cross-fades in with the second title voice, and the screen fades to
// black; then the screen ends the game thread's wait with request 0. Every
// change is a slow cross-fade of the main window's transition engine, drawn
// by the screen's own draw hooks. A click, or logical button 0 or 1, cuts
// the current step short.
//
// Game thread only; the draw hooks run on whichever thread redraws.
#pragma once

#include <cstdint>

#include "foundation/Rvrect.h"
#include "platform/Component.h"
#include "screens/Uscreen.h"
#include "widgets/Lurgbpanel.h"

class TDInputUnit;
class TLuRGBBits;
namespace DirectX {
class TDSurface;
}

class TLogoUnit : public TScreenModule {
 public:
  // Ticks a logo shows at least, and the title voices of the two logos.
  static constexpr int kMinShowTicks = 60;
  static constexpr int kFirstVoice = 1;
  static constexpr int kSecondVoice = 2;

  // The phases, in the order they run.
  enum TPhase : int {
    phFadeIn = 0,
    phFirst = 1,
    phToSecond = 2,
    phSecond = 3,
    phFadeOut = 4,
    phDone = -1,
  };

  explicit TLogoUnit(TComponent* owner);
  ~TLogoUnit() override;
  TLogoUnit(const TLogoUnit&) = delete;
  TLogoUnit& operator=(const TLogoUnit&) = delete;

  static const platform::TClassInfo& StaticClass();

  // "Logo01.png" into the panel and the fade from black to it prepared, with
  // the draw hooks installed; false (nothing installed, the sequence over)
  // when the transition cannot be prepared. A missing picture raises the
  // loader's "FileOpen Error".
  bool Start();
  // The panel's picture released.
  void Finish();
  // The hooks.
  void UpdateProc(int ticks);
  void InputProc(int ticks, TDInputUnit* input);
  // The draw hooks: the current step of the transition.
  void TransitionDraw(DirectX::TDSurface* target, int offsetY);
  void TransitionDrawRect(DirectX::TDSurface* target, int offsetY, RvRectSet* dirty);

  // ---- Published handlers (besides the module base's) ----
  void LogoPanelClick(TObject* sender);

  TLuRGBPanel* LogoPanel = nullptr;

  // ---- State, for tests ----
  int GetPhase() const { return phase_; }
  int GetCounter() const { return counter_; }
  bool GetSkip() const { return skip_ != 0; }

 protected:
  void ReleaseModule() override;
  // Hands both frames to the main window's transition engine (which owns
  // them from then on, also when it refuses them); false when refused.
  virtual bool PrepareFade(TLuRGBBits* from, TLuRGBBits* to);

 private:
  void InstallDrawHooks();
  void ClearDrawHooks();
  // The fade from the panel's picture to the next one (Logo02 or black).
  void BeginNextFade();

  std::int32_t phase_ = phDone;
  std::int32_t counter_ = 0;
  std::uint8_t skip_ = 0;
};

extern TLogoUnit* LogoUnit;
