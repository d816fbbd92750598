/*
 * Checks how a text panel renders its string into buffers of its own and draws from them.
 * MakeBuffer picks one of two paths: a plain picture in the text colour on a key colour, or, with
 * AntiAliase set, a rendering of twice the size that is reduced to an alpha plane. TextPanel
 * supplies a created panel, and a test must call MakeBuffer before it reads a buffer. From then on
 * the setters that affect the rendering redo it at once, while before that they only store their
 * values. The ink helpers find where the text landed without relying on the shapes of the glyphs.
 */
#include "widgets/Lurgbtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "graphics/Lurgbdib.h"
#include "platform/Codepage.h"
#include "platform/Formreader.h"
#include "support/PanelFixture.h"

namespace {

RvString Sjis(const char* utf8) {
  // Widths in these tests are counted in CP932 bytes, where a kana takes two: セーブ is 6 bytes here
  // but 9 in UTF-8. A literal with Japanese characters must pass through here before it is set or
  // compared.
  return RvString(platform::Utf8ToCp932(utf8).value().c_str());
}

// Differs from the text and key colours of the drawing test, so a key pixel copied by mistake
// would show.
constexpr std::uint32_t kBackground = 0x00336699;

// The bounding box of the pixels for which `ink` holds.
struct Box {
  // The box starts inside out, so the first Add sets all four edges. The edges are inclusive: a
  // single pixel at (5, 2) gives left = right = 5.
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  bool Empty() const { return left > right; }
  void Add(int x, int y) {
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

// Takes any test of (x, y), so the same scan serves the picture and the alpha plane. If no pixel
// passes, the box stays Empty and its edges are not usable coordinates.
template <class Ink>
Box InkOf(int w, int h, Ink ink) {
  Box b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (ink(x, y)) b.Add(x, y);
  return b;
}

// The plain buffer's pixels that are not the key colour.
Box PlainInk(TLuRGBText& t) {
  // Needs a plain buffer: in antialiased mode GetTextDib is null. The key colour is the text
  // colour with all 24 bits flipped, so text pixels can never be taken for the key.
  TLuRGBDib* d = t.GetTextDib();
  const std::uint32_t key = t.GetKeyColor();
  return InkOf(d->Width(), d->Height(), [&](int x, int y) { return d->PGet(x, y) != key; });
}

Box CoverageInk(TLuRGBText& t) {
  // Needs an antialiased buffer. Any coverage counts as ink, including the faint edge pixels.
  TLuAlpha* a = t.GetTextAlpha();
  return InkOf(a->Width(), a->Height(), [&](int x, int y) { return a->PGet(x, y) != 0; });
}

// A text panel of the given size, created and ready for MakeBuffer.
struct TextPanel {
  // A width of 0 is allowed, for the test of a panel without area.
  explicit TextPanel(int w = 160, int h = 24) : text(nullptr) {
    text.SetSizeX(w);
    text.SetSizeY(h);
    text.Create();
  }
  TLuRGBText text;
};

TEST(TLuRGBText, ConstructorValues) {
  TLuRGBText t(nullptr);
  EXPECT_EQ(t.GetSizeX(), 160);
  EXPECT_EQ(t.GetSizeY(), 24);
  EXPECT_FALSE(t.GetAutoSize());
  EXPECT_FALSE(t.GetBufferMade());
  EXPECT_FALSE(t.GetAntiAliase());
  EXPECT_EQ(t.GetTextColor(), 0xFFFFFFu);
  EXPECT_EQ(t.GetKeyColor(), 0u);
  EXPECT_EQ(t.GetFontSize(), 24);
  EXPECT_EQ(t.GetAAShade(), 0);
  EXPECT_FALSE(t.GetCentering());
  EXPECT_EQ(t.GetBufferFormat(), pfNone);
  EXPECT_EQ(t.GetFont()->GetName().str(), Sjis("ＭＳ ゴシック").c_str());
  EXPECT_EQ(t.GetFont()->GetPitch(), fpFixed);
  // The height is the negated font size, as antialiasing is off; with it on, the height doubles.
  EXPECT_EQ(t.GetFont()->GetHeight(), -24);
  EXPECT_EQ(t.GetTextFont().GetQuality(), RvFontQuality::NonAntialiased);
  TLuRGBPanel root(nullptr);
  TLuRGBText child(nullptr, &root);
  EXPECT_EQ(child.GetParent(), &root);
  EXPECT_EQ(child.GetSizeX(), 160);
}

TEST(TLuRGBText, DefinitionsSetThePublishedProperties) {
  TDataModule module(nullptr);
  platform::ReadForm(&module,
                     "object M: TDataModule\n"
                     "  object Slot: TLuRGBText\n"
                     "    SizeX = 300\n"
                     "    Text = 'セーブ'\n"
                     "    TextColorRed = 0\n"
                     "    TextColorGreen = 0\n"
                     "    TextColorBlue = 0\n"
                     "    Font.Charset = SHIFTJIS_CHARSET\n"
                     "    Font.Height = -20\n"
                     "    Font.Name = 'ＭＳ 明朝'\n"
                     "    Centering = True\n"
                     "    AAShade = 2\n"
                     "  end\n"
                     "  object Default: TLuRGBText\n"
                     "    FontSize = 16\n"
                     "  end\n"
                     "end\n",
                     "M.form");
  // The components come in the order of the definition, so Slot is 0 and Default is 1.
  auto* slot = static_cast<TLuRGBText*>(module.Components(0));
  EXPECT_EQ(slot->GetSizeX(), 300);
  EXPECT_EQ(slot->GetText(), Sjis("セーブ"));
  EXPECT_TRUE(slot->TLuRGBPanel::GetText().IsEmpty());  // the panel's own Text is another
  EXPECT_EQ(slot->GetTextColor(), 0u);
  EXPECT_EQ(slot->GetKeyColor(), 0xFFFFFFu);
  // FontSize and Font.Height are separate properties: setting the height to -20 leaves the size at
  // 24.
  EXPECT_EQ(slot->GetFontSize(), 24);  // left out: the constructor's
  EXPECT_EQ(slot->GetFont()->GetCharset(), SHIFTJIS_CHARSET);
  EXPECT_EQ(slot->GetFont()->GetHeight(), -20);
  EXPECT_EQ(slot->GetFont()->GetName().str(), Sjis("ＭＳ 明朝").c_str());
  EXPECT_TRUE(slot->GetCentering());
  EXPECT_EQ(slot->GetAAShade(), 2);
  EXPECT_EQ(static_cast<TLuRGBText*>(module.Components(1))->GetFontSize(), 16);
}

TEST(TLuRGBText, SettersKeepTheirRanges) {
  TLuRGBText t(nullptr);
  t.SetFontSize(21);
  // An odd size drops to the even one below, so half of it, the width of one byte, is a whole
  // number: 20 gives 10 pixels.
  EXPECT_EQ(t.GetFontSize(), 20);
  t.SetFontSize(20);
  EXPECT_EQ(t.GetFontSize(), 20);
  t.SetAAShade(3);
  t.SetAAShade(-1);
  EXPECT_EQ(t.GetAAShade(), 0);
  t.SetAAShade(2);
  EXPECT_EQ(t.GetAAShade(), 2);
  t.SetTextColorRed(0x112);  // the low 8 bits
  t.SetTextColorGreen(0x34);
  t.SetTextColorBlue(0x56);
  EXPECT_EQ(t.GetTextColor(), 0x123456u);
  EXPECT_EQ(t.GetTextColorRed(), 0x12);
  EXPECT_EQ(t.GetKeyColor(), 0x123456u ^ 0xFFFFFFu);
  EXPECT_EQ(t.GetColorKey().ToDWORD(), 0x123456u ^ 0xFFFFFFu);
  TFont f;
  f.SetHeight(-50);
  f.SetName("IPAMincho");
  t.SetFont(&f);
  EXPECT_EQ(t.GetFont()->GetName().str(), "IPAMincho");
  // The panel keeps a font of its own and takes over the values, so the caller's font may go away
  // afterwards.
  EXPECT_NE(t.GetFont(), &f);
}

TEST(TLuRGBText, PlainBufferHoldsOnlyTheTextAndKeyColours) {
  for (RvPixFormat format : {pf24_888, pf32_888}) {
    TextPanel p(200, 24);
    p.text.SetTextColor(0x000000);
    p.text.SetFontSize(20);
    p.text.SetText(Sjis("セーブ 2024/05/06"));
    ASSERT_TRUE(p.text.MakeBuffer(format));
    ASSERT_TRUE(p.text.GetBufferMade());
    TLuRGBDib* d = p.text.GetTextDib();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(p.text.GetImage(), d);
    EXPECT_EQ(p.text.GetMaskMode(), mmColorKey);
    EXPECT_EQ(d->PixFormat(), format);
    EXPECT_EQ(d->Width(), 200);
    EXPECT_EQ(d->Height(), 24);
    // Exactly two colours may occur. A blended edge pixel would match neither and would not be
    // masked out by the colour key, leaving a fringe around the text.
    std::set<std::uint32_t> colours;
    for (int y = 0; y < d->Height(); ++y)
      for (int x = 0; x < d->Width(); ++x) colours.insert(d->PGet(x, y));
    EXPECT_EQ(colours, (std::set<std::uint32_t>{0x000000, 0xFFFFFF})) << format;
    // The ink stays inside the text's columns: 17 bytes of 10 pixels.
    Box ink = PlainInk(p.text);
    // セーブ takes 6 bytes, the space 1 and the date 10, so the text ends before column 17 * 10 = 170
    // of the 200.
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.left, 0);
    EXPECT_LT(ink.right, 170);
  }
}

TEST(TLuRGBText, CentringPlacesTheTextByItsByteCount) {
  // x and y are the expected start, half of what the panel leaves over. セーブ at 16 is 6 * 8 = 48
  // wide, so x = (100 - 48) / 2 = 26. The ten letters at 20 are 100 wide in a panel of 60, so x =
  // -20 and both ends are cut off.
  struct Case {
    const char* text;
    int fontSize, w, h, x, y;
  };
  // Each byte is half the font size wide: AB at 20 in 160 x 24 starts at 70, 2.
  for (Case c : {Case{"AB", 20, 160, 24, 70, 2}, Case{"セーブ", 16, 100, 20, 26, 2},
                 Case{"ABCDEFGHIJ", 20, 60, 30, -20, 5}}) {
    // The text at (0, 0) of a panel large enough to hold all of it.
    TextPanel whole(c.w + 200, c.h + 40), centred(c.w, c.h);
    for (TextPanel* p : {&whole, &centred}) {
      p->text.SetFontSize(c.fontSize);
      p->text.SetText(Sjis(c.text));
      ASSERT_TRUE(p->text.MakeBuffer(pf32_888));
    }
    // Set after MakeBuffer, so the setter itself has to render the text again.
    centred.text.SetCentering(true);
    // The centred buffer is that rendering moved by (x, y) and clipped.
    TLuRGBDib* at = centred.text.GetTextDib();
    TLuRGBDib* ref = whole.text.GetTextDib();
    ASSERT_FALSE(PlainInk(whole.text).Empty());
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const int rx = x - c.x, ry = y - c.y;
        // Left of or above the text the reference has no pixel. The key colour is expected there,
        // which is 0 because the text colour is still the default white.
        const std::uint32_t want = rx >= 0 && ry >= 0 ? ref->PGet(rx, ry) : 0;
        ASSERT_EQ(at->PGet(x, y), want) << c.text << " at " << x << "," << y;
      }
    }
  }
}

TEST(TLuRGBText, AntialiasedCoverageIsTheTwoByTwoReduction) {
  for (int shade : {0, 1, 2}) {
    TextPanel p(120, 20);
    p.text.SetAntiAliase(true);
    p.text.SetFontSize(16);
    p.text.SetAAShade(shade);
    p.text.SetText(Sjis("あいうABC"));
    ASSERT_TRUE(p.text.MakeBuffer(pf32_888));
    TLuAlpha* a = p.text.GetTextAlpha();
    TLuAlphaDib* big = p.text.GetTextAlphaDib();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(p.text.GetAlpha(), a);
    EXPECT_EQ(p.text.GetImage(), nullptr);
    EXPECT_EQ(p.text.GetMaskMode(), mmAlpha);
    // Twice the font size, to match the buffer of twice the width and height.
    EXPECT_EQ(p.text.GetFont()->GetHeight(), -32);
    EXPECT_EQ(a->Width(), 120);
    EXPECT_EQ(big->Width(), 240);
    EXPECT_EQ(big->Height(), 40);
    std::set<int> samples;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 120; ++x) {
        // The four samples under one pixel, each 0 or 255. With two of them set the sum is 510,
        // which gives 127 for shade 0, 191 for shade 1 and 255 for shade 2. With three set, shades
        // 1 and 2 would pass 255 and are capped, so a higher shade makes the edges heavier.
        const int s = big->PGet(2 * x, 2 * y) + big->PGet(2 * x + 1, 2 * y) +
                      big->PGet(2 * x, 2 * y + 1) + big->PGet(2 * x + 1, 2 * y + 1);
        const int want = shade == 0   ? s / 4
                         : shade == 1 ? std::min(255, 3 * s / 8)
                                      : std::min(255, s / 2);
        ASSERT_EQ(a->PGet(x, y), want) << shade << " at " << x << "," << y;
      }
    }
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 240; ++x) samples.insert(big->PGet(x, y));
    // Drawn with two colours: every sample is 0 or full.
    EXPECT_EQ(samples, (std::set<int>{0, 255}));
    // Nine bytes of 8 pixels.
    Box ink = CoverageInk(p.text);
    // The bound is in pixels of the reduced plane: あいう is 6 bytes and ABC 3, so 9 * 8 = 72.
    ASSERT_FALSE(ink.Empty());
    EXPECT_LT(ink.right, 72);
  }
}

TEST(TLuRGBText, DrawingLaysTheTextColourOverWhatIsBeneath) {
  for (bool anti : {false, true}) {
    TextPanel p(100, 20);
    p.text.SetAntiAliase(anti);
    p.text.SetFontSize(16);
    p.text.SetTextColor(0x00E01020);
    p.text.SetText(Sjis("文字 Ag"));
    ASSERT_TRUE(p.text.MakeBuffer(pf32_888));
    auto dest = paneltest::MakeBits(120, 40, kBackground);
    ASSERT_TRUE(p.text.Draw(dest.get(), 10, 5));
    int full = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 120; ++x) {
        const std::uint32_t got = dest->PGet(x, y);
        // The panel is 100 x 20 and drawn at (10, 5). Pixels outside that area count as uncovered,
        // so the test also sees drawing beyond the panel's edges.
        const bool inside = x >= 10 && x < 110 && y >= 5 && y < 25;
        // Both modes are brought to one scale: the plane's own coverage, or 255 and 0 for text and
        // key pixels. Only the two ends are compared, since partly covered pixels hold a mix of
        // both colours.
        const int cover = !inside ? 0
                          : anti
                              ? p.text.GetTextAlpha()->PGet(x - 10, y - 5)
                              : (p.text.GetTextDib()->PGet(x - 10, y - 5) == 0x00E01020 ? 255 : 0);
        if (cover == 0) {
          ASSERT_EQ(got & 0xFFFFFF, kBackground) << anti << " at " << x << "," << y;
        } else if (cover == 255) {
          ASSERT_EQ(got & 0xFFFFFF, 0x00E01020u) << anti << " at " << x << "," << y;
          ++full;
        }
      }
    }
    // Without this, a panel that drew nothing at all would pass.
    EXPECT_GT(full, 0) << anti;
  }
}

TEST(TLuRGBText, ChangesRenderAgainOnlyOnceTheBufferIsMade) {
  TextPanel p;
  p.text.SetText("AB");
  p.text.DrawText();  // no buffer: nothing
  EXPECT_EQ(p.text.GetTextDib(), nullptr);
  ASSERT_TRUE(p.text.MakeBuffer(pf32_888));
  EXPECT_FALSE(PlainInk(p.text).Empty());  // the text set before is shown
  const Box ab = PlainInk(p.text);
  p.text.SetText("ABCD");
  // The setter rendered the longer text by itself; no second MakeBuffer is needed.
  EXPECT_GT(PlainInk(p.text).right, ab.right);
  // A plain panel renders again with the new key colour.
  p.text.SetTextColor(0x000000);
  std::set<std::uint32_t> colours;
  // Fetched after the colour change, so the pixels read are those of the current buffer.
  TLuRGBDib* d = p.text.GetTextDib();
  for (int y = 0; y < d->Height(); ++y)
    for (int x = 0; x < d->Width(); ++x) colours.insert(d->PGet(x, y));
  EXPECT_EQ(colours, (std::set<std::uint32_t>{0x000000, 0xFFFFFF}));
  EXPECT_EQ(p.text.GetColorKey().ToDWORD(), 0xFFFFFFu);
}

TEST(TLuRGBText, AntialiasedColourChangeOnlyMarksThePanel) {
  TextPanel p;
  p.text.SetAntiAliase(true);
  p.text.SetText("AB");
  ASSERT_TRUE(p.text.MakeBuffer(pf32_888));
  // One byte of coverage for each pixel of the default 160 x 24 panel.
  std::vector<unsigned char> before(160 * 24), after(160 * 24);
  p.text.GetTextAlpha()->GetAlpha(0, 0, 160, 24, before.data());
  // Making the buffer has already marked the panel, so the mark is cleared first; otherwise the
  // last check would prove nothing.
  p.text.ClrModify();
  p.text.SetTextColor(0x102030);
  p.text.GetTextAlpha()->GetAlpha(0, 0, 160, 24, after.data());
  // The plane holds coverage without colour, so a new colour needs no new rendering, only a redraw
  // of the panel.
  EXPECT_EQ(before, after);
  EXPECT_TRUE(p.text.GetModified());
}

TEST(TLuRGBText, SwitchingModesRebuildsTheBuffer) {
  TextPanel p;
  p.text.SetText("AB");
  ASSERT_TRUE(p.text.MakeBuffer(pf24_888));
  ASSERT_NE(p.text.GetTextDib(), nullptr);
  p.text.SetAntiAliase(true);
  EXPECT_TRUE(p.text.GetBufferMade());
  EXPECT_EQ(p.text.GetTextDib(), nullptr);
  ASSERT_NE(p.text.GetTextAlpha(), nullptr);
  EXPECT_FALSE(CoverageInk(p.text).Empty());
  // The default size 24 doubled; it returns to -24 when antialiasing is switched off.
  EXPECT_EQ(p.text.GetFont()->GetHeight(), -48);
  p.text.SetAntiAliase(false);
  EXPECT_EQ(p.text.GetTextAlpha(), nullptr);
  ASSERT_NE(p.text.GetTextDib(), nullptr);
  // The format passed to MakeBuffer is remembered through the antialiased phase, which has no
  // picture to take it from.
  EXPECT_EQ(p.text.GetTextDib()->PixFormat(), pf24_888);
  EXPECT_EQ(p.text.GetFont()->GetHeight(), -24);
  p.text.ReleaseBuffer();
  EXPECT_FALSE(p.text.GetBufferMade());
  EXPECT_EQ(p.text.GetImage(), nullptr);
  EXPECT_EQ(p.text.GetAlpha(), nullptr);
  // Releasing the buffers drops the rendering font too, not just the pictures.
  EXPECT_FALSE(p.text.GetTextFont().IsCreated());
  // The buffers were owned by the panel and are gone from its list.
  EXPECT_EQ(p.text.ComponentCount(), 0);
}

// Building the buffer sets the panel's picture fields quietly; only the
// drawing of the text marks the panel, once.
TEST(TLuRGBText, MakingAndRebuildingTheBufferFiresOnChangeOnce) {
  TextPanel p;
  p.text.SetText("AB");
  int changes = 0;
  // Attached after SetText, so that only the steps below are counted.
  p.text.OnChange = TNotifyEvent(nullptr, [&changes](TObject*) { ++changes; });
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  // The steps share one panel and depend on their order: each starts from the state the last one
  // left, and only the first finds no buffer. An ASSERT inside a lambda leaves just that lambda,
  // so the count is still checked after it.
  const Step steps[] = {
      {"MakeBuffer", [&] { ASSERT_TRUE(p.text.MakeBuffer(pf32_888)); }},
      {"SetTextColor, plain", [&] { p.text.SetTextColor(0x204060); }},
      {"SetAntiAliase(true)", [&] { p.text.SetAntiAliase(true); }},
      {"SetAntiAliase(false)", [&] { p.text.SetAntiAliase(false); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    changes = 0;
    step.run();
    EXPECT_EQ(changes, 1);
  }
  EXPECT_EQ(p.text.GetMaskMode(), mmColorKey);
  EXPECT_EQ(p.text.GetImage(), p.text.GetTextDib());
  EXPECT_EQ(p.text.GetColorKey().ToDWORD(), 0x204060u ^ 0xFFFFFFu);
  changes = 0;
  p.text.ReleaseBuffer();
  // Releasing clears the picture fields without notifying, as building sets them.
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(p.text.GetImage(), nullptr);
}

TEST(TLuRGBText, NoBufferForAPanelWithoutArea) {
  for (bool anti : {false, true}) {
    TextPanel p(0, 24);
    p.text.SetAntiAliase(anti);
    p.text.SetText("AB");
    EXPECT_FALSE(p.text.MakeBuffer(pf32_888));
    EXPECT_FALSE(p.text.GetBufferMade());
    EXPECT_EQ(p.text.GetImage(), nullptr);
    EXPECT_EQ(p.text.GetAlpha(), nullptr);
    EXPECT_EQ(p.text.ComponentCount(), 0);
    auto dest = paneltest::MakeBits(20, 20, kBackground);
    // With no buffer and no area there is nothing to draw, and Draw still reports success.
    EXPECT_TRUE(p.text.Draw(dest.get(), 0, 0));
  }
}

TEST(TLuRGBText, AHandlerThatDrawsReplacesTheText) {
  for (bool anti : {false, true}) {
    TextPanel p(60, 20);
    p.text.SetAntiAliase(anti);
    p.text.SetText("AB");
    ASSERT_TRUE(p.text.MakeBuffer(pf32_888));
    int calls = 0;
    // Returning true tells Draw that the handler has done the work, so the panel's own text is
    // left out. This handler paints nothing, so every pixel must keep the background, in both
    // modes.
    p.text.OnDraw = TLuDrawEvent(&p, [&](TObject*, TLuRGBBits*, int, int, int, int, int, int) {
      ++calls;
      return true;
    });
    auto dest = paneltest::MakeBits(60, 20, kBackground);
    p.text.Draw(dest.get(), 0, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(paneltest::Pixels(*dest), std::vector<std::uint32_t>(60 * 20, kBackground)) << anti;
  }
}

}  // namespace
