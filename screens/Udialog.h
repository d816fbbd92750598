// The game's one confirmation box, DlgUnit: a framed picture message with
// one button (Yes) or two (Yes and No) over a darkened screen, fading in and
// out in four steps. While it is up it takes over the game thread's update
// and input hooks, so the screen below neither updates nor reads input; it
// puts them back before it tells its owner (event 6) that it has closed, and
// keeps the answer for GetResult.
//
// A user calls Setup, SetCallback and Show; on event 6 it calls Hide, empties
// the callback and reads GetResult. The game thread instead pumps frames
// while IsActive and then calls Hide.
//
// Game thread only; the hooks run inside the game thread's waits.
#pragma once

#include <cstdint>

#include "foundation/Rvcallback.h"
#include "game/Gamef.h"
#include "platform/Component.h"
#include "screens/Uscreen.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbpanel.h"

class RvFileMan;
class TDInputUnit;
class TLuRGBBits;

class TDlgUnit : public TScreenModule {
 public:
  // The modes: Yes only; Yes and No with Yes focused; with No focused.
  enum : std::uint8_t { kModeYes = 0, kModeYesNo = 1, kModeNoFocus = 2 };
  static constexpr int kFadeSteps = 4;
  static constexpr int kMessages = 6;

  explicit TDlgUnit(TComponent* owner);
  ~TDlgUnit() override;
  TDlgUnit(const TDlgUnit&) = delete;
  TDlgUnit& operator=(const TDlgUnit&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Init (the module base's) creates the panel tree, loading the frame and
  // the buttons from its file manager; state 1.

  // Hides the box (hooks and cursor back), then releases the tree; state 0.
  void Release();

  // Hides the box, then mode 0..2 and message picture 0..5 (any other
  // number: no picture).
  void Setup(int mode, int message);
  void SetCallback(const RvBaseCallback1<bool, int>& callback) { callback_ = callback; }
  // Attaches the box on top of the screen and fades it in; raises EGameErr
  // in a draw state it cannot take the hooks in.
  void Show();
  // Puts the hooks back, detaches and hides the box; the state stays.
  void Hide();
  // Opening, shown or closing (also before Init).
  bool IsActive() const { return State() != wsIdle; }
  bool GetResult() const { return result_ != 0; }

  // The hooks the box installs while it is up.
  void UpdateProc(int ticks);
  void InputProc(int ticks, TDInputUnit* input);

  // ---- Published handlers (besides the module base's picture handlers) ----
  bool DlgWinDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  bool DlgFrameDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                    int dy);
  void DlgYesClick(TObject* sender);
  void DlgNoClick(TObject* sender);
  void DlgWinMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void DlgYesMouseEnter(TObject* sender);
  void DlgNoMouseEnter(TObject* sender);
  void DlgYesMouseMove(TObject* sender, TShiftState shift, int x, int y);
  void DlgNoMouseMove(TObject* sender, TShiftState shift, int x, int y);

  // ---- Published panels ----
  TLuRGBPanel* DlgWin = nullptr;
  TLuRGBPanel* DlgFrame = nullptr;
  TLuRGBPanel* DlgMes = nullptr;
  TLuRGBProgram* DlgYes = nullptr;
  TLuRGBProgram* DlgNo = nullptr;

  // ---- State, for tests ----
  int GetMode() const { return mode_; }
  int GetFadeCounter() const { return fadeCounter_; }
  bool GetHooksTaken() const { return hooksTaken_ != 0; }
  // The tone (out of 128) the cover puts on the screen and the opacity
  // (0..128) of the frame, for the present state and fade step.
  int CoverTone() const;
  int FrameOpacity() const;

 private:
  void LoadMessage(int message);
  void ReleaseMessage();
  void Open(bool immediate);
  bool Close(bool immediate);
  bool TakeHooks();
  bool RestoreHooks();
  // -1 none, 0 Yes, 1 No, with the buttons' looks.
  void SetFocus(int i);
  void FocusLeft();
  void FocusRight();
  void Decide();
  void Cancel();
  bool Advance(int ticks, bool immediate);
  // The end of a fade-out or an immediate close: hooks back, hidden, idle,
  // then the owner's event.
  void Closed();
  void Notify(int code);

  std::int32_t fadeCounter_ = 0;
  std::uint8_t result_ = 0;
  std::uint8_t mode_ = kModeYes;
  RvBaseCallback1<bool, int> callback_;
  std::uint8_t hooksTaken_ = 0;
  std::uint8_t drawStateAtShow_ = dsNone;
  TUpdateHook savedUpdate_;
  TInputHook savedInput_;
};

// The box while the game thread's body runs; null otherwise.
extern TDlgUnit* DlgUnit;
