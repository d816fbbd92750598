// The two reversible transforms in front of the Pavolin range coder: block
// sorting (Burrows-Wheeler over the cyclic rotations of a block) and
// move-to-front. Both work on memory buffers.
//
// Block-sorting output for n bytes is n + 2 bytes: the primary index (u16
// little-endian, the sorted row that holds the block's first rotation), then
// the last column (for each sorted row, the byte cyclically before it).
#pragma once

#include <cstdint>
#include <vector>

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
  // is not below n, or when not created or busy.
  bool Decode(const unsigned char* src, unsigned char* dst, int len);

 private:
  bool created_ = false;
  bool busy_ = false;
  int capacity_ = 0;
  // Per sorted row: the row that follows it in the block (high bits) and
  // its last-column byte (low 8 bits), so the walk takes one load a byte.
  std::vector<std::uint32_t> vector_;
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

 private:
  bool busy_ = false;
  unsigned char order_[256];
};
