// Drawing one line of text: 20 characters of code page 932 at an em of 24
// pixels into a 32-bit buffer, two-colour and antialiased, with the glyphs
// already cached (warm) and rendered afresh (cold: a new font of a size no
// other font uses).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "platform/Fonttext.h"

namespace {

using namespace platform;

const std::string& Line() {
  static const std::string line = Utf8ToCp932("セーブデータ０１：第三章「月夜の約束」。").value();
  return line;
}

LogFont Spec(std::uint8_t quality) {
  LogFont lf;
  lf.height = -24;
  lf.quality = quality;
  lf.charset = kShiftJisCharset;
  std::strcpy(lf.faceName, Utf8ToCp932("ＭＳ ゴシック").value().c_str());
  return lf;
}

struct Target {
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(512 * 32);
  DrawContext dc{reinterpret_cast<std::uint8_t*>(pixels.data()), 512 * 4, 512, 32, DcFormat::Bgrx32};
  Target() {
    dc.SetBkMode(BkMode::Transparent);
    dc.SetTextColor(0xFFFFFF);
  }
};

void TextLine(benchmark::State& state, std::uint8_t quality, bool warm) {
  Target t;
  const std::string& line = Line();
  Font* kept = warm ? CreateFont(Spec(quality)) : nullptr;
  for (auto _ : state) {
    Font* font = warm ? kept : CreateFont(Spec(quality));
    t.dc.SelectFont(font);
    TextOut(&t.dc, 0, 2, line.data(), static_cast<int>(line.size()));
    t.dc.SelectFont(nullptr);
    if (!warm) DeleteFont(font);
    benchmark::DoNotOptimize(t.pixels.data());
  }
  DeleteFont(kept);
  state.SetItemsProcessed(state.iterations() * 20);
}

void BM_TextPlainWarm(benchmark::State& s) { TextLine(s, kNonAntialiasedQuality, true); }
void BM_TextPlainCold(benchmark::State& s) { TextLine(s, kNonAntialiasedQuality, false); }
void BM_TextAntialiasedWarm(benchmark::State& s) { TextLine(s, kAntialiasedQuality, true); }
void BM_TextAntialiasedCold(benchmark::State& s) { TextLine(s, kAntialiasedQuality, false); }

BENCHMARK(BM_TextPlainWarm);
BENCHMARK(BM_TextPlainCold);
BENCHMARK(BM_TextAntialiasedWarm);
BENCHMARK(BM_TextAntialiasedCold);

}  // namespace
