// The two reversible transforms in front of the Pavolin range coder: block
// sorting (Burrows-Wheeler over the cyclic rotations of a block) and
// move-to-front. Both work on memory buffers.
//
// Block-sorting output for n bytes is n + 2 bytes: the primary index (u16
// little-endian, the sorted row that holds the block's first rotation), then
// the last column (for each sorted row, the byte cyclically before it).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Moves the byte b at position p of a 256-byte recency order to the front:
// positions 0 .. p - 1 move one place back.
inline void RvMoveToFront(unsigned char* order, int p, unsigned char b) {
  if (p == 0) return;
#if defined(__SSE2__)
  // Positions k + 1 .. p - 1 move in 16-byte pieces from the top down; the
  // first 16 positions then go at once: lanes 1 .. k take their left
  // neighbour, lane 0 takes b, the rest keep what they now hold.
  int k = p;
  if (p >= 16) {
    for (k = p - 16; k >= 16; k -= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(order + k + 1),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(order + k)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(order + k + 1),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(order + k)));
  }
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(order));
  const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i moved = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(k + 1)));
  const __m128i shifted = _mm_slli_si128(v, 1);
  __m128i r = _mm_or_si128(_mm_and_si128(moved, shifted), _mm_andnot_si128(moved, v));
  r = _mm_or_si128(r, _mm_cvtsi32_si128(b));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(order), r);
#else
  std::memmove(order + 1, order, p);
  order[0] = b;
#endif
}

class RvBWTEncode {
 public:
  RvBWTEncode() = default;
  ~RvBWTEncode() { Release(); }
  RvBWTEncode(const RvBWTEncode&) = delete;
  RvBWTEncode& operator=(const RvBWTEncode&) = delete;

  // Allocates the fixed arrays (about 1.3 MB) once.
  bool Create();
  void Release();
  bool IsCreated() const { return created_; }

  // dst receives n + 2 bytes. False when n is not in 1..65536, when not
  // created or when busy. Rotations equal as byte strings share one row
  // order by start position, so the output is deterministic.
  bool Encode(const unsigned char* src, unsigned char* dst, int n);

  static constexpr int kMaxBlock = 65536;

 private:
  void SortRotations(int n);

  bool created_ = false;
  bool busy_ = false;
  int n_ = 0;
  std::vector<unsigned char> block_;  // the block twice, so every rotation is contiguous
  std::vector<int> order_;            // rotation starts in sorted order
  std::vector<int> rank_;             // first sorted row of each rotation's group
  std::vector<int> work_;
  std::vector<int> next_;
  std::vector<int> buckets_;  // counters of the two-byte radix pass
};

class RvBWTDecode {
 public:
  RvBWTDecode() = default;
  ~RvBWTDecode() { Release(); }
  RvBWTDecode(const RvBWTDecode&) = delete;
  RvBWTDecode& operator=(const RvBWTDecode&) = delete;

  // False above 65536 (or below 1). The same capacity keeps what exists.
  bool Create(int capacity);
  bool Create() { return Create(RvBWTEncode::kMaxBlock); }
  void Release();
  bool IsCreated() const { return created_; }
  int Capacity() const { return capacity_; }

  // src holds len = n + 2 bytes of block-sorting output; dst receives n
  // bytes. False when len <= 2, n is above the capacity, the primary index
  // is not below n, the last column is no block's (its rows do not form
  // the cycle that every transform has), or when not created or busy.
  bool Decode(const unsigned char* src, unsigned char* dst, int len);
  // Two blocks at once, each with the result and output Decode would give
  // it. The walks that rebuild a block are chains of loads that mostly miss
  // the first-level cache; two blocks' chains overlap.
  void DecodePair(const unsigned char* srcA, unsigned char* dstA, int lenA, bool& okA,
                  const unsigned char* srcB, unsigned char* dstB, int lenB, bool& okB);

 private:
  // A block linked and ready for its walks.
  struct Linked {
    const unsigned char* last;
    const std::uint16_t* fw;
    const std::uint16_t* lf;
    int n;
    int primary;
  };
  class Walk;

  // Checks a block and links it in vector set `set` (0 or 1); false for a
  // block Decode refuses before its walks. Row i's rotation is preceded by
  // the rotation of row lf[i] and followed by that of row fw[i]. Rows fit
  // 16 bits, and the byte of a row is read from the last column off the
  // walks' chains of loads: half the memory of entries that carry it, so
  // more of the vectors stay in the cache.
  bool Link(const unsigned char* src, int len, int set, Linked& block);

  // Blocks whose runs of one byte are this long on average are linked a
  // run at a time.
  static constexpr int kRunLength = 8;

  bool created_ = false;
  bool busy_ = false;
  int capacity_ = 0;
  // The transformation vector both ways, for two blocks: per sorted row,
  // the row of the following (forward) or preceding (backward) rotation.
  std::vector<std::uint16_t> forward_[2];
  std::vector<std::uint16_t> backward_[2];
};

// Move-to-front: each byte becomes its position in a recency list and moves
// to the front. The order lives on from call to call; a new coder starts
// from the identity order.
class RvMTFEncode {
 public:
  RvMTFEncode() { Initialize(); }
  void Initialize();
  // In place; true at once for n <= 0.
  bool Encode(unsigned char* buffer, int n);

 private:
  bool busy_ = false;
  unsigned char order_[256];
};

class RvMTFDecode {
 public:
  RvMTFDecode() { Initialize(); }
  void Initialize();
  bool Decode(unsigned char* buffer, int n);
  // One value, for a caller that decodes bytes as they arrive.
  unsigned char DecodeOne(int p) {
    const unsigned char b = order_[p];
    RvMoveToFront(order_, p, b);
    return b;
  }

  // How a stepper moves places 16 and up, which live in aligned 16-byte
  // pieces of the order: only the pieces up to the value's (kFewest), or,
  // for values below 96, always the first five (kSteady). kSteady does
  // more work but has no branch on the number of pieces to mispredict,
  // which pays inside a loop whose own chain of work is long (the range
  // decoder's) and costs in a loop of its own.
  enum class Far { kFewest, kSteady };

  // Values one at a time for a caller's decoding loop: the first 16 places
  // of the order live in two words while the stepper does (most values are
  // small, and a word moves in a few operations). The coder is not to be
  // used otherwise meanwhile; the stepper's end hands the first places
  // back.
  template <Far kFar>
  class Stepper {
   public:
    explicit Stepper(RvMTFDecode& coder);
    ~Stepper();
    Stepper(const Stepper&) = delete;
    Stepper& operator=(const Stepper&) = delete;

    unsigned char Next(int p) {
      if (p >= 16) return MoveFar(p);
      const unsigned shift = static_cast<unsigned>(p & 7) * 8;
      const std::uint64_t moved = (std::uint64_t{2} << (shift + 7)) - 1;  // places 0 .. p & 7
      if (p < 8) {
        const std::uint64_t b = (low_ >> shift) & 0xFF;
        low_ = ((low_ << 8) & moved) | (low_ & ~moved) | b;
        return static_cast<unsigned char>(b);
      }
      const std::uint64_t b = (high_ >> shift) & 0xFF;
      high_ = (((high_ << 8) | (low_ >> 56)) & moved) | (high_ & ~moved);
      low_ = (low_ << 8) | b;
      return static_cast<unsigned char>(b);
    }

   private:
    unsigned char MoveFar(int p);

    RvMTFDecode& coder_;
    std::uint64_t low_;   // places 0 .. 7, place 0 in the low byte
    std::uint64_t high_;  // places 8 .. 15
  };

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
  // Whether this processor has the byte shuffle (SSSE3) of ShuffleStepper.
  static bool HasShuffle();

  // The same with the first 16 places in one vector register, which one
  // byte shuffle moves. Only where HasShuffle says so.
  template <Far kFar>
  class ShuffleStepper {
   public:
    explicit ShuffleStepper(RvMTFDecode& coder)
        : coder_(coder), front_(_mm_load_si128(reinterpret_cast<const __m128i*>(coder.order_))) {}
    ~ShuffleStepper() { _mm_store_si128(reinterpret_cast<__m128i*>(coder_.order_), front_); }
    ShuffleStepper(const ShuffleStepper&) = delete;
    ShuffleStepper& operator=(const ShuffleStepper&) = delete;

    unsigned char Next(int p) {
      if (p >= 16) return MoveFar(p);
      if (p != 0) front_ = Shuffle(front_, p);
      return static_cast<unsigned char>(_mm_cvtsi128_si32(front_));
    }

   private:
    // pshufb with the order that moves place p to the front. Written out,
    // so that the callers need no SSSE3 code generation of their own.
    static __m128i Shuffle(__m128i v, int p);
    unsigned char MoveFar(int p);

    RvMTFDecode& coder_;
    __m128i front_;
  };
#endif

 private:
#if defined(__SSE2__)
  // Places 16 .. p - 1 move one back and place 15, byte 15 of before16,
  // comes to 16 (16 <= p < 256).
  template <Far kFar>
  static void ShiftFar(unsigned char* order, int p, __m128i before16);
  static constexpr int kSteadyPieces = 5;
#endif

  bool busy_ = false;
  alignas(16) unsigned char order_[256];
};

namespace rv_mtf_detail {

inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = v << 8 | p[k];
  return v;
}

inline void Store64(unsigned char* p, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

// For each place p below 16, the shuffle that brings it to the front.
struct alignas(16) FrontMove {
  unsigned char lane[16];
};
struct FrontMoves {
  FrontMove move[16];
  constexpr FrontMoves() : move() {
    for (int p = 0; p < 16; ++p)
      for (int i = 0; i < 16; ++i)
        move[p].lane[i] = static_cast<unsigned char>(i == 0 ? p : i <= p ? i - 1 : i);
  }
};
inline constexpr FrontMoves kFrontMoves;

}  // namespace rv_mtf_detail

#if defined(__SSE2__)
template <RvMTFDecode::Far kFar>
inline void RvMTFDecode::ShiftFar(unsigned char* order, int p, __m128i before16) {
  // Aligned pieces, loaded and stored whole, so that no load straddles
  // the stores made for the value before.
  __m128i* const piece = reinterpret_cast<__m128i*>(order);
  if (kFar == Far::kSteady && p < kSteadyPieces * 16 + 16) {
    const __m128i value = _mm_set1_epi8(static_cast<char>(p));
    const __m128i below = _mm_setr_epi8(-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
    __m128i cur = _mm_load_si128(piece + kSteadyPieces);
    // Unrolled, so that each piece's lane bounds are constants.
#pragma GCC unroll 8
    for (int k = kSteadyPieces; k >= 1; --k) {
      const __m128i before = k > 1 ? _mm_load_si128(piece + k - 1) : before16;
      const __m128i shifted = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(before, 15));
      // Place 16 k + i moves when p > 16 k + i - 1 (all below 128: signed bytes do).
      const __m128i moved =
          _mm_cmpgt_epi8(value, _mm_add_epi8(below, _mm_set1_epi8(static_cast<char>(16 * k))));
      _mm_store_si128(piece + k,
                      _mm_or_si128(_mm_and_si128(moved, shifted), _mm_andnot_si128(moved, cur)));
      cur = before;
    }
    return;
  }
  const int top = p >> 4;
  __m128i cur = _mm_load_si128(piece + top);
  __m128i before = top > 1 ? _mm_load_si128(piece + top - 1) : before16;
  {
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i moved = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>((p & 15) + 1)));
    const __m128i shifted = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(before, 15));
    _mm_store_si128(piece + top,
                    _mm_or_si128(_mm_and_si128(moved, shifted), _mm_andnot_si128(moved, cur)));
  }
  for (int k = top - 1; k >= 1; --k) {
    cur = before;
    before = k > 1 ? _mm_load_si128(piece + k - 1) : before16;
    _mm_store_si128(piece + k, _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(before, 15)));
  }
}
#endif

template <RvMTFDecode::Far kFar>
inline RvMTFDecode::Stepper<kFar>::Stepper(RvMTFDecode& coder)
    : coder_(coder),
      low_(rv_mtf_detail::Load64(coder.order_)),
      high_(rv_mtf_detail::Load64(coder.order_ + 8)) {}

template <RvMTFDecode::Far kFar>
inline RvMTFDecode::Stepper<kFar>::~Stepper() {
  rv_mtf_detail::Store64(coder_.order_, low_);
  rv_mtf_detail::Store64(coder_.order_ + 8, high_);
}

// A value of 16 or more: places 16 .. p - 1 of the order move one back,
// place 15 goes to 16 and the byte to the front.
template <RvMTFDecode::Far kFar>
inline unsigned char RvMTFDecode::Stepper<kFar>::MoveFar(int p) {
  unsigned char* const order = coder_.order_;
  const unsigned char b = order[p];
#if defined(__SSE2__)
  ShiftFar<kFar>(order, p,
                 _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(high_ >> 56)), 15));
#else
  std::memmove(order + 17, order + 16, p - 16);
  order[16] = static_cast<unsigned char>(high_ >> 56);
#endif
  high_ = (high_ << 8) | (low_ >> 56);
  low_ = (low_ << 8) | b;
  return b;
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
template <RvMTFDecode::Far kFar>
inline __m128i RvMTFDecode::ShuffleStepper<kFar>::Shuffle(__m128i v, int p) {
  const __m128i control =
      _mm_load_si128(reinterpret_cast<const __m128i*>(rv_mtf_detail::kFrontMoves.move[p].lane));
  __asm__("pshufb %1, %0" : "+x"(v) : "xm"(control));
  return v;
}

template <RvMTFDecode::Far kFar>
inline unsigned char RvMTFDecode::ShuffleStepper<kFar>::MoveFar(int p) {
  unsigned char* const order = coder_.order_;
  const unsigned char b = order[p];
  ShiftFar<kFar>(order, p, front_);
  front_ = _mm_or_si128(_mm_slli_si128(front_, 1), _mm_cvtsi32_si128(b));
  return b;
}
#endif
