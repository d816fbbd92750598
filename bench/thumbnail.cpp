// The save thumbnail: a 1024 x 576 32-bit picture reduced to 154 x 86 by
// area averaging (alone, and whole through MakeThumbnail from a screen
// buffer), against a plain copy of the source's bytes (the memory bandwidth
// it cannot beat). "Cold" runs take a different source each time
// from a set larger than the processor's caches, as a save takes the screen
// after a frame has passed through them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/Rvmemman.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Luscale.h"

namespace {

constexpr int kW = 1024, kH = 576, kTW = 154, kTH = 86;

std::vector<unsigned char> Source() {
  std::vector<unsigned char> v(static_cast<std::size_t>(kW) * kH * 4);
  std::mt19937 rng(1);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

void BM_CopySource(benchmark::State& state) {
  std::vector<unsigned char> src = Source(), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(src.size()));
}

void BM_AreaAverage32(benchmark::State& state) {
  RvMemMan manager;
  MemMan = &manager;
  std::vector<unsigned char> src = Source(), dst(kTW * kTH * 4);
  for (auto _ : state) {
    AreaAverage32(src.data(), kW, kH, kW * 4, dst.data(), kTW, kTH, kTW * 4);
    benchmark::DoNotOptimize(dst.data());
  }
  MemMan = nullptr;
  state.SetBytesProcessed(state.iterations() * static_cast<long>(src.size()));
}

// Enough sources to pass every cache level between two uses of one.
constexpr int kColdSources = 32;

std::vector<std::vector<unsigned char>>& ColdSources() {
  static std::vector<std::vector<unsigned char>> all(kColdSources, Source());
  return all;
}

void BM_CopySourceCold(benchmark::State& state) {
  auto& all = ColdSources();
  std::vector<unsigned char> dst(all[0].size());
  int i = 0;
  for (auto _ : state) {
    const auto& src = all[i++ % kColdSources];
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(dst.size()));
}

void BM_AreaAverage32Cold(benchmark::State& state) {
  RvMemMan manager;
  MemMan = &manager;
  auto& all = ColdSources();
  std::vector<unsigned char> dst(kTW * kTH * 4);
  int i = 0;
  for (auto _ : state) {
    AreaAverage32(all[i++ % kColdSources].data(), kW, kH, kW * 4, dst.data(), kTW, kTH, kTW * 4);
    benchmark::DoNotOptimize(dst.data());
  }
  MemMan = nullptr;
  state.SetBytesProcessed(state.iterations() * static_cast<long>(all[0].size()));
}

// A 1024 x 576 screen buffer of random pixels, 32 bits (pf32_888) or 24.
std::unique_ptr<TLuRGBBits> Screen(std::uint32_t seed, int bits) {
  auto b = std::make_unique<TLuRGBBits>(nullptr);
  b->SetPixFormat(bits == 24 ? pf24_888 : pf32_888);
  b->Resize(kW, kH);
  b->Create();
  std::mt19937 rng(seed);
  b->Lock();
  for (int y = 0; y < kH; ++y) {
    unsigned char* row = b->Bits() + static_cast<std::ptrdiff_t>(y) * b->Pitch();
    for (int x = 0; x < kW * b->BitDepth(); ++x) row[x] = static_cast<unsigned char>(rng());
  }
  b->Unlock();
  return b;
}

void BM_MakeThumbnail(benchmark::State& state) {
  RvMemMan manager;
  MemMan = &manager;
  auto src = Screen(1, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TLuRGBBits* thumb = MakeThumbnail(src.get());
    benchmark::DoNotOptimize(thumb);
    RvMemDelete(MemMan, thumb);
  }
  MemMan = nullptr;
  state.SetBytesProcessed(state.iterations() * static_cast<long>(kW) * kH * (state.range(0) / 8));
}

void BM_MakeThumbnailCold(benchmark::State& state) {
  RvMemMan manager;
  MemMan = &manager;
  std::vector<std::unique_ptr<TLuRGBBits>> all;
  for (int i = 0; i < kColdSources; ++i)
    all.push_back(Screen(static_cast<std::uint32_t>(i + 1), static_cast<int>(state.range(0))));
  int i = 0;
  for (auto _ : state) {
    TLuRGBBits* thumb = MakeThumbnail(all[i++ % kColdSources].get());
    benchmark::DoNotOptimize(thumb);
    RvMemDelete(MemMan, thumb);
  }
  MemMan = nullptr;
  state.SetBytesProcessed(state.iterations() * static_cast<long>(kW) * kH * (state.range(0) / 8));
}

BENCHMARK(BM_CopySource);
BENCHMARK(BM_AreaAverage32);
BENCHMARK(BM_CopySourceCold);
BENCHMARK(BM_AreaAverage32Cold);
// The argument is the screen's bits a pixel.
BENCHMARK(BM_MakeThumbnail)->Arg(32)->Arg(24);
BENCHMARK(BM_MakeThumbnailCold)->Arg(32)->Arg(24);

}  // namespace
