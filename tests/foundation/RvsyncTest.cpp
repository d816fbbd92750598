/*
 * Checks a mutex that its owner may lock repeatedly and a counting semaphore with a maximum. Both
 * take a timeout in milliseconds, where 0 only tries and no argument waits without a limit.
 * Ownership belongs to a thread, so checks from outside run on a second thread that is joined
 * before the result is used.
 */
#include "foundation/Rvsync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs `fn` on another thread and returns its result.
template <typename Fn>
auto OnOtherThread(Fn fn) {
  // The result type needs a default value, since the thread assigns to it later; the join makes
  // that write visible and keeps the captured references alive.
  decltype(fn()) result{};
  std::thread t([&] { result = fn(); });
  t.join();
  return result;
}

TEST(RvMutexTest, OwnerMayLockAgainAndMustUnlockAsOften) {
  RvMutex mutex;
  ASSERT_TRUE(mutex.Lock());
  ASSERT_TRUE(mutex.Lock(0));
  EXPECT_FALSE(OnOtherThread([&] { return mutex.Lock(0); }));
  ASSERT_TRUE(mutex.Unlock());
  EXPECT_FALSE(OnOtherThread([&] { return mutex.Lock(0); }));
  ASSERT_TRUE(mutex.Unlock());
  // The helper thread must unlock before it ends, or it would leave the mutex held by a finished
  // thread.
  EXPECT_TRUE(OnOtherThread([&] {
    bool got = mutex.Lock(0);
    return got && mutex.Unlock();
  }));
}

TEST(RvMutexTest, UnlockByAThreadThatDoesNotHoldItFails) {
  RvMutex mutex;
  EXPECT_FALSE(mutex.Unlock());
  ASSERT_TRUE(mutex.Lock());
  EXPECT_FALSE(OnOtherThread([&] { return mutex.Unlock(); }));
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_FALSE(mutex.Unlock());
}

TEST(RvMutexTest, TimedLockGivesUpAndZeroOnlyTries) {
  RvMutex mutex;
  ASSERT_TRUE(mutex.Lock());
  auto timed = [&](int ms) {
    auto start = std::chrono::steady_clock::now();
    bool got = mutex.Lock(ms);
    return std::make_tuple(got, std::chrono::steady_clock::now() - start);
  };
  auto [tried, tryTime] = OnOtherThread([&] { return timed(0); });
  EXPECT_FALSE(tried);
  EXPECT_LT(tryTime, 500ms);
  auto [waited, waitTime] = OnOtherThread([&] { return timed(30); });
  EXPECT_FALSE(waited);
  EXPECT_GE(waitTime, 30ms);
  mutex.Unlock();
}

TEST(RvMutexTest, WaiterGetsTheMutexWhenItIsReleased) {
  RvMutex mutex;
  ASSERT_TRUE(mutex.Lock());
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    got = mutex.Lock();
    mutex.Unlock();
  });
  // The pause gives the waiter time to block. If it has not started yet, the check below still
  // holds, as the mutex is taken either way.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(got);
  mutex.Unlock();
  waiter.join();
  EXPECT_TRUE(got);
}

// The thread ends with two locks open. The next owner starts at depth one, so a single Unlock is
// enough; the 2000 ms limit turns a failure into a result instead of a hang.
TEST(RvMutexTest, MutexOfAThreadThatEndedIsFreedForTheNextWaiter) {
  RvMutex mutex;
  std::thread([&] {
    mutex.Lock();
    mutex.Lock();
  }).join();
  EXPECT_TRUE(mutex.Lock(2000));
  EXPECT_TRUE(mutex.Unlock());
}

TEST(RvMutexTest, NestedLocksKeepACounterConsistentAcrossThreads) {
  RvMutex mutex;
  // A plain int on purpose: only the mutex guards it, and 4 threads times 2000 rounds must give
  // 8000.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        mutex.Lock();
        mutex.Lock(100000);
        ++counter;
        mutex.Unlock();
        mutex.Unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

TEST(RvSemaTest, DefaultSemaphoreHoldsOneCount) {
  RvSema sema;
  EXPECT_TRUE(sema.Wait(0));
  EXPECT_FALSE(sema.Wait(0));
  EXPECT_FALSE(sema.Wait(20));
  EXPECT_TRUE(sema.Signal());
  EXPECT_FALSE(sema.Signal());  // at its maximum
  EXPECT_TRUE(sema.Wait());
}

TEST(RvSemaTest, CountsUpToItsMaximum) {
  RvSema sema(0, 3);
  EXPECT_FALSE(sema.Wait(0));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sema.Signal());
  EXPECT_FALSE(sema.Signal());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sema.Wait(0));
  EXPECT_FALSE(sema.Wait(0));
}

// A negative start, a maximum of 0 and a start above the maximum each make both calls fail.
TEST(RvSemaTest, InvalidCountsMakeAnUnusableSemaphore) {
  for (auto [initial, maximum] : {std::pair{-1, 1}, {0, 0}, {2, 1}}) {
    RvSema sema(initial, maximum);
    EXPECT_FALSE(sema.Signal()) << initial << "/" << maximum;
    EXPECT_FALSE(sema.Wait(0)) << initial << "/" << maximum;
  }
}

TEST(RvSemaTest, SignalWakesAWaiterOnAnotherThread) {
  RvSema sema(0, 1);
  std::atomic<bool> got{false};
  std::thread waiter([&] { got = sema.Wait(5000); });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(got);
  EXPECT_TRUE(sema.Signal());
  waiter.join();
  EXPECT_TRUE(got);
}

}  // namespace
