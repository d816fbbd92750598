// One button of a screen changing its block in a tree of 200 panels: the
// spread of the dirty rectangle, its collection at the root, and the redraw
// of that rectangle; a full redraw of the screen for comparison.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "widgets/Lurgbpanel.h"

namespace {

std::unique_ptr<TLuRGBBits> Bits(int w, int h, std::uint32_t pixel) {
  auto b = std::make_unique<TLuRGBBits>(nullptr);
  b->SetBitDepth(bd32);
  b->SetPixFormat(pf32_888);
  b->SetWidth(w);
  b->SetHeight(h);
  b->Create();
  b->LuBoxFill(0, 0, w - 1, h - 1, pixel);
  return b;
}

// A 1024 x 576 screen: a background, 9 windows of 21 buttons (98 x 31, two
// blocks each) in a 3 x 7 grid: 1 + 9 + 189 = 199 panels under the root.
struct Screen {
  Screen() : owner(nullptr) {
    screen = Bits(1024, 576, 0);
    back = Bits(1024, 576, 0x00203040);
    frame = Bits(320, 180, 0x00506070);
    button = Bits(98, 62, 0x00A0A0A0);
    button->LuBoxFill(0, 31, 97, 61, 0x00C0C0C0);
    root = new TLuRGBPanel(&owner);
    root->SetSizeX(1024);
    root->SetSizeY(576);
    auto* bg = new TLuRGBPanel(&owner, root);
    bg->SetImage(back.get());
    for (int w = 0; w < 9; ++w) {
      auto* win = new TLuRGBPanel(&owner, bg);
      win->SetImage(frame.get());
      win->SetOffsetX(20 + (w % 3) * 335);
      win->SetOffsetY(10 + (w / 3) * 190);
      for (int i = 0; i < 21; ++i) {
        auto* b = new TLuRGBPanel(&owner, win);
        b->SetNumBlock(2);
        b->SetImage(button.get());
        b->SetOffsetX(4 + (i % 3) * 104);
        b->SetOffsetY(4 + (i / 3) * 25);  // rows overlap a little, as hover frames do
        b->SetMaskMode(mmColorKey);
        buttons.push_back(b);
      }
    }
    root->AllCreate();
    root->Draw(screen.get(), 0, 0);
  }

  TComponent owner;
  std::unique_ptr<TLuRGBBits> screen, back, frame, button;
  TLuRGBPanel* root = nullptr;
  std::vector<TLuRGBPanel*> buttons;
};

void BM_ButtonChange_Spread(benchmark::State& state) {
  Screen s;
  TLuRGBPanel* b = s.buttons[100];
  int block = 0;
  for (auto _ : state) {
    block ^= 1;
    b->SetBlockIndex(block);
    s.root->ClrModifyToChild();
  }
}

void BM_ButtonChange_Collect(benchmark::State& state) {
  Screen s;
  TLuRGBPanel* b = s.buttons[100];
  b->SetBlockIndex(1);
  RvRectSet dirty;
  for (auto _ : state) {
    s.root->GetModifiedRectSet(&dirty);
    benchmark::DoNotOptimize(dirty.size());
  }
}

void BM_ButtonChange_SpreadCollectUpdate(benchmark::State& state) {
  Screen s;
  TLuRGBPanel* b = s.buttons[100];
  int block = 0;
  for (auto _ : state) {
    block ^= 1;
    b->SetBlockIndex(block);
    benchmark::DoNotOptimize(s.root->Update(s.screen.get(), 0, 0));
  }
}

void BM_FullRedraw(benchmark::State& state) {
  Screen s;
  for (auto _ : state) benchmark::DoNotOptimize(s.root->Draw(s.screen.get(), 0, 0));
  state.SetBytesProcessed(state.iterations() * 1024 * 576 * 4);
}

BENCHMARK(BM_ButtonChange_Spread);
BENCHMARK(BM_ButtonChange_Collect);
BENCHMARK(BM_ButtonChange_SpreadCollectUpdate);
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
