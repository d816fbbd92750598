#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

TThread::~TThread() {
  if (thread_.joinable()) {
    Terminate();
    WaitFor();
  }
}

void TThread::Resume() {
  std::lock_guard<std::mutex> hold(lock_);
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

void TThread::Terminate() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    terminated_ = true;
  }
  TerminatedSet();
}

int TThread::WaitFor() {
  std::unique_lock<std::mutex> hold(lock_);
  if (!started_) return returnValue_;
  finishedChanged_.wait(hold, [this] { return finished_; });
  hold.unlock();
  // Joined outside the lock; a second WaitFor finds it joined.
  std::lock_guard<std::mutex> joining(joinLock_);
  if (thread_.joinable()) thread_.join();
  return returnValue_;
}

bool TThread::Terminated() const {
  std::lock_guard<std::mutex> hold(lock_);
  return terminated_;
}

bool TThread::Suspended() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !started_;
}

bool TThread::Finished() const {
  std::lock_guard<std::mutex> hold(lock_);
  return finished_;
}

TThreadPriority TThread::Priority() const {
  std::lock_guard<std::mutex> hold(lock_);
  return priority_;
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
}
