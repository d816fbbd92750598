// Streams for the picture tests: a memory stream over a byte vector, the
// bytes written into one, the expected pixels of a row of B, G, R, A values
// in any pixel format, and what a decoder makes of a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Rvstream.h"
#include "graphics/Rvrgbcopy.h"
#include "graphics/Rvrgbraw.h"

namespace testpic {

using Bytes = std::vector<unsigned char>;

inline std::unique_ptr<RvMemoryStream> StreamOf(const Bytes& bytes) {
  return std::make_unique<RvMemoryStream>(bytes.data(), static_cast<int>(bytes.size()));
}

// Everything a stream holds, read from its start; the position is kept.
inline Bytes Contents(RvStream& s) {
  const auto position = s.GetPosition();
  Bytes out(static_cast<size_t>(s.GetSize()));
  s.SetPosition(0);
  if (!out.empty()) s.Read(out.data(), static_cast<int>(out.size()));
  s.SetPosition(position);
  return out;
}

// The pixels of the format that a run of B, G, R, A quads turns into.
inline Bytes FromQuads(const Bytes& bgra, RvPixFormat fmt) {
  const size_t count = bgra.size() / 4;
  Bytes out(count * FormatAndDepthTable[fmt]);
  if (count) RGBQUADcpyToProcTable[fmt](out.data(), bgra.data(), static_cast<unsigned>(count));
  return out;
}

// The pixels of the format that a run of B, G, R triples turns into.
inline Bytes FromTriples(const Bytes& bgr, RvPixFormat fmt) {
  const size_t count = bgr.size() / 3;
  Bytes out(count * FormatAndDepthTable[fmt]);
  if (count) RGBTRIPLEcpyToProcTable[fmt](out.data(), bgr.data(), static_cast<unsigned>(count));
  return out;
}

// Frees an array that a decoder handed over.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Owned = std::unique_ptr<unsigned char, FreeDeleter>;

constexpr RvPixFormat kAllFormats[] = {pf16_565, pf16_555, pf16_5551, pf16_4444, pf24_888, pf32_888, pf32_8888};

// What a decoder made of a file: its answer, the size and pixels (none on
// failure), and where it left the stream.
struct Decoded {
  bool ok = false;
  int width = -1;
  int height = -1;
  Bytes pixels;
  std::int64_t position = 0;
};

// Runs a decoder shaped like LoadBmp over a file; a failed decode must hand
// over no array.
template <class Load>
Decoded DecodeWith(Load load, const Bytes& file, RvPixFormat fmt) {
  auto s = StreamOf(file);
  unsigned char* pixels = nullptr;
  Decoded d;
  d.ok = load(s.get(), &pixels, &d.width, &d.height, fmt);
  Owned guard(pixels);
  if (d.ok)
    d.pixels.assign(pixels, pixels + static_cast<size_t>(d.width) * static_cast<size_t>(d.height) *
                                         FormatAndDepthTable[fmt]);
  else
    EXPECT_EQ(pixels, nullptr);
  d.position = s->GetPosition();
  return d;
}

// An array the decoder must leave alone, with a pointer to hand it.
struct CallerArray {
  explicit CallerArray(size_t size) : bytes(size, 0xAB) {}
  bool Untouched() const {
    for (unsigned char b : bytes)
      if (b != 0xAB) return false;
    return true;
  }
  Bytes bytes;
  unsigned char* ptr() { return bytes.data(); }
};

}  // namespace testpic
