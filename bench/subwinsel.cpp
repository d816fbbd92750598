// Opening a choice of four: the texts rendered through the unit's own glyph
// makers (the real fonts, their glyphs warm after the first round) and
// their four outlines made, the window laid out and shown. Goal: under
// 5 ms, a sixth of a 33 ms frame, so that opening never costs a frame.
// Beside it the frame of the open window: the darkened screen and the
// eight text and outline panels drawn over a 1024 x 576 page.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"
#include "graphics/Lurgbbits.h"
#include "screens/Usubwin.h"
#include "support/SubwinData.h"
#include "support/Tempfolder.h"

namespace {

// n full-width characters of ordinary text.
RvString Choice(int n, int salt) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += '\x82';
    s += static_cast<char>(0xA0 + 2 * ((i * 7 + salt) % 40));
  }
  return RvString(s.c_str());
}

struct Rig {
  Rig() {
    saved = MemMan;
    MemMan = &mem;
    savedDepth = GameBitDepth;
    GameBitDepth = bd32;
    subwindata::Write(folder.path() + "/Trial_Pak");
    files.InitDir((folder.path() + "/Trial_Pak").c_str());
    unit = std::make_unique<TSubWinUnit>(nullptr);
    ok = unit->Init(&files);
    page.SetBitDepth(bd32);
    page.Resize(1024, 576);
    ok = ok && page.Create();
  }
  ~Rig() {
    unit.reset();
    MemMan = saved;
    GameBitDepth = savedDepth;
  }
  void Open() {
    unit->ClearChoices();
    for (int i = 0; i < TSubWinUnit::kSelRows; ++i) unit->SetChoice(i, texts[i]);
    unit->SetSelWinPosition(-1);
    unit->SetSelFrameVisible(false);
    unit->ShowSelWin(true);
  }

  RvMemMan mem;
  RvMemMan* saved = nullptr;
  RvBitDepth savedDepth = bdNone;
  testsupport::Tempfolder folder;
  RvFileMan files;
  std::unique_ptr<TSubWinUnit> unit;
  TLuRGBBits page{nullptr};
  RvString texts[TSubWinUnit::kSelRows] = {Choice(20, 0), Choice(24, 3), Choice(12, 5),
                                           Choice(22, 9)};
  bool ok = false;
};

void BM_ChoiceOpen(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("the sub-window unit did not initialise");
    return;
  }
  rig.Open();  // warms the glyphs
  for (auto _ : state) rig.Open();
}
BENCHMARK(BM_ChoiceOpen)->Unit(benchmark::kMillisecond);

void BM_ChoiceFrame(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("the sub-window unit did not initialise");
    return;
  }
  rig.Open();
  rig.unit->SetChoiceFocus(1);
  rig.page.LuBoxFill(0, 0, 1023, 575, 0x607080);
  for (auto _ : state) {
    rig.unit->SelWin->SetModify();
    rig.unit->SelWin->Draw(&rig.page);
    benchmark::DoNotOptimize(rig.page.PGet(500, 200));
  }
}
BENCHMARK(BM_ChoiceFrame)->Unit(benchmark::kMillisecond);

}  // namespace
