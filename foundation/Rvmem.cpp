/*
 * Copies and fills runs of elements of 1, 2, 3 or 4 bytes: plain, in reverse order, leaving out
 * elements equal to a key, or picking elements by a bit pattern. The exported functions mostly
 * just choose a template by element size, and each returns dst. Where SSE2 is available, the
 * reversing and keyed copies of 1, 2 and 4 bytes work on 16 bytes at a time, and a plain loop
 * finishes the rest; without it that loop does everything. Only the plain byte copy allows for
 * overlap; the others expect separate blocks, since they may overwrite source elements not yet
 * read.
 */
#include "foundation/Rvmem.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Byte = unsigned char;

// One element of E bytes, read and written without alignment.
template <int E>
struct Elem;
// Key cuts a 32-bit key or fill value down to the element's width, so its higher bits play no
// part. There is no version for 3 bytes, which no integer type fits; those elements go through
// Load3 and Copy3.
template <>
struct Elem<1> {
  using T = std::uint8_t;
  static T Key(std::uint32_t k) { return static_cast<T>(k); }
};
template <>
struct Elem<2> {
  using T = std::uint16_t;
  static T Key(std::uint32_t k) { return static_cast<T>(k); }
};
template <>
struct Elem<4> {
  using T = std::uint32_t;
  static T Key(std::uint32_t k) { return k; }
};

// memcpy makes the access valid at any address, where reading through a cast pointer would need
// alignment.
template <int E>
inline typename Elem<E>::T Load(const Byte* p) {
  typename Elem<E>::T v;
  std::memcpy(&v, p, E);
  return v;
}
template <int E>
inline void Store(Byte* p, typename Elem<E>::T v) {
  std::memcpy(p, &v, E);
}

// The first byte is the lowest: 33 22 11 in memory (hex) reads as 0x112233, and the top 8 bits are
// always zero.
inline std::uint32_t Load3(const Byte* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16);
}
inline void Copy3(Byte* d, const Byte* s) {
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
}

#if defined(__SSE2__)
inline __m128i LoadU(const Byte* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(Byte* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The 16 / E elements of a register in reverse order.
template <int E>
inline __m128i Reverse(__m128i v) {
  if constexpr (E == 4) {
    // 0x1B selects lanes 3, 2, 1, 0.
    return _mm_shuffle_epi32(v, 0x1B);
  } else {
    // Each half has its four words reversed, then 0x4E swaps the halves: 0 to 7 becomes 3 2 1 0 7
    // 6 5 4 and then 7 6 5 4 3 2 1 0.
    v = _mm_shufflelo_epi16(v, 0x1B);
    v = _mm_shufflehi_epi16(v, 0x1B);
    v = _mm_shuffle_epi32(v, 0x4E);
    // The words are in order by now, but each still holds its two bytes the old way round; the
    // shifts swap them.
    if constexpr (E == 1) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return v;
  }
}

template <int E>
inline __m128i Splat(std::uint32_t key) {
  if constexpr (E == 1) return _mm_set1_epi8(static_cast<char>(key));
  if constexpr (E == 2) return _mm_set1_epi16(static_cast<short>(key));
  return _mm_set1_epi32(static_cast<int>(key));
}

// Every bit of a lane is set where the elements are equal and clear where they differ, ready to
// serve as a mask.
template <int E>
inline __m128i Equal(__m128i a, __m128i b) {
  if constexpr (E == 1) return _mm_cmpeq_epi8(a, b);
  if constexpr (E == 2) return _mm_cmpeq_epi16(a, b);
  return _mm_cmpeq_epi32(a, b);
}

// s where s differs from the key, else the destination's own value.
template <int E>
inline __m128i Keyed(__m128i s, __m128i d, __m128i key) {
  const __m128i eq = Equal<E>(s, key);
  return _mm_or_si128(_mm_and_si128(eq, d), _mm_andnot_si128(eq, s));
}
#endif

template <int E>
void* ReverseCopy(void* dst, const void* src, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  unsigned i = 0;
#if defined(__SSE2__)
  constexpr unsigned kStep = 16 / E;
  // Fills dst from the front while reading src from the back. With 20 single bytes, one pass puts
  // source 4 to 19 reversed into 0 to 15, and the loop below puts source 3 to 0 into 16 to 19.
  for (; i + kStep <= count; i += kStep)
    StoreU(d + i * E, Reverse<E>(LoadU(s + (count - i - kStep) * E)));
#endif
  for (; i < count; ++i) Store<E>(d + i * E, Load<E>(s + (count - 1 - i) * E));
  return dst;
}

template <int E>
void* KeyCopy(void* dst, const void* src, unsigned count, std::uint32_t key) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  const auto k = Elem<E>::Key(key);
  unsigned i = 0;
#if defined(__SSE2__)
  constexpr unsigned kStep = 16 / E;
  const __m128i kv = Splat<E>(key);
  // Elements equal to the key are written back with the destination's own value, so dst is read as
  // well and whole blocks are stored. The loop below leaves such elements untouched, with the same
  // result.
  for (; i + kStep <= count; i += kStep)
    StoreU(d + i * E, Keyed<E>(LoadU(s + i * E), LoadU(d + i * E), kv));
#endif
  for (; i < count; ++i) {
    const auto v = Load<E>(s + i * E);
    if (v != k) Store<E>(d + i * E, v);
  }
  return dst;
}

template <int E>
void* ReverseKeyCopy(void* dst, const void* src, unsigned count, std::uint32_t key) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  const auto k = Elem<E>::Key(key);
  unsigned i = 0;
#if defined(__SSE2__)
  constexpr unsigned kStep = 16 / E;
  const __m128i kv = Splat<E>(key);
  // The block is reversed before the key test, so the mask lines up with the destination elements
  // that are to be kept.
  for (; i + kStep <= count; i += kStep)
    StoreU(d + i * E,
           Keyed<E>(Reverse<E>(LoadU(s + (count - i - kStep) * E)), LoadU(d + i * E), kv));
#endif
  for (; i < count; ++i) {
    const auto v = Load<E>(s + (count - 1 - i) * E);
    if (v != k) Store<E>(d + i * E, v);
  }
  return dst;
}

// Element `from` of src to element `to` of dst.
template <int E>
inline void MoveElem(Byte* d, const Byte* s, unsigned to, unsigned from) {
  if constexpr (E == 3)
    Copy3(d + to * 3, s + from * 3);
  else
    Store<E>(d + to * E, Load<E>(s + from * E));
}

// Bit i of the pattern, highest bit of each byte first, decides on source element i; after
// maskBits bits the pattern starts over. With Mirror the element lands at count - 1 - i, but the
// bit still belongs to the source position. For 3 elements and the bits 1 0 0, element 0 goes to
// place 0, or mirrored to place 2.
template <int E, bool Mirror>
void* MaskCopy(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits) {
  // Without this, run would be 0 and base would never advance.
  if (maskBits == 0) return dst;
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  const Byte* m = static_cast<const Byte*>(mask);
  auto target = [count](unsigned i) { return Mirror ? count - 1 - i : i; };
  unsigned base = 0;
  while (base < count) {
    // One repetition of the pattern, from its first bit.
    const unsigned run = count - base < maskBits ? count - base : maskBits;
    unsigned j = 0;
    for (; j + 8 <= run; j += 8) {
      const Byte bits = m[j >> 3];
      // Eight clear bits copy nothing, so the whole group is passed over.
      if (bits == 0) continue;
      const unsigned i0 = base + j;
      // Eight set bits are one solid block, copied at once. Mirrored elements change order and
      // must go one by one.
      if (bits == 0xFF && !Mirror) {
        std::memcpy(d + i0 * E, s + i0 * E, 8 * E);
        continue;
      }
      for (unsigned b = 0; b < 8; ++b)
        if (bits & (0x80u >> b)) MoveElem<E>(d, s, target(i0 + b), i0 + b);
    }
    // The fewer than eight bits left in this run. j is a multiple of 8 on entry, so j & 7 starts
    // at the highest bit.
    for (; j < run; ++j)
      if (m[j >> 3] & (0x80u >> (j & 7))) MoveElem<E>(d, s, target(base + j), base + j);
    base += run;
  }
  return dst;
}

template <int E>
void* Fill(void* dst, std::uint32_t value, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const auto v = Elem<E>::Key(value);
  for (unsigned i = 0; i < count; ++i) Store<E>(d + i * E, v);
  return dst;
}

}  // namespace

void* RvMemcpy(void* dst, const void* src, unsigned bytes) {
  // memmove: a move toward lower addresses stays correct, as a forward copy is.
  if (bytes) std::memmove(dst, src, bytes);
  return dst;
}
void* RvMemcpyS(void* dst, const void* src, unsigned bytes) { return RvMemcpy(dst, src, bytes); }
void* RvMemcpyB(void* dst, const void* src, unsigned bytes) { return RvMemcpy(dst, src, bytes); }

void* RvMemcpyR(void* dst, const void* src, unsigned count) { return ReverseCopy<1>(dst, src, count); }
void* RvMemcpy2R(void* dst, const void* src, unsigned count) { return ReverseCopy<2>(dst, src, count); }
void* RvMemcpy4R(void* dst, const void* src, unsigned count) { return ReverseCopy<4>(dst, src, count); }
// Elements of 3 bytes do not divide a 16-byte register evenly, so they are moved one at a time.
void* RvMemcpy3R(void* dst, const void* src, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  for (unsigned i = 0; i < count; ++i) Copy3(d + i * 3, s + (count - 1 - i) * 3);
  return dst;
}

void* RvMemcpyK(void* dst, const void* src, unsigned count, std::uint32_t key) {
  return KeyCopy<1>(dst, src, count, key);
}
void* RvMemcpy2K(void* dst, const void* src, unsigned count, std::uint32_t key) {
  return KeyCopy<2>(dst, src, count, key);
}
void* RvMemcpy4K(void* dst, const void* src, unsigned count, std::uint32_t key) {
  return KeyCopy<4>(dst, src, count, key);
}
// The key is compared in full here. Load3 gives at most 0xFFFFFF, so a key with any of its top 8
// bits set matches nothing and every element is copied, unlike the other sizes, which cut the key
// to their width.
void* RvMemcpy3K(void* dst, const void* src, unsigned count, std::uint32_t key) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  for (unsigned i = 0; i < count; ++i)
    if (Load3(s + i * 3) != key) Copy3(d + i * 3, s + i * 3);
  return dst;
}

void* RvMemcpyRK(void* dst, const void* src, unsigned count, std::uint32_t key) {
  return ReverseKeyCopy<1>(dst, src, count, key);
}
void* RvMemcpy2RK(void* dst, const void* src, unsigned count, std::uint32_t key) {
  return ReverseKeyCopy<2>(dst, src, count, key);
}
void* RvMemcpy4RK(void* dst, const void* src, unsigned count, std::uint32_t key) {
  return ReverseKeyCopy<4>(dst, src, count, key);
}
// As in RvMemcpy3K, the key must have its top 8 bits clear to match anything.
void* RvMemcpy3RK(void* dst, const void* src, unsigned count, std::uint32_t key) {
  Byte* d = static_cast<Byte*>(dst);
  const Byte* s = static_cast<const Byte*>(src);
  for (unsigned i = 0; i < count; ++i) {
    const Byte* e = s + (count - 1 - i) * 3;
    if (Load3(e) != key) Copy3(d + i * 3, e);
  }
  return dst;
}

void* RvMemcpyM(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits) {
  return MaskCopy<1, false>(dst, src, count, mask, maskBits);
}
void* RvMemcpy2M(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits) {
  return MaskCopy<2, false>(dst, src, count, mask, maskBits);
}
void* RvMemcpy3M(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits) {
  return MaskCopy<3, false>(dst, src, count, mask, maskBits);
}
void* RvMemcpy4M(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits) {
  return MaskCopy<4, false>(dst, src, count, mask, maskBits);
}
void* RvMemcpyRM(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits) {
  return MaskCopy<1, true>(dst, src, count, mask, maskBits);
}
void* RvMemcpy2RM(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits) {
  return MaskCopy<2, true>(dst, src, count, mask, maskBits);
}
void* RvMemcpy3RM(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits) {
  return MaskCopy<3, true>(dst, src, count, mask, maskBits);
}
void* RvMemcpy4RM(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits) {
  return MaskCopy<4, true>(dst, src, count, mask, maskBits);
}

// Only the low 8 bits of value are used, and count is in bytes.
void* RvMemset(void* dst, std::uint32_t value, unsigned count) {
  if (count) std::memset(dst, static_cast<int>(value & 0xFF), count);
  return dst;
}
void* RvMemset2(void* dst, std::uint32_t value, unsigned count) { return Fill<2>(dst, value, count); }
void* RvMemset4(void* dst, std::uint32_t value, unsigned count) { return Fill<4>(dst, value, count); }
void* RvMemset3(void* dst, std::uint32_t value, unsigned count) {
  Byte* d = static_cast<Byte*>(dst);
  // Four elements are three words of a repeating 12-byte pattern.
  Byte pattern[12];
  // The value's bytes repeat lowest first: 0x112233 gives 33 22 11 33 22 11 and so on, the order
  // in which Load3 reads them.
  for (int i = 0; i < 12; ++i) pattern[i] = static_cast<Byte>(value >> (8 * (i % 3)));
  unsigned i = 0;
  // Six elements take one copy of 12 bytes and then two of 3.
  for (; i + 4 <= count; i += 4) std::memcpy(d + i * 3, pattern, 12);
  for (; i < count; ++i) std::memcpy(d + i * 3, pattern, 3);
  return dst;
}
