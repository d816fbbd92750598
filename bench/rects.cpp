// Building a dirty region rectangle by rectangle: RvRectSet against pixman's
// region union on the same rectangles.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "foundation/Rvrect.h"

namespace {

// A typewriter line by line: glyph boxes a little wider than the advance, so
// that neighbours overlap as antialiased glyphs do.
std::vector<RvRect> GlyphCells(int n) {
  std::vector<RvRect> out;
  const int advance = 24, box = 26, line = 30, perLine = 32;
  for (int i = 0; i < n; ++i) {
    const int col = i % perLine, row = (i / perLine) % 16;
    const int x = 40 + col * advance, y = 400 + row * line - 240 * ((i / perLine) / 16 % 2);
    out.emplace_back(x, y, x + box, y + box);
  }
  return out;
}

// Weather particles: small squares scattered over the screen, some overlapping.
std::vector<RvRect> Particles(int n) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> px(0, 1024 - 8), py(0, 576 - 8), ps(3, 8);
  std::vector<RvRect> out;
  for (int i = 0; i < n; ++i) {
    const int x = px(rng), y = py(rng), s = ps(rng);
    out.emplace_back(x, y, x + s, y + s);
  }
  return out;
}

void RunRvRectSet(benchmark::State& state, const std::vector<RvRect>& rects) {
  std::size_t members = 0;
  for (auto _ : state) {
    RvRectSet set;
    for (const RvRect& r : rects) set.UnionRect(r);
    members = set.size();
    benchmark::DoNotOptimize(members);
  }
  state.counters["members"] = static_cast<double>(members);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rects.size()));
}

void RunPixman(benchmark::State& state, const std::vector<RvRect>& rects) {
  int members = 0;
  for (auto _ : state) {
    pixman_region32_t region;
    pixman_region32_init(&region);
    for (const RvRect& r : rects)
      pixman_region32_union_rect(&region, &region, r.left, r.top, static_cast<unsigned>(r.Width()),
                                 static_cast<unsigned>(r.Height()));
    members = pixman_region32_n_rects(&region);
    benchmark::DoNotOptimize(members);
    pixman_region32_fini(&region);
  }
  state.counters["members"] = members;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rects.size()));
}

void BM_RvRectSet_Glyphs(benchmark::State& state) {
  RunRvRectSet(state, GlyphCells(static_cast<int>(state.range(0))));
}
void BM_Pixman_Glyphs(benchmark::State& state) {
  RunPixman(state, GlyphCells(static_cast<int>(state.range(0))));
}
void BM_RvRectSet_Particles(benchmark::State& state) {
  RunRvRectSet(state, Particles(static_cast<int>(state.range(0))));
}
void BM_Pixman_Particles(benchmark::State& state) {
  RunPixman(state, Particles(static_cast<int>(state.range(0))));
}

// What the display device does with its three dirty sets in a frame of
// 100 small rectangles: the frame's set is united into every set, and the
// set of the buffer just filled starts empty again.
void BM_RvRectSet_DirtySets(benchmark::State& state) {
  RvRectSet frame;
  for (int k = 0; k < 100; ++k) {
    const int x = (k % 10) * 100 + 5, y = (k / 10) * 55 + 5;
    frame.UnionRect(RvRect(x, y, x + 17, y + 17));
  }
  RvRectSet dirty[3];
  int current = 0;
  for (auto _ : state) {
    for (RvRectSet& d : dirty) d.UnionRectSet(frame);
    dirty[current].SetRectEmpty();
    current = (current + 1) % 3;
    benchmark::DoNotOptimize(dirty[0].size());
  }
  state.SetItemsProcessed(state.iterations() * 3 * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_RvRectSet_DirtySets);

BENCHMARK(BM_RvRectSet_Glyphs)->RangeMultiplier(4)->Range(16, 1024);
BENCHMARK(BM_Pixman_Glyphs)->RangeMultiplier(4)->Range(16, 1024);
BENCHMARK(BM_RvRectSet_Particles)->RangeMultiplier(4)->Range(16, 1024);
BENCHMARK(BM_Pixman_Particles)->RangeMultiplier(4)->Range(16, 1024);

}  // namespace
