// A text panel rendering its label again after a change of text, as the save
// screen does for each of its slot labels: 20 characters of code page 932 at
// a font size of 20 in a 400 x 24 panel, plain (into a 32-bit buffer over
// the key colour) and antialiased (at twice the size, reduced 2 x 2 into the
// coverage plane). The glyphs are cached after the first rendering.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/Codepage.h"
#include "widgets/Lurgbtext.h"

namespace {

void Render(benchmark::State& state, bool antialiased) {
  const RvString lines[2] = {
      RvString(platform::Utf8ToCp932("セーブデータ０１：第三章「月夜の約束」。").value().c_str()),
      RvString(platform::Utf8ToCp932("セーブデータ０２：第四章「星空の約束」。").value().c_str()),
  };
  TLuRGBText text(nullptr);
  text.SetSizeX(400);
  text.SetSizeY(24);
  text.SetFontSize(20);
  text.SetAntiAliase(antialiased);
  text.Create();
  if (!text.MakeBuffer(pf32_888)) {
    state.SkipWithError("no buffer");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    text.SetText(lines[i ^= 1]);
    benchmark::ClobberMemory();
  }
}

void BM_TextPanelPlain(benchmark::State& state) { Render(state, false); }
void BM_TextPanelAntialiased(benchmark::State& state) { Render(state, true); }

BENCHMARK(BM_TextPanelPlain);
BENCHMARK(BM_TextPanelAntialiased);

}  // namespace
