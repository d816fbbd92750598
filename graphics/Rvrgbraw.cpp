/*
 * Describes pixel layouts as lookup tables and supplies the small routines that work on them. A
 * caller goes from a format to its byte count through FormatAndDepthTable, then uses that count as
 * the index into the Point and RGB procedure tables, so one code path serves 8 to 32 bits. Format
 * checks, screen-size lookups and the scaler stand apart from that path. Nothing here keeps
 * mutable state, so no call order is needed.
 */
#include "graphics/Rvrgbraw.h"

#include <cstddef>
#include <cstring>

#include "foundation/Rvmem.h"

// The name arrays are indexed by enumerator value, so a new enumerator needs its name at the same
// position. The header's extern declarations give these const arrays external linkage; without
// them they would be local to this unit.
const char* const RvBitDepthNames[5] = {"bdNone", "bd8", "bd16", "bd24", "bd32"};
const char* const RvPixFormatNames[8] = {"pfNone",    "pf16_565", "pf16_555", "pf16_5551",
                                         "pf16_4444", "pf24_888", "pf32_888", "pf32_8888"};
const char* const RvScreenSizeNames[13] = {
    "ss320x240",  "ss640x480",  "ss800x600",   "ss1024x576",  "ss1024x768",
    "ss1152x864", "ss1280x720", "ss1280x768",  "ss1280x800",  "ss1280x960",
    "ss1280x1024", "ss1920x1080", "ss1920x1440",
};

// A zero alpha mask means the spare bits, if there are any, carry no alpha, which is all that
// separates 555 from 5551 and 32_888 from 32_8888.
const std::uint32_t RGBBitMask[8][4] = {
    {0, 0, 0, 0},
    {0xF800, 0x07E0, 0x001F, 0},
    {0x7C00, 0x03E0, 0x001F, 0},
    {0x7C00, 0x03E0, 0x001F, 0x8000},
    {0x0F00, 0x00F0, 0x000F, 0xF000},
    {0xFF0000, 0x00FF00, 0x0000FF, 0},
    {0xFF0000, 0x00FF00, 0x0000FF, 0},
    {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000u},
};

const unsigned char FormatAndDepthTable[8] = {0, 2, 2, 2, 2, 3, 4, 4};

bool ChkDepthAndFormat(RvBitDepth depth, RvPixFormat format) {
  // There is no default case: a value outside the enumeration leaves the switch and is rejected.
  switch (format) {
    case pfNone: return true;
    case pf16_565:
    case pf16_555:
    case pf16_5551:
    case pf16_4444: return depth == bd16;
    case pf24_888: return depth == bd24;
    case pf32_888:
    case pf32_8888: return depth == bd32;
  }
  return false;
}

// Equal depth is not enough: 565 and 555 are both 16-bit but place red and green differently. The
// accepted pairs differ only in whether the top bits mean alpha, and the order of a and b does not
// matter.
bool CompatibleFormat(RvPixFormat a, RvPixFormat b) {
  if (a == b) return true;
  auto pair = [a, b](RvPixFormat x, RvPixFormat y) { return (a == x && b == y) || (a == y && b == x); };
  return pair(pf32_888, pf32_8888) || pair(pf16_555, pf16_5551);
}

namespace {
// Rows follow the order of RvScreenSize, because both lookups below cast between row index and
// enumerator.
const int kScreenSizes[13][2] = {
    {320, 240},  {640, 480},  {800, 600},  {1024, 576},  {1024, 768},  {1152, 864},  {1280, 720},
    {1280, 768}, {1280, 800}, {1280, 960}, {1280, 1024}, {1920, 1080}, {1920, 1440},
};
}  // namespace

bool PixelToScreenSize(int width, int height, RvScreenSize& s) {
  for (int i = 0; i < 13; ++i) {
    if (kScreenSizes[i][0] == width && kScreenSizes[i][1] == height) {
      s = static_cast<RvScreenSize>(i);
      return true;
    }
  }
  return false;
}

bool ScreenSizeToPixel(RvScreenSize s, int& width, int& height) {
  const int i = static_cast<int>(s);
  // The enum's underlying type is int, so it can hold out-of-range values, negative ones included.
  if (i < 0 || i > 12) return false;
  width = kScreenSizes[i][0];
  height = kScreenSizes[i][1];
  return true;
}

namespace {
// Shifting bytes out makes the result independent of alignment and processor byte order. Set<3> of
// 0x00112233 writes 33 22 11 and leaves the fourth byte alone.
template <int N>
void Set(void* p, std::uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < N; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}
template <int N>
std::uint32_t Get(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  std::uint32_t v = 0;
  // Widening before the shift matters: a byte of 0x80 or more promoted to int and shifted by 24
  // would not fit a signed int.
  for (int i = 0; i < N; ++i) v |= static_cast<std::uint32_t>(b[i]) << (8 * i);
  return v;
}
}  // namespace

void PointSet8Bit(void* p, std::uint32_t v) { Set<1>(p, v); }
void PointSet16Bit(void* p, std::uint32_t v) { Set<2>(p, v); }
void PointSet24Bit(void* p, std::uint32_t v) { Set<3>(p, v); }
void PointSet32Bit(void* p, std::uint32_t v) { Set<4>(p, v); }
std::uint32_t PointGet8Bit(const void* p) { return Get<1>(p); }
std::uint32_t PointGet16Bit(const void* p) { return Get<2>(p); }
std::uint32_t PointGet24Bit(const void* p) { return Get<3>(p); }
std::uint32_t PointGet32Bit(const void* p) { return Get<4>(p); }
void PointMov8Bit(void* dst, const void* src) { std::memcpy(dst, src, 1); }
void PointMov16Bit(void* dst, const void* src) { std::memcpy(dst, src, 2); }
void PointMov24Bit(void* dst, const void* src) { std::memcpy(dst, src, 3); }
void PointMov32Bit(void* dst, const void* src) { std::memcpy(dst, src, 4); }

// Position is the only link between depth and routine in these tables. Entries of one table share
// a signature, so a swapped pair would still compile and access the wrong width.
const RvPointSetProc PointSetProcTable[5] = {nullptr, PointSet8Bit, PointSet16Bit, PointSet24Bit,
                                             PointSet32Bit};
const RvPointGetProc PointGetProcTable[5] = {nullptr, PointGet8Bit, PointGet16Bit, PointGet24Bit,
                                             PointGet32Bit};
const RvPointMovProc PointMovProcTable[5] = {nullptr, PointMov8Bit, PointMov16Bit, PointMov24Bit,
                                             PointMov32Bit};

const RvRowProc RGBReverseProcTable[5] = {nullptr, RvMemcpyR, RvMemcpy2R, RvMemcpy3R, RvMemcpy4R};
const RvKeyRowProc RGBKeyColorProcTable[5] = {nullptr, RvMemcpyK, RvMemcpy2K, RvMemcpy3K, RvMemcpy4K};
const RvKeyRowProc RGBRevKeyColorProcTable[5] = {nullptr, RvMemcpyRK, RvMemcpy2RK, RvMemcpy3RK,
                                                 RvMemcpy4RK};
const RvMaskRowProc RGBMaskColorProcTable[5] = {nullptr, RvMemcpyM, RvMemcpy2M, RvMemcpy3M, RvMemcpy4M};
const RvMaskRowProc RGBRevMaskColorProcTable[5] = {nullptr, RvMemcpyRM, RvMemcpy2RM, RvMemcpy3RM,
                                                   RvMemcpy4RM};
const RvFillRowProc RGBFillProcTable[5] = {nullptr, RvMemset, RvMemset2, RvMemset3, RvMemset4};

namespace {
// The walk over max(srcW, dstW) columns and max(srcH, dstH) rows.
template <typename Pixel>
void Zoom(Pixel* src, int srcW, int srcH, std::ptrdiff_t srcPitch, Pixel* dst, int dstW, int dstH,
          std::ptrdiff_t dstPitch, std::ptrdiff_t pixel) {
  // The larger extent on an axis advances at every step, while the smaller one advances when its
  // accumulator reaches m. Widths 2 to 4 read source columns 0, 0, 1, 1; widths 4 to 2 write
  // destination columns 0, 0, 1, 1, later writes replacing earlier ones.
  const int m = srcW > dstW ? srcW : dstW;
  const int n = srcH > dstH ? srcH : dstH;
  if (n <= 0) return;
  std::ptrdiff_t sy = 0, dy = 0;
  int ey = 0, fy = 0;
  for (int row = 0; row < n; ++row) {
    Pixel* s = src + sy * srcPitch;
    Pixel* d = dst + dy * dstPitch;
    int ex = 0, fx = 0;
    for (int col = 0; col < m; ++col) {
      std::memcpy(d, s, sizeof(Pixel));
      ex += srcW;
      // One subtraction suffices, since srcW never exceeds m and ex was below m before the
      // addition.
      if (ex >= m) {
        s += pixel;
        ex -= m;
      }
      fx += dstW;
      if (fx >= m) {
        d += pixel;
        fx -= m;
      }
    }
    ey += srcH;
    if (ey >= n) {
      ++sy;
      ey -= n;
    }
    fy += dstH;
    if (fy >= n) {
      ++dy;
      fy -= n;
    }
  }
}
}  // namespace

void Zooming(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
             int dstH, int dstPitch) {
  Zoom(src, srcW, srcH, srcPitch, dst, dstW, dstH, dstPitch, 1);
}

void Zooming24(RvRGB* src, int srcW, int srcH, int srcPitch, RvRGB* dst, int dstW, int dstH,
               int dstPitch) {
  // Pitch is scaled by the three-byte pixel: with a pitch of 100, row 2 starts 600 bytes in. A row
  // stride that is not a multiple of 3 bytes cannot be expressed.
  Zoom(src, srcW, srcH, srcPitch, dst, dstW, dstH, dstPitch, 1);
}
