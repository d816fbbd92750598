// The system-memory buffers the pixel fuzz targets draw into and from.
#pragma once

#include <memory>

#include "tests/support/PixelBuffers.h"

namespace fuzzsupport {

// A made w x h buffer of one of three kinds: 0 guarded memory of its own,
// 1 rows top row first between canaries, 2 the same with the top row last.
inline std::unique_ptr<pixtest::Bits<>> MakeSystemBits(int kind, int w, int h, RvPixFormat f) {
  std::unique_ptr<pixtest::Bits<>> b;
  if (kind == 0)
    b = std::make_unique<pixtest::Bits<>>();
  else
    b = std::make_unique<pixtest::PitchedBits>(kind == 1 ? 1 : -1);
  pixtest::Make(*b, w, h, f);
  return b;
}

}  // namespace fuzzsupport
