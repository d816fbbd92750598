// The game thread's mechanics, TMainThread: the wait in which the game
// thread gives the state lock back and pumps frames itself until a screen's
// handler ends the wait with a request code (EndMainWait), the per-tick
// hooks that pass each frame's input and update calls to the current
// screen, the music and draw-state calls that give the state lock back for
// the length of one window call, the screen transitions with their effect
// numbers, the end signal EGameEnd and the one low-memory warning of a run.
// The game's sequence derives from it (the game thread of the story).
//
// TWaitThread is the frame-pump thread: it pumps frames while the draw state
// is 7 or 8 (the game thread loads holding the state lock) and sleeps
// otherwise; EnterLoadingState and EnterBusyState wake it. Its sleep is the
// thread's own kept-wake semaphore (TThread::Suspend), so a wake given just
// before it goes to sleep is not lost.
//
// Threads. Wait, WaitVoice, the lock-giving operations and the transitions
// run on the game thread only, which holds the state lock exactly once when
// it calls them. EndWait and EndMainWait may come from any thread (a handler
// inside a frame step, usually on the game thread itself); what they write
// is atomic. LowMemoryWarning runs on the GUI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

#include "game/Gamef.h"
#include "platform/Thread.h"

class TLuRGBBits;
class TLuRGBPanel;

// The stop signal of the game thread: raised by a wait once the thread is
// terminated, caught by the thread's body, which saves and shuts down.
class EGameEnd : public std::exception {
 public:
  const char* what() const noexcept override { return "GameEnd"; }
};

[[noreturn]] void RaiseGameEnd();

// What an effect number of TMainThread::Transition runs and the data it
// needs loaded for the time of the transition.
struct TTransitionEffect {
  enum Data : std::uint8_t { kNone, kWater, kHalation, kFadeMask };
  int type = 0;                // a TEffectType, or a number the engine does not know
  Data data = kNone;           // what is loaded before and released after
  const char* mask = nullptr;  // the rule image of kFadeMask
};
// The byte is taken as signed: below 11 (negative too) its own number, 11
// water, 12 halation, 13 to 31 a rule image, 32 to 127 a crossfade.
TTransitionEffect TransitionEffectOf(unsigned char effect);

class TMainThread : public TThread {
 public:
  // Free address space below which the player is warned once.
  static constexpr long long kLowMemoryBytes = 0x4000000;

  // Made suspended; both hooks empty; draws (tick count AND 0xFFF) numbers
  // from GameRandom so that the story's random numbers start at a varying
  // point.
  TMainThread();
  ~TMainThread() override;

  // ---- Waits (the game thread, holding the state lock exactly once) ----
  // Resumes the hooks, gives the state lock back and pumps frames until
  // EndWait; the request is then in GetRequest() and the hooks stay
  // suspended. A terminated thread leaves with EGameEnd (the lock taken
  // back first); once the application terminates it returns at once
  // without the lock. Holding the state lock other than exactly once raises
  // EGameErr: the wait could not give it back.
  void Wait();
  // Gives the state lock back and sleeps 100 ms at a time while a voice
  // plays (no frames); then as Wait for termination and the application's
  // end.
  void WaitVoice();

  // ---- Ending a wait (any thread) ----
  void EndWait(int request);

  // ---- End signal ----
  // EGameEnd when the thread was terminated.
  void CheckTerminated();
  // Terminate and EGameEnd: the player ended the game (EndGame) or a screen
  // could not be made (AbortGame); both end the normal way, with saving.
  [[noreturn]] void EndGame();
  [[noreturn]] void AbortGame();

  // ---- Hooks ----
  void SetUpdateHook(const TUpdateHook& hook);
  void SetInputHook(const TInputHook& hook);
  TUpdateHook GetUpdateHook() const;
  TInputHook GetInputHook() const;
  // What the window's hooks call: the stored hook, when there is one.
  void RunUpdateHook(int ticks);
  void RunInputHook(int ticks, TDInputUnit* input);

  // ---- Window calls without the state lock (nothing once the application
  // terminates) ----
  void PlayBgm(int track, bool loop, bool crossfade);
  void StopBgm(bool fade);
  void EnterLoadingState();
  void EnterBusyState();
  void EnterPanelState();

  // ---- Transitions (the game thread; the window owns the frames) ----
  // Maps the effect, loads its data, runs the transition to its end inside
  // a wait, frees the frames, releases the data; the request code stays
  // what it was.
  void Transition(unsigned char effect, TLuRGBBits* from, TLuRGBBits* to);
  // Nothing in draw state 7; else from the picture shown to a cleared one.
  void TransitionToBlank(unsigned char effect);
  void TransitionToPanel(unsigned char effect, TLuRGBPanel* panel);
  void TransitionToWhite(unsigned char effect);
  void TransitionToBlack(unsigned char effect);

  // GUI thread: shows the warning once a run.
  void LowMemoryWarning();

  int GetRequest() const { return FRequest.load(); }
  void SetRequest(int request) { FRequest.store(request); }
  bool GetWaitEnded() const { return FWaitEnded.load(); }
  bool GetMemoryWarned() const { return FMemoryWarned.load(); }

 protected:
  // Takes the state lock, shows the loading state and waits until the
  // thread is terminated; then the window's shutdown.
  void Execute() override;

  // The state lock given back for one window call; false (and nothing
  // given back) once the application terminates.
  template <class Call>
  void WithoutStateLock(Call call);
  // Once per wait step: the warning when free address space runs low.
  void CheckMemory();

 private:
  // Takes the state lock back unless the application terminates.
  void Relock();
  void CheckLockHeldOnce();
  // From the picture shown to a new 1024 x 576 buffer that paint fills.
  void TransitionFromScreen(unsigned char effect, const std::function<void(TLuRGBBits*)>& paint);

  std::atomic<std::int32_t> FRequest{0};
  std::atomic<bool> FWaitEnded{false};
  mutable std::mutex FHookMutex;  // the two hooks, copied out to call
  TUpdateHook FUpdateHook;
  TInputHook FInputHook;
  std::atomic<bool> FMemoryWarned{false};
  std::chrono::steady_clock::time_point FMemoryCheckedAt;  // game thread only
};

// Ends MainThread's wait with the request; nothing without a game thread.
void EndMainWait(int request);

class TWaitThread : public TThread {
 public:
  TWaitThread() = default;
  ~TWaitThread() override;

 protected:
  void Execute() override;
};

// The threads the window starts when nothing else was installed: a plain
// frame-pump thread and a plain TMainThread (the loading state until the
// game ends), with EndMainWait. The game's own thread replaces
// createGameThread (SetGameThreadHooks).
TGameThreadHooks PlainGameThreadHooks();
