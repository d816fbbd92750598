// Pixel buffers for tests: system-memory buffers whose kernel family can be
// chosen, buffers over their own memory with rows in either order and canary
// bytes between and around the rows (as DIB sections and display surfaces
// hold their pixels), and buffers whose Lock can be refused.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "graphics/Rvrgbraw.h"

namespace pixtest {

// Any buffer, with the kernel family chosen by the test.
template <class Base = TLuRGBBits>
class Bits : public Base {
 public:
  Bits() : Base(nullptr) {}
  void SetMMX(bool on) { this->mmx_ = on; }
};

// Pixels in memory of its own: rows `pad` bytes longer than the pixels, top
// row first (sign +1) or last (sign -1, a negative pitch), and `pad` canary
// bytes before the first and after the last row.
class PitchedBits : public Bits<> {
 public:
  static constexpr unsigned char kCanary = 0xC3;

  explicit PitchedBits(int sign, int pad = 8) : sign_(sign), pad_(pad) {}
  ~PitchedBits() override { PitchedBits::Release(); }

  bool Create() override {
    if (created_ || !ChkDepthAndFormat(bitDepth_, pixFormat_) || width_ < 1 || height_ < 1 || bitDepth_ < 1 ||
        pixFormat_ < 1)
      return false;
    row_ = bitDepth_ * width_ + pad_;
    mem_.assign(static_cast<std::size_t>(row_) * height_ + 2 * static_cast<std::size_t>(pad_), kCanary);
    for (int y = 0; y < height_; ++y)
      std::fill_n(mem_.data() + pad_ + static_cast<std::size_t>(y) * row_, bitDepth_ * width_, 0);
    unsigned char* first = mem_.data() + pad_;
    bits_ = sign_ > 0 ? first : first + static_cast<std::size_t>(height_ - 1) * row_;
    pitch_ = sign_ * row_;
    if (!SetProcs()) return false;
    EnterCreated(false);
    return true;
  }
  void Release() override {
    if (!created_) return;
    while (locked_)
      if (!Unlock()) break;
    bits_ = nullptr;
    created_ = false;
    mem_.clear();
  }
  bool Resize(int w, int h) override { return created_ ? false : TLuRGBBits::Resize(w, h); }

  // No byte outside the pixels was written.
  bool FenceIntact() const {
    const int pixels = bitDepth_ * width_;
    for (std::size_t i = 0; i < mem_.size(); ++i) {
      if (i < static_cast<std::size_t>(pad_)) {
        if (mem_[i] != kCanary) return false;
        continue;
      }
      const std::size_t inRow = (i - pad_) % row_;
      const bool pixel = i - pad_ < static_cast<std::size_t>(row_) * height_ && inRow < static_cast<std::size_t>(pixels);
      if (!pixel && mem_[i] != kCanary) return false;
    }
    return true;
  }

 private:
  int sign_, pad_;
  int row_ = 0;
  std::vector<unsigned char> mem_;
};

// A buffer whose Lock can be refused, as a lost display surface refuses it.
class RefusingBits : public Bits<> {
 public:
  bool refuse = false;
  int locks = 0;
  bool Lock() override {
    ++locks;
    return refuse ? false : TLuRGBBits::Lock();
  }
};

// Every pixel as a raw value, row by row (read under a lock).
inline std::vector<std::uint32_t> Pixels(TLuRGBBits& b) {
  std::vector<std::uint32_t> v;
  if (!b.Lock()) return v;
  const RvPointGetProc get = PointGetProcTable[b.BitDepth()];
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      v.push_back(get(b.Bits() + static_cast<std::ptrdiff_t>(y) * b.Pitch() + x * b.BitDepth()));
  b.Unlock();
  return v;
}

// Writes f(x, y) into every pixel, without marking anything.
inline void Paint(TLuRGBBits& b, const std::function<std::uint32_t(int, int)>& f) {
  if (!b.Lock()) return;
  const RvPointSetProc set = PointSetProcTable[b.BitDepth()];
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      set(b.Bits() + static_cast<std::ptrdiff_t>(y) * b.Pitch() + x * b.BitDepth(), f(x, y));
  b.Unlock();
}

// A made buffer of the given size and format.
template <class B>
inline void Make(B& b, int w, int h, RvPixFormat f) {
  b.SetPixFormat(f);
  b.Resize(w, h);
  b.Create();
}

}  // namespace pixtest
