// The periodic timer service: threads that wake on absolute deadlines of the
// monotonic clock, so that a slow or late call neither shifts later deadlines
// nor hides them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

// The smallest and largest period, in milliseconds, that the service offers.
struct TimerCaps {
  unsigned periodMin;
  unsigned periodMax;
};

// The handler of a periodic event: (event id, message, user data, 0, 0).
using TimerProc = void (*)(unsigned id, unsigned msg, std::uintptr_t user, std::uintptr_t dw1,
                           std::uintptr_t dw2);

// One periodic event on a grid of absolute deadlines (start + k periods).
// The worker thread sleeps until each deadline and runs the handler there;
// deadlines the handler said it does not need on time (DeferTimerCalls) are
// run late, back to back just before the next one it needs, so that a short
// period costs few wake-ups when most of its calls only count.
// When deadlines pass while the worker is still inside the handler, the
// watcher thread, which looks in every 50 ms or so, runs the handler for
// them instead, so that the handler sees every period and can count the
// ones it skips. The handler therefore may run
// on two threads at once and keeps its own busy flag; it must not throw.
class Ticker {
 public:
  Ticker() = default;
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  // Starts the threads; the first deadline is one period from now. False when
  // already running, the period is 0 or a thread cannot be made.
  bool Start(unsigned periodMs, std::function<void()> handler);
  // Stops and joins both threads; returns once no call of the handler is in
  // progress. Must not be called from inside the handler.
  void Stop();
  bool Running() const { return worker_.joinable() || watcher_.joinable(); }

 private:
  void Run(std::int64_t k);
  std::int64_t Deadline(std::int64_t k) const { return originNs_ + k * periodNs_; }
  // Sleeps until the deadline; false when asked to stop first.
  bool SleepUntil(std::int64_t deadlineNs) const;
  void WorkerLoop();
  void WatcherLoop();

  std::function<void()> handler_;
  std::int64_t periodNs_ = 0;
  std::int64_t originNs_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> claimed_{0};  // the last deadline taken by either thread
  std::atomic<bool> working_{false};      // the worker is inside the handler
  std::atomic<std::int64_t> due_{0};      // the next deadline run on time (at least claimed_ + 1)
  std::thread worker_;
  std::thread watcher_;
};

// Called from inside a periodic event's handler: the next `calls` calls of
// the event may come late, all together just before the call after them,
// which comes on time. Every call still comes, in order; only its moment changes.
// The handler must ask again at each call it makes the promise for; a
// service that cannot defer (or a call from outside a handler) ignores it.
void DeferTimerCalls(unsigned calls);

// What takes DeferTimerCalls on the thread that runs a handler.
class TimerDeferral {
 public:
  virtual void Defer(unsigned calls) = 0;

 protected:
  ~TimerDeferral() = default;
};

// Makes a deferral the taker on this thread while the scope lives.
class TimerDeferralScope {
 public:
  explicit TimerDeferralScope(TimerDeferral* taker);
  ~TimerDeferralScope();
  TimerDeferralScope(const TimerDeferralScope&) = delete;
  TimerDeferralScope& operator=(const TimerDeferralScope&) = delete;

 private:
  TimerDeferral* previous_;
};

// The timer device as the timer unit sees it: capabilities, claimed
// resolutions and periodic events. Tests put a scripted one in its place.
class TimerService {
 public:
  virtual ~TimerService() = default;
  virtual TimerCaps GetCaps() = 0;
  // Claims a resolution; false when the service refuses it.
  virtual bool BeginPeriod(unsigned ms) = 0;
  virtual void EndPeriod(unsigned ms) = 0;
  // Starts a periodic event; its id, or 0 when none could be started.
  virtual unsigned SetEvent(unsigned intervalMs, unsigned resolutionMs, TimerProc proc,
                            std::uintptr_t user) = 0;
  // Stops an event; returns once none of its calls is in progress.
  virtual void KillEvent(unsigned id) = 0;
};

// The real service: periods of 1 to 1,000,000 ms, every resolution in that
// range granted, one Ticker per event.
TimerService& SystemTimerService();

}  // namespace platform
