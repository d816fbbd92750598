#include "platform/Ticker.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>

namespace platform {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kNsPerSecond = 1000000000;
// The clock thread sleeps at most this long at a time, so that Stop returns
// promptly even for long periods (shorter sleeps end at their deadline).
constexpr std::int64_t kSliceNs = 100 * kNsPerMs;

// What takes DeferTimerCalls on this thread.
thread_local TimerDeferral* tDeferral = nullptr;
// How often the watcher looks for a worker held up inside the handler.
constexpr std::int64_t kWatchNs = 50 * kNsPerMs;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

constexpr TimerCaps kSystemCaps{1, 1000000};

class SystemService : public TimerService {
 public:
  TimerCaps GetCaps() override { return kSystemCaps; }

  bool BeginPeriod(unsigned ms) override {
    // The kernel's timers already resolve microseconds; any period the
    // service offers is granted.
    return ms >= kSystemCaps.periodMin && ms <= kSystemCaps.periodMax;
  }

  void EndPeriod(unsigned) override {}

  unsigned SetEvent(unsigned intervalMs, unsigned, TimerProc proc, std::uintptr_t user) override {
    if (proc == nullptr || intervalMs < kSystemCaps.periodMin || intervalMs > kSystemCaps.periodMax)
      return 0;
    std::lock_guard<std::mutex> guard(mutex_);
    if (++lastId_ == 0) ++lastId_;
    const unsigned id = lastId_;
    auto ticker = std::make_unique<Ticker>();
    if (!ticker->Start(intervalMs, [proc, user, id] { proc(id, 0, user, 0, 0); })) return 0;
    events_[id] = std::move(ticker);
    return id;
  }

  void KillEvent(unsigned id) override {
    std::unique_ptr<Ticker> ticker;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto it = events_.find(id);
      if (it == events_.end()) return;
      ticker = std::move(it->second);
      events_.erase(it);
    }
    ticker->Stop();  // outside the lock: the handler may start other events
  }

 private:
  std::mutex mutex_;
  unsigned lastId_ = 0;
  std::map<unsigned, std::unique_ptr<Ticker>> events_;
};

}  // namespace

Ticker::~Ticker() {
  Stop();
}

bool Ticker::Start(unsigned periodMs, std::function<void()> handler) {
  if (Running() || periodMs == 0 || !handler) return false;
  handler_ = std::move(handler);
  periodNs_ = static_cast<std::int64_t>(periodMs) * kNsPerMs;
  originNs_ = MonotonicNs();
  stopping_ = false;
  claimed_ = 0;
  working_ = false;
  due_ = 0;
  try {
    worker_ = std::thread(&Ticker::WorkerLoop, this);
    watcher_ = std::thread(&Ticker::WatcherLoop, this);
  } catch (const std::system_error&) {
    Stop();
    return false;
  }
  return true;
}

void Ticker::Stop() {
  stopping_ = true;
  if (worker_.joinable()) worker_.join();
  if (watcher_.joinable()) watcher_.join();
  handler_ = nullptr;
}

bool Ticker::SleepUntil(std::int64_t deadlineNs) const {
  for (;;) {
    if (stopping_) return false;
    const std::int64_t now = MonotonicNs();
    if (now >= deadlineNs) return true;
    const std::int64_t target = std::min(deadlineNs, now + kSliceNs);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(target / kNsPerSecond);
    ts.tv_nsec = static_cast<long>(target % kNsPerSecond);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);  // EINTR: look again
  }
}

// Makes the calling thread as punctual as the process may: no timer slack
// (50 us by default, added to every wake-up), and the lowest real-time
// priority where the process is allowed one, as the system's timer threads
// have. Without the right it stays an ordinary thread.
static void MakePunctual() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

void Ticker::Run(std::int64_t k) {
  // From the call for deadline k, the next deadline run on time.
  struct Due final : TimerDeferral {
    std::atomic<std::int64_t>& due;
    std::int64_t k;
    Due(std::atomic<std::int64_t>& d, std::int64_t deadline) : due(d), k(deadline) {}
    void Defer(unsigned calls) override { due.store(k + static_cast<std::int64_t>(calls) + 1); }
  } taker(due_, k);
  TimerDeferralScope scope(&taker);
  handler_();
}

void Ticker::WorkerLoop() {
  MakePunctual();
  for (;;) {
    std::int64_t last = claimed_;
    const std::int64_t target = std::max(last + 1, due_.load());
    if (!SleepUntil(Deadline(target))) return;
    // Every deadline up to the target, the deferred ones first; the watcher
    // may have taken some while this thread was busy.
    while ((last = claimed_) < target) {
      if (!claimed_.compare_exchange_strong(last, last + 1)) continue;
      working_ = true;
      Run(last + 1);
      working_ = false;
      if (stopping_) return;
    }
  }
}

void Ticker::WatcherLoop() {
  MakePunctual();
  // The watcher looks in every kWatchNs (at every deadline of a longer
  // period): a handler held up is rare, and looking in at every deadline
  // would wake the process twice a period for it. The deadlines that passed
  // meanwhile are all run when it looks.
  const std::int64_t step = std::max<std::int64_t>(1, kWatchNs / periodNs_);
  for (std::int64_t k = step;; k += step) {
    if (!SleepUntil(Deadline(k))) return;
    if (!working_) continue;  // the worker is on its way to this deadline
    // Every deadline up to k that passed during the worker's call.
    for (std::int64_t last = claimed_; last < k;) {
      if (claimed_.compare_exchange_weak(last, last + 1)) {
        Run(last + 1);
        ++last;
      }
    }
  }
}

void DeferTimerCalls(unsigned calls) {
  if (tDeferral != nullptr) tDeferral->Defer(calls);
}

TimerDeferralScope::TimerDeferralScope(TimerDeferral* taker) : previous_(tDeferral) {
  tDeferral = taker;
}

TimerDeferralScope::~TimerDeferralScope() {
  tDeferral = previous_;
}

TimerService& SystemTimerService() {
  static SystemService service;
  return service;
}

}  // namespace platform
