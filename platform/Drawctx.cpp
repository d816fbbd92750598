/*
 * Turns colours into raw pixel values for four memory layouts and writes, blends or fills them in
 * pixels that the context only points to. PixelValue converts a ColorRef, PutPixel stores the
 * result, and BlendPixel mixes with what is already there, going back through both for full
 * coverage and for 16-bit pixels. Writes are clipped to the current size, so Retarget must follow
 * a move of the memory before the next write.
 */
#include "platform/Drawctx.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace platform {
namespace {

int Red(ColorRef c) {
  return c & 0xFF;
}
int Green(ColorRef c) {
  return (c >> 8) & 0xFF;
}
int Blue(ColorRef c) {
  return (c >> 16) & 0xFF;
}

// An 8-bit channel in a 16-bit field, keeping its top bits.
std::uint32_t Narrow(int value, std::uint16_t mask) {
  if (mask == 0) return 0;
  int bits = std::popcount(mask);
  int shift = std::countr_zero(mask);
  // For 200 and the mask 0x07E0 (6 bits, shift 5): 200 >> 2 = 50, and 50 << 5 = 0x0640.
  return (static_cast<std::uint32_t>(value) >> (8 - std::min(bits, 8)) << shift) & mask;
}

// A 16-bit field back to 8 bits, repeating its bits downward.
int Widen(std::uint32_t pixel, std::uint16_t mask) {
  if (mask == 0) return 0;
  int bits = std::min(std::popcount(mask), 8);
  std::uint32_t v = (pixel & mask) >> std::countr_zero(mask);
  std::uint32_t out = 0;
  for (int filled = 0; filled < 8; filled += bits) out = out << bits | v;
  // Whole copies can overshoot 8 bits, so the surplus low bits are dropped: a 5-bit 25 is doubled
  // to 825 (10 bits), and 825 >> 2 = 206. A full field of 31 gives 255.
  return static_cast<int>(out >> ((8 + bits - 1) / bits * bits - 8));
}

int Mix(int dst, int src, int coverage) {
  return MixCoverage(dst, src, coverage);
}

}  // namespace

// A negative size becomes 0, for which Contains refuses every point.
DrawContext::DrawContext(std::uint8_t* pixels, int pitch, int width, int height, DcFormat format,
                         Rgb16Masks masks)
    : pixels_(pixels),
      pitch_(pitch),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      format_(format),
      masks_(masks) {}

// Format, masks, font, colours and background mode carry over.
void DrawContext::Retarget(std::uint8_t* pixels, int pitch, int width, int height) {
  pixels_ = pixels;
  pitch_ = pitch;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

Font* DrawContext::SelectFont(Font* font) {
  return std::exchange(font_, font);
}
ColorRef DrawContext::SetTextColor(ColorRef colour) {
  return std::exchange(text_colour_, colour & 0xFFFFFF);
}
ColorRef DrawContext::SetBkColor(ColorRef colour) {
  return std::exchange(bk_colour_, colour & 0xFFFFFF);
}
BkMode DrawContext::SetBkMode(BkMode mode) {
  return std::exchange(bk_mode_, mode);
}

std::uint32_t DrawContext::PixelValue(ColorRef colour) const {
  switch (format_) {
    // Adding 1 rounds the thirds: 10, 10 and 12 sum to 32, and 33 / 3 = 11.
    case DcFormat::Gray8:
      // The nearest of the 256 greys.
      return static_cast<std::uint32_t>((Red(colour) + Green(colour) + Blue(colour) + 1) / 3);
    case DcFormat::Rgb16:
      return Narrow(Red(colour), masks_.red) | Narrow(Green(colour), masks_.green) |
             Narrow(Blue(colour), masks_.blue);
    case DcFormat::Bgr24:
    case DcFormat::Bgrx32:
      return static_cast<std::uint32_t>(Blue(colour) | Green(colour) << 8 | Red(colour) << 16);
  }
  return 0;
}

void DrawContext::PutPixel(int x, int y, std::uint32_t value) {
  if (!Contains(x, y)) return;
  std::uint8_t* p = PixelAddress(x, y);
  switch (format_) {
    case DcFormat::Gray8:
      p[0] = static_cast<std::uint8_t>(value);
      break;
    case DcFormat::Rgb16: {
      auto v = static_cast<std::uint16_t>(value);
      // The copy works at any address; an assignment through a 16-bit pointer would need an
      // aligned one.
      std::memcpy(p, &v, 2);
      break;
    }
    case DcFormat::Bgr24:
      p[0] = static_cast<std::uint8_t>(value);
      p[1] = static_cast<std::uint8_t>(value >> 8);
      p[2] = static_cast<std::uint8_t>(value >> 16);
      break;
    case DcFormat::Bgrx32: {
      std::uint32_t v = value & 0xFFFFFF;
      std::memcpy(p, &v, 4);
      break;
    }
  }
}

// Coverage outside 0 to 255 is treated as the nearer end, so Mix sees only 1 to 254.
void DrawContext::BlendPixel(int x, int y, ColorRef colour, int coverage) {
  if (coverage <= 0 || !Contains(x, y)) return;
  if (coverage >= 255) {
    PutPixel(x, y, PixelValue(colour));
    return;
  }
  std::uint8_t* p = PixelAddress(x, y);
  switch (format_) {
    case DcFormat::Gray8:
      p[0] = static_cast<std::uint8_t>(Mix(p[0], static_cast<int>(PixelValue(colour)), coverage));
      break;
    case DcFormat::Rgb16: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      // The mix runs on 8-bit channels, and PixelValue then cuts the result back to the field
      // widths.
      int r = Mix(Widen(v, masks_.red), Red(colour), coverage);
      int g = Mix(Widen(v, masks_.green), Green(colour), coverage);
      int b = Mix(Widen(v, masks_.blue), Blue(colour), coverage);
      PutPixel(x, y, PixelValue(MakeColorRef(r, g, b)));
      break;
    }
    case DcFormat::Bgr24:
    case DcFormat::Bgrx32:
      p[0] = static_cast<std::uint8_t>(Mix(p[0], Blue(colour), coverage));
      p[1] = static_cast<std::uint8_t>(Mix(p[1], Green(colour), coverage));
      p[2] = static_cast<std::uint8_t>(Mix(p[2], Red(colour), coverage));
      if (format_ == DcFormat::Bgrx32) p[3] = 0;
      break;
  }
}

// The value is raw, as PixelValue returns it. Clipping keeps the visible part: x = -5 with w = 8
// fills columns 0 to 2, and a negative w or h fills nothing.
void DrawContext::FillRect(int x, int y, int w, int h, std::uint32_t value) {
  // Where long is wider than int, x + w cannot overflow.
  long left = std::max<long>(x, 0);
  long top = std::max<long>(y, 0);
  long right = std::min<long>(static_cast<long>(x) + w, width_);
  long bottom = std::min<long>(static_cast<long>(y) + h, height_);
  for (long yy = top; yy < bottom; ++yy) {
    for (long xx = left; xx < right; ++xx)
      PutPixel(static_cast<int>(xx), static_cast<int>(yy), value);
  }
}

}  // namespace platform
