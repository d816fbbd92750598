/*
 * Checks message text on its way to pixels: code page 932 bytes are placed in fixed-size cells,
 * cells and ruby are rendered into alpha planes, and an outline is made from a plane. Most drawing
 * tests use a stub glyph set that records the texts it is asked for, so both the calls and the
 * resulting coverage can be compared. Planes usually start at a nonzero value such as 77, which
 * separates pixels that were cleared to 0 from pixels that were left alone. The outline is
 * compared with a slow reference computed here, and the last test renders through a real label.
 */
#include "screens/Umestext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "platform/Codepage.h"
#include "support/GlyphStub.h"
#include "support/PixelRows.h"
#include "widgets/Lurgbtext.h"

namespace {

using glyphtest::kInset;
using glyphtest::StubGlyphSet;

// The full-width characters used here become two bytes each, which the column arithmetic below
// relies on. For example, あ becomes 82 A0, so a lone 82 is a character cut in half.
std::string Sjis(const char* utf8) {
  return platform::Utf8ToCp932(utf8).value();
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A made plane of w x h with every value v.
std::unique_ptr<TLuAlpha> Plane(int w, int h, unsigned char v = 0) {
  // The size is set before Create, and the fill comes last because it needs the made buffer.
  auto p = std::make_unique<TLuAlpha>(nullptr);
  p->Resize(w, h);
  p->Create();
  p->Fill(v);
  return p;
}

// The largest value in the rectangle [x0, x1) x [y0, y1), clipped.
int MaxIn(TLuAlpha& p, int x0, int y0, int x1, int y1) {
  // Starting from 0, a rectangle that lies wholly outside the plane gives the same result as one
  // without coverage.
  int m = 0;
  for (int y = std::max(0, y0); y < std::min(y1, p.Height()); ++y)
    for (int x = std::max(0, x0); x < std::min(x1, p.Width()); ++x)
      m = std::max<int>(m, p.PGet(x, y));
  return m;
}

// Every value of the rectangle equals v.
bool AllIn(TLuAlpha& p, int x0, int y0, int x1, int y1, int v) {
  // Nothing is clipped here, so the rectangle must lie inside the plane. An empty rectangle
  // passes, which some callers below rely on when a width is 0.
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (p.PGet(x, y) != v) return false;
  return true;
}

// The x of the first column of [from, to) holding coverage in row y, or -1.
int FirstInk(TLuAlpha& p, int y, int from, int to) {
  for (int x = std::max(0, from); x < std::min(to, p.Width()); ++x)
    if (p.PGet(x, y) != 0) return x;
  return -1;
}

// ---- Cells -------------------------------------------------------------------

TEST(TextCell, LineEndCharactersAreTheEighteen) {
  // Eighteen characters of two bytes make 36, so the loop steps by 2 and prints i / 2 as the
  // character's number on failure.
  const std::string ends = Sjis("。、」』）】｝！？っゃゅょぁぃぅぇぉ");
  ASSERT_EQ(ends.size(), 36u);
  for (std::size_t i = 0; i < ends.size(); i += 2) EXPECT_TRUE(IsLineEndChar(&ends[i])) << i / 2;
  // Near relatives must be refused: an opening bracket, the small katakana ッ beside the accepted
  // hiragana っ, and the full-width period beside the accepted 。.
  for (const char* other : {"あ", "ー", "「", "・", "ッ", "…", "．"})
    EXPECT_FALSE(IsLineEndChar(Sjis(other).c_str())) << other;
  EXPECT_FALSE(IsLineEndChar(". "));
}

TEST(TextCell, CellsAreFiftyThreeBytesApart) {
  char cells[4 * kTextCellBytes] = {};
  // A cell is 26 columns of two bytes plus a NUL, 53 bytes, so cell 3 starts at 3 x 53 = 159.
  EXPECT_EQ(TextCell(cells, kTextCellLastByte, 0), cells);
  EXPECT_EQ(TextCell(cells, kTextCellLastByte, 3), cells + 159);
}

// One call of FillLine and what it must leave behind. The result is the column after the last
// placed character. An empty placed means that the cell is not written at all, not even with a
// NUL.
struct FillCase {
  const char* what;
  int column;
  int limit;
  std::string text;  // code page 932
  int result;
  std::string placed;  // the bytes written from byte 2 x column on, before their NUL
};

TEST(FillLine, LineEndRuleAndSkips) {
  const std::string a = Sjis("あ");
  const std::string maru = Sjis("。");
  // The last column below the limit takes just a line-end character. With limit 26, thirty あ stop
  // at 25, while twenty-five あ and a 。 reach 26. With limit 3, the third あ is refused and filling
  // ends there, so the 。 further on is not pulled forward. Single-byte characters take no column,
  // and a lead byte without its second byte is dropped.
  const FillCase cases[] = {
      {"only single-byte characters", 3, 26, "abc d", 3, ""},
      {"empty text", 5, 26, "", 5, ""},
      {"30 ordinary characters", 0, 26, Repeat(a, 30), 25, Repeat(a, 25)},
      {"25 ordinary and a full stop", 0, 26, Repeat(a, 25) + maru, 26, Repeat(a, 25) + maru},
      {"25 ordinary and one more", 0, 26, Repeat(a, 25) + Sjis("い"), 25, Repeat(a, 25)},
      {"single-byte characters skipped", 0, 26, "a" + a + "bc" + Sjis("い"), 2, a + Sjis("い")},
      {"lone lead byte at the end", 0, 26, a + "\x82", 1, a},
      {"a full stop in the last column", 25, 26, maru + a, 26, maru},
      {"an ordinary character in the last column", 25, 26, a, 25, ""},
      {"from the middle", 24, 26, Sjis("かきく"), 25, Sjis("か")},
      {"column at the limit", 26, 26, a, 26, ""},
      {"a limit past the cell counts as its 26", 0, 40, Repeat(a, 30), 25, Repeat(a, 25)},
      {"small limit", 0, 3, Repeat(a, 5) + maru, 2, Repeat(a, 2)},
      {"negative column", -1, 26, a, -1, ""},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The cell sits between canaries, filled with 'x' so that every write shows.
    std::vector<char> buffer(kTextCellBytes + 2 * pixtest::kFence, '\x5A');
    char* cell = buffer.data() + pixtest::kFence;
    std::fill(cell, cell + kTextCellBytes, 'x');
    EXPECT_EQ(FillLine(cell, c.column, c.limit,
                       RvString(c.text.data(), static_cast<unsigned>(c.text.size()))),
              c.result);
    // The expected cell starts as untouched 'x' and gets the placed bytes and one NUL. In the case
    // that starts at column 25, 。 fills bytes 50 and 51 and the NUL lands on byte 52, the last of
    // the cell.
    std::string expected(kTextCellBytes, 'x');
    if (!c.placed.empty()) {
      expected.replace(static_cast<std::size_t>(2 * c.column), c.placed.size(), c.placed);
      expected[2 * static_cast<std::size_t>(c.column) + c.placed.size()] = '\0';
    }
    EXPECT_EQ(std::string(cell, kTextCellBytes), expected);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + pixtest::kFence,
                            [](char b) { return b == '\x5A'; }));
    EXPECT_TRUE(std::all_of(buffer.end() - pixtest::kFence, buffer.end(),
                            [](char b) { return b == '\x5A'; }));
  }
}

// ---- Lines --------------------------------------------------------------------

TEST(DrawTextLine, PlacedColumnsHaveCoverageAndTheRestNone) {
  struct Case {
    int font, size, planeW, planeH, y;
  };
  // The planes are 26 columns wide, 26 x 32 = 832 and 26 x 24 = 624, except the one for font 1,
  // which has 4 pixels more on the right.
  for (const Case c :
       {Case{0, 32, 832, 152, 40}, Case{1, 32, 836, 484, 122}, Case{2, 24, 624, 114, 30}}) {
    SCOPED_TRACE(c.font);
    StubGlyphSet glyphs;
    auto plane = Plane(c.planeW, c.planeH, 77);
    const std::string cell = Sjis("あいう");
    DrawTextLine(glyphs.Makers(), cell.c_str(), 26, plane.get(), 0, c.y, c.font);
    for (int col = 0; col < 26; ++col) {
      const int x = col * c.size;
      // Three characters were given, so columns 0 to 2 must hold ink. The others must read 0
      // rather than the 77 they started with.
      EXPECT_EQ(MaxIn(*plane, x, c.y, x + c.size, c.y + c.size), col < 3 ? 255 : 0) << col;
    }
    // The box has been cleared, and nothing outside it touched.
    EXPECT_EQ(plane->PGet(3 * c.size, c.y), 0);
    EXPECT_TRUE(AllIn(*plane, 0, 0, c.planeW, c.y, 77));
    EXPECT_TRUE(AllIn(*plane, 0, c.y + c.size, c.planeW, c.planeH, 77));
    // This rectangle is empty for fonts 0 and 2, so it tests just the 4 spare pixels of the
    // 836-wide plane.
    EXPECT_TRUE(AllIn(*plane, 26 * c.size, c.y, c.planeW, c.y + c.size, 77));
  }
}

TEST(DrawTextLine, EmptyTextOrNoColumnsAndUnknownFonts) {
  StubGlyphSet glyphs;
  auto plane = Plane(832, 152, 77);
  DrawTextLine(glyphs.Makers(), "", 26, plane.get(), 0, 40, 0);
  EXPECT_TRUE(AllIn(*plane, 0, 40, 832, 72, 0));  // the line's box is cleared
  EXPECT_TRUE(AllIn(*plane, 0, 72, 832, 152, 77));
  EXPECT_TRUE(glyphs.gothic.texts.empty());  // nothing to render

  // Unlike empty text, a column count of 0 or less or an unknown font leaves the plane as it was:
  // the line's box is not even cleared.
  plane->Fill(77);
  const std::string cell = Sjis("あ");
  for (int columns : {0, -3})
    DrawTextLine(glyphs.Makers(), cell.c_str(), columns, plane.get(), 0, 40, 0);
  for (int font : {-1, 3, 99})
    DrawTextLine(glyphs.Makers(), cell.c_str(), 26, plane.get(), 0, 40, font);
  EXPECT_TRUE(AllIn(*plane, 0, 0, 832, 152, 77));
  EXPECT_TRUE(glyphs.gothic.texts.empty());

  // More columns than a cell has count as 26.
  DrawTextLine(glyphs.Makers(), cell.c_str(), 40, plane.get(), 0, 0, 0);
  EXPECT_TRUE(AllIn(*plane, 33, 0, 832, 32, 0));
  EXPECT_TRUE(AllIn(*plane, 0, 32, 832, 152, 77));
}

TEST(DrawTextLine, ReadsAtMostTheCellAndNoLoneLeadByte) {
  StubGlyphSet glyphs;
  auto plane = Plane(832, 152);
  const std::string a = Sjis("あ");
  // A cell without its NUL, in memory of exactly 52 bytes: reading on is caught.
  const std::string full = Repeat(a, 26);
  auto exact = std::make_unique<char[]>(52);
  std::memcpy(exact.get(), full.data(), 52);
  // A lead byte at the end of the 52 bytes, after a single-byte character.
  const std::string cut = Repeat(a, 25) + "x\x82";
  struct Case {
    const char* text;
    std::string rendered;
  };
  const std::string lone = a + Sjis("い") + "\x82";
  // The single-byte x does reach the glyph maker here, although FillLine would have skipped it. A
  // lone lead byte leaves nothing to render.
  const Case cases[] = {
      {exact.get(), full},
      {cut.c_str(), Repeat(a, 25) + "x"},
      {lone.c_str(), a + Sjis("い")},
      {"\x82", ""},
  };
  for (const Case& c : cases) {
    // The stub keeps adding to its record, so it is emptied before the next case.
    glyphs.gothic.texts.clear();
    DrawTextLine(glyphs.Makers(), c.text, 26, plane.get(), 0, 0, 0);
    // When nothing remains, the expectation is no call at all, not a call with an empty string.
    EXPECT_EQ(glyphs.gothic.texts, c.rendered.empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{c.rendered});
  }
}

TEST(DrawTextLine, ClipsToThePlane) {
  StubGlyphSet glyphs;
  auto plane = Plane(100, 40, 77);
  const std::string cell = Repeat(Sjis("あ"), 26);
  // At x = -40 the first column lies wholly off the plane and the second covers -8 to 24. The 32
  // rows from y = 20 run past the plane's 40.
  DrawTextLine(glyphs.Makers(), cell.c_str(), 26, plane.get(), -40, 20, 0);
  EXPECT_EQ(MaxIn(*plane, 0, 20, 100, 40), 255);
  EXPECT_TRUE(AllIn(*plane, 0, 0, 100, 20, 77));
  EXPECT_FALSE(plane->CheckBufferOverRun());
  // 0x7FFFFFF0 is 15 below the largest int, so adding a character's 32 pixels to it would
  // overflow. These two calls have no expectation of their own and just have to return.
  DrawTextLine(glyphs.Makers(), cell.c_str(), 26, plane.get(), 0x7FFFFFF0, 0x7FFFFFF0, 0);
  DrawTextLine(glyphs.Makers(), cell.c_str(), 26, plane.get(), -0x7FFFFFF0, -5, 2);
}

// ---- Ruby ---------------------------------------------------------------------

TEST(RubyOffset, CentredAloneAndEvenlySpread) {
  struct Case {
    int n, width;
    std::vector<int> offsets;
  };
  // Ruby characters are 10 wide, and the gap is (width - 10n) / (n + 1). Character i starts at gap
  // + i x (gap + 10). One over 64 gets 54 / 2 = 27, which centres it. Sixteen over 32 get -128 /
  // 17 = -7, so they start 3 pixels apart and overlap.
  const Case cases[] = {
      {1, 64, {27}},
      {3, 64, {8, 26, 44}},      // gap (64 - 30) / 4 = 8
      {2, 32, {4, 18}},          // gap 4
      {4, 32, {-1, 8, 17, 26}},  // gap (32 - 40) / 5 = -1, truncated toward zero
      {16, 32, {-7, -4, -1, 2}},
  };
  // Just the listed offsets are compared, so the row of sixteen is checked for its first four.
  for (const Case& c : cases)
    for (std::size_t i = 0; i < c.offsets.size(); ++i)
      EXPECT_EQ(RubyOffset(static_cast<int>(i), c.n, c.width), c.offsets[i])
          << c.n << " over " << c.width;
}

TEST(DrawRubyText, CharactersLandAtTheirOffsets) {
  struct Case {
    const char* ruby;
    int width;
    std::vector<int> starts;  // x of each character's box, before the stub's inset
  };
  const Case cases[] = {
      {"ふ", 64, {27}},
      {"ふりが", 64, {8, 26, 44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ruby);
    StubGlyphSet glyphs;
    auto plane = Plane(200, 30, 77);
    const std::string ruby = Sjis(c.ruby);
    DrawRubyText(glyphs.Makers(), ruby.c_str(), plane.get(), 50, 8, c.width);
    // Ruby is rendered with one call for each character, whereas a line goes to the glyph maker as
    // one text.
    EXPECT_EQ(glyphs.ruby.texts.size(), c.starts.size());
    int from = 50;
    for (int start : c.starts) {
      EXPECT_EQ(FirstInk(*plane, 8 + kInset, from, 50 + c.width), 50 + start + kInset);
      // The next search starts behind this character's box, so its ink cannot be mistaken for the
      // next one's. For three characters over 64 the boxes start at 58, 76 and 94.
      from = 50 + start + kRubySize;
    }
    EXPECT_EQ(FirstInk(*plane, 8 + kInset, from, 50 + c.width), -1);
    // The four checks surround the cleared strip, which is 10 rows high from y = 8 and as wide as
    // the base.
    EXPECT_TRUE(AllIn(*plane, 0, 8, 50, 18, 77));
    EXPECT_TRUE(AllIn(*plane, 50 + c.width, 8, 200, 18, 77));
    EXPECT_TRUE(AllIn(*plane, 0, 0, 200, 8, 77));
    EXPECT_TRUE(AllIn(*plane, 0, 18, 200, 30, 77));
  }
}

TEST(DrawRubyText, NarrowBasesClearWithoutDrawing) {
  const std::string ruby = Sjis("ふり");
  // A base has to be wider than one ruby character before anything is drawn, so 10 is the largest
  // width that still draws nothing. The strip is cleared all the same, and a negative width counts
  // as 0.
  for (int width : {10, 4, 0, -8}) {
    SCOPED_TRACE(width);
    StubGlyphSet glyphs;
    auto plane = Plane(60, 20, 77);
    DrawRubyText(glyphs.Makers(), ruby.c_str(), plane.get(), 5, 3, width);
    EXPECT_TRUE(glyphs.ruby.texts.empty());
    const int cleared = std::max(0, width);
    EXPECT_TRUE(AllIn(*plane, 5, 3, 5 + cleared, 13, 0));
    EXPECT_TRUE(AllIn(*plane, 5 + cleared, 3, 60, 13, 77));
    EXPECT_TRUE(AllIn(*plane, 0, 13, 60, 20, 77));
  }
}

TEST(DrawRubyText, NegativeGapsAndEdgesStayInsideThePlane) {
  StubGlyphSet glyphs;
  auto plane = Plane(40, 12, 0);
  // Sixteen characters over one base: gap -7, the first one 7 pixels left of x.
  const std::string ruby = Repeat(Sjis("ふ"), 16);
  DrawRubyText(glyphs.Makers(), ruby.c_str(), plane.get(), 0, 0, 32);
  EXPECT_EQ(glyphs.ruby.texts.size(), 16u);
  // The first character covers x from -7 to 3, so its last columns are still visible at the left
  // edge.
  EXPECT_EQ(plane->PGet(0, kInset), 255);  // the clipped first character
  // Starting at 30, 6 the characters cross both the right edge at 40 and the bottom edge at 12.
  DrawRubyText(glyphs.Makers(), ruby.c_str(), plane.get(), 30, 6, 32);
  DrawRubyText(glyphs.Makers(), ruby.c_str(), plane.get(), -0x7FFFFFF0, 0, 0x7FFFFFF0);
  EXPECT_FALSE(plane->CheckBufferOverRun());
}

TEST(DrawRubyText, ReadsAtMostThirtyTwoBytes) {
  StubGlyphSet glyphs;
  auto plane = Plane(600, 10);
  // Twenty characters are 40 bytes, but just the first 32 are copied, which leaves sixteen whole
  // characters.
  const std::string full = Repeat(Sjis("ふ"), 20);
  auto exact = std::make_unique<char[]>(kRubyMaxBytes);  // no NUL: reading on is caught
  std::memcpy(exact.get(), full.data(), kRubyMaxBytes);
  DrawRubyText(glyphs.Makers(), exact.get(), plane.get(), 0, 0, 512);
  EXPECT_EQ(glyphs.ruby.texts.size(), 16u);
  glyphs.ruby.texts.clear();
  // A trailing single byte is dropped from ruby, in contrast to DrawTextLine, which renders it.
  const std::string odd = Sjis("ふり") + "x";
  DrawRubyText(glyphs.Makers(), odd.c_str(), plane.get(), 0, 0, 64);
  EXPECT_EQ(glyphs.ruby.texts, (std::vector<std::string>{Sjis("ふ"), Sjis("り")}));
}

// ---- Outline ------------------------------------------------------------------

// The outline computed from its definition: for each output value, the
// largest source value inside the source's border within distance 2.
std::vector<unsigned char> ShadowReference(TLuAlpha& src, int w, int h) {
  // Distance is |dx| + |dy|, so up to 13 source values form a diamond around the output. The
  // border is 2 wide and is ignored as a source, yet outputs on it can still take values from
  // inside. A plane less than 5 wide or high has no inside and gives zeros. The range test comes
  // before PGet, so no read falls outside the plane.
  std::vector<unsigned char> out(static_cast<std::size_t>(w) * h, 0);
  for (int qy = 0; qy < h; ++qy)
    for (int qx = 0; qx < w; ++qx) {
      int m = 0;
      for (int py = qy - 2; py <= qy + 2; ++py)
        for (int px = qx - 2; px <= qx + 2; ++px)
          if (std::abs(px - qx) + std::abs(py - qy) <= 2 && px >= 2 && px < w - 2 && py >= 2 &&
              py < h - 2)
            m = std::max<int>(m, src.PGet(px, py));
      out[static_cast<std::size_t>(qy) * w + qx] = static_cast<unsigned char>(m);
    }
  return out;
}

// Copies the values row by row, the same layout as ShadowReference, so the two vectors compare
// directly.
std::vector<unsigned char> Values(TLuAlpha& p) {
  std::vector<unsigned char> v;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) v.push_back(p.PGet(x, y));
  return v;
}

TEST(MakeShadow, BothFormsEqualTheReferenceOnRandomPlanes) {
  struct Size {
    int w, h;
  };
  // The fixed seed repeats the same planes on each run, so a failure can be reproduced.
  pixtest::Rng rng(7);
  // 1x1 and 4x9 have no source inside the border and 5x5 has exactly one. The remaining sizes
  // include widths that are not multiples of 16.
  for (const Size s : {Size{1, 1}, Size{4, 9}, Size{5, 5}, Size{16, 6}, Size{17, 20}, Size{35, 8},
                       Size{131, 37}}) {
    for (int sparse : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << (sparse ? " sparse" : ""));
      auto src = Plane(s.w, s.h);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
          const std::uint32_t r = rng.Next();
          // Sparse planes keep about one value in 32, when the low five bits are 0. The value
          // itself comes from bits 8 to 15, so it does not depend on the bits that were tested.
          src->PSet(x, y, static_cast<unsigned char>(sparse && (r & 31) != 0 ? 0 : r >> 8));
        }
      const std::vector<unsigned char> expected = ShadowReference(*src, s.w, s.h);
      // The outputs start at 99, so a value that is not written shows up as a difference.
      auto fast = Plane(s.w, s.h, 99);
      auto plain = Plane(s.w, s.h, 99);
      MakeShadow(src.get(), fast.get());
      MakeShadowPlain(src.get(), plain.get());
      EXPECT_EQ(Values(*fast), expected);
      EXPECT_EQ(Values(*plain), expected);
    }
  }
}

TEST(MakeShadow, AFullNovelPlaneAndPlanesOfOtherSizes) {
  pixtest::Rng rng(11);
  auto src = Plane(836, 484);
  for (int i = 0; i < 3000; ++i) src->PSet(rng.Next() % 836, rng.Next() % 484, rng.Next() & 255);
  src->BoxFill(0, 0, 835, 3, 200);  // the border contributes nothing
  // The two outputs start with different values, so a pixel that both forms failed to write could
  // not compare equal.
  auto fast = Plane(836, 484, 1);
  auto plain = Plane(836, 484, 2);
  MakeShadow(src.get(), fast.get());
  MakeShadowPlain(src.get(), plain.get());
  EXPECT_EQ(Values(*fast), ShadowReference(*src, 836, 484));
  EXPECT_EQ(Values(*fast), Values(*plain));

  // Different sizes: the shared part is used, the rest of dst is cleared.
  auto wide = Plane(900, 100, 5);
  MakeShadow(src.get(), wide.get());
  // The border is that of the shared 836 x 100 part, not of the source's full 484 rows. Rows 98
  // and 99 therefore count as border here, although the source continues below them.
  std::vector<unsigned char> top = ShadowReference(*src, 836, 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 836; ++x)
      ASSERT_EQ(wide->PGet(x, y), top[static_cast<std::size_t>(y) * 836 + x]);
    for (int x = 836; x < 900; ++x) ASSERT_EQ(wide->PGet(x, y), 0);
  }
  // Without a source the outline is empty.
  MakeShadow(nullptr, wide.get());
  EXPECT_TRUE(AllIn(*wide, 0, 0, 900, 100, 0));
}

// A box of the outline computed alone: inside it the values of the whole
// outline, outside it dst untouched, at the planes' edges and borders too.
TEST(MakeShadow, ABoxAloneEqualsTheWholeOutlineThereAndLeavesTheRest) {
  pixtest::Rng rng(5);
  auto src = Plane(61, 43);
  for (int y = 0; y < 43; ++y)
    for (int x = 0; x < 61; ++x) src->PSet(x, y, static_cast<unsigned char>(rng.Next() >> 8));
  // The reference covers the whole plane, so source values up to 2 pixels outside a box must still
  // influence the pixels in it.
  const std::vector<unsigned char> whole = ShadowReference(*src, 61, 43);
  // The boxes include some that run past the edges, the whole plane, a single pixel, and one of
  // zero width that must leave dst untouched.
  const struct {
    int x0, y0, x1, y1;
  } boxes[] = {{10, 8, 26, 20},  {-5, -5, 4, 3}, {55, 38, 90, 70},   {0, 0, 61, 43},
               {30, 30, 30, 40}, {20, 5, 21, 6}, {-100, 10, 200, 12}};
  for (const auto& b : boxes) {
    SCOPED_TRACE(::testing::Message() << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1);
    auto dst = Plane(61, 43, 77);
    MakeShadowBox(src.get(), dst.get(), b.x0, b.y0, b.x1, b.y1);
    for (int y = 0; y < 43; ++y)
      for (int x = 0; x < 61; ++x) {
        const bool inside = x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
        ASSERT_EQ(dst->PGet(x, y), inside ? whole[static_cast<std::size_t>(y) * 61 + x] : 77)
            << x << "," << y;
      }
  }
}

// ---- The real glyph makers ----------------------------------------------------

// A glyph maker as the sub-window unit's form makes them, wider than its
// 26 columns so that ink past them would show.
struct RealMaker {
  // The maker takes the label's address, so the label is declared first and exists before it. Size
  // and font are set before Create and MakeBuffer, which makes the buffer with them in place.
  RealMaker(const char* face, int size, int width) : label(nullptr), maker(&label) {
    label.SetSizeX(width);
    label.SetSizeY(size);
    label.SetFontSize(size);
    label.SetAntiAliase(true);
    label.GetFont()->SetName(AnsiString(Sjis(face)));
    label.GetFont()->SetCharset(SHIFTJIS_CHARSET);
    label.GetFont()->SetPitch(fpFixed);
    label.Create();
    label.MakeBuffer(pf32_888);
  }
  TLuRGBText label;
  TTextGlyphMaker maker;
};

TEST(TTextGlyphMaker, TwentySixFullWidthCharactersSpanTheirColumns) {
  struct Case {
    const char* face;
    int size;
  };
  for (const Case c :
       {Case{"ＭＳ ゴシック", 32}, Case{"ＭＳ 明朝", 32}, Case{"ＭＳ ゴシック", 24}}) {
    SCOPED_TRACE(::testing::Message() << c.face << " " << c.size);
    // The 64 spare pixels make the label 896 wide at size 32 and 688 at size 24.
    RealMaker m(c.face, c.size, 26 * c.size + 64);
    ASSERT_TRUE(m.label.GetBufferMade());
    const std::string line = Repeat(Sjis("あ"), 26);
    TLuAlpha* plane = m.maker.Render(line.data(), static_cast<int>(line.size()));
    ASSERT_NE(plane, nullptr);
    // Ink in each column together with none past column 26 pins the advance: wider steps would
    // spill into the spare pixels, and narrower ones would leave the last columns empty.
    for (int col = 0; col < 26; ++col)
      EXPECT_GT(MaxIn(*plane, col * c.size, 0, (col + 1) * c.size, c.size), 0) << col;
    EXPECT_EQ(MaxIn(*plane, 26 * c.size, 0, plane->Width(), c.size), 0);
  }
}

}  // namespace
