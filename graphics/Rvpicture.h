// What the picture decoders share: the size limits that every header is held
// to, and the output arrays of the decoder contract (the caller's array, or
// one the decoder allocates and hands over).
//
// Arrays that a decoder hands over come from std::malloc; the caller frees
// them with std::free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rvpicture {

// The largest width or height a decoder accepts. Every byte count is then a
// 64-bit product of sides within this bound, and a damaged header cannot ask
// for more than a few gigabytes.
constexpr int kMaxSide = 16384;

constexpr bool SideOk(int64_t side) { return side >= 1 && side <= kMaxSide; }

// Bytes of a packed w x h array of `unit` bytes a pixel; both sides checked
// with SideOk first.
constexpr size_t ArrayBytes(int64_t w, int64_t h, int unit) {
  return static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(unit);
}

// One output array of a decode. When the caller passes an array of its own,
// the rows go to a scratch array first and reach the caller's only when the
// whole decode has succeeded, so that a failure leaves it untouched (a
// decoder that converts only after every check may write in place instead);
// when the caller's pointer is null the array is allocated and handed over
// on success. Plain data, so that it may live across a C library's jump
// point.
struct OutArray {
  unsigned char** target = nullptr;  // the caller's pointer (null: not wanted)
  unsigned char* data = nullptr;     // where the rows go
  size_t bytes = 0;
  bool owned = false;                // data was allocated here

  bool Wanted() const { return target != nullptr; }

  // Makes the array that the rows go to; false when an allocation fails.
  bool Prepare(size_t size, bool inPlace = false) {
    bytes = size;
    if (inPlace && *target) {
      data = *target;
      owned = false;
      return true;
    }
    data = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    owned = data != nullptr;
    return owned;
  }

  // Hands the decoded rows to the caller.
  void Commit() {
    if (!target || !data) return;
    if (owned && *target) {
      std::memcpy(*target, data, bytes);
      std::free(data);
    } else if (owned) {
      *target = data;
    }
    data = nullptr;
    owned = false;
  }

  // Frees what a failed decode allocated; the caller's pointer is unchanged.
  void Discard() {
    if (owned) std::free(data);
    data = nullptr;
    owned = false;
  }
};

}  // namespace rvpicture
