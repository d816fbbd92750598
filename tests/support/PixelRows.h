// Rows for testing row routines: destinations fenced by canary bytes, so that
// a write outside the row shows; sources allocated to their exact size, so
// that the sanitizer build catches a read past their end; and a small
// deterministic random generator for row contents.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace pixtest {

constexpr unsigned char kCanary = 0xA5;
constexpr std::size_t kFence = 16;

class Rng {
 public:
  explicit Rng(std::uint64_t seed = 0x9E3779B97F4A7C15ull) : s_(seed | 1) {}
  std::uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return static_cast<std::uint32_t>(s_ >> 16);
  }
  unsigned char Byte() { return static_cast<unsigned char>(Next()); }
  // A byte that is often 0 or 255, as alpha rows and keyed sprites are.
  unsigned char Alpha() {
    const std::uint32_t r = Next();
    switch (r & 3) {
      case 0: return 0;
      case 1: return 255;
      default: return static_cast<unsigned char>(r >> 8);
    }
  }
  void Fill(unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = Byte();
  }

 private:
  std::uint64_t s_;
};

// `bytes` bytes at `offset` into a block that carries canaries in front and
// behind.
class FencedRow {
 public:
  FencedRow(std::size_t bytes, std::size_t offset)
      : block_(offset + bytes + kFence, kCanary), offset_(offset), bytes_(bytes) {}
  unsigned char* data() { return block_.data() + offset_; }
  const unsigned char* data() const { return block_.data() + offset_; }
  std::size_t size() const { return bytes_; }
  std::vector<unsigned char> Contents() const { return {data(), data() + bytes_}; }
  void Set(const std::vector<unsigned char>& v) {
    if (bytes_ != 0) std::memcpy(data(), v.data(), bytes_);
  }
  bool FenceIntact() const {
    for (std::size_t i = 0; i < offset_; ++i)
      if (block_[i] != kCanary) return false;
    for (std::size_t i = offset_ + bytes_; i < block_.size(); ++i)
      if (block_[i] != kCanary) return false;
    return true;
  }

 private:
  std::vector<unsigned char> block_;
  std::size_t offset_;
  std::size_t bytes_;
};

// `bytes` bytes at `offset` into a heap block that ends exactly where the row
// ends.
class ExactRow {
 public:
  ExactRow(const std::vector<unsigned char>& contents, std::size_t offset)
      : block_(new unsigned char[offset + contents.size() + (contents.empty() && offset == 0)]),
        offset_(offset) {
    std::memset(block_.get(), 0x5A, offset);
    if (!contents.empty()) std::memcpy(block_.get() + offset, contents.data(), contents.size());
  }
  const unsigned char* data() const { return block_.get() + offset_; }

 private:
  std::unique_ptr<unsigned char[]> block_;
  std::size_t offset_;
};

inline std::vector<unsigned char> RandomBytes(Rng& rng, std::size_t n) {
  std::vector<unsigned char> v(n);
  rng.Fill(v.data(), n);
  return v;
}

// An alpha row in runs of random length (1 to 40): all 0, all 255, one other
// value, or a value for each pixel, as sprites and text have them; vector
// loops then meet whole blocks of each kind and blocks that mix them.
inline std::vector<unsigned char> AlphaRuns(Rng& rng, std::size_t n) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n;) {
    const std::uint32_t r = rng.Next();
    const std::size_t end = std::min(n, i + 1 + r % 40);
    const unsigned kind = (r >> 8) & 3;
    const unsigned char one = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<unsigned char>(r >> 16);
    for (; i < end; ++i) v[i] = kind == 3 ? rng.Byte() : one;
  }
  return v;
}

}  // namespace pixtest
