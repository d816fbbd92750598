// Anime files for tests: the bytes of a file made from groups of frames,
// with knobs that damage it (version, counts, length), and streams over them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Rvstream.h"
#include "widgets/Rvanimestat.h"

namespace animetest {

struct Frame {
  std::uint8_t kind;
  std::uint8_t pattern;
  std::uint16_t duration;
};
using Group = std::vector<Frame>;

struct Damage {
  std::uint16_t version = 0x0100;
  int patCount = -1;    // -1: one more than the highest pattern named
  int frameCount = -1;  // -1: the frames written
  // Group counts written in place of the true ones (-1 keeps the true one).
  std::array<int, 16> counts = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int extraBytes = 0;  // > 0 appends zero bytes, < 0 cuts the file short
};

// Groups 0, 1, ... in order; at most 16.
inline std::string MakeAnm(const std::vector<Group>& groups, const Damage& d = {}) {
  std::string out(kAnimeHeadBytes, '\0');
  auto put16 = [&out](std::size_t at, int v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  int frames = 0, highest = -1;
  for (std::size_t g = 0; g < groups.size() && g < 16; ++g) {
    const int count = d.counts[g] >= 0 ? d.counts[g] : static_cast<int>(groups[g].size());
    put16(6 + 2 * g, count);
    for (const Frame& f : groups[g]) {
      out += static_cast<char>(f.kind);
      out += static_cast<char>(f.pattern);
      out += static_cast<char>(f.duration & 0xFF);
      out += static_cast<char>(f.duration >> 8);
      highest = std::max<int>(highest, f.pattern);
      ++frames;
    }
  }
  for (std::size_t g = groups.size(); g < 16; ++g)
    if (d.counts[g] >= 0) put16(6 + 2 * g, d.counts[g]);
  put16(0, d.version);
  put16(2, d.patCount >= 0 ? d.patCount : highest + 1);
  put16(4, d.frameCount >= 0 ? d.frameCount : frames);
  if (d.extraBytes > 0) out.append(static_cast<std::size_t>(d.extraBytes), '\0');
  if (d.extraBytes < 0)
    out.resize(out.size() - std::min(out.size(), static_cast<std::size_t>(-d.extraBytes)));
  return out;
}

inline std::unique_ptr<RvMemoryStream> StreamOf(const std::string& bytes) {
  return std::make_unique<RvMemoryStream>(bytes.data(), static_cast<int>(bytes.size()));
}

// Loads the file into data; the result of Load.
inline bool LoadAnm(RvAnimeData& data, const std::string& bytes) {
  auto s = StreamOf(bytes);
  return data.Load(s.get());
}

}  // namespace animetest
