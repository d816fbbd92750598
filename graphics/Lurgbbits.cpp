/*
 * Draws, copies, blends and filters pixels in a memory buffer, with a matching plane of one-byte
 * values that steers the masked blends. A public copy or blend checks its sources, locks them
 * where they are buffers and passes addresses to an Lu primitive, which clips to the destination
 * and runs a row kernel chosen by byte depth or pixel format. The public call then reports the
 * changed rectangle. Drawing needs Create first, and depth and format are fixed from then on.
 * Blend strength is set by a separate call, which must come before the rows.
 */
#include "graphics/Lurgbbits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "foundation/Rvmem.h"
#include "foundation/Rvstream.h"
#include "graphics/Rvbmp.h"
#include "graphics/Rvrgbcopy.h"
#include "graphics/Rvrgbeffect.h"
#include "platform/Cpufeatures.h"

namespace {

using Byte = unsigned char;
using std::int64_t;
using std::ptrdiff_t;

// One hook serves all buffers, and its sender argument tells which one was overrun. As a static
// inside a function it is built at first use, so it can be set while other static objects are
// still being built.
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
  // The visible part, in buffer coordinates; ClipTo leaves w and h at 1 or more.
  int x, y, w, h;
  // How many pixels or rows were cut, which is what a source has to skip. The bottom cut is not
  // kept, because rows are read from the top and the loop simply ends after h of them.
  int64_t left, top, right;
};

// In 64 bits, so that no x + w wraps. False when nothing is left.
bool ClipTo(int x, int y, int w, int h, int width, int height, Clip& c) {
  // With x = -3, w = 10 and width = 5 the span -3..7 becomes 0..5, so w is 5, left is 3 and right
  // is 2. A zero or negative w or h ends in false too. The primitives answer true in that case:
  // drawing nothing is not a failure.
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
  // The offset is formed in 64 bits. Three pixels of 4 bytes and two rows of pitch 40 give 80 + 12
  // = 92 bytes. A pitch of 0 is allowed and makes all rows the same row.
  return p + static_cast<ptrdiff_t>(rows * pitch + pixels * bytes);
}

// Keeps coordinate differences within 65536, so the line walk's subtraction, error sum and + 1
// cannot overflow an int.
inline int ClampCoord(int v) { return std::clamp(v, -32768, 32768); }

// Saturates instead of wrapping: a far-off edge stays far off on the same side and is cut away
// later.
inline int ToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Lock for the time of a pixel access; unlocks on every way out.
class PixelLock {
 public:
  // Locks are counted, so a primitive may lock a buffer that its caller holds already. The result
  // is kept because a failed Lock must not be paired with an Unlock.
  explicit PixelLock(TLuRGBBits* b) : b_(b), ok_(b->Lock()) {}
  ~PixelLock() {
    if (ok_) b_->Unlock();
  }
  // A copy would unlock the same lock a second time.
  PixelLock(const PixelLock&) = delete;
  PixelLock& operator=(const PixelLock&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  TLuRGBBits* b_;
  bool ok_;
};

// A work row; empty when it cannot be had.
std::unique_ptr<Byte[]> WorkRow(std::size_t bytes) {
  // The nothrow form turns a lack of memory into an empty pointer, which the callers report as
  // false. The bytes are not initialised, so a row must be written before it is read.
  return std::unique_ptr<Byte[]>(new (std::nothrow) Byte[bytes == 0 ? 1 : bytes]);
}

// The leftmost pixel is the highest bit: k = 10 reads byte 1, shifted right by 5.
inline bool MaskBit(const Byte* row, int64_t k) { return (row[k >> 3] >> (7 - (k & 7))) & 1; }

// Inclusive corners clamped, ordered and intersected with a width x height
// area; false when nothing is left.
bool ClipCorners(int& x1, int& y1, int& x2, int& y2, int width, int height) {
  // The arguments are changed in place, so a caller that needs the original corners must keep its
  // own copy. In a 10 x 10 area the corners (12, 5) and (-3, 2) become x 0..9 and y 2..5. Ordering
  // comes before the cut, since the cut expects the smaller value first.
  x1 = ClampCoord(x1);
  y1 = ClampCoord(y1);
  x2 = ClampCoord(x2);
  y2 = ClampCoord(y2);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width - 1);
  y2 = std::min(y2, height - 1);
  return x1 <= x2 && y1 <= y2;
}

// Zeroed memory of `bytes` followed by the guard area; null when memory runs
// out. Buffers and planes share the guard's size and value.
static_assert(TLuRGBBits::kGuardBytes == TLuAlpha::kGuardBytes && TLuRGBBits::kGuardByte == TLuAlpha::kGuardByte);
// The pixels start at zero because of calloc, and the block must go back through std::free. The
// guard follows directly after the last pixel, so a write running past the end changes it.
Byte* GuardedBlock(std::size_t bytes) {
  auto* block = static_cast<Byte*>(std::calloc(bytes + TLuRGBBits::kGuardBytes, 1));
  if (block) std::memset(block + bytes, TLuRGBBits::kGuardByte, TLuRGBBits::kGuardBytes);
  return block;
}

// A guarded block for w x h elements of `depth` bytes, their bytes in
// `bytes`; null when the size is refused or memory runs out.
Byte* GuardedBlock(int w, int h, int depth, std::size_t& bytes) {
  return LuPixelBlockBytes(w, h, depth, bytes) ? GuardedBlock(bytes) : nullptr;
}

// Looks at the guard only; it must run before the block is freed.
bool GuardIntact(const Byte* block, std::size_t bytes) {
  for (std::size_t i = 0; i < TLuRGBBits::kGuardBytes; ++i)
    if (block[bytes + i] != TLuRGBBits::kGuardByte) return false;
  return true;
}

// The id is padded with zeros to 16 bytes. A text of 16 or more characters fills the array without
// a terminator, so readers must go by the array's size and not look for a zero.
void StoreID(char (&id)[16], const AnsiString& text) {
  std::memset(id, 0, sizeof id);
  std::memcpy(id, text.c_str(), std::min<std::size_t>(sizeof id, static_cast<std::size_t>(text.Length())));
}

// The points of a line from (x1, y1) to (x2, y2), both ends included, after
// clamping the coordinates to -32768..32768: one point per step along the
// longer axis, walked with y never decreasing. Buffers and planes draw the
// same points.
template <typename Plot>
void LineWalk(int x1, int y1, int x2, int y2, Plot plot) {
  // Clamping comes first, so a line with a far-off end is walked between its clamped ends and can
  // take a different slope.
  x1 = ClampCoord(x1);
  y1 = ClampCoord(y1);
  x2 = ClampCoord(x2);
  y2 = ClampCoord(y2);
  // Walking downwards from either end makes a line and its reverse give the same points.
  if (y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Both lengths count points, not distances. From (0, 0) to (4, 1) dx is 5 and dy is 2; the error
  // runs 2, 4, 6, and at 6 it drops to 1 and y moves, giving (0,0) (1,0) (2,0) (3,1) (4,1).
  const int dx = std::abs(x2 - x1) + 1, dy = y2 - y1 + 1, sx = x1 < x2 ? 1 : -1;
  int err = 0, x = x1, y = y1;
  plot(x, y);
  // Over the whole walk the shorter axis moves exactly its length minus one times, so the walk
  // lands on the end point and the loop stops.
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
    // The end point is left to the call after the loop. A line of one point therefore plots that
    // point twice, and plot must give the same result when repeated.
    if (x == x2 && y == y2) break;
    plot(x, y);
  }
  plot(x2, y2);
}

}  // namespace

bool LuPixelBlockBytes(int w, int h, int bytesPerPixel, std::size_t& bytes) {
  // The sides are limited before they are multiplied, and the product is compared in 64 bits
  // before it is narrowed. On false the output is left as it was; 2 x 3 pixels of 4 bytes give 24.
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

// An overrun found here still reaches the hook, with the object already being destroyed as its
// sender. A handler should do no more than note it.
TLuRGBBits::~TLuRGBBits() {
  if (created_) TLuRGBBits::Release();
}

void TLuRGBBits::SetID(const AnsiString& id) { StoreID(id_, id); }

// The length is given explicitly, since a full id has no terminator.
AnsiString TLuRGBBits::GetID() const { return AnsiString(id_, static_cast<int>(sizeof id_)); }

// Ignored once the buffer exists, because its block and pitch were sized for the old depth.
void TLuRGBBits::SetBitDepth(RvBitDepth depth) {
  if (created_) return;
  bitDepth_ = depth;
  // A format that already fits is kept: setting 16 bits on a buffer marked pf16_555 leaves it 555.
  // Otherwise the depth's default format is taken, so the order in which the two properties are
  // set matters little.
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
  // The format wins over the depth here: pf32_8888 set on a 24-bit buffer moves the depth to 32
  // bits.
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

// The depth value is also the number of bytes per pixel, 1 to 4. Both values index the kernel
// tables, so these limits keep the lookups inside them.
bool TLuRGBBits::SetProcs() { return bitDepth_ >= 1 && bitDepth_ <= 4 && pixFormat_ <= 7; }

// Returns to the state of a fresh buffer: nothing pending and changes reported at once. An open
// ModifiedOff is forgotten as well.
void TLuRGBBits::ForgetModified() {
  modifiedPending_ = false;
  modifiedSwitch_ = true;
  modifiedOffCount_ = 0;
  modified_ = RvRect();
}

void TLuRGBBits::EnterCreated(bool attached) {
  locked_ = false;
  lockCount_ = 0;
  ForgetModified();
  attached_ = attached;
  created_ = true;
}

bool TLuRGBBits::Create() {
  // A second Create is refused and does not replace the pixels; Release has to come first.
  if (created_ || !ChkDepthAndFormat(bitDepth_, pixFormat_)) return false;
  if (width_ <= 0 || height_ <= 0 || bitDepth_ < 1 || bitDepth_ > 4 || pixFormat_ < 1 || pixFormat_ > 7)
    return created_;
  std::size_t bytes = 0;
  Byte* block = GuardedBlock(width_, height_, bitDepth_, bytes);
  if (!block) return false;
  block_ = block;
  blockPixelBytes_ = bytes;
  bits_ = block;
  // Rows of an owned block have no padding, so the pitch is exactly the bytes of one row.
  pitch_ = bitDepth_ * width_;
  if (!SetProcs()) {
    std::free(block_);
    block_ = bits_ = nullptr;
    return false;
  }
  EnterCreated(false);
  return true;
}

// Called while the block is still allocated, so the hook may look at the pixels. The flag is set
// before the hook runs and is therefore visible to it.
void TLuRGBBits::CheckGuard(const unsigned char* block, std::size_t pixelBytes) {
  if (GuardIntact(block, pixelBytes)) return;
  overrun_ = true;
  if (BitsHook()) BitsHook()(this);
}

void TLuRGBBits::Release() {
  if (!created_) return;
  // Open locks are dropped one by one. The break keeps the loop from running forever if Unlock
  // should refuse.
  while (locked_)
    if (!Unlock()) break;
  // Only a block this object allocated is checked and freed.
  if (block_) {
    CheckGuard(block_, blockPixelBytes_);
    std::free(block_);
    block_ = nullptr;
    blockPixelBytes_ = 0;
  }
  bits_ = nullptr;
  created_ = false;
}

// Before Create this only records the size. Afterwards the buffer gets a new zeroed block and the
// old picture is not carried over.
bool TLuRGBBits::Resize(int w, int h) {
  if (w < 1 || h < 1 || w > kLuMaxSide || h > kLuMaxSide) return false;
  if (!created_) {
    width_ = w;
    height_ = h;
    return true;
  }
  // While the buffer is locked somebody may hold an address into the block, and pixels that are
  // not its own cannot be replaced by a new block.
  if (attached_ || locked_ || !block_) return false;
  std::size_t bytes = 0;
  // The new block is obtained before the old one is given up, so a lack of memory leaves the
  // buffer and its picture unchanged.
  Byte* block = GuardedBlock(w, h, bitDepth_, bytes);
  if (!block) return false;
  CheckGuard(block_, blockPixelBytes_);
  std::free(block_);
  block_ = bits_ = block;
  blockPixelBytes_ = bytes;
  pitch_ = bitDepth_ * w;
  ForgetModified();  // nothing of the old size stays marked
  width_ = w;
  height_ = h;
  return true;
}

// Calls nest: the buffer counts as locked until Unlock has been called as often as Lock.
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

// The buffer has no device context. Asking for one fails, while giving one back reports success
// because there is nothing to undo.
bool TLuRGBBits::HaveDC() { return false; }
bool TLuRGBBits::GetDC(void** /*dc*/) { return false; }
bool TLuRGBBits::ReleaseDC(void* /*dc*/) { return true; }

// ---------------------------------------------------------------------------
// Modified rectangle.

void TLuRGBBits::Change() {
  if (onChange_) onChange_(this);
}

// The pending mark is cleared before the callback and the rectangle only after it, so the handler
// can still read which area changed.
void TLuRGBBits::ModifiedFlush() {
  modifiedPending_ = false;
  Change();
  modified_ = RvRect();
}

void TLuRGBBits::SetModified(const RvRect* r) {
  if (!created_ || !r) return;
  // While reporting is off the rectangles are merged into one, so a later report covers all of
  // them together. With reporting on the new rectangle stands alone.
  const RvRect next = modifiedPending_ ? RvUnionRect(modified_, *r) : *r;
  // Callers may pass their uncut rectangle, since the part outside the buffer is removed here.
  // With reporting on, the callback runs even if nothing of it is left.
  modified_ = RvIntersectRect(next, RvRect(0, 0, width_, height_));
  if (modifiedSwitch_)
    ModifiedFlush();
  else
    modifiedPending_ = true;
}

// Takes inclusive corners in either order and makes a rectangle with exclusive right and bottom
// edges: (5, 2) and (3, 8) become left 3, top 2, right 6, bottom 9. The + 1 is done in 64 bits so
// that the largest coordinate does not wrap.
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

// Calls nest. Two ModifiedOff calls bring the count to 2, the first ModifiedOn leaves 1 and stays
// silent, and the second reaches 0 and reports what was gathered in between as one change.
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
    // Without a pending change, switching back on makes no callback.
    if (modifiedPending_) ModifiedFlush();
    modifiedOffCount_ = 0;
  } else if (!on && modifiedSwitch_ && modifiedOffCount_ == 0) {
    // A direct switch-off counts as one ModifiedOff, so a single ModifiedOn ends it.
    modifiedOffCount_ = 1;
  }
  modifiedSwitch_ = on;
}

// ---------------------------------------------------------------------------
// Pixel values, clearing, clipping.

std::uint32_t TLuRGBBits::TLuRGBtoPixel(RvRGB colour) const {
  // A format outside the table, or one without a converter, gives 0 instead of a call through a
  // null pointer.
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
  // Cleared row by row through PixelAt, so bytes between the end of a row and the next pitch step
  // are not touched.
  for (int y = 0; y < height_; ++y) RvMemset(PixelAt(0, y), 0, rowBytes);
  SetModified();
}

void TLuRGBBits::ClipRect(RvRect rect, RvRect bound, int& cutLeft, int& cutTop, int& cutRight, int& cutBottom) {
  // Each cut only grows: the values passed in are lower limits, so the caller must set them first
  // and can run several bounds one after another. A left edge of -5 against a bound of 0 asks for
  // a cut of at least 5.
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
  LineWalk(x1, y1, x2, y2, [&](int x, int y) {
    // Points are tested one by one and not clipped beforehand, so the visible part of a line has
    // the same points as the full line.
    if (x >= 0 && x < width_ && y >= 0 && y < height_) set(PixelAt(x, y), pixel);
  });
  return true;
}

bool TLuRGBBits::LuBoxFill(int x1, int y1, int x2, int y2, std::uint32_t pixel) {
  if (!created_ || bitDepth_ > 4) return false;
  const RvFillRowProc fill = RGBFillProcTable[bitDepth_];
  if (!fill) return false;
  PixelLock lock(this);
  if (!lock) return false;
  // A box wholly outside draws nothing and still counts as success.
  if (ClipCorners(x1, y1, x2, y2, width_, height_))
    for (int y = y1; y <= y2; ++y) fill(PixelAt(x1, y), pixel, static_cast<unsigned>(x2 - x1 + 1));
  return true;
}

bool TLuRGBBits::LuPutPat(int x, int y, int w, int h, const unsigned char* pat, int pitch, bool useKey,
                          std::uint32_t key) {
  // With the reverse flag set, plain and keyed copies are both mirrored by the other method, so
  // callers need not look at the flag.
  if (reverse_) return LuPutPatR(x, y, w, h, pat, pitch, useKey, key);
  if (!created_ || bitDepth_ < 1 || bitDepth_ > 4) return false;
  const RvKeyRowProc keyed = useKey ? RGBKeyColorProcTable[bitDepth_] : nullptr;
  if (useKey && !keyed) return false;
  Clip c;
  // Checked after the arguments, so a missing kernel is reported as false even when the rectangle
  // is not visible.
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
  // Refuses to run on a buffer that is not set to reverse, so it cannot mirror by accident when
  // called directly.
  if (!reverse_ || !created_ || bitDepth_ < 1 || bitDepth_ > 4) return false;
  const RvRowProc reversed = RGBReverseProcTable[bitDepth_];
  const RvKeyRowProc keyed = useKey ? RGBRevKeyColorProcTable[bitDepth_] : nullptr;
  if (!reversed || (useKey && !keyed)) return false;
  Clip c;
  // With width 10, x = 7 and w = 5 the columns 7 to 9 are visible and right is 2. Pattern pixel 0
  // would land on column 11, so the row starts at pixel 2, which lands on column 9, and runs on to
  // pixel 4 on column 7.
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

// Copies the pattern pixels whose mask bit is set. The mask repeats over the pattern every maskW
// columns and maskH rows, so it may be smaller than the pattern.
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
  // Mask rows are padded to whole bytes: a mask 10 pixels wide takes 2 bytes per row.
  const int64_t maskRow = (int64_t{maskW} + 7) / 8;
  const int64_t right = int64_t{x} + w, bottom = int64_t{y} + h;
  // A rectangle wholly inside goes to the row kernel. That kernel starts at the first mask bit of
  // a row, which is why a rectangle cut at the side takes the slower way below.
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
  // With width 10, x = 7 and w = 5 mirrored, right is 12 and k runs from 2 to 4, landing on
  // columns 9, 8 and 7. Unmirrored with x = -3 and w = 8, k runs from 3 to 7 and lands on columns
  // 0 to 4.
  const int64_t k0 = mirror ? std::max<int64_t>(0, right - width_) : std::max<int64_t>(0, -int64_t{x});
  const int64_t k1 = mirror ? std::min<int64_t>(w, right) : std::min<int64_t>(w, int64_t{width_} - x);
  for (int64_t r = r0; r < r1; ++r) {
    const Byte* m = mask + static_cast<ptrdiff_t>((r % maskH) * maskRow);
    const Byte* s = pat + static_cast<ptrdiff_t>(r * pitch);
    // The row's address is taken at column 0 because col below is counted from the buffer's left
    // edge.
    Byte* d = PixelAt(0, static_cast<int>(y + r));
    for (int64_t k = k0; k < k1; ++k) {
      // The mask index uses k, the pattern's own column, so the mask does not shift when the
      // rectangle is cut.
      if (!MaskBit(m, k % maskW)) continue;
      const int64_t col = mirror ? right - 1 - k : x + k;
      mov(d + static_cast<ptrdiff_t>(col * bpp), s + static_cast<ptrdiff_t>(k * bpp));
    }
  }
  return true;
}

// Parts of the rectangle outside the buffer are left unwritten in the output, so a caller that may
// reach past an edge should fill it beforehand.
bool TLuRGBBits::LuGetPat(int x, int y, int w, int h, unsigned char* out) {
  if (!created_ || bitDepth_ < 1 || bitDepth_ > 4) return false;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  const int bpp = bitDepth_;
  // The output keeps the rows of the whole rectangle asked for.
  const int64_t outPitch = int64_t{w} * bpp;
  // With x = -2, w = 6 and 4 bytes per pixel an output row is 24 bytes long and the first copied
  // pixel goes to byte 8.
  Byte* o = out + static_cast<ptrdiff_t>(c.top * outPitch + c.left * bpp);
  PixelLock lock(this);
  if (!lock) return false;
  for (int r = 0; r < c.h; ++r, o += outPitch) RvMemcpy(o, PixelAt(c.x, c.y + r), static_cast<unsigned>(c.w * bpp));
  return true;
}

// Picks one of three ways: a plain copy for equal formats, one converter when either side is 24-
// or 32-bit, or two converters in a row. The reverse flag has no effect here.
bool TLuRGBBits::LuConvert(int x, int y, int w, int h, const unsigned char* src, RvPixFormat srcFormat,
                           int srcPitch) {
  if (!created_ || srcFormat > 7 || pixFormat_ > 7 || bitDepth_ < 1 || bitDepth_ > 4) return false;
  RvRowProc direct = nullptr, toTriple = nullptr, fromTriple = nullptr;
  const bool same = srcFormat == pixFormat_;
  if (!same) {
    // The table is chosen by the side that is 24- or 32-bit and indexed by the other one. For 565
    // to 555 neither side matches, so direct stays null and the two-step way is tried.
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
  // Bytes per source pixel, which can differ from the buffer's; the source must be skipped in its
  // own units.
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
      // The work row holds only the visible pixels, and is overwritten for the next row.
      toTriple(work.get(), src, n);
      fromTriple(dst, work.get(), n);
    }
  }
  return true;
}

// Source pixels are one-byte indices. The palette comes without a length, so it must have an entry
// for each index that occurs in the source.
bool TLuRGBBits::LuIndexColor(int x, int y, int w, int h, const unsigned char* src, const RGBQUAD* palette,
                              int srcPitch) {
  if (!created_ || pixFormat_ > 7) return false;
  const RvRowProc toDst = RGBQUADcpyToProcTable[pixFormat_];
  if (!toDst) return false;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  src = Skip(src, c.left, 1, c.top, srcPitch);
  std::unique_ptr<Byte[]> work;
  // Direct kernels exist here for 3 and 4 bytes only; other depths look the colours up into a
  // 4-byte work row and convert that.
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

// Both sources must be in the buffer's own format, because they are skipped by its pixel size. The
// strength runs from 0 to 128, so 64 is the even mix and has kernels that need no parameter.
bool TLuRGBBits::LuAlphaBlend(int x, int y, int w, int h, const unsigned char* src1, int pitch1,
                              const unsigned char* src2, int pitch2, int alpha) {
  if (!created_ || pixFormat_ > 7) return false;
  RvBlendProc blend;
  if (alpha == 64) {
    // The two half-blend families give the same bytes; the MMX one is the fast one.
    blend = (mmx_ ? RGBHalfMMXProcTable : RGBHalfProcTable)[pixFormat_];
  } else {
    // The kernels receive no alpha argument and rely on this call. The alpha plane's blend sets
    // the same parameter, so it has to be set anew before the rows of each blend.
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

// The rows of the buffer are both operand and result of the kernel. The source is taken to be in
// the buffer's format.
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
  // The three converters return the row they wrote, which the blends use as the kernel's operand.
  RvRowProc srcToQuad, dstToQuad, quadToDst;
  int srcBytes;
};

bool PickMaskKernels(RvPixFormat srcFormat, RvPixFormat dstFormat, MaskKernels& k) {
  if (srcFormat > 7 || dstFormat > 7) return false;
  k.srcToQuad = RGBQUADcpyFromProcTable[srcFormat];
  k.dstToQuad = RGBQUADcpyFromProcTable[dstFormat];
  k.quadToDst = RGBQUADcpyToProcTable[dstFormat];
  k.srcBytes = FormatAndDepthTable[srcFormat];
  // One missing converter refuses the pair, even if the way finally taken would not have used it.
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
  // Equal pixel size alone is not enough: two 16-bit rows also have to be widened, since the
  // kernels work on 3 or 4 bytes per pixel.
  const bool direct = s == bpp && (s == 3 || s == 4);
  // On the way through work rows both operands are 4 bytes wide, so that case needs the 32-bit
  // kernel whatever the buffer's depth.
  const RvChannelProc kernel = direct && s == 3 ? k24 : k32;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  src = Skip(src, c.left, s, c.top, srcPitch);
  alpha = Skip(alpha, c.left, 1, c.top, alphaPitch);
  const std::size_t n = static_cast<std::size_t>(c.w);
  // An empty pointer also means that the row needs no conversion. For a 32-bit source on a 16-bit
  // buffer only dstWork is made: the target row is widened, blended and narrowed again.
  std::unique_ptr<Byte[]> srcWork, dstWork;
  if (!direct && s != 4 && !(srcWork = WorkRow(n * 4))) return false;
  if (!direct && bpp != 4 && !(dstWork = WorkRow(n * 4))) return false;
  // The work rows are obtained before the lock and before the first pixel changes, so a lack of
  // memory leaves the picture untouched.
  PixelLock lock(this);
  if (!lock) return false;
  for (int r = 0; r < c.h; ++r, src += srcPitch, alpha += alphaPitch) {
    Byte* dst = PixelAt(c.x, c.y + r);
    const Byte* sp = src;
    if (srcWork) sp = static_cast<const Byte*>(k.srcToQuad(srcWork.get(), src, c.w));
    Byte* dp = dst;
    // The old pixels have to be widened too, because the blend mixes the source into what is
    // already there.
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
  // The formats are checked before the rate is set, although AlphaMaskRows checks them again, so a
  // refused call does not change the kernels' parameter.
  if (!created_ || !PickMaskKernels(srcFormat, pixFormat_, k)) return false;
  SetDoubleAlphaParam(rate);
  return AlphaMaskRows(x, y, w, h, src, srcPitch, srcFormat, alpha, alphaPitch,
                       mmx_ ? RGBDoubleAlphaOutChannel_MMX : RGBDoubleAlphaOutChannel,
                       mmx_ ? RGBDoubleAlphaOutChannel32_MMX : RGBDoubleAlphaOutChannel32);
}

bool TLuRGBBits::LuAlphaMask(int x, int y, int w, int h, const unsigned char* src, int srcPitch,
                             RvPixFormat srcFormat) {
  // Only pf32_8888 carries alpha values in its pixels; other sources are simply converted and
  // cover the rectangle fully.
  if (srcFormat != pf32_8888) return LuConvert(x, y, w, h, src, srcFormat, srcPitch);
  if (!created_) return false;
  MaskKernels k;
  if (!PickMaskKernels(srcFormat, pixFormat_, k)) return false;
  const RvAddProc kernel = mmx_ ? RGBAlphaInChannel_MMX : RGBAlphaInChannel;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  src = Skip(src, c.left, 4, c.top, srcPitch);
  std::unique_ptr<Byte[]> dstWork;
  // The source has 4 bytes per pixel here by definition, so only the buffer's side may need a work
  // row.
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

// Lays src2 over src1 through the plane and puts the result into the buffer, whose old pixels play
// no part. Both sources are read in srcFormat.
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
      // The kernel blends into its first operand, so src1 must be in place before src2 is laid
      // over it.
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
  // A single point outside is reported as false, unlike lines and boxes, which are cut without
  // complaint.
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return false;
  PixelLock lock(this);
  if (!lock) return false;
  PointSetProcTable[bitDepth_](PixelAt(x, y), pixel);
  SetModified(x, y, x, y);
  return true;
}

// The answer 0 for a point outside or a missing buffer cannot be told from a stored pixel value of
// 0.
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
  // The box around both ends is marked, not the single points; SetModified orders the corners and
  // cuts them.
  SetModified(x1, y1, x2, y2);
  return drawn;
}

bool TLuRGBBits::Box(int x1, int y1, int x2, int y2, std::uint32_t pixel) {
  if (!created_) return false;
  // Held over all edges; the lock taken inside each LuLine only raises the count.
  PixelLock lock(this);
  if (!lock) return false;
  x1 = ClampCoord(x1);
  y1 = ClampCoord(y1);
  x2 = ClampCoord(x2);
  y2 = ClampCoord(y2);
  bool ok;
  // A box without width or height is one line, so its points are not drawn twice.
  if (x1 == x2 || y1 == y2) {
    ok = LuLine(x1, y1, x2, y2, pixel);
  } else {
    ok = LuLine(x1, y1, x2, y1, pixel);
    // The call stands before && ok, so that an edge is drawn even if an earlier one failed, while
    // the failure is still remembered.
    ok = LuLine(x1, y1, x1, y2, pixel) && ok;
    ok = LuLine(x1, y2, x2, y2, pixel) && ok;
    ok = LuLine(x2, y1, x2, y2, pixel) && ok;
  }
  SetModified(x1, y1, x2, y2);
  return ok;
}

bool TLuRGBBits::BoxFill(int x1, int y1, int x2, int y2, std::uint32_t pixel) {
  if (!LuBoxFill(x1, y1, x2, y2, pixel)) return false;
  // LuBoxFill clips its own copies, so these are still the caller's corners.
  SetModified(x1, y1, x2, y2);
  return true;
}

namespace {
// The pitch of a packed pattern row; false when it does not fit an int.
bool PackedPitch(int w, int bytes, int& pitch) {
  // Six hundred million pixels of 4 bytes would give 2.4 thousand million, more than an int holds;
  // such a width is refused and does not wrap to a negative pitch.
  const int64_t p = int64_t{w} * bytes;
  if (p > INT32_MAX || p < INT32_MIN) return false;
  pitch = static_cast<int>(p);
  return true;
}
}  // namespace

// The pattern's rows follow each other without padding. If they have padding, PutPatPitch takes
// the real distance between rows.
bool TLuRGBBits::PutPat(int x, int y, int w, int h, const unsigned char* pat) {
  int pitch;
  return PackedPitch(w, bitDepth_, pitch) && PutPatPitch(x, y, w, h, pat, pitch);
}

bool TLuRGBBits::PutPatPitch(int x, int y, int w, int h, const unsigned char* pat, int pitch) {
  if (!LuPutPat(x, y, w, h, pat, pitch, false, 0)) return false;
  // The uncut rectangle is passed on, with its last column and row counted in 64 bits.
  MarkModified(x, y, int64_t{x} + w - 1, int64_t{y} + h - 1);
  return true;
}

// The key is a pixel value in the buffer's format, not an RGB colour; DrawKey does that
// conversion.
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
  // The formats must be compatible because the primitive copies raw pixel values. ConvertCopy is
  // the way for differing formats.
  if (!src || !src->Created() || !CompatibleFormat(src->PixFormat(), dst->PixFormat())) return false;
  // A source rectangle that reaches outside is refused and not cut; ClipDraw cuts it first.
  if (!InsideSource(src, sx, sy, w, h)) return false;
  PixelLock lock(src);
  if (!lock) return false;
  const Byte* p = src->Bits() + static_cast<ptrdiff_t>(sy) * src->Pitch() + static_cast<ptrdiff_t>(sx) * src->BitDepth();
  // The source stays locked until put returns, since p points into its pixels.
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
  // Mirrored drawing is refused: the cuts below shift the target by what was cut on the source's
  // left, which fits unmirrored drawing only.
  if (!src || !src->Created() || !CompatibleFormat(src->PixFormat(), pixFormat_) || reverse_) return false;
  // In 64 bits: the cuts of a huge rectangle do not fit an int.
  const int64_t l = sx, t = sy, r = l + w, b = t + h;
  // With sx = -4, w = 10 and a source 5 wide, cutL is 4 and cutR is 1. Five columns from source
  // column 0 are left, and they land at x + 4.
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
  // The colour is turned into a pixel value once, in this buffer's format; compatible formats let
  // it be compared with the source's raw pixels.
  const std::uint32_t pixel = TLuRGBtoPixel(key);
  return CopyFrom(this, src, sx, sy, w, h, [&](const Byte* p, int pitch) {
    if (!LuPutPat(x, y, w, h, p, pitch, true, pixel)) return false;
    MarkModified(x, y, int64_t{x} + w - 1, int64_t{y} + h - 1);
    return true;
  });
}

bool TLuRGBBits::DrawTLKey(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h) {
  if (!src) return false;
  // The key comes from the corner of the whole source, not of the rectangle at (sx, sy), so
  // several pictures in one buffer share it.
  const std::uint32_t pixel = src->TopLeftGet();
  return CopyFrom(this, src, sx, sy, w, h, [&](const Byte* p, int pitch) {
    if (!LuPutPat(x, y, w, h, p, pitch, true, pixel)) return false;
    MarkModified(x, y, int64_t{x} + w - 1, int64_t{y} + h - 1);
    return true;
  });
}

bool TLuRGBBits::DrawMask(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h, const unsigned char* mask,
                          int maskW, int maskH) {
  // The mask begins at the top-left of the copied rectangle and not at that of the source buffer.
  return CopyFrom(this, src, sx, sy, w, h, [&](const Byte* p, int pitch) {
    if (!LuPutPatM(x, y, w, h, p, pitch, mask, maskW, maskH)) return false;
    MarkModified(x, y, int64_t{x} + w - 1, int64_t{y} + h - 1);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Blends between buffers.

namespace {

// A rectangle of (x, y, w, h) read from one or more sources: every source
// rectangle (and the plane read with it) cuts it alike, so that all of them
// stay in step. In 64 bits, so that no sx + w wraps.
class SourceClip {
 public:
  // Call Against once per source or plane, then Apply once, and only then read the results. Apply
  // changes the rectangle itself, so a second call would cut it again.
  SourceClip(int x, int y, int w, int h) : x_(x), y_(y), w_(w), h_(h) {}

  // The rectangle at (sx, sy) of a source of width x height.
  void Against(int sx, int sy, int width, int height) {
    // The largest cut wins on each side. For w = 10, one source at sx = -2 cuts 2 on the left and
    // another at 95 of 100 cuts 5 on the right. Three columns are left, read from column 0 of the
    // first and 97 of the second.
    left_ = std::max<int64_t>(left_, -int64_t{sx});
    top_ = std::max<int64_t>(top_, -int64_t{sy});
    right_ = std::max<int64_t>(right_, int64_t{sx} + w_ - width);
    bottom_ = std::max<int64_t>(bottom_, int64_t{sy} + h_ - height);
  }
  // False when nothing is left to draw.
  bool Apply() {
    // The target moves by the same cut that Sx and Sy add to the source positions, so a source
    // pixel keeps its place on the target.
    x_ += left_;
    y_ += top_;
    w_ -= left_ + right_;
    h_ -= top_ + bottom_;
    // What lands beyond the largest coordinate lies outside every buffer.
    return w_ >= 1 && h_ >= 1 && x_ <= INT32_MAX && y_ <= INT32_MAX;
  }
  // The casts fit only after Apply has returned true.
  int X() const { return static_cast<int>(x_); }
  int Y() const { return static_cast<int>(y_); }
  int W() const { return static_cast<int>(w_); }
  int H() const { return static_cast<int>(h_); }
  // The last column and row, inclusive; 64-bit so that they never wrap.
  int64_t Right() const { return x_ + w_ - 1; }
  int64_t Bottom() const { return y_ + h_ - 1; }
  // A source position after the cuts.
  int Sx(int sx) const { return static_cast<int>(sx + left_); }
  int Sy(int sy) const { return static_cast<int>(sy + top_); }

 private:
  int64_t x_, y_, w_, h_;
  int64_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

// Treats a null pointer and a buffer without pixels alike, so one test covers both.
bool Made(const TLuRGBBits* b) { return b && b->Created(); }
bool Made(const TLuAlpha* a) { return a && a->Created(); }

// Address of (x, y) in a locked buffer or a plane.
const Byte* SourceAt(const TLuRGBBits* b, int x, int y) {
  return b->Bits() + static_cast<ptrdiff_t>(y) * b->Pitch() + static_cast<ptrdiff_t>(x) * b->BitDepth();
}
const Byte* SourceAt(const TLuAlpha* a, int x, int y) {
  return a->Bits() + static_cast<ptrdiff_t>(y) * a->Pitch() + x;
}

}  // namespace

// Copies between differing formats. The source edges are cut here and the target's in LuConvert,
// so neither rectangle has to fit.
bool TLuRGBBits::ConvertCopy(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h) {
  if (!created_ || !Made(src)) return false;
  SourceClip c(x, y, w, h);
  c.Against(sx, sy, src->Width(), src->Height());
  if (!c.Apply()) return true;
  PixelLock lock(src);
  if (!lock) return false;
  if (!LuConvert(c.X(), c.Y(), c.W(), c.H(), SourceAt(src, c.Sx(sx), c.Sy(sy)), src->PixFormat(), src->Pitch()))
    return false;
  MarkModified(c.X(), c.Y(), c.Right(), c.Bottom());
  return true;
}

bool TLuRGBBits::AlphaBlend(int x, int y, TLuRGBBits* s1, int sx1, int sy1, TLuRGBBits* s2, int sx2, int sy2, int w,
                            int h, int alpha) {
  // At the two ends of the range one source is copied as it stands and the other is not looked at,
  // so it may even be null.
  if (alpha == 0) return Draw(x, y, s1, sx1, sy1, w, h);
  if (alpha == 128) return Draw(x, y, s2, sx2, sy2, w, h);
  if (alpha < 0 || alpha > 128 || !created_ || !Made(s1) || !Made(s2)) return false;
  if (!CompatibleFormat(s1->PixFormat(), pixFormat_) || !CompatibleFormat(s2->PixFormat(), pixFormat_)) return false;
  SourceClip c(x, y, w, h);
  // Cut by both sources before any address is formed; otherwise the second could be read outside
  // its rows.
  c.Against(sx1, sy1, s1->Width(), s1->Height());
  c.Against(sx2, sy2, s2->Width(), s2->Height());
  if (!c.Apply()) return true;
  PixelLock lock1(s1);
  if (!lock1) return false;
  // Both arguments may be the same buffer, as its locks are counted.
  PixelLock lock2(s2);
  if (!lock2) return false;
  if (!LuAlphaBlend(c.X(), c.Y(), c.W(), c.H(), SourceAt(s1, c.Sx(sx1), c.Sy(sy1)), s1->Pitch(),
                    SourceAt(s2, c.Sx(sx2), c.Sy(sy2)), s2->Pitch(), alpha))
    return false;
  MarkModified(c.X(), c.Y(), c.Right(), c.Bottom());
  return true;
}

bool TLuRGBBits::AlphaBlend(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h, int alpha) {
  if (alpha == 0) return true;
  if (alpha == 128) return Draw(x, y, src, sx, sy, w, h);
  // The buffer is its own first source at the target position. For x = -5 the cut against this
  // source is 5, so drawing starts at column 0 and the other source is read from sx + 5.
  return AlphaBlend(x, y, this, x, y, src, sx, sy, w, h, alpha);
}

namespace {

// The frame of the saturating blends: one compatible source, clipped and
// locked, handed to the primitive.
template <typename Put>
bool OneSource(TLuRGBBits* dst, int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h, Put put) {
  // The operands are combined as raw rows of one format, so an incompatible source is refused
  // here.
  if (!dst->Created() || !Made(src) || !CompatibleFormat(src->PixFormat(), dst->PixFormat())) return false;
  SourceClip c(x, y, w, h);
  c.Against(sx, sy, src->Width(), src->Height());
  if (!c.Apply()) return true;
  PixelLock lock(src);
  if (!lock) return false;
  if (!put(c.X(), c.Y(), c.W(), c.H(), SourceAt(src, c.Sx(sx), c.Sy(sy)), src->Pitch())) return false;
  // Marked only after the primitive has succeeded, with the cut rectangle.
  dst->SetModified(c.X(), c.Y(), ToInt(c.Right()), ToInt(c.Bottom()));
  return true;
}

}  // namespace

bool TLuRGBBits::SaturationAdd(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h) {
  return OneSource(this, x, y, src, sx, sy, w, h, [this](int cx, int cy, int cw, int ch, const Byte* p, int pitch) {
    return LuSaturationAdd(cx, cy, cw, ch, p, pitch);
  });
}

bool TLuRGBBits::SaturationSub(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h) {
  return OneSource(this, x, y, src, sx, sy, w, h, [this](int cx, int cy, int cw, int ch, const Byte* p, int pitch) {
    return LuSaturationSub(cx, cy, cw, ch, p, pitch);
  });
}

bool TLuRGBBits::DrawAlphaMask(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h, TLuAlpha* alpha) {
  if (!created_ || !Made(src) || !Made(alpha)) return false;
  SourceClip c(x, y, w, h);
  c.Against(sx, sy, src->Width(), src->Height());
  // The plane is read at the source's own position, so it lies over the source like a second
  // layer. Where one of them is smaller, nothing is drawn.
  c.Against(sx, sy, alpha->Width(), alpha->Height());
  if (!c.Apply()) return true;
  PixelLock lock(src);
  if (!lock) return false;
  const int px = c.Sx(sx), py = c.Sy(sy);
  if (!LuAlphaMask(c.X(), c.Y(), c.W(), c.H(), SourceAt(src, px, py), src->Pitch(), src->PixFormat(),
                   SourceAt(alpha, px, py), alpha->Pitch()))
    return false;
  MarkModified(c.X(), c.Y(), c.Right(), c.Bottom());
  return true;
}

bool TLuRGBBits::DrawAlphaMask(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h) {
  if (!created_ || !Made(src)) return false;
  SourceClip c(x, y, w, h);
  c.Against(sx, sy, src->Width(), src->Height());
  if (!c.Apply()) return true;
  PixelLock lock(src);
  if (!lock) return false;
  // A source without an alpha channel is accepted too and comes out as a converting copy.
  if (!LuAlphaMask(c.X(), c.Y(), c.W(), c.H(), SourceAt(src, c.Sx(sx), c.Sy(sy)), src->Pitch(), src->PixFormat()))
    return false;
  MarkModified(c.X(), c.Y(), c.Right(), c.Bottom());
  return true;
}

bool TLuRGBBits::DrawAlphaMask(int x, int y, TLuRGBBits* s1, int sx1, int sy1, TLuRGBBits* s2, int sx2, int sy2,
                               int w, int h, TLuAlpha* alpha) {
  if (!created_ || !Made(s1) || !Made(s2) || !Made(alpha)) return false;
  // s2 is read in s1's format: a narrower s2 would be read past its rows.
  if (!CompatibleFormat(s1->PixFormat(), s2->PixFormat())) return false;
  SourceClip c(x, y, w, h);
  c.Against(sx1, sy1, s1->Width(), s1->Height());
  c.Against(sx2, sy2, s2->Width(), s2->Height());
  // The plane belongs to s2 and is read at the position of s2; s1 has a position of its own.
  c.Against(sx2, sy2, alpha->Width(), alpha->Height());
  if (!c.Apply()) return true;
  PixelLock lock1(s1);
  if (!lock1) return false;
  PixelLock lock2(s2);
  if (!lock2) return false;
  const int px = c.Sx(sx2), py = c.Sy(sy2);
  if (!LuAlphaMask(c.X(), c.Y(), c.W(), c.H(), SourceAt(s1, c.Sx(sx1), c.Sy(sy1)), s1->Pitch(),
                   SourceAt(s2, px, py), s2->Pitch(), s1->PixFormat(), SourceAt(alpha, px, py), alpha->Pitch()))
    return false;
  MarkModified(c.X(), c.Y(), c.Right(), c.Bottom());
  return true;
}

bool TLuRGBBits::DrawDoubleAlphaMask(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h, TLuAlpha* alpha,
                                     int rate) {
  if (!created_ || !Made(src) || !Made(alpha)) return false;
  // The end values need no scaling: 0 draws nothing, and 128 leaves the plane's values as they
  // are, which is the plain masked blend.
  if (rate == 0) return true;
  if (rate == 128) return DrawAlphaMask(x, y, src, sx, sy, w, h, alpha);
  if (rate < 0 || rate > 128) return false;
  SourceClip c(x, y, w, h);
  c.Against(sx, sy, src->Width(), src->Height());
  c.Against(sx, sy, alpha->Width(), alpha->Height());
  if (!c.Apply()) return true;
  PixelLock lock(src);
  if (!lock) return false;
  const int px = c.Sx(sx), py = c.Sy(sy);
  if (!LuDoubleAlphaMask(c.X(), c.Y(), c.W(), c.H(), SourceAt(src, px, py), src->Pitch(), src->PixFormat(),
                         SourceAt(alpha, px, py), alpha->Pitch(), rate))
    return false;
  MarkModified(c.X(), c.Y(), c.Right(), c.Bottom());
  return true;
}

bool TLuRGBBits::IndexColorCopy(int x, int y, const unsigned char* src, const RGBQUAD* palette, int sx, int sy,
                                int w, int h, int srcPitch) {
  if (!created_ || !src || !palette) return false;
  // The source is bare memory of unknown size, so it cannot be cut here. The caller must make sure
  // that the part of the rectangle that lands inside the buffer exists in it.
  const Byte* p = src + static_cast<ptrdiff_t>(sy) * srcPitch + sx;
  if (!LuIndexColor(x, y, w, h, p, palette, srcPitch)) return false;
  MarkModified(x, y, int64_t{x} + w - 1, int64_t{y} + h - 1);
  return true;
}

// ---------------------------------------------------------------------------
// Whole-area effects.

template <typename Row>
bool TLuRGBBits::EffectRows(int x1, int y1, int x2, int y2, Row row) {
  // Runs row over each line of the clipped box with the pixel count and 3 or 4 bytes per pixel. A
  // 16-bit row is widened to 24 bits first and narrowed afterwards, so an effect needs no 16-bit
  // form of its own.
  if (!created_ || pixFormat_ > 7) return false;
  const RvRowProc widen = RGBTRIPLEcpyFromProcTable[pixFormat_];
  const RvRowProc narrow = RGBTRIPLEcpyToProcTable[pixFormat_];
  if (!widen || !narrow) return false;
  std::unique_ptr<Byte[]> work;
  // One row of the full width suffices for any box, since clipping leaves at most that many
  // pixels.
  if (bitDepth_ == bd16 && !(work = WorkRow(std::size_t{3} * static_cast<std::size_t>(width_)))) return false;
  PixelLock lock(this);
  if (!lock) return false;
  if (ClipCorners(x1, y1, x2, y2, width_, height_)) {
    const unsigned n = static_cast<unsigned>(x2 - x1 + 1);
    for (int y = y1; y <= y2; ++y) {
      Byte* p = PixelAt(x1, y);
      if (work) {
        widen(work.get(), p, n);
        row(work.get(), n, 3);
        narrow(p, work.get(), n);
      } else {
        row(p, n, static_cast<int>(bitDepth_));
      }
    }
  }
  // The whole buffer is reported as changed, not only the box.
  SetModified();
  return true;
}

bool TLuRGBBits::ToneChange(int x1, int y1, int x2, int y2, unsigned long tone) {
  // An unsigned long can be 64 bits wide; the kernels take 32.
  const auto t = static_cast<std::uint32_t>(tone);
  const RvToneProc tone24 = mmx_ ? RGBTone24_MMX : RGBTone24;
  const RvToneProc tone32 = mmx_ ? RGBTone32_MMX : RGBTone32;
  // Source and target are the same row, so the change is made in place.
  return EffectRows(x1, y1, x2, y2, [&](Byte* p, unsigned n, int bytes) { (bytes == 4 ? tone32 : tone24)(p, p, t, n); });
}

bool TLuRGBBits::Monochrome(int x1, int y1, int x2, int y2) {
  return EffectRows(x1, y1, x2, y2, [](Byte* p, unsigned n, int bytes) {
    if (bytes == 4)
      RGBMonochrome32(p, p, n);
    else
      RGBMonochrome24(p, p, n);
  });
}

namespace {

template <int Bytes>
void SepiaRow(Byte* p, unsigned n) {
  for (unsigned i = 0; i < n; ++i, p += Bytes) {
    // The bytes lie in the order blue, green, red. For 100, 150, 200 the sum s is 450, and the
    // results are 550 / 8 = 68, 600 / 5 = 120 and 650 / 4 = 162. The largest case, 1020 / 4 = 255,
    // still fits a byte.
    const unsigned b = p[0], g = p[1], r = p[2], s = b + g + r;
    p[0] = static_cast<Byte>((b + s) / 8);
    p[1] = static_cast<Byte>((g + s) / 5);
    p[2] = static_cast<Byte>((r + s) / 4);
  }
}

#if defined(__SSE2__)
// Four 32-bit pixels at once: blue and red sit in the even and odd 16-bit
// lanes of v & 0x00FF00FF, green in the even lanes of v >> 8; each channel
// plus the pixel's sum is divided as the high half of a product, which is
// exact for the sums of at most 4 x 255 that arise here.
inline __m128i Sepia4(__m128i v) {
  const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF), ones = _mm_set1_epi32(0x00010001);
  const __m128i lowByte = _mm_set1_epi32(0xFF), top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // mulhi keeps the upper 16 bits of a product, so a factor of 0x2000 divides by 8 and 0x4000 by
  // 4. The low half of each pixel is the blue lane and the high half the red one.
  const __m128i byEightFour = _mm_set1_epi32(0x40002000);  // x / 8 (blue), x / 4 (red)
  // 13108 / 65536 is slightly more than one fifth, so exact multiples of 5 do not fall one short:
  // 600 gives 120 and 1020 gives 204.
  const __m128i byFive = _mm_set1_epi32(13108);            // x / 5 (green)
  const __m128i br = _mm_and_si128(v, lowBytes);
  const __m128i g = _mm_and_si128(_mm_srli_epi32(v, 8), lowByte);
  // madd adds the blue and red lanes of a pixel into one 32-bit number, to which green is added.
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(br, ones), g);
  // The sum is at most 765 and fits 16 bits, so a copy in the upper half serves the red lane at
  // the same time as the blue one.
  const __m128i both = _mm_or_si128(sum, _mm_slli_epi32(sum, 16));
  const __m128i nbr = _mm_mulhi_epu16(_mm_add_epi16(br, both), byEightFour);
  const __m128i ng = _mm_mulhi_epu16(_mm_add_epi16(g, sum), byFive);
  // The results are at most 255, so they do not spill into neighbouring bytes; the highest byte is
  // taken unchanged from the input.
  return _mm_or_si128(_mm_or_si128(nbr, _mm_slli_epi32(ng, 8)), _mm_and_si128(v, top));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Tells SepiaRow below that the function was built. It may be called only after HasAvx2 has
// agreed, because its code uses AVX2 even if the rest of the program does not.
#define LU_SEPIA_AVX2 1
// The same lanes eight pixels at a time, on processors that have AVX2.
__attribute__((target("avx2"))) unsigned SepiaAvx2(Byte* p, unsigned n) {
  const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF), ones = _mm256_set1_epi32(0x00010001);
  const __m256i lowByte = _mm256_set1_epi32(0xFF), top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i byEightFour = _mm256_set1_epi32(0x40002000), byFive = _mm256_set1_epi32(13108);
  unsigned i = 0;
  // Only full groups of eight are handled. The return value is the number of pixels done, and the
  // caller finishes the rest.
  for (; i + 8 <= n; i += 8, p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i br = _mm256_and_si256(v, lowBytes);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 8), lowByte);
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(br, ones), g);
    const __m256i both = _mm256_or_si256(sum, _mm256_slli_epi32(sum, 16));
    const __m256i nbr = _mm256_mulhi_epu16(_mm256_add_epi16(br, both), byEightFour);
    const __m256i ng = _mm256_mulhi_epu16(_mm256_add_epi16(g, sum), byFive);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_or_si256(_mm256_or_si256(nbr, _mm256_slli_epi32(ng, 8)), _mm256_and_si256(v, top)));
  }
  return i;
}
#endif

template <>
void SepiaRow<4>(Byte* p, unsigned n) {
  // The three loops share one counter and use the same arithmetic. On an AVX2 processor 23 pixels
  // are split into 16, then 4, then 3 single ones.
  unsigned i = 0;
#ifdef LU_SEPIA_AVX2
  if (platform::HasAvx2()) {
    i = SepiaAvx2(p, n);
    // The function moved its own copy of the pointer, so it has to be advanced here as well.
    p += static_cast<std::size_t>(i) * 4;
  }
#endif
  for (; i + 4 <= n; i += 4, p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), Sepia4(v));
  }
  for (; i < n; ++i, p += 4) {
    const unsigned b = p[0], g = p[1], r = p[2], s = b + g + r;
    p[0] = static_cast<Byte>((b + s) / 8);
    p[1] = static_cast<Byte>((g + s) / 5);
    p[2] = static_cast<Byte>((r + s) / 4);
  }
}
#endif

template <int Bytes>
void NegativeRow(Byte* p, unsigned n) {
  for (unsigned i = 0; i < n; ++i, p += Bytes) {
    // Inverting the bits is the same as 255 minus the value. A fourth byte is left alone.
    p[0] = static_cast<Byte>(~p[0]);
    p[1] = static_cast<Byte>(~p[1]);
    p[2] = static_cast<Byte>(~p[2]);
  }
}

}  // namespace

bool TLuRGBBits::Sepia(int x1, int y1, int x2, int y2) {
  return EffectRows(x1, y1, x2, y2, [](Byte* p, unsigned n, int bytes) {
    if (bytes == 4)
      SepiaRow<4>(p, n);
    else
      SepiaRow<3>(p, n);
  });
}

bool TLuRGBBits::Negative(int x1, int y1, int x2, int y2) {
  return EffectRows(x1, y1, x2, y2, [](Byte* p, unsigned n, int bytes) {
    if (bytes == 4)
      NegativeRow<4>(p, n);
    else
      NegativeRow<3>(p, n);
  });
}

namespace {

// The frame of AlphaFill and AlphaFillRate: one row of the pixel value laid
// over the rectangle through the plane by `mask`.
template <typename Mask>
bool FillThrough(TLuRGBBits* dst, int x, int y, unsigned long pixel, int ax, int ay, int w, int h, TLuAlpha* alpha,
                 Mask mask) {
  const int depth = dst->BitDepth();
  const RvFillRowProc fill = depth <= 4 ? RGBFillProcTable[depth] : nullptr;
  // Only the fill is checked here; whether the format can be blended is decided by the primitive
  // that mask calls.
  if (!fill) return false;
  SourceClip c(x, y, w, h);
  c.Against(ax, ay, alpha->Width(), alpha->Height());
  if (!c.Apply()) return true;
  PixelLock lock(dst);
  if (!lock) return false;
  // The row is as wide as the cut rectangle, so its first pixel belongs to the first visible
  // column. The destination's own cut skips further into it.
  std::unique_ptr<Byte[]> row = WorkRow(static_cast<std::size_t>(c.W()) * static_cast<std::size_t>(depth));
  if (!row) return false;
  fill(row.get(), static_cast<std::uint32_t>(pixel), static_cast<unsigned>(c.W()));
  if (!mask(c.X(), c.Y(), c.W(), c.H(), row.get(), SourceAt(alpha, c.Sx(ax), c.Sy(ay)), alpha->Pitch())) return false;
  dst->SetModified(c.X(), c.Y(), ToInt(c.Right()), ToInt(c.Bottom()));
  return true;
}

}  // namespace

bool TLuRGBBits::AlphaFill(int x, int y, unsigned long pixel, int ax, int ay, int w, int h, TLuAlpha* alpha) {
  if (!created_ || !Made(alpha)) return false;
  return FillThrough(this, x, y, pixel, ax, ay, w, h, alpha,
                     [this](int cx, int cy, int cw, int ch, const Byte* row, const Byte* a, int aPitch) {
                       // Source pitch 0: every row of the rectangle takes the same colour row.
                       return LuAlphaMask(cx, cy, cw, ch, row, 0, pixFormat_, a, aPitch);
                     });
}

bool TLuRGBBits::AlphaFillRate(int x, int y, unsigned long pixel, int ax, int ay, int w, int h, TLuAlpha* alpha,
                               int rate) {
  if (!created_ || !Made(alpha)) return false;
  if (rate == 0) return true;
  if (rate == 128) return AlphaFill(x, y, pixel, ax, ay, w, h, alpha);
  if (rate < 0 || rate > 128) return false;
  return FillThrough(this, x, y, pixel, ax, ay, w, h, alpha,
                     [this, rate](int cx, int cy, int cw, int ch, const Byte* row, const Byte* a, int aPitch) {
                       // As in AlphaFill, pitch 0 repeats the single colour row.
                       return LuDoubleAlphaMask(cx, cy, cw, ch, row, 0, pixFormat_, a, aPitch, rate);
                     });
}

// ---------------------------------------------------------------------------
// The pixel buffer's class table, for buffers that screen definitions hold.

namespace {

template <std::size_t N>
platform::TEnumNames NamesOf(const char* const (&names)[N]) {
  platform::TEnumNames out;
  // A name's place in the array becomes its value, so the array must follow the enum's order
  // without gaps.
  for (std::size_t i = 0; i < N; ++i) out.items.emplace_back(names[i], static_cast<int>(i));
  return out;
}

}  // namespace

const platform::TEnumNames& RvBitDepthEnumNames() {
  static const platform::TEnumNames names = NamesOf(RvBitDepthNames);
  return names;
}

const platform::TEnumNames& RvPixFormatEnumNames() {
  static const platform::TEnumNames names = NamesOf(RvPixFormatNames);
  return names;
}

const platform::TClassInfo& TLuRGBBits::StaticClass() {
  using T = TLuRGBBits;
  // The static reference makes the registration run once, at the first call; later calls return
  // the same entry.
  static const platform::TClassInfo& info = platform::TClassBuilder<T, TComponent>("TLuRGBBits")
                                                .Int("Width", &T::Width, &T::SetWidth)
                                                .Int("Height", &T::Height, &T::SetHeight)
                                                .Enum("BitDepth", RvBitDepthEnumNames(), &T::BitDepth, &T::SetBitDepth)
                                                .Enum("PixFormat", RvPixFormatEnumNames(), &T::PixFormat, &T::SetPixFormat)
                                                .Bool("Reverse", &T::Reverse, &T::SetReverse)
                                                .Event("OnChange", &T::onChange_)
                                                .Register();
  return info;
}
VN_REGISTER_CLASS(TLuRGBBits)

// ---------------------------------------------------------------------------
// The alpha plane.

const platform::TClassInfo& TLuAlpha::StaticClass() {
  static const platform::TClassInfo& info = platform::TClassBuilder<TLuAlpha, TComponent>("TLuAlpha")
                                                .Int("Width", &TLuAlpha::Width, &TLuAlpha::SetWidth)
                                                .Int("Height", &TLuAlpha::Height, &TLuAlpha::SetHeight)
                                                .Register();
  return info;
}
VN_REGISTER_CLASS(TLuAlpha)

TLuAlpha::TLuAlpha(TComponent* owner) : TComponent(owner), mmx_(LuCPUID().IsMmxSupport()) {}

TLuAlpha::~TLuAlpha() {
  if (created_) TLuAlpha::Release();
}

void TLuAlpha::SetID(const AnsiString& id) { StoreID(id_, id); }

AnsiString TLuAlpha::GetID() const { return AnsiString(id_, static_cast<int>(sizeof id_)); }

// Unlike a pixel buffer, which starts at zero, a new plane starts at 255 throughout.
bool TLuAlpha::Create() {
  if (created_) return false;
  if (width_ <= 0 || height_ <= 0) return false;
  std::size_t bytes = 0;
  Byte* block = GuardedBlock(width_, height_, 1, bytes);
  if (!block) return false;
  block_ = bits_ = block;
  blockValues_ = bytes;
  pitch_ = width_;
  // Must be set before Cls, which does nothing on a plane that does not exist.
  created_ = true;
  Cls();
  return true;
}

void TLuAlpha::CheckGuard(const unsigned char* block, std::size_t values) {
  if (GuardIntact(block, values)) return;
  overrun_ = true;
  if (AlphaHook()) AlphaHook()(this);
}

void TLuAlpha::Release() {
  if (!created_) return;
  if (block_) {
    CheckGuard(block_, blockValues_);
    std::free(block_);
    block_ = nullptr;
    blockValues_ = 0;
  }
  bits_ = nullptr;
  created_ = false;
}

// Nothing of the old plane is kept: after a successful change of a created plane all values are
// 255 again.
bool TLuAlpha::Resize(int w, int h) {
  if (w < 1 || h < 1 || w > kLuMaxSide || h > kLuMaxSide) return false;
  if (!created_) {
    width_ = w;
    height_ = h;
    return true;
  }
  if (!block_) return false;
  std::size_t bytes = 0;
  Byte* block = GuardedBlock(w, h, 1, bytes);
  // Up to here nothing has been changed, so a lack of memory leaves the old plane usable.
  if (!block) return false;
  CheckGuard(block_, blockValues_);
  std::free(block_);
  block_ = bits_ = block;
  blockValues_ = bytes;
  pitch_ = w;
  width_ = w;
  height_ = h;
  Cls();
  return true;
}

bool TLuAlpha::GetDC(void** /*dc*/) { return false; }
bool TLuAlpha::ReleaseDC(void* /*dc*/) { return true; }

void TLuAlpha::Cls() { Fill(255); }

void TLuAlpha::Fill(unsigned char v) {
  if (!created_) return;
  // Row by row from At, with one byte per value.
  for (int y = 0; y < height_; ++y) RvMemset(At(0, y), v, static_cast<unsigned>(width_));
}

bool TLuAlpha::PSet(int x, int y, unsigned char v) {
  if (!created_ || x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  *At(x, y) = v;
  return true;
}

// Outside the plane the answer is 0, although a fresh plane holds 255.
unsigned char TLuAlpha::PGet(int x, int y) const {
  if (!created_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return *At(x, y);
}

bool TLuAlpha::Line(int x1, int y1, int x2, int y2, unsigned char v) {
  if (!created_) return false;
  LineWalk(x1, y1, x2, y2, [&](int x, int y) {
    // Uses the same walk as the pixel buffer, so a line in the plane covers the same points as one
    // drawn in a buffer of that size.
    if (x >= 0 && x < width_ && y >= 0 && y < height_) *At(x, y) = v;
  });
  return true;
}

bool TLuAlpha::BoxFill(int x1, int y1, int x2, int y2, unsigned char v) {
  if (!created_) return false;
  if (!ClipCorners(x1, y1, x2, y2, width_, height_)) return true;
  for (int y = y1; y <= y2; ++y) RvMemset(At(x1, y), v, static_cast<unsigned>(x2 - x1 + 1));
  return true;
}

bool TLuAlpha::ToneDown(int x1, int y1, int x2, int y2, int rate) {
  // The rate is a share of 128 and larger ones are refused, so a value can only stay or fall.
  if (!created_ || rate < 0 || rate > 128) return false;
  if (!ClipCorners(x1, y1, x2, y2, width_, height_)) return true;
  for (int y = y1; y <= y2; ++y) {
    Byte* p = At(x1, y);
    // At rate 64 a value of 200 becomes 12800 / 128 = 100; 128 keeps it and 0 clears it. The
    // division rounds down.
    for (int x = x1; x <= x2; ++x, ++p) *p = static_cast<Byte>(*p * rate / 128);
  }
  return true;
}

// Common frame of the one-source operations: it clips to the plane, skips what was cut from the
// source and calls row with target, source and count. A plane has no locks, so an address into it
// must not be kept across Resize or Release.
template <typename Row>
bool TLuAlpha::Rows(int x, int y, int w, int h, const unsigned char* src, int srcPitch, Row row) {
  if (!created_) return false;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  src = Skip(src, c.left, 1, c.top, srcPitch);
  for (int r = 0; r < c.h; ++r, src += srcPitch) row(At(c.x, c.y + r), src, static_cast<unsigned>(c.w));
  return true;
}

// The same for two sources, which skip the same cut and so stay in step.
template <typename Row>
bool TLuAlpha::Rows2(int x, int y, int w, int h, const unsigned char* src1, int pitch1, const unsigned char* src2,
                     int pitch2, Row row) {
  if (!created_) return false;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  src1 = Skip(src1, c.left, 1, c.top, pitch1);
  src2 = Skip(src2, c.left, 1, c.top, pitch2);
  for (int r = 0; r < c.h; ++r, src1 += pitch1, src2 += pitch2)
    row(At(c.x, c.y + r), src1, src2, static_cast<unsigned>(c.w));
  return true;
}

bool TLuAlpha::PutAlphaPitch(int x, int y, int w, int h, const unsigned char* src, int srcPitch) {
  if (!src) return false;
  return Rows(x, y, w, h, src, srcPitch, [](Byte* d, const Byte* s, unsigned n) { RvMemcpy(d, s, n); });
}

bool TLuAlpha::PutAlpha(int x, int y, int w, int h, const unsigned char* src) {
  // The values are packed, so a row is w bytes long.
  return PutAlphaPitch(x, y, w, h, src, w);
}

bool TLuAlpha::GetAlpha(int x, int y, int w, int h, unsigned char* dst) const {
  if (!created_ || !dst) return false;
  Clip c;
  if (!ClipTo(x, y, w, h, width_, height_, c)) return true;
  // dst keeps the rows of the whole rectangle asked for.
  Byte* o = dst + static_cast<ptrdiff_t>(c.top * w + c.left);
  // With x = -2 and w = 8 the first value goes to dst + 2, and the two bytes before it keep what
  // they held.
  for (int r = 0; r < c.h; ++r, o += w) RvMemcpy(o, At(c.x, c.y + r), static_cast<unsigned>(c.w));
  return true;
}

void TLuAlpha::ClipRect(RvRect rect, RvRect bound, int& cutLeft, int& cutTop, int& cutRight, int& cutBottom) {
  TLuRGBBits::ClipRect(rect, bound, cutLeft, cutTop, cutRight, cutBottom);
}

bool TLuAlpha::LuAlphaBlend(int x, int y, int w, int h, const unsigned char* src1, int pitch1,
                            const unsigned char* src2, int pitch2, int alpha) {
  // The even mix has one kernel, used with or without MMX, and needs no parameter; other strengths
  // must set theirs before the rows run.
  RvBlendProc blend = RGBHalf8;
  if (alpha != 64) {
    SetAlphaParam(alpha);
    blend = mmx_ ? RGBAlpha8_MMX : RGBAlpha8;
  }
  return Rows2(x, y, w, h, src1, pitch1, src2, pitch2,
               [blend](Byte* d, const Byte* a, const Byte* b, unsigned n) { blend(d, a, b, n); });
}

bool TLuAlpha::LuSaturationAdd(int x, int y, int w, int h, const unsigned char* src, int pitch) {
  const RvAddProc add = mmx_ ? RGBAdd8_MMX : RGBAdd8;
  return Rows(x, y, w, h, src, pitch, [add](Byte* d, const Byte* s, unsigned n) { add(d, s, n); });
}

bool TLuAlpha::LuSaturationSub(int x, int y, int w, int h, const unsigned char* src, int pitch) {
  const RvAddProc sub = mmx_ ? RGBSub8_MMX : RGBSub8;
  return Rows(x, y, w, h, src, pitch, [sub](Byte* d, const Byte* s, unsigned n) { sub(d, s, n); });
}

bool TLuAlpha::LuExtract(int x, int y, int w, int h, const unsigned char* src, int pitch, int offset) {
  const RvAlphaPlaneProc k = mmx_ ? RGBExtractAlpha_MMX : RGBExtractAlpha;
  return Rows(x, y, w, h, src, pitch, [k, offset](Byte* d, const Byte* s, unsigned n) { k(d, s, offset, n); });
}

bool TLuAlpha::LuSAdd(int x, int y, int w, int h, const unsigned char* src, int pitch, int v) {
  const RvAlphaPlaneProc k = mmx_ ? RGBSAddAlpha_MMX : RGBSAddAlpha;
  return Rows(x, y, w, h, src, pitch, [k, v](Byte* d, const Byte* s, unsigned n) { k(d, s, v, n); });
}

bool TLuAlpha::LuSSub(int x, int y, int w, int h, const unsigned char* src, int pitch, int v) {
  const RvAlphaPlaneProc k = mmx_ ? RGBSSubAlpha_MMX : RGBSSubAlpha;
  return Rows(x, y, w, h, src, pitch, [k, v](Byte* d, const Byte* s, unsigned n) { k(d, s, v, n); });
}

namespace {

// The source rectangle lies wholly inside the plane.
bool InsidePlane(const TLuAlpha* src, int sx, int sy, int w, int h) {
  // Negative sizes are refused too, since they could make an outside rectangle seem to fit.
  return sx >= 0 && sy >= 0 && w >= 0 && h >= 0 && int64_t{sx} + w <= src->Width() && int64_t{sy} + h <= src->Height();
}

}  // namespace

bool TLuAlpha::Draw(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h) {
  // The source must contain the whole rectangle; only the target side is cut. The state of this
  // plane is checked further down, in Rows.
  if (!Made(src) || !InsidePlane(src, sx, sy, w, h)) return false;
  return PutAlphaPitch(x, y, w, h, SourceAt(src, sx, sy), src->Pitch());
}

bool TLuAlpha::AlphaBlend(int x, int y, TLuAlpha* src1, int sx1, int sy1, TLuAlpha* src2, int sx2, int sy2, int w,
                          int h, int alpha) {
  if (!created_) return false;
  // The ends of the range copy one source and ignore the other.
  if (alpha == 0) return Draw(x, y, src1, sx1, sy1, w, h);
  if (alpha == 128) return Draw(x, y, src2, sx2, sy2, w, h);
  if (alpha < 0 || alpha > 128 || !Made(src1) || !Made(src2)) return false;
  SourceClip c(x, y, w, h);
  c.Against(sx1, sy1, src1->Width(), src1->Height());
  c.Against(sx2, sy2, src2->Width(), src2->Height());
  if (!c.Apply()) return true;
  return LuAlphaBlend(c.X(), c.Y(), c.W(), c.H(), SourceAt(src1, c.Sx(sx1), c.Sy(sy1)), src1->Pitch(),
                      SourceAt(src2, c.Sx(sx2), c.Sy(sy2)), src2->Pitch(), alpha);
}

bool TLuAlpha::AlphaBlend(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h, int alpha) {
  if (alpha == 0) return true;
  if (alpha == 128) return Draw(x, y, src, sx, sy, w, h);
  // This plane serves as the first source at the target position, so the result mixes src into the
  // values already there.
  return AlphaBlend(x, y, this, x, y, src, sx, sy, w, h, alpha);
}

bool TLuAlpha::SaturationAdd(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h) {
  if (!created_ || !Made(src)) return false;
  // The source is cut here, so unlike Draw a rectangle reaching beyond the source is accepted.
  SourceClip c(x, y, w, h);
  c.Against(sx, sy, src->Width(), src->Height());
  if (!c.Apply()) return true;
  return LuSaturationAdd(c.X(), c.Y(), c.W(), c.H(), SourceAt(src, c.Sx(sx), c.Sy(sy)), src->Pitch());
}

bool TLuAlpha::SaturationSub(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h) {
  if (!created_ || !Made(src)) return false;
  SourceClip c(x, y, w, h);
  c.Against(sx, sy, src->Width(), src->Height());
  if (!c.Apply()) return true;
  return LuSaturationSub(c.X(), c.Y(), c.W(), c.H(), SourceAt(src, c.Sx(sx), c.Sy(sy)), src->Pitch());
}

bool TLuAlpha::Extract(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h, int offset) {
  if (!Made(src) || !InsidePlane(src, sx, sy, w, h)) return false;
  // The offset is brought into the range of a byte instead of being refused; SAdd and SSub treat v
  // alike.
  return LuExtract(x, y, w, h, SourceAt(src, sx, sy), src->Pitch(), std::clamp(offset, 0, 255));
}

bool TLuAlpha::SAdd(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h, int v) {
  if (!Made(src) || !InsidePlane(src, sx, sy, w, h)) return false;
  return LuSAdd(x, y, w, h, SourceAt(src, sx, sy), src->Pitch(), std::clamp(v, 0, 255));
}

bool TLuAlpha::SSub(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h, int v) {
  if (!Made(src) || !InsidePlane(src, sx, sy, w, h)) return false;
  return LuSSub(x, y, w, h, SourceAt(src, sx, sy), src->Pitch(), std::clamp(v, 0, 255));
}

// Takes over the values, which must come from malloc. A plane not yet made is created large enough
// for the picture at its position; an existing one keeps its size and the picture is cut to it.
bool TLuAlpha::LoadValues(unsigned char* values, int w, int h, int x, int y) {
  // Stands before the first check so that the memory is freed on each way out, success included.
  const std::unique_ptr<unsigned char, decltype(&std::free)> hold(values, &std::free);
  if (!values || w <= 0 || h <= 0) return false;
  if (!created_) {
    // A picture of 100 x 50 at (10, 20) makes a plane of 110 x 70, whose margin keeps the 255 from
    // Create. At x = -10 the width would be 90 and the first ten columns are cut away.
    const int64_t width = int64_t{x} + w, height = int64_t{y} + h;
    if (width < 1 || height < 1 || width > kLuMaxSide || height > kLuMaxSide) return false;
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    if (!Create() || !created_) return false;
  }
  return PutAlpha(x, y, w, h, values);
}

bool TLuAlpha::LoadAlphaStream(RvStream* s, int x, int y) {
  unsigned char* values = nullptr;
  int w = 0, h = 0;
  if (!s || !LoadAlpha(s, &values, &w, &h)) return false;
  return LoadValues(values, w, h, x, y);
}

bool TLuAlpha::LoadAlphaStream(TStream* s, int x, int y) {
  if (!s) return false;
  // The adapter lives only for this call; the values are copied into the plane before it ends.
  T2RvStream rs(s);
  return LoadAlphaStream(&rs, x, y);
}

bool TLuAlpha::LoadIndexStream(RvStream* s, int x, int y) {
  unsigned char* values = nullptr;
  int w = 0, h = 0;
  // No palette is asked for: the colour indices themselves become the plane's values.
  if (!s || !LoadPalette(s, nullptr, &values, &w, &h)) return false;
  return LoadValues(values, w, h, x, y);
}

bool TLuAlpha::LoadIndexStream(TStream* s, int x, int y) {
  if (!s) return false;
  T2RvStream rs(s);
  return LoadIndexStream(&rs, x, y);
}

// Mixes two planes into result and records in weight how strongly over counts in each mixed value.
// The target rectangle is cut to result, but under and over may end earlier and then count as 0.
bool ComposeAlphaChannel(TLuAlpha* result, int x, int y, TLuAlpha* weight, TLuAlpha* under, int ux, int uy,
                         TLuAlpha* over, int ox, int oy, int w, int h, int rate) {
  if (rate < 0 || rate > 128 || !Made(result) || !Made(under) || !Made(over) || !Made(weight)) return false;
  // weight is written at the positions of over, so it must be at least as large.
  if (over->Width() > weight->Width() || over->Height() > weight->Height()) return false;
  int64_t cx = x, cy = y, cw = w, ch = h, cux = ux, cuy = uy, cox = ox, coy = oy;
  if (cx < 0) {
    cw += cx;
    // Cutting three columns on the left moves both source positions three to the right, so the
    // planes keep their places on the target.
    cux -= cx;
    cox -= cx;
    cx = 0;
  }
  if (cx + cw > result->Width()) cw = result->Width() - cx;
  if (cy < 0) {
    ch += cy;
    cuy -= cy;
    coy -= cy;
    cy = 0;
  }
  if (cy + ch > result->Height()) ch = result->Height() - cy;
  if (cw <= 0 || ch <= 0) return true;
  auto inside = [](const TLuAlpha* a, int64_t px, int64_t py) {
    return px >= 0 && py >= 0 && px < a->Width() && py < a->Height();
  };
  for (int64_t i = 0; i < ch; ++i) {
    for (int64_t j = 0; j < cw; ++j) {
      const int64_t upx = cux + j, upy = cuy + i, opx = cox + j, opy = coy + i;
      const int u = inside(under, upx, upy) ? under->PGet(static_cast<int>(upx), static_cast<int>(upy)) : 0;
      const bool inOver = inside(over, opx, opy);
      const int o = inOver ? over->PGet(static_cast<int>(opx), static_cast<int>(opy)) : 0;
      // For u = 100, o = 200 and rate 64 the mix is 100 + 50 = 150. The weight stored below is
      // then 200 * 64 / 150 = 85; where under is 0 and the rate is 128 it is 128.
      const int v = u + (o - u) * rate / 128;
      result->PSet(static_cast<int>(cx + j), static_cast<int>(cy + i), static_cast<unsigned char>(v));
      // Outside over the weight is not touched. A mixed value of 0 gives weight 0, which also
      // avoids dividing by zero, and small values are capped at 255 because rounding down can push
      // the quotient up.
      if (inOver)
        weight->PSet(static_cast<int>(opx), static_cast<int>(opy),
                     static_cast<unsigned char>(v > 0 ? std::min(255, o * rate / v) : 0));
    }
  }
  return true;
}
