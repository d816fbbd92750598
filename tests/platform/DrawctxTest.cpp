/*
 * Drives DrawContext over small arrays owned by the tests and then reads the raw memory, so byte
 * order, row direction, clipping and blending are checked as stored. A ColorRef has red in its low
 * byte, while a pixel value follows the layout of the format; PixelValue turns the first into the
 * second.
 */
#include "platform/Drawctx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using platform::BkMode;
using platform::DcFormat;
using platform::DrawContext;

TEST(Drawctx, BottomUpRowsThroughNegativePitch) {
  // 3 x 2 pixels of 24 bits in rows of 12 bytes, stored bottom row first.
  std::vector<std::uint8_t> memory(24, 0);
  // The pointer is to the top row, at byte 12, and the pitch of -12 leads down to row 1 at byte 0.
  // Pixel (2, 1) is thus at 0 + 2 * 3 = 6.
  DrawContext dc(memory.data() + 12, -12, 3, 2, DcFormat::Bgr24);
  dc.PutPixel(0, 0, 0x112233);
  dc.PutPixel(2, 1, 0x445566);
  EXPECT_EQ(memory[12], 0x33);  // top row lies last in memory
  EXPECT_EQ(memory[13], 0x22);
  EXPECT_EQ(memory[14], 0x11);
  EXPECT_EQ(memory[6], 0x66);
  EXPECT_EQ(memory[8], 0x44);
  dc.PutPixel(3, 0, 0xFFFFFF);  // outside: ignored
  dc.PutPixel(0, -1, 0xFFFFFF);
  EXPECT_EQ(memory[9], 0);
  EXPECT_EQ(memory[0], 0);
}

TEST(Drawctx, SettersReturnWhatTheyReplace) {
  std::uint8_t pixel[4] = {};
  DrawContext dc(pixel, 4, 1, 1, DcFormat::Bgrx32);
  // A made-up address will do because the font is only stored and compared here, not used to draw.
  auto* f1 = reinterpret_cast<platform::Font*>(0x10);
  EXPECT_EQ(dc.SelectFont(f1), nullptr);
  EXPECT_EQ(dc.SelectFont(nullptr), f1);
  EXPECT_EQ(dc.SetTextColor(0x0000FF), 0x000000u);
  EXPECT_EQ(dc.TextColor(), 0x0000FFu);
  EXPECT_EQ(dc.SetBkMode(BkMode::Transparent), BkMode::Opaque);
  EXPECT_EQ(dc.SetBkColor(0), 0xFFFFFFu);
}

TEST(Drawctx, PixelValuesPerFormat) {
  std::uint8_t pixel[4] = {};
  const platform::ColorRef blue = 0xFF0000, orange = platform::MakeColorRef(255, 128, 0);
  EXPECT_EQ(DrawContext(pixel, 4, 1, 1, DcFormat::Bgrx32).PixelValue(blue), 0x0000FFu);
  EXPECT_EQ(DrawContext(pixel, 4, 1, 1, DcFormat::Bgr24).PixelValue(orange), 0xFF8000u);
  // In 5-6-5, red 255 gives 0xF800 and green 128 gives (128 >> 2) << 5 = 0x400. With the 5-5-5
  // masks below they are 0x7C00 and (128 >> 3) << 5 = 0x200.
  EXPECT_EQ(DrawContext(pixel, 4, 1, 1, DcFormat::Rgb16).PixelValue(orange), 0xFC00u);
  EXPECT_EQ(DrawContext(pixel, 4, 1, 1, DcFormat::Rgb16, {0x7C00, 0x03E0, 0x001F}).PixelValue(orange),
            0x7E00u);
  EXPECT_EQ(DrawContext(pixel, 1, 1, 1, DcFormat::Gray8).PixelValue(0xFFFFFF), 255u);
  EXPECT_EQ(DrawContext(pixel, 1, 1, 1, DcFormat::Gray8).PixelValue(0x404040), 0x40u);
}

TEST(Drawctx, Writes32BitPixelsWithZeroFourthByte) {
  std::uint8_t pixels[8];
  // A nonzero start shows that the fourth byte is written as zero and not just left alone.
  std::fill(std::begin(pixels), std::end(pixels), 0xEE);
  DrawContext dc(pixels, 8, 2, 1, DcFormat::Bgrx32);
  dc.PutPixel(0, 0, dc.PixelValue(0x0000FF));
  dc.BlendPixel(1, 0, 0xFFFFFF, 255);
  EXPECT_EQ(pixels[2], 0xFF);
  EXPECT_EQ(pixels[3], 0x00);
  EXPECT_EQ(pixels[4], 0xFF);
  EXPECT_EQ(pixels[7], 0x00);
}

TEST(Drawctx, BlendsByCoverage) {
  std::uint8_t grey[1] = {0};
  DrawContext g(grey, 1, 1, 1, DcFormat::Gray8);
  g.BlendPixel(0, 0, 0xFFFFFF, 128);
  EXPECT_EQ(grey[0], 128);
  g.BlendPixel(0, 0, 0xFFFFFF, 0);
  EXPECT_EQ(grey[0], 128);

  std::uint16_t p16 = 0;  // black in 5-6-5
  DrawContext d16(reinterpret_cast<std::uint8_t*>(&p16), 2, 1, 1, DcFormat::Rgb16);
  d16.BlendPixel(0, 0, 0xFFFFFF, 255);
  EXPECT_EQ(p16, 0xFFFF);
}

TEST(Drawctx, FillRectIsClipped) {
  std::vector<std::uint8_t> plane(4 * 3, 0);
  DrawContext dc(plane.data(), 4, 4, 3, DcFormat::Gray8);
  // The arguments are x, y, width and height: columns -2 to 1 are cut to 0 and 1, rows 1 to 10 to
  // 1 and 2.
  dc.FillRect(-2, 1, 4, 10, 9);
  std::vector<std::uint8_t> expected = {0, 0, 0, 0, 9, 9, 0, 0, 9, 9, 0, 0};
  EXPECT_EQ(plane, expected);
}

}  // namespace
