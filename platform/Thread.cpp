#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>

namespace platform {
namespace {

// The calls handed to the main thread. A finishing thread also wakes the
// main thread here, since WaitFor on the main thread sleeps on this queue.
struct CallQueue {
  struct Call {
    const std::function<void()>* call;
    bool done = false;
    std::exception_ptr error;
  };

  std::mutex mutex;
  std::condition_variable changed;  // a call was queued, done, or a wake came
  std::deque<std::shared_ptr<Call>> calls;
  std::uint64_t wakes = 0;
  std::function<void()> waker;
  std::thread::id main = std::this_thread::get_id();
};

CallQueue& Queue() {
  static CallQueue queue;
  return queue;
}

// The process's first thread runs the static initialisers, so this fixes
// the main thread before main() begins.
[[maybe_unused]] const bool g_mainFixed = (Queue(), true);

}  // namespace

bool IsMainThread() {
  CallQueue& q = Queue();
  std::lock_guard<std::mutex> hold(q.mutex);
  return q.main == std::this_thread::get_id();
}

void SetMainThread() {
  CallQueue& q = Queue();
  std::lock_guard<std::mutex> hold(q.mutex);
  q.main = std::this_thread::get_id();
}

void CallOnMainThread(const std::function<void()>& call) {
  if (!call) return;
  if (IsMainThread()) {
    call();
    return;
  }
  CallQueue& q = Queue();
  auto item = std::make_shared<CallQueue::Call>();
  item->call = &call;
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> hold(q.mutex);
    q.calls.push_back(item);
    waker = q.waker;
  }
  q.changed.notify_all();
  if (waker) waker();
  std::unique_lock<std::mutex> hold(q.mutex);
  q.changed.wait(hold, [&] { return item->done; });
  if (item->error) std::rethrow_exception(item->error);
}

bool ServeMainThreadCalls() {
  CallQueue& q = Queue();
  bool ran = false;
  for (;;) {
    std::shared_ptr<CallQueue::Call> item;
    {
      std::lock_guard<std::mutex> hold(q.mutex);
      if (q.calls.empty()) break;
      item = q.calls.front();
      q.calls.pop_front();
    }
    try {
      (*item->call)();
    } catch (...) {
      item->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> hold(q.mutex);
      item->done = true;
    }
    q.changed.notify_all();
    ran = true;
  }
  return ran;
}

namespace {

// Waits for a queued call, a wake or done() (tested under the queue's lock,
// so that a wake given after done() became true is never missed).
bool WaitForCallsOr(const std::function<bool()>& done, int timeoutMs) {
  CallQueue& q = Queue();
  std::unique_lock<std::mutex> hold(q.mutex);
  const std::uint64_t wakes = q.wakes;
  return q.changed.wait_for(hold, std::chrono::milliseconds(std::max(0, timeoutMs)), [&] {
    return !q.calls.empty() || q.wakes != wakes || (done && done());
  });
}

}  // namespace

bool WaitForMainThreadCalls(int timeoutMs) {
  return WaitForCallsOr(nullptr, timeoutMs);
}

bool WaitForMainThreadCallsOr(const std::function<bool()>& done, int timeoutMs) {
  return WaitForCallsOr(done, timeoutMs);
}

void WakeMainThread() {
  CallQueue& q = Queue();
  {
    std::lock_guard<std::mutex> hold(q.mutex);
    ++q.wakes;
  }
  q.changed.notify_all();
}

void SetMainThreadCallWaker(std::function<void()> waker) {
  CallQueue& q = Queue();
  std::lock_guard<std::mutex> hold(q.mutex);
  q.waker = std::move(waker);
}

}  // namespace platform

TThread::~TThread() {
  bool started;
  {
    std::lock_guard<std::mutex> hold(lock_);
    started = thread_.joinable();
  }
  if (started) {
    Terminate();
    Resume();  // out of a self-suspension, to see the termination
    WaitFor();
  }
}

void TThread::Resume() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_) {
      started_ = true;
      thread_ = std::thread([this] { Run(); });
      return;
    }
    wake_ = true;
  }
  woken_.notify_all();
}

void TThread::Suspend() {
  std::unique_lock<std::mutex> hold(lock_);
  sleeping_ = true;
  woken_.wait(hold, [this] { return wake_; });
  wake_ = false;
  sleeping_ = false;
}

void TThread::Terminate() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    terminated_ = true;
  }
  TerminatedSet();
}

int TThread::WaitFor() {
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (!started_) return returnValue_;
    if (!platform::IsMainThread()) {
      finishedChanged_.wait(hold, [this] { return finished_; });
    } else {
      // The main thread keeps serving the calls other threads hand it: the
      // thread it waits for may itself be waiting for one of them.
      while (!finished_) {
        hold.unlock();
        platform::ServeMainThreadCalls();
        platform::WaitForMainThreadCallsOr([this] { return Finished(); }, 1000);
        hold.lock();
      }
    }
  }
  // Joined outside the lock; a second WaitFor finds it joined.
  std::lock_guard<std::mutex> joining(joinLock_);
  if (thread_.joinable()) thread_.join();
  return returnValue_;
}

bool TThread::Terminated() const {
  std::lock_guard<std::mutex> hold(lock_);
  return terminated_;
}

bool TThread::Started() const {
  std::lock_guard<std::mutex> hold(lock_);
  return started_;
}

bool TThread::Suspended() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !started_ || sleeping_;
}

bool TThread::Finished() const {
  std::lock_guard<std::mutex> hold(lock_);
  return finished_;
}

TThreadPriority TThread::Priority() const {
  std::lock_guard<std::mutex> hold(lock_);
  return priority_;
}

void TThread::Synchronize(const std::function<void()>& call) {
  platform::CallOnMainThread(call);
}

namespace {

void ApplyPriority(pthread_t handle, TThreadPriority priority) {
  if (priority <= tpNormal) return;
  const int low = sched_get_priority_min(SCHED_RR);
  const int high = sched_get_priority_max(SCHED_RR);
  if (low < 0 || high < low) return;
  sched_param param{};
  param.sched_priority = std::min(high, low + (priority - tpNormal) - 1);
  // Refused without the right to raise priorities; the thread then keeps
  // the ordinary policy, which serves the sound threads well enough.
  (void)pthread_setschedparam(handle, SCHED_RR, &param);
}

}  // namespace

void TThread::SetPriority(TThreadPriority priority) {
  std::lock_guard<std::mutex> hold(lock_);
  priority_ = priority;
  if (thread_.joinable() && !finished_) ApplyPriority(thread_.native_handle(), priority);
}

void TThread::Run() {
  TThreadPriority priority;
  {
    // Resume holds the lock until thread_ is assigned.
    std::lock_guard<std::mutex> hold(lock_);
    priority = priority_;
  }
  ApplyPriority(pthread_self(), priority);
  try {
    Execute();
  } catch (...) {
    fatal_ = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
  }
  finishedChanged_.notify_all();
  platform::WakeMainThread();
}

// ---------------------------------------------------------------------------
// TPulseEvent

void TPulseEvent::Pulse() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Only a waiter that has no pulse yet takes one; without one it is lost.
    if (waiting_ <= released_) return;
    ++released_;
  }
  changed_.notify_all();
}

bool TPulseEvent::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> hold(mutex_);
  ++waiting_;
  changed_.notify_all();  // for WaitForWaiterForTesting
  const bool pulsed = changed_.wait_for(hold, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                        [this] { return released_ > 0; });
  if (pulsed) --released_;
  --waiting_;
  return pulsed;
}

int TPulseEvent::Waiters() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return waiting_;
}

bool TPulseEvent::WaitForWaiterForTesting(int timeoutMs) const {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(std::max(0, timeoutMs)),
                           [this] { return waiting_ > released_; });
}
