/*
 * Keeps periodic events in a table and runs their handlers only inside Fire, on the thread that
 * calls it, so no event comes by the passing of time. Two locks share the work: mutex_ guards the
 * table and the capabilities for moments only, while fire_ is held across a handler call. Where
 * both are needed fire_ is taken first, in KillEvent as in Fire, so the two cannot block each
 * other.
 */
#include "platform/Timerscript.h"

#include <vector>

namespace platform {

void ScriptedTimerService::SetCaps(TimerCaps caps) {
  std::lock_guard<std::mutex> hold(mutex_);
  caps_ = caps;
}

TimerCaps ScriptedTimerService::GetCaps() {
  std::lock_guard<std::mutex> hold(mutex_);
  return caps_;
}

bool ScriptedTimerService::BeginPeriod(unsigned ms) {
  std::lock_guard<std::mutex> hold(mutex_);
  return ms >= caps_.periodMin && ms <= caps_.periodMax;
}

void ScriptedTimerService::EndPeriod(unsigned) {}

unsigned ScriptedTimerService::SetEvent(unsigned intervalMs, unsigned, TimerProc proc,
                                        std::uintptr_t user) {
  if (intervalMs == 0 || proc == nullptr) return 0;
  std::lock_guard<std::mutex> hold(mutex_);
  // The counter rises before use, so the first id is 1 and 0 stays free to mean failure.
  events_[++lastId_] = Event{intervalMs, proc, user};
  return lastId_;
}

void ScriptedTimerService::KillEvent(unsigned id) {
  // Waits for a call in progress on another thread (a call on this one is
  // the caller itself).
  std::lock_guard<std::recursive_mutex> firing(fire_);
  std::lock_guard<std::mutex> hold(mutex_);
  events_.erase(id);
}

int ScriptedTimerService::Fire(int count) {
  int calls = 0;
  for (int i = 0; i < count; ++i) {
    // Each round works from a copy of the ids, since a handler may change the table; an event it
    // starts waits for the next round. Two lasting events and a count of 3 give 6 calls.
    std::vector<unsigned> ids;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (const auto& entry : events_) ids.push_back(entry.first);
    }
    for (unsigned id : ids) {
      std::lock_guard<std::recursive_mutex> firing(fire_);
      Event event;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = events_.find(id);
        if (it == events_.end()) continue;  // killed by an earlier handler
        event = it->second;
      }
      // Outside the table's lock: a handler may stop or restart its own timer.
      struct Record final : TimerDeferral {
        std::atomic<unsigned>& last;
        explicit Record(std::atomic<unsigned>& l) : last(l) {}
        void Defer(unsigned calls) override { last.store(calls); }
      } record(lastDeferral_);
      // Cleared before the call, so a handler that asks nothing does not leave its predecessor's
      // figure.
      lastDeferral_.store(0);
      TimerDeferralScope scope(&record);
      event.proc(id, 0, event.user, 0, 0);
      ++calls;
    }
  }
  return calls;
}

bool ScriptedTimerService::Running() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return !events_.empty();
}

unsigned ScriptedTimerService::Interval() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return events_.empty() ? 0 : events_.begin()->second.interval;
}

}  // namespace platform
