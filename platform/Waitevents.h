// A group of auto-reset events that one thread waits on: the position and
// stop notifications of a sound buffer, signalled by the mixer and served by
// the buffer's own thread.
//
// Each event is a bit: Signal sets it, a wait that reports it clears it, and
// Reset clears it without waking anyone. A wait answers the lowest signalled
// index, so a stop (index 0) is seen before position events pending with it.
// Wake ends the current wait and every later one at once, so that a thread
// told to end never sits out its time-out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class WaitEvents {
 public:
  static constexpr int kMaxEvents = 32;
  // Results of WaitAny besides an event index.
  static constexpr int kTimeout = -1;
  static constexpr int kWoken = -2;

  // count events, all clear; a count outside 1..kMaxEvents gives none, and
  // every wait on such a group times out (or reports the wake).
  explicit WaitEvents(int count);
  WaitEvents(const WaitEvents&) = delete;
  WaitEvents& operator=(const WaitEvents&) = delete;

  int Count() const { return count_; }

  // Indexes outside the group are ignored.
  void Signal(int index);
  void Reset(int index);

  // The lowest signalled index (which is cleared), kWoken once Wake was
  // called, or kTimeout after timeoutMs (a negative time waits without
  // limit, 0 only looks).
  int WaitAny(int timeoutMs);

  void Wake();
  bool Woken() const;

  // For tests: returns true once a thread sits in WaitAny with nothing
  // signalled, that is, once every event signalled so far has been served
  // and the server is back in its wait; false after timeoutMs or after Wake.
  bool WaitIdle(int timeoutMs);

 private:
  bool IdleLocked() const { return waiting_ > 0 && mask_ == 0; }

  const int count_;
  mutable std::mutex lock_;
  std::condition_variable signalled_;
  std::condition_variable idle_;
  std::uint32_t mask_ = 0;
  int waiting_ = 0;  // threads blocked in WaitAny
  bool woken_ = false;
};

}  // namespace platform
