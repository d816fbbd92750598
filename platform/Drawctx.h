// The drawing context that buffers hand out so that text can be drawn into
// their pixels: where the pixels are, how they are laid out, and the drawing
// state that text output uses (selected font, text colour, background).
// It owns nothing; the buffer that made it keeps the pixels alive and points
// the context at new memory when it is resized.
#pragma once

#include <cstdint>

namespace platform {

class Font;  // platform/Fonttext.h

// A colour as the drawing calls take it: red in the low byte, then green,
// then blue (0x00BBGGRR).
using ColorRef = std::uint32_t;

constexpr ColorRef MakeColorRef(int red, int green, int blue) {
  return static_cast<ColorRef>((red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16);
}

// Pixel layouts a context can address; the value is the bytes per pixel.
enum class DcFormat : std::uint8_t {
  Gray8 = 1,   // one grey level a pixel (alpha planes)
  Rgb16 = 2,   // 16-bit pixels, channels given by Rgb16Masks
  Bgr24 = 3,   // blue, green, red
  Bgrx32 = 4,  // blue, green, red, and a fourth byte that drawing sets to 0
};

struct Rgb16Masks {
  std::uint16_t red = 0xF800;
  std::uint16_t green = 0x07E0;
  std::uint16_t blue = 0x001F;
};

// Whether text output fills its cell with the background colour first.
enum class BkMode : std::uint8_t { Transparent = 1, Opaque = 2 };

// The weight, 0 to 256, that a coverage of 0 to 255 gives: 0 keeps the
// pixel, 255 replaces it.
constexpr int CoverageWeight(int coverage) {
  return coverage + (coverage >> 7);
}

// dst laid under src with a coverage of 0 to 255.
constexpr int MixCoverage(int dst, int src, int coverage) {
  int w = CoverageWeight(coverage);
  return (dst * (256 - w) + src * w + 128) >> 8;
}

class DrawContext {
 public:
  // Row y starts at pixels + y * pitch; the pitch is negative for memory
  // whose rows lie bottom-up.
  DrawContext(std::uint8_t* pixels, int pitch, int width, int height, DcFormat format,
              Rgb16Masks masks = {});
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;

  // Points the context at other memory of the same format (a resized buffer).
  void Retarget(std::uint8_t* pixels, int pitch, int width, int height);

  std::uint8_t* Pixels() const { return pixels_; }
  int Pitch() const { return pitch_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  DcFormat Format() const { return format_; }
  int BytesPerPixel() const { return static_cast<int>(format_); }
  const Rgb16Masks& Masks() const { return masks_; }

  // Each setter returns the value it replaces, as the drawing calls of the
  // class library do, so that a caller can put the old one back.
  Font* SelectFont(Font* font);
  Font* SelectedFont() const { return font_; }
  ColorRef SetTextColor(ColorRef colour);
  ColorRef TextColor() const { return text_colour_; }
  ColorRef SetBkColor(ColorRef colour);
  ColorRef BkColor() const { return bk_colour_; }
  BkMode SetBkMode(BkMode mode);
  BkMode GetBkMode() const { return bk_mode_; }

  // The raw pixel value that a colour takes in this context: the nearest grey
  // level for Gray8, the top bits of each channel for 16 bits, 0x00RRGGBB for
  // 24 and 32 bits.
  std::uint32_t PixelValue(ColorRef colour) const;

  // Pixel writes for the text renderer; points outside the context are left
  // alone.
  std::uint8_t* PixelAddress(int x, int y) const {
    return pixels_ + static_cast<std::intptr_t>(y) * pitch_ +
           static_cast<std::intptr_t>(x) * BytesPerPixel();
  }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  void PutPixel(int x, int y, std::uint32_t value);
  // Lays the colour over the pixel with a coverage of 0 (nothing) to 255
  // (the colour itself).
  void BlendPixel(int x, int y, ColorRef colour, int coverage);
  // A rectangle of one raw value, clipped to the context.
  void FillRect(int x, int y, int w, int h, std::uint32_t value);

 private:
  std::uint8_t* pixels_;
  int pitch_;
  int width_;
  int height_;
  DcFormat format_;
  Rgb16Masks masks_;
  Font* font_ = nullptr;
  // The class library's defaults for a new context: black text on an opaque
  // white background.
  ColorRef text_colour_ = 0x000000;
  ColorRef bk_colour_ = 0xFFFFFF;
  BkMode bk_mode_ = BkMode::Opaque;
};

}  // namespace platform
