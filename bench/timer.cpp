// How late the timer's callback runs against its ideal grid (start + k
// periods), at the game's two periods. Each run lasts 5 seconds; with
// --benchmark_min_time=S it lasts S seconds instead (at least one period), so
// that the smoke run stays short.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Rvtimer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Read only while main registers the runs, where it becomes a tick count; the benchmark body never
// sees it.
double g_seconds = 5.0;

// mutex_ guards lateness_ and calls_, shared by the timer's callback and the waiting benchmark
// loop. start_ is read without the lock, so it must be set before the timer is enabled.
class Recorder {
 public:
  Recorder(RvTimer* timer, unsigned periodMs, std::size_t expected)
      : timer_(timer), period_(std::chrono::milliseconds(periodMs)) {
    // Room is taken up front so that no push_back reallocates inside the callback and adds to the
    // lateness it measures.
    lateness_.reserve(expected + 16);
  }

  void Start() { start_ = Clock::now(); }

  void OnTimer(void*) {
    const auto now = Clock::now();
    const int k = timer_->GetCount();  // this tick's number, skipped ones included
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (lateness_.size() < lateness_.capacity()) {
        // With a 10 ms period, tick 3 arriving 30.2 ms after the start records 200 us. A tick that
        // comes early gives a negative value.
        lateness_.push_back(std::chrono::duration<double, std::micro>(now - start_ - k * period_).count());
      }
      // Counted even when the sample was dropped for lack of room, as WaitForCall would otherwise
      // block for good.
      ++calls_;
    }
    arrived_.notify_one();
  }

  void WaitForCall(long n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once if the callbacks are already ahead of n, so a notification sent before the
    // wait is not lost.
    arrived_.wait(lock, [&] { return calls_ >= n; });
  }

  std::vector<double> Lateness() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lateness_;
  }

 private:
  RvTimer* timer_;
  Clock::duration period_;
  Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<double> lateness_;
  long calls_ = 0;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank, rounded: 500 values at p = 0.99 give 0.99 * 499 + 0.5 = 494.51, so index 494. p
  // must lie within 0 to 1.
  std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

void BM_TimerLateness(benchmark::State& state) {
  const unsigned period = static_cast<unsigned>(state.range(0));
  RvTimer timer;
  Recorder recorder(&timer, period, static_cast<std::size_t>(state.max_iterations));
  timer.SetInterval(period);
  timer.SetOnTimer(RvMethodCallback1<Recorder, void, void*>(&recorder, &Recorder::OnTimer));
  // Must precede SetEnabled, since the first callback already subtracts the start time.
  recorder.Start();
  timer.SetEnabled(true);
  long n = 0;
  for (auto _ : state) recorder.WaitForCall(++n);
  timer.SetEnabled(false);

  const std::vector<double> lateness = recorder.Lateness();
  state.counters["p50_us"] = Percentile(lateness, 0.50);
  state.counters["p99_us"] = Percentile(lateness, 0.99);
  state.counters["max_us"] = lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
  state.counters["ticks"] = static_cast<double>(lateness.size());
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* flag = "--benchmark_min_time=";
    // Read before benchmark::Initialize, which removes the flags it knows from argv. atof stops at
    // a trailing unit, so "0.5s" gives 0.5.
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) g_seconds = std::atof(argv[i] + std::strlen(flag));
  }
  for (unsigned period : {10u, 5u}) {
    // 5 seconds make 500 ticks at 10 ms and 1000 at 5 ms; 0.001 seconds would truncate to 0 and is
    // raised to 1.
    const auto ticks = std::max<long>(1, static_cast<long>(g_seconds * 1000.0 / period));
    benchmark::RegisterBenchmark(("TimerLateness/" + std::to_string(period) + "ms").c_str(),
                                 BM_TimerLateness)
        ->Arg(period)
        ->Iterations(ticks)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
