#include "platform/Displaycore.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <typeinfo>
#include <utility>

#include <sys/mman.h>

#include "platform/Backend.h"

namespace platform {

// ---------------------------------------------------------------------------
// Formats, palettes, clippers.

DisplayPixelFormat DisplayFormatRgb565() {
  return {kPfRgb, 16, 0xF800, 0x07E0, 0x001F, 0};
}
DisplayPixelFormat DisplayFormatRgb888() {
  return {kPfRgb, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0};
}
DisplayPixelFormat DisplayFormatXrgb8888() {
  return {kPfRgb, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0};
}

const DisplayColor* SystemPaletteColors() {
  // The colours every 256-colour system palette reserves: ten at its start,
  // ten at its end.
  static const DisplayColor colors[kSystemPaletteColors] = {
      {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
      {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
      {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
      {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
      {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
  };
  return colors;
}

DisplayPalette::DisplayPalette(const DisplayColor (&entries)[256]) {
  std::copy(entries, entries + 256, entries_);
}

void DisplayClipper::SetWindow(Window* window) {
  window_ = window;
}

void DisplayClipper::SetClipList(const DisplayRect& r) {
  hasList_ = true;
  list_ = r;
}

bool DisplayClipper::ClipRect(DisplayRect& out) const {
  if (hasList_) {
    out = list_;
    return true;
  }
  if (window_) {
    out = DisplayRect{0, 0, window_->ClientWidth(), window_->ClientHeight()};
    return true;
  }
  return false;
}

namespace display {

// ---------------------------------------------------------------------------
// Rectangles. Sums are taken in 64 bits: callers pass any int.

namespace {

bool Inside(const DisplayRect& r, const DisplayRect& bound) {
  return r.left >= bound.left && r.top >= bound.top && r.right <= bound.right &&
         r.bottom <= bound.bottom;
}

bool Contains(const DisplayRect& outer, const DisplayRect& inner) {
  return Inside(inner, outer);
}

DisplayRect Intersect(const DisplayRect& a, const DisplayRect& b) {
  DisplayRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
  return r.Empty() ? DisplayRect{} : r;
}

std::int64_t Width64(const DisplayRect& r) {
  return std::int64_t{r.right} - r.left;
}
std::int64_t Height64(const DisplayRect& r) {
  return std::int64_t{r.bottom} - r.top;
}
bool Empty64(const DisplayRect& r) {
  return Width64(r) <= 0 || Height64(r) <= 0;
}

}  // namespace

namespace {

std::int64_t Area(const DisplayRect& r) {
  return std::int64_t{r.right - r.left} * (r.bottom - r.top);
}

std::size_t Hash(const DisplayRect& r) {
  std::uint64_t h = static_cast<std::uint32_t>(r.left) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<std::uint32_t>(r.top) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
  h ^= static_cast<std::uint32_t>(r.right) + 0x85EBCA77C2B2AE63ull + (h << 6) + (h >> 2);
  h ^= static_cast<std::uint32_t>(r.bottom) + 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
  return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

void RectList::Clear() {
  rects_.clear();
  bounds_ = {};
  largest_ = 0;
  if (!slots_.empty()) std::fill(slots_.begin(), slots_.end(), std::int16_t{-1});
}

std::size_t RectList::Find(const DisplayRect& r, std::size_t hash) const {
  for (std::size_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
    const int at = slots_[i];
    if (at < 0 || rects_[static_cast<std::size_t>(at)] == r) return i;
  }
}

void RectList::Push(const DisplayRect& r, std::size_t hash) {
  if (rects_.empty()) {
    bounds_ = r;
  } else {
    bounds_ = DisplayRect{std::min(bounds_.left, r.left), std::min(bounds_.top, r.top),
                          std::max(bounds_.right, r.right), std::max(bounds_.bottom, r.bottom)};
  }
  rects_.push_back(r);
  if (Area(r) > Area(rects_[largest_])) largest_ = rects_.size() - 1;
  if (!slots_.empty()) {
    slots_[Find(r, hash)] = static_cast<std::int16_t>(rects_.size() - 1);
  } else if (rects_.size() == kHashFrom) {
    slots_.assign(kSlots, -1);
    for (std::size_t i = 0; i < rects_.size(); ++i)
      slots_[Find(rects_[i], Hash(rects_[i]))] = static_cast<std::int16_t>(i);
  }
}

void RectList::Add(const DisplayRect& r) {
  if (r.Empty()) return;
  const std::size_t hash = Hash(r);
  if (!rects_.empty()) {
    if (Contains(rects_[largest_], r)) return;
    const bool repeat = slots_.empty() ? std::find(rects_.begin(), rects_.end(), r) != rects_.end()
                                       : slots_[Find(r, hash)] >= 0;
    if (repeat) return;
    if (Contains(r, bounds_)) Clear();
  }
  Push(r, hash);
  if (rects_.size() > kMaxRects) {
    const DisplayRect b = bounds_;
    Clear();
    Push(b, Hash(b));
  }
}

void RectList::AddAll(const RectList& other) {
  if (&other == this || other.rects_.empty()) return;
  // Added one by one into an empty list, the members of other come out as
  // they are; and a list adds nothing to an equal one. Both are common: the
  // change of a post goes to pages that are empty or got the same last time.
  if (rects_.empty()) {
    *this = other;
    return;
  }
  if (rects_ == other.rects_) return;
  for (const DisplayRect& r : other.rects_) Add(r);
}

// ---------------------------------------------------------------------------
// Pages.

namespace {

// Larger pages are refused outright: their rows and offsets must fit an int.
constexpr std::uint64_t kMaxPageBytes = std::uint64_t{1} << 31;

std::atomic<std::uint64_t> g_nextPageId{1};

bool UsableFormat(const DisplayPixelFormat& f) {
  if (f.bitCount == 0 || f.bitCount % 8 != 0 || f.bitCount > 32) return false;
  return (f.flags & kPfPaletteIndexed8) == 0 || f.bitCount == 8;
}

}  // namespace

PixelMemory AllocatePixels(std::size_t bytes) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (bytes < kHuge / 2) return PixelMemory(static_cast<std::uint8_t*>(std::calloc(bytes, 1)));
  const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
  auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(kHuge, rounded));
  if (!p) return nullptr;
  // A hint: without it the pages are small. Only whole huge pages are
  // asked for, and a last one only when the page fills half of it: a
  // 1024 x 576 page would else hold 4 MB for its 2.4.
  const std::size_t tail = bytes % kHuge;
  const std::size_t huge = tail >= kHuge / 2 ? rounded : bytes - tail;
  if (huge > 0) madvise(p, huge, MADV_HUGEPAGE);
  std::memset(p, 0, bytes);
  return PixelMemory(p);
}

std::uint64_t RowPitch(std::uint64_t rowBytes) {
  constexpr std::uint64_t kLine = 64;
  if (rowBytes < kPaddedRowsFrom) return rowBytes;
  std::uint64_t lines = (rowBytes + kLine - 1) / kLine;
  lines |= 1;
  return lines * kLine;
}

std::unique_ptr<Page> Page::Make(int width, int height, const DisplayPixelFormat& format) {
  if (width < 1 || height < 1 || !UsableFormat(format)) return nullptr;
  const int bytes = format.BytesPerPixel();
  const std::uint64_t row = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bytes);
  std::uint64_t pitch = RowPitch(row);
  // A page that fits only without the padding goes without it.
  if (pitch * static_cast<std::uint64_t>(height) > kMaxPageBytes) pitch = row;
  const std::uint64_t total = pitch * static_cast<std::uint64_t>(height);
  if (pitch > INT_MAX || total > kMaxPageBytes) return nullptr;
  PixelMemory memory = AllocatePixels(static_cast<std::size_t>(total));
  if (!memory) return nullptr;
  auto page = std::make_unique<Page>();
  page->pixels = std::move(memory);
  page->id = g_nextPageId.fetch_add(1);
  page->width = width;
  page->height = height;
  page->pitch = static_cast<int>(pitch);
  page->bytes = bytes;
  page->format = format;
  return page;
}

void Page::FillBytes(std::uint8_t value) {
  std::memset(pixels.get(), value,
              static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height));
}

namespace {

std::uint32_t ReadRaw(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

void WriteRaw(std::uint8_t* p, int bytes, std::uint32_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A channel of v under mask m, widened or narrowed to 8 bits.
std::uint32_t Channel(std::uint32_t v, std::uint32_t m) {
  if (m == 0) return 0;
  const int shift = std::countr_zero(m);
  const int bits = std::popcount(m >> shift);
  const std::uint32_t c = (v & m) >> shift;
  if (bits >= 8) return c >> (bits - 8);
  const std::uint32_t max = (1u << bits) - 1;
  return (c * 255 + max / 2) / max;
}

}  // namespace

std::uint32_t PixelToXrgb(const std::uint8_t* p, const DisplayPixelFormat& format) {
  const std::uint32_t v = ReadRaw(p, format.BytesPerPixel());
  if (format.flags & kPfPaletteIndexed8) return v * 0x010101u;
  return Channel(v, format.red) << 16 | Channel(v, format.green) << 8 | Channel(v, format.blue);
}

void ImageToXrgb(const std::uint8_t* image, int pitch, int width, int height,
                 const DisplayPixelFormat& format, ShownImage& out) {
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const int bytes = format.BytesPerPixel();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = image + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x)
      out.pixels[static_cast<std::size_t>(y) * width + x] = PixelToXrgb(row + x * bytes, format);
  }
}

// ---------------------------------------------------------------------------
// The mailbox.

namespace {

Clock::duration PeriodOf(int refreshRate) {
  const int hz = refreshRate > 0 ? refreshRate : 60;
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(1'000'000'000LL / hz));
}

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;  // byte k of memory in bits 8k .. 8k + 7
}

// The first byte in [0, n) where a and b differ, else n.
[[gnu::always_inline]] inline std::size_t FirstDifference(const std::uint8_t* a,
                                                          const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t x = Load64(a + i) ^ Load64(b + i);
    if (x != 0) return i + static_cast<std::size_t>(std::countr_zero(x)) / 8;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return i;
  return n;
}

// One past the last byte in [0, n) where a and b differ, else 0.
[[gnu::always_inline]] inline std::size_t EndOfDifference(const std::uint8_t* a,
                                                          const std::uint8_t* b, std::size_t n) {
  std::size_t i = n;
  for (; i >= 8; i -= 8) {
    const std::uint64_t x = Load64(a + i - 8) ^ Load64(b + i - 8);
    if (x != 0) return i - static_cast<std::size_t>(std::countl_zero(x)) / 8;
  }
  for (; i > 0; --i)
    if (a[i - 1] != b[i - 1]) return i;
  return 0;
}

// Rectangles closed one after the other, a rectangle joined to the one before
// it when the two make one (neighbouring strips that changed over the same
// rows and meet).
class BandSink {
 public:
  explicit BandSink(RectList& out) : out_(out) {}
  ~BandSink() { Flush(); }
  void Close(const DisplayRect& r) {
    if (has_ && last_.top == r.top && last_.bottom == r.bottom && last_.right == r.left) {
      last_.right = r.right;
      return;
    }
    Flush();
    last_ = r;
    has_ = true;
  }

 private:
  void Flush() {
    if (has_) out_.Add(last_);
    has_ = false;
  }
  RectList& out_;
  DisplayRect last_;
  bool has_ = false;
};

// A run of changed rows from `top` (-1: none) and the columns changed in it.
struct Band {
  int top = -1;
  int left = 0;
  int right = 0;

  void Take(int y, int l, int r) {
    if (top < 0) {
      *this = Band{y, l, r};
      return;
    }
    left = std::min(left, l);
    right = std::max(right, r);
  }
};

// Whether the words at a and b at from, from + stride, ... (below to)
// all differ.
bool AllDiffer(const std::uint8_t* a, const std::uint8_t* b, std::size_t from, std::size_t to,
               std::size_t stride) {
  bool all = true;
  for (std::size_t at = from; at < to; at += stride) all &= Load64(a + at) != Load64(b + at);
  return all;
}

// The changed rows of a rectangle, where the changes are dense as one band,
// elsewhere as one band per column strip, each as wide as what changed in
// it; closed bands go to the sink left to right within a row.
template <std::size_t kBytes>
class ChangeBands {
 public:
  ChangeBands(const DisplayRect& r, std::size_t strips, RectList& out) : left_(r.left), sink_(out) {
    if (strips > std::size(inline_)) {
      more_.resize(strips);
      strips_ = more_.data();
    }
  }

  int Pixel(std::size_t byte) const { return left_ + static_cast<int>(byte / kBytes); }
  int PixelEnd(std::size_t byteEnd) const { return Pixel(byteEnd + kBytes - 1); }

  void Dense(int y, std::size_t first, std::size_t end) {
    CloseStrips(lo_, hi_, y);
    lo_ = hi_ = 0;
    dense_.Take(y, Pixel(first), PixelEnd(end));
  }
  // Strips js .. je changed in this row; strip(j) is told first with
  // Strip and Unchanged in between.
  void BeginSparse(int y, std::size_t js) {
    CloseDense(y);
    CloseStrips(lo_, std::min(hi_, js), y);
  }
  void Strip(int y, std::size_t j, std::size_t first, std::size_t end) {
    strips_[j].Take(y, Pixel(first), PixelEnd(end));
  }
  void Unchanged(int y, std::size_t j) { CloseStrips(j, j + 1, y); }
  void EndSparse(int y, std::size_t js, std::size_t je) {
    CloseStrips(std::max(lo_, je + 1), hi_, y);
    lo_ = js;
    hi_ = je + 1;
  }
  void Equal(int y) {
    CloseDense(y);
    CloseStrips(lo_, hi_, y);
    lo_ = hi_ = 0;
  }

 private:
  void CloseDense(int y) {
    if (dense_.top < 0) return;
    sink_.Close(DisplayRect{dense_.left, dense_.top, dense_.right, y});
    dense_.top = -1;
  }
  void CloseStrips(std::size_t from, std::size_t to, int y) {
    for (std::size_t j = from; j < to; ++j) {
      Band& b = strips_[j];
      if (b.top < 0) continue;
      sink_.Close(DisplayRect{b.left, b.top, b.right, y});
      b.top = -1;
    }
  }

  const int left_;
  BandSink sink_;
  Band dense_;
  Band inline_[32];
  std::vector<Band> more_;
  Band* strips_ = inline_;
  std::size_t lo_ = 0, hi_ = 0;  // strips that may have a band open
};

// Copies [first, end) of a row of n bytes at d, widened to whole cache
// lines of the row: equal bytes copied change nothing, and a copy that starts
// inside a pixel or a line is slow.
[[gnu::always_inline]] inline void CopySpan(std::uint8_t* d, const std::uint8_t* s, std::size_t n,
                                            std::size_t first, std::size_t end,
                                            std::uint8_t* also) {
  const std::size_t line = reinterpret_cast<std::uintptr_t>(d) % 64;
  const std::size_t from = first + line < 64 ? 0 : (first + line) / 64 * 64 - line;
  const std::size_t to = std::min(n, (end + line + 63) / 64 * 64 - line);
  std::memcpy(d + from, s + from, to - from);
  if (also) std::memcpy(also + from, s + from, to - from);
}

// A rectangle no wider than one strip: one band of changed rows at a time.
// Kept apart: inlined where its width is known to be small, its copies
// would become string instructions that are slow to start.
template <std::size_t kBytes>
[[gnu::noinline]] void CopyChangedNarrow(std::uint8_t* dst, int dstPitch, const std::uint8_t* src,
                                         int srcPitch, const DisplayRect& r, RectList& changed,
                                         std::uint8_t* also) {
  const std::size_t n = static_cast<std::size_t>(r.Width()) * kBytes;
  const std::ptrdiff_t x =
      static_cast<std::ptrdiff_t>(r.left) * static_cast<std::ptrdiff_t>(kBytes);
  BandSink sink(changed);
  Band band;
  for (int y = r.top; y < r.bottom; ++y) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * dstPitch + x;
    std::uint8_t* d = dst + at;
    std::uint8_t* m = also ? also + at : nullptr;
    const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcPitch + x;
    // Once the band is as wide as the rectangle, where a row changed no
    // longer matters, only whether it did; mostly its first word tells.
    if (band.top >= 0 && band.left == r.left && band.right == r.right && n >= 8 &&
        (Load64(d) != Load64(s) || std::memcmp(d, s, n) != 0)) {
      std::memcpy(d, s, n);
      if (m) std::memcpy(m, s, n);
      continue;
    }
    const std::size_t first = FirstDifference(d, s, n);
    if (first == n) {
      if (band.top >= 0) sink.Close(DisplayRect{band.left, band.top, band.right, y});
      band.top = -1;
      continue;
    }
    const std::size_t end = EndOfDifference(d, s, n);
    band.Take(y, r.left + static_cast<int>(first / kBytes),
              r.left + static_cast<int>((end + kBytes - 1) / kBytes));
    // The whole short row: a copy whose place depends on what was compared
    // waits for the compare, one that does not overlaps with the next rows.
    std::memcpy(d, s, n);
    if (m) std::memcpy(m, s, n);
  }
  if (band.top >= 0) sink.Close(DisplayRect{band.left, band.top, band.right, r.bottom});
}

// The pixel size is a constant here, so that finding pixels and strips from
// byte offsets costs no division.
template <std::size_t kBytes>
void CopyChangedAs(std::uint8_t* dst, int dstPitch, const std::uint8_t* src, int srcPitch,
                   const DisplayRect& r, RectList& changed, std::uint8_t* also) {
  constexpr std::size_t stripBytes = kChangeStripPixels * kBytes;
  const std::size_t n = static_cast<std::size_t>(r.Width()) * kBytes;
  const std::size_t strips = (n + stripBytes - 1) / stripBytes;
  const std::ptrdiff_t x =
      static_cast<std::ptrdiff_t>(r.left) * static_cast<std::ptrdiff_t>(kBytes);
  if (strips == 1) return CopyChangedNarrow<kBytes>(dst, dstPitch, src, srcPitch, r, changed, also);
  ChangeBands<kBytes> bands(r, strips, changed);
  bool denseBefore = false;  // the row before was taken as one band
  for (int y = r.top; y < r.bottom; ++y) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * dstPitch + x;
    std::uint8_t* d = dst + at;
    std::uint8_t* m = also ? also + at : nullptr;
    const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcPitch + x;
    const bool firstWordChanged = Load64(d) != Load64(s);
    // Below a row that changed throughout, a row whose first and last words
    // changed is taken as changed throughout without looking between:
    // whole pages are redrawn this way, and reading the screen's copy of
    // every line of a row before writing it stalls on each line.
    if (denseBefore && firstWordChanged && Load64(d + n - 8) != Load64(s + n - 8)) {
      const std::size_t first = FirstDifference(d, s, 8);
      const std::size_t end = n - 8 + EndOfDifference(d + n - 8, s + n - 8, 8);
      bands.Dense(y, first, end);
      CopySpan(d, s, n, first, end, m);
      continue;
    }
    // A wide row that did not change is told by one vectorised compare;
    // most rows that changed, by their first word.
    const bool scan = firstWordChanged || std::memcmp(d, s, n) != 0;
    const std::size_t first = scan ? FirstDifference(d, s, n) : n;
    denseBefore = false;
    if (first == n) {
      bands.Equal(y);
      continue;
    }
    const std::size_t end = EndOfDifference(d, s, n);
    const std::size_t js = first / stripBytes, je = (end - 1) / stripBytes;
    // Changes in every strip between the first and the last (each strip's
    // first word tells) make the row one band; else each strip between is
    // looked at on its own, so that a few small changes far apart stay
    // apart.
    if (je <= js + 1 || AllDiffer(d, s, (js + 1) * stripBytes, je * stripBytes, stripBytes)) {
      bands.Dense(y, first, end);
      denseBefore = true;
    } else {
      bands.BeginSparse(y, js);
      for (std::size_t j = js; j <= je; ++j) {
        const std::size_t at = j * stripBytes;
        const std::size_t len = std::min(stripBytes, n - at);
        const std::size_t f = j == js ? first - at
                              : std::memcmp(d + at, s + at, len) == 0
                                  ? len
                                  : FirstDifference(d + at, s + at, len);
        if (f == len) {
          bands.Unchanged(y, j);
          continue;
        }
        const std::size_t e = j == je ? end - at : EndOfDifference(d + at, s + at, len);
        bands.Strip(y, j, at + f, at + e);
      }
      bands.EndSparse(y, js, je);
    }
    CopySpan(d, s, n, first, end, m);
  }
  bands.Equal(r.bottom);
}

}  // namespace

void CopyChanged(std::uint8_t* dst, int dstPitch, const std::uint8_t* src, int srcPitch,
                 const DisplayRect& r, int bytes, RectList& changed, std::uint8_t* also) {
  switch (bytes) {
    case 1:
      return CopyChangedAs<1>(dst, dstPitch, src, srcPitch, r, changed, also);
    case 2:
      return CopyChangedAs<2>(dst, dstPitch, src, srcPitch, r, changed, also);
    case 3:
      return CopyChangedAs<3>(dst, dstPitch, src, srcPitch, r, changed, also);
    default:
      return CopyChangedAs<4>(dst, dstPitch, src, srcPitch, r, changed, also);
  }
}

Presenter::Presenter(int width, int height, const DisplayPixelFormat& format, int refreshRate)
    : width_(width),
      height_(height),
      format_(format),
      pitch_(static_cast<int>(RowPitch(static_cast<std::uint64_t>(width) *
                                       static_cast<std::uint64_t>(format.BytesPerPixel())))),
      image_(AllocatePixels(static_cast<std::size_t>(pitch_) * static_cast<std::size_t>(height))),
      period_(PeriodOf(refreshRate)) {}

void Presenter::Post(const Page& page, const RectList& rects, unsigned flipFlags, bool shown,
                     RectList& changed) {
  const bool showNow = shown || (flipFlags & kFlipNoVSync) != 0;
  changed.Clear();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool wait = !showNow && (flipFlags & kFlipWait) != 0 && !PresentsHere();
    if (wait && hasPending_)
      WaitForTurn(lock, postedAt_ + 2 * period_);
    else
      CatchUp(Clock::now());
    const DisplayRect bound{0, 0, std::min(width_, page.width), std::min(height_, page.height)};
    std::uint8_t* screen = showNow && !hasPending_ ? ShowAlongside() : nullptr;
    for (const DisplayRect& r : rects.Rects()) {
      const DisplayRect c = Intersect(r, bound);
      if (!c.Empty())
        CopyChanged(image_.get(), pitch_, page.pixels.get(), page.pitch, c, page.bytes, changed,
                    screen);
    }
    if (screen) {
      ShownAlongside();
    } else {
      pending_.AddAll(changed);
      hasPending_ = true;
    }
    postedAt_ = Clock::now();
  }
  AfterPost(showNow);
}

bool Presenter::CanPost() {
  std::unique_lock<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  CatchUp(now);
  return !hasPending_ || PresentsHere() || now >= postedAt_ + 2 * period_;
}

bool Presenter::WaitShown(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  CatchUp(Clock::now());
  if (!hasPending_) return true;
  if (PresentsHere()) return false;
  WaitForTurn(lock, deadline);
  return !hasPending_;
}

void Presenter::WaitForTurn(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
  taken_.wait_until(lock, deadline, [&] { return !hasPending_; });
}

// ---------------------------------------------------------------------------
// Surfaces.

namespace {

struct KeyRange {
  std::uint32_t low;
  std::uint32_t high;
  std::uint32_t mask;
};

std::uint32_t KeyMask(const DisplayPixelFormat& f) {
  if (f.flags & kPfPaletteIndexed8) return 0xFF;
  const std::uint32_t m = f.red | f.green | f.blue | f.alpha;
  if (m != 0) return m;
  return f.bitCount >= 32 ? 0xFFFFFFFFu : (1u << f.bitCount) - 1;
}

// Copies rectangle s of src to (dx, dy) of dst; both inside their pages.
void CopyRect(Page& dst, int dx, int dy, const Page& src, const DisplayRect& s,
              const KeyRange* key) {
  const int bytes = dst.bytes;
  const int w = s.Width();
  const int h = s.Height();
  const std::size_t rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bytes);
  // A copy within one page reads from a copy of its source rows, so that
  // overlapping rectangles come out as if read first.
  std::vector<std::uint8_t> staged;
  const std::uint8_t* from = src.Row(s.top) + static_cast<std::ptrdiff_t>(s.left) * bytes;
  std::ptrdiff_t fromPitch = src.pitch;
  if (&dst == &src) {
    staged.resize(rowBytes * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
      std::memcpy(staged.data() + rowBytes * static_cast<std::size_t>(y), from + y * fromPitch,
                  rowBytes);
    from = staged.data();
    fromPitch = static_cast<std::ptrdiff_t>(rowBytes);
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = dst.Row(dy + y) + static_cast<std::ptrdiff_t>(dx) * bytes;
    const std::uint8_t* in = from + y * fromPitch;
    if (!key) {
      std::memcpy(out, in, rowBytes);
      continue;
    }
    for (int x = 0; x < w; ++x, in += bytes, out += bytes) {
      const std::uint32_t v = ReadRaw(in, bytes) & key->mask;
      if (v >= key->low && v <= key->high) continue;
      std::memcpy(out, in, static_cast<std::size_t>(bytes));
    }
  }
}

void FillRect(Page& page, const DisplayRect& r, std::uint32_t pixel) {
  const int bytes = page.bytes;
  std::uint8_t pattern[4];
  WriteRaw(pattern, bytes, pixel);
  for (int y = r.top; y < r.bottom; ++y) {
    std::uint8_t* p = page.Row(y) + static_cast<std::ptrdiff_t>(r.left) * bytes;
    if (bytes == 1) {
      std::memset(p, pattern[0], static_cast<std::size_t>(r.Width()));
      continue;
    }
    for (int x = r.left; x < r.right; ++x, p += bytes)
      std::memcpy(p, pattern, static_cast<std::size_t>(bytes));
  }
}

DcFormat ContextFormat(int bytes) {
  switch (bytes) {
    case 1:
      return DcFormat::Gray8;
    case 2:
      return DcFormat::Rgb16;
    case 3:
      return DcFormat::Bgr24;
    default:
      return DcFormat::Bgrx32;
  }
}

// The page on the screen was written at r: it goes to the mailbox at once,
// and every other page may now differ from the screen where it changed.
// Posts the front page's rects (emptied) and tells every other page where
// the screen changed.
void PostFront(Chain& chain, RectList& rects, unsigned flags, bool shown) {
  Page& front = chain.PageFor(0);
  chain.presenter->Post(front, rects, flags, shown, chain.changed);
  rects.Clear();
  for (auto& p : chain.pages)
    if (p.get() != &front) p->stale.AddAll(chain.changed);
}

void ShownPageWritten(Chain& chain, const DisplayRect& r) {
  chain.posted.Clear();
  chain.posted.Add(r);
  PostFront(chain, chain.posted, 0, true);
}

class MemorySurface final : public DisplaySurface {
 public:
  // src as a surface of this layer, else null. The class is final, so its
  // type tells as well as a dynamic cast does, for less on every blit.
  static MemorySurface* Of(DisplaySurface* src) {
    return src && typeid(*src) == typeid(MemorySurface) ? static_cast<MemorySurface*>(src)
                                                        : nullptr;
  }

  explicit MemorySurface(std::unique_ptr<Page> page) : own_(std::move(page)) {}
  MemorySurface(std::shared_ptr<Chain> chain, int role) : chain_(std::move(chain)), role_(role) {}
  ~MemorySurface() override {
    if (chain_) chain_->locks -= (locked_ ? 1 : 0) + (dc_ ? 1 : 0);
  }

  void SetBackBuffer(std::shared_ptr<DisplaySurface> back) { backBuffer_ = std::move(back); }

  DisplaySurfaceDesc GetDesc() const override {
    const Page& p = Current();
    DisplaySurfaceDesc d;
    d.width = p.width;
    d.height = p.height;
    d.format = p.format;
    d.videoMemory = false;
    d.primary = IsPrimary();
    d.backBufferCount = IsPrimary() ? chain_->Count() - 1 : 0;
    return d;
  }

  bool Lock(std::uint8_t** pixels, int* pitch) override {
    if (!pixels || !pitch || Lost() || locked_) return false;
    locked_ = true;
    if (chain_) ++chain_->locks;
    *pixels = Current().pixels.get();
    *pitch = Current().pitch;
    return true;
  }

  bool Unlock() override {
    if (!locked_) return false;
    locked_ = false;
    if (chain_) --chain_->locks;
    if (!Lost()) Written(Current().Whole());
    return true;
  }

  bool GetDC(DrawContext** dc) override {
    if (!dc || Lost() || dc_) return false;
    Page& p = Current();
    Rgb16Masks masks;
    if (p.bytes == 2)
      masks = Rgb16Masks{static_cast<std::uint16_t>(p.format.red),
                         static_cast<std::uint16_t>(p.format.green),
                         static_cast<std::uint16_t>(p.format.blue)};
    dc_ = std::make_unique<DrawContext>(p.pixels.get(), p.pitch, p.width, p.height,
                                        ContextFormat(p.bytes), masks);
    if (chain_) ++chain_->locks;
    *dc = dc_.get();
    return true;
  }

  bool ReleaseDC(DrawContext* dc) override {
    if (!dc_ || dc != dc_.get()) return false;
    dc_.reset();
    if (chain_) --chain_->locks;
    if (!Lost()) Written(Current().Whole());
    return true;
  }

  bool Blt(const DisplayRect* dst, DisplaySurface* src, const DisplayRect* srcRect,
           unsigned flags) override {
    MemorySurface* s = Of(src);
    if (!s || Lost() || s->Lost()) return false;
    Page& dp = Current();
    const Page& sp = s->Current();
    if (!(dp.format == sp.format)) return false;
    DisplayRect d = dst ? *dst : dp.Whole();
    DisplayRect r = srcRect ? *srcRect : sp.Whole();
    if (Empty64(d) || Empty64(r) || Width64(d) != Width64(r) || Height64(d) != Height64(r))
      return false;
    if (!Inside(r, sp.Whole())) return false;
    if (!ClipDest(dp, d, &r)) return false;
    if (d.Empty()) return true;
    const KeyRange key = s->Key();
    CopyRect(dp, d.left, d.top, sp, r, (flags & kBltKeySrc) && s->hasKey_ ? &key : nullptr);
    Wrote(dp, d);
    return true;
  }

  bool ColorFill(const DisplayRect* dst, std::uint32_t pixel) override {
    if (Lost()) return false;
    Page& dp = Current();
    DisplayRect d = dst ? *dst : dp.Whole();
    if (Empty64(d) || !ClipDest(dp, d, nullptr)) return false;
    if (d.Empty()) return true;
    FillRect(dp, d, pixel);
    Wrote(dp, d);
    return true;
  }

  bool BltFast(int x, int y, DisplaySurface* src, const DisplayRect* srcRect,
               unsigned flags) override {
    MemorySurface* s = Of(src);
    if (!s || Lost() || s->Lost()) return false;
    Page& dp = Current();
    const Page& sp = s->Current();
    if (!(dp.format == sp.format)) return false;
    const DisplayRect r = srcRect ? *srcRect : sp.Whole();
    if (Empty64(r) || !Inside(r, sp.Whole())) return false;
    const std::int64_t right = std::int64_t{x} + Width64(r);
    const std::int64_t bottom = std::int64_t{y} + Height64(r);
    if (x < 0 || y < 0 || right > dp.width || bottom > dp.height) return false;
    const DisplayRect d{x, y, static_cast<int>(right), static_cast<int>(bottom)};
    const KeyRange key = s->Key();
    CopyRect(dp, x, y, sp, r, (flags & kBltFastSrcColorKey) && s->hasKey_ ? &key : nullptr);
    Wrote(dp, d);
    return true;
  }

  bool SetColorKey(std::uint32_t low, std::uint32_t high) override {
    hasKey_ = true;
    keyLow_ = low;
    keyHigh_ = high;
    return true;
  }

  bool CanBlt() override { return !Lost(); }
  bool IsBltDone() override { return !Lost(); }

  std::shared_ptr<DisplaySurface> GetAttachedBackBuffer() override { return backBuffer_; }

  bool Flip(unsigned flags) override {
    if (!IsPrimary() || chain_->Count() < 2 || chain_->lost || chain_->locks > 0) return false;
    Chain& c = *chain_;
    c.front = (c.front + 1) % c.Count();
    // The new front's list is posted and the page starts a new one, in the
    // scratch list's memory.
    std::swap(c.posted, c.PageFor(0).stale);
    PostFront(c, c.posted, flags, false);
    return true;
  }

  bool CanFlip() override {
    if (!IsPrimary() || chain_->Count() < 2 || chain_->lost) return false;
    return chain_->presenter->CanPost();
  }

  bool IsLost() const override { return Lost(); }

  bool Restore() override {
    if (!Lost()) return true;
    if (!chain_) {
      lost_ = false;
      own_->FillBytes(0xCD);
      return true;
    }
    chain_->lost = false;
    for (auto& p : chain_->pages) {
      p->FillBytes(0xCD);
      p->stale.Clear();
      p->stale.Add(p->Whole());
    }
    ShownPageWritten(*chain_, chain_->PageFor(0).Whole());
    return true;
  }

  void SimulateLossForTesting() override {
    if (chain_)
      chain_->lost = true;
    else
      lost_ = true;
  }

  bool SetPalette(std::shared_ptr<DisplayPalette> palette) override {
    if (Current().bytes != 1) return false;
    palette_ = std::move(palette);
    return true;
  }
  std::shared_ptr<DisplayPalette> GetPalette() const override { return palette_; }

  bool SetClipper(std::shared_ptr<DisplayClipper> clipper) override {
    clipper_ = std::move(clipper);
    return true;
  }
  std::shared_ptr<DisplayClipper> GetClipper() const override { return clipper_; }

  std::uint64_t PageIdForTesting() const override { return Current().id; }

 private:
  bool IsPrimary() const { return chain_ && role_ == 0; }
  Page& Current() const { return chain_ ? chain_->PageFor(role_) : *own_; }
  bool Lost() const { return chain_ ? chain_->lost : lost_; }
  KeyRange Key() const {
    const std::uint32_t mask = KeyMask(Current().format);
    return KeyRange{keyLow_ & mask, keyHigh_ & mask, mask};
  }

  // Clips d (and r with it) to the clipper's rectangle and the page; without
  // a clipper d must lie inside the page. False for a rectangle refused; an
  // empty d after clipping means there is nothing to draw.
  bool ClipDest(const Page& page, DisplayRect& d, DisplayRect* r) const {
    DisplayRect bound = page.Whole();
    DisplayRect clip;
    if (!clipper_ || !clipper_->ClipRect(clip)) return Inside(d, bound);
    bound = Intersect(bound, clip);
    const DisplayRect c = Intersect(d, bound);
    if (c.Empty()) {
      d = DisplayRect{};
      return true;
    }
    if (r) {
      r->left += c.left - d.left;
      r->top += c.top - d.top;
      r->right = r->left + c.Width();
      r->bottom = r->top + c.Height();
    }
    d = c;
    return true;
  }

  void Wrote(const Page& page, const DisplayRect& d) {
    LogBlit(page.id, d);
    Written(d);
  }

  void Written(const DisplayRect& d) {
    if (!chain_) return;
    if (role_ == 0)
      ShownPageWritten(*chain_, d);
    else
      chain_->PageFor(role_).stale.Add(d);
  }

  std::unique_ptr<Page> own_;
  std::shared_ptr<Chain> chain_;
  int role_ = 0;
  std::shared_ptr<DisplaySurface> backBuffer_;
  std::shared_ptr<DisplayPalette> palette_;
  std::shared_ptr<DisplayClipper> clipper_;
  bool lost_ = false;
  bool locked_ = false;
  std::unique_ptr<DrawContext> dc_;
  bool hasKey_ = false;
  std::uint32_t keyLow_ = 0;
  std::uint32_t keyHigh_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// The display object.

DisplayMode DeviceBase::CurrentMode() {
  if (fullScreen_ && modeSet_) return mode_;
  DisplayMode desktop;
  GetDesktopMode(desktop);
  return desktop;
}

std::shared_ptr<DisplaySurface> DeviceBase::CreatePrimary(int backBuffers) {
  if (!window_ || backBuffers < 0 || backBuffers > 2) return nullptr;
  if (backBuffers > 0 && !fullScreen_) return nullptr;
  const DisplayFaults faults = CurrentFaults();
  if ((backBuffers >= 2 && faults.refuseTwoBackBuffers) ||
      (backBuffers >= 1 && faults.refuseFlipping))
    return nullptr;
  if (!primary_.expired()) return nullptr;
  const DisplayMode mode = CurrentMode();
  const int w = fullScreen_ ? mode.width : window_->ClientWidth();
  const int h = fullScreen_ ? mode.height : window_->ClientHeight();
  auto chain = std::make_shared<Chain>();
  for (int i = 0; i <= backBuffers; ++i) {
    auto page = Page::Make(w, h, mode.format);
    if (!page) return nullptr;
    chain->pages.push_back(std::move(page));
  }
  chain->presenter = MakePresenter(w, h, mode.format, mode.refreshRate);
  if (!chain->presenter) return nullptr;
  auto primary = std::make_shared<MemorySurface>(chain, 0);
  if (backBuffers > 0) primary->SetBackBuffer(std::make_shared<MemorySurface>(chain, 1));
  primary_ = primary;
  return primary;
}

std::shared_ptr<DisplaySurface> DeviceBase::CreateSurface(int width, int height,
                                                          const DisplayPixelFormat* format,
                                                          bool videoMemory) {
  if (videoMemory && CurrentFaults().refuseVideoMemory) return nullptr;
  DisplayPixelFormat f = format ? *format : CurrentMode().format;
  // A palette format says its size by its flag alone.
  if ((f.flags & kPfPaletteIndexed8) && f.bitCount == 0) f.bitCount = 8;
  auto page = Page::Make(width, height, f);
  if (!page) return nullptr;
  return std::make_shared<MemorySurface>(std::move(page));
}

std::shared_ptr<DisplayClipper> DeviceBase::CreateClipper() {
  return std::make_shared<DisplayClipper>();
}

std::shared_ptr<DisplayPalette> DeviceBase::CreatePalette(const DisplayColor (&entries)[256]) {
  return std::make_shared<DisplayPalette>(entries);
}

namespace {
// Figures of a modest graphics adapter; nothing here depends on them.
constexpr std::uint32_t kReportedVideoMemory = 256u << 20;
}  // namespace

bool DeviceBase::GetCaps(DisplayCaps* hal, DisplayCaps* hel) {
  if (hal) {
    *hal = DisplayCaps{};
    hal->videoMemoryTotal = kReportedVideoMemory;
    hal->videoMemoryFree = kReportedVideoMemory;
  }
  if (hel) *hel = DisplayCaps{};
  return true;
}

bool DeviceBase::GetAvailableVidMem(std::uint32_t& total, std::uint32_t& free) {
  total = kReportedVideoMemory;
  free = kReportedVideoMemory;
  return true;
}

// ---------------------------------------------------------------------------
// Selection and test hooks.

bool HeadlessDisplaySelected() {
  if (const char* v = std::getenv("VN_DISPLAY")) {
    if (std::strcmp(v, "headless") == 0) return true;
    if (std::strcmp(v, "sdl") == 0) return false;
  }
  return HeadlessBackends();
}

namespace {

std::mutex g_hooksMutex;
DisplayFaults g_faults;
std::atomic<bool> g_logOn{false};
std::vector<BlitRecord> g_log;

}  // namespace

DisplayFaults CurrentFaults() {
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  return g_faults;
}

void LogBlit(std::uint64_t page, const DisplayRect& r) {
  if (!g_logOn.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  if (g_logOn.load()) g_log.push_back(BlitRecord{page, r});
}

}  // namespace display

std::shared_ptr<DisplayDevice> DisplayDevice::Create() {
  return display::HeadlessDisplaySelected() ? display::CreateHeadlessDevice()
                                            : display::CreateSdlDevice();
}

bool OnDisplayThread() {
  return display::HeadlessDisplaySelected() || display::SdlOnDisplayThread();
}

std::uint32_t DisplayWakeEventType() {
  return display::SdlWakeEventType();
}

bool HeadlessDisplayBackend() {
  return display::HeadlessDisplaySelected();
}

bool WaitScreenShown(int timeoutMs) {
  const auto deadline =
      display::Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  return display::HeadlessDisplaySelected() ? display::HeadlessWaitShown(deadline)
                                            : display::SdlWaitShown(deadline);
}

void PresentPending() {
  display::SdlPresentPending();
}

void PresentExposed() {
  display::SdlPresentExposed();
}

void SetDisplayFaultsForTesting(const DisplayFaults& faults) {
  std::lock_guard<std::mutex> lock(display::g_hooksMutex);
  display::g_faults = faults;
}

void SetBlitLogForTesting(bool on) {
  std::lock_guard<std::mutex> lock(display::g_hooksMutex);
  display::g_logOn.store(on);
  display::g_log.clear();
}

std::vector<BlitRecord> BlitLogForTesting() {
  std::lock_guard<std::mutex> lock(display::g_hooksMutex);
  return display::g_log;
}

bool ReadShownImageForTesting(ShownImage& out) {
  return display::HeadlessDisplaySelected() ? display::ReadHeadlessShownImage(out)
                                            : display::ReadSdlShownImage(out);
}

}  // namespace platform
