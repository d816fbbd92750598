/*
 * Converts pixels between colour values, laid out as 0xAARRGGBB, and seven raw pixel formats, one
 * at a time or by the row. The single-pixel functions hold the bit layouts, and the 16-bit row
 * functions are templates stamped out around them, while 24- and 32-bit rows go through shared
 * byte copiers. Named wrappers bind these to a format, and the tables at the end let a caller such
 * as the PNG code pick one by format number. Nothing here allocates or keeps state, and counts and
 * format numbers are taken as given.
 */
#include "graphics/Rvrgbcopy.h"

#include <cstring>

namespace {

using Byte = unsigned char;

inline std::uint32_t A(std::uint32_t c) { return c >> 24; }
inline std::uint32_t R(std::uint32_t c) { return (c >> 16) & 0xFF; }
inline std::uint32_t G(std::uint32_t c) { return (c >> 8) & 0xFF; }
inline std::uint32_t B(std::uint32_t c) { return c & 0xFF; }
// Copying the top bits into the low ones maps 0 to 0 and 31 to 255 (248 | 7); a plain shift would
// stop at 248. A middle value such as 16 becomes 132.
inline std::uint32_t Wide5(std::uint32_t k) { return (k << 3) | (k >> 2); }
inline std::uint32_t Wide6(std::uint32_t k) { return (k << 2) | (k >> 4); }

inline std::uint32_t Load16(const Byte* p) { return p[0] | (static_cast<std::uint32_t>(p[1]) << 8); }
inline void Store16(Byte* p, std::uint32_t v) {
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
}
// Going through memcpy lets a pixel sit at any address, aligned or not, which packed rows need.
inline std::uint32_t Load32(const Byte* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian host
}
inline void Store32(Byte* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
// Touches exactly three bytes, so the last pixel of a packed row is read without running past its
// end. The top byte of the result is 0.
inline std::uint32_t Load24(const Byte* p) {
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
}
inline void Store24(Byte* p, std::uint32_t v) {
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
  p[2] = static_cast<Byte>(v >> 16);
}

// The 16- and 24-bit helpers put bytes together low first by hand, but the 32-bit ones use the
// host's own order. The two agree only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel rows are little-endian");

}  // namespace

// For example 0xFF8040 gives 31 << 11 | 32 << 5 | 8 = 0xFC08. The top byte, moved to bits 16-23,
// is lost when a row function stores the low 16 bits.
std::uint32_t RGBto16_565(std::uint32_t c) {
  return (R(c) >> 3) << 11 | (G(c) >> 2) << 5 | (B(c) >> 3) | A(c) << 16;
}
std::uint32_t RGBto16_555(std::uint32_t c) {
  return (R(c) >> 3) << 10 | (G(c) >> 3) << 5 | (B(c) >> 3) | A(c) << 16;
}
std::uint32_t RGBto16_5551(std::uint32_t c) { return RGBto16_555(c); }
// Each channel keeps its high nibble: 0x80FF4020 becomes 0x8F42.
std::uint32_t RGBto16_4444(std::uint32_t c) {
  return (A(c) >> 4) << 12 | (R(c) >> 4) << 8 | (G(c) >> 4) << 4 | (B(c) >> 4);
}
std::uint32_t RGBto24_888(std::uint32_t c) { return c; }
std::uint32_t RGBto32_888(std::uint32_t c) { return c; }
std::uint32_t RGBto32_8888(std::uint32_t c) { return c; }

// The top byte comes out 0. 0xFC08 gives 0xFF8242, so a colour that went through 565 returns close
// to its start but not always equal to it.
std::uint32_t RGBfrom16_565(std::uint32_t p) {
  return Wide5((p >> 11) & 31) << 16 | Wide6((p >> 5) & 63) << 8 | Wide5(p & 31);
}
// Bit 15 is passed on as 1, not stretched to 255: 0xFE08 gives 0x01FF8442.
std::uint32_t RGBfrom16_555(std::uint32_t p) {
  return ((p >> 15) & 1) << 24 | Wide5((p >> 10) & 31) << 16 | Wide5((p >> 5) & 31) << 8 | Wide5(p & 31);
}
std::uint32_t RGBfrom16_5551(std::uint32_t p) { return RGBfrom16_555(p); }
// Multiplying by 17 repeats the nibble, so 8 becomes 0x88 and 15 becomes 0xFF; 0x8F42 gives
// 0x88FF4422.
std::uint32_t RGBfrom16_4444(std::uint32_t p) {
  return ((p >> 12) & 15) * 17 << 24 | ((p >> 8) & 15) * 17 << 16 | ((p >> 4) & 15) * 17 << 8 | (p & 15) * 17;
}
std::uint32_t RGBfrom24_888(std::uint32_t p) { return p; }
std::uint32_t RGBfrom32_888(std::uint32_t p) { return p; }
// Only the single-pixel conversion clears the top byte; the 32_8888 row function to RGBQUAD copies
// all four bytes and keeps the alpha.
std::uint32_t RGBfrom32_8888(std::uint32_t p) { return p & 0x00FFFFFFu; }

namespace {

// The conversion is a template argument, so each format gets its own loop with a fixed callee.
// Store16 cuts the result to its low 16 bits.
template <std::uint32_t (*To)(std::uint32_t)>
void* QuadTo16(void* dst, const void* src, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  for (unsigned i = 0; i < count; ++i) Store16(d + 2 * i, To(Load32(s + 4 * i)));
  return dst;
}
// The output grows faster than the input is read, so dst must not be src: writing pixel 0 would
// overwrite source pixel 1.
template <std::uint32_t (*From)(std::uint32_t)>
void* QuadFrom16(void* dst, const void* src, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  for (unsigned i = 0; i < count; ++i) Store32(d + 4 * i, From(Load16(s + 2 * i)));
  return dst;
}
template <std::uint32_t (*To)(std::uint32_t)>
void* TripleTo16(void* dst, const void* src, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  for (unsigned i = 0; i < count; ++i) Store16(d + 2 * i, To(Load24(s + 3 * i)));
  return dst;
}
// Store24 leaves out the top byte, which is how the alpha of 5551 and 4444 pixels is dropped.
template <std::uint32_t (*From)(std::uint32_t)>
void* TripleFrom16(void* dst, const void* src, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  for (unsigned i = 0; i < count; ++i) Store24(d + 3 * i, From(Load16(s + 2 * i)));
  return dst;
}

void* Copy4(void* dst, const void* src, unsigned count) {
  // An empty row may come with null pointers, which memcpy does not allow even for a size of 0.
  if (count) std::memcpy(dst, src, 4 * static_cast<std::size_t>(count));
  return dst;
}
void* Copy3(void* dst, const void* src, unsigned count) {
  if (count) std::memcpy(dst, src, 3 * static_cast<std::size_t>(count));
  return dst;
}
// Four bytes a pixel to three: the last byte of each pixel is dropped.
void* Drop4th(void* dst, const void* src, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  unsigned i = 0;
  // Four pixels a step with whole-word stores; the last ones byte by byte.
  for (; i + 4 <= count; i += 4) {
    // The masks matter: a leftover fourth byte of one pixel would be OR-ed into the blue of the
    // next.
    const std::uint32_t p0 = Load32(s + 4 * i) & 0xFFFFFF, p1 = Load32(s + 4 * i + 4) & 0xFFFFFF,
                        p2 = Load32(s + 4 * i + 8) & 0xFFFFFF, p3 = Load32(s + 4 * i + 12) & 0xFFFFFF;
    // Twelve bytes leave in three words: B0 G0 R0 B1, then G1 R1 B2 G2, then R2 B3 G3 R3. No store
    // reaches beyond the fourth output pixel.
    Store32(d + 3 * i, p0 | p1 << 24);
    Store32(d + 3 * i + 4, p1 >> 8 | p2 << 16);
    Store32(d + 3 * i + 8, p2 >> 16 | p3 << 8);
  }
  // Takes the zero to three pixels left over; for a count of 6 it handles pixels 4 and 5.
  for (; i < count; ++i) Store24(d + 3 * i, Load24(s + 4 * i));
  return dst;
}
// Three bytes a pixel to four, the fourth 0.
void* AddZero4th(void* dst, const void* src, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  unsigned i = 0;
  for (; i + 4 <= count; i += 4) {
    // Three words hold exactly four packed pixels. Pixel 1 straddles w0 and w1, and pixel 2
    // straddles w1 and w2, so each is joined from two shifted parts and masked to clear its fourth
    // byte.
    const std::uint32_t w0 = Load32(s + 3 * i), w1 = Load32(s + 3 * i + 4), w2 = Load32(s + 3 * i + 8);
    Store32(d + 4 * i, w0 & 0xFFFFFF);
    Store32(d + 4 * i + 4, (w0 >> 24 | w1 << 8) & 0xFFFFFF);
    Store32(d + 4 * i + 8, (w1 >> 16 | w2 << 16) & 0xFFFFFF);
    // Needs no mask, since the shift itself brings a 0 into the top byte.
    Store32(d + 4 * i + 12, w2 >> 8);
  }
  for (; i < count; ++i) Store32(d + 4 * i, Load24(s + 3 * i));
  return dst;
}

}  // namespace

void* RGBQUADcpyTo16_565(void* d, const void* s, unsigned n) { return QuadTo16<RGBto16_565>(d, s, n); }
void* RGBQUADcpyTo16_555(void* d, const void* s, unsigned n) { return QuadTo16<RGBto16_555>(d, s, n); }
void* RGBQUADcpyTo16_5551(void* d, const void* s, unsigned n) { return QuadTo16<RGBto16_5551>(d, s, n); }
void* RGBQUADcpyTo16_4444(void* d, const void* s, unsigned n) { return QuadTo16<RGBto16_4444>(d, s, n); }
void* RGBQUADcpyTo24_888(void* d, const void* s, unsigned n) { return Drop4th(d, s, n); }
// The PNG reader builds rows of the 4-byte formats straight in the output and skips this call, so
// it has to remain a plain copy.
void* RGBQUADcpyTo32_888(void* d, const void* s, unsigned n) { return Copy4(d, s, n); }
void* RGBQUADcpyTo32_8888(void* d, const void* s, unsigned n) { return Copy4(d, s, n); }

void* RGBQUADcpyFrom16_565(void* d, const void* s, unsigned n) { return QuadFrom16<RGBfrom16_565>(d, s, n); }
void* RGBQUADcpyFrom16_555(void* d, const void* s, unsigned n) { return QuadFrom16<RGBfrom16_555>(d, s, n); }
void* RGBQUADcpyFrom16_5551(void* d, const void* s, unsigned n) {
  return QuadFrom16<RGBfrom16_5551>(d, s, n);
}
void* RGBQUADcpyFrom16_4444(void* d, const void* s, unsigned n) {
  return QuadFrom16<RGBfrom16_4444>(d, s, n);
}
void* RGBQUADcpyFrom24_888(void* d, const void* s, unsigned n) { return AddZero4th(d, s, n); }
void* RGBQUADcpyFrom32_888(void* d, const void* s, unsigned n) { return Copy4(d, s, n); }
void* RGBQUADcpyFrom32_8888(void* d, const void* s, unsigned n) { return Copy4(d, s, n); }

void* RGBTRIPLEcpyTo16_565(void* d, const void* s, unsigned n) { return TripleTo16<RGBto16_565>(d, s, n); }
void* RGBTRIPLEcpyTo16_555(void* d, const void* s, unsigned n) { return TripleTo16<RGBto16_555>(d, s, n); }
void* RGBTRIPLEcpyTo16_5551(void* d, const void* s, unsigned n) {
  return TripleTo16<RGBto16_5551>(d, s, n);
}
void* RGBTRIPLEcpyTo16_4444(void* d, const void* s, unsigned n) {
  return TripleTo16<RGBto16_4444>(d, s, n);
}
void* RGBTRIPLEcpyTo24_888(void* d, const void* s, unsigned n) { return Copy3(d, s, n); }
void* RGBTRIPLEcpyTo32_888(void* d, const void* s, unsigned n) { return AddZero4th(d, s, n); }
void* RGBTRIPLEcpyTo32_8888(void* d, const void* s, unsigned n) { return AddZero4th(d, s, n); }

void* RGBTRIPLEcpyFrom16_565(void* d, const void* s, unsigned n) {
  return TripleFrom16<RGBfrom16_565>(d, s, n);
}
void* RGBTRIPLEcpyFrom16_555(void* d, const void* s, unsigned n) {
  return TripleFrom16<RGBfrom16_555>(d, s, n);
}
void* RGBTRIPLEcpyFrom16_5551(void* d, const void* s, unsigned n) {
  return TripleFrom16<RGBfrom16_5551>(d, s, n);
}
void* RGBTRIPLEcpyFrom16_4444(void* d, const void* s, unsigned n) {
  return TripleFrom16<RGBfrom16_4444>(d, s, n);
}
void* RGBTRIPLEcpyFrom24_888(void* d, const void* s, unsigned n) { return Copy3(d, s, n); }
void* RGBTRIPLEcpyFrom32_888(void* d, const void* s, unsigned n) { return Drop4th(d, s, n); }
void* RGBTRIPLEcpyFrom32_8888(void* d, const void* s, unsigned n) { return Drop4th(d, s, n); }

// An index byte reaches up to offset 255 * 4 = 1020 and is not checked, so the palette must hold
// all 256 entries.
void* RGBQUADcpyFrom8(void* dst, const void* indices, const void* palette, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* x = static_cast<const Byte*>(indices);
  const Byte* pal = static_cast<const Byte*>(palette);
  for (unsigned i = 0; i < count; ++i) std::memcpy(d + 4 * i, pal + 4 * x[i], 4);
  return dst;
}

void* RGBTRIPLEcpyFrom8(void* dst, const void* indices, const void* palette, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* x = static_cast<const Byte*>(indices);
  const Byte* pal = static_cast<const Byte*>(palette);
  // Palette entries stay four bytes apart although only three are copied.
  for (unsigned i = 0; i < count; ++i) std::memcpy(d + 3 * i, pal + 4 * x[i], 3);
  return dst;
}

// All six tables list the formats in the same order, so a new format needs its entry at the same
// place in each. Lookups are not range-checked: callers keep the number within 0 to 7 and must not
// call the null entry 0.
const RvConvertProc ConvertRGBtoProcTable[8] = {nullptr,      RGBto16_565, RGBto16_555, RGBto16_5551,
                                                RGBto16_4444, RGBto24_888, RGBto32_888, RGBto32_8888};
const RvConvertProc ConvertRGBfromProcTable[8] = {nullptr,        RGBfrom16_565, RGBfrom16_555,
                                                  RGBfrom16_5551, RGBfrom16_4444, RGBfrom24_888,
                                                  RGBfrom32_888,  RGBfrom32_8888};
const RvRowProc RGBQUADcpyToProcTable[8] = {nullptr,             RGBQUADcpyTo16_565, RGBQUADcpyTo16_555,
                                            RGBQUADcpyTo16_5551, RGBQUADcpyTo16_4444, RGBQUADcpyTo24_888,
                                            RGBQUADcpyTo32_888,  RGBQUADcpyTo32_8888};
const RvRowProc RGBQUADcpyFromProcTable[8] = {
    nullptr,               RGBQUADcpyFrom16_565, RGBQUADcpyFrom16_555, RGBQUADcpyFrom16_5551,
    RGBQUADcpyFrom16_4444, RGBQUADcpyFrom24_888, RGBQUADcpyFrom32_888, RGBQUADcpyFrom32_8888};
const RvRowProc RGBTRIPLEcpyToProcTable[8] = {
    nullptr,               RGBTRIPLEcpyTo16_565, RGBTRIPLEcpyTo16_555, RGBTRIPLEcpyTo16_5551,
    RGBTRIPLEcpyTo16_4444, RGBTRIPLEcpyTo24_888, RGBTRIPLEcpyTo32_888, RGBTRIPLEcpyTo32_8888};
// SavePng takes its row converter from here, then swaps the blue, green, red triples into PNG's
// red, green, blue order.
const RvRowProc RGBTRIPLEcpyFromProcTable[8] = {
    nullptr,                 RGBTRIPLEcpyFrom16_565, RGBTRIPLEcpyFrom16_555, RGBTRIPLEcpyFrom16_5551,
    RGBTRIPLEcpyFrom16_4444, RGBTRIPLEcpyFrom24_888, RGBTRIPLEcpyFrom32_888, RGBTRIPLEcpyFrom32_8888};
