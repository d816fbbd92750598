// The ZBM reader over arbitrary bytes, with the key table of the tests.
#include <cstdint>
#include <cstdlib>

#include "foundation/Rvstream.h"
#include "graphics/Rvzbm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The cap of 4 MiB keeps the size within the int cast below.
  if (size > (1u << 22)) return 0;
  static const auto key = [] {
    struct Key {
      unsigned char bytes[256];
    } k;
    for (int i = 0; i < 256; ++i) k.bytes[i] = static_cast<unsigned char>(i * 167 + 29);
    return k;
  }();
  // The last byte picks format 1 to 7: byte 9 gives 1 + 2 = 3.
  const auto fmt = static_cast<RvPixFormat>(1 + (size ? data[size - 1] : 0) % 7);
  RvMemoryStream s(data, static_cast<int>(size));
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Success and a pixel buffer must come together, else it traps.
  if (LoadZbm(&s, &pixels, &w, &h, fmt, key.bytes) != (pixels != nullptr)) __builtin_trap();
  std::free(pixels);
  return 0;
}
