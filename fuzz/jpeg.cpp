// The JPEG reader over arbitrary bytes: a size query and a decode in a
// format chosen by the last byte, into its own array or the caller's.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/Rvstream.h"
#include "graphics/Rvjpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RvMemoryStream s(data, static_cast<int>(size));
  int w = 0, h = 0;
  if (!LoadJpeg(&s, nullptr, &w, &h, pf24_888)) return 0;
  // Pictures the limits accept may still be large; keep each run small.
  if (int64_t{w} * h > (1 << 22)) return 0;

  const auto fmt = static_cast<RvPixFormat>(1 + (size ? data[size - 1] : 0) % 7);
  unsigned char* pixels = nullptr;
  int dw = 0, dh = 0;
  s.Reset();
  if (LoadJpeg(&s, &pixels, &dw, &dh, fmt) && (dw != w || dh != h || !pixels)) __builtin_trap();
  std::free(pixels);

  std::vector<unsigned char> own(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0xAB);
  unsigned char* p = own.data();
  s.Reset();
  const bool ok = LoadJpeg(&s, &p, nullptr, nullptr, fmt);
  if (p != own.data()) __builtin_trap();
  if (!ok)
    for (unsigned char b : own)
      if (b != 0xAB) __builtin_trap();
  return 0;
}
