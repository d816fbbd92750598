// The bitmap readers over arbitrary bytes: pixels in a format chosen by the
// last byte, grey values and palette indices.
#include <cstdint>
#include <cstdlib>

#include "foundation/Rvstream.h"
#include "graphics/Rvbmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  // Maps the last byte to 1 through 7: a 9 gives 3, and empty input gives 1.
  const auto fmt = static_cast<RvPixFormat>(1 + (size ? data[size - 1] : 0) % 7);
  int w = 0, h = 0;
  {
    RvMemoryStream s(data, static_cast<int>(size));
    unsigned char* pixels = nullptr;
    // Success and a buffer must go together: a failed load that still hands one out traps.
    if (LoadBmp(&s, &pixels, &w, &h, fmt) != (pixels != nullptr)) __builtin_trap();
    std::free(pixels);
  }
  {
    RvMemoryStream s(data, static_cast<int>(size));
    unsigned char* alpha = nullptr;
    if (LoadAlpha(&s, &alpha, &w, &h) != (alpha != nullptr)) __builtin_trap();
    std::free(alpha);
  }
  {
    RvMemoryStream s(data, static_cast<int>(size));
    tagRGBQUAD* palette = nullptr;
    unsigned char* indices = nullptr;
    // The first byte's low bit decides whether a palette is asked for, so the null argument is
    // exercised too.
    const bool withPalette = size && (data[0] & 1);
    const bool ok = LoadPalette(&s, withPalette ? &palette : nullptr, &indices, &w, &h);
    // A success may come without a palette, but a failure must leave both pointers null.
    if (ok != (indices != nullptr) || (!ok && palette)) __builtin_trap();
    std::free(palette);
    std::free(indices);
  }
  return 0;
}
