// The tick count: milliseconds of the monotonic clock, wrapping at 2^32.
// Tests put a fixed or scripted clock in its place.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start that never goes back.
std::uint32_t GetTickCount();

// Replaces the clock for the whole process; null restores the real one.
using TickCountSource = std::uint32_t (*)();
void SetTickCountSource(TickCountSource source);

}  // namespace platform
