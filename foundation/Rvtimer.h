// The periodic timer: calls a callback object on the timer service's thread
// at a fixed interval. A tick that comes while the callback still runs only
// counts; the callback is never entered twice at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

#include "foundation/Rvcallback.h"
#include "platform/Ticker.h"

class RvTimer {
 public:
  // The service defaults to the system's; tests pass a scripted one.
  explicit RvTimer(platform::TimerService* service = nullptr);
  // Stops the timer and waits until no call of the callback is in progress.
  // Must not run inside the callback.
  ~RvTimer();
  RvTimer(const RvTimer&) = delete;
  RvTimer& operator=(const RvTimer&) = delete;

  void SetEnabled(bool enabled);
  bool GetEnabled() const { return enabled_; }
  // Milliseconds; 0 means no timer. The resolution follows the interval.
  void SetInterval(unsigned milliseconds);
  unsigned GetInterval() const { return interval_; }
  unsigned GetResolution() const { return resolution_; }
  // The device's period range as last read.
  platform::TimerCaps GetCaps() const { return caps_; }
  // The callback gets the timer object as its argument. A running timer
  // restarts.
  void SetOnTimer(RvBaseCallback1<void, void*> onTimer);
  RvBaseCallback1<void, void*> GetOnTimer() const { return onTimer_; }

  // Brings the service's timer in line with the fields; raises
  // std::runtime_error when no resolution can be claimed or no event starts.
  void UpdateTimer();

  static void TimeProc(unsigned id, unsigned msg, std::uintptr_t user, std::uintptr_t dw1,
                       std::uintptr_t dw2);
  // One tick, on the service's thread.
  void Timer();

  int GetCount() const { return count_.load(); }
  void CountClear();
  void CountInc();  // not beyond the largest int
  void CountDec();  // not below 0

  // A callback that raised is reported as std::logic_error("Timer Call Error")
  // here, never into the service's thread: the first such error since the
  // last call, or null.
  std::exception_ptr TakeError();

 private:
  platform::TimerService* service_;
  unsigned interval_ = 1000;
  unsigned resolution_ = 100;
  unsigned timerId_ = 0;
  unsigned periodInForce_ = 0;
  platform::TimerCaps caps_{};
  RvBaseCallback1<void, void*> onTimer_;
  bool enabled_ = false;
  std::atomic<int> count_{0};
  std::atomic<bool> busy_{false};

  std::mutex errorMutex_;
  std::exception_ptr error_;
};
