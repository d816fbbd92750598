/*
 * Keeps a timer service event in step with the wanted interval, resolution and enabled state, and
 * turns its ticks into callback calls. The setters change a field and go through UpdateTimer,
 * which stops the running event, settles the claimed period and starts a new event if one is
 * wanted. Ticks reach Timer through TimeProc on the service's thread, which shares the count, the
 * busy flag and the stored error with callers through atomics and a mutex.
 */
#include "foundation/Rvtimer.h"

#include <climits>
#include <stdexcept>
#include <string>

#include "platform/Codepage.h"

namespace {

constexpr unsigned kDefaultResolution = 100;

// The system's texts are code page 932, like every other text it shows.
[[noreturn]] void RaiseRuntime(const char* utf8) {
  throw std::runtime_error(platform::Utf8ToCp932(utf8).value_or(utf8));
}

unsigned ClampToCaps(unsigned resolution, const platform::TimerCaps& caps) {
  if (resolution < caps.periodMin) return caps.periodMin;
  if (resolution > caps.periodMax) return caps.periodMax;
  return resolution;
}

}  // namespace

RvTimer::RvTimer(platform::TimerService* service)
    : service_(service != nullptr ? service : &platform::SystemTimerService()) {
  caps_ = service_->GetCaps();
  resolution_ = ClampToCaps(kDefaultResolution, caps_);
}

RvTimer::~RvTimer() {
  enabled_ = false;
  try {
    UpdateTimer();
  } catch (...) {
    // A disabled timer only stops; nothing is claimed that could fail.
  }
}

void RvTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateTimer();
}

void RvTimer::SetInterval(unsigned milliseconds) {
  caps_ = service_->GetCaps();
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  // A short interval is its own resolution and a longer one gets 100: 30 gives 30 and 1000 gives
  // 100, before the device's range is applied.
  resolution_ = ClampToCaps(milliseconds < kDefaultResolution ? milliseconds : kDefaultResolution,
                            caps_);
  UpdateTimer();
}

void RvTimer::SetOnTimer(RvBaseCallback1<void, void*> onTimer) {
  // The timer thread reads the callback, so the event stops before it
  // changes; UpdateTimer starts it again.
  if (timerId_ != 0) {
    service_->KillEvent(timerId_);
    timerId_ = 0;
  }
  onTimer_ = onTimer;
  UpdateTimer();
}

void RvTimer::UpdateTimer() {
  if (timerId_ != 0) {
    service_->KillEvent(timerId_);
    timerId_ = 0;
  }
  // A period still wanted stays claimed across a restart; one that differs, or belongs to a
  // disabled timer, is given back with the value it was claimed with.
  if (periodInForce_ != 0 && (periodInForce_ != resolution_ || !enabled_)) {
    service_->EndPeriod(periodInForce_);
    periodInForce_ = 0;
  }
  if (interval_ == 0 || !enabled_) return;
  if (periodInForce_ != resolution_) {
    if (service_->BeginPeriod(resolution_)) {
      periodInForce_ = resolution_;
    } else if (service_->BeginPeriod(kDefaultResolution)) {
      periodInForce_ = kDefaultResolution;
    } else {
      RaiseRuntime("ﾏﾙﾁﾒﾃﾞｨｱﾀｲﾏｰの最小分解能を設定できません");
    }
  }
  timerId_ = service_->SetEvent(interval_, resolution_, &RvTimer::TimeProc,
                                reinterpret_cast<std::uintptr_t>(this));
  if (timerId_ == 0) RaiseRuntime("ﾏﾙﾁﾒﾃﾞｨｱﾀｲﾏｰを取得できません");
}

void RvTimer::TimeProc(unsigned, unsigned, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
  reinterpret_cast<RvTimer*>(user)->Timer();
}

void RvTimer::Timer() {
  CountInc();
  if (busy_.exchange(true)) return;  // the tick only counts
  try {
    if (onTimer_.IsValid()) onTimer_(this);
  } catch (...) {
    std::lock_guard<std::mutex> guard(errorMutex_);
    if (!error_) error_ = std::make_exception_ptr(std::logic_error("Timer Call Error"));
  }
  // Reached after a raised error too, since the catch takes everything; a flag left set would turn
  // later ticks into mere counts.
  busy_.store(false);
}

void RvTimer::CountClear() { count_.store(0); }

void RvTimer::CountInc() {
  int value = count_.load();
  // A failed exchange reloads value, so the limit is tested anew before the next try and a
  // concurrent change is not lost.
  while (value < INT_MAX && !count_.compare_exchange_weak(value, value + 1)) {
  }
}

void RvTimer::CountDec() {
  int value = count_.load();
  while (value > 0 && !count_.compare_exchange_weak(value, value - 1)) {
  }
}

std::exception_ptr RvTimer::TakeError() {
  std::lock_guard<std::mutex> guard(errorMutex_);
  std::exception_ptr error = error_;
  error_ = nullptr;
  return error;
}
