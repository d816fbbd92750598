// A point of two signed 32-bit coordinates (sound positions and the like).
#pragma once

#include <cstdint>

struct RvPoint {
  // Zero rather than left unset: every user assigns both, and a forgotten
  // one then reads as the origin instead of stack garbage.
  std::int32_t x = 0;
  std::int32_t y = 0;

  constexpr RvPoint() = default;
  constexpr RvPoint(std::int32_t px, std::int32_t py) : x(px), y(py) {}
  friend constexpr bool operator==(const RvPoint&, const RvPoint&) = default;
};
