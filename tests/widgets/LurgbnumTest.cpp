#include "widgets/Lurgbnum.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/PanelFixture.h"

namespace {

constexpr std::uint32_t kBackground = 0x00FFFFFF;

// Ten glyphs of 10 x 10, digit d on top of d + 1; each pixel tells its digit
// and where in the glyph it lies: 0x00DDXXYY.
std::unique_ptr<TLuRGBBits> DigitStrip(int glyph_w = 10, int glyph_h = 10) {
  auto strip = paneltest::MakeBits(glyph_w, glyph_h * 10);
  for (int y = 0; y < glyph_h * 10; ++y)
    for (int x = 0; x < glyph_w; ++x)
      strip->PSet(x, y, static_cast<std::uint32_t>((y / glyph_h) << 16 | x << 8 | (y % glyph_h)));
  return strip;
}

// What a panel row shows, glyph by glyph from the left: the digit of each
// column band of the glyph width, or '.' for background.
std::string Shown(TLuRGBBits& dest, int width, int glyph_w = 10) {
  std::string s;
  for (int x = width % glyph_w; x + glyph_w <= width; x += glyph_w) {
    std::uint32_t p = dest.PGet(x + glyph_w - 1, 0);
    s += p == kBackground ? '.' : static_cast<char>('0' + (p >> 16));
  }
  return s;
}

struct NumPanel {
  NumPanel() : strip(DigitStrip()), num(nullptr), dest(paneltest::MakeBits(200, 40, kBackground)) {
    num.SetImage(strip.get());
    num.SetSizeX(50);
    num.SetSizeY(10);
    num.Create();
  }
  std::string Draw(int number, int column) {
    dest->LuBoxFill(0, 0, 199, 39, kBackground);
    num.SetNumber(number);
    num.SetColumn(column);
    num.Draw(dest.get(), 0, 0);
    return Shown(*dest, num.GetSizeX());
  }
  std::unique_ptr<TLuRGBBits> strip;
  TLuRGBNum num;
  std::unique_ptr<TLuRGBBits> dest;
};

TEST(TLuRGBNum, ConstructorValues) {
  TLuRGBNum plain(nullptr);
  EXPECT_EQ(plain.GetSizeX(), 98);
  EXPECT_EQ(plain.GetSizeY(), 31);
  EXPECT_FALSE(plain.GetAutoSize());
  EXPECT_EQ(plain.GetColumn(), 1);
  EXPECT_EQ(plain.GetNumber(), 0);
  EXPECT_EQ(plain.GetNumBlock(), 1);
  TLuRGBPanel root(nullptr);
  TLuRGBNum child(nullptr, &root);
  EXPECT_EQ(child.GetNumBlock(), 10);
  EXPECT_EQ(child.GetParent(), &root);
  EXPECT_EQ(platform::FindClass("TLuRGBNum"), &TLuRGBNum::StaticClass());
}

TEST(TLuRGBNum, RightAlignedWithoutLeadingZeros) {
  NumPanel p;
  struct Case {
    int number, column;
    const char* shown;
  } cases[] = {
      {0, 3, "....0"},    {7, 3, "....7"},      {1005, 3, "..005"}, {1234, 3, "..234"},
      {1234, 5, ".1234"}, {98765, 5, "98765"}, {42, 1, "....2"},   {-56, 3, "...56"},
  };
  for (const Case& c : cases) EXPECT_EQ(p.Draw(c.number, c.column), c.shown) << c.number << "/" << c.column;
  // Each glyph lands whole, pixel for pixel.
  p.Draw(3, 1);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(p.dest->PGet(40 + x, y), static_cast<std::uint32_t>(3 << 16 | x << 8 | y));
}

TEST(TLuRGBNum, NoColumnsShowNothingNotEvenThePicture) {
  NumPanel p;
  EXPECT_EQ(p.Draw(5, 0), ".....");
  EXPECT_EQ(p.dest->PGet(0, 0), kBackground);
}

TEST(TLuRGBNum, NarrowPanelLosesItsLeftmostDigits) {
  NumPanel p;
  p.num.SetSizeX(25);
  p.Draw(987, 3);
  // Units at 15..24, tens at 5..14, the hundreds' right half at 0..4.
  EXPECT_EQ(p.dest->PGet(20, 0) >> 16, 7u);
  EXPECT_EQ(p.dest->PGet(10, 0) >> 16, 8u);
  EXPECT_EQ(p.dest->PGet(0, 0), static_cast<std::uint32_t>(9 << 16 | 5 << 8));
  EXPECT_EQ(p.dest->PGet(25, 0), kBackground);
}

TEST(TLuRGBNum, DrawsOnlyTheAskedRegion) {
  NumPanel p;
  p.num.SetNumber(12);
  p.num.SetColumn(2);
  p.num.Draw(p.dest.get(), 0, 0, 43, 2, 5, 3);  // a piece of the units glyph
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 50; ++x) {
      bool inside = x >= 43 && x < 48 && y >= 2 && y < 5;
      std::uint32_t want = inside ? static_cast<std::uint32_t>(2 << 16 | (x - 40) << 8 | y) : kBackground;
      ASSERT_EQ(p.dest->PGet(x, y), want) << x << "," << y;
    }
  }
}

TEST(TLuRGBNum, ColourKeyLeavesTheKeyOut) {
  NumPanel p;
  p.strip->PSet(4, 10 + 4, 0x00000000);  // one key pixel in glyph 1
  p.num.SetMaskMode(mmColorKey);
  p.num.SetColorKey(RvRGB(0x000000));
  p.Draw(1, 1);
  EXPECT_EQ(p.dest->PGet(44, 4), kBackground);
  EXPECT_EQ(p.dest->PGet(45, 4), static_cast<std::uint32_t>(1 << 16 | 5 << 8 | 4));
}

TEST(TLuRGBNum, AlphaModeBlendsThroughThePanelsPlane) {
  NumPanel p;
  TLuAlpha plane(nullptr);
  plane.Resize(10, 100);
  ASSERT_TRUE(plane.Create());
  plane.Fill(255);
  plane.BoxFill(0, 20, 4, 29, 0);  // the left half of glyph 2 is transparent
  p.num.SetMaskMode(mmAlpha);
  // Without a plane nothing is put: the picture's own alpha does not count.
  EXPECT_EQ(p.Draw(2, 1), ".....");
  p.num.SetAlpha(&plane);
  EXPECT_EQ(p.Draw(2, 1), "....2");
  EXPECT_EQ(p.dest->PGet(44, 3), kBackground);
  EXPECT_EQ(p.dest->PGet(45, 3), static_cast<std::uint32_t>(2 << 16 | 5 << 8 | 3));
  // The plane is read at each glyph's place in the strip.
  EXPECT_EQ(p.Draw(12, 2), "...12");
  EXPECT_EQ(p.dest->PGet(30, 0), static_cast<std::uint32_t>(1 << 16));
}

TEST(TLuRGBNum, ShortPictureOrHandlerDrawLeaveThePlainPicture) {
  auto shorty = paneltest::MakeBits(10, 9, 0x00123456);
  auto dest = paneltest::MakeBits(60, 20, kBackground);
  TLuRGBNum num(nullptr);
  num.SetImage(shorty.get());
  num.SetSizeX(50);
  num.SetSizeY(10);
  num.SetNumber(3);
  num.Create();
  num.Draw(dest.get(), 0, 0);
  EXPECT_EQ(dest->PGet(0, 0), 0x00123456u);  // put as a plain panel's picture, from the left
  EXPECT_EQ(dest->PGet(45, 0), kBackground);

  NumPanel p;
  int calls = 0;
  bool handled = true;
  p.num.OnDraw = TLuDrawEvent(&p, [&](TObject*, TLuRGBBits*, int, int, int, int, int, int) {
    ++calls;
    return handled;
  });
  p.Draw(4, 1);
  EXPECT_EQ(calls, 1);
  // The strip's top (glyph 0) as a plain picture, from the left.
  EXPECT_EQ(p.dest->PGet(5, 0), static_cast<std::uint32_t>(5 << 8));
  EXPECT_EQ(p.dest->PGet(45, 0), kBackground);
  handled = false;
  EXPECT_EQ(p.Draw(4, 2), "....4");
}

TEST(TLuRGBNum, SettersMarkTheShownPanelDirty) {
  NumPanel p;
  p.num.ClrModify();
  p.num.SetColumn(11);  // out of range: ignored
  EXPECT_EQ(p.num.GetColumn(), 1);
  EXPECT_FALSE(p.num.GetModified());
  p.num.SetNumber(0);  // unchanged
  EXPECT_FALSE(p.num.GetModified());
  p.num.SetNumber(9);
  EXPECT_TRUE(p.num.GetModified());
  p.num.ClrModify();
  p.num.Hide();
  p.num.ClrModify();
  p.num.SetColumn(4);
  EXPECT_EQ(p.num.GetColumn(), 4);
  EXPECT_FALSE(p.num.GetModified());
}

}  // namespace
