/*
 * Checks font creation, text measurement and text drawing by looking at the pixels they produce. A
 * LogFont built by Spec becomes a Font through Make, is selected into a Canvas's drawing context,
 * and is then measured with GetTextExtent or drawn with TextOut. Text is passed as code page 932
 * bytes with a byte count, so Sjis converts the UTF-8 literals first. The expected names and
 * metrics depend on the IPA fonts being installed. A font must outlive the contexts that have it
 * selected, and FontPtr frees it at the end of its scope.
 */
#include "platform/Fonttext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Codepage.h"

namespace {

using namespace platform;

// The text must have a code page 932 form, as value() is taken without a check.
std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8).value(); }

// Smoothing is off by default, so that pixel tests see only full ink or background.
LogFont Spec(const std::string& face_cp932, int height, std::uint8_t quality = kNonAntialiasedQuality) {
  LogFont lf;
  lf.height = height;
  lf.quality = quality;
  lf.charset = kShiftJisCharset;
  // At most one byte less than the array is copied, so a longer name is cut and the last byte
  // stays as LogFont set it.
  std::strncpy(lf.faceName, face_cp932.c_str(), sizeof lf.faceName - 1);
  return lf;
}

struct FontDeleter {
  void operator()(Font* f) const { DeleteFont(f); }
};
using FontPtr = std::unique_ptr<Font, FontDeleter>;

// A null font is reported but still returned, because the fatal ASSERT macros cannot be used in a
// function that returns a value.
FontPtr Make(const LogFont& lf) {
  FontPtr f(CreateFont(lf));
  EXPECT_NE(f, nullptr);
  return f;
}

// A 32-bit canvas filled with one value.
struct Canvas {
  // The context draws straight into the vector's buffer, so pixels must be declared before dc, as
  // members are initialised in declaration order, and must not be resized afterwards. Each row is
  // w * 4 bytes with no padding.
  Canvas(int w, int h, std::uint32_t fill = 0)
      : w(w), h(h), pixels(static_cast<std::size_t>(w) * h, fill),
        dc(reinterpret_cast<std::uint8_t*>(pixels.data()), w * 4, w, h, DcFormat::Bgrx32) {
    // With a transparent background only glyph pixels change, which is what Ink relies on.
    dc.SetBkMode(BkMode::Transparent);
  }
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * w + x]; }
  int w, h;
  std::vector<std::uint32_t> pixels;
  DrawContext dc;
};

// The bounding box of the pixels that differ from `background`.
struct Box {
  // The box starts inside out, so the first ink pixel sets all four edges and an untouched box
  // still has left > right. The edges are inclusive: left = right = 5 is a width of 1.
  int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  bool Empty() const { return left > right; }
  int Width() const { return right - left + 1; }
};
Box Ink(const Canvas& c, std::uint32_t background) {
  Box b;
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) {
      if (c.At(x, y) == background) continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

// A 1 by 1 canvas is enough, since measuring needs the selected font and no drawing area. cx
// starts at -1 so that a call which leaves it unwritten cannot pass for an empty extent. cy may be
// null.
int ExtentOf(Font* font, const std::string& text, int* cy = nullptr) {
  Canvas c(1, 1);
  c.dc.SelectFont(font);
  int cx = -1;
  EXPECT_TRUE(GetTextExtent(&c.dc, text.data(), static_cast<int>(text.size()), &cx, cy));
  return cx;
}

TEST(Fonttext, GameFaceNamesMapToInstalledFamilies) {
  struct Case {
    std::string face;
    const char* family;
  } cases[] = {
      {Sjis("ＭＳ ゴシック"), "IPAGothic"},  {Sjis("ＭＳ Ｐゴシック"), "IPAPGothic"},
      {"MS UI Gothic", "IPAPGothic"},        {"ms ui gothic", "IPAPGothic"},
      {Sjis("ＭＳ 明朝"), "IPAMincho"},      {"IPAGothic", "IPAGothic"},
      {"No Such Face Anywhere", "IPAGothic"},  // falls back, with a warning
      {"", "IPAGothic"},
  };
  // The comparison is with the family really loaded, so a game face name must have been mapped and
  // an unknown or empty one must have fallen back.
  for (const Case& c : cases) {
    FontPtr f = Make(Spec(c.face, -16));
    EXPECT_EQ(FontFamily(f.get()), c.family) << c.face;
  }
}

TEST(Fonttext, HeightsGiveEmOrCell) {
  // IPAGothic: 2048 units per em, Windows ascent 1802 and descent 401.
  struct Case {
    int height, em, ascent, descent;
  } cases[] = {{-24, 24, 21, 5}, {-20, 20, 18, 4}, {26, 24, 21, 5}, {0, 15, 13, 3}, {-1, 1, 1, 0}};
  for (const Case& c : cases) {
    FontPtr f = Make(Spec("IPAGothic", c.height));
    FontMetrics m;
    ASSERT_TRUE(GetFontMetrics(f.get(), &m));
    EXPECT_EQ(m.em, c.em) << c.height;
    EXPECT_EQ(m.ascent, c.ascent) << c.height;
    EXPECT_EQ(m.descent, c.descent) << c.height;
    EXPECT_EQ(m.height, c.ascent + c.descent);
  }
  // CreateFont is called directly here because Make would count the expected null as a failure.
  EXPECT_EQ(CreateFont(Spec("IPAGothic", -100000)), nullptr);
}

TEST(Fonttext, FixedPitchFacesKeepColumns) {
  // Kana and kanji take two bytes and one em, while ASCII and half-width katakana take one byte
  // and half an em. The line has 27 bytes, so at em 16 it must measure 27 * 16 / 2 = 216 pixels.
  const std::string line = Sjis("セーブ01:「第三章」ｶﾀｶﾅ ABC");
  for (const char* face : {"ＭＳ ゴシック", "ＭＳ 明朝"}) {
    // The sizes are all even, so half an em is a whole number of pixels.
    for (int em : {16, 20, 24, 40, 48}) {
      FontPtr f = Make(Spec(Sjis(face), -em));
      int cy = 0;
      EXPECT_EQ(ExtentOf(f.get(), "A", &cy), em / 2) << face << em;
      EXPECT_EQ(ExtentOf(f.get(), Sjis("漢"), nullptr), em) << face << em;
      // Each byte of the line is half an em wide.
      EXPECT_EQ(ExtentOf(f.get(), line), static_cast<int>(line.size()) * em / 2) << face << em;
    }
  }
  std::string why;
  EXPECT_TRUE(KeepsColumns("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", &why)) << why;
  EXPECT_TRUE(KeepsColumns("/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf", &why)) << why;
  // This face is proportional, so it must be refused, and the reason must speak of its advances.
  EXPECT_FALSE(KeepsColumns("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf", &why));
  EXPECT_NE(why.find("advances"), std::string::npos) << why;
  EXPECT_FALSE(KeepsColumns("/nonexistent.ttf", &why));
}

TEST(Fonttext, ExtentIsTheSumOfAdvances) {
  FontPtr f = Make(Spec(Sjis("ＭＳ Ｐゴシック"), -22, kAntialiasedQuality));
  // The parts mix narrow, wide, single-byte and double-byte characters. Measured alone and
  // together they must agree, so kerning or rounding over the whole string would break the sum.
  const std::string parts[] = {"W", "i", Sjis("あ"), "1", Sjis("ｱ"), " ", Sjis("漢字")};
  std::string all;
  int sum = 0;
  for (const std::string& p : parts) {
    all += p;
    sum += ExtentOf(f.get(), p);
  }
  EXPECT_EQ(ExtentOf(f.get(), all), sum);
  EXPECT_NE(ExtentOf(f.get(), "W"), ExtentOf(f.get(), "i"));  // proportional
  EXPECT_EQ(ExtentOf(f.get(), ""), 0);
}

TEST(Fonttext, InkStaysInsideTheExtent) {
  // These characters tend to reach the edges of their cell: descenders, a tall bar, and full-width
  // lines that span the em.
  const std::string text = Sjis("あいうgjpqy|＿〜漢字ｧ");
  for (std::uint8_t quality : {kNonAntialiasedQuality, kAntialiasedQuality}) {
    for (const char* face : {"ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝"}) {
      FontPtr f = Make(Spec(Sjis(face), -24, quality));
      Canvas c(400, 60);
      c.dc.SelectFont(f.get());
      c.dc.SetTextColor(0xFFFFFF);
      int cx = 0, cy = 0;
      ASSERT_TRUE(GetTextExtent(&c.dc, text.data(), static_cast<int>(text.size()), &cx, &cy));
      ASSERT_TRUE(TextOut(&c.dc, 10, 7, text.data(), static_cast<int>(text.size())));
      Box b = Ink(c, 0);
      ASSERT_FALSE(b.Empty());
      EXPECT_GE(b.left, 10) << face;
      // The extent is exclusive on the right: with the origin at 10, the last column allowed is 10
      // + cx - 1. The bottom edge works the same way.
      EXPECT_LT(b.right, 10 + cx) << face;
      EXPECT_GE(b.top, 7) << face;
      EXPECT_LT(b.bottom, 7 + cy) << face;
    }
  }
}

TEST(Fonttext, PlainOutputHoldsOnlyTwoColours) {
  const std::string text = Sjis("セーブデータ 12:34 ｾｰﾌﾞ");
  // Pixels hold red in the high byte and blue in the low one. If red and blue were swapped on the
  // way from the colour value, the ink would be 0x00800000 and the set below would not match.
  const std::uint32_t key = 0x00FFFF00, ink = 0x00000080;
  FontPtr plain = Make(Spec(Sjis("ＭＳ ゴシック"), -20, kNonAntialiasedQuality));
  Canvas c(300, 30, key);
  c.dc.SelectFont(plain.get());
  c.dc.SetTextColor(MakeColorRef(0x00, 0x00, 0x80));
  ASSERT_TRUE(TextOut(&c.dc, 3, 2, text.data(), static_cast<int>(text.size())));
  std::set<std::uint32_t> seen(c.pixels.begin(), c.pixels.end());
  // The exact set asks for three things: some ink was drawn, some background was left, and no
  // blended value lies between them.
  EXPECT_EQ(seen, (std::set<std::uint32_t>{key, ink}));

  FontPtr smooth = Make(Spec(Sjis("ＭＳ ゴシック"), -20, kAntialiasedQuality));
  Canvas s(300, 30, key);
  s.dc.SelectFont(smooth.get());
  s.dc.SetTextColor(MakeColorRef(0x00, 0x00, 0x80));
  ASSERT_TRUE(TextOut(&s.dc, 3, 2, text.data(), static_cast<int>(text.size())));
  std::set<std::uint32_t> grey(s.pixels.begin(), s.pixels.end());
  // Smoothed edges mix ink and background, so at least a third value must appear.
  EXPECT_GT(grey.size(), 2u);
}

TEST(Fonttext, BoldIsOnePixelWiderPerCharacter) {
  for (std::uint8_t quality : {kNonAntialiasedQuality, kAntialiasedQuality}) {
    LogFont lf = Spec("IPAGothic", -24, quality);
    FontPtr regular = Make(lf);
    lf.weight = kFwBold;
    FontPtr bold = Make(lf);
    const std::string one = Sjis("口");
    EXPECT_EQ(ExtentOf(bold.get(), one), ExtentOf(regular.get(), one) + 1);
    // Each character widens by one pixel, so four characters give 4 and not a single pixel for the
    // whole run.
    EXPECT_EQ(ExtentOf(bold.get(), "ABCD"), ExtentOf(regular.get(), "ABCD") + 4);
    Box ink[2];
    Font* fonts[2] = {regular.get(), bold.get()};
    for (int i = 0; i < 2; ++i) {
      Canvas c(60, 40);
      c.dc.SelectFont(fonts[i]);
      c.dc.SetTextColor(0xFFFFFF);
      TextOut(&c.dc, 5, 5, one.data(), static_cast<int>(one.size()));
      ink[i] = Ink(c, 0);
    }
    EXPECT_EQ(ink[1].Width(), ink[0].Width() + 1);
    // The left edge stays put, so the extra pixel of ink goes to the right, into the column by
    // which the advance grew.
    EXPECT_EQ(ink[1].left, ink[0].left);
  }
}

TEST(Fonttext, OpaqueBackgroundFillsTheCell) {
  FontPtr f = Make(Spec("IPAGothic", -16));
  Canvas c(100, 40, 0x00123456);
  c.dc.SelectFont(f.get());
  c.dc.SetBkMode(BkMode::Opaque);
  c.dc.SetBkColor(MakeColorRef(0, 0, 255));
  c.dc.SetTextColor(MakeColorRef(255, 0, 0));
  ASSERT_TRUE(TextOut(&c.dc, 4, 6, "Hi!", 3));
  int cx = 0, cy = 0;
  GetTextExtent(&c.dc, "Hi!", 3, &cx, &cy);
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) {
      // The filled cell is exactly the measured extent placed at the drawing origin; a pixel
      // outside it must keep the canvas's first value.
      bool inside = x >= 4 && x < 4 + cx && y >= 6 && y < 6 + cy;
      std::uint32_t p = c.At(x, y);
      if (inside) {
        // Inside, a pixel is either the blue background or the red text. The canvas value showing
        // through would mean a gap in the fill.
        EXPECT_TRUE(p == 0x000000FF || p == 0x00FF0000) << x << "," << y;
      } else {
        EXPECT_EQ(p, 0x00123456u) << x << "," << y;
      }
    }
  }
}

TEST(Fonttext, UnderlineAndStrikeOutSpanTheExtent) {
  LogFont lf = Spec("IPAGothic", -24);
  lf.underline = true;
  lf.strikeOut = true;
  FontPtr f = Make(lf);
  Canvas c(100, 40);
  c.dc.SelectFont(f.get());
  c.dc.SetTextColor(0xFFFFFF);
  ASSERT_TRUE(TextOut(&c.dc, 0, 0, "  ", 2));  // spaces: only the lines show
  int full_rows = 0;
  for (int y = 0; y < c.h; ++y) {
    int n = 0;
    for (int x = 0; x < c.w; ++x) n += c.At(x, y) != 0;
    if (n == 0) continue;
    // Two half-width spaces at em 24 advance 12 pixels each, so every row with ink must be 24
    // wide, without a break between the characters.
    EXPECT_EQ(n, 24) << y;
    ++full_rows;
  }
  // One row for each line is the least; thicker lines give more.
  EXPECT_GE(full_rows, 2);
}

TEST(Fonttext, ClippedOutputMatchesTheUnclippedOne) {
  const std::string text = Sjis("クリップ Clip テスト");
  for (std::uint8_t quality : {kNonAntialiasedQuality, kAntialiasedQuality}) {
    FontPtr f = Make(Spec("IPAGothic", -24, quality));
    Canvas big(300, 80);
    big.dc.SelectFont(f.get());
    big.dc.SetTextColor(0xFFFFFF);
    TextOut(&big.dc, 40, 30, text.data(), static_cast<int>(text.size()));
    // A window onto the big canvas from (70, 40): the text starts left of and
    // above it.
    Canvas small(50, 12);
    small.dc.SelectFont(f.get());
    small.dc.SetTextColor(0xFFFFFF);
    // The origin moves by the window's corner, to (-30, -10), so that pixel (x, y) here is pixel
    // (x + 70, y + 40) of the big canvas. Glyphs cut by an edge must still draw their visible part
    // in the same place.
    TextOut(&small.dc, 40 - 70, 30 - 40, text.data(), static_cast<int>(text.size()));
    for (int y = 0; y < small.h; ++y) {
      for (int x = 0; x < small.w; ++x) ASSERT_EQ(small.At(x, y), big.At(x + 70, y + 40));
    }
    // The coordinates lie near the limits of a 32-bit int and far from the canvas. Only a normal
    // return is asked for.
    TextOut(&small.dc, -1000000000, 2000000000, text.data(), static_cast<int>(text.size()));
  }
}

TEST(Fonttext, GreyPlaneAndBottomUpRows) {
  FontPtr f = Make(Spec("IPAGothic", -24));
  // The pitch is larger than the width, so code that steps rows by the width would shear the
  // glyph.
  const int w = 60, h = 30, pitch = 64;
  std::vector<std::uint8_t> top_down(pitch * h, 0), bottom_up(pitch * h, 0);
  DrawContext a(top_down.data(), pitch, w, h, DcFormat::Gray8);
  // The first row shown is the last in memory, at 29 * 64 = 1856, and the negative pitch walks
  // back from there. Row y of the picture is therefore row h - 1 - y of the buffer.
  DrawContext b(bottom_up.data() + pitch * (h - 1), -pitch, w, h, DcFormat::Gray8);
  for (DrawContext* dc : {&a, &b}) {
    dc->SelectFont(f.get());
    dc->SetTextColor(0xFFFFFF);
    dc->SetBkMode(BkMode::Transparent);
    // The length 2 is one double-byte character. The temporary string lives until the call has
    // returned.
    ASSERT_TRUE(TextOut(dc, 2, 1, Sjis("白").c_str(), 2));
  }
  int lit = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t v = top_down[y * pitch + x];
      EXPECT_TRUE(v == 0 || v == 255);
      lit += v != 0;
      EXPECT_EQ(v, bottom_up[(h - 1 - y) * pitch + x]);
    }
  }
  // Without a least amount of ink, two blank planes would pass the comparison above.
  EXPECT_GT(lit, 20);
}

TEST(Fonttext, RefusesWithoutFontOrWithNegativeLength) {
  Canvas c(10, 10);
  int cx = 0;
  // No font is selected yet, so both drawing and measuring must refuse.
  EXPECT_FALSE(TextOut(&c.dc, 0, 0, "A", 1));
  EXPECT_FALSE(GetTextExtent(&c.dc, "A", 1, &cx, nullptr));
  EXPECT_FALSE(TextOut(nullptr, 0, 0, "A", 1));
  FontPtr f = Make(Spec("IPAGothic", -12));
  c.dc.SelectFont(f.get());
  EXPECT_FALSE(TextOut(&c.dc, 0, 0, "A", -1));
  // Zero length is valid even with a null pointer, as there is no byte to read.
  EXPECT_TRUE(TextOut(&c.dc, 0, 0, nullptr, 0));
  // A cut-off double-byte character and undefined bytes still draw.
  EXPECT_TRUE(TextOut(&c.dc, 0, 0, "\x82", 1));
  EXPECT_TRUE(TextOut(&c.dc, 0, 0, "\x85\x40", 2));
}

TEST(Fonttext, SpecReadsBack) {
  // The face is one that gets mapped to another family, so the name read back below must be the
  // one asked for and not the one loaded.
  LogFont lf = Spec(Sjis("ＭＳ 明朝"), -18, kAntialiasedQuality);
  // A weight between the usual steps shows that the value is kept as given, not rounded to regular
  // or bold.
  lf.weight = 600;
  lf.italic = true;
  lf.pitchAndFamily = kFixedPitch;
  FontPtr f = Make(lf);
  LogFont back;
  ASSERT_TRUE(GetFontSpec(f.get(), &back));
  EXPECT_EQ(back.height, -18);
  EXPECT_EQ(back.weight, 600);
  EXPECT_TRUE(back.italic);
  EXPECT_EQ(back.quality, kAntialiasedQuality);
  EXPECT_EQ(back.pitchAndFamily, kFixedPitch);
  EXPECT_EQ(back.charset, kShiftJisCharset);
  EXPECT_STREQ(back.faceName, Sjis("ＭＳ 明朝").c_str());
  EXPECT_FALSE(GetFontSpec(nullptr, &back));
}

TEST(Fonttext, FontsDrawFromSeveralThreads) {
  // Two fonts share one face; each thread draws with its own context.
  FontPtr a = Make(Spec("IPAGothic", -20, kNonAntialiasedQuality));
  FontPtr b = Make(Spec("IPAGothic", -20, kAntialiasedQuality));
  std::string text;
  for (int i = 0; i < 40; ++i) text += Sjis("亜") + std::to_string(i);
  // Each thread writes only its own element, so the results need no lock, and they are read after
  // the joins.
  std::vector<std::uint32_t> results[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The index is copied because the loop changes it while threads are running; the fonts and
    // text are shared by reference.
    threads.emplace_back([&, t] {
      Canvas c(1200, 30);
      c.dc.SelectFont(t % 2 ? b.get() : a.get());
      c.dc.SetTextColor(0xFFFFFF);
      // Repeated drawing makes it more likely that threads use the shared face at the same moment.
      for (int i = 0; i < 5; ++i) TextOut(&c.dc, 0, 0, text.data(), static_cast<int>(text.size()));
      results[t] = c.pixels;
    });
  }
  for (auto& th : threads) th.join();
  // Even threads draw with the plain font and odd ones with the smooth font, so equal pairs mean
  // that no thread disturbed another.
  EXPECT_EQ(results[0], results[2]);
  EXPECT_EQ(results[1], results[3]);
}

}  // namespace
