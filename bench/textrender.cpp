// The text windows' rendering: the outline of a whole novel-window plane
// (836 x 484, made again for every typed character; goal under 1 ms), in the
// vectorised form and in the plain loop it equals, and one message line of
// 26 characters through the Gothic 32 glyph maker with its glyphs cached
// (goal under 100 us).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/Lurgbbits.h"
#include "platform/Codepage.h"
#include "screens/Umestext.h"
#include "widgets/Lurgbtext.h"

namespace {

// A novel-window text plane holding nine lines of glyph-like strokes.
std::unique_ptr<TLuAlpha> NovelPlane() {
  auto p = std::make_unique<TLuAlpha>(nullptr);
  p->Resize(836, 484);
  p->Create();
  p->Fill(0);
  std::uint32_t s = 12345;
  for (int line = 0; line < 9; ++line)
    for (int col = 0; col < 26; ++col)
      for (int stroke = 0; stroke < 6; ++stroke) {
        s = s * 1103515245u + 12345u;
        const int x = 2 + 32 * col + static_cast<int>(s >> 8) % 28;
        const int y = 52 * line + 18 + static_cast<int>(s >> 16) % 28;
        p->BoxFill(x, y, x + static_cast<int>(s % 5), y + 1,
                   static_cast<unsigned char>(128 + s % 128));
      }
  return p;
}

void Shadow(benchmark::State& state, void (*make)(TLuAlpha*, TLuAlpha*)) {
  auto src = NovelPlane();
  TLuAlpha dst(nullptr);
  dst.Resize(836, 484);
  dst.Create();
  for (auto _ : state) {
    make(src.get(), &dst);
    benchmark::DoNotOptimize(dst.Bits());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 836 * 484);
}

void BM_MakeShadow(benchmark::State& state) {
  Shadow(state, MakeShadow);
}
void BM_MakeShadowPlain(benchmark::State& state) {
  Shadow(state, MakeShadowPlain);
}

void BM_DrawTextLine(benchmark::State& state) {
  TLuRGBText label(nullptr);
  label.SetSizeX(832);
  label.SetSizeY(32);
  label.SetFontSize(32);
  label.SetAntiAliase(true);
  label.GetFont()->SetName(AnsiString(platform::Utf8ToCp932("ＭＳ ゴシック").value()));
  label.GetFont()->SetCharset(SHIFTJIS_CHARSET);
  label.GetFont()->SetPitch(fpFixed);
  label.Create();
  if (!label.MakeBuffer(pf32_888)) {
    state.SkipWithError("no glyph maker");
    return;
  }
  TTextGlyphMaker maker(&label);
  TGlyphMakers makers;
  makers.line[0] = &maker;
  TLuAlpha plane(nullptr);
  plane.Resize(832, 152);
  plane.Create();
  const std::string lines[2] = {
      platform::Utf8ToCp932("　昨日の雨はすっかり上がって、港の空には白い雲がひとつ浮かんでいた。")
          .value(),
      platform::Utf8ToCp932("「それで、あなたはどうするつもりなの？」と彼女は静かに問いかけた。")
          .value(),
  };
  char cells[2][kTextCellBytes] = {};
  for (int i = 0; i < 2; ++i)
    FillLine(cells[i], 0, kTextCellColumns,
             RvString(lines[i].data(), static_cast<unsigned>(lines[i].size())));
  // Every glyph of both lines is in the cache before timing starts.
  for (const char* cell : cells) DrawTextLine(makers, cell, kTextCellColumns, &plane, 0, 0, 0);
  int i = 0;
  for (auto _ : state) {
    DrawTextLine(makers, cells[i ^= 1], kTextCellColumns, &plane, 0, 40, 0);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_MakeShadow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeShadowPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTextLine)->Unit(benchmark::kMicrosecond);

}  // namespace
