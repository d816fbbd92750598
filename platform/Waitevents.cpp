/*
 * Keeps the events as bits of one mask under one lock, with two condition variables: signalled_
 * wakes the threads that wait for an event, idle_ those in WaitIdle. Whatever can make the group
 * idle, a Reset or a thread going to sleep in WaitAny, notifies idle_.
 */
#include "platform/Waitevents.h"

#include <chrono>

namespace platform {

WaitEvents::WaitEvents(int count) : count_(count >= 1 && count <= kMaxEvents ? count : 0) {}

void WaitEvents::Signal(int index) {
  if (index < 0 || index >= count_) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    mask_ |= std::uint32_t{1} << index;
  }
  signalled_.notify_all();
}

void WaitEvents::Reset(int index) {
  if (index < 0 || index >= count_) return;
  bool idle;
  {
    std::lock_guard<std::mutex> hold(lock_);
    mask_ &= ~(std::uint32_t{1} << index);
    idle = IdleLocked();
  }
  if (idle) idle_.notify_all();
}

int WaitEvents::WaitAny(int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  auto ready = [this] { return woken_ || mask_ != 0; };
  if (!ready() && timeoutMs != 0) {
    ++waiting_;
    // This thread already counts in waiting_, and the lock is held until the wait begins, so
    // WaitIdle cannot report idle too early.
    if (IdleLocked()) idle_.notify_all();
    if (timeoutMs < 0) {
      signalled_.wait(hold, ready);
    } else {
      signalled_.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready);
    }
    --waiting_;
  }
  // A wake goes before pending events, whose bits stay set.
  if (woken_) return kWoken;
  if (mask_ == 0) return kTimeout;
  const int index = __builtin_ctz(mask_);
  // Clears the lowest set bit only: mask 0110 answers index 1 and leaves 0100 for the next wait.
  mask_ &= mask_ - 1;
  return index;
}

void WaitEvents::Wake() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    woken_ = true;
  }
  signalled_.notify_all();
  idle_.notify_all();
}

bool WaitEvents::Woken() const {
  std::lock_guard<std::mutex> hold(lock_);
  return woken_;
}

bool WaitEvents::WaitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  auto done = [this] { return woken_ || IdleLocked(); };
  if (timeoutMs < 0) {
    idle_.wait(hold, done);
  } else {
    idle_.wait_for(hold, std::chrono::milliseconds(timeoutMs), done);
  }
  return !woken_ && IdleLocked();
}

}  // namespace platform
