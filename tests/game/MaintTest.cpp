// The game thread's mechanics on the headless window: waits ended by a
// handler, by termination and by the application's end, the lock count a
// wait needs, the effect table and the transitions run inside a wait, the
// frame-pump thread's sleep and wake, and the one low-memory warning.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Rvsys.h"
#include "game/Gameeffect.h"
#include "game/Maint.h"
#include "platform/Process.h"
#include "support/GameFormFixture.h"
#include "support/TransitionData.h"

namespace {

using gameform::GameFormTest;

// A game thread whose body the test gives.
class BodyThread : public TMainThread {
 public:
  explicit BodyThread(std::function<void(BodyThread&)> body) : body_(std::move(body)) {}
  ~BodyThread() override {
    Terminate();
    if (Started()) {
      Resume();
      WaitFor();
    }
  }
  void Lock() { GameForm->GetStateLock()->Lock(); }
  void Unlock() { GameForm->GetStateLock()->Unlock(); }
  int Depth() { return GameForm->GetStateLock()->HeldDepth(); }
  using TMainThread::CheckMemory;

 protected:
  void Execute() override {
    if (body_) body_(*this);
  }

 private:
  std::function<void(BodyThread&)> body_;
};

// The window's hooks forwarded to the game thread's, as the game's thread
// installs them.
void ForwardHooks(TGameForm& f, TMainThread* t) {
  f.SetUpdateHook(RvMethodCallback1<TMainThread, void, int>(t, &TMainThread::RunUpdateHook));
  f.SetInputHook(
      RvMethodCallback2<TMainThread, void, int, TDInputUnit*>(t, &TMainThread::RunInputHook));
}

// A screen's hooks: the input hook ends the wait with 3 at its third call.
struct Screen {
  int inputs = 0;
  int updates = 0;
  int updatesAtEnd = -1;
  void Input(int, TDInputUnit*) {
    if (++inputs == 3) {
      updatesAtEnd = updates;
      EndMainWait(3);
    }
  }
  void Update(int) { ++updates; }
  void Install(TMainThread& t) {
    t.SetInputHook(RvMethodCallback2<Screen, void, int, TDInputUnit*>(this, &Screen::Input));
    t.SetUpdateHook(RvMethodCallback1<Screen, void, int>(this, &Screen::Update));
  }
};

class MainThreadTest : public GameFormTest {
 protected:
  void SetUp() override {
    GameFormTest::SetUp();
    WriteIni("[Game]\r\nFPSMode=30fps\r\n");
    // A finished transition ends the game thread's wait.
    SetGameThreadHooks({nullptr, nullptr, &EndMainWait});
  }
  void TearDown() override {
    MainThread = nullptr;
    GameFormTest::TearDown();
  }
  // Runs the body on a game thread of its own and waits for its end.
  void RunOnGameThread(const std::function<void(BodyThread&)>& body) {
    BodyThread t(body);
    MainThread = &t;
    t.Resume();
    t.WaitFor();
    MainThread = nullptr;
    if (t.FatalException()) std::rethrow_exception(t.FatalException());
  }
};

TEST_F(MainThreadTest, AHandlerEndsTheWaitAfterItsFrameStepWithItsRequest) {
  TGameForm& f = ShowForm();
  f.EnterPanelState();
  Screen screen;
  int request = -1;
  int depthAfter = 0;
  bool suspendedAfter = false;
  RunOnGameThread([&](BodyThread& t) {
    ForwardHooks(f, &t);
    screen.Install(t);
    t.Lock();
    t.Wait();
    request = t.GetRequest();
    depthAfter = t.Depth();
    suspendedAfter = f.GetHooksSuspended();
    t.Unlock();
  });
  EXPECT_EQ(request, 3);
  EXPECT_EQ(screen.inputs, 3);
  // The frame whose input hook ended the wait ran no update hook.
  EXPECT_EQ(screen.updatesAtEnd, 2);
  EXPECT_EQ(screen.updates, 2);
  EXPECT_EQ(depthAfter, 1);  // the wait took the lock back
  EXPECT_TRUE(suspendedAfter);
}

// The game ends from inside a wait (the window closed, a signal): the wait
// raises EGameEnd and the unwinding deletes the screen, so the screen's
// hooks are suspended before the wait returns and no later frame calls them.
TEST_F(MainThreadTest, AWaitEndedByTheGameEndLeavesNoFrameCallingTheScreen) {
  TGameForm& f = ShowForm();
  f.EnterPanelState();
  struct Ending {
    TMainThread* thread = nullptr;
    int updates = 0;
    void Update(int) {
      if (++updates == 2) thread->Terminate();
    }
  } screen;
  bool ended = false, suspended = false;
  int updatesAtEnd = 0;
  RunOnGameThread([&](BodyThread& t) {
    ForwardHooks(f, &t);
    screen.thread = &t;
    t.SetUpdateHook(RvMethodCallback1<Ending, void, int>(&screen, &Ending::Update));
    t.Lock();
    try {
      t.Wait();
    } catch (const EGameEnd&) {
      ended = true;
    }
    suspended = f.GetHooksSuspended();
    updatesAtEnd = screen.updates;
    // A frame as the frame pump runs it while the game thread unwinds.
    f.FrameStep(nullptr);
    t.SetUpdateHook(TUpdateHook());
    t.Unlock();
  });
  EXPECT_TRUE(ended);
  EXPECT_TRUE(suspended);
  EXPECT_EQ(updatesAtEnd, 2);
  EXPECT_EQ(screen.updates, 2);
}

TEST_F(MainThreadTest, EndMainWaitWithoutAGameThreadDoesNothing) {
  TGameForm& f = ShowForm();
  MainThread = nullptr;
  f.SetHooksSuspended(false);
  EndMainWait(5);
  EXPECT_FALSE(f.GetHooksSuspended());
}

TEST_F(MainThreadTest, AWaitNeedsTheStateLockHeldExactlyOnce) {
  ShowForm();
  std::vector<int> raised;  // lock depth at each EGameErr
  RunOnGameThread([&](BodyThread& t) {
    for (int depth : {0, 2}) {
      for (int i = 0; i < depth; ++i) t.Lock();
      try {
        t.Wait();
      } catch (const EGameErr&) {
        raised.push_back(t.Depth());
      }
      for (int i = 0; i < depth; ++i) t.Unlock();
    }
  });
  // Both refused, and the lock left as it was.
  EXPECT_EQ(raised, (std::vector<int>{0, 2}));
}

TEST_F(MainThreadTest, AWaitReturnsAtOnceWithoutTheLockOnceTheApplicationTerminates) {
  ShowForm();
  Application->Terminate();
  bool threw = false;
  bool terminated = false;
  int depth = -1;
  RunOnGameThread([&](BodyThread& t) {
    t.Lock();
    try {
      t.Wait();
    } catch (...) {
      threw = true;
    }
    terminated = t.Terminated();
    depth = t.Depth();
  });
  EXPECT_FALSE(threw);
  EXPECT_TRUE(terminated);
  EXPECT_EQ(depth, 0);
}

TEST_F(MainThreadTest, AVoiceWaitAndTheEndsOfTheGameGiveTheLockBackAndRaiseGameEnd) {
  ShowForm();
  std::vector<std::string> log;
  RunOnGameThread([&](BodyThread& t) {
    t.Lock();
    t.WaitVoice();  // no voice plays: back at once, the lock held again
    log.push_back("voice " + std::to_string(t.Depth()));
    for (int which = 0; which < 2; ++which) {
      try {
        if (which == 0)
          t.EndGame();
        else
          t.AbortGame();
      } catch (const EGameEnd&) {
        log.push_back(std::string(which == 0 ? "end " : "abort ") +
                      (t.Terminated() ? "terminated" : "running"));
      }
    }
    try {
      t.WaitVoice();
    } catch (const EGameEnd&) {
      log.push_back("terminated voice wait " + std::to_string(t.Depth()));
    }
    t.Unlock();
  });
  EXPECT_EQ(log, (std::vector<std::string>{"voice 1", "end terminated", "abort terminated",
                                           "terminated voice wait 1"}));
}

TEST(TransitionEffects, NumbersMapToTypesAndTheirData) {
  using D = TTransitionEffect;
  struct Case {
    int effect;
    int type;
    D::Data data;
    const char* mask;
  };
  const Case cases[] = {
      {0, 0, D::kNone, nullptr},
      {10, 10, D::kNone, nullptr},
      {200, -56, D::kNone, nullptr},  // a negative byte: a type the engine does not know
      {11, etWater, D::kWater, nullptr},
      {12, etHalation, D::kHalation, nullptr},
      {13, etRuleWipe, D::kFadeMask, "FadeMask00_BlindR.bmp"},
      {21, etRuleWipe, D::kFadeMask, "FadeMask08_Crystal.bmp"},
      {22, etRuleFade, D::kFadeMask, "FadeMask09_StripesB.bmp"},
      {28, etRuleWipe, D::kFadeMask, "FadeMask15_Naruto.bmp"},
      {30, etRuleFade, D::kFadeMask, "FadeMask17_GhostD.bmp"},
      {31, etRuleFade, D::kFadeMask, "FadeMask18_GhostU.bmp"},
      {32, etCrossFade, D::kNone, nullptr},
      {40, etCrossFade, D::kNone, nullptr},
      {127, etCrossFade, D::kNone, nullptr},
  };
  for (const Case& c : cases) {
    const TTransitionEffect e = TransitionEffectOf(static_cast<unsigned char>(c.effect));
    EXPECT_EQ(e.type, c.type) << c.effect;
    EXPECT_EQ(e.data, c.data) << c.effect;
    EXPECT_STREQ(e.mask ? e.mask : "", c.mask ? c.mask : "") << c.effect;
  }
}

TEST_F(MainThreadTest, ATransitionRunsInAWaitWithItsRuleImageAndKeepsTheRequest) {
  transitiondata::WriteRuleImage(folder_.path() + "/Trial_Pak", 9);
  TGameForm& f = ShowForm();
  // What the frames of the transition see of the engine.
  std::vector<int> types;
  bool maskLoaded = false;
  f.SetFrameWaitForTesting([&](int mode) {
    if (f.GetDrawState() == dsTransition) {
      types.push_back(f.GetEffectMan().Type());
      maskLoaded = maskLoaded || f.GetEffectMan().FadeMask().Loaded();
    }
    PlayWait(mode);
  });
  int request = -1;
  RunOnGameThread([&](BodyThread& t) {
    t.Lock();
    t.SetRequest(7);
    t.Transition(22, CreateScreenBits(), CreateScreenBits());
    request = t.GetRequest();
    t.Unlock();
  });
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), etRuleFade);
  EXPECT_TRUE(maskLoaded);
  EXPECT_FALSE(f.GetEffectMan().FadeMask().Loaded());  // released after
  EXPECT_EQ(request, 7);
  EXPECT_EQ(f.GetDrawState(), dsIdle);
  EXPECT_TRUE(f.IsTransitionIdle());
}

TEST_F(MainThreadTest, TransitionsToWhiteBlackAndAPanelEndOnThatPicture) {
  TGameForm& f = ShowForm();
  AddPanel(0, 0, 1024, 576, 0x336699);
  TLuRGBPanel* panel = f.GetRootPanel();
  std::vector<std::uint32_t> shown;
  RunOnGameThread([&](BodyThread& t) {
    t.Lock();
    t.TransitionToWhite(40);
    shown.push_back(Shown().At(512, 300) & 0xFFFFFF);
    t.TransitionToBlack(1);
    shown.push_back(Shown().At(512, 300) & 0xFFFFFF);
    t.TransitionToPanel(200, panel);  // a cut
    shown.push_back(Shown().At(512, 300) & 0xFFFFFF);
    t.Unlock();
  });
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{0xFFFFFF, 0x000000, 0x336699}));
  EXPECT_EQ(f.GetDrawState(), dsIdle);
}

TEST_F(MainThreadTest, AnUnknownTypeCutsAndABlankTransitionInTheLoadingStateDoesNothing) {
  TGameForm& f = ShowForm();
  int request = -1;
  RunOnGameThread([&](BodyThread& t) {
    t.Lock();
    t.SetRequest(4);
    t.Transition(200, CreateScreenBits(), CreateScreenBits());
    request = t.GetRequest();
    t.Unlock();
  });
  EXPECT_EQ(request, 4);
  EXPECT_EQ(f.GetDrawState(), dsIdle);

  f.SetDrawState(dsLoading);
  TMainThread t;
  t.TransitionToBlank(40);  // returns at once: no wait, no frames
  EXPECT_EQ(f.GetDrawState(), dsLoading);
  EXPECT_TRUE(f.IsTransitionIdle());
}

TEST_F(MainThreadTest, ABlankTransitionFadesAPictureAndEndsAtOnceOnABlankScreen) {
  TGameForm& f = ShowForm();
  int transitionFrames = 0;
  f.SetFrameWaitForTesting([&](int mode) {
    if (f.GetDrawState() == dsTransition) ++transitionFrames;
    PlayWait(mode);
  });
  std::vector<int> frames;
  std::vector<std::uint32_t> shown;
  RunOnGameThread([&](BodyThread& t) {
    t.Lock();
    t.TransitionToBlank(40);  // the window's first picture is black
    frames.push_back(transitionFrames);
    shown.push_back(Shown().At(512, 300) & 0xFFFFFF);
    t.TransitionToWhite(1);
    t.TransitionToBlank(40);
    frames.push_back(transitionFrames);
    shown.push_back(Shown().At(512, 300) & 0xFFFFFF);
    t.Unlock();
  });
  EXPECT_EQ(frames[0], 0);
  EXPECT_GT(frames[1], 1);
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{0x000000, 0x000000}));
  EXPECT_EQ(f.GetDrawState(), dsIdle);
  EXPECT_TRUE(f.IsTransitionIdle());
}

// The window owns the game thread here, as in the program: closing it
// terminates the thread, whose transition wait leaves with EGameEnd.
std::function<void(BodyThread&)> g_ownedBody;
TThread* MakeOwnedThread() {
  return new BodyThread(g_ownedBody);
}

TEST_F(MainThreadTest, ClosingTheWindowDuringATransitionEndsTheGame) {
  std::atomic<bool> gameEnded{false};
  std::atomic<int> stateAtEnd{-1};
  g_ownedBody = [&](BodyThread& t) {
    t.Lock();
    try {
      t.Transition(40, CreateScreenBits(), CreateScreenBits());
    } catch (const EGameEnd& e) {
      gameEnded = std::string(e.what()) == "GameEnd";
    }
    stateAtEnd = GameForm->GetDrawState();
    GameForm->Shutdown();
    t.Unlock();
  };
  SetGameThreadHooks({nullptr, &MakeOwnedThread, &EndMainWait});
  TGameForm& f = MakeForm();
  // No time passes: the transition never ends on its own.
  f.SetFrameWaitForTesting([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
  ShowMadeForm();
  ASSERT_NE(MainThread, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (f.GetDrawState() != dsTransition && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(f.GetDrawState(), dsTransition);
  platform::ScriptWindowEvent(platform::InputEventKind::Close);  // the question answered OK
  while (f.Visible() && std::chrono::steady_clock::now() < deadline) Application->HandleMessage(5);
  EXPECT_FALSE(f.Visible());
  EXPECT_TRUE(gameEnded);
  EXPECT_EQ(stateAtEnd, dsIdle);  // the transition was ended on the way out
  EXPECT_EQ(MainThread, nullptr);
  g_ownedBody = nullptr;
}

TEST_F(MainThreadTest, ThePlainGameThreadShowsTheLoadingStateUntilTheWindowCloses) {
  SetGameThreadHooks(PlainGameThreadHooks());
  TGameForm& f = MakeForm();
  f.SetFrameWaitForTesting([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
  ShowMadeForm();
  ASSERT_NE(MainThread, nullptr);
  ASSERT_NE(WaitThread, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (f.GetDrawState() != dsLoading && std::chrono::steady_clock::now() < deadline)
    Application->HandleMessage(1);
  EXPECT_EQ(f.GetDrawState(), dsLoading);
  platform::ScriptWindowEvent(platform::InputEventKind::Close);
  while (f.Visible() && std::chrono::steady_clock::now() < deadline) Application->HandleMessage(5);
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(MainThread, nullptr);
  EXPECT_EQ(WaitThread, nullptr);
}

TEST_F(MainThreadTest, AWakeGivenJustBeforeTheFramePumpSleepsIsNotLost) {
  WriteIni("[Game]\r\nFPSMode=15fps\r\n");  // no tick comes: a pass ends after its wait
  TGameThreadHooks hooks;
  hooks.createWaitThread = PlainGameThreadHooks().createWaitThread;
  SetGameThreadHooks(hooks);
  TGameForm& f = MakeForm();
  std::atomic<int> passes{0};
  // Each pass leaves the busy state, so the pump goes back to sleep.
  f.SetFrameWaitForTesting([&](int) {
    f.SetDrawState(dsIdle);
    ++passes;
  });
  ShowMadeForm();
  ASSERT_NE(f.GetWaitThread(), nullptr);
  for (int i = 1; i <= 10000; ++i) {
    f.SetDrawState(dsBusy);
    f.GetWaitThread()->Resume();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (passes.load() < i && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(passes.load(), i) << "wake " << i << " lost";
  }
}

TEST(LowMemory, TheWarningComesOnceWhenAddressSpaceRunsLow) {
  platform::SelectBackends(platform::BackendKind::Headless);
  platform::ResetApplicationScriptForTesting();
  Application->Initialize();
  {
    BodyThread t(nullptr);
    t.CheckMemory();  // plenty left here
    EXPECT_FALSE(t.GetMemoryWarned());
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Little more than what is mapped now may be mapped from here on.
    const platform::MemoryStatus m = platform::QueryMemoryStatus();
    const rlim_t used = m.total_virtual - m.available_virtual;
    rlimit lim{};
    ::getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = used + (32u << 20);
    if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(10);
    BodyThread t(nullptr);
    t.CheckMemory();
    t.CheckMemory();
    const auto log = platform::MessageBoxLogForTesting();
    int code = 0;
    if (!t.GetMemoryWarned())
      code = 11;
    else if (log.size() != 1)
      code = 12;
    else if (log[0].caption != "警告" ||
             log[0].text != "メモリの残り容量が少なくなりました。\nゲームを再起動してください。")
      code = 13;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
