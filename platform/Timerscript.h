// A timer service whose events fire only when told to: the headless stand-in
// for the multimedia timer, for tests that count every timer event
// (RvTimer takes it in place of the system's service).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/Ticker.h"

namespace platform {

class ScriptedTimerService : public TimerService {
 public:
  // The capabilities it reports; the multimedia timer's usual 1 ms minimum
  // unless a test sets another.
  explicit ScriptedTimerService(TimerCaps caps = {1, 1000000}) : caps_(caps) {}

  void SetCaps(TimerCaps caps);
  TimerCaps GetCaps() override;
  bool BeginPeriod(unsigned ms) override;
  void EndPeriod(unsigned ms) override;
  unsigned SetEvent(unsigned intervalMs, unsigned resolutionMs, TimerProc proc,
                    std::uintptr_t user) override;
  void KillEvent(unsigned id) override;

  // Runs every running event count times, on the calling thread; returns
  // the number of handler calls made. KillEvent from another thread waits
  // for a call in progress, as the system's service does.
  int Fire(int count = 1);
  bool Running() const;
  // The interval of the running event with the lowest id, 0 without one.
  unsigned Interval() const;
  // The calls the last handler call asked DeferTimerCalls to let come late
  // (it never defers: Fire makes every call when told), 0 when it asked
  // nothing.
  unsigned LastDeferral() const { return lastDeferral_.load(); }

 private:
  struct Event {
    unsigned interval;
    TimerProc proc;
    std::uintptr_t user;
  };

  mutable std::mutex mutex_;
  std::recursive_mutex fire_;  // held while a handler runs
  TimerCaps caps_;
  unsigned lastId_ = 0;
  std::map<unsigned, Event> events_;
  std::atomic<unsigned> lastDeferral_{0};
};

}  // namespace platform
