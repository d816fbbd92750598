/*
 * Exercises a group of auto-reset events that threads wait on together. WaitAny takes one signal
 * per call, Wake ends waiting for good, and WaitIdle tells another thread when the waiter has
 * served everything and waits again, which spares the tests from guessing with sleeps.
 */
#include "platform/Waitevents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using platform::WaitEvents;

TEST(WaitEventsTest, AnswersTheLowestSignalledIndexAndResetsIt) {
  WaitEvents e(5);
  EXPECT_EQ(e.WaitAny(0), WaitEvents::kTimeout);
  e.Signal(3);
  e.Signal(1);
  e.Signal(3);  // auto-reset events do not count
  e.Signal(9);  // outside the group: ignored
  e.Signal(-1);
  EXPECT_EQ(e.WaitAny(0), 1);
  EXPECT_EQ(e.WaitAny(0), 3);
  EXPECT_EQ(e.WaitAny(0), WaitEvents::kTimeout);
  e.Signal(4);
  e.Reset(4);
  EXPECT_EQ(e.WaitAny(1), WaitEvents::kTimeout);
  // Sizes of 0 and 33 both give a group without events.
  EXPECT_EQ(WaitEvents(0).Count(), 0);
  EXPECT_EQ(WaitEvents(33).Count(), 0);
}

TEST(WaitEventsTest, WakeEndsAWaitWithoutLimitAndEveryLaterOne) {
  WaitEvents e(1);
  std::atomic<int> result{1};
  std::thread waiter([&] { result = e.WaitAny(-1); });
  ASSERT_TRUE(e.WaitIdle(5000));  // the waiter is inside its wait
  e.Wake();
  waiter.join();
  EXPECT_EQ(result.load(), WaitEvents::kWoken);
  e.Signal(0);
  // The wake outranks the signal still pending on event 0.
  EXPECT_EQ(e.WaitAny(-1), WaitEvents::kWoken);
  EXPECT_FALSE(e.WaitIdle(0));
}

TEST(WaitEventsTest, WaitIdleReturnsOnceEverySignalWasServed) {
  WaitEvents e(2);
  std::atomic<int> served{0};
  std::thread server([&] {
    // A woken wait answers with a negative value, which ends this loop.
    while (e.WaitAny(-1) >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a slow handler
      ++served;
    }
  });
  for (int round = 1; round <= 20; ++round) {
    e.Signal(round % 2);
    // WaitIdle must outlast the slow handler, not just the taking of the signal, or served would
    // lag behind round.
    ASSERT_TRUE(e.WaitIdle(5000));
    EXPECT_EQ(served.load(), round);
  }
  e.Wake();
  server.join();
  // Nobody waits: not idle.
  WaitEvents lonely(1);
  EXPECT_FALSE(lonely.WaitIdle(1));
}

}  // namespace
