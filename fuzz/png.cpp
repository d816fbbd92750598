// The PNG reader over arbitrary bytes: a size query, a decode in a format
// chosen by the last byte (with and without the alpha plane, plain or
// un-matted), the channel test, and a save and reload of what decoded.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/Rvstream.h"
#include "graphics/Rvpng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RvMemoryStream probe(data, static_cast<int>(size));
  ChkChannelPng(&probe);

  RvMemoryStream s(data, static_cast<int>(size));
  int w = 0, h = 0;
  if (!LoadPng(&s, nullptr, nullptr, &w, &h, pf24_888)) return 0;
  // Pictures the limits accept may still be large; keep each run small.
  if (int64_t{w} * h > (1 << 22)) return 0;

  const auto fmt = static_cast<RvPixFormat>(1 + (size ? data[size - 1] : 0) % 7);
  const bool whiteMat = size && (data[size - 1] & 0x80);
  unsigned char* pixels = nullptr;
  unsigned char* alpha = nullptr;
  int dw = 0, dh = 0;
  s.Reset();
  const bool ok = whiteMat ? LoadPngWhiteMat(&s, &pixels, &alpha, &dw, &dh, fmt)
                           : LoadPng(&s, &pixels, &alpha, &dw, &dh, fmt);
  if (ok) {
    if (dw != w || dh != h || !pixels || !alpha) __builtin_trap();
    RvMemoryStream out;
    if (!SavePng(&out, pixels, alpha, dw, dh, fmt)) __builtin_trap();
    out.Reset();
    unsigned char* again = nullptr;
    int rw = 0, rh = 0;
    if (!LoadPng(&out, &again, &rw, &rh, fmt) || rw != dw || rh != dh) __builtin_trap();
    std::free(again);
  } else if (pixels || alpha) {
    __builtin_trap();
  }
  std::free(pixels);
  std::free(alpha);
  return 0;
}
