// Movie decoding: a 10 s 1024 x 576 30 fps MPEG-1 at 4 Mbit/s, made at start
// with the movie maker, decoded and converted to the screen's 32-bit and
// 24-bit layouts through the movie layer (its decoder thread, one codec
// thread, the clock unbound) against the bare libavcodec + sws_scale loop
// over the same file. Goals: at least 4 times real time (x_realtime), and
// within 1.2 times the bare loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Moviebare.h"
#include "platform/Moviedec.h"
#include "platform/Movieenc.h"

namespace {

constexpr int kSeconds = 10;
constexpr int kFps = 30;

class BenchMovie {
 public:
  BenchMovie() {
    platform::QuietMovieLogForTesting();  // the encoder's notes on its own rounding
    std::string pattern = (std::filesystem::temp_directory_path() / "vnbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    path_ = dir_ + "/bench.mpg";
    platform::MovieSpec spec;
    spec.width = 1024;
    spec.height = 576;
    spec.frames = kSeconds * kFps;
    spec.fps = kFps;
    spec.videoBitRate = 4000000;
    spec.detail = true;
    spec.toneSeconds = 0;
    std::string why;
    if (!platform::WriteMovieFile(path_, spec, &why)) {
      std::fprintf(stderr, "cannot make the benchmark movie: %s\n", why.c_str());
      std::abort();
    }
  }
  ~BenchMovie() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }
  std::uintmax_t bytes() const { return std::filesystem::file_size(path_); }

 private:
  std::string dir_;
  std::string path_;
};

const BenchMovie& Movie() {
  static const BenchMovie movie;
  return movie;
}

platform::MoviePixelFormat FormatOf(const benchmark::State& state) {
  return state.range(0) == 24 ? platform::MoviePixelFormat::Bgr24
                              : platform::MoviePixelFormat::Bgr0;
}

void Report(benchmark::State& state, std::int64_t frames) {
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["Mbit_s"] = static_cast<double>(Movie().bytes()) * 8 / kSeconds / 1e6;
}

void BM_MovieLayer(benchmark::State& state) {
  platform::MovieOptions options;
  options.format = FormatOf(state);
  options.unboundClock = true;
  const std::string& path = Movie().path();  // made before the clock runs
  std::int64_t frames = 0;
  for (auto _ : state) {
    auto s = platform::MovieStream::OpenFile(path, options);
    if (!s) {
      state.SkipWithError("the movie did not open");
      return;
    }
    s->Run();
    frames = 0;
    while (s->Update(true) == platform::MovieResult::Ready) {
      benchmark::DoNotOptimize(s->SamplePixels());
      ++frames;
    }
  }
  Report(state, frames);
}

void BM_BareLoop(benchmark::State& state) {
  const std::string& path = Movie().path();
  std::int64_t frames = 0;
  for (auto _ : state) {
    frames = platform::DecodeMovieBare(
        path, FormatOf(state),
        [](const std::uint8_t* p, int, int, int) { benchmark::DoNotOptimize(p); });
  }
  Report(state, frames);
}

BENCHMARK(BM_MovieLayer)->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLoop)->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
