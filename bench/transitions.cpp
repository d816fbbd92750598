// One 32-bit 1024 x 576 step of every transition type, taken in the middle
// of its transition, beside a memcpy of the same frame (2.36 MB). Each step's
// counter "x_memcpy" is its time over the memcpy's, measured in this
// process. The blends aim at 4x, the slides at about one copy, and every
// step at under 5 ms, a sixth of a 30 Hz tick.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "game/Gameeffect.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Luscale.h"
#include "tests/support/TransitionData.h"

namespace {

constexpr std::size_t kFrameBytes = std::size_t{kEffectWidth} * kEffectHeight * 4;

std::unique_ptr<TLuRGBBits> Screen(unsigned seed) {
  auto b = std::make_unique<TLuRGBBits>(nullptr);
  b->SetBitDepth(bd32);
  b->Resize(kEffectWidth, kEffectHeight);
  b->Create();
  std::mt19937 rng(seed);
  b->Lock();
  for (std::size_t i = 0; i < kFrameBytes; ++i) b->Bits()[i] = static_cast<unsigned char>(rng());
  b->Unlock();
  return b;
}

// The seconds of one memcpy of a frame between two buffers, the best of
// many.
double MemcpySeconds() {
  static const double seconds = [] {
    std::vector<unsigned char> a(kFrameBytes, 1), b(kFrameBytes, 2);
    double best = 1e9;
    for (int i = 0; i < 200; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      std::memcpy(b.data(), a.data(), kFrameBytes);
      benchmark::DoNotOptimize(b.data());
      benchmark::ClobberMemory();
      best = std::min(best,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
  }();
  return seconds;
}

// An engine with every kind of data loaded from generated files and a
// transition of the type started.
struct Setup {
  std::filesystem::path folder;
  RvFileMan files;
  TEffectMan fx;
  std::unique_ptr<TLuRGBBits> from = Screen(1), to = Screen(2), dst = Screen(3);

  explicit Setup(TEffectType type) {
    char pattern[] = "/tmp/vnbench-XXXXXX";
    folder = ::mkdtemp(pattern);
    transitiondata::WriteWaterTables(folder);
    transitiondata::WriteHalationImages(folder);
    transitiondata::WriteRuleImage(folder, 15);
    files.InitDir(folder.string().c_str());
    fx.WaterTable().Load(&files);
    fx.HalationImage().Load(&files, bd32);
    fx.FadeMask().Load(&files, transitiondata::kRuleNames[15]);
    fx.Start(type, from.get(), to.get());
  }
  ~Setup() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kFrameBytes));
  state.counters["x_memcpy"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * MemcpySeconds(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<unsigned char> a(kFrameBytes, 1), b(kFrameBytes, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kFrameBytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kFrameBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// One step of the type at its middle step value.
void BM_Step(benchmark::State& state) {
  const auto type = static_cast<TEffectType>(state.range(0));
  Setup s(type);
  TLuRGBBits* d = s.dst.get();
  TEffectMan& fx = s.fx;
  for (auto _ : state) {
    switch (type) {
      case etCrossFade:
      case etCrossFadeFast:
      case etCrossFadeSlow:
        fx.CrossFadeStep(d, 0, 64);
        break;
      case etSlideUp:
      case etSlideDown:
      case etSlideRight:
      case etSlideLeft:
        fx.SlideStep(d, 0, type - etSlideUp, 80);
        break;
      case etZoomOldIn:
        fx.ZoomOldInStep(d, 0, 18);
        break;
      case etZoomNewGrow:
        fx.ZoomNewGrowStep(d, 0, 10);
        break;
      case etZoomOldOut:
        fx.ZoomOldOutStep(d, 0, 18);
        break;
      case etZoomNewIn:
        fx.ZoomNewInStep(d, 0, 8);
        break;
      case etWater:
        fx.WaterStep(d, 0, 35);
        break;
      case etHalation:
        fx.HalationStep(d, 0, 20);
        break;
      case etRuleFade:
        fx.RuleFadeStep(d, 0, 240);
        break;
      default:
        fx.RuleWipeStep(d, 0, 128);
        break;
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(BM_Step)->DenseRange(0, 14)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ripple alone, both depths, the 32-bit one in both forms; the
// destination starts 64 bytes into its block, so that its rows do not
// alias the source's at 4 KiB steps as two equal page-aligned blocks would.
void BM_WaterRipple(benchmark::State& state) {
  Setup s(etWater);
  const int bytes = static_cast<int>(state.range(0));
  if (SetRippleVectors(state.range(1) != 0) != (state.range(1) != 0)) {
    state.SkipWithError("no vector form here");
    SetRippleVectors(true);
    return;
  }
  std::vector<unsigned char> src(std::size_t{kEffectWidth} * kEffectHeight * bytes, 7),
      dst(src.size() + 64);
  const int pitch = kEffectWidth * bytes;
  for (auto _ : state) {
    (bytes == 3 ? WaterRipple24 : WaterRipple32)(s.fx.WaterTable(), src.data(), pitch,
                                                 dst.data() + 64, pitch, 31, 136);
    benchmark::ClobberMemory();
  }
  SetRippleVectors(true);
  Report(state);
}
BENCHMARK(BM_WaterRipple)
    ->ArgNames({"bytes", "vectors"})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The zooms alone, as the zoom steps call them in the middle of their
// transitions: the centred 794 x 448 crop of a frame enlarged onto a whole
// frame, and a whole frame shrunk into that crop of another; 32-bit copies
// and blends, and the 24-bit blend, in each form (0 the plain walk, 1 the
// 128-bit vectors, 2 the 256-bit ones).
void BM_Zoom(benchmark::State& state) {
  const bool blend = state.range(0) != 0, shrink = state.range(1) != 0;
  const int bytes = static_cast<int>(state.range(2));
  if (!SetZoomForm(static_cast<TZoomForm>(state.range(3)))) {
    state.SkipWithError("form not available");
    SetZoomForm(zfWide);
    return;
  }
  const int pitch = kEffectWidth * bytes;
  std::vector<unsigned char> a(static_cast<std::size_t>(pitch) * kEffectHeight), b(a.size() + 64);
  std::mt19937 rng(5);
  for (auto& v : a) v = static_cast<unsigned char>(rng());
  unsigned char* whole = b.data() + 64;
  constexpr int kX = 115, kY = 64, kCropW = kEffectWidth - 2 * kX, kCropH = kEffectHeight - 2 * kY;
  using Zoomer = void (*)(unsigned char*, int, int, int, unsigned char*, int, int, int);
  const Zoomer zoom =
      bytes == 3 ? (blend ? ZoomBlend24 : ZoomCopy24) : (blend ? ZoomBlend32 : ZoomCopy32);
  unsigned char* crop = (shrink ? whole : a.data()) + kY * pitch + kX * bytes;
  for (auto _ : state) {
    if (shrink) {
      zoom(a.data(), kEffectWidth, kEffectHeight, pitch, crop, kCropW, kCropH, pitch);
    } else {
      zoom(crop, kCropW, kCropH, pitch, whole, kEffectWidth, kEffectHeight, pitch);
    }
    benchmark::ClobberMemory();
  }
  SetZoomForm(zfWide);
  Report(state);
}
BENCHMARK(BM_Zoom)
    ->ArgNames({"blend", "shrink", "bytes", "form"})
    ->ArgsProduct({{0, 1}, {0, 1}, {4}, {zfPlain, zfNarrow, zfWide}})
    ->ArgsProduct({{1}, {0, 1}, {3}, {zfPlain, zfNarrow, zfWide}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
