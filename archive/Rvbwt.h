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

 private:
  bool created_ = false;
  bool busy_ = false;
  int capacity_ = 0;
  // The transformation vector both ways: per sorted row, the row of the
  // following (forward_) or preceding (backward_) rotation with a byte.
  std::vector<std::uint32_t> forward_;
  std::vector<std::uint32_t> backward_;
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

 private:
  bool busy_ = false;
  unsigned char order_[256];
};
