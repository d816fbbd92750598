/*
 * Checks a timer class, first against a scripted device and then against the real one. The
 * scripted device logs resolutions claimed and released and events started, and a tick runs on the
 * calling thread when the test fires it, so exact counts can be expected without waiting. A tick
 * goes from the device through the procedure the timer registered to the timer, which counts it
 * and calls the listener. The system tests at the end use real time and threads, so they poll for
 * conditions or accept a range of counts. In each test the device or listener is declared before
 * the timer, because the timer's destructor still uses them.
 */
#include "foundation/Rvtimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Codepage.h"

namespace {

using namespace std::chrono_literals;

// A timer device whose answers the test chooses and whose events fire only
// when the test says so.
class ScriptedService : public platform::TimerService {
 public:
  platform::TimerCaps caps{1, 1000000};
  // A period listed here is turned down and left out of claimed, so {10} makes a claim of 10 fail
  // while 100 is still granted.
  std::vector<unsigned> refusedPeriods;
  bool refuseEvents = false;

  std::vector<unsigned> claimed;  // every granted BeginPeriod, in order
  // Nothing here checks that a released period was claimed before, so a test has to compare both
  // lists.
  std::vector<unsigned> released;
  int eventsStarted = 0;
  int eventsKilled = 0;
  unsigned lastInterval = 0;
  unsigned lastResolution = 0;

  platform::TimerCaps GetCaps() override { return caps; }

  bool BeginPeriod(unsigned ms) override {
    for (unsigned refused : refusedPeriods)
      if (refused == ms) return false;
    claimed.push_back(ms);
    return true;
  }

  void EndPeriod(unsigned ms) override { released.push_back(ms); }

  unsigned SetEvent(unsigned intervalMs, unsigned resolutionMs, platform::TimerProc proc,
                    std::uintptr_t user) override {
    // Zero is the answer for a refusal. Real ids start at 1, because lastId_ is raised before it
    // is used.
    if (refuseEvents) return 0;
    ++eventsStarted;
    lastInterval = intervalMs;
    lastResolution = resolutionMs;
    events_[++lastId_] = {proc, user};
    return lastId_;
  }

  void KillEvent(unsigned id) override {
    // An unknown id erases nothing and is not counted, so killing the same event twice counts
    // once.
    if (events_.erase(id) != 0) ++eventsKilled;
  }

  bool Running() const { return !events_.empty(); }

  // One tick of every running event, on the calling thread.
  void Fire() {
    // The loop runs over a copy, so a callback may stop or restart its event without invalidating
    // the iteration. An event killed during the loop still gets this tick.
    auto events = events_;
    for (auto& [id, event] : events) event.proc(id, 0, event.user, 0, 0);
  }

 private:
  struct Event {
    platform::TimerProc proc;
    std::uintptr_t user;
  };
  unsigned lastId_ = 0;
  std::map<unsigned, Event> events_;
};

class Listener {
 public:
  void OnTimer(void* sender) {
    ++calls;
    lastSender = sender;
    // The call re-enters the timer on the same thread while the outer tick is still inside this
    // callback. If the timer let it through, the two would call each other without end.
    if (nested != nullptr) nested->Timer();  // a tick that comes while busy
    if (raise) throw std::runtime_error("from the callback");
  }

  int calls = 0;
  void* lastSender = nullptr;
  RvTimer* nested = nullptr;
  bool raise = false;
};

std::string Cp932(const char* utf8) { return platform::Utf8ToCp932(utf8).value(); }

// The starting resolution is 100, moved into the device's range: a minimum of 150 raises it to
// 150, a maximum of 50 lowers it to 50. The caps are set before the timer is built, since no later
// call reads them here.
TEST(RvTimerTest, StartsWithOneSecondAndAResolutionClampedToTheDevice) {
  struct Case {
    platform::TimerCaps caps;
    unsigned resolution;
  };
  for (const Case& c : {Case{{1, 1000000}, 100}, Case{{150, 1000}, 150}, Case{{1, 50}, 50}}) {
    ScriptedService service;
    service.caps = c.caps;
    RvTimer timer(&service);
    EXPECT_EQ(timer.GetInterval(), 1000u);
    EXPECT_EQ(timer.GetResolution(), c.resolution);
    EXPECT_FALSE(timer.GetEnabled());
    EXPECT_FALSE(service.Running());
  }
}

TEST(RvTimerTest, EnabledWithoutAnIntervalRunsOnceASecond) {
  ScriptedService service;
  RvTimer timer(&service);
  timer.SetEnabled(true);
  EXPECT_TRUE(service.Running());
  EXPECT_EQ(service.lastInterval, 1000u);
  EXPECT_EQ(service.lastResolution, 100u);
  EXPECT_EQ(service.claimed, std::vector<unsigned>{100});
}

TEST(RvTimerTest, IntervalSetsTheResolution) {
  struct Case {
    unsigned periodMin;
    unsigned interval;
    unsigned resolution;
  };
  // The resolution is the interval capped at 100, then raised to the device minimum: 500 gives
  // 100, and 10 on a device with minimum 15 gives 15.
  for (const Case& c : {Case{1, 10, 10}, Case{1, 500, 100}, Case{15, 10, 15}, Case{1, 100, 100}}) {
    ScriptedService service;
    RvTimer timer(&service);
    service.caps.periodMin = c.periodMin;  // read again by SetInterval
    timer.SetInterval(c.interval);
    EXPECT_EQ(timer.GetResolution(), c.resolution) << c.periodMin << " " << c.interval;
  }
}

TEST(RvTimerTest, SameIntervalTwiceDoesNotRestart) {
  ScriptedService service;
  RvTimer timer(&service);
  timer.SetEnabled(true);
  timer.SetInterval(10);
  // Enabling and the first SetInterval have each started an event already, so the test compares
  // with this count and not with a fixed number.
  const int started = service.eventsStarted;
  timer.SetInterval(10);
  EXPECT_EQ(service.eventsStarted, started);
  timer.SetEnabled(true);  // unchanged as well
  EXPECT_EQ(service.eventsStarted, started);
  EXPECT_EQ(service.lastInterval, 10u);
  EXPECT_EQ(service.lastResolution, 10u);
}

TEST(RvTimerTest, ChangesRestartTheEventAndDisablingGivesTheResolutionBack) {
  ScriptedService service;
  RvTimer timer(&service);
  timer.SetInterval(10);
  EXPECT_FALSE(service.Running());  // not enabled yet
  timer.SetEnabled(true);
  EXPECT_EQ(service.claimed, std::vector<unsigned>{10});
  Listener listener;
  timer.SetOnTimer(RvMethodCallback1<Listener, void, void*>(&listener, &Listener::OnTimer));
  // One start comes from SetEnabled and one from SetOnTimer, because a new callback restarts a
  // running event.
  EXPECT_EQ(service.eventsStarted, 2);
  EXPECT_EQ(service.claimed, std::vector<unsigned>{10});  // same resolution stays claimed
  timer.SetInterval(200);
  // An interval of 200 needs resolution 100, so the 10 is given back and 100 is claimed in its
  // place.
  EXPECT_EQ(service.released, std::vector<unsigned>{10});
  EXPECT_EQ(service.claimed, (std::vector<unsigned>{10, 100}));
  timer.SetEnabled(false);
  EXPECT_FALSE(service.Running());
  EXPECT_EQ(service.released, (std::vector<unsigned>{10, 100}));
  timer.SetEnabled(true);
  // An interval of zero stops the event even though the timer is enabled.
  timer.SetInterval(0);
  EXPECT_FALSE(service.Running());
}

TEST(RvTimerTest, RefusedResolutionFallsBackTo100ThenFails) {
  ScriptedService service;
  service.refusedPeriods = {10};
  RvTimer timer(&service);
  timer.SetInterval(10);
  timer.SetEnabled(true);
  EXPECT_EQ(service.claimed, std::vector<unsigned>{100});
  EXPECT_TRUE(service.Running());
  // Only the claim fell back to 100. The event is still requested with the resolution of 10 that
  // the interval asked for.
  EXPECT_EQ(service.lastResolution, 10u);

  ScriptedService refusing;
  // With the fallback refused too, SetEnabled throws before any event is started.
  refusing.refusedPeriods = {10, 100};
  RvTimer failing(&refusing);
  failing.SetInterval(10);
  try {
    failing.SetEnabled(true);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), Cp932("ﾏﾙﾁﾒﾃﾞｨｱﾀｲﾏｰの最小分解能を設定できません"));
  }
  EXPECT_FALSE(refusing.Running());
}

TEST(RvTimerTest, RefusedEventRaisesAndKeepsTheClaimedResolution) {
  ScriptedService service;
  service.refuseEvents = true;
  RvTimer timer(&service);
  try {
    timer.SetEnabled(true);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), Cp932("ﾏﾙﾁﾒﾃﾞｨｱﾀｲﾏｰを取得できません"));
  }
  // The resolution is claimed before the event is requested, so a refused event leaves it claimed.
  // It is given back only by the SetEnabled(false) below.
  EXPECT_EQ(service.claimed, std::vector<unsigned>{100});
  EXPECT_TRUE(service.released.empty());
  timer.SetEnabled(false);
  EXPECT_EQ(service.released, std::vector<unsigned>{100});
}

TEST(RvTimerTest, TickWhileBusyOnlyCounts) {
  ScriptedService service;
  RvTimer timer(&service);
  Listener listener;
  listener.nested = &timer;
  timer.SetOnTimer(RvMethodCallback1<Listener, void, void*>(&listener, &Listener::OnTimer));
  timer.SetEnabled(true);
  service.Fire();
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(listener.lastSender, &timer);
  // One Fire gives two ticks, the device's own and the nested one. Both are counted, but the
  // callback ran once.
  EXPECT_EQ(timer.GetCount(), 2);
  listener.nested = nullptr;
  service.Fire();
  EXPECT_EQ(listener.calls, 2);
  EXPECT_EQ(timer.GetCount(), 3);
}

TEST(RvTimerTest, RaisingCallbackIsReportedToTheOwnerAndTheTimerGoesOn) {
  ScriptedService service;
  RvTimer timer(&service);
  Listener listener;
  listener.raise = true;
  timer.SetOnTimer(RvMethodCallback1<Listener, void, void*>(&listener, &Listener::OnTimer));
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.TakeError());
  // The exception does not leave Fire, since in real use it would end up in the device's thread
  // and not with the owner.
  service.Fire();
  service.Fire();
  EXPECT_EQ(listener.calls, 2);  // busy was cleared after the failure
  std::exception_ptr error = timer.TakeError();
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const std::logic_error& e) {
    // The owner gets this general error, not the runtime_error that the listener threw.
    EXPECT_STREQ(e.what(), "Timer Call Error");
  }
  // Two ticks failed, yet one error is kept, and taking it clears it.
  EXPECT_FALSE(timer.TakeError());
}

TEST(RvTimerTest, TickWithoutCallbackCountsAndCountStaysInRange) {
  ScriptedService service;
  RvTimer timer(&service);
  timer.SetEnabled(true);
  service.Fire();
  EXPECT_EQ(timer.GetCount(), 1);
  timer.CountDec();
  timer.CountDec();
  // The second decrement finds zero and leaves it there: 1, 0, 0.
  EXPECT_EQ(timer.GetCount(), 0);
  timer.CountInc();
  timer.CountInc();
  EXPECT_EQ(timer.GetCount(), 2);
  timer.CountClear();
  EXPECT_EQ(timer.GetCount(), 0);
}

TEST(RvTimerTest, DestructorStopsTheEventAndGivesTheResolutionBack) {
  // The inner block destroys the timer while the service lives on, so its records can be read
  // afterwards.
  ScriptedService service;
  {
    RvTimer timer(&service);
    timer.SetInterval(10);
    timer.SetEnabled(true);
  }
  EXPECT_FALSE(service.Running());
  EXPECT_EQ(service.released, std::vector<unsigned>{10});
}

// The real service, with tolerances wide enough for a busy machine.

class Blocker {
 public:
  void OnTimer(void*) {
    // inside_ is raised on entry and lowered on exit, so a maxInside above 1 means that two
    // callbacks overlapped.
    int inside = ++inside_;
    maxInside = std::max(maxInside.load(), inside);
    ++entries;
    std::unique_lock<std::mutex> lock(mutex);
    // The flag stays set after Release, so later callbacks pass straight through, and a release
    // that comes before the wait is not lost.
    released.wait(lock, [this] { return release; });
    --inside_;
  }

  void Release() {
    {
      // Setting the flag under the mutex keeps it from changing between a waiter's check and its
      // sleep, which would lose the wake-up.
      std::lock_guard<std::mutex> guard(mutex);
      release = true;
    }
    released.notify_all();
  }

  std::atomic<int> entries{0};
  std::atomic<int> maxInside{0};
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;

 private:
  std::atomic<int> inside_{0};
};

// Polls about once a millisecond. The condition is tested before the deadline, so one that comes
// true during the last sleep still counts. It reads state that timer threads change, so callers
// pass atomics or the timer's own counter.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(RvTimerSystemTest, TicksAtTheIntervalAndStopsWhenDisabled) {
  RvTimer timer;
  EXPECT_EQ(timer.GetCaps().periodMin, 1u);
  EXPECT_EQ(timer.GetCaps().periodMax, 1000000u);
  timer.SetInterval(10);
  timer.SetEnabled(true);
  std::this_thread::sleep_for(300ms);
  timer.SetEnabled(false);
  const int count = timer.GetCount();
  // 300 ms at an interval of 10 ms is nominally 30 ticks.
  EXPECT_GE(count, 10);
  EXPECT_LE(count, 40);
  // Five more intervals go by, so a tick that survived the disabling would show in the count.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(timer.GetCount(), count);
}

TEST(RvTimerSystemTest, BlockedCallbackIsNotEnteredAgainWhileTicksCountOn) {
  Blocker blocker;
  RvTimer timer;
  timer.SetInterval(10);
  timer.SetOnTimer(RvMethodCallback1<Blocker, void, void*>(&blocker, &Blocker::OnTimer));
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return blocker.entries == 1; }, 5000ms));
  // The callback is known to be blocked here, so the three further ticks must be counted without a
  // second entry.
  const int start = timer.GetCount();
  EXPECT_TRUE(WaitUntil([&] { return timer.GetCount() >= start + 3; }, 5000ms));
  EXPECT_EQ(blocker.entries, 1);
  blocker.Release();
  EXPECT_TRUE(WaitUntil([&] { return blocker.entries >= 2; }, 5000ms));
  timer.SetEnabled(false);
  EXPECT_EQ(blocker.maxInside, 1);
}

TEST(RvTimerSystemTest, DestructorWaitsForARunningCallback) {
  Blocker blocker;
  // Held by pointer so that the destructor can run on another thread while this one still controls
  // the blocker.
  auto timer = std::make_unique<RvTimer>();
  timer->SetInterval(5);
  timer->SetOnTimer(RvMethodCallback1<Blocker, void, void*>(&blocker, &Blocker::OnTimer));
  timer->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return blocker.entries == 1; }, 5000ms));
  std::atomic<bool> destroyed{false};
  std::thread owner([&] {
    timer.reset();
    destroyed = true;
  });
  // Gives the owner thread time to reach the destructor, which has to be waiting there for the
  // blocked callback.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(destroyed);
  blocker.Release();
  owner.join();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(blocker.maxInside, 1);
}

}  // namespace
