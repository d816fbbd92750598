#include "graphics/Lurgbbits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/Rvmem.h"
#include "graphics/Rvrgbcopy.h"
#include "graphics/Rvrgbeffect.h"

namespace {

using Byte = unsigned char;
using std::int64_t;
using std::ptrdiff_t;

TNotifyEvent& BitsHook() {
  static TNotifyEvent hook;
  return hook;
}
TNotifyEvent& AlphaHook() {
  static TNotifyEvent hook;
  return hook;
}

// A rectangle clipped to a buffer, and how much was cut from each side.
struct Clip {
  int x, y, w, h;
  int64_t left, top, right;
};

// In 64 bits, so that no x + w wraps. False when nothing is left.
bool ClipTo(int x, int y, int w, int h, int width, int height, Clip& c) {
  const int64_t l = x, t = y, r = l + w, b = t + h;
  const int64_t cl = std::max<int64_t>(l, 0), ct = std::max<int64_t>(t, 0);
  const int64_t cr = std::min<int64_t>(r, width), cb = std::min<int64_t>(b, height);
  if (cr - cl < 1 || cb - ct < 1) return false;
  c = Clip{static_cast<int>(cl), static_cast<int>(ct), static_cast<int>(cr - cl), static_cast<int>(cb - ct),
           cl - l, ct - t, r - cr};
  return true;
}

// A source advanced past the clipped-away pixels and rows.
inline const Byte* Skip(const Byte* p, int64_t pixels, int bytes, int64_t rows, int pitch) {
  return p + static_cast<ptrdiff_t>(rows * pitch + pixels * bytes);
}

inline int ClampCoord(int v) { return std::clamp(v, -32768, 32768); }

inline int ToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Lock for the time of a pixel access; unlocks on every way out.
class PixelLock {
 public:
  explicit PixelLock(TLuRGBBits* b) : b_(b), ok_(b->Lock()) {}
  ~PixelLock() {
    if (ok_) b_->Unlock();
  }
  PixelLock(const PixelLock&) = delete;
  PixelLock& operator=(const PixelLock&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  TLuRGBBits* b_;
  bool ok_;
};

// A work row; empty when it cannot be had.
std::unique_ptr<Byte[]> WorkRow(std::size_t bytes) {
  return std::unique_ptr<Byte[]>(new (std::nothrow) Byte[bytes == 0 ? 1 : bytes]);
}

inline bool MaskBit(const Byte* row, int64_t k) { return (row[k >> 3] >> (7 - (k & 7))) & 1; }

}  // namespace

bool LuPixelBlockBytes(int w, int h, int bytesPerPixel, std::size_t& bytes) {
  if (w < 1 || h < 1 || w > kLuMaxSide || h > kLuMaxSide || bytesPerPixel < 1) return false;
  const std::uint64_t n = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) *
                          static_cast<std::uint64_t>(bytesPerPixel);
  if (n > kLuMaxBlockBytes) return false;
  bytes = static_cast<std::size_t>(n);
  return true;
}

const CPUID& LuCPUID() {
  static const CPUID cpu;
  return cpu;
}

void SetOnBitsBufferOverRun(TNotifyEvent hook) { BitsHook() = std::move(hook); }
void SetOnAlphaBufferOverRun(TNotifyEvent hook) { AlphaHook() = std::move(hook); }
const TNotifyEvent& OnBitsBufferOverRun() { return BitsHook(); }
const TNotifyEvent& OnAlphaBufferOverRun() { return AlphaHook(); }

// ---------------------------------------------------------------------------
// Construction, properties, memory.

TLuRGBBits::TLuRGBBits(TComponent* owner) : TComponent(owner), mmx_(LuCPUID().IsMmxSupport()) {}

TLuRGBBits::~TLuRGBBits() {
  if (created_) TLuRGBBits::Release();
}

void TLuRGBBits::SetID(const AnsiString& id) {
  std::memset(id_, 0, sizeof id_);
  std::memcpy(id_, id.c_str(), std::min<std::size_t>(sizeof id_, static_cast<std::size_t>(id.Length())));
}

AnsiString TLuRGBBits::GetID() const { return AnsiString(id_, static_cast<int>(sizeof id_)); }

void TLuRGBBits::SetBitDepth(RvBitDepth depth) {
  if (created_) return;
  bitDepth_ = depth;
  if (ChkDepthAndFormat(depth, pixFormat_)) return;
  switch (depth) {
    case bd8: pixFormat_ = pfNone; break;
    case bd16: pixFormat_ = pf16_565; break;
    case bd24: pixFormat_ = pf24_888; break;
    case bd32: pixFormat_ = pf32_888; break;
    default: break;
  }
}

void TLuRGBBits::SetPixFormat(RvPixFormat format) {
  if (created_) return;
  pixFormat_ = format;
  if (ChkDepthAndFormat(bitDepth_, format)) return;
  switch (format) {
    case pf16_565:
    case pf16_555:
    case pf16_5551:
    case pf16_4444: bitDepth_ = bd16; break;
    case pf24_888: bitDepth_ = bd24; break;
    case pf32_888:
    case pf32_8888: bitDepth_ = bd32; break;
    default: break;
  }
}

bool TLuRGBBits::SetProcs() { return bitDepth_ >= 1 && bitDepth_ <= 4 && pixFormat_ <= 7; }

void TLuRGBBits::EnterCreated(bool attached) {
  locked_ = false;
  lockCount_ = 0;
  modifiedPending_ = false;
  modifiedSwitch_ = true;
  modifiedOffCount_ = 0;
  modified_ = RvRect();
  attached_ = attached;
  created_ = true;
}

bool TLuRGBBits::Create() {
  if (created_ || !ChkDepthAndFormat(bitDepth_, pixFormat_)) return false;
  if (width_ <= 0 || height_ <= 0 || bitDepth_ < 1 || bitDepth_ > 4 || pixFormat_ < 1 || pixFormat_ > 7)
    return created_;
  std::size_t bytes = 0;
  if (!LuPixelBlockBytes(width_, height_, bitDepth_, bytes)) return false;
  auto* block = static_cast<Byte*>(std::calloc(bytes + kGuardBytes, 1));
  if (!block) return false;
  std::memset(block + bytes, kGuardByte, kGuardBytes);
  block_ = block;
  blockPixelBytes_ = bytes;
  bits_ = block;
  pitch_ = bitDepth_ * width_;
  if (!SetProcs()) {
    std::free(block_);
    block_ = bits_ = nullptr;
    return false;
  }
  EnterCreated(false);
  return true;
}

void TLuRGBBits::CheckGuard(const unsigned char* block, std::size_t pixelBytes) {
  for (std::size_t i = 0; i < kGuardBytes; ++i) {
    if (block[pixelBytes + i] != kGuardByte) {
      overrun_ = true;
      if (BitsHook()) BitsHook()(this);
      return;
    }
  }
}

void TLuRGBBits::Release() {
  if (!created_) return;
  while (locked_)
    if (!Unlock()) break;
  if (block_) {
    CheckGuard(block_, blockPixelBytes_);
    std::free(block_);
    block_ = nullptr;
    blockPixelBytes_ = 0;
  }
  bits_ = nullptr;
  created_ = false;
}

bool TLuRGBBits::Resize(int w, int h) {
  if (w < 1 || h < 1 || w > kLuMaxSide || h > kLuMaxSide) return false;
  if (!created_) {
    width_ = w;
    height_ = h;
    return true;
  }
  if (attached_ || locked_ || !block_) return false;
  std::size_t bytes = 0;
  if (!LuPixelBlockBytes(w, h, bitDepth_, bytes)) return false;
  auto* block = static_cast<Byte*>(std::calloc(bytes + kGuardBytes, 1));
  if (!block) return false;
  std::memset(block + bytes, kGuardByte, kGuardBytes);
  CheckGuard(block_, blockPixelBytes_);
  std::free(block_);
  block_ = bits_ = block;
  blockPixelBytes_ = bytes;
  pitch_ = bitDepth_ * w;
  modifiedPending_ = false;
  modifiedSwitch_ = true;
  modifiedOffCount_ = 0;
  modified_ = RvRect();  // nothing of the old size stays marked
  width_ = w;
  height_ = h;
  return true;
}

bool TLuRGBBits::Lock() {
  if (!created_) return false;
  locked_ = true;
  ++lockCount_;
  return true;
}

bool TLuRGBBits::Unlock() {
  if (!created_ || !locked_) return false;
  if (--lockCount_ <= 0) {
    lockCount_ = 0;
    locked_ = false;
  }
  return true;
}

bool TLuRGBBits::HaveDC() { return false; }
bool TLuRGBBits::GetDC(void** /*dc*/) { return false; }
bool TLuRGBBits::ReleaseDC(void* /*dc*/) { return true; }

// ---------------------------------------------------------------------------
// Modified rectangle.

void TLuRGBBits::Change() {
  if (onChange_) onChange_(this);
}

void TLuRGBBits::ModifiedFlush() {
  modifiedPending_ = false;
  Change();
  modified_ = RvRect();
}

void TLuRGBBits::SetModified(const RvRect* r) {
  if (!created_ || !r) return;
  const RvRect next = modifiedPending_ ? RvUnionRect(modified_, *r) : *r;
  modified_ = RvIntersectRect(next, RvRect(0, 0, width_, height_));
  if (modifiedSwitch_)
    ModifiedFlush();
  else
    modifiedPending_ = true;
}

void TLuRGBBits::MarkModified(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const RvRect r(ToInt(std::min(x1, x2)), ToInt(std::min(y1, y2)), ToInt(std::max(x1, x2) + 1),
                 ToInt(std::max(y1, y2) + 1));
  SetModified(&r);
}

void TLuRGBBits::SetModified(int x1, int y1, int x2, int y2) { MarkModified(x1, y1, x2, y2); }

void TLuRGBBits::SetModified() {
  const RvRect r(0, 0, width_, height_);
  SetModified(&r);
}

void TLuRGBBits::ModifiedOff() {
  ++modifiedOffCount_;
  if (modifiedSwitch_) ChgModifiedSw(false);
}

void TLuRGBBits::ModifiedOn() {
  if (modifiedOffCount_ > 0) --modifiedOffCount_;
  if (modifiedOffCount_ == 0) ChgModifiedSw(true);
}

void TLuRGBBits::ChgModifiedSw(bool on) {
  if (on && !modifiedSwitch_) {
    if (modifiedPending_) ModifiedFlush();
    modifiedOffCount_ = 0;
  } else if (!on && modifiedSwitch_ && modifiedOffCount_ == 0) {
    modifiedOffCount_ = 1;
  }
  modifiedSwitch_ = on;
}

// ---------------------------------------------------------------------------
// Pixel values, clearing, clipping.

std::uint32_t TLuRGBBits::TLuRGBtoPixel(RvRGB colour) const {
  const RvConvertProc to = pixFormat_ <= 7 ? ConvertRGBtoProcTable[pixFormat_] : nullptr;
  return to ? to(colour.ToDWORD()) : 0;
}

RvRGB TLuRGBBits::PixeltoTLuRGB(std::uint32_t pixel) const {
  const RvConvertProc from = pixFormat_ <= 7 ? ConvertRGBfromProcTable[pixFormat_] : nullptr;
  return from ? RvRGB(from(pixel)) : RvRGB();
}

void TLuRGBBits::Cls() {
  if (!created_) return;
  PixelLock lock(this);
  if (!lock) return;
  const unsigned rowBytes = static_cast<unsigned>(bitDepth_) * static_cast<unsigned>(width_);
  for (int y = 0; y < height_; ++y) RvMemset(PixelAt(0, y), 0, rowBytes);
  SetModified();
}

void TLuRGBBits::ClipRect(RvRect rect, RvRect bound, int& cutLeft, int& cutTop, int& cutRight, int& cutBottom) {
  cutLeft = ToInt(std::max<int64_t>(cutLeft, int64_t{bound.left} - rect.left));
  cutTop = ToInt(std::max<int64_t>(cutTop, int64_t{bound.top} - rect.top));
  cutRight = ToInt(std::max<int64_t>(cutRight, int64_t{rect.right} - bound.right));
  cutBottom = ToInt(std::max<int64_t>(cutBottom, int64_t{rect.bottom} - bound.bottom));
}

// ---------------------------------------------------------------------------
// Raw primitives.

bool TLuRGBBits::LuLine(int x1, int y1, int x2, int y2, std::uint32_t pixel) {
  if (!created_ || bitDepth_ > 4) return false;
  const RvPointSetProc set = PointSetProcTable[bitDepth_];
  if (!set) return false;
  PixelLock lock(this);
  if (!lock) return false;
  x1 = ClampCoord(x1);
  y1 = ClampCoord(y1);
  x2 = ClampCoord(x2);
  y2 = ClampCoord(y2);
  if (y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  auto plot = [&](int x, int y) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_) set(PixelAt(x, y), pixel);
  };
  const int dx = std::abs(x2 - x1) + 1, dy = y2 - y1 + 1, sx = x1 < x2 ? 1 : -1;
  int err = 0, x = x1, y = y1;
  plot(x, y);
  while (x != x2 || y != y2) {
    if (dy < dx) {
      err += dy;
      if (err >= dx) {
        err -= dx;
        ++y;
      }
      x += sx;
    } else {
      err += dx;
      if (err >= dy) {
        err -= dy;
        x += sx;
      }
      ++y;
    }
    if (x == x2 && y == y2) break;
    plot(x, y);
  }
  plot(x2, y2);
  return true;
}

bool TLuRGBBits::LuBoxFill(int x1, int y1, int x2, int y2, std::uint32_t pixel) {
  if (!created_ || bitDepth_ > 4) return false;
  const RvFillRowProc fill = RGBFillProcTable[bitDepth_];
  if (!fill) return false;
  PixelLock lock(this);
  if (!lock) return false;
  int l = ClampCoord(x1), t = ClampCoord(y1), r = ClampCoord(x2), b = ClampCoord(y2);
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, width_ - 1);
  b = std::min(b, height_ - 1);
  if (l <= r && t <= b)
    for (int y = t; y <= b; ++y) fill(PixelAt(l, y), pixel, static_cast<unsigned>(r - l + 1));
  return true;
}

bool TLuRGBBits::LuPutPat(int x, int y, int w, int h, const unsigned char* pat, int pitch, bool useKey,
                          std::uint32_t key) {
  if (reverse_) return LuPutPatR(x, y, w, h, pat, pitch, useKey, key);
  if (!created_ || bitDepth_ < 1 || bitDepth_ > 4) return false;
  const RvKeyRowProc keyed = useKey ? RGBKeyColorProcTable[bitDepth_] : nullptr;
  if (useKey && !keyed) return false;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  const int bpp = bitDepth_;
  const Byte* src = Skip(pat, c.left, bpp, c.top, pitch);
  PixelLock lock(this);
  if (!lock) return false;
  const unsigned rowBytes = static_cast<unsigned>(c.w * bpp);
  for (int r = 0; r < c.h; ++r, src += pitch) {
    Byte* dst = PixelAt(c.x, c.y + r);
    if (keyed)
      keyed(dst, src, static_cast<unsigned>(c.w), key);
    else
      RvMemcpy(dst, src, rowBytes);
  }
  return true;
}

bool TLuRGBBits::LuPutPatR(int x, int y, int w, int h, const unsigned char* pat, int pitch, bool useKey,
                           std::uint32_t key) {
  if (!reverse_ || !created_ || bitDepth_ < 1 || bitDepth_ > 4) return false;
  const RvRowProc reversed = RGBReverseProcTable[bitDepth_];
  const RvKeyRowProc keyed = useKey ? RGBRevKeyColorProcTable[bitDepth_] : nullptr;
  if (!reversed || (useKey && !keyed)) return false;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  const int bpp = bitDepth_;
  // Mirrored: what reaches past the right edge are the first pattern pixels.
  const Byte* src = Skip(pat, c.right, bpp, c.top, pitch);
  PixelLock lock(this);
  if (!lock) return false;
  for (int r = 0; r < c.h; ++r, src += pitch) {
    Byte* dst = PixelAt(c.x, c.y + r);
    if (keyed)
      keyed(dst, src, static_cast<unsigned>(c.w), key);
    else
      reversed(dst, src, static_cast<unsigned>(c.w));
  }
  return true;
}

bool TLuRGBBits::LuPutPatM(int x, int y, int w, int h, const unsigned char* pat, int pitch,
                           const unsigned char* mask, int maskW, int maskH) {
  if (reverse_) return LuPutPatMR(x, y, w, h, pat, pitch, mask, maskW, maskH);
  return MaskedPut(false, x, y, w, h, pat, pitch, mask, maskW, maskH);
}

bool TLuRGBBits::LuPutPatMR(int x, int y, int w, int h, const unsigned char* pat, int pitch,
                            const unsigned char* mask, int maskW, int maskH) {
  return reverse_ && MaskedPut(true, x, y, w, h, pat, pitch, mask, maskW, maskH);
}

bool TLuRGBBits::MaskedPut(bool mirror, int x, int y, int w, int h, const unsigned char* pat, int pitch,
                           const unsigned char* mask, int maskW, int maskH) {
  if (!mask || !created_ || bitDepth_ < 1 || bitDepth_ > 4 || maskW < 1 || maskH < 1) return false;
  const RvMaskRowProc masked = (mirror ? RGBRevMaskColorProcTable : RGBMaskColorProcTable)[bitDepth_];
  const RvPointMovProc mov = PointMovProcTable[bitDepth_];
  if (!masked || !mov) return false;
  PixelLock lock(this);
  if (!lock) return false;
  if (w < 1 || h < 1) return true;
  const int bpp = bitDepth_;
  const int64_t maskRow = (int64_t{maskW} + 7) / 8;
  const int64_t right = int64_t{x} + w, bottom = int64_t{y} + h;
  if (x >= 0 && y >= 0 && right <= width_ && bottom <= height_) {
    for (int r = 0; r < h; ++r) {
      const Byte* m = mask + static_cast<ptrdiff_t>((r % maskH) * maskRow);
      masked(PixelAt(x, y + r), pat + static_cast<ptrdiff_t>(r) * pitch, static_cast<unsigned>(w), m,
             static_cast<unsigned>(maskW));
    }
    return true;
  }
  // Partly outside: pixel by pixel over the visible part; the mask stays
  // anchored at the pattern's top-left pixel. Pattern pixel k lands on
  // column x + k, or x + w - 1 - k when mirrored.
  const int64_t r0 = std::max<int64_t>(0, -int64_t{y}), r1 = std::min<int64_t>(h, int64_t{height_} - y);
  const int64_t k0 = mirror ? std::max<int64_t>(0, right - width_) : std::max<int64_t>(0, -int64_t{x});
  const int64_t k1 = mirror ? std::min<int64_t>(w, right) : std::min<int64_t>(w, int64_t{width_} - x);
  for (int64_t r = r0; r < r1; ++r) {
    const Byte* m = mask + static_cast<ptrdiff_t>((r % maskH) * maskRow);
    const Byte* s = pat + static_cast<ptrdiff_t>(r * pitch);
    Byte* d = PixelAt(0, static_cast<int>(y + r));
    for (int64_t k = k0; k < k1; ++k) {
      if (!MaskBit(m, k % maskW)) continue;
      const int64_t col = mirror ? right - 1 - k : x + k;
      mov(d + static_cast<ptrdiff_t>(col * bpp), s + static_cast<ptrdiff_t>(k * bpp));
    }
  }
  return true;
}

bool TLuRGBBits::LuGetPat(int x, int y, int w, int h, unsigned char* out) {
  if (!created_ || bitDepth_ < 1 || bitDepth_ > 4) return false;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  const int bpp = bitDepth_;
  // The output keeps the rows of the whole rectangle asked for.
  const int64_t outPitch = int64_t{w} * bpp;
  Byte* o = out + static_cast<ptrdiff_t>(c.top * outPitch + c.left * bpp);
  PixelLock lock(this);
  if (!lock) return false;
  for (int r = 0; r < c.h; ++r, o += outPitch) RvMemcpy(o, PixelAt(c.x, c.y + r), static_cast<unsigned>(c.w * bpp));
  return true;
}

bool TLuRGBBits::LuConvert(int x, int y, int w, int h, const unsigned char* src, RvPixFormat srcFormat,
                           int srcPitch) {
  if (!created_ || srcFormat > 7 || pixFormat_ > 7 || bitDepth_ < 1 || bitDepth_ > 4) return false;
  RvRowProc direct = nullptr, toTriple = nullptr, fromTriple = nullptr;
  const bool same = srcFormat == pixFormat_;
  if (!same) {
    if (srcFormat == pf24_888)
      direct = RGBTRIPLEcpyToProcTable[pixFormat_];
    else if (srcFormat == pf32_888 || srcFormat == pf32_8888)
      direct = RGBQUADcpyToProcTable[pixFormat_];
    else if (pixFormat_ == pf24_888)
      direct = RGBTRIPLEcpyFromProcTable[srcFormat];
    else if (pixFormat_ == pf32_888 || pixFormat_ == pf32_8888)
      direct = RGBQUADcpyFromProcTable[srcFormat];
    if (!direct) {
      // Two 16-bit formats meet through a 24-bit work row.
      toTriple = RGBTRIPLEcpyFromProcTable[srcFormat];
      fromTriple = RGBTRIPLEcpyToProcTable[pixFormat_];
      if (!toTriple || !fromTriple) return false;
    }
  }
  const int s = FormatAndDepthTable[srcFormat];
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  src = Skip(src, c.left, s, c.top, srcPitch);
  std::unique_ptr<Byte[]> work;
  if (toTriple) {
    work = WorkRow(static_cast<std::size_t>(c.w) * 3);
    if (!work) return false;
  }
  PixelLock lock(this);
  if (!lock) return false;
  const unsigned n = static_cast<unsigned>(c.w);
  for (int r = 0; r < c.h; ++r, src += srcPitch) {
    Byte* dst = PixelAt(c.x, c.y + r);
    if (same) {
      RvMemcpy(dst, src, n * static_cast<unsigned>(bitDepth_));
    } else if (direct) {
      direct(dst, src, n);
    } else {
      toTriple(work.get(), src, n);
      fromTriple(dst, work.get(), n);
    }
  }
  return true;
}

bool TLuRGBBits::LuIndexColor(int x, int y, int w, int h, const unsigned char* src, const RGBQUAD* palette,
                              int srcPitch) {
  if (!created_ || pixFormat_ > 7) return false;
  const RvRowProc toDst = RGBQUADcpyToProcTable[pixFormat_];
  if (!toDst) return false;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  src = Skip(src, c.left, 1, c.top, srcPitch);
  std::unique_ptr<Byte[]> work;
  if (bitDepth_ != 3 && bitDepth_ != 4) {
    work = WorkRow(static_cast<std::size_t>(c.w) * 4);
    if (!work) return false;
  }
  PixelLock lock(this);
  if (!lock) return false;
  const unsigned n = static_cast<unsigned>(c.w);
  for (int r = 0; r < c.h; ++r, src += srcPitch) {
    Byte* dst = PixelAt(c.x, c.y + r);
    if (bitDepth_ == 3) {
      RGBTRIPLEcpyFrom8(dst, src, palette, n);
    } else if (bitDepth_ == 4) {
      RGBQUADcpyFrom8(dst, src, palette, n);
    } else {
      RGBQUADcpyFrom8(work.get(), src, palette, n);
      toDst(dst, work.get(), n);
    }
  }
  return true;
}

bool TLuRGBBits::LuAlphaBlend(int x, int y, int w, int h, const unsigned char* src1, int pitch1,
                              const unsigned char* src2, int pitch2, int alpha) {
  if (!created_ || pixFormat_ > 7) return false;
  RvBlendProc blend;
  if (alpha == 64) {
    blend = RGBHalfProcTable[pixFormat_];
  } else {
    SetAlphaParam(alpha);
    blend = (mmx_ ? RGBAlphaMMXProcTable : RGBAlphaProcTable)[pixFormat_];
  }
  if (!blend) return false;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  const int bpp = bitDepth_;
  src1 = Skip(src1, c.left, bpp, c.top, pitch1);
  src2 = Skip(src2, c.left, bpp, c.top, pitch2);
  PixelLock lock(this);
  if (!lock) return false;
  for (int r = 0; r < c.h; ++r, src1 += pitch1, src2 += pitch2)
    blend(PixelAt(c.x, c.y + r), src1, src2, static_cast<unsigned>(c.w));
  return true;
}

bool TLuRGBBits::LuSaturationAdd(int x, int y, int w, int h, const unsigned char* src, int pitch) {
  if (!created_ || pixFormat_ > 7) return false;
  return OntoRows((mmx_ ? RGBAddMMXProcTable : RGBAddProcTable)[pixFormat_], x, y, w, h, src, pitch);
}

bool TLuRGBBits::LuSaturationSub(int x, int y, int w, int h, const unsigned char* src, int pitch) {
  if (!created_ || pixFormat_ > 7) return false;
  return OntoRows((mmx_ ? RGBSubMMXProcTable : RGBSubProcTable)[pixFormat_], x, y, w, h, src, pitch);
}

bool TLuRGBBits::OntoRows(RvAddProc kernel, int x, int y, int w, int h, const unsigned char* src, int pitch) {
  if (!kernel) return false;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  src = Skip(src, c.left, bitDepth_, c.top, pitch);
  PixelLock lock(this);
  if (!lock) return false;
  for (int r = 0; r < c.h; ++r, src += pitch) kernel(PixelAt(c.x, c.y + r), src, static_cast<unsigned>(c.w));
  return true;
}

namespace {

// What the alpha-mask family needs: the source converted to RGBQUAD rows,
// the destination converted to RGBQUAD and back.
struct MaskKernels {
  RvRowProc srcToQuad, dstToQuad, quadToDst;
  int srcBytes;
};

bool PickMaskKernels(RvPixFormat srcFormat, RvPixFormat dstFormat, MaskKernels& k) {
  if (srcFormat > 7 || dstFormat > 7) return false;
  k.srcToQuad = RGBQUADcpyFromProcTable[srcFormat];
  k.dstToQuad = RGBQUADcpyFromProcTable[dstFormat];
  k.quadToDst = RGBQUADcpyToProcTable[dstFormat];
  k.srcBytes = FormatAndDepthTable[srcFormat];
  return k.srcToQuad && k.dstToQuad && k.quadToDst;
}

}  // namespace

// The rows of the separate-alpha blends: straight to the kernel when source
// and buffer are both 24-bit or both 32-bit, else through RGBQUAD work rows.
bool TLuRGBBits::AlphaMaskRows(int x, int y, int w, int h, const unsigned char* src, int srcPitch,
                               RvPixFormat srcFormat, const unsigned char* alpha, int alphaPitch, RvChannelProc k24,
                               RvChannelProc k32) {
  if (!created_) return false;
  MaskKernels k;
  if (!PickMaskKernels(srcFormat, pixFormat_, k)) return false;
  const int bpp = bitDepth_, s = k.srcBytes;
  const bool direct = s == bpp && (s == 3 || s == 4);
  const RvChannelProc kernel = direct && s == 3 ? k24 : k32;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  src = Skip(src, c.left, s, c.top, srcPitch);
  alpha = Skip(alpha, c.left, 1, c.top, alphaPitch);
  const std::size_t n = static_cast<std::size_t>(c.w);
  std::unique_ptr<Byte[]> srcWork, dstWork;
  if (!direct && s != 4 && !(srcWork = WorkRow(n * 4))) return false;
  if (!direct && bpp != 4 && !(dstWork = WorkRow(n * 4))) return false;
  PixelLock lock(this);
  if (!lock) return false;
  for (int r = 0; r < c.h; ++r, src += srcPitch, alpha += alphaPitch) {
    Byte* dst = PixelAt(c.x, c.y + r);
    const Byte* sp = src;
    if (srcWork) sp = static_cast<const Byte*>(k.srcToQuad(srcWork.get(), src, c.w));
    Byte* dp = dst;
    if (dstWork) dp = static_cast<Byte*>(k.dstToQuad(dstWork.get(), dst, c.w));
    kernel(dp, sp, alpha, c.w);
    if (dstWork) k.quadToDst(dst, dstWork.get(), c.w);
  }
  return true;
}

bool TLuRGBBits::LuAlphaMask(int x, int y, int w, int h, const unsigned char* src, int srcPitch,
                             RvPixFormat srcFormat, const unsigned char* alpha, int alphaPitch) {
  return AlphaMaskRows(x, y, w, h, src, srcPitch, srcFormat, alpha, alphaPitch,
                       mmx_ ? RGBAlphaOutChannel_MMX : RGBAlphaOutChannel,
                       mmx_ ? RGBAlphaOutChannel32_MMX : RGBAlphaOutChannel32);
}

bool TLuRGBBits::LuDoubleAlphaMask(int x, int y, int w, int h, const unsigned char* src, int srcPitch,
                                   RvPixFormat srcFormat, const unsigned char* alpha, int alphaPitch, int rate) {
  MaskKernels k;
  if (!created_ || !PickMaskKernels(srcFormat, pixFormat_, k)) return false;
  SetDoubleAlphaParam(rate);
  return AlphaMaskRows(x, y, w, h, src, srcPitch, srcFormat, alpha, alphaPitch,
                       mmx_ ? RGBDoubleAlphaOutChannel_MMX : RGBDoubleAlphaOutChannel,
                       mmx_ ? RGBDoubleAlphaOutChannel32_MMX : RGBDoubleAlphaOutChannel32);
}

bool TLuRGBBits::LuAlphaMask(int x, int y, int w, int h, const unsigned char* src, int srcPitch,
                             RvPixFormat srcFormat) {
  if (srcFormat != pf32_8888) return LuConvert(x, y, w, h, src, srcFormat, srcPitch);
  if (!created_) return false;
  MaskKernels k;
  if (!PickMaskKernels(srcFormat, pixFormat_, k)) return false;
  const RvAddProc kernel = mmx_ ? RGBAlphaInChannel_MMX : RGBAlphaInChannel;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  src = Skip(src, c.left, 4, c.top, srcPitch);
  std::unique_ptr<Byte[]> dstWork;
  if (bitDepth_ != 4 && !(dstWork = WorkRow(static_cast<std::size_t>(c.w) * 4))) return false;
  PixelLock lock(this);
  if (!lock) return false;
  const unsigned n = static_cast<unsigned>(c.w);
  for (int r = 0; r < c.h; ++r, src += srcPitch) {
    Byte* dst = PixelAt(c.x, c.y + r);
    Byte* dp = dstWork ? static_cast<Byte*>(k.dstToQuad(dstWork.get(), dst, n)) : dst;
    kernel(dp, src, n);
    if (dstWork) k.quadToDst(dst, dstWork.get(), n);
  }
  return true;
}

bool TLuRGBBits::LuAlphaMask(int x, int y, int w, int h, const unsigned char* src1, int pitch1,
                             const unsigned char* src2, int pitch2, RvPixFormat srcFormat,
                             const unsigned char* alpha, int alphaPitch) {
  if (!created_) return false;
  MaskKernels k;
  if (!PickMaskKernels(srcFormat, pixFormat_, k)) return false;
  const int bpp = bitDepth_, s = k.srcBytes;
  const bool direct = s == bpp && (s == 3 || s == 4);
  const RvChannelProc kernel = direct && s == 3 ? (mmx_ ? RGBAlphaOutChannel_MMX : RGBAlphaOutChannel)
                                                : (mmx_ ? RGBAlphaOutChannel32_MMX : RGBAlphaOutChannel32);
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  src1 = Skip(src1, c.left, s, c.top, pitch1);
  src2 = Skip(src2, c.left, s, c.top, pitch2);
  alpha = Skip(alpha, c.left, 1, c.top, alphaPitch);
  const unsigned n = static_cast<unsigned>(c.w);
  std::unique_ptr<Byte[]> srcWork, dstWork;
  if (!direct && s != 4 && !(srcWork = WorkRow(std::size_t{n} * 4))) return false;
  if (!direct && bpp != 4 && !(dstWork = WorkRow(std::size_t{n} * 4))) return false;
  PixelLock lock(this);
  if (!lock) return false;
  for (int r = 0; r < c.h; ++r, src1 += pitch1, src2 += pitch2, alpha += alphaPitch) {
    Byte* dst = PixelAt(c.x, c.y + r);
    if (direct) {
      RvMemcpy(dst, src1, n * static_cast<unsigned>(bpp));
      kernel(dst, src2, alpha, n);
      continue;
    }
    // src1 as RGBQUAD in the destination row (or its work row), then src2
    // blended over it.
    Byte* dp = dstWork ? dstWork.get() : dst;
    if (s == 4)
      RvMemcpy(dp, src1, n * 4);
    else
      k.srcToQuad(dp, src1, n);
    const Byte* sp = srcWork ? static_cast<const Byte*>(k.srcToQuad(srcWork.get(), src2, n)) : src2;
    kernel(dp, sp, alpha, n);
    if (dstWork) k.quadToDst(dst, dstWork.get(), n);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Shapes and copies.

bool TLuRGBBits::PSet(int x, int y, std::uint32_t pixel) {
  if (!created_ || bitDepth_ > 4 || !PointSetProcTable[bitDepth_]) return false;
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return false;
  PixelLock lock(this);
  if (!lock) return false;
  PointSetProcTable[bitDepth_](PixelAt(x, y), pixel);
  SetModified(x, y, x, y);
  return true;
}

std::uint32_t TLuRGBBits::PGet(int x, int y) {
  if (!created_ || bitDepth_ > 4 || !PointGetProcTable[bitDepth_]) return 0;
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return 0;
  PixelLock lock(this);
  if (!lock) return 0;
  return PointGetProcTable[bitDepth_](PixelAt(x, y));
}

std::uint32_t TLuRGBBits::TopLeftGet() {
  if (!created_ || bitDepth_ > 4 || !PointGetProcTable[bitDepth_]) return 0;
  PixelLock lock(this);
  if (!lock) return 0;
  return PointGetProcTable[bitDepth_](PixelAt(0, 0));
}

bool TLuRGBBits::Line(int x1, int y1, int x2, int y2, std::uint32_t pixel) {
  if (!created_) return false;
  const bool drawn = LuLine(x1, y1, x2, y2, pixel);
  SetModified(x1, y1, x2, y2);
  return drawn;
}

bool TLuRGBBits::Box(int x1, int y1, int x2, int y2, std::uint32_t pixel) {
  if (!created_) return false;
  PixelLock lock(this);
  if (!lock) return false;
  x1 = ClampCoord(x1);
  y1 = ClampCoord(y1);
  x2 = ClampCoord(x2);
  y2 = ClampCoord(y2);
  bool ok;
  if (x1 == x2 || y1 == y2) {
    ok = LuLine(x1, y1, x2, y2, pixel);
  } else {
    ok = LuLine(x1, y1, x2, y1, pixel);
    ok = LuLine(x1, y1, x1, y2, pixel) && ok;
    ok = LuLine(x1, y2, x2, y2, pixel) && ok;
    ok = LuLine(x2, y1, x2, y2, pixel) && ok;
  }
  SetModified(x1, y1, x2, y2);
  return ok;
}

bool TLuRGBBits::BoxFill(int x1, int y1, int x2, int y2, std::uint32_t pixel) {
  if (!LuBoxFill(x1, y1, x2, y2, pixel)) return false;
  SetModified(x1, y1, x2, y2);
  return true;
}

namespace {
// The pitch of a packed pattern row; false when it does not fit an int.
bool PackedPitch(int w, int bytes, int& pitch) {
  const int64_t p = int64_t{w} * bytes;
  if (p > INT32_MAX || p < INT32_MIN) return false;
  pitch = static_cast<int>(p);
  return true;
}
}  // namespace

bool TLuRGBBits::PutPat(int x, int y, int w, int h, const unsigned char* pat) {
  int pitch;
  return PackedPitch(w, bitDepth_, pitch) && PutPatPitch(x, y, w, h, pat, pitch);
}

bool TLuRGBBits::PutPatPitch(int x, int y, int w, int h, const unsigned char* pat, int pitch) {
  if (!LuPutPat(x, y, w, h, pat, pitch, false, 0)) return false;
  MarkModified(x, y, int64_t{x} + w - 1, int64_t{y} + h - 1);
  return true;
}

bool TLuRGBBits::PasPat(int x, int y, int w, int h, const unsigned char* pat, std::uint32_t key) {
  int pitch;
  return PackedPitch(w, bitDepth_, pitch) && PasPatPitch(x, y, w, h, pat, pitch, key);
}

bool TLuRGBBits::PasPatPitch(int x, int y, int w, int h, const unsigned char* pat, int pitch, std::uint32_t key) {
  if (!LuPutPat(x, y, w, h, pat, pitch, true, key)) return false;
  MarkModified(x, y, int64_t{x} + w - 1, int64_t{y} + h - 1);
  return true;
}

bool TLuRGBBits::PasMPat(int x, int y, int w, int h, const unsigned char* pat, const unsigned char* mask,
                         int maskW, int maskH) {
  int pitch;
  if (!PackedPitch(w, bitDepth_, pitch) || !LuPutPatM(x, y, w, h, pat, pitch, mask, maskW, maskH)) return false;
  MarkModified(x, y, int64_t{x} + w - 1, int64_t{y} + h - 1);
  return true;
}

bool TLuRGBBits::GetPat(int x, int y, int w, int h, unsigned char* out) { return LuGetPat(x, y, w, h, out); }

namespace {
// The source rectangle lies wholly inside src.
bool InsideSource(const TLuRGBBits* src, int sx, int sy, int w, int h) {
  return sx >= 0 && sy >= 0 && int64_t{sx} + w <= src->Width() && int64_t{sy} + h <= src->Height();
}

// One copy between buffers: the source checked and locked, the destination
// clipped and locked by the primitive.
template <typename Put>
bool CopyFrom(TLuRGBBits* dst, TLuRGBBits* src, int sx, int sy, int w, int h, Put put) {
  if (!src || !src->Created() || !CompatibleFormat(src->PixFormat(), dst->PixFormat())) return false;
  if (!InsideSource(src, sx, sy, w, h)) return false;
  PixelLock lock(src);
  if (!lock) return false;
  const Byte* p = src->Bits() + static_cast<ptrdiff_t>(sy) * src->Pitch() + static_cast<ptrdiff_t>(sx) * src->BitDepth();
  return put(p, src->Pitch());
}
}  // namespace

bool TLuRGBBits::Draw(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h) {
  return CopyFrom(this, src, sx, sy, w, h, [&](const Byte* p, int pitch) {
    if (!LuPutPat(x, y, w, h, p, pitch, false, 0)) return false;
    MarkModified(x, y, int64_t{x} + w - 1, int64_t{y} + h - 1);
    return true;
  });
}

bool TLuRGBBits::ClipDraw(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h) {
  if (!src || !src->Created() || !CompatibleFormat(src->PixFormat(), pixFormat_) || reverse_) return false;
  // In 64 bits: the cuts of a huge rectangle do not fit an int.
  const int64_t l = sx, t = sy, r = l + w, b = t + h;
  const int64_t cutL = std::max<int64_t>(0, -l), cutT = std::max<int64_t>(0, -t);
  const int64_t cutR = std::max<int64_t>(0, r - src->Width()), cutB = std::max<int64_t>(0, b - src->Height());
  const int64_t nw = int64_t{w} - cutL - cutR, nh = int64_t{h} - cutT - cutB;
  if (nw < 1 || nh < 1) return true;
  const int64_t nx = x + cutL, ny = y + cutT;
  if (nx > INT32_MAX || ny > INT32_MAX) return true;  // lands wholly right of or below any buffer
  return Draw(static_cast<int>(nx), static_cast<int>(ny), src, static_cast<int>(l + cutL),
              static_cast<int>(t + cutT), static_cast<int>(nw), static_cast<int>(nh));
}

bool TLuRGBBits::DrawKey(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h, RvRGB key) {
  const std::uint32_t pixel = TLuRGBtoPixel(key);
  return CopyFrom(this, src, sx, sy, w, h, [&](const Byte* p, int pitch) {
    if (!LuPutPat(x, y, w, h, p, pitch, true, pixel)) return false;
    MarkModified(x, y, int64_t{x} + w - 1, int64_t{y} + h - 1);
    return true;
  });
}

bool TLuRGBBits::DrawTLKey(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h) {
  if (!src) return false;
  const std::uint32_t pixel = src->TopLeftGet();
  return CopyFrom(this, src, sx, sy, w, h, [&](const Byte* p, int pitch) {
    if (!LuPutPat(x, y, w, h, p, pitch, true, pixel)) return false;
    MarkModified(x, y, int64_t{x} + w - 1, int64_t{y} + h - 1);
    return true;
  });
}

bool TLuRGBBits::DrawMask(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h, const unsigned char* mask,
                          int maskW, int maskH) {
  return CopyFrom(this, src, sx, sy, w, h, [&](const Byte* p, int pitch) {
    if (!LuPutPatM(x, y, w, h, p, pitch, mask, maskW, maskH)) return false;
    MarkModified(x, y, int64_t{x} + w - 1, int64_t{y} + h - 1);
    return true;
  });
}
