#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/Waitevents.h"

namespace {

// Waits on events until terminated, as a sound buffer's thread does.
class Waiter : public TThread {
 public:
  ~Waiter() override {
    Terminate();
    WaitFor();
  }
  platform::WaitEvents events{1};
  std::atomic<int> runs{0};

 protected:
  void Execute() override {
    ++runs;
    while (!Terminated()) events.WaitAny(60000);
    SetReturnValue(7);
  }
  void TerminatedSet() override { events.Wake(); }
};

TEST(ThreadTest, StartsAtResumeOnlyAndTerminateWakesItsWait) {
  Waiter w;
  EXPECT_TRUE(w.Suspended());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(w.runs.load(), 0);
  w.SetPriority(tpHigher);  // kept for the start; refused rights are ignored
  w.Resume();
  w.Resume();
  ASSERT_TRUE(w.events.WaitIdle(5000));
  EXPECT_EQ(w.runs.load(), 1);
  EXPECT_EQ(w.Priority(), tpHigher);
  const auto start = std::chrono::steady_clock::now();
  w.Terminate();
  EXPECT_EQ(w.WaitFor(), 7);
  // The 60 s wait was woken, not sat out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(w.Finished());
  EXPECT_EQ(w.WaitFor(), 7);
}

TEST(ThreadTest, NeverStartedThreadsEndAtOnce) {
  Waiter w;
  w.Terminate();
  EXPECT_EQ(w.WaitFor(), 0);
  EXPECT_EQ(w.runs.load(), 0);
}

class Thrower : public TThread {
 protected:
  void Execute() override { throw std::runtime_error("boom"); }
};

TEST(ThreadTest, AnExceptionFromExecuteIsKept) {
  Thrower t;
  t.Resume();
  t.WaitFor();
  ASSERT_TRUE(t.FatalException());
  EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
}

TEST(ThreadTest, CriticalSectionIsRecursive) {
  TCriticalSection cs;
  cs.Enter();
  cs.Acquire();
  EXPECT_TRUE(cs.TryEnter());
  std::atomic<bool> other{true};
  std::thread([&] { other = cs.TryEnter(); }).join();
  EXPECT_FALSE(other.load());
  cs.Leave();
  cs.Release();
  cs.Leave();
  std::thread([&] {
    other = cs.TryEnter();
    if (other) cs.Leave();
  }).join();
  EXPECT_TRUE(other.load());
}

}  // namespace
