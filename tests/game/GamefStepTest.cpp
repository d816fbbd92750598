// The tick timer and the frame step: 30 ticks a second from either timer
// period, the frames and their elapsed ticks in each frame-rate mode, play
// time, the reset request against a pumping thread, the 100 ms wake, and
// what a hook's failure does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Exception.h"
#include "support/GameFormFixture.h"

namespace {

using gameform::GameFormTest;

// Records the calls of the frame hooks.
struct HookLog {
  std::vector<int> updates;  // ticks of each update-hook call
  std::vector<int> inputs;   // ticks of each input-hook call
  int throwOnUpdate = 0;     // 1: the class library's exception, 2: another one
  void Update(int ticks) {
    updates.push_back(ticks);
    if (throwOnUpdate == 1) throw Exception("hook");
    if (throwOnUpdate == 2) throw std::runtime_error("hook");
  }
  void Input(int ticks, TDInputUnit*) { inputs.push_back(ticks); }
  void Install(TGameForm& f) {
    f.SetHooksSuspended(false);  // as a wait of the game thread does
    f.SetUpdateHook(RvMethodCallback1<HookLog, void, int>(this, &HookLog::Update));
    f.SetInputHook(RvMethodCallback2<HookLog, void, int, TDInputUnit*>(this, &HookLog::Input));
  }
};

class GameFormStepTest : public GameFormTest {};

TEST_F(GameFormStepTest, TimerMakesThirtyTicksASecondWithEitherPeriod) {
  struct Case {
    unsigned periodMin;
    int period;
    std::vector<int> tickAtMs;
  };
  const Case cases[] = {
      {10, 10, {30, 60, 100, 130, 160, 200}},
      {1, 5, {30, 65, 100, 130, 165, 200}},
  };
  for (const Case& c : cases) {
    timer.SetCaps({c.periodMin, 1000000});
    TGameForm& f = ShowForm();
    ASSERT_EQ(f.GetTimerPeriod(), c.period);
    EXPECT_EQ(timer.Interval(), static_cast<unsigned>(c.period));
    std::vector<int> ticks;
    for (int ms = c.period; ms <= 200; ms += c.period) {
      const int before = f.PendingTicks();
      FireTimer(1);
      if (f.PendingTicks() > before) ticks.push_back(ms);
    }
    EXPECT_EQ(ticks, c.tickAtMs) << "period " << c.period;
    form_.reset();
  }
}

TEST_F(GameFormStepTest, TheTimerCallsItLetsComeLateMakeNoTick) {
  // The system's timer runs the calls the handler defers late, together
  // with the next: a deferred call that made a tick would make it late. A
  // restart of the run (ResetTicks) in the middle of a promise keeps it.
  for (const unsigned periodMin : {10u, 1u}) {
    timer.SetCaps({periodMin, 1000000});
    TGameForm& f = ShowForm();
    int deferred = 0;
    int promised = 0;  // calls still promised to make no tick
    for (int call = 1; call <= 120; ++call) {
      if (call % 17 == 0) f.ResetTicks();
      const int before = f.PendingTicks();
      FireTimer(1);
      const bool ticked = f.PendingTicks() > before;
      if (promised > 0) {
        EXPECT_FALSE(ticked) << "period " << f.GetTimerPeriod() << ", call " << call;
        --promised;
      }
      promised = std::max(promised, static_cast<int>(timer.LastDeferral()));
      deferred += static_cast<int>(timer.LastDeferral());
    }
    // Most calls only count: far fewer wake-ups than calls.
    EXPECT_GT(deferred, 120 / 2) << "period " << f.GetTimerPeriod();
    form_.reset();
  }
}

TEST_F(GameFormStepTest, NoTicksBeforeTheGameStartsOrOnceItCloses) {
  TGameForm& f = MakeForm();
  f.TimerTick(nullptr);
  f.TimerTick(nullptr);
  f.TimerTick(nullptr);
  EXPECT_EQ(f.PendingTicks(), 0);  // draw state 0
  f.Show();
  f.SetDrawState(dsShutdown);
  for (int i = 0; i < 10; ++i) f.TimerTick(nullptr);
  EXPECT_EQ(f.PendingTicks(), 0);
}

TEST_F(GameFormStepTest, FramesAndTheirTicksPerFrameRateMode) {
  struct Case {
    int mode;
    int frames;          // in one simulated second
    int ticksPerFrame;   // of a frame with ticks; -1 any
    int zeroTickFrames;  // frames without ticks: 0, or -1 for "some"
  };
  const Case cases[] = {
      {0, 15, 2, 0},
      {1, 30, 1, 0},
      {2, -1, 1, -1},
      {3, -1, 1, -1},
  };
  for (const Case& c : cases) {
    WriteIni("[Game]\r\nFPSMode=" + std::string(FpsModeNames[c.mode]) + "\r\n");
    TGameForm& f = ShowForm();
    ASSERT_EQ(f.GetFpsMode(), c.mode);
    f.EnterPanelState();
    HookLog log;
    log.Install(f);
    const std::uint32_t end = gameform::g_clockMs.load() + 1000;
    while (gameform::g_clockMs.load() < end) Step();
    int withTicks = 0, without = 0, total = 0;
    for (int t : log.updates) {
      total += t;
      if (t == 0) {
        ++without;
        continue;
      }
      ++withTicks;
      EXPECT_EQ(t, c.ticksPerFrame) << "mode " << c.mode;
    }
    EXPECT_EQ(total, 30) << "mode " << c.mode;
    if (c.frames >= 0) {
      EXPECT_EQ(withTicks + without, c.frames) << "mode " << c.mode;
    }
    if (c.zeroTickFrames == 0) {
      EXPECT_EQ(without, 0) << "mode " << c.mode;
    } else {
      EXPECT_GT(without, withTicks) << "mode " << c.mode;
    }
    // The input hook (and the input poll with it) only sees frames with ticks.
    EXPECT_EQ(static_cast<int>(log.inputs.size()), withTicks) << "mode " << c.mode;
    form_.reset();
  }
}

TEST_F(GameFormStepTest, AMovieFrameRunsWithoutAPendingTick) {
  WriteIni("[Game]\r\nFPSMode=30fps\r\n");
  TGameForm& f = ShowForm();
  f.SetFrameWaitForTesting([](int) {});  // no time passes
  struct Movie {
    int frames = 0;
    void Draw(DirectX::TDSurface*, int) { ++frames; }
  } movie;
  f.SetMovieDrawHook(
      RvMethodCallback2<Movie, void, DirectX::TDSurface*, int>(&movie, &Movie::Draw));
  HookLog log;
  log.Install(f);
  f.EnterMovieState();
  const int afterEnter = movie.frames;
  Step();
  Step();
  EXPECT_EQ(movie.frames, afterEnter + 2);
  EXPECT_EQ(log.updates, (std::vector<int>{0, 0}));
}

TEST_F(GameFormStepTest, AMinuteAtFifteenFramesASecondIsAMinuteOfPlayTime) {
  WriteIni("[Game]\r\nFPSMode=15fps\r\n");
  TGameForm& f = ShowForm();
  f.EnterPanelState();
  const std::uint64_t before = SystemStat.GetPlayTime();
  const std::uint32_t end = gameform::g_clockMs.load() + 60000;
  int frames = 0;
  HookLog log;
  log.Install(f);
  while (gameform::g_clockMs.load() < end) Step();
  frames = static_cast<int>(log.updates.size());
  EXPECT_EQ(SystemStat.GetPlayTime() - before, 60000u);
  EXPECT_EQ(frames, 900);
}

TEST_F(GameFormStepTest, TheFrameRateModeWordsOfTheSettingsFile) {
  struct Case {
    const char* word;
    int mode;
    const char* saved;
  };
  const Case cases[] = {
      {"nosync", 3, "NoSync"}, {"FULL", 2, "Full"}, {"30Fps", 1, "30fps"},
      {"15fps", 0, "15fps"},   {"fast", 2, "Full"}, {"", 2, "Full"},
  };
  for (const Case& c : cases) {
    WriteIni(std::string("[Game]\r\nFPSMode=") + c.word + "\r\n");
    MakeForm();
    EXPECT_EQ(form_->GetFpsMode(), c.mode) << c.word;
    form_.reset();  // writes the settings back
    std::stringstream text;
    text << std::ifstream(folder_.path() + "/home/MIREZA/VeldaTrial/VeldaTrial.ini").rdbuf();
    const std::string ini = text.str();
    EXPECT_NE(ini.find(std::string("FPSMode=") + c.saved + "\r\n"), std::string::npos)
        << c.word << ": " << ini;
  }
}

TEST_F(GameFormStepTest, AResetCountsFromTheRequestAndNeverBackwards) {
  WriteIni("[Game]\r\nFPSMode=30fps\r\n");
  TGameForm& f = ShowForm();
  f.EnterPanelState();
  f.SetFrameWaitForTesting([](int) {});
  HookLog log;
  log.Install(f);
  FireTimer(20);  // six ticks pending
  ASSERT_EQ(f.PendingTicks(), 6);
  f.ResetTicks();
  FireTimer(3);  // one more tick after the request
  const std::uint64_t before = SystemStat.GetPlayTime();
  Step();
  EXPECT_EQ(log.updates, (std::vector<int>{1}));
  EXPECT_EQ(SystemStat.GetPlayTime() - before, 30u);
}

// The game thread resets the count while the pump thread steps frames: no
// frame gets negative ticks and the play time never shrinks.
TEST_F(GameFormStepTest, ResetsAgainstAPumpingThreadKeepTimeMovingForward) {
  WriteIni("[Game]\r\nFPSMode=30fps\r\n");
  TGameForm& f = ShowForm();
  f.SetCursorKind(-1);                // idle frames without a cursor: as many passes as can be
  f.SetFrameWaitForTesting(nullptr);  // the real tick event
  std::atomic<int> lowest{0};
  std::atomic<int> frames{0};
  struct Watch {
    std::atomic<int>* lowest;
    std::atomic<int>* frames;
    void Update(int ticks) {
      if (ticks < lowest->load()) lowest->store(ticks);
      ++*frames;
    }
  } watch{&lowest, &frames};
  f.SetUpdateHook(RvMethodCallback1<Watch, void, int>(&watch, &Watch::Update));
  f.SetHooksSuspended(false);
  std::atomic<bool> stop{false};
  std::thread pump([&] {
    while (!stop.load()) f.FrameStep(nullptr);
  });
  std::thread clock([&] {
    while (!stop.load()) timer.Fire();
  });
  std::thread game([&] {
    for (unsigned i = 0; !stop.load(); ++i) {
      f.ResetTicks();
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(i % 16);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
  });
  bool shrank = false;
  std::uint64_t last = SystemStat.GetPlayTime();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (frames.load() < 5000 && std::chrono::steady_clock::now() < deadline) {
    const std::uint64_t now = SystemStat.GetPlayTime();
    shrank = shrank || now < last;
    last = now;
  }
  stop.store(true);
  game.join();
  clock.join();
  f.PulseTick();
  pump.join();
  EXPECT_FALSE(shrank);
  EXPECT_GE(lowest.load(), 0);
  EXPECT_GT(frames.load(), 100);
}

TEST_F(GameFormStepTest, APulseWithoutAWaiterIsFoundByTheHundredMillisecondWake) {
  WriteIni("[Game]\r\nFPSMode=30fps\r\n");
  TGameForm& f = ShowForm();
  f.EnterPanelState();
  f.SetFrameWaitForTesting(nullptr);
  HookLog log;
  log.Install(f);
  FireTimer(3);  // a tick whose pulse nobody hears
  const auto start = std::chrono::steady_clock::now();
  f.FrameStep(nullptr);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(log.updates, (std::vector<int>{1}));
  EXPECT_GE(waited, std::chrono::milliseconds(90));
}

TEST_F(GameFormStepTest, FullOnAStillScreenWaitsForATickOrInput) {
  WriteIni("[Game]\r\nFPSMode=Full\r\n");
  TGameForm& f = ShowForm();
  f.EnterPanelState();
  f.SetFrameWaitForTesting(nullptr);
  HookLog log;
  log.Install(f);
  f.FrameStep(nullptr);
  f.FrameStep(nullptr);  // the screen shows all there is
  log.updates.clear();
  auto timed = [&] {
    const auto start = std::chrono::steady_clock::now();
    f.FrameStep(nullptr);
    return std::chrono::steady_clock::now() - start;
  };
  // Nothing can change the screen but a tick or input: the 100 ms wake.
  EXPECT_GE(timed(), std::chrono::milliseconds(90));
  // A pending tick or queued input is taken without that wait.
  FireTimer(3);
  EXPECT_LT(timed(), std::chrono::milliseconds(90));
  EXPECT_EQ(log.updates, (std::vector<int>{0, 1}));
  platform::ScriptMouseMove(200, 200);
  Application->ProcessMessages();
  EXPECT_LT(timed(), std::chrono::milliseconds(90));
}

TEST_F(GameFormStepTest, HookFailures) {
  TGameForm& f = ShowForm();
  f.EnterPanelState();
  HookLog log;
  log.Install(f);
  // The class library's exception loses that call only.
  log.throwOnUpdate = 1;
  Step();
  Step();
  EXPECT_EQ(f.GetDrawState(), dsPanel);
  EXPECT_EQ(log.updates.size(), 2u);
  // Any other ends the game; without a game thread the window closes.
  log.throwOnUpdate = 2;
  Step();
  EXPECT_EQ(f.GetDrawState(), dsShutdown);
  Application->ProcessMessages();
  EXPECT_FALSE(f.Visible());
  EXPECT_TRUE(Application->Terminated());
  const std::size_t calls = log.updates.size();
  Step();  // frames end at once
  EXPECT_EQ(log.updates.size(), calls);
}

TEST_F(GameFormStepTest, AJoystickPluggedInLaterIsTakenUpWithinASecond) {
  WriteIni("[Game]\r\nFPSMode=30fps\r\n");
  TGameForm& f = ShowForm();
  f.EnterPanelState();
  f.SetJoystickEnabled(true);
  ASSERT_FALSE(f.GetInput()->IsJoystickEnabled());  // none attached
  platform::ScriptJoystickAttach();
  for (int i = 0; i < 20; ++i) Step();
  EXPECT_FALSE(f.GetInput()->IsJoystickEnabled());
  for (int i = 0; i < 12; ++i) Step();
  EXPECT_TRUE(f.GetInput()->IsJoystickEnabled());
}

}  // namespace
