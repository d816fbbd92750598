// What several fuzz targets share: a check that ends the run as a crash, a
// reader that turns the input into bytes and numbers, and the split of an
// input into two texts at its first NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Bytes from the front of the input; zeros once it is used up.
struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // A coordinate or size: mostly small values around the targets' buffers,
  // sometimes the extremes.
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    switch (v & 3) {
      case 0: return static_cast<int32_t>(v >> 2) % 40 - 12;
      case 1: return static_cast<int32_t>(v);
      default: return static_cast<int32_t>(v >> 2) % 24;
    }
  }
};

// The text before the first NUL and the text after it (empty without one).
struct TwoTexts {
  std::string first;
  std::string second;
};
inline TwoTexts SplitAtNul(const std::string& in) {
  const size_t cut = in.find('\0');
  return {in.substr(0, cut), cut == std::string::npos ? std::string() : in.substr(cut + 1)};
}

}  // namespace fuzzsupport
