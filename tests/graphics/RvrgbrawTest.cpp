/*
 * Compares a 24-bit colour type, the pixel-format and screen-size lookups, the point routines and
 * the Zooming scalers with small results worked out by hand. The tests share no state, so each can
 * be read and run alone. Expected values are spelled out byte by byte or entry by entry, so a
 * change in byte order, enum order or rounding fails here. Some targets are surrounded by marker
 * bytes to catch writes that go too far.
 */
#include "graphics/Rvrgbraw.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RvRGB, ConstructsAndConvertsInTheThreeByteOrder) {
  RvRGB c(0x00123456u);
  EXPECT_EQ(c.blue, 0x56);
  EXPECT_EQ(c.green, 0x34);
  EXPECT_EQ(c.red, 0x12);
  // ToCOLORREF puts red in the lowest byte, so red 0x12, green 0x34 and blue 0x56 give 0x00563412,
  // the mirror image of ToDWORD.
  EXPECT_EQ(c.ToCOLORREF(), 0x00563412u);
  EXPECT_EQ(RvRGB(0xFF123456u).ToDWORD(), 0x00123456u);  // the top byte is dropped
  EXPECT_EQ(RvRGB(1, 2, 3), RvRGB(0x010203u));
  EXPECT_EQ(RvRGB(), RvRGB(0u));

  // The members run blue, green, red, reserved, so 0x44 is the reserved byte; it is lost in RvRGB
  // and comes back as 0.
  const RGBQUAD q{0x11, 0x22, 0x33, 0x44};
  RvRGB fromQuad(q);
  EXPECT_EQ(fromQuad.ToDWORD(), 0x332211u);
  const RGBQUAD back = fromQuad.ToRGBQUAD();
  EXPECT_EQ(back.rgbBlue, 0x11);
  EXPECT_EQ(back.rgbRed, 0x33);
  EXPECT_EQ(back.rgbReserved, 0);

  RvRGB a;
  a = q;
  EXPECT_EQ(a, fromQuad);
  a = 0x00ABCDEFu;
  EXPECT_EQ(a.red, 0xAB);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&a);
  EXPECT_EQ(bytes[0], 0xEF);  // blue first in memory
  EXPECT_EQ(bytes[2], 0xAB);
}

TEST(RvPixFormat, DepthAndFormatChecks) {
  EXPECT_TRUE(ChkDepthAndFormat(bd8, pfNone));
  EXPECT_TRUE(ChkDepthAndFormat(bd32, pfNone));
  EXPECT_TRUE(ChkDepthAndFormat(bdNone, pfNone));
  EXPECT_FALSE(ChkDepthAndFormat(bd24, pf32_888));
  for (RvPixFormat f : {pf16_565, pf16_555, pf16_5551, pf16_4444}) {
    EXPECT_TRUE(ChkDepthAndFormat(bd16, f));
    EXPECT_FALSE(ChkDepthAndFormat(bd24, f));
  }
  EXPECT_TRUE(ChkDepthAndFormat(bd24, pf24_888));
  EXPECT_TRUE(ChkDepthAndFormat(bd32, pf32_8888));
  // 8 lies just past the format numbers 0 to 7 that the table below covers, so it must be refused
  // even with a valid depth.
  EXPECT_FALSE(ChkDepthAndFormat(bd32, static_cast<RvPixFormat>(8)));
  const int bytes[8] = {0, 2, 2, 2, 2, 3, 4, 4};
  for (int f = 0; f < 8; ++f) EXPECT_EQ(FormatAndDepthTable[f], bytes[f]);

  EXPECT_FALSE(CompatibleFormat(pf16_565, pf16_555));
  EXPECT_TRUE(CompatibleFormat(pf16_5551, pf16_555));
  EXPECT_TRUE(CompatibleFormat(pf32_8888, pf32_888));
  EXPECT_TRUE(CompatibleFormat(pf24_888, pf24_888));
  EXPECT_FALSE(CompatibleFormat(pf24_888, pf32_888));
  EXPECT_FALSE(CompatibleFormat(pf16_4444, pf16_565));

  EXPECT_EQ(RGBBitMask[pf16_565][0], 0xF800u);
  EXPECT_EQ(RGBBitMask[pf16_4444][3], 0xF000u);
  EXPECT_EQ(RGBBitMask[pf32_8888][3], 0xFF000000u);
  EXPECT_EQ(RGBBitMask[pf32_888][3], 0u);
  EXPECT_STREQ(RvPixFormatNames[pf16_5551], "pf16_5551");
  EXPECT_STREQ(RvBitDepthNames[bd24], "bd24");
  EXPECT_STREQ(RvScreenSizeNames[ss1920x1440], "ss1920x1440");
}

TEST(RvScreenSize, LooksUpBothWays) {
  int w = -1, h = -1;
  EXPECT_TRUE(ScreenSizeToPixel(ss1024x576, w, h));
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 576);
  w = h = -1;
  EXPECT_FALSE(ScreenSizeToPixel(static_cast<RvScreenSize>(13), w, h));
  EXPECT_FALSE(ScreenSizeToPixel(static_cast<RvScreenSize>(-1), w, h));
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);

  RvScreenSize s = ss320x240;
  EXPECT_FALSE(PixelToScreenSize(1024, 600, s));
  EXPECT_EQ(s, ss320x240);
  for (int i = 0; i <= 12; ++i) {
    ASSERT_TRUE(ScreenSizeToPixel(static_cast<RvScreenSize>(i), w, h));
    // The round trip also proves that no two sizes share the same width and height, since one of
    // them would then come back as the other.
    ASSERT_TRUE(PixelToScreenSize(w, h, s));
    EXPECT_EQ(s, i);
  }
}

TEST(PointKernels, StoreAndLoadLittleEndianAtAnyAddress) {
  unsigned char buf[8];
  for (int n = 1; n <= 4; ++n) {
    std::fill(buf, buf + 8, 0xCC);
    // The odd address shows that no alignment is needed. With n = 2 the buffer becomes CC 11 22 CC
    // and so on, and the bytes around the point must stay 0xCC.
    PointSetProcTable[n](buf + 1, 0x44332211u);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(buf[i], i >= 1 && i <= n ? 0x11 * i : 0xCC) << "n " << n << " byte " << i;
    // n = 4 has its own mask because shifting a 32-bit 1 by 32 is undefined; n = 3 gives
    // 0x00FFFFFF.
    EXPECT_EQ(PointGetProcTable[n](buf + 1), 0x44332211u & (n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1));
    unsigned char out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    PointMovProcTable[n](out + 1, buf + 1);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[n + 1], 0xEE);
    EXPECT_EQ(out[n], buf[n]);
  }
  EXPECT_EQ(PointSetProcTable[0], nullptr);
  EXPECT_EQ(PointGetProcTable[0], nullptr);
  EXPECT_EQ(PointMovProcTable[0], nullptr);
  EXPECT_EQ(RGBReverseProcTable[0], nullptr);
  EXPECT_EQ(RGBFillProcTable[0], nullptr);
  EXPECT_NE(RGBRevMaskColorProcTable[3], nullptr);
}

TEST(Zooming, RepeatsWhenEnlargingAndKeepsTheLastWhenShrinking) {
  unsigned char row[4] = {0, 1, 2, 3};
  unsigned char two[2] = {9, 9};
  // Source pixels 0 and 1 both land on target 0 and the later one stays, giving 1; pixels 2 and 3
  // leave 3 in target 1.
  Zooming(row, 4, 1, 4, two, 2, 1, 2);
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 3);

  unsigned char src[2] = {0, 1};
  unsigned char four[4] = {9, 9, 9, 9};
  Zooming(src, 2, 1, 2, four, 4, 1, 4);
  EXPECT_EQ((std::vector<unsigned char>(four, four + 4)), (std::vector<unsigned char>{0, 0, 1, 1}));

  // Rows the same way, and pitches wider than the rows.
  unsigned char grid[2 * 3] = {1, 2, 0, 3, 4, 0};  // 2 x 2 with pitch 3
  // Rows are 4 wide with a pitch of 5, so the fifth byte of each row is padding that must keep
  // 0xEE.
  unsigned char big[4 * 5];
  std::fill(big, big + 20, 0xEE);
  Zooming(grid, 2, 2, 3, big, 4, 4, 5);
  const unsigned char want[20] = {1, 1, 2, 2, 0xEE, 1, 1, 2, 2, 0xEE, 3, 3, 4, 4, 0xEE, 3, 3, 4, 4, 0xEE};
  EXPECT_EQ(std::vector<unsigned char>(big, big + 20), std::vector<unsigned char>(want, want + 20));

  RvRGB s24[3] = {RvRGB(1u), RvRGB(2u), RvRGB(3u)};
  RvRGB d24[6];
  Zooming24(s24, 3, 1, 3, d24, 6, 1, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d24[i].ToDWORD(), static_cast<unsigned>(i / 2 + 1));

  Zooming(row, 4, 0, 4, two, 2, 0, 2);  // no rows: nothing happens
  EXPECT_EQ(two[0], 1);
}

}  // namespace
