/*
 * Runs the game's own thread and a helper thread that draws frames while the form is loading or
 * busy. The game thread works with the form's state lock held once; Wait gives the lock back,
 * pumps FrameStep until EndWait sets FWaitEnded, then takes it again. A transition is such a wait,
 * started with two pictures. The loops see termination as a flag, and after the wait it becomes an
 * EGameEnd that unwinds the running screen up to Execute. Once the whole application terminates,
 * the lock is no longer retaken.
 */
#include "game/Maint.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "foundation/Rvsys.h"
#include "game/Gamedata.h"
#include "game/Gameeffect.h"
#include "graphics/Lurgbbits.h"
#include "platform/Application.h"
#include "platform/Codepage.h"
#include "platform/Exception.h"
#include "platform/Tickcount.h"
#include "widgets/Lurgbpanel.h"

namespace {

AnsiString Cp932(const char* utf8) {
  return AnsiString(platform::Utf8ToCp932(utf8).value_or(utf8));
}

bool AppTerminating() {
  return Application->Terminated();
}

RvMutex* StateLock() {
  return GameForm ? GameForm->GetStateLock() : nullptr;
}

// The rule images of effects 13 to 31, and which of them fade softly.
struct MaskEntry {
  const char* name;
  bool soft;
};
// Indexed by effect number minus 13, so the order matters: effect 22 takes entry 9, a soft one.
constexpr MaskEntry kMasks[19] = {
    {"FadeMask00_BlindR.bmp", false},    {"FadeMask01_BlindL.bmp", false},
    {"FadeMask02_SweepR.bmp", false},    {"FadeMask03_SweepL.bmp", false},
    {"FadeMask04_Circle.bmp", false},    {"FadeMask05_CircleR.bmp", false},
    {"FadeMask06_Clock.bmp", false},     {"FadeMask07_Swirl.bmp", false},
    {"FadeMask08_Crystal.bmp", false},   {"FadeMask09_StripesB.bmp", true},
    {"FadeMask10_StripesN.bmp", false},  {"FadeMask11_Star.bmp", false},
    {"FadeMask12_Radiation.bmp", false}, {"FadeMask13_RadiationR.bmp", false},
    {"FadeMask14_Windmill.bmp", false},  {"FadeMask15_Naruto.bmp", false},
    {"FadeMask16_Noise.bmp", false},     {"FadeMask17_GhostD.bmp", true},
    {"FadeMask18_GhostU.bmp", true},
};

}  // namespace

[[noreturn]] void RaiseGameEnd() {
  throw EGameEnd();
}

// The number is read as signed: 200 becomes -56, passes through the first branch unchanged and is
// turned back into 200 by the & 0xFF in Transition. 32 to 127 end as a plain cross-fade.
TTransitionEffect TransitionEffectOf(unsigned char effect) {
  const int n = static_cast<signed char>(effect);
  TTransitionEffect e;
  if (n < 11) {
    e.type = n;
  } else if (n == 11) {
    e.type = etWater;
    e.data = TTransitionEffect::kWater;
  } else if (n == 12) {
    e.type = etHalation;
    e.data = TTransitionEffect::kHalation;
  } else if (n <= 31) {
    const MaskEntry& m = kMasks[n - 13];
    e.type = m.soft ? etRuleFade : etRuleWipe;
    e.data = TTransitionEffect::kFadeMask;
    e.mask = m.name;
  } else {
    e.type = etCrossFade;
  }
  return e;
}

// ---------------------------------------------------------------------------
// TMainThread

TMainThread::TMainThread() {
  const std::uint32_t draws = platform::GetTickCount() & 0xFFF;
  for (std::uint32_t i = 0; i < draws; ++i) GameRandom.Rnd();
}

// Resume comes before WaitFor because a suspended thread would never see the flag, and the wait
// for it would not end.
TMainThread::~TMainThread() {
  Terminate();
  if (Started()) {
    Resume();
    WaitFor();
  }
  if (MainThread == this) MainThread = nullptr;
}

void TMainThread::Relock() {
  if (AppTerminating()) return;
  if (RvMutex* lock = StateLock()) lock->Lock();
}

void TMainThread::CheckMemory() {
  if (FMemoryWarned.load()) return;
  // The free address space is read from the system's tables, which costs
  // more than an idle frame; once a second is soon enough for a warning.
  const auto now = std::chrono::steady_clock::now();
  if (FMemoryCheckedAt != std::chrono::steady_clock::time_point{} &&
      now - FMemoryCheckedAt < std::chrono::seconds(1))
    return;
  FMemoryCheckedAt = now;
  if (static_cast<long long>(RvAvailVirtualMemory()) >= kLowMemoryBytes) return;
  TThread::Synchronize([this] { LowMemoryWarning(); });
}

void TMainThread::CheckLockHeldOnce() {
  // The wait gives the lock back once: held more often, the frames it pumps
  // could never redraw; not held, there is nothing to give back. Once the
  // application terminates a wait no longer takes the lock back, so no
  // count is kept then.
  RvMutex* lock = StateLock();
  if (lock && !AppTerminating() && lock->HeldDepth() != 1) throw EGameErr();
}

void TMainThread::Wait() {
  TGameForm* form = GameForm;
  RvMutex* lock = StateLock();
  CheckLockHeldOnce();
  // Cleared before the hooks and the lock are let go, because EndWait may come right after that
  // and its mark must not be wiped out.
  FWaitEnded.store(false);
  if (form) {
    form->ResetTicks();
    form->SetHooksSuspended(false);
  }
  if (lock) lock->Unlock();
  while (!Terminated() && !FWaitEnded.load()) {
    if (form) form->FrameStep(this);
    CheckMemory();
    // Leaves without the lock and without a throw; the Terminated flag is what stops the loop in
    // Execute.
    if (AppTerminating()) {
      Terminate();
      return;
    }
  }
  if (Terminated() && form) {
    // The game ends from inside the wait: the screen's hooks stay installed
    // while the unwinding deletes the screen, so no further frame (the frame
    // pump's included) may call them, and one in flight is waited out.
    form->SetHooksSuspended(true);
    if (RvMutex* frame = form->GetFrameLock()) {
      frame->Lock();
      frame->Unlock();
    }
  }
  // The lock is back before CheckTerminated can throw, so the screen unwinds under it and Execute
  // has one to release.
  Relock();
  CheckTerminated();
}

// Polls ten times a second, pumps no frames itself and does not look at FWaitEnded, so EndWait
// cannot cut it short.
void TMainThread::WaitVoice() {
  RvMutex* lock = StateLock();
  CheckLockHeldOnce();
  if (lock) lock->Unlock();
  while (!Terminated() && GameForm && GameForm->IsAnyVoicePlaying()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (AppTerminating()) {
      Terminate();
      return;
    }
  }
  Relock();
  CheckTerminated();
}

void TMainThread::EndWait(int request) {
  // FWaitEnded is set last: once the waiting thread sees it, the request is in place and the hooks
  // are already suspended.
  FRequest.store(request);
  if (GameForm) GameForm->SetHooksSuspended(true);
  FWaitEnded.store(true);
}

void EndMainWait(int request) {
  if (MainThread) MainThread->EndWait(request);
}

void TMainThread::CheckTerminated() {
  if (Terminated()) RaiseGameEnd();
}

void TMainThread::EndGame() {
  Terminate();
  RaiseGameEnd();
}

void TMainThread::AbortGame() {
  Terminate();
  RaiseGameEnd();
}

void TMainThread::SetUpdateHook(const TUpdateHook& hook) {
  std::lock_guard<std::mutex> hold(FHookMutex);
  FUpdateHook = hook;
}

void TMainThread::SetInputHook(const TInputHook& hook) {
  std::lock_guard<std::mutex> hold(FHookMutex);
  FInputHook = hook;
}

TUpdateHook TMainThread::GetUpdateHook() const {
  std::lock_guard<std::mutex> hold(FHookMutex);
  return FUpdateHook;
}

TInputHook TMainThread::GetInputHook() const {
  std::lock_guard<std::mutex> hold(FHookMutex);
  return FInputHook;
}

void TMainThread::RunUpdateHook(int ticks) {
  // The hook is copied under FHookMutex and called after its release, so it may replace itself
  // through SetUpdateHook without a deadlock; the running call keeps its copy.
  const TUpdateHook hook = GetUpdateHook();
  if (hook.IsValid()) hook(ticks);
}

void TMainThread::RunInputHook(int ticks, TDInputUnit* input) {
  const TInputHook hook = GetInputHook();
  if (hook.IsValid()) hook(ticks, input);
}

// Gives back one level of the lock if this thread holds it and takes it again on both ways out, so
// the caller's count is unchanged even when the call throws, unless the application is
// terminating. A thread that does not hold the lock gets none.
template <class Call>
void TMainThread::WithoutStateLock(Call call) {
  if (AppTerminating() || !GameForm) return;
  RvMutex* lock = StateLock();
  const bool held = lock && lock->HeldDepth() > 0;
  if (held) lock->Unlock();
  try {
    call(*GameForm);
  } catch (...) {
    if (held) Relock();
    throw;
  }
  if (held) Relock();
}

void TMainThread::PlayBgm(int track, bool loop, bool crossfade) {
  WithoutStateLock([&](TGameForm& f) { f.PlayBgm(0, track, loop, crossfade); });
}

void TMainThread::StopBgm(bool fade) {
  WithoutStateLock([&](TGameForm& f) { f.StopBgm(0, fade); });
}

void TMainThread::EnterLoadingState() {
  WithoutStateLock([](TGameForm& f) { f.EnterLoadingState(); });
}

void TMainThread::EnterBusyState() {
  WithoutStateLock([](TGameForm& f) { f.EnterBusyState(); });
}

void TMainThread::EnterPanelState() {
  WithoutStateLock([](TGameForm& f) { f.EnterPanelState(); });
}

// Takes over both pictures; the callers here do not touch them afterwards. Without a form they are
// deleted at once, and the same picture passed twice must not be deleted twice.
void TMainThread::Transition(unsigned char effect, TLuRGBBits* from, TLuRGBBits* to) {
  TGameForm* form = GameForm;
  if (!form) {
    delete from;
    if (to != from) delete to;
    return;
  }
  // The wait below can end through EndWait, which overwrites FRequest; Ended puts this earlier
  // value back.
  const std::int32_t request = FRequest.load();
  const TTransitionEffect e = TransitionEffectOf(effect);
  // The data stays loaded until the transition ended, also when the wait
  // leaves with EGameEnd.
  struct Loaded {
    TGameForm* form;
    TTransitionEffect::Data data;
    ~Loaded() {
      switch (data) {
        case TTransitionEffect::kWater:
          form->ReleaseWaterTable();
          break;
        case TTransitionEffect::kHalation:
          form->ReleaseHalation();
          break;
        case TTransitionEffect::kFadeMask:
          form->ReleaseFadeMask();
          break;
        default:
          break;
      }
    }
  } loaded{form, TTransitionEffect::kNone};
  try {
    switch (e.data) {
      case TTransitionEffect::kWater:
        form->LoadWaterTable();
        break;
      case TTransitionEffect::kHalation:
        form->LoadHalation();
        break;
      case TTransitionEffect::kFadeMask:
        form->LoadFadeMask(e.mask);
        break;
      default:
        break;
    }
  } catch (const Exception&) {
    // A missing data file is no error: the engine shows the new picture.
  }
  // Set after a failed load as well, so the matching release runs then too; an exception not
  // caught above leaves kNone.
  loaded.data = e.data;
  // Declared after Loaded and so destroyed first: the transition is ended before its data is
  // released, also when Wait throws.
  struct Ended {
    TGameForm* form;
    TMainThread* thread;
    std::int32_t request;
    ~Ended() {
      form->EndTransition();
      thread->FRequest.store(request);
    }
  } ended{form, this, request};
  if (form->StartTransition(static_cast<TEffectType>(e.type & 0xFF), from, to)) Wait();
}

void TMainThread::TransitionFromScreen(unsigned char effect,
                                       const std::function<void(TLuRGBBits*)>& paint) {
  TGameForm* form = GameForm;
  if (!form) return;
  TLuRGBBits* from = CreateScreenBits();
  TLuRGBBits* to = nullptr;
  try {
    form->CaptureScreen(from);
    to = CreateScreenBits();
    paint(to);
  } catch (...) {
    RvMemDelete(MemMan, from);
    if (to) RvMemDelete(MemMan, to);
    throw;
  }
  // Stays outside the try because the pictures are handed over here; freeing them after a throw
  // from the wait would delete them a second time.
  Transition(effect, from, to);
}

namespace {

// Compares row by row so that padding up to Pitch does not count. BitDepth serves as bytes per
// pixel: width 640 and depth 3 compare 1920 bytes a row. Pictures without bits count as different.
bool SamePixels(const TLuRGBBits& a, const TLuRGBBits& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitDepth() != b.BitDepth() ||
      !a.Bits() || !b.Bits())
    return false;
  const std::size_t row = static_cast<std::size_t>(a.Width()) * a.BitDepth();
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Bits() + static_cast<std::ptrdiff_t>(y) * a.Pitch(),
                    b.Bits() + static_cast<std::ptrdiff_t>(y) * b.Pitch(), row) != 0)
      return false;
  return true;
}

}  // namespace

void TMainThread::TransitionToBlank(unsigned char effect) {
  TGameForm* form = GameForm;
  if (!form || form->GetDrawState() == dsLoading) return;
  TLuRGBBits* from = CreateScreenBits();
  TLuRGBBits* to = nullptr;
  try {
    form->CaptureScreen(from);
    to = CreateScreenBits();
    form->ClearBits(to);
  } catch (...) {
    RvMemDelete(MemMan, from);
    if (to) RvMemDelete(MemMan, to);
    throw;
  }
  // A screen that is blank already (the window's first picture at start,
  // a screen that faded to black) has nothing to fade: it ends as the
  // transition would, without its seconds of an unchanging picture.
  if (SamePixels(*from, *to)) {
    RvMemDelete(MemMan, from);
    RvMemDelete(MemMan, to);
    form->EndTransition();
    return;
  }
  Transition(effect, from, to);
}

void TMainThread::TransitionToPanel(unsigned char effect, TLuRGBPanel* panel) {
  TransitionFromScreen(effect, [panel](TLuRGBBits* to) {
    if (panel) panel->Draw(to);
  });
}

void TMainThread::TransitionToWhite(unsigned char effect) {
  TransitionFromScreen(effect, [](TLuRGBBits* to) {
    to->BoxFill(0, 0, TGameForm::kPictureWidth - 1, TGameForm::kPictureHeight - 1, 0xFFFFFF);
  });
}

void TMainThread::TransitionToBlack(unsigned char effect) {
  TransitionFromScreen(effect, [](TLuRGBBits* to) {
    to->BoxFill(0, 0, TGameForm::kPictureWidth - 1, TGameForm::kPictureHeight - 1, 0x000000);
  });
}

void TMainThread::LowMemoryWarning() {
  // The exchange marks the warning before the box opens, so it appears once for this thread
  // object, even if checks go on meanwhile.
  if (FMemoryWarned.exchange(true)) return;
  Application->MessageBox(
      Cp932("メモリの残り容量が少なくなりました。\nゲームを再起動してください。"), Cp932("警告"),
      platform::MB_OK | platform::MB_ICONWARNING);
}

// Takes the lock exactly once, the depth Wait demands. EGameEnd is the ordinary way out, but the
// other exceptions caught here end the thread the same way, through Shutdown.
void TMainThread::Execute() {
  RvMutex* lock = StateLock();
  if (lock) lock->Lock();
  FRequest.store(0);
  try {
    EnterLoadingState();
    while (!Terminated()) Wait();
  } catch (const EGameEnd&) {
  } catch (const std::exception&) {
  } catch (const Exception&) {
  }
  // Relock may have left the lock free in this case, so there is no Unlock, and no Shutdown
  // either.
  if (AppTerminating()) return;
  if (GameForm) GameForm->Shutdown();
  if (lock) lock->Unlock();
}

// ---------------------------------------------------------------------------
// TWaitThread

TWaitThread::~TWaitThread() {
  Terminate();
  if (Started()) {
    Resume();
    WaitFor();
  }
  if (WaitThread == this) WaitThread = nullptr;
}

// Draws frames while the form is loading or busy, without needing the game thread's Wait. In other
// states it suspends itself, and after a Resume it reads the state afresh. GameForm is fetched in
// each round because it may have gone.
void TWaitThread::Execute() {
  while (!Terminated()) {
    for (;;) {
      TGameForm* form = GameForm;
      if (Terminated() || !form) break;
      const TDrawState state = form->GetDrawState();
      if (state != dsLoading && state != dsBusy) break;
      form->FrameStep(this);
      if (AppTerminating()) Terminate();
    }
    if (!Terminated()) Suspend();
  }
}

// ---------------------------------------------------------------------------

namespace {

TThread* MakeWaitThread() {
  return new TWaitThread;
}

TThread* MakeMainThread() {
  return new TMainThread;
}

}  // namespace

// MakeMainThread does not store the new thread in MainThread; until something does, EndMainWait
// has no effect.
TGameThreadHooks PlainGameThreadHooks() {
  TGameThreadHooks hooks;
  hooks.createWaitThread = &MakeWaitThread;
  hooks.createGameThread = &MakeMainThread;
  hooks.endMainWait = &EndMainWait;
  return hooks;
}
