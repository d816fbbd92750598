// The novel window and the backlog on generated data with the real fonts.
//
// - BM_NovelTypingStep: one update of the novel window that reveals one
//   character (speed 100) and outlines only the box it changed, beside
//   BM_NovelWholeShadow, the outline of the whole 836 x 484 plane that the
//   step would otherwise run. Goal: the step at least 20 times faster; the
//   two outlines are checked equal before timing.
// - BM_BacklogOpen: filling the backlog's twelve lines through its glyph
//   maker (warm cache: the same page again) and starting its opening, as
//   the scene does when the backlog opens. Goal: under 5 ms, a sixth of a
//   33 ms tick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"
#include "graphics/Lurgbbits.h"
#include "screens/Umestext.h"
#include "screens/Usubwin.h"
#include "support/SubwinData.h"
#include "support/Tempfolder.h"
#include "support/TextWindowData.h"

namespace {

using textwindowtest::Rv;
using textwindowtest::Wide;

struct Rig {
  Rig() {
    MemMan = &memory;
    GameBitDepth = bd32;
    subwindata::Write(folder.path() + "/Trial_Pak");
    files.InitDir((folder.path() + "/Trial_Pak").c_str());
    unit = std::make_unique<TSubWinUnit>(nullptr);
    ok = unit->Init(&files);
    if (!ok) return;
    // A page of eight full lines under way, as the ninth starts typing.
    unit->ShowNovelWin(true);
    for (int line = 0; line < 8; ++line) {
      unit->AddNovelText(0, Rv(Wide(25, line)));
      unit->NovelNewLine();
    }
  }
  ~Rig() {
    unit.reset();
    MemMan = nullptr;
  }
  bool OutlineExact() {
    return textwindowtest::IsWholeOutline(unit->NovelTextPlane(), unit->NovelShadowPlane());
  }

  RvMemMan memory;
  testsupport::Tempfolder folder;
  RvFileMan files;
  std::unique_ptr<TSubWinUnit> unit;
  bool ok = false;
};

void BM_NovelTypingStep(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("the sub-window unit did not initialise");
    return;
  }
  TSubWinUnit& u = *rig.unit;
  for (int i = 0; i < 25; ++i) {
    u.AddNovelText(100, Rv(Wide(1, i)));
    u.NovelWinUpdate(1, false);
  }
  if (!rig.OutlineExact()) {
    state.SkipWithError("the outline kept by the steps differs from the whole plane's");
    return;
  }
  // A whole line typed at one character a step; a new line every 25.
  auto newLine = [&u] {
    u.ClearNovelText();
    for (int line = 0; line < 8; ++line) u.NovelNewLine();
    u.AddNovelText(100, Rv(Wide(25)));
  };
  newLine();
  for (auto _ : state) {
    if (!u.IsNovelWinTyping()) {
      state.PauseTiming();
      newLine();
      state.ResumeTiming();
    }
    u.NovelWinUpdate(1, false);
  }
}
BENCHMARK(BM_NovelTypingStep)->Unit(benchmark::kMicrosecond);

void BM_NovelWholeShadow(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("the sub-window unit did not initialise");
    return;
  }
  TLuAlpha whole(nullptr);
  whole.Resize(TSubWinUnit::kNovelPlaneWidth, TSubWinUnit::kNovelPlaneHeight);
  whole.Create();
  for (auto _ : state) MakeShadow(rig.unit->NovelTextPlane(), &whole);
}
BENCHMARK(BM_NovelWholeShadow)->Unit(benchmark::kMicrosecond);

void BM_BacklogOpen(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("the sub-window unit did not initialise");
    return;
  }
  TSubWinUnit& u = *rig.unit;
  RvString lines[TSubWinUnit::kLogLines];
  for (int i = 0; i < TSubWinUnit::kLogLines; ++i) lines[i] = Rv(Wide(25, 3 * i));
  auto fill = [&] {
    u.SetLogRange(5);
    u.ClearLogText();
    for (const RvString& line : lines) {
      u.AddLogText(line);
      u.LogNewLine();
    }
    u.ShowLogWin(false);
  };
  fill();  // warms the glyph cache
  for (auto _ : state) {
    fill();
    state.PauseTiming();
    u.HideLogWin(true);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BacklogOpen)->Unit(benchmark::kMillisecond);

}  // namespace
