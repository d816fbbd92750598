#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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

// Counts its passes and sleeps between them until woken.
class Sleeper : public TThread {
 public:
  ~Sleeper() override {
    Terminate();
    Resume();
    WaitFor();
  }
  std::atomic<int> passes{0};

 protected:
  void Execute() override {
    while (!Terminated()) {
      ++passes;
      Suspend();
    }
  }
};

bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(ThreadTest, ASelfSuspendedThreadWakesAtResumeAndKeepsAnEarlyWake) {
  Sleeper s;
  s.Resume();  // starts it
  ASSERT_TRUE(WaitUntil([&] { return s.passes == 1 && s.Suspended(); }));
  s.Resume();
  ASSERT_TRUE(WaitUntil([&] { return s.passes == 2 && s.Suspended(); }));
  // Two wakes before it sleeps again count as one: the next pass finds one
  // kept wake and the one after that sleeps.
  s.Resume();
  s.Resume();
  ASSERT_TRUE(WaitUntil([&] { return s.passes >= 3 && s.Suspended(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LE(s.passes.load(), 4);
  EXPECT_TRUE(s.Suspended());
}

TEST(ThreadTest, AThreadDeletedWhileItSleepsEnds) {
  auto s = std::make_unique<Sleeper>();
  s->Resume();
  ASSERT_TRUE(WaitUntil([&] { return s->Suspended() && s->passes == 1; }));
  s.reset();  // would hang if the sleep were not woken
}

// Hands a call to the main thread and stops.
class Caller : public TThread {
 public:
  ~Caller() override {
    Terminate();
    WaitFor();
  }
  std::thread::id ranOn;
  bool raised = false;

 protected:
  void Execute() override {
    Synchronize([this] { ranOn = std::this_thread::get_id(); });
    try {
      Synchronize([] { throw std::runtime_error("on the main thread"); });
    } catch (const std::runtime_error&) {
      raised = true;
    }
  }
};

TEST(ThreadTest, SynchronizeRunsOnTheMainThreadWhileItWaitsForTheCaller) {
  ASSERT_TRUE(platform::IsMainThread());
  Caller c;
  c.Resume();
  c.WaitFor();  // serves the calls: joining the caller cannot deadlock
  EXPECT_EQ(c.ranOn, std::this_thread::get_id());
  EXPECT_TRUE(c.raised);
}

TEST(ThreadTest, APulseWakesOneWaiterAndIsLostWithoutOne) {
  TPulseEvent e;
  e.Pulse();  // nobody waits: lost
  EXPECT_FALSE(e.Wait(20));
  std::atomic<int> woken{0};
  std::thread a([&] { woken += e.Wait(2000); });
  std::thread b([&] { woken += e.Wait(2000); });
  ASSERT_TRUE(WaitUntil([&] { return e.Waiters() == 2; }));
  e.Pulse();
  ASSERT_TRUE(WaitUntil([&] { return woken == 1; }));
  e.Pulse();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
}

}  // namespace
