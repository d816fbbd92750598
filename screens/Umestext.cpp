#include "screens/Umestext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/Lurgbbits.h"
#include "platform/Codepage.h"
#include "widgets/Lurgbtext.h"

namespace {

// 。、」』）】｝！？っゃゅょぁぃぅぇぉ in code page 932.
constexpr unsigned char kLineEndChars[18][2] = {
    {0x81, 0x42}, {0x81, 0x41}, {0x81, 0x76}, {0x81, 0x78}, {0x81, 0x6A}, {0x81, 0x7A},
    {0x81, 0x70}, {0x81, 0x49}, {0x81, 0x48}, {0x82, 0xC1}, {0x82, 0xE1}, {0x82, 0xE3},
    {0x82, 0xE5}, {0x82, 0x9F}, {0x82, 0xA1}, {0x82, 0xA3}, {0x82, 0xA5}, {0x82, 0xA7},
};

// A coordinate computed in 64 bits, brought back into int where the planes'
// own clipping takes over.
int Coord(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// Clears w x h at (x, y); nothing for an empty box (the plane's corner form
// would take reversed corners as a box of two columns).
void ClearBox(TLuAlpha* dest, int x, int y, std::int64_t w, std::int64_t h) {
  if (w <= 0 || h <= 0) return;
  dest->BoxFill(x, y, Coord(x + w - 1), Coord(y + h - 1), 0);
}

// The bytes of a cell that are rendered: up to the first NUL within 52, and
// without a lead byte whose trail byte that end cut off.
int CellTextLength(const char* text) {
  const int n = static_cast<int>(strnlen(text, kTextCellLastByte));
  int i = 0;
  while (i < n) {
    if (!platform::IsCp932LeadByte(text[i])) {
      ++i;
    } else if (i + 1 < n) {
      i += 2;
    } else {
      break;
    }
  }
  return i;
}

// ---- The outline plane ----------------------------------------------------------
//
// With P the source with its two-pixel border set to 0 and a further two
// pixels of 0 around it, every output value is the largest of the 13 values
// of P within the diamond around it. Rows of P are made one at a time into a
// ring of five, so that the source is read once and nothing is scattered.

class ShadowRows {
 public:
  ShadowRows(const TLuAlpha* src, int w, int h)
      : src_(src), w_(w), h_(h), pitch_(static_cast<std::size_t>(w) + 4), ring_(5 * pitch_) {}

  // P's row for source row r (from -2 to h + 1).
  const unsigned char* Row(int r) const {
    return &ring_[static_cast<std::size_t>((r + 2) % 5) * pitch_];
  }

  void Make(int r) {
    unsigned char* out = &ring_[static_cast<std::size_t>((r + 2) % 5) * pitch_];
    if (r < 2 || r >= h_ - 2) {
      std::memset(out, 0, pitch_);
      return;
    }
    // Column c of P is source column c - 2; only columns 2 .. w - 3 count.
    std::memset(out, 0, 4);
    std::memcpy(out + 4, src_->Bits() + static_cast<std::ptrdiff_t>(r) * src_->Pitch() + 2,
                static_cast<std::size_t>(w_) - 4);
    std::memset(out + w_, 0, 4);
  }

 private:
  const TLuAlpha* src_;
  int w_, h_;
  std::size_t pitch_;
  std::vector<unsigned char> ring_;
};

inline unsigned char Max13(const unsigned char* r0, const unsigned char* r1,
                           const unsigned char* r2, const unsigned char* r3,
                           const unsigned char* r4, int x) {
  // Output column x is column x + 2 of P.
  unsigned char m =
      std::max({r0[x + 2], r4[x + 2], r1[x + 1], r1[x + 2], r1[x + 3], r3[x + 1], r3[x + 2]});
  return std::max({m, r3[x + 3], r2[x], r2[x + 1], r2[x + 2], r2[x + 3], r2[x + 4]});
}

void ShadowRow(const unsigned char* r0, const unsigned char* r1, const unsigned char* r2,
               const unsigned char* r3, const unsigned char* r4, unsigned char* out, int w) {
  int x = 0;
#if defined(__SSE2__)
  auto at = [](const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  for (; x + 16 <= w; x += 16) {
    __m128i m = _mm_max_epu8(at(r0 + x + 2), at(r4 + x + 2));
    m = _mm_max_epu8(m, _mm_max_epu8(at(r1 + x + 1), at(r1 + x + 2)));
    m = _mm_max_epu8(m, _mm_max_epu8(at(r1 + x + 3), at(r3 + x + 1)));
    m = _mm_max_epu8(m, _mm_max_epu8(at(r3 + x + 2), at(r3 + x + 3)));
    m = _mm_max_epu8(m, _mm_max_epu8(at(r2 + x), at(r2 + x + 1)));
    m = _mm_max_epu8(m, _mm_max_epu8(at(r2 + x + 2), at(r2 + x + 3)));
    m = _mm_max_epu8(m, at(r2 + x + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), m);
  }
#endif
  for (; x < w; ++x) out[x] = Max13(r0, r1, r2, r3, r4, x);
}

// The part of the two planes both have; false when there is nothing to do
// beyond clearing dst.
bool ShadowArea(TLuAlpha* src, TLuAlpha* dst, int& w, int& h) {
  if (!dst || !dst->Created()) return false;
  if (!src || !src->Created()) {
    dst->Fill(0);
    return false;
  }
  w = std::min(src->Width(), dst->Width());
  h = std::min(src->Height(), dst->Height());
  if (w != dst->Width() || h != dst->Height() || w < 5 || h < 5) dst->Fill(0);
  return w >= 5 && h >= 5;
}

}  // namespace

// ---- Cells and lines ----------------------------------------------------------------

bool IsLineEndChar(const char* p) {
  if (!p) return false;
  const auto a = static_cast<unsigned char>(p[0]);
  const auto b = static_cast<unsigned char>(p[1]);
  return std::any_of(std::begin(kLineEndChars), std::end(kLineEndChars),
                     [a, b](const unsigned char* c) { return c[0] == a && c[1] == b; });
}

char* TextCell(char* cells, int lastByte, int line) {
  return cells + static_cast<std::ptrdiff_t>(line) * (static_cast<std::ptrdiff_t>(lastByte) + 1);
}

int FillLine(char* cell, int column, int limit, const RvString& text) {
  if (!cell || column < 0) return column;
  limit = std::min(limit, kTextCellColumns);
  const std::string& t = text.GetConstStr();
  std::size_t pos = 0;
  while (column < limit && pos + 2 <= t.size()) {
    if (!platform::IsCp932LeadByte(t[pos])) {
      ++pos;  // single-byte characters never enter a cell
      continue;
    }
    if (column == limit - 1 && !IsLineEndChar(&t[pos])) break;
    cell[2 * column] = t[pos];
    cell[2 * column + 1] = t[pos + 1];
    cell[2 * column + 2] = '\0';
    ++column;
    pos += 2;
  }
  return column;
}

// ---- Glyph makers -------------------------------------------------------------------

TLuAlpha* TTextGlyphMaker::Render(const char* text, int length) {
  if (!label_ || !label_->GetBufferMade()) return nullptr;
  label_->SetText(RvString(text, static_cast<unsigned>(std::max(0, length))));
  return label_->GetTextAlpha();
}

int GlyphSize(int font) {
  switch (font) {
    case 0:
    case 1:
      return 32;
    case 2:
      return 24;
    default:
      return 0;
  }
}

// ---- Rendering ----------------------------------------------------------------------

void DrawTextLine(const TGlyphMakers& makers, const char* text, int columns, TLuAlpha* dest, int x,
                  int y, int font) {
  const int size = GlyphSize(font);
  if (size == 0 || !dest) return;
  columns = std::clamp(columns, 0, kTextCellColumns);
  const int width = columns * size;
  ClearBox(dest, x, y, width, size);
  const int length = text && width > 0 ? CellTextLength(text) : 0;
  if (length == 0) return;
  TGlyphMaker* maker = makers.line[font];
  TLuAlpha* plane = maker ? maker->Render(text, length) : nullptr;
  if (!plane || !plane->Created()) return;
  dest->Draw(x, y, plane, 0, 0, std::min(width, plane->Width()), std::min(size, plane->Height()));
}

int RubyOffset(int i, int n, int width) {
  if (n == 1) return (width - kRubySize) / 2;
  const std::int64_t gap = (std::int64_t{width} - std::int64_t{kRubySize} * n) / (n + 1);
  return Coord(gap * (i + 1) + std::int64_t{kRubySize} * i);
}

void DrawRubyText(const TGlyphMakers& makers, const char* ruby, TLuAlpha* dest, int x, int y,
                  int width) {
  if (!dest) return;
  ClearBox(dest, x, y, width, kRubySize);
  const int n = ruby ? static_cast<int>(strnlen(ruby, kRubyMaxBytes)) / 2 : 0;
  if (n == 0 || width <= kRubySize || !makers.ruby) return;
  for (int i = 0; i < n; ++i) {
    TLuAlpha* glyph = makers.ruby->Render(ruby + 2 * i, 2);
    if (!glyph || !glyph->Created()) continue;
    const std::int64_t gx = std::int64_t{x} + RubyOffset(i, n, width);
    if (gx < std::numeric_limits<int>::min() || gx > std::numeric_limits<int>::max()) continue;
    // The plane clips the addition: a negative gap may put a character left
    // of the box, or past either edge of the plane.
    dest->SaturationAdd(static_cast<int>(gx), y, glyph, 0, 0, std::min(kRubySize, glyph->Width()),
                        std::min(kRubySize, glyph->Height()));
  }
}

void MakeShadow(TLuAlpha* src, TLuAlpha* dst) {
  int w = 0, h = 0;
  if (!ShadowArea(src, dst, w, h)) return;
  ShadowRows rows(src, w, h);
  for (int r = -2; r < 2; ++r) rows.Make(r);
  for (int y = 0; y < h; ++y) {
    rows.Make(y + 2);
    ShadowRow(rows.Row(y - 2), rows.Row(y - 1), rows.Row(y), rows.Row(y + 1), rows.Row(y + 2),
              dst->Bits() + static_cast<std::ptrdiff_t>(y) * dst->Pitch(), w);
  }
}

void MakeShadowBox(TLuAlpha* src, TLuAlpha* dst, int x0, int y0, int x1, int y1) {
  if (!src || !dst || !src->Created() || !dst->Created()) return;
  const int w = std::min(src->Width(), dst->Width());
  const int h = std::min(src->Height(), dst->Height());
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, w);
  y1 = std::min(y1, h);
  if (x0 >= x1 || y0 >= y1) return;
  if (w < 5 || h < 5) {
    dst->BoxFill(x0, y0, x1 - 1, y1 - 1, 0);
    return;
  }
  ShadowRows rows(src, w, h);
  for (int r = y0 - 2; r < y0 + 2; ++r) rows.Make(r);
  for (int y = y0; y < y1; ++y) {
    rows.Make(y + 2);
    ShadowRow(rows.Row(y - 2) + x0, rows.Row(y - 1) + x0, rows.Row(y) + x0, rows.Row(y + 1) + x0,
              rows.Row(y + 2) + x0,
              dst->Bits() + static_cast<std::ptrdiff_t>(y) * dst->Pitch() + x0, x1 - x0);
  }
}

void MakeShadowPlain(TLuAlpha* src, TLuAlpha* dst) {
  int w = 0, h = 0;
  if (!ShadowArea(src, dst, w, h)) return;
  dst->BoxFill(0, 0, w - 1, h - 1, 0);
  for (int py = 2; py < h - 2; ++py) {
    const unsigned char* s = src->Bits() + static_cast<std::ptrdiff_t>(py) * src->Pitch();
    for (int px = 2; px < w - 2; ++px) {
      const unsigned char v = s[px];
      for (int dy = -2; dy <= 2; ++dy) {
        unsigned char* d = dst->Bits() + static_cast<std::ptrdiff_t>(py + dy) * dst->Pitch();
        const int reach = 2 - (dy < 0 ? -dy : dy);
        for (int dx = -reach; dx <= reach; ++dx) d[px + dx] = std::max(d[px + dx], v);
      }
    }
  }
}
