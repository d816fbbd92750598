// Buffers of each kind of memory a drawing test runs on (system memory, and
// rows of their own top-down or bottom-up between canaries), distinct pixel
// values for them, and alpha planes of computed values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "graphics/Lurgbbits.h"
#include "support/PixelBuffers.h"

namespace pixtest {

enum class Mem { System, TopDown, BottomUp };

inline const char* MemName(Mem m) {
  return m == Mem::System ? "System" : m == Mem::TopDown ? "TopDown" : "BottomUp";
}

// A made buffer of w x h in format f, its kernels chosen by mmx.
inline std::unique_ptr<Bits<>> MakeBuffer(Mem m, int w, int h, RvPixFormat f, bool mmx = true) {
  std::unique_ptr<Bits<>> b;
  if (m == Mem::System)
    b = std::make_unique<Bits<>>();
  else
    b = std::make_unique<PitchedBits>(m == Mem::TopDown ? 1 : -1);
  Make(*b, w, h, f);
  b->SetMMX(mmx);
  return b;
}

// Nothing outside the pixels was written (always true for system memory,
// whose guard is checked when it is given back).
inline bool FenceIntact(TLuRGBBits& b) {
  auto* p = dynamic_cast<PitchedBits*>(&b);
  return !p || p->FenceIntact();
}

// The bits a raw pixel of the format has.
inline std::uint32_t PixelMask(RvPixFormat f) {
  const int n = FormatAndDepthTable[f];
  return n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
}

// A value for every position that differs from its neighbours' in every bit.
inline std::uint32_t Hash(int x, int y, std::uint32_t salt = 0) {
  std::uint32_t v = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ salt;
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  return v ^ (v >> 12);
}

inline void PaintHash(TLuRGBBits& b, std::uint32_t salt = 0) {
  const std::uint32_t mask = PixelMask(b.PixFormat());
  Paint(b, [&](int x, int y) { return Hash(x, y, salt) & mask; });
}

// A made plane of w x h holding f(x, y).
inline std::unique_ptr<TLuAlpha> MakePlane(int w, int h, const std::function<int(int, int)>& f) {
  auto a = std::make_unique<TLuAlpha>(nullptr);
  a->SetWidth(w);
  a->SetHeight(h);
  if (!a->Create()) return nullptr;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) a->PSet(x, y, static_cast<unsigned char>(f(x, y)));
  return a;
}

}  // namespace pixtest
