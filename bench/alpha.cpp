// Full-screen work of the screen transitions and the darkened backgrounds on
// a 1024 x 576 32-bit screen, in ms per frame, each beside memcpy moving as
// many bytes as the operation reads and writes (a copy of n bytes reads n and
// writes n, so its reference copies half the bytes the operation touches):
//   AlphaBlend of two sources    reads two screens, writes one
//   ToneChange, Sepia            read and write one screen in place
//   rule wipe                    Extract (reads and writes a plane), then the
//                                two-source DrawAlphaMask (reads two screens
//                                and the plane, writes one)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "graphics/Lurgbdib.h"

namespace {

constexpr int kW = 1024, kH = 576;
constexpr std::size_t kScreen = std::size_t{kW} * kH * 4;
constexpr std::size_t kPlane = std::size_t{kW} * kH;

std::unique_ptr<TLuRGBBits> Screen(unsigned seed) {
  auto b = std::make_unique<TLuRGBBits>(nullptr);
  b->SetBitDepth(bd32);
  b->SetPixFormat(pf32_888);
  b->SetWidth(kW);
  b->SetHeight(kH);
  b->Create();
  std::mt19937 rng(seed);
  b->Lock();
  for (int y = 0; y < kH; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(b->Bits() + static_cast<std::ptrdiff_t>(y) * b->Pitch());
    for (int x = 0; x < kW; ++x) row[x] = rng() & 0x00FFFFFF;
  }
  b->Unlock();
  return b;
}

// A rule picture: a diagonal ramp with noise, as wipe rules look.
std::unique_ptr<TLuAlpha> Rule() {
  auto a = std::make_unique<TLuAlpha>(nullptr);
  a->SetWidth(kW);
  a->SetHeight(kH);
  a->Create();
  std::mt19937 rng(7);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) a->PSet(x, y, static_cast<unsigned char>((x + y) * 255 / (kW + kH) + rng() % 9));
  return a;
}

void Report(benchmark::State& state, std::size_t touched) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * touched));
}

void BM_AlphaBlend(benchmark::State& state) {
  auto dst = Screen(1), s1 = Screen(2), s2 = Screen(3);
  int alpha = 1;
  for (auto _ : state) {
    dst->AlphaBlend(0, 0, s1.get(), 0, 0, s2.get(), 0, 0, kW, kH, alpha);
    alpha = alpha % 127 + 1;  // every step of a cross-fade but the ends
    benchmark::ClobberMemory();
  }
  Report(state, 3 * kScreen);
}

void BM_ToneChange(benchmark::State& state) {
  auto dst = Screen(1);
  for (auto _ : state) {
    dst->ToneChange(0, 0, kW - 1, kH - 1, 0x7F7F7F);
    benchmark::ClobberMemory();
  }
  Report(state, 2 * kScreen);
}

void BM_Sepia(benchmark::State& state) {
  auto dst = Screen(1);
  for (auto _ : state) {
    dst->Sepia(0, 0, kW - 1, kH - 1);
    benchmark::ClobberMemory();
  }
  Report(state, 2 * kScreen);
}

// Rows bottom-up, as the bitmap-backed buffers hold them.
void BM_SepiaBottomUp(benchmark::State& state) {
  TLuRGBDib dst(nullptr);
  dst.SetBitDepth(bd32);
  dst.SetWidth(kW);
  dst.SetHeight(kH);
  dst.Create();
  for (auto _ : state) {
    dst.Sepia(0, 0, kW - 1, kH - 1);
    benchmark::ClobberMemory();
  }
  Report(state, 2 * kScreen);
}

void BM_RuleWipe(benchmark::State& state) {
  auto dst = Screen(1), from = Screen(2), to = Screen(3);
  auto rule = Rule();
  TLuAlpha work(nullptr);
  work.SetWidth(kW);
  work.SetHeight(kH);
  work.Create();
  int v = 0;
  for (auto _ : state) {
    work.Extract(0, 0, rule.get(), 0, 0, kW, kH, v);
    dst->DrawAlphaMask(0, 0, from.get(), 0, 0, to.get(), 0, 0, kW, kH, &work);
    v = (v + 3) % 255;
    benchmark::ClobberMemory();
  }
  Report(state, 2 * kPlane + 3 * kScreen + kPlane);
}

// memcpy of `bytes` (reads and writes 2 x bytes).
void Memcpy(benchmark::State& state, std::size_t bytes) {
  std::vector<unsigned char> a(bytes, 1), b(bytes, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  Report(state, 2 * bytes);
}

void BM_MemcpyLikeAlphaBlend(benchmark::State& state) { Memcpy(state, 3 * kScreen / 2); }
void BM_MemcpyLikeToneOrSepia(benchmark::State& state) { Memcpy(state, kScreen); }
void BM_MemcpyLikeRuleWipe(benchmark::State& state) { Memcpy(state, (3 * kPlane + 3 * kScreen) / 2); }

BENCHMARK(BM_AlphaBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyLikeAlphaBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sepia)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SepiaBottomUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyLikeToneOrSepia)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleWipe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyLikeRuleWipe)->Unit(benchmark::kMillisecond);

}  // namespace
