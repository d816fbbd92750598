/*
 * Blends, adds, subtracts, tones and greys rows of pixels, and rows of alpha bytes, for several
 * pixel layouts. The exported functions are thin wrappers that pick a template instance by pixel
 * size, field layout and weight rule; the templates run the widest vector loop available and
 * finish the row with narrower or scalar code. SetAlphaParam and SetDoubleAlphaParam fill a
 * per-thread state that the alpha and double-alpha blends read, so they must run first on the same
 * thread as the blend. Row functions return their destination pointer, and the tables at the end
 * list them in one common slot order.
 */
#include "graphics/Rvrgbeffect.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
// Turns on the 128-bit loops; without it the loops fall back to scalar code that yields the same
// bytes.
#define RV_SSE2 1
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif
#endif

#include "platform/Cpufeatures.h"

namespace {

using Byte = unsigned char;
using std::size_t;

// ---------------------------------------------------------------------------
// Blend parameters, one set per thread.

struct DoubleTables {
  // Nine rows because both ends count: row i serves p = 16 * i for i = 0 to 8.
  Byte t[9][256];
};
// Entry v of row i is floor(v * 16i / 255), so entry 255 is p itself and no entry exceeds 128. For
// p = 64 and v = 128 that is 8192 / 255, giving 32.
constexpr DoubleTables MakeDoubleTables() {
  DoubleTables f{};
  for (int i = 0; i <= 8; ++i)
    for (int v = 0; v < 256; ++v) f.t[i][v] = static_cast<Byte>(v * (16 * i) / 255);
  return f;
}
// The tables for p = 0, 16, ..., 128.
constexpr DoubleTables kDoubleTables = MakeDoubleTables();

// A fresh thread starts with a = 0 and zeroed tables. Until a setter runs, the constant blends
// therefore return the first source and the double-alpha blends leave the destination as it was.
struct BlendState {
  int a = 0;
  // floor(d * a / 128) modulo 256 at index d + 256, for d = -256..255.
  signed char diff[512] = {};
  const Byte* doubleTable = nullptr;  // null: the work table
  Byte work[256] = {};
  int workP = -1;  // the p the work table holds; none yet
};
// Thread-local, so a parameter set on one thread has no effect on blends running on another, and
// no locking is needed.
thread_local BlendState t_blend;

// Resolves the null marker to this thread's work table. The pointer may lead into storage that a
// later SetDoubleAlphaParam rewrites, so the row functions fetch it afresh on each call.
inline const Byte* DoubleTable() {
  BlendState& s = t_blend;
  return s.doubleTable ? s.doubleTable : s.work;
}

// Keeps a parameter within 0..128, which bounds the doubled weight at 256, the value that means a
// full copy.
inline int Clamp128(int v) { return v < 0 ? 0 : v > 128 ? 128 : v; }

// ---------------------------------------------------------------------------
// Loads and stores at any address.

inline std::uint32_t Load16(const Byte* p) { return p[0] | (static_cast<std::uint32_t>(p[1]) << 8); }
// Writes the low byte first whatever the host's byte order, matching Load16. Bits above 15 are
// dropped.
inline void Store16(Byte* p, std::uint32_t v) {
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
}
// Copying through memcpy allows any alignment and breaks no aliasing rule. The byte order is the
// host's, which does not matter to callers that treat all four bytes alike.
inline std::uint32_t Load32(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

#ifdef RV_SSE2
inline __m128i LoadU(const Byte* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(Byte* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

#if defined(RV_SSE2) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The AVX2 forms rely on the GCC and Clang target attribute, hence the compiler test beside the
// 64-bit one.
#define RV_AVX2 1

using platform::HasAvx2;
thread_local bool t_wide = true;  // the AVX2 forms may run on this thread
// Both the thread's switch and the processor must agree. The answer affects speed only, as the
// wide and narrow loops compute the same bytes.
inline bool Wide() { return t_wide && HasAvx2(); }

// Lets single functions use AVX2 while the rest of the file is built for the baseline processor.
// Such functions may only be entered after Wide() has returned true.
#define RV_TARGET_AVX2 __attribute__((target("avx2")))
#endif

// ---------------------------------------------------------------------------
// Byte-wise blends, adds and subtracts over n bytes.

void AlphaBytesTable(Byte* d, const Byte* a, const Byte* b, size_t n) {
  // The index b - a + 256 lies in 1..511, inside the table. Entries are kept modulo 256, and the
  // cast to a byte undoes any wrap because the true result lies between a and b. With parameter
  // 128, a = 200 and b = 0, the entry for -200 is 56, and 200 + 56 = 256 becomes 0.
  const signed char* diff = t_blend.diff;
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<Byte>(a[i] + diff[b[i] - a[i] + 256]);
}

// The quotient as the high byte of the 16-bit product (s2 - s1) * 2a, for
// the even and the odd bytes in their own 16-bit lanes (as in the channel
// blends below): the byte add of that high byte onto s1 is exact.
#ifdef RV_AVX2
RV_TARGET_AVX2 size_t AlphaBytesAvx2(Byte* d, const Byte* a, const Byte* b, size_t n, int w) {
  // Each 16-bit lane holds two neighbouring bytes: the mask isolates the lower one, and a shift by
  // 8 isolates the upper one.
  const __m256i even = _mm256_set1_epi16(0xFF), odd = _mm256_set1_epi16(static_cast<short>(0xFF00));
  const __m256i wv = _mm256_set1_epi16(static_cast<short>(w));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    // The difference times w can exceed a signed 16-bit lane, but only its high byte modulo 256 is
    // used, and the low 16 bits of the product keep that intact.
    const __m256i te = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_and_si256(y, even), _mm256_and_si256(x, even)), wv);
    const __m256i to = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_srli_epi16(y, 8), _mm256_srli_epi16(x, 8)), wv);
    // Even results are shifted down into the low byte of their lane. Odd results already sit in
    // the high byte, so the blend picks them in place.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                        _mm256_add_epi8(x, _mm256_blendv_epi8(_mm256_srli_epi16(te, 8), to, odd)));
  }
  // The count is a multiple of 32; the caller carries on from there.
  return i;
}
#endif

// Computes the same values as AlphaBytesTable without the lookup, since (d * 2a) >> 8 equals (d *
// a) >> 7. The loops run from widest to narrowest and share i, so each takes over where the one
// before stopped.
void AlphaBytesProduct(Byte* d, const Byte* a, const Byte* b, size_t n) {
  // Doubling the parameter turns the shift by 7 into a shift by 8, which lets the vector code take
  // a whole byte as the quotient. The weight is at most 256.
  const int w = 2 * t_blend.a;
  size_t i = 0;
#ifdef RV_AVX2
  if (n >= 64 && Wide()) i = AlphaBytesAvx2(d, a, b, n, w);  // shorter rows gain nothing
#endif
#ifdef RV_SSE2
  const __m128i even = _mm_set1_epi16(0xFF);
  const __m128i wv = _mm_set1_epi16(static_cast<short>(w));
  for (; i + 16 <= n; i += 16) {
    const __m128i x = LoadU(a + i), y = LoadU(b + i);
    const __m128i te = _mm_mullo_epi16(_mm_sub_epi16(_mm_and_si128(y, even), _mm_and_si128(x, even)), wv);
    const __m128i to = _mm_mullo_epi16(_mm_sub_epi16(_mm_srli_epi16(y, 8), _mm_srli_epi16(x, 8)), wv);
    StoreU(d + i, _mm_add_epi8(x, _mm_or_si128(_mm_srli_epi16(te, 8), _mm_andnot_si128(even, to))));
  }
#endif
  // The right shift of a negative product rounds down, as the vector lanes do: a = 10, b = 9 and w
  // = 128 give -128 >> 8 = -1, so 9.
  for (; i < n; ++i) d[i] = static_cast<Byte>(a[i] + (((b[i] - a[i]) * w) >> 8));
}

// Rounds down in both loops. It rests on a + b = 2 * (a AND b) + (a XOR b).
void HalfBytes(Byte* d, const Byte* a, const Byte* b, size_t n) {
  size_t i = 0;
  // Four bytes at once: (a AND b) + (((a XOR b) without each byte's low bit) >> 1).
  for (; i + 4 <= n; i += 4) {
    const std::uint32_t x = Load32(a + i), y = Load32(b + i);
    // Clearing each low bit before the shift stops it from falling into the top of the byte below.
    // For 7 and 10: the AND is 2, the XOR is 13, masked to 12 and halved to 6, giving 8. No byte
    // sum passes 255, so no carry crosses over.
    const std::uint32_t r = (x & y) + (((x ^ y) & 0xFEFEFEFEu) >> 1);
    std::memcpy(d + i, &r, 4);
  }
  for (; i < n; ++i) d[i] = static_cast<Byte>((a[i] + b[i]) >> 1);
}

// Same result as HalfBytes, sixteen bytes at a time.
void HalfBytesSimd(Byte* d, const Byte* a, const Byte* b, size_t n) {
  size_t i = 0;
#ifdef RV_SSE2
  // The averaging instruction rounds up, and the lowest XOR bit is 1 exactly when the sum is odd.
  // For 7 and 10 it yields 9, less 1 is 8.
  const __m128i one = _mm_set1_epi8(1);
  for (; i + 16 <= n; i += 16) {
    const __m128i x = LoadU(a + i), y = LoadU(b + i);
    // The rounded-up average less the carried half.
    StoreU(d + i, _mm_sub_epi8(_mm_avg_epu8(x, y), _mm_and_si128(_mm_xor_si128(x, y), one)));
  }
#endif
  // Finishes the tail, or does the whole row where there is no SSE2.
  HalfBytes(d + i, a + i, b + i, n - i);
}

// Works in place: d is both the first operand and the result. The sum is formed as an int, up to
// 510, so the clamp can see the overflow.
void AddBytes(Byte* d, const Byte* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int v = d[i] + s[i];
    d[i] = static_cast<Byte>(v > 255 ? 255 : v);
  }
}
// The difference is taken as an int so that a negative value shows and can be clamped to 0.
void SubBytes(Byte* d, const Byte* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int v = d[i] - s[i];
    d[i] = static_cast<Byte>(v < 0 ? 0 : v);
  }
}
// The saturating instruction clamps just as AddBytes does, so the split between vector part and
// tail cannot be seen in the output.
void AddBytesSimd(Byte* d, const Byte* s, size_t n) {
  size_t i = 0;
#ifdef RV_SSE2
  for (; i + 16 <= n; i += 16) StoreU(d + i, _mm_adds_epu8(LoadU(d + i), LoadU(s + i)));
#endif
  AddBytes(d + i, s + i, n - i);
}
// Unsigned saturation stops at 0, matching SubBytes, which takes the remaining bytes.
void SubBytesSimd(Byte* d, const Byte* s, size_t n) {
  size_t i = 0;
#ifdef RV_SSE2
  for (; i + 16 <= n; i += 16) StoreU(d + i, _mm_subs_epu8(LoadU(d + i), LoadU(s + i)));
#endif
  SubBytes(d + i, s + i, n - i);
}

// ---------------------------------------------------------------------------
// 16-bit fields.

struct Field {
  // Distance of the field's lowest bit from bit 0.
  int shift;
  std::uint32_t max;  // all ones of the field
};
// Just the three colour fields of each layout. Bit 15 of k555 and bits 12-15 of k4444 belong to no
// field, so code that assembles a pixel from these fields leaves them 0 unless it adds them
// itself.
constexpr Field k565[3] = {{11, 31}, {5, 63}, {0, 31}};
constexpr Field k555[3] = {{10, 31}, {5, 31}, {0, 31}};
constexpr Field k4444[3] = {{8, 15}, {4, 15}, {0, 15}};

// The maximum doubles as the mask, which works because it is all ones.
inline std::uint32_t Get(std::uint32_t p, Field f) { return (p >> f.shift) & f.max; }

// The layout is a template argument, so shifts and masks are constants within each instance. It
// uses the same difference table as the byte blends.
template <const Field* F>
void* Alpha16(void* dst, const void* src1, const void* src2, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* a = static_cast<const Byte*>(src1);
  const Byte* b = static_cast<const Byte*>(src2);
  const signed char* diff = t_blend.diff;
  for (size_t i = 0; i < count; ++i) {
    const std::uint32_t x = Load16(a + 2 * i), y = Load16(b + 2 * i);
    std::uint32_t r = 0;
    for (int c = 0; c < 3; ++c) {
      const int fx = static_cast<int>(Get(x, F[c])), fy = static_cast<int>(Get(y, F[c]));
      // Field differences stay within -63..63, so the table entry is the true quotient with no
      // wrap, and the sum stays inside the field. From 31 towards 10 with parameter 64: -21 * 64
      // >> 7 = -11, giving 20.
      r |= static_cast<std::uint32_t>(fx + diff[fy - fx + 256]) << F[c].shift;
    }
    Store16(d + 2 * i, r);
  }
  return dst;
}

// Per-field floor average; `low` holds the lowest bit of every field.
template <std::uint32_t Low>
void* Half16(void* dst, const void* src1, const void* src2, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* a = static_cast<const Byte*>(src1);
  const Byte* b = static_cast<const Byte*>(src2);
  for (size_t i = 0; i < count; ++i) {
    const std::uint32_t x = Load16(a + 2 * i), y = Load16(b + 2 * i);
    // The same AND plus half XOR as in HalfBytes, with `Low` stopping bits from sliding into the
    // field below. A one-bit field, such as bit 15 under 0x8421, ends up as the AND of both
    // inputs.
    Store16(d + 2 * i, (x & y) + (((x ^ y) & ~Low & 0xFFFFu) >> 1));
  }
  return dst;
}

// Add16 has a branch for Xor and for AddMod16 only; with the other values the pixel consists of
// just the three clamped fields.
enum class Top { Saturate, Xor, Zero, AddMod16 };  // what happens to bit 15 or bits 12-15

// Clamps each colour field on its own, so an overflow in one cannot carry into its neighbour. The
// destination is also the first operand.
template <const Field* F, Top T>
void* Add16(void* dst, const void* src, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  for (size_t i = 0; i < count; ++i) {
    const std::uint32_t x = Load16(d + 2 * i), y = Load16(s + 2 * i);
    std::uint32_t r = 0;
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t v = Get(x, F[c]) + Get(y, F[c]);
      r |= (v > F[c].max ? F[c].max : v) << F[c].shift;
    }
    // A one-bit add without carry: the bit is set when exactly one input has it.
    if constexpr (T == Top::Xor) r |= (x ^ y) & 0x8000u;
    // The top four bits wrap where the colours clamp. 9 + 9 = 18 leaves 2 here, while a colour
    // field would stop at 15.
    if constexpr (T == Top::AddMod16) r |= ((x >> 12) + (y >> 12)) << 12 & 0xF000u;
    Store16(d + 2 * i, r);
  }
  return dst;
}

// Counterpart of Add16 with a floor of 0 per field. Bits outside the three fields come out as 0,
// whatever the inputs held there.
template <const Field* F>
void* Sub16(void* dst, const void* src, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  for (size_t i = 0; i < count; ++i) {
    const std::uint32_t x = Load16(d + 2 * i), y = Load16(s + 2 * i);
    std::uint32_t r = 0;
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t fx = Get(x, F[c]), fy = Get(y, F[c]);
      // Compared before subtracting because the values are unsigned; a negative difference would
      // wrap to a huge number and spill over the other fields.
      r |= (fx > fy ? fx - fy : 0) << F[c].shift;
    }
    Store16(d + 2 * i, r);
  }
  return dst;
}

// ---------------------------------------------------------------------------
// Blends by alpha channel. A weight w out of 256 moves each colour byte:
// dst + floor((src - dst) * w / 256).

enum class Weight { Plain, Mmx, Double };

// The result is even and reaches 256 at v = 255, a full copy. For example 100 stays 100 and 101
// becomes 102.
inline int PlainWeight(int v) { return 2 * ((v + 1) >> 1); }  // k = (v + 1) >> 1 over 128
// Only 255 is raised, so that an opaque pixel copies exactly. Odd values stay odd, which is where
// this differs from PlainWeight: 101 gives 101 here and 102 there.
inline int MmxWeight(int v) { return v == 255 ? 256 : v; }

// The table is read for Double alone, so callers may pass null with the other two weights.
template <Weight W>
inline int WeightOf(int v, const Byte* table) {
  if constexpr (W == Weight::Plain) return PlainWeight(v);
  if constexpr (W == Weight::Mmx) return MmxWeight(v);
  return 2 * table[v];
}

// Changes three bytes in place and leaves a fourth, if there is one, alone. With d = 200, s = 100
// and w = 128 the step is -12800 >> 8 = -50, giving 150.
inline void BlendPixel(Byte* d, const Byte* s, int w) {
  for (int c = 0; c < 3; ++c) d[c] = static_cast<Byte>(d[c] + (((s[c] - d[c]) * w) >> 8));
}

#ifdef RV_SSE2
// Four 32-bit pixels at once, without widening them: blue and red sit in the
// even 16-bit lanes of x & 0x00FF00FF, green and byte 3 in the odd lanes of
// x >> 8. The 16-bit product (s - d) * w, taken modulo 2^16, holds
// floor((s - d) * w / 256) modulo 256 in its high byte, and a byte add puts
// that onto d exactly, since the true result lies in 0..255. `w` holds each
// pixel's weight in both halves of its dword; byte 3 gets no share.
inline __m128i Blend4(__m128i s, __m128i d, __m128i w) {
  const __m128i even = _mm_set1_epi32(0x00FF00FF), green = _mm_set1_epi32(0x0000FF00);
  // For d = 200, s = 100 and w = 128 the lane holds -12800, or 0xCE00. Its high byte 206 added to
  // 200 is 406, which wraps to the correct 150.
  const __m128i te = _mm_mullo_epi16(_mm_sub_epi16(_mm_and_si128(s, even), _mm_and_si128(d, even)), w);
  const __m128i to = _mm_mullo_epi16(_mm_sub_epi16(_mm_srli_epi16(s, 8), _mm_srli_epi16(d, 8)), w);
  return _mm_add_epi8(d, _mm_or_si128(_mm_srli_epi16(te, 8), _mm_and_si128(to, green)));
}

// Byte 3 of each pixel (the own alpha) in both halves of its dword.
inline __m128i OwnAlpha(__m128i s) {
  // The weight is needed twice per pixel because the multiply works on 16-bit lanes and two of
  // them cover one pixel.
  const __m128i a = _mm_srli_epi32(s, 24);
  return _mm_or_si128(a, _mm_slli_epi32(a, 16));
}

// Weights out of 256 from alpha values in 16-bit lanes. `p` is the
// double-alpha parameter in every lane.
template <Weight W>
inline __m128i Weigh(__m128i a, __m128i p) {
  if constexpr (W == Weight::Plain) {
    // Adding 1 and clearing bit 0 is PlainWeight in one step; bit 8 stays in the mask so that 255
    // can become 256.
    return _mm_and_si128(_mm_add_epi16(a, _mm_set1_epi16(1)), _mm_set1_epi16(0x1FE));
  } else if constexpr (W == Weight::Mmx) {
    // The comparison yields -1 in lanes equal to 255, so subtracting it raises just those to 256.
    return _mm_sub_epi16(a, _mm_cmpeq_epi16(a, _mm_set1_epi16(255)));
  } else {
    // 2 * floor(v * p / 255) = (v * p * 0x8081 >> 22) rounded down to even,
    // exact for v * p <= 255 * 128.
    const __m128i q = _mm_mulhi_epu16(_mm_mullo_epi16(a, p), _mm_set1_epi16(static_cast<short>(0x8081)));
    // The high half already dropped 16 bits, and 6 more make 22. For v = 128 and p = 64 the shift
    // gives 64, twice the table's 32; for v = 255 and p = 128 it gives 256.
    return _mm_and_si128(_mm_srli_epi16(q, 6), _mm_set1_epi16(0x1FE));
  }
}

// The source colour over the destination's byte 3.
inline __m128i CopyColour(__m128i s, __m128i d) {
  // Equals a blend with weight 256, without the multiplies.
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  return _mm_or_si128(_mm_andnot_si128(keep, s), _mm_and_si128(keep, d));
}

// Gathers eight alpha bytes in one integer, so that all-zero and all-255 groups can be found with
// a single comparison each.
inline std::uint64_t Load64(const Byte* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

#ifdef RV_AVX2
// Blend4 on eight pixels. Byte 3 falls to the shifted even products, whose upper lane byte is
// zero, so the destination's byte 3 survives.
RV_TARGET_AVX2 inline __m256i Blend8(__m256i s, __m256i d, __m256i w) {
  const __m256i even = _mm256_set1_epi32(0x00FF00FF), green = _mm256_set1_epi32(0x0000FF00);
  const __m256i te = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_and_si256(s, even), _mm256_and_si256(d, even)), w);
  const __m256i to = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_srli_epi16(s, 8), _mm256_srli_epi16(d, 8)), w);
  return _mm256_add_epi8(d, _mm256_blendv_epi8(_mm256_srli_epi16(te, 8), to, green));
}

// Must stay in step with Weigh: a row may be split between the two, and a difference would show at
// the seam.
template <Weight W>
RV_TARGET_AVX2 inline __m256i Weigh8(__m256i a, __m256i p) {
  if constexpr (W == Weight::Plain) {
    return _mm256_and_si256(_mm256_add_epi16(a, _mm256_set1_epi16(1)), _mm256_set1_epi16(0x1FE));
  } else if constexpr (W == Weight::Mmx) {
    return _mm256_sub_epi16(a, _mm256_cmpeq_epi16(a, _mm256_set1_epi16(255)));
  } else {
    const __m256i q =
        _mm256_mulhi_epu16(_mm256_mullo_epi16(a, p), _mm256_set1_epi16(static_cast<short>(0x8081)));
    return _mm256_and_si256(_mm256_srli_epi16(q, 6), _mm256_set1_epi16(0x1FE));
  }
}

// Pixels [0, n & ~15) sixteen at a time; returns how many were done.
template <Weight W, bool Own>
RV_TARGET_AVX2 size_t Channel32Avx2(Byte* d, const Byte* s, const Byte* alpha, size_t n, int p) {
  const __m256i top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  // Matters to the Double weight only; the other two ignore it.
  const __m256i pv = _mm256_set1_epi16(static_cast<short>(p));
  // Each pixel's alpha byte into both 16-bit halves of its dword: from the
  // sixteen alpha bytes (in both 128-bit halves), or from byte 3 of the pixel.
  const __m256i rowLow = _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1,  //
                                          4, -1, 4, -1, 5, -1, 5, -1, 6, -1, 6, -1, 7, -1, 7, -1);
  // Adds 8 to the index bytes and 0 to the -1 bytes, which stay negative and so still make the
  // shuffle write zeros.
  const __m256i rowHigh = _mm256_add_epi8(rowLow, _mm256_set1_epi16(8));
  // The shuffle works within each 128-bit half, so both halves carry the same indexes, picking
  // bytes 3, 7, 11 and 15 of their own four pixels.
  const __m256i own = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,  //
                                       3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Byte* dp = d + 4 * i;
    const Byte* sp = s + 4 * i;
    __m256i s0, s1;
    bool full;
    if constexpr (Own) {
      s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp));
      s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp + 32));
      // All sixteen alphas are 0, so the destination need not be read or written; i still advances
      // past the block.
      if (_mm256_testz_si256(_mm256_or_si256(s0, s1), top)) continue;
      // True when every alpha bit of the ANDed pixels is set, meaning all sixteen alphas are 255.
      full = _mm256_testc_si256(_mm256_and_si256(s0, s1), top);
    } else {
      const std::uint64_t lo = Load64(alpha + i), hi = Load64(alpha + i + 8);
      if ((lo | hi) == 0) continue;
      full = (lo & hi) == ~std::uint64_t{0};
      s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp));
      s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp + 32));
    }
    const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp));
    const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp + 32));
    __m256i r0, r1;
    // Double is left out because alpha 255 then weighs 2 * p, which is a full copy only at p =
    // 128.
    if (W != Weight::Double && full) {
      // Colour from the source, byte 3 from the destination.
      r0 = _mm256_blendv_epi8(s0, d0, top);
      r1 = _mm256_blendv_epi8(s1, d1, top);
    } else {
      __m256i a0, a1;
      if constexpr (Own) {
        a0 = _mm256_shuffle_epi8(s0, own);
        a1 = _mm256_shuffle_epi8(s1, own);
      } else {
        // Both halves get all sixteen alphas because the shuffle cannot reach across halves.
        const __m256i av = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i)));
        a0 = _mm256_shuffle_epi8(av, rowLow);
        a1 = _mm256_shuffle_epi8(av, rowHigh);
      }
      r0 = Blend8(s0, d0, Weigh8<W>(a0, pv));
      r1 = Blend8(s1, d1, Weigh8<W>(a1, pv));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), r0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp + 32), r1);
  }
  return i;
}
#endif

// Pixels [0, n) of a 32-bit row; the alpha of pixel i is alpha[i], or byte 3
// of the source pixel when `own`; pixels from plainFrom on take the plain
// weight (the MMX form's tail). Blocks whose alphas are all 0 are skipped and
// blocks all 255 copy the colour, which is what the formulas give there too.
template <Weight W, bool Own>
void Channel32Run(Byte* d, const Byte* s, const Byte* alpha, size_t n, size_t plainFrom, const Byte* table) {
  // The vector code works the weights out from p instead of looking them up, and p can be read
  // back from the table because 255 * p / 255 is p.
  const int p = W == Weight::Double ? table[255] : 0;  // D[255] = p
  const __m128i pv = _mm_set1_epi16(static_cast<short>(p));
  const __m128i zero = _mm_setzero_si128();
  const size_t m = plainFrom;  // the vector loops stop there
  size_t i = 0;
#ifdef RV_AVX2
  if (m >= 32 && Wide()) i = Channel32Avx2<W, Own>(d, s, alpha, m, p);  // shorter rows gain nothing
#endif
  for (; i + 8 <= m; i += 8) {
    Byte* dp = d + 4 * i;
    const __m128i s0 = LoadU(s + 4 * i), s1 = LoadU(s + 4 * i + 16);
    __m128i a;  // the eight alphas in 16-bit lanes
    bool full;
    if constexpr (Own) {
      // The values are at most 255, so the signed pack cannot saturate, and the pixels keep their
      // order.
      a = _mm_packs_epi32(_mm_srli_epi32(s0, 24), _mm_srli_epi32(s1, 24));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(a, zero)) == 0xFFFF) continue;
      full = _mm_movemask_epi8(_mm_cmpeq_epi16(a, _mm_set1_epi16(255))) == 0xFFFF;
    } else {
      const std::uint64_t eight = Load64(alpha + i);
      if (eight == 0) continue;
      full = eight == ~std::uint64_t{0};
      a = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(eight)), zero);
    }
    const __m128i d0 = LoadU(dp), d1 = LoadU(dp + 16);
    // As in the AVX2 form, the shortcut holds only for weights that turn 255 into 256.
    if (W != Weight::Double && full) {
      StoreU(dp, CopyColour(s0, d0));
      StoreU(dp + 16, CopyColour(s1, d1));
    } else {
      const __m128i w = Weigh<W>(a, pv);
      // Interleaving w with itself puts each weight in both halves of its pixel's dword: the low
      // half serves the first four pixels, the high half the next four.
      StoreU(dp, Blend4(s0, d0, _mm_unpacklo_epi16(w, w)));
      StoreU(dp + 16, Blend4(s1, d1, _mm_unpackhi_epi16(w, w)));
    }
  }
  // The alphas of the four pixels sv from pixel k, each in both halves of its dword.
  auto four = [alpha](__m128i sv, size_t k) {
    if constexpr (Own) return OwnAlpha(sv);
    // Reached only when the alphas have their own row; with Own the pointer is null and is not
    // read.
    const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(Load32(alpha + k))), _mm_setzero_si128());
    return _mm_unpacklo_epi16(a, a);
  };
  // Fewer than eight pixels are left before plainFrom here, so one block of four at most is
  // needed.
  if (i + 4 <= m) {
    const __m128i sv = LoadU(s + 4 * i);
    StoreU(d + 4 * i, Blend4(sv, LoadU(d + 4 * i), Weigh<W>(four(sv, i), pv)));
    i += 4;
  }
  // Also the way out for an empty row. With the Mmx weight and at least one pixel it is not taken,
  // as a tail is still due.
  if (i == n) return;
  // No block of four fits inside so short a row, so it goes pixel by pixel to avoid touching
  // memory outside it.
  if (n < 4) {
    for (; i < n; ++i) {
      const int v = Own ? s[4 * i + 3] : alpha[i];
      BlendPixel(d + 4 * i, s + 4 * i, i < plainFrom ? WeightOf<W>(v, table) : PlainWeight(v));
    }
    return;
  }
  // The last one to four pixels: the block of four that ends the row, where
  // the pixels already done weigh 0 and so keep their values; from plainFrom
  // on the weight is the plain one.
  const size_t b = n - 4;
  // The block covers all that is left. MmxPart is even, so at most two pixels remain before it and
  // at most two after it; without such a tail at most three remain. Hence i is not below n - 4.
  const __m128i sv = LoadU(s + 4 * b);
  const __m128i a = four(sv, b);
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  __m128i w = Weigh<W>(a, pv);
  if constexpr (W == Weight::Mmx) {
    // Marks the lanes from plainFrom on. With n = 11, plainFrom is 10 and the block starts at 7,
    // so lane 3 takes the plain weight.
    const __m128i plain = _mm_cmpgt_epi32(lane, _mm_set1_epi32(static_cast<int>(plainFrom - b) - 1));
    w = _mm_or_si128(_mm_andnot_si128(plain, w), _mm_and_si128(plain, Weigh<Weight::Plain>(a, pv)));
  }
  // Pixels before i already hold blended values, and weighing them again would apply the source
  // twice. For n = 11, i is 8, so lane 0 is set to 0 and lanes 1 and 2 keep their Mmx weight.
  w = _mm_andnot_si128(_mm_cmplt_epi32(lane, _mm_set1_epi32(static_cast<int>(i - b))), w);
  StoreU(d + 4 * b, Blend4(sv, LoadU(d + 4 * b), w));
}
#else
// Scalar version for builds without SSE2, with the same weights and the same switch at plainFrom.
template <Weight W, bool Own>
void Channel32Run(Byte* d, const Byte* s, const Byte* alpha, size_t n, size_t plainFrom, const Byte* table) {
  for (size_t i = 0; i < n; ++i) {
    const int v = Own ? s[4 * i + 3] : alpha[i];
    BlendPixel(d + 4 * i, s + 4 * i, i < plainFrom ? WeightOf<W>(v, table) : PlainWeight(v));
  }
}
#endif

// Where the MMX forms hand over to the plain formula: the last pixel of an
// odd row, the last two of an even one.
inline size_t MmxPart(unsigned count) { return count < 2 ? 0 : count - ((count & 1) ? 1 : 2); }

// Shared entry for forward 32-bit rows. Only the Mmx weight has a plain tail; for the others
// plainFrom is the full count, which switches the tail off.
template <Weight W, bool Own>
void* Channel32(void* dst, const void* src, const void* alpha, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  const Byte* a = static_cast<const Byte*>(alpha);
  const Byte* table = W == Weight::Double ? DoubleTable() : nullptr;
  Channel32Run<W, Own>(d, s, a, count, W == Weight::Mmx ? MmxPart(count) : count, table);
  return dst;
}

// The general form, element by element: `bytes` per pixel (3 or 4), the
// source and its alpha walked backward when `mirror`.
template <Weight W, int Bytes, bool Own, bool Mirror>
void* ChannelScalar(void* dst, const void* src, const void* alpha, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  const Byte* a = static_cast<const Byte*>(alpha);
  const Byte* table = W == Weight::Double ? DoubleTable() : nullptr;
  // First pixel of the plain tail, counted along the destination even when the source is walked
  // backward.
  const size_t m = W == Weight::Mmx ? MmxPart(count) : count;
  for (size_t i = 0; i < count; ++i) {
    // With Mirror, src must point at the last source pixel, and reads go down from there while the
    // destination goes up. The signed cast keeps the negative offset from wrapping: three 4-byte
    // pixels come from s, s - 4 and s - 8.
    const Byte* sp = Mirror ? s - static_cast<std::ptrdiff_t>(i) * Bytes : s + i * Bytes;
    // A separate alpha row is mirrored along with the source, so its pointer must also name the
    // last element. An own alpha is in byte 3, so that case needs 4-byte pixels.
    const int v = Own ? sp[3] : (Mirror ? a[-static_cast<std::ptrdiff_t>(i)] : a[i]);
    int w;
    if (W == Weight::Mmx)
      w = i < m ? MmxWeight(v) : PlainWeight(v);
    else
      w = WeightOf<W>(v, table);
    BlendPixel(d + i * Bytes, sp, w);
  }
  return dst;
}

// ---------------------------------------------------------------------------
// Tone.

inline Byte ToneByte(Byte x, std::uint32_t t) {
  // A tone of 128 leaves the byte unchanged, lower values darken and higher ones brighten up to
  // the clamp. With t = 192, 100 becomes 150, while 200 gives 300 and is cut to 255.
  const std::uint32_t v = (x * t) >> 7;
  return static_cast<Byte>(v > 255 ? 255 : v);
}

void* Tone24(void* dst, const void* src, std::uint32_t tone, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  // The lowest tone byte scales byte 0 of each pixel, and so on upwards; the top byte has no use
  // with three-byte pixels.
  const std::uint32_t t[3] = {tone & 0xFF, (tone >> 8) & 0xFF, (tone >> 16) & 0xFF};
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) d[3 * i + c] = ToneByte(s[3 * i + c], t[c]);
  return dst;
}

// With Alpha, byte 3 is scaled by the top tone byte like a colour; without it, the destination's
// byte 3 is kept.
template <bool Alpha>
void* Tone32(void* dst, const void* src, std::uint32_t tone, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  const std::uint32_t t[4] = {tone & 0xFF, (tone >> 8) & 0xFF, (tone >> 16) & 0xFF, tone >> 24};
  size_t i = 0;
#ifdef RV_SSE2
  const __m128i zero = _mm_setzero_si128();
  // The arguments run from the highest lane down, so t[0] lands in lane 0, and the four factors
  // repeat for the two pixels in each half.
  const __m128i tv = _mm_set_epi16(static_cast<short>(t[3]), static_cast<short>(t[2]), static_cast<short>(t[1]),
                                   static_cast<short>(t[0]), static_cast<short>(t[3]), static_cast<short>(t[2]),
                                   static_cast<short>(t[1]), static_cast<short>(t[0]));
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= count; i += 4) {
    const __m128i sv = LoadU(s + 4 * i);
    // x * t <= 255 * 255 fits 16 unsigned bits; the pack saturates at 255.
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(sv, zero), tv), 7);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(sv, zero), tv), 7);
    __m128i r = _mm_packus_epi16(lo, hi);
    // The product for byte 3 was computed along with the rest; here it is replaced by what the
    // destination already held.
    if constexpr (!Alpha) r = _mm_or_si128(_mm_andnot_si128(keep, r), _mm_and_si128(keep, LoadU(d + 4 * i)));
    StoreU(d + 4 * i, r);
  }
#endif
  for (; i < count; ++i) {
    for (int c = 0; c < 3; ++c) d[4 * i + c] = ToneByte(s[4 * i + c], t[c]);
    // Byte 3 is written only in this form; otherwise the scalar tail simply leaves it alone.
    if constexpr (Alpha) d[4 * i + 3] = ToneByte(s[4 * i + 3], t[3]);
  }
  return dst;
}

template <int Bytes>
void* Monochrome(void* dst, const void* src, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  for (size_t i = 0; i < count; ++i) {
    // A plain average of the three bytes, rounded down: 10, 20 and 31 give 61 / 3 = 20. It is
    // finished before the bytes are written, so source and destination may be the same row.
    const Byte g = static_cast<Byte>((s[Bytes * i] + s[Bytes * i + 1] + s[Bytes * i + 2]) / 3);
    // With four-byte pixels, byte 3 of the destination is not written.
    d[Bytes * i] = d[Bytes * i + 1] = d[Bytes * i + 2] = g;
  }
  return dst;
}

// ---------------------------------------------------------------------------
// Alpha-plane rows.

inline Byte Extract(int s, int v) {
  // The sum is clamped at 255, then its top sixteen values are spread over 0..255 in steps of 17.
  // For s = 200 and v = 45 the sum is 245, giving 5 * 17 = 85; sums of 240 and below give 0.
  const int x = s + v > 255 ? 255 : s + v;
  return static_cast<Byte>(x >= 240 ? (x - 240) * 17 : 0);
}

enum class PlaneOp { Extract, Add, Sub };

// Simd chooses only whether the sixteen-byte loop runs; both choices yield the same bytes.
template <PlaneOp Op, bool Simd>
void* PlaneRow(void* dst, const void* src, const int value, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  // Only the low byte counts, so -1 acts as 255 and 256 acts as 0.
  const int v = value & 0xFF;
  size_t i = 0;
#ifdef RV_SSE2
  if constexpr (Simd) {
    const __m128i vv = _mm_set1_epi8(static_cast<char>(v));
    const __m128i edge = _mm_set1_epi8(static_cast<char>(240));
    for (; i + 16 <= count; i += 16) {
      const __m128i x = LoadU(s + i);
      __m128i r;
      if constexpr (Op == PlaneOp::Add) {
        r = _mm_adds_epu8(x, vv);
      } else if constexpr (Op == PlaneOp::Sub) {
        r = _mm_subs_epu8(x, vv);
      } else {
        // t = 0..15 above the edge; t * 17 = t | t << 4 stays inside each byte.
        const __m128i t = _mm_subs_epu8(_mm_adds_epu8(x, vv), edge);
        r = _mm_or_si128(t, _mm_slli_epi16(t, 4));
      }
      StoreU(d + i, r);
    }
  }
#endif
  // The tail after the vector loop, or the entire row when Simd is off or SSE2 is absent.
  for (; i < count; ++i) {
    const int x = s[i];
    if constexpr (Op == PlaneOp::Add)
      d[i] = static_cast<Byte>(x + v > 255 ? 255 : x + v);
    else if constexpr (Op == PlaneOp::Sub)
      d[i] = static_cast<Byte>(x - v < 0 ? 0 : x - v);
    else
      d[i] = Extract(x, v);
  }
  return dst;
}

// Turns a pixel count into a byte count for kernels that know nothing of pixels. With four-byte
// pixels, byte 3 is therefore processed just like the colours.
template <void (*Op)(Byte*, const Byte*, const Byte*, size_t), int Bytes>
void* BlendBytes(void* dst, const void* src1, const void* src2, unsigned count) {
  // The count is widened before the multiply, so that on 64-bit hosts a large row does not wrap in
  // 32 bits.
  Op(static_cast<Byte*>(dst), static_cast<const Byte*>(src1), static_cast<const Byte*>(src2),
     static_cast<size_t>(count) * Bytes);
  return dst;
}
// The two-operand counterpart of BlendBytes, for kernels that update the destination in place.
template <void (*Op)(Byte*, const Byte*, size_t), int Bytes>
void* OntoBytes(void* dst, const void* src, unsigned count) {
  Op(static_cast<Byte*>(dst), static_cast<const Byte*>(src), static_cast<size_t>(count) * Bytes);
  return dst;
}

}  // namespace

// ---------------------------------------------------------------------------

void SetAlphaParam(int a) {
  // Fills this thread's difference table, so that 0 yields the first source and 128 the second. It
  // rewrites all 512 entries on each call, so it belongs before a run of rows, not inside one.
  BlendState& s = t_blend;
  s.a = Clamp128(a);
  for (int d = -256; d < 256; ++d)
    s.diff[d + 256] = static_cast<signed char>(static_cast<Byte>(((d * s.a) >> 7) & 0xFF));
}

void SetDoubleAlphaParam(int p) {
  BlendState& s = t_blend;
  p = Clamp128(p);
  // Multiples of 16 need no work at run time: the table was built at compile time and is shared by
  // all threads.
  if (p % 16 == 0) {
    s.doubleTable = kDoubleTables.t[p / 16];
    // The work table and workP are left as they are, so going from 100 to 64 and back to 100 does
    // not refill the table.
    return;
  }
  // Skips the refill when the work table already holds this p.
  if (s.workP != p) {
    for (int v = 0; v < 256; ++v) s.work[v] = static_cast<Byte>(v * p / 255);
    s.workP = p;
  }
  // Has to be reset even when the table was not refilled, as an earlier call may have left it
  // pointing at a constant table.
  s.doubleTable = nullptr;
}

// Applies to the calling thread only. The result tells whether the AVX2 loops can now run there,
// so true for `allow` can still return false.
bool SetWideBlendVectors(bool allow) {
#ifdef RV_AVX2
  t_wide = allow;
  return allow && HasAvx2();
#else
  (void)allow;
  return false;
#endif
}

void* RGBAlpha8(void* d, const void* a, const void* b, unsigned n) { return BlendBytes<AlphaBytesTable, 1>(d, a, b, n); }
void* RGBAlpha16_565(void* d, const void* a, const void* b, unsigned n) { return Alpha16<k565>(d, a, b, n); }
void* RGBAlpha16_555(void* d, const void* a, const void* b, unsigned n) { return Alpha16<k555>(d, a, b, n); }
// Shares the 555 fields, so bit 15 of the result is 0 rather than a blend of the inputs.
void* RGBAlpha16_5551(void* d, const void* a, const void* b, unsigned n) { return Alpha16<k555>(d, a, b, n); }
// Bits 12-15 of the result are 0 for the same reason.
void* RGBAlpha16_4444(void* d, const void* a, const void* b, unsigned n) { return Alpha16<k4444>(d, a, b, n); }
void* RGBAlpha24_888(void* d, const void* a, const void* b, unsigned n) {
  return BlendBytes<AlphaBytesTable, 3>(d, a, b, n);
}
// All four bytes are blended, byte 3 included, exactly as in RGBAlpha32_8888.
void* RGBAlpha32_888(void* d, const void* a, const void* b, unsigned n) {
  return BlendBytes<AlphaBytesTable, 4>(d, a, b, n);
}
void* RGBAlpha32_8888(void* d, const void* a, const void* b, unsigned n) {
  return BlendBytes<AlphaBytesTable, 4>(d, a, b, n);
}
// The _MMX members of this group take the multiplying kernel, and their bytes equal those of the
// table versions.
void* RGBAlpha8_MMX(void* d, const void* a, const void* b, unsigned n) {
  return BlendBytes<AlphaBytesProduct, 1>(d, a, b, n);
}
void* RGBAlpha24_888_MMX(void* d, const void* a, const void* b, unsigned n) {
  return BlendBytes<AlphaBytesProduct, 3>(d, a, b, n);
}
void* RGBAlpha32_888_MMX(void* d, const void* a, const void* b, unsigned n) {
  return BlendBytes<AlphaBytesProduct, 4>(d, a, b, n);
}
void* RGBAlpha32_8888_MMX(void* d, const void* a, const void* b, unsigned n) {
  return BlendBytes<AlphaBytesProduct, 4>(d, a, b, n);
}

void* RGBHalf8(void* d, const void* a, const void* b, unsigned n) { return BlendBytes<HalfBytes, 1>(d, a, b, n); }
// The mask has the lowest bit of each field set: bits 11, 5 and 0.
void* RGBHalf16_565(void* d, const void* a, const void* b, unsigned n) { return Half16<0x0821>(d, a, b, n); }
// Bit 15 is masked as a field of its own, so it is set only when both inputs have it.
void* RGBHalf16_555(void* d, const void* a, const void* b, unsigned n) { return Half16<0x8421>(d, a, b, n); }
void* RGBHalf16_5551(void* d, const void* a, const void* b, unsigned n) { return Half16<0x8421>(d, a, b, n); }
// All four nibbles are averaged here, the top one included, unlike in RGBAlpha16_4444.
void* RGBHalf16_4444(void* d, const void* a, const void* b, unsigned n) { return Half16<0x1111>(d, a, b, n); }
void* RGBHalf24_888(void* d, const void* a, const void* b, unsigned n) { return BlendBytes<HalfBytes, 3>(d, a, b, n); }
void* RGBHalf32_888(void* d, const void* a, const void* b, unsigned n) { return BlendBytes<HalfBytes, 4>(d, a, b, n); }
void* RGBHalf32_8888(void* d, const void* a, const void* b, unsigned n) { return BlendBytes<HalfBytes, 4>(d, a, b, n); }
void* RGBHalf8_MMX(void* d, const void* a, const void* b, unsigned n) { return BlendBytes<HalfBytesSimd, 1>(d, a, b, n); }
void* RGBHalf24_888_MMX(void* d, const void* a, const void* b, unsigned n) {
  return BlendBytes<HalfBytesSimd, 3>(d, a, b, n);
}
void* RGBHalf32_888_MMX(void* d, const void* a, const void* b, unsigned n) {
  return BlendBytes<HalfBytesSimd, 4>(d, a, b, n);
}
void* RGBHalf32_8888_MMX(void* d, const void* a, const void* b, unsigned n) {
  return BlendBytes<HalfBytesSimd, 4>(d, a, b, n);
}

void* RGBAdd8(void* d, const void* s, unsigned n) { return OntoBytes<AddBytes, 1>(d, s, n); }
void* RGBAdd16_565(void* d, const void* s, unsigned n) { return Add16<k565, Top::Saturate>(d, s, n); }
// Bit 15 is combined by XOR, so adding two pixels that both have it set clears it.
void* RGBAdd16_555(void* d, const void* s, unsigned n) { return Add16<k555, Top::Xor>(d, s, n); }
void* RGBAdd16_5551(void* d, const void* s, unsigned n) { return Add16<k555, Top::Xor>(d, s, n); }
// The colour nibbles clamp at 15 but the top nibble wraps modulo 16.
void* RGBAdd16_4444(void* d, const void* s, unsigned n) { return Add16<k4444, Top::AddMod16>(d, s, n); }
void* RGBAdd24_888(void* d, const void* s, unsigned n) { return OntoBytes<AddBytes, 3>(d, s, n); }
// Byte 3 is added and clamped along with the colours.
void* RGBAdd32_888(void* d, const void* s, unsigned n) { return OntoBytes<AddBytes, 4>(d, s, n); }
void* RGBAdd32_8888(void* d, const void* s, unsigned n) { return OntoBytes<AddBytes, 4>(d, s, n); }
void* RGBAdd8_MMX(void* d, const void* s, unsigned n) { return OntoBytes<AddBytesSimd, 1>(d, s, n); }
void* RGBAdd24_888_MMX(void* d, const void* s, unsigned n) { return OntoBytes<AddBytesSimd, 3>(d, s, n); }
void* RGBAdd32_888_MMX(void* d, const void* s, unsigned n) { return OntoBytes<AddBytesSimd, 4>(d, s, n); }
void* RGBAdd32_8888_MMX(void* d, const void* s, unsigned n) { return OntoBytes<AddBytesSimd, 4>(d, s, n); }

void* RGBSub8(void* d, const void* s, unsigned n) { return OntoBytes<SubBytes, 1>(d, s, n); }
void* RGBSub16_565(void* d, const void* s, unsigned n) { return Sub16<k565>(d, s, n); }
// Clears bit 15 of the destination, even when the source is all zero.
void* RGBSub16_555(void* d, const void* s, unsigned n) { return Sub16<k555>(d, s, n); }
void* RGBSub16_5551(void* d, const void* s, unsigned n) { return Sub16<k555>(d, s, n); }
void* RGBSub16_4444(void* d, const void* s, unsigned n) { return Sub16<k4444>(d, s, n); }
void* RGBSub24_888(void* d, const void* s, unsigned n) { return OntoBytes<SubBytes, 3>(d, s, n); }
void* RGBSub32_888(void* d, const void* s, unsigned n) { return OntoBytes<SubBytes, 4>(d, s, n); }
void* RGBSub32_8888(void* d, const void* s, unsigned n) { return OntoBytes<SubBytes, 4>(d, s, n); }
void* RGBSub8_MMX(void* d, const void* s, unsigned n) { return OntoBytes<SubBytesSimd, 1>(d, s, n); }
void* RGBSub24_888_MMX(void* d, const void* s, unsigned n) { return OntoBytes<SubBytesSimd, 3>(d, s, n); }
void* RGBSub32_888_MMX(void* d, const void* s, unsigned n) { return OntoBytes<SubBytesSimd, 4>(d, s, n); }
void* RGBSub32_8888_MMX(void* d, const void* s, unsigned n) { return OntoBytes<SubBytesSimd, 4>(d, s, n); }

// Three-byte pixels and mirrored rows go through the scalar template; only forward 32-bit rows
// have vector loops.
void* RGBAlphaOutChannel(void* d, const void* s, const void* a, unsigned n) {
  return ChannelScalar<Weight::Plain, 3, false, false>(d, s, a, n);
}
void* RGBAlphaOutChannel32(void* d, const void* s, const void* a, unsigned n) {
  return Channel32<Weight::Plain, false>(d, s, a, n);
}
// The R forms expect s and a to point at the last pixel and its alpha, and fill the destination
// from its start.
void* RGBAlphaOutChannelR(void* d, const void* s, const void* a, unsigned n) {
  return ChannelScalar<Weight::Plain, 3, false, true>(d, s, a, n);
}
void* RGBAlphaOutChannelR32(void* d, const void* s, const void* a, unsigned n) {
  return ChannelScalar<Weight::Plain, 4, false, true>(d, s, a, n);
}
// Not identical to RGBAlphaOutChannel: odd alphas below 255 weigh one less, except in the last one
// or two pixels, which use the plain weight.
void* RGBAlphaOutChannel_MMX(void* d, const void* s, const void* a, unsigned n) {
  return ChannelScalar<Weight::Mmx, 3, false, false>(d, s, a, n);
}
void* RGBAlphaOutChannel32_MMX(void* d, const void* s, const void* a, unsigned n) {
  return Channel32<Weight::Mmx, false>(d, s, a, n);
}
void* RGBAlphaOutChannelR_MMX(void* d, const void* s, const void* a, unsigned n) {
  return ChannelScalar<Weight::Mmx, 3, false, true>(d, s, a, n);
}
void* RGBAlphaOutChannelR32_MMX(void* d, const void* s, const void* a, unsigned n) {
  return ChannelScalar<Weight::Mmx, 4, false, true>(d, s, a, n);
}
// The alpha pointer is null because the alpha comes from byte 3 of each source pixel.
void* RGBAlphaInChannel(void* d, const void* s, unsigned n) { return Channel32<Weight::Plain, true>(d, s, nullptr, n); }
void* RGBAlphaInChannelR(void* d, const void* s, unsigned n) {
  return ChannelScalar<Weight::Plain, 4, true, true>(d, s, nullptr, n);
}
void* RGBAlphaInChannel_MMX(void* d, const void* s, unsigned n) { return Channel32<Weight::Mmx, true>(d, s, nullptr, n); }
void* RGBAlphaInChannelR_MMX(void* d, const void* s, unsigned n) {
  return ChannelScalar<Weight::Mmx, 4, true, true>(d, s, nullptr, n);
}

// The double-alpha blends give the same results in both forms, so each
// _MMX member is its plain twin.
void* RGBDoubleAlphaOutChannel(void* d, const void* s, const void* a, unsigned n) {
  // The weight comes from the table that SetDoubleAlphaParam last chose on this thread, so each
  // pixel's alpha is scaled down by p / 128.
  return ChannelScalar<Weight::Double, 3, false, false>(d, s, a, n);
}
void* RGBDoubleAlphaOutChannel32(void* d, const void* s, const void* a, unsigned n) {
  return Channel32<Weight::Double, false>(d, s, a, n);
}
void* RGBDoubleAlphaOutChannelR(void* d, const void* s, const void* a, unsigned n) {
  return ChannelScalar<Weight::Double, 3, false, true>(d, s, a, n);
}
void* RGBDoubleAlphaOutChannelR32(void* d, const void* s, const void* a, unsigned n) {
  return ChannelScalar<Weight::Double, 4, false, true>(d, s, a, n);
}
void* RGBDoubleAlphaInChannel(void* d, const void* s, unsigned n) {
  return Channel32<Weight::Double, true>(d, s, nullptr, n);
}
void* RGBDoubleAlphaInChannelR(void* d, const void* s, unsigned n) {
  return ChannelScalar<Weight::Double, 4, true, true>(d, s, nullptr, n);
}
void* RGBDoubleAlphaOutChannel_MMX(void* d, const void* s, const void* a, unsigned n) {
  return RGBDoubleAlphaOutChannel(d, s, a, n);
}
void* RGBDoubleAlphaOutChannel32_MMX(void* d, const void* s, const void* a, unsigned n) {
  return RGBDoubleAlphaOutChannel32(d, s, a, n);
}
void* RGBDoubleAlphaOutChannelR_MMX(void* d, const void* s, const void* a, unsigned n) {
  return RGBDoubleAlphaOutChannelR(d, s, a, n);
}
void* RGBDoubleAlphaOutChannelR32_MMX(void* d, const void* s, const void* a, unsigned n) {
  return RGBDoubleAlphaOutChannelR32(d, s, a, n);
}
void* RGBDoubleAlphaInChannel_MMX(void* d, const void* s, unsigned n) { return RGBDoubleAlphaInChannel(d, s, n); }
void* RGBDoubleAlphaInChannelR_MMX(void* d, const void* s, unsigned n) { return RGBDoubleAlphaInChannelR(d, s, n); }

void* RGBTone24(void* d, const void* s, std::uint32_t t, unsigned n) { return Tone24(d, s, t, n); }
// Three-byte pixels have no alpha to treat differently, so both names run the same code.
void* RGBTone24_MMX(void* d, const void* s, std::uint32_t t, unsigned n) { return Tone24(d, s, t, n); }
void* RGBTone32(void* d, const void* s, std::uint32_t t, unsigned n) { return Tone32<false>(d, s, t, n); }
// Differs from RGBTone32: this one writes byte 3 as the source's byte 3 scaled by the top tone
// byte, while the other keeps the destination's. The two cannot be swapped where byte 3 matters.
void* RGBTone32_MMX(void* d, const void* s, std::uint32_t t, unsigned n) { return Tone32<true>(d, s, t, n); }

void* RGBMonochrome24(void* d, const void* s, unsigned n) { return Monochrome<3>(d, s, n); }
void* RGBMonochrome32(void* d, const void* s, unsigned n) { return Monochrome<4>(d, s, n); }

// The plain alpha-plane functions run the scalar loop and their _MMX twins the vector one, with
// equal results.
void* RGBExtractAlpha(void* d, const void* s, const int v, unsigned n) {
  return PlaneRow<PlaneOp::Extract, false>(d, s, v, n);
}
void* RGBSAddAlpha(void* d, const void* s, const int v, unsigned n) { return PlaneRow<PlaneOp::Add, false>(d, s, v, n); }
void* RGBSSubAlpha(void* d, const void* s, const int v, unsigned n) { return PlaneRow<PlaneOp::Sub, false>(d, s, v, n); }
void* RGBExtractAlpha_MMX(void* d, const void* s, const int v, unsigned n) {
  return PlaneRow<PlaneOp::Extract, true>(d, s, v, n);
}
void* RGBSAddAlpha_MMX(void* d, const void* s, const int v, unsigned n) {
  return PlaneRow<PlaneOp::Add, true>(d, s, v, n);
}
void* RGBSSubAlpha_MMX(void* d, const void* s, const int v, unsigned n) {
  return PlaneRow<PlaneOp::Sub, true>(d, s, v, n);
}

// Slot 0 holds no function, so a caller must not call through index 0. The slot order is the same
// in all eight tables and has to be changed in all of them together.
const RvBlendProc RGBAlphaProcTable[8] = {nullptr,         RGBAlpha16_565, RGBAlpha16_555, RGBAlpha16_5551,
                                          RGBAlpha16_4444, RGBAlpha24_888, RGBAlpha32_888, RGBAlpha32_8888};
// The 16-bit slots repeat the plain functions, as there is no separate _MMX form for them.
const RvBlendProc RGBAlphaMMXProcTable[8] = {nullptr,         RGBAlpha16_565,     RGBAlpha16_555,
                                             RGBAlpha16_5551, RGBAlpha16_4444,    RGBAlpha24_888_MMX,
                                             RGBAlpha32_888_MMX, RGBAlpha32_8888_MMX};
const RvBlendProc RGBHalfProcTable[8] = {nullptr,        RGBHalf16_565, RGBHalf16_555, RGBHalf16_5551,
                                         RGBHalf16_4444, RGBHalf24_888, RGBHalf32_888, RGBHalf32_8888};
const RvBlendProc RGBHalfMMXProcTable[8] = {nullptr,        RGBHalf16_565,     RGBHalf16_555,    RGBHalf16_5551,
                                            RGBHalf16_4444, RGBHalf24_888_MMX, RGBHalf32_888_MMX, RGBHalf32_8888_MMX};
// Unlike the blend tables, slot 0 is filled here, with the 8-bit routine. Entries take two row
// pointers rather than three, as the destination is an operand.
const RvAddProc RGBAddProcTable[8] = {RGBAdd8,        RGBAdd16_565, RGBAdd16_555, RGBAdd16_5551,
                                      RGBAdd16_4444, RGBAdd24_888, RGBAdd32_888, RGBAdd32_8888};
const RvAddProc RGBAddMMXProcTable[8] = {RGBAdd8_MMX,   RGBAdd16_565,     RGBAdd16_555,     RGBAdd16_5551,
                                         RGBAdd16_4444, RGBAdd24_888_MMX, RGBAdd32_888_MMX, RGBAdd32_8888_MMX};
const RvAddProc RGBSubProcTable[8] = {RGBSub8,        RGBSub16_565, RGBSub16_555, RGBSub16_5551,
                                      RGBSub16_4444, RGBSub24_888, RGBSub32_888, RGBSub32_8888};
const RvAddProc RGBSubMMXProcTable[8] = {RGBSub8_MMX,   RGBSub16_565,     RGBSub16_555,     RGBSub16_5551,
                                         RGBSub16_4444, RGBSub24_888_MMX, RGBSub32_888_MMX, RGBSub32_8888_MMX};
