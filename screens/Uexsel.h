// The extra-selection window of the adventure scene: a full-screen cover
// that fades in over 16 updates, offers a selection and reports the choice to
// the scene. This game builds no selection buttons, so the opening decides
// the result 0 as soon as the fade-in ends (event 5), and the window then
// reports that it is done (event 6) at every update until the scene closes
// it. The scene owns it and hangs it under its root panel.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "screens/Uscreen.h"
#include "widgets/Lurgbpanel.h"

class TDInputUnit;
class TLuRGBBits;

class TExSelUnit : public TScreenModule {
 public:
  // Updates a fade takes, and the cover's opacity step per update.
  static constexpr int kFadeSteps = 16;
  static constexpr int kOpacityStep = 8;

  explicit TExSelUnit(TComponent* owner);
  ~TExSelUnit() override;
  TExSelUnit(const TExSelUnit&) = delete;
  TExSelUnit& operator=(const TExSelUnit&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Init, Release, SetCallback, Attach and Detach are the module's own.
  // A negative kind is ignored.
  void SetKind(int kind) {
    if (kind >= 0) kind_ = kind;
  }
  int GetKind() const { return kind_; }
  // Each answers whether the window is still busy. An immediate opening
  // decides at once; an immediate closing hides at once.
  bool Open(bool immediate);
  bool Close(bool immediate);
  // -1 while open and undecided, else the chosen value.
  int GetResult() const { return result_; }
  // One fade step an update, whatever the ticks; fast ends a fade at once.
  bool UpdateProc(int ticks, bool fast);
  // Steps left of the fade that runs.
  int GetFadeCounter() const { return fadeCounter_; }
  // The cover's opacity (0..128) in this state, as the draw handler uses it.
  int CoverOpacity() const;

  // ---- Published handlers ----
  void ExSelWinMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  bool ExSelPanelDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                      int dy);
  // For selection buttons, whose Tag is the value they choose.
  void BtnClick(TObject* sender);
  void BtnMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void BtnMouseEnter(TObject* sender);

  TLuRGBPanel* ExSelWin = nullptr;

 protected:
  void ReleaseModule() override;

 private:
  // This game makes no selection buttons.
  void BuildButtons() {}
  void ReleaseButtons() {}
  void EndOpening();
  void EndClosing();
  // Events 5 and 6 with the result.
  void Decide();

  std::int32_t kind_ = 0;
  std::int32_t fadeCounter_ = 0;
  std::int32_t result_ = -1;
};
