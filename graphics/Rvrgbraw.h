// Pixel layouts: bit depths, pixel formats and screen sizes, the three-byte
// colour, the format tables, single-pixel kernels by depth, the tables of
// block moves by depth, and nearest-neighbour scaling.
//
// A colour value is a 32-bit 0xAARRGGBB number (blue in the low byte); stored
// little-endian it is an RGBQUAD and a pf32_8888 pixel. Pixel values given to
// fills, lines and keys are raw values of the destination's format.
#pragma once

#include <cstdint>

// Bytes per pixel.
enum RvBitDepth : unsigned char { bdNone = 0, bd8 = 1, bd16 = 2, bd24 = 3, bd32 = 4 };

// 16-bit formats are little-endian words; 24- and 32-bit ones are bytes
// blue, green, red (and alpha or an unused byte).
enum RvPixFormat : unsigned char {
  pfNone = 0,  // no colour format: 8-bit values, or not set
  pf16_565 = 1,
  pf16_555 = 2,   // bit 15 carries no colour
  pf16_5551 = 3,  // bit 15 is alpha
  pf16_4444 = 4,  // bits 12-15 are alpha
  pf24_888 = 5,
  pf32_888 = 6,   // byte 3 carries no colour
  pf32_8888 = 7,  // byte 3 is alpha
};

enum RvScreenSize : int {
  ss320x240,
  ss640x480,
  ss800x600,
  ss1024x576,
  ss1024x768,
  ss1152x864,
  ss1280x720,
  ss1280x768,
  ss1280x800,
  ss1280x960,
  ss1280x1024,
  ss1920x1080,
  ss1920x1440,
};

// Enumerator names, by value, as properties are streamed.
extern const char* const RvBitDepthNames[5];
extern const char* const RvPixFormatNames[8];
extern const char* const RvScreenSizeNames[13];

struct tagRGBQUAD {
  unsigned char rgbBlue;
  unsigned char rgbGreen;
  unsigned char rgbRed;
  unsigned char rgbReserved;
};
using RGBQUAD = tagRGBQUAD;

struct tagRGBTRIPLE {
  unsigned char rgbtBlue;
  unsigned char rgbtGreen;
  unsigned char rgbtRed;
};
using RGBTRIPLE = tagRGBTRIPLE;

static_assert(sizeof(RGBQUAD) == 4 && sizeof(RGBTRIPLE) == 3);

// Three bytes blue, green, red in memory (the RGBTRIPLE layout).
struct RvRGB {
  unsigned char blue = 0;
  unsigned char green = 0;
  unsigned char red = 0;

  RvRGB() = default;
  RvRGB(unsigned char r, unsigned char g, unsigned char b) : blue(b), green(g), red(r) {}
  RvRGB(tagRGBQUAD q) : blue(q.rgbBlue), green(q.rgbGreen), red(q.rgbRed) {}
  // From a colour value; its top byte is ignored.
  RvRGB(std::uint32_t colour)
      : blue(static_cast<unsigned char>(colour)),
        green(static_cast<unsigned char>(colour >> 8)),
        red(static_cast<unsigned char>(colour >> 16)) {}

  RvRGB(const RvRGB&) = default;
  RvRGB& operator=(const RvRGB&) = default;
  RvRGB& operator=(const tagRGBQUAD& q) { return *this = RvRGB(q); }
  RvRGB& operator=(const std::uint32_t& colour) { return *this = RvRGB(colour); }
  bool operator==(const RvRGB&) const = default;

  RGBQUAD ToRGBQUAD() const { return RGBQUAD{blue, green, red, 0}; }
  // 0x00RRGGBB.
  std::uint32_t ToDWORD() const {
    return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
  }
  // 0x00BBGGRR, the order of the Windows COLORREF.
  std::uint32_t ToCOLORREF() const {
    return static_cast<std::uint32_t>(blue) << 16 | static_cast<std::uint32_t>(green) << 8 | red;
  }
};
static_assert(sizeof(RvRGB) == 3);

// Channel masks red, green, blue, alpha by format.
extern const std::uint32_t RGBBitMask[8][4];
// Bytes per pixel by format: 0, 2, 2, 2, 2, 3, 4, 4.
extern const unsigned char FormatAndDepthTable[8];

// pfNone goes with every depth; a colour format needs its own depth.
bool ChkDepthAndFormat(RvBitDepth depth, RvPixFormat format);
// Formats whose pixels may be copied into each other unconverted.
bool CompatibleFormat(RvPixFormat a, RvPixFormat b);

// The first table entry of exactly this size; false (s untouched) when none.
bool PixelToScreenSize(int width, int height, RvScreenSize& s);
// False (outputs untouched) for a value outside the table.
bool ScreenSizeToPixel(RvScreenSize s, int& width, int& height);

// One pixel of n = 1..4 bytes at any address, least significant byte first.
using RvPointSetProc = void (*)(void* p, std::uint32_t v);
using RvPointGetProc = std::uint32_t (*)(const void* p);
using RvPointMovProc = void (*)(void* dst, const void* src);

void PointSet8Bit(void* p, std::uint32_t v);
void PointSet16Bit(void* p, std::uint32_t v);
void PointSet24Bit(void* p, std::uint32_t v);
void PointSet32Bit(void* p, std::uint32_t v);
std::uint32_t PointGet8Bit(const void* p);
std::uint32_t PointGet16Bit(const void* p);
std::uint32_t PointGet24Bit(const void* p);
std::uint32_t PointGet32Bit(const void* p);
void PointMov8Bit(void* dst, const void* src);
void PointMov16Bit(void* dst, const void* src);
void PointMov24Bit(void* dst, const void* src);
void PointMov32Bit(void* dst, const void* src);

// Tables by bytes per pixel (RvBitDepth 0..4); entry 0 is empty, and an
// empty entry means the operation is not supported.
extern const RvPointSetProc PointSetProcTable[5];
extern const RvPointGetProc PointGetProcTable[5];
extern const RvPointMovProc PointMovProcTable[5];

// Row routines over count elements (see foundation/Rvmem.h).
using RvRowProc = void* (*)(void* dst, const void* src, unsigned count);
using RvKeyRowProc = void* (*)(void* dst, const void* src, unsigned count, std::uint32_t key);
using RvMaskRowProc = void* (*)(void* dst, const void* src, unsigned count, const void* mask,
                                unsigned maskBits);
using RvFillRowProc = void* (*)(void* dst, std::uint32_t value, unsigned count);

extern const RvRowProc RGBReverseProcTable[5];
extern const RvKeyRowProc RGBKeyColorProcTable[5];
extern const RvKeyRowProc RGBRevKeyColorProcTable[5];
extern const RvMaskRowProc RGBMaskColorProcTable[5];
extern const RvMaskRowProc RGBRevMaskColorProcTable[5];
extern const RvFillRowProc RGBFillProcTable[5];

// Nearest-neighbour scaling. Zooming moves one-byte pixels with pitches in
// bytes; Zooming24 moves RvRGB pixels with pitches counted in pixels.
// Shrinking keeps the last source pixel that falls on a destination pixel.
void Zooming(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
             int dstH, int dstPitch);
void Zooming24(RvRGB* src, int srcW, int srcH, int srcPitch, RvRGB* dst, int dstW, int dstH,
               int dstPitch);
