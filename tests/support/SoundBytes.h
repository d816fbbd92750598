// What the sound test makers share: byte vectors and the little-endian
// writers (those of the picture fixtures), and a deterministic test signal.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BmpFixture.h"

namespace testsound {

using testbmp::Bytes;
using testbmp::Put16;
using testbmp::Put32;

inline void PutTag(Bytes& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(tag[i]));
}
inline void Append(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}

// Interleaved 16-bit samples as little-endian bytes, and back.
inline Bytes PcmBytes(const std::vector<int16_t>& samples) {
  Bytes b;
  b.reserve(samples.size() * 2);
  for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
  return b;
}
inline std::vector<int16_t> PcmSamples(const Bytes& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return s;
}

// frames x channels interleaved samples: a chord, a different one on each
// channel, with a slow swell so that no two seconds are alike.
inline std::vector<int16_t> Tone(int frames, int channels, int rate, double level = 0.4) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double swell = 0.6 + 0.4 * std::sin(2 * pi * 0.3 * t);
    for (int c = 0; c < channels; ++c) {
      const double f = 220.0 * (c + 2);
      const double v = std::sin(2 * pi * f * t) * 0.7 + std::sin(2 * pi * f * 1.5 * t) * 0.3;
      out[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(std::lround(v * swell * level * 32767));
    }
  }
  return out;
}

}  // namespace testsound
