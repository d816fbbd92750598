// The game's main window, TGameForm: it owns the devices (display, sound,
// input), the logical-tick timer, the root panel under which every screen
// hangs its panel tree, the input queue, the sound manager, the form's
// transition engine, the frame hooks and the six locks, and it makes the
// memory manager and the three file managers. Besides its life (creation,
// showing, hiding, closing) it runs the display probe and the screen modes,
// the frame step with its tick timer, the frame drawing with its draw
// states, and the input queue with the game's own mouse cursor.
//
// Threads. Construction, FormCreate, FormShow, FormHide, FormDestroy, the
// close operations, the screen-mode switches and the input handlers run on
// the GUI thread. The timer's callback (TimerTick) runs on the timer's
// thread and only counts. FrameStep runs on whichever thread pumps frames
// (the game thread inside its waits, the frame-pump thread while the game
// loads, a test's thread); the frame lock lets one of them run at a time,
// and the hooks and the panel handlers run on that thread.
//
// Locks, each recursive for its owner (RvMutex), taken in the order frame,
// render, state, draw; nothing is taken while the sound or the input lock is
// held:
//   frame   one frame step at a time (FrameStep)
//   render  one redraw at a time, by a try: a busy lock skips the frame
//   state   what the renderer sees: the draw state, the attached panel
//           trees, panel animation, captures, transitions, screen-mode
//           switches. The game thread holds it while its logic runs and
//           gives it back in every wait. Redraws in draw states 7 and 8 do
//           not take it (the game thread holds it while it loads).
//   draw    surfaces, the cursor and its save-unders
//   sound   every call into the sound manager
//   input   the input queue
// A thread holding a game lock never waits on the GUI thread, except
// through the display's bounded flip wait; so the GUI thread may wait for
// the state and draw locks (SwitchScreenMode, FormHide).
//
// The draw state, the hooks-suspended flag, the tick counters and the cursor
// kind are atomics, read without a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/Dinputu.h"
#include "devices/Displayhost.h"
#include "devices/Luddraw.h"
#include "devices/Ludsound.h"
#include "foundation/Rvcallback.h"
#include "foundation/Rvfont.h"
#include "foundation/Rvrect.h"
#include "foundation/Rvstream.h"
#include "foundation/Rvstring.h"
#include "foundation/Rvsync.h"
#include "foundation/Rvtimer.h"
#include "game/Gamedef.h"
#include "game/Gameeffect.h"
#include "game/Gamesound.h"
#include "platform/Application.h"
#include "platform/Display.h"
#include "platform/Thread.h"
#include "widgets/Lurgbpanel.h"

namespace platform {
class TimerService;
}

// ---- Draw states -------------------------------------------------------------

// What a frame shows (TGameForm::GetDrawState).
enum TDrawState : std::uint8_t {
  dsNone = 0,        // from construction until FormShow ends: no frames yet
  dsClose = 1,       // RequestClose ran before the game started
  dsIdle = 2,        // the last picture stays; cursor and meter only
  dsPanel = 3,       // the root panel tree
  dsPanelAlt = 4,    // as 3; never entered
  dsScene = 5,       // the adventure scene's panel tree
  dsMovie = 6,       // the movie draw hook, a frame on every pass
  dsLoading = 7,     // black and the loading indicator; the frame-pump thread pumps
  dsBusy = 8,        // as 2, pumped by the frame-pump thread
  dsTransition = 9,  // a screen transition; no input, no hooks
  dsShutdown = 10,   // closing: no more ticks, frames end at once
};

// ---- Input records -------------------------------------------------------------

// One input event for the panel tree, queued by the GUI thread and drained
// by the frame step. Fields a kind does not name carry no meaning.
struct TMesQueue {
  enum Kind : std::uint8_t {
    kMouseMove = 0,   // x, y, shift
    kMouseDown = 1,   // x, y, shift, button
    kMouseUp = 2,     // x, y, shift, button
    kMouseWheel = 3,  // x, y, shift, wheel
    kMouseEnter = 4,  // x, y
    kMouseLeave = 5,
    kKeyDown = 6,   // key (virtual key), shift
    kKeyUp = 7,     // key, shift
    kKeyPress = 8,  // key (the character)
  };

  std::uint8_t kind = kMouseMove;
  std::int32_t x = 0;  // picture coordinates, not clamped
  std::int32_t y = 0;
  TShiftState shift;
  TMouseButton button = mbLeft;
  std::int32_t wheel = 0;
  std::uint16_t key = 0;
};

// ---- Frame-rate meter ------------------------------------------------------------

// Frames per second from five buckets of 250 ms: the rate is the count of
// the four buckets before the current one.
class TFpsMeter {
 public:
  static constexpr int kBuckets = 5;
  static constexpr std::uint32_t kBucketMs = 250;

  void Reset();
  // Counts one frame at the tick count (platform::GetTickCount) and returns
  // the rate; the second form takes the time from the caller.
  int Frame();
  int Frame(std::uint32_t nowMs);
  int GetFps() const { return rate_; }

 private:
  struct Bucket {
    std::uint32_t start = 0;
    std::int32_t count = 0;
  };
  Bucket buckets_[kBuckets];
  int index_ = 0;
  int rate_ = 0;
};

// The rectangles of a dirty set as pieces to copy to the screen: neighbours
// merged into their bounding box where copying that costs less than copying
// them apart (narrow pieces cost a call per row). The pieces cover the set
// and may overlap each other.
std::vector<RvRect> MergeForCopy(const RvRectSet& set);

// ---- Hooks ---------------------------------------------------------------------

// (elapsed ticks)
using TUpdateHook = RvBaseCallback1<void, int>;
// (elapsed ticks, input device)
using TInputHook = RvBaseCallback2<void, int, TDInputUnit*>;
// (drawing surface, letterbox offset); the movie hook gets the display's back
// surface.
using TFullDrawHook = RvBaseCallback2<void, DirectX::TDSurface*, int>;
using TMovieDrawHook = RvBaseCallback2<void, DirectX::TDSurface*, int>;
// (drawing surface, letterbox offset, the frame's dirty set, which the hook
// adds what it drew to)
using TDirtyDrawHook = RvBaseCallback3<void, DirectX::TDSurface*, int, RvRectSet*>;

// The threads FormShow starts and the end of the game thread's wait: the
// frame-pump thread and the game thread (made suspended; the form owns and
// deletes them, and keeps the globals WaitThread and MainThread pointing at
// them while they are a TWaitThread and a TMainThread) and EndMainWait. Until
// the game installs its own game thread these are the plain threads of
// game/Maint.h (PlainGameThreadHooks): a TMainThread that shows the loading
// state until the game ends. With empty hooks ({}) FormShow starts no
// thread, a test pumps the frames itself, and a finished transition ends no
// wait.
struct TGameThreadHooks {
  TThread* (*createWaitThread)() = nullptr;
  TThread* (*createGameThread)() = nullptr;
  void (*endMainWait)(int request) = nullptr;
};
void SetGameThreadHooks(const TGameThreadHooks& hooks);
TGameThreadHooks GetGameThreadHooks();

// Sets the working folder to the program's data folder: the one given to
// SetProgramDataFolder (the program's --data switch), else $VN_DATA_DIR when
// set (tests, runs from a build tree), else the executable's folder.
bool SetProgramFolder();
void SetProgramDataFolder(const std::string& folder);

// The steps of the program's start and stop, one line each on the standard
// error output while enabled (the program's tests follow their order).
void SetStepTraceEnabled(bool on);
void TraceStep(const char* step);

// A start-up failure that shows no message box: one line on the standard
// error output, so that a player sees what is missing and where.
void ReportStartupFailure(const std::string& text);

// ---- Title voices ---------------------------------------------------------------

// The voice numbers of the title, one row per value 0..13 of system
// variable 7; columns 1..3 are the voices (column 0 is never read).
extern const std::int32_t GameTitleVoices[14][4];
inline constexpr const char* TitleVoiceFormat = "TitleVoice%05d";

// ---- The main window ------------------------------------------------------------

// The display host of the devices (devices/Displayhost.h) from FormCreate
// until its threads have ended.
class TGameForm : public TForm, public TDisplayHost {
 public:
  static constexpr int kPictureWidth = 1024;
  static constexpr int kPictureHeight = 576;
  static constexpr int kCursorCell = 32;
  static constexpr int kCursorCells = 8;
  static constexpr int kCursorStackSize = 16;
  static constexpr int kWaitFrameWidth = 189;
  static constexpr int kWaitFrameHeight = 31;
  static constexpr int kWaitFrames = 12;
  static constexpr int kWaitX = 819;
  static constexpr int kWaitY = 529;
  static constexpr int kWaitShowAfter = 151;  // redraws before the indicator shows
  static constexpr int kWaitFullLevel = 32;
  static constexpr RvRect kFpsBox{928, 0, 1024, 26};
  static constexpr int kSysSeSlots = 64;  // 8 sets of 8
  static constexpr int kSysSeChannels = 4;

  // The window, its probe (in CreateParams) and FormCreate. The splash form
  // passes (itself, itself, false, "Trial", "TrScr").
  TGameForm(TComponent* owner, TForm* ownerWindow, bool hosted, const RvString& dataPackName,
            const RvString& scriptPackName);
  // No owner window, not hosted, "Trial" and "TrScr".
  explicit TGameForm(TComponent* owner);
  // FormDestroy.
  ~TGameForm() override;

  // ---- Life (GUI thread) ----
  void FormCreate(TObject* sender);
  void FormShow(TObject* sender);
  void FormHide(TObject* sender);
  void FormDestroy(TObject* sender);
  void FormCloseQuery(TObject* sender, bool& canClose);
  bool CreateSound();
  bool CreateDisplay();
  bool CreateInput();
  void ReleaseInput();
  void SetJoystickEnabled(bool on);
  // Ends the program's loop: WM_CLOSE to the owner window, else the quit
  // message; the draw state becomes 1 when the game had not started.
  void RequestClose();
  // Ends the game: terminates the game thread (which saves and closes the
  // window), asking first in window mode when ask is set; without a game
  // thread the window closes at once. Any thread.
  void Quit(bool ask);
  // Draw state 10 and WM_CLOSE to this window: the game thread's last act.
  void Shutdown();
  // The frame-rate mode and the five volumes from and to the settings file.
  void LoadSettings();
  void SaveSettings();
  // WM_USER (the screen mode in WParam), WM_QUERYENDSESSION, WM_ENDSESSION.
  void Dispatch(platform::TMessage& message) override;
  // The application's message hook, for the three hot keys: Print Screen
  // takes a screenshot, Alt+Print Screen one with the cursor, Alt+Enter
  // switches between the window and full screen. While the application is
  // inactive or the window minimised they are left unhandled.
  void AppMessage(platform::TMessage& message, bool& handled);
  // The 1024 x 576 picture as a 24-bit PNG file: SnapFileFormat with
  // the first number of 000..998 that names no file in the per-user folder,
  // written whole or not at all, its path on the standard error output.
  // Without CaptureEnable the picture would go to the clipboard, which
  // takes only text here: it is written as a file too. False when nothing
  // was written (every name taken, no buffer, the file refused).
  bool SaveScreenshot(bool withCursor);
  // The parts of a screenshot. The copy: under the draw lock (it waits for
  // a redraw in progress), the picture without the letterbox bars into
  // dst (1024 x 576, any depth; in the surface's own format a plain copy),
  // with the cursor blended at its last frame's position when asked and its
  // kind is 0 or more; the surface is left as it was. False without a
  // drawing surface.
  bool CopyScreenshot(TLuRGBBits* dst, bool withCursor);
  // The first free screenshot path in the per-user folder (native, UTF-8);
  // empty when all 999 names are taken.
  static std::string NextScreenshotPath();
  // The buffer (any format) as an 8-bit RGB PNG, encoded in memory and
  // then replacing the file at path whole.
  static bool WriteScreenshot(TLuRGBBits* shot, const std::string& path);
  bool GetHosted() const { return FHosted; }

  // ---- Display probe and screen modes (GUI thread) ----
  // Once, from CreateParams: which 1024-wide full-screen modes exist
  // (Has576Mode, HasLetterboxMode, FullScreenDepth), GameBitDepth, the
  // letterbox height and offset, and ScreenMode made one that exists (mode 0
  // becomes 1 when the letterboxed mode exists; no full-screen mode, 2).
  bool ProbeDisplay();
  // Restyles the window for the mode and enables the display in it (the
  // window asks to go full screen when it cannot be had); the offscreen
  // drawing surface in the window or at another depth. False: no display.
  bool SetScreenMode(unsigned char mode);
  void ReleaseDisplay();
  // Under the state and then the draw lock (so it waits for the game thread
  // to reach its next wait): listeners with 1, the display released and set
  // up in the new mode, the whole picture marked for the next frames,
  // listeners with 0. False when the display could not be made again; the
  // caller ends the game then.
  bool SwitchScreenMode(unsigned char mode);
  // An empty listener is not stored; one added twice is called twice.
  void AddDisplayListener(RvDDrawNotifyEvent listener) override;
  // Removes the first stored listener with the same object and method.
  void RemoveDisplayListener(RvDDrawNotifyEvent listener) override;
  // Every listener with (the display device, phase): 1 before the display
  // is released for a switch, 0 after it was made again.
  void NotifyDisplayListeners(int phase);
  DirectX::TDDraw* DisplayDevice() override { return FDDraw; }
  RvBitDepth GameDepth() override { return GameBitDepth; }
  bool GetDisplayReady() const { return FDisplayReady.load(); }
  // The desktop as the probe saw it (width 0 when unknown).
  const platform::DisplayMode& GetStartDesktop() const { return FStartDesktop; }

  // ---- Tick timer and frame step ----
  // The timer's callback: counts milliseconds and makes 30 ticks a second.
  void TimerTick(void* sender);
  void PulseTick();
  // The next frame step counts from now: a request that the frame step
  // applies under the frame lock, so it may come from any thread.
  void ResetTicks();
  // One pass of the frame pump; thread may be null.
  void FrameStep(TThread* thread);
  void UpdateFrame(int ticks);
  void SetHooksSuspended(bool suspended) { FHooksSuspended.store(suspended); }
  bool GetHooksSuspended() const { return FHooksSuspended.load(); }
  void SetUpdateHook(const TUpdateHook& hook);
  void SetInputHook(const TInputHook& hook);
  // 0 "15fps", 1 "30fps", 2 "Full", 3 "NoSync".
  int GetFpsMode() const { return FFpsMode.load(); }
  int GetTimerPeriod() const { return FTimerPeriod.load(); }
  // Ticks counted and not yet consumed by a frame.
  int PendingTicks() const;

  // ---- Frame drawing and draw states ----
  // Under the state lock; the read takes none.
  void SetDrawState(TDrawState state);
  TDrawState GetDrawState() const { return static_cast<TDrawState>(FDrawState.load()); }
  // Each makes the root panel visible and, unless the state is already the
  // target, clears the tree's hover and pressed status, empties the input
  // queue, restarts the tick count and sets the state; then 3 and 5 draw a
  // full frame, 6 a movie frame, 7 clears the screen and draws its first
  // frame, and 7 and 8 resume the frame-pump thread. The game thread calls
  // them without holding the state lock.
  void EnterPanelState();
  void EnterSceneState();
  void EnterMovieState();
  void EnterLoadingState();
  void EnterBusyState();
  // In state 3 only: the tree's status cleared and entered at the cursor.
  void RefreshPanelStatus();
  void SetPanelVisible(bool visible);
  // Under the state lock: the panel becomes the root's topmost child, or
  // leaves its parent.
  void AttachPanel(TLuRGBPanel* panel);
  void DetachPanel(TLuRGBPanel* panel);
  void SetFullDrawHook(const TFullDrawHook& hook);
  void SetDirtyDrawHook(const TDirtyDrawHook& hook);
  void SetMovieDrawHook(const TMovieDrawHook& hook);
  // The 1024 x 576 picture on the drawing surface (without bars) into dst,
  // under the state and draw locks.
  void CaptureScreen(TLuRGBBits* dst);
  // The whole panel tree drawn into dst, under the state lock.
  void CapturePanels(TLuRGBBits* dst);
  void ClearBits(TLuRGBBits* dst);

  void LoadWaterTable();
  void ReleaseWaterTable();
  void LoadHalation();
  void ReleaseHalation();
  void LoadFadeMask(const RvString& name);
  void ReleaseFadeMask();
  // Under the state lock: frees the previous frames and starts the engine on
  // from and to, which the form owns from now on, also when the engine
  // refuses them (then they are freed at once and the result is false).
  bool PrepareTransition(TEffectType type, TLuRGBBits* from, TLuRGBBits* to, int speed = 100);
  int AdvanceTransition(int ticks);
  // Frees both frames and makes the engine idle, under the state lock.
  void ClearTransition();
  bool IsTransitionIdle() const;
  void StopTransition();
  void DrawTransition(TLuRGBBits* dst, int y, RvRectSet* dirty);
  // State 9 and PrepareTransition, else back to state 2 and false; then the
  // tick count restarts and a full frame shows the old picture. The frame
  // steps advance it and, once it is idle, end the game thread's wait with 0.
  bool StartTransition(TEffectType type, TLuRGBBits* from, TLuRGBBits* to, int speed = 100);
  // ClearTransition, then state 2.
  void EndTransition();

  // The redraws, on the thread that steps frames (or the caller of an
  // Enter operation): a busy render lock skips the frame; then the state
  // lock (not in states 7 and 8, which read the state once) and the draw
  // lock. A full frame draws everything and presents it whole; a dirty one
  // presents the panels' changed rectangles, the cursor's old and new boxes
  // and the meter's box, clipped to the surface; the movie frame is the
  // movie draw hook's. In full screen nothing is presented while the
  // application is inactive, and a full frame stays due.
  void FullRedraw();
  void DirtyRedraw(int ticks);
  void MovieRedraw();
  // Under the draw lock: until the display can draw and flip, at most 1 s.
  bool WaitDrawReady();
  // Mode 1: the bars above and below the picture black on the back surface.
  void DrawLetterbox();
  // FOffscreen when there is one (window mode), else the display's back
  // surface; null without a display.
  DirectX::TDSurface* DrawingSurface() const;
  // LetterboxOffset in screen mode 1, else 0.
  int PictureOffset() const;
  const TFpsMeter& GetFpsMeter() const { return FFpsMeter; }
  bool GetFullRedraw() const { return FFullRedraw.load(); }

  // ---- Input queue and cursor ----
  void FormMouseMove(TObject* sender, TShiftState shift, int x, int y);
  void FormMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void FormMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void FormMouseWheel(TObject* sender, TShiftState shift, int delta, const TPoint& pos,
                      bool& handled);
  void FormKeyDown(TObject* sender, std::uint16_t& key, TShiftState shift);
  void FormKeyUp(TObject* sender, std::uint16_t& key, TShiftState shift);
  void FormKeyPress(TObject* sender, char& key);
  void QueueMouseEnter(TObject* sender);
  void QueueMouseLeave(TObject* sender);
  // Appends a copy, under the input lock (any thread).
  void PushInput(const TMesQueue& record);
  // The frame step's part: one record at a time to the root panel's
  // handlers, which run without a lock, until the queue is empty or the
  // hooks are suspended (a handler that ends the wait leaves the rest).
  // Mouse records are dropped while the cursor kind is -2.
  void DispatchInput();
  void ClearInput();
  int QueuedInputCount() const;
  // -2 hidden and mouse records dropped, -1 hidden, 0..3 cells with the hot
  // spot at the top left, 4..7 with the hot spot at (15, 15).
  void SetCursorKind(int kind);
  int GetCursorKind() const { return FCursorKind.load(); }
  // A 16-deep stack under the draw lock: a push beyond 16 is counted but not
  // stored (false), and its pop restores nothing (false).
  bool PushCursor();
  bool PopCursor();
  int GetCursorDepth() const { return FCursorDepth; }
  // The last pointer position in picture coordinates: less the letterbox
  // offset in mode 1, clamped to the picture in full screen.
  void GetMousePos(int& x, int& y) const;
  void UpdateCursorPos(int x, int y);
  int GetCursorX() const { return FCursorX.load(); }
  int GetCursorY() const { return FCursorY.load(); }

  // ---- Sound facade ----
  // Each forwarder takes the sound lock for the whole call into the sound
  // manager; the getters marked "no lock" read a value without it. Music
  // channels 0..1, effect and environment slots 0..3, voice slots 0..1; a
  // position's second value of 1 or more selects the rear volume.
  void SetSysVolume(int percent);
  void SetBgmVolume(int percent);
  int GetBgmVolume() const;  // no lock
  void SetVoiceVolume(int percent);
  int GetVoiceVolume() const;  // no lock
  void SetSeVolume(int percent);
  int GetSeVolume() const;  // no lock
  void SetRearVolume(int percent);
  void SetBgmChannelVolume(int channel, int percent);
  bool PlayBgm(int channel, int track, bool loop, bool crossfade);
  void StopBgm(int channel, bool fade);
  void StopAllBgm(bool fade);
  int GetBgmTrack(int channel) const;  // no lock
  bool IsBgmPlaying(int channel);
  int GetBgmPosition(int channel);
  void SetVoiceChannelVolume(int slot, int percent);
  bool PlayVoice(int slot, RvFileMan* files, const RvString& name, RvPoint pos = RvPoint(0, 0));
  void StopVoice(int slot);
  bool IsVoicePlaying(int slot);
  bool IsAnyVoicePlaying();
  void SetSeChannelVolume(int slot, int percent);
  bool PlaySe(int slot, RvFileMan* files, const RvString& name, RvPoint pos);
  // The name is "se%03d" of the number.
  bool PlaySe(int slot, int number, RvFileMan* files, RvPoint pos);
  void StopSe(int slot);
  void StopAllSe();
  bool IsAnySePlaying();
  void SetEnvSeChannelVolume(int slot, int percent);
  bool PlayEnvSe(int slot, RvFileMan* files, const RvString& name, RvPoint pos, bool fadeIn);
  bool PlayEnvSe(int slot, int number, RvFileMan* files, RvPoint pos, bool fadeIn);
  void StopEnvSe(int slot, bool fade);
  bool IsEnvSePlaying(int slot);

  // The silent keep-alive buffer once, when there is one.
  void PlayMuteBuffer();
  // System sound effect index 0..7 of the set UserConfig.SysSoundType, on
  // four channels in turn: a channel still sounding passes the sound to the
  // next one; a channel that holds the same effect plays it again without
  // decoding. True without a sound device; false when the effect cannot be
  // had (index outside 0..7, a set not opened, a buffer not made).
  bool PlaySystemSe(int index);
  void StopSystemSe(int channel);
  // Title voice 1..3 of the row system variable 7 (0..13) selects, on voice
  // slot 0; anything outside plays nothing.
  void PlayTitleVoice(int index);
  // The story's rain: the volume is kept (0..100, anything else ignored);
  // this game plays no rain sound.
  void SetRainVolume(int percent);
  int GetRainVolume() const { return FRainVolume; }
  bool PlayRainSound(int kind, bool fade);
  void StopRainSound(bool fade);
  bool IsRainSoundPlaying() const;

  // ---- What the other game units use ----
  DirectX::TDDraw* GetDDraw() const { return FDDraw; }
  DirectX::TDSound* GetDSound() const { return FDSound; }
  TDInputUnit* GetInput() const { return FInput; }
  TLuRGBPanel* GetRootPanel() const { return FRootPanel; }
  TSoundUnit& GetSoundUnit() { return FSoundUnit; }
  TEffectMan& GetEffectMan() { return FEffectMan; }
  RvStream* GetSysSeStream(int slot) const;
  DirectX::TDSoundBuffer*& SysSeBuffer(int channel) { return FSysSeBuffers[channel & 3]; }
  RvString& SysSeName(int channel) { return FSysSeNames[channel & 3]; }
  int& SysSeChannel() { return FSysSeChannel; }
  DirectX::TDSoundBuffer* GetMuteBuffer() const { return FMuteBuffer; }
  RvMutex* GetStateLock() const { return FStateLock; }
  RvMutex* GetDrawLock() const { return FDrawLock; }
  RvMutex* GetFrameLock() const { return FFrameLock; }
  RvMutex* GetRenderLock() const { return FRenderLock; }
  RvMutex* GetSoundLock() const { return FSoundLock; }
  RvMutex* GetInputLock() const { return FInputLock; }
  RvTimer* GetTimer() const { return FTimer; }
  TThread* GetGameThread() const { return FGameThread; }
  TThread* GetWaitThread() const { return FWaitThread; }

  // ---- Test seams ----
  // The timer service later forms' timers run on (null: the system's).
  static void SetTimerServiceForTesting(platform::TimerService* service);
  // Replaces step 1 of the frame step (the wait for a tick or the 3 ms
  // sleep); called with the frame-rate mode, inside the frame lock.
  void SetFrameWaitForTesting(std::function<void(int fpsMode)> wait);
  // The set the last dirty redraw presented.
  RvRectSet LastDirtySetForTesting() const;

 protected:
  void CreateParams(platform::WindowParams& params) override;

 private:
  void Initialize(TForm* ownerWindow, bool hosted, const RvString& dataPackName,
                  const RvString& scriptPackName);
  void BindEvents();
  // FormCreate's steps; false after the failure was shown.
  bool CreateParts();
  void Fail(const char* utf8Text, const char* utf8Caption);
  // The first steps of FormHide: stop the timer and the threads, release
  // what they used. FormDestroy runs them too when FormHide did not.
  void StopGame();
  void StopThread(TThread*& thread, bool underStateLock);
  void ReleaseSound();
  int Ask(const char* utf8Text, const char* utf8Caption, int flags);
  void PostCloseToSelf();

  bool EnterState(TDrawState state);
  void ResumeFramePump();
  // The common frame of the three redraws; body gets the draw state read
  // once at the start.
  template <class Body>
  void Redraw(Body body);
  void DrawFpsText(DirectX::TDSurface* s);
  void RestoreFpsBox(DirectX::TDSurface* s);
  // Draws the cursor when its kind is 0 or more; false when not drawn.
  bool DrawCursor(DirectX::TDSurface* s, int offset);
  void RestoreCursor(DirectX::TDSurface* s);
  // After a presentation: the cursor the screen now shows.
  void RememberShownCursor();
  // Takes the mouse position for this frame; true when the cursor has the
  // kind and the place that the screen shows.
  bool CursorRestsAsShown();
  bool AdvanceIndicator();
  void DrawIndicator(DirectX::TDSurface* s, int offset);
  bool Presentable() const;
  // The hot keys' condition: the application has the focus and the window
  // is not minimised.
  bool HotKeysUsable();
  void FreeFrame(TLuRGBBits*& frame);
  void FreeTransitionFrames();
  void WaitForFrame(int mode);
  void ApplyResetRequest();

  // ---- Fields, in the order of the window's record ----
  bool FHosted = false;
  TForm* FOwnerWindow = nullptr;
  RvString FDataPackName;
  RvString FScriptPackName;
  std::atomic<std::uint8_t> FDrawState{dsNone};
  std::atomic<bool> FHooksSuspended{true};
  TPulseEvent* FTickEvent = nullptr;
  bool FJoystickWanted = false;
  int FRetryTicks = 0;
  std::atomic<bool> FFullRedraw{false};
  std::atomic<int> FFpsMode{2};
  std::atomic<int> FTimerPeriod{10};
  std::atomic<int> FTimerSubCount{0};
  TFpsMeter FFpsMeter;
  DirectX::TDSurface* FOffscreen = nullptr;
  TLuRGBBits* FCursorSheet = nullptr;
  TLuAlpha* FCursorAlpha = nullptr;
  std::atomic<int> FCursorKind{0};
  int FCursorStack[kCursorStackSize] = {};
  int FCursorDepth = 0;
  std::atomic<int> FCursorX{0};
  std::atomic<int> FCursorY{0};
  TLuRGBBits* FCursorSave = nullptr;
  TLuRGBBits* FFpsSave = nullptr;
  TLuRGBBits* FWaitPicture = nullptr;
  int FWaitLevel = 0;
  int FWaitCount = 0;
  int FWaitFrame = 0;
  std::deque<TMesQueue> FInputQueue;
  DirectX::TDSoundBuffer* FMuteBuffer = nullptr;
  TSoundUnit FSoundUnit;
  int FRainVolume = 100;
  DirectX::TDSoundBuffer* FSysSeBuffers[kSysSeChannels] = {};
  RvString FSysSeNames[kSysSeChannels];
  int FSysSeChannel = 0;
  RvStream* FSysSeStreams[kSysSeSlots] = {};
  TEffectMan FEffectMan;
  RvMutex* FRenderLock = nullptr;
  RvMutex* FSoundLock = nullptr;
  RvMutex* FInputLock = nullptr;
  TUpdateHook FUpdateHook;
  TInputHook FInputHook;
  TFullDrawHook FFullDrawHook;
  TDirtyDrawHook FDirtyDrawHook;
  TMovieDrawHook FMovieDrawHook;
  std::vector<RvDDrawNotifyEvent> FDisplayListeners;
  RvTimer* FTimer = nullptr;
  DirectX::TDDraw* FDDraw = nullptr;
  DirectX::TDSound* FDSound = nullptr;
  TDInputUnit* FInput = nullptr;
  TLuRGBPanel* FRootPanel = nullptr;
  RvMutex* FStateLock = nullptr;
  RvMutex* FDrawLock = nullptr;
  RvMutex* FFrameLock = nullptr;
  std::atomic<std::int32_t> FTickCount{0};
  std::atomic<std::int32_t> FTicksDone{0};
  std::atomic<std::int32_t> FMsCount{0};
  std::atomic<std::int32_t> FMsDone{0};
  RvFont* FFpsFont = nullptr;
  std::atomic<bool> FDisplayReady{false};

  // ---- Our own ----
  TThread* FGameThread = nullptr;  // MainThread's thread, owned
  TThread* FWaitThread = nullptr;  // WaitThread's thread, owned
  bool FGameStopped = false;       // StopGame ran
  std::string FDataSource;         // where the data pack was found, for failure lines
  bool FDestroyed = false;
  platform::TimerService* FTimerService = nullptr;
  mutable std::mutex FHookMutex;  // the hooks and the listeners, copied out to call
  std::mutex FResetMutex;         // the reset request
  bool FResetRequested = false;
  std::int32_t FResetTicks = 0;  // the counts at the request
  std::int32_t FResetMs = 0;
  std::function<void(int)> FFrameWait;
  RvRect FCursorSaved;    // where the save-under came from; empty when none
  int FCursorSavedX = 0;  // the save-under's origin on the surface
  int FCursorSavedY = 0;
  bool FFpsSaved = false;
  RvRectSet FLastDirty;  // under the draw lock
  // The cursor as the screen shows it since the last presentation (under
  // the draw lock); not shown when that frame was not presented.
  bool FCursorShown = false;
  int FShownCursorKind = 0;
  int FShownCursorX = 0;
  int FShownCursorY = 0;
  // The last redraw found nothing to change on the screen.
  std::atomic<bool> FStillScreen{false};
  // The pacing of "Full": one pass a refresh of a 60 Hz display at most.
  static constexpr std::chrono::microseconds kRefreshPeriod{16667};
  std::atomic<std::chrono::steady_clock::rep> FLastFullPass{0};
  platform::DisplayMode FStartDesktop;  // the desktop when the probe ran; width 0 unknown
  std::mutex FThreadMutex;              // FGameThread while Quit may look at it from another thread
  std::unique_ptr<TLuRGBBits> FScreenshot;  // the last screenshot's copy, GUI thread only
};
