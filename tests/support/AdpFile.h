// ADP1 files for the decoder tests: the 16-byte header ("ADP1", samples a
// channel, rate, channels, 2 reserved bytes) and the ADPCM behind it.
#pragma once

#include <cstdint>

#include "SoundBytes.h"

namespace testsound {

inline Bytes AdpHeader(uint32_t samples, uint32_t rate, uint16_t channels) {
  Bytes b;
  PutTag(b, "ADP1");
  Put32(b, samples);
  Put32(b, rate);
  Put16(b, channels);
  Put16(b, 0);
  return b;
}

inline Bytes MakeAdp(uint32_t samples, uint32_t rate, uint16_t channels, const Bytes& adpcm) {
  Bytes b = AdpHeader(samples, rate, channels);
  Append(b, adpcm);
  return b;
}

}  // namespace testsound
