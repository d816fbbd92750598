/*
 * Checks timers that call a handler again and again, both through a Ticker object and through the
 * system timer service with its plain function pointers. Handlers run while the test thread
 * sleeps, so what they share with it is atomic. Waiting loops have a deadline, so a timer that
 * never fires fails the test and does not hang it.
 */
#include "platform/Ticker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

void CountCall(unsigned, unsigned, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
  // The user value carries the address of the caller's counter, which must stay alive until the
  // event is killed.
  ++*reinterpret_cast<std::atomic<int>*>(user);
}

TEST(TickerTest, RefusesAZeroPeriodAndASecondStart) {
  platform::Ticker ticker;
  EXPECT_FALSE(ticker.Start(0, [] {}));
  EXPECT_FALSE(ticker.Start(5, nullptr));
  ASSERT_TRUE(ticker.Start(5, [] {}));
  EXPECT_TRUE(ticker.Running());
  EXPECT_FALSE(ticker.Start(5, [] {}));
  ticker.Stop();
  EXPECT_FALSE(ticker.Running());
  EXPECT_TRUE(ticker.Start(5, [] {}));  // may start again after a stop
}

TEST(TickerTest, StopsPromptlyEvenWithALongPeriod) {
  platform::Ticker ticker;
  ASSERT_TRUE(ticker.Start(1000000, [] {}));
  auto start = std::chrono::steady_clock::now();
  // The period is 1000000 ms, over 16 minutes, so Stop has to wake the wait and not sit it out.
  ticker.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(TickerTest, DeferredCallsComeLateTogetherAndNoneIsLost) {
  // The first call lets the next 49 come late: the next on-time call is the
  // 51st deadline, 102 ms after the start at the earliest, and the deferred
  // ones come just before it, in order.
  using Clock = std::chrono::steady_clock;
  // Both values are declared before the ticker and so outlive it, since its handler refers to
  // them.
  std::atomic<int> calls{0};
  std::atomic<Clock::rep> second{0};
  platform::Ticker ticker;
  const auto start = Clock::now();
  ASSERT_TRUE(ticker.Start(2, [&] {
    const int n = ++calls;
    if (n == 1) platform::DeferTimerCalls(49);
    // Call 2 is the first of the deferred ones, so its time shows whether the whole batch was held
    // back.
    if (n == 2) second = Clock::now().time_since_epoch().count();
  }));
  const auto deadline = Clock::now() + 10s;
  while (calls < 51 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ticker.Stop();
  EXPECT_GE(calls, 51);
  EXPECT_GE(Clock::time_point(Clock::duration(second.load())) - start, 100ms);
  platform::DeferTimerCalls(5);  // outside a handler: nothing to defer
}

TEST(SystemTimerServiceTest, OffersOneToAMillionMillisecondsAndRefusesOthers) {
  platform::TimerService& service = platform::SystemTimerService();
  EXPECT_EQ(service.GetCaps().periodMin, 1u);
  EXPECT_EQ(service.GetCaps().periodMax, 1000000u);
  EXPECT_TRUE(service.BeginPeriod(5));
  EXPECT_FALSE(service.BeginPeriod(0));
  std::atomic<int> calls{0};
  auto user = reinterpret_cast<std::uintptr_t>(&calls);
  // An id of 0 means refused. The next call tries 1000001, one past the longest period.
  EXPECT_EQ(service.SetEvent(0, 1, &CountCall, user), 0u);
  EXPECT_EQ(service.SetEvent(1000001, 1, &CountCall, user), 0u);
  EXPECT_EQ(service.SetEvent(5, 1, nullptr, user), 0u);
  const unsigned id = service.SetEvent(5, 5, &CountCall, user);
  ASSERT_NE(id, 0u);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (calls < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  service.KillEvent(id);
  const int seen = calls;
  EXPECT_GE(seen, 3);
  std::this_thread::sleep_for(20ms);
  // The 20 ms pause spans four periods, so an event still alive after KillEvent would have raised
  // the count.
  EXPECT_EQ(calls, seen);
  service.KillEvent(id);  // a second kill does nothing
}

}  // namespace
