// The 32-bit ripple's vector form against its plain form, byte for byte,
// on whole destination buffers: small and large displacements (so that
// whole rows and the ends of rows clamp), every kind of row layout.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "game/Gameeffect.h"
#include "support/EffectFixture.h"
#include "support/TransitionData.h"

namespace {

using effecttest::Bytes;
using effecttest::DataFolder;
using effecttest::kH;
using effecttest::kW;
using effecttest::RandomBytes;
using effecttest::SameBytes;

struct Tables {
  const char* what;
  Bytes distance, wave, amplitude;
};

// The game's kind of tables, and random ones whose displacements reach
// from -127 to 128, and one displacement everywhere.
std::vector<Tables> AllTables() {
  std::vector<Tables> all;
  all.push_back({"generated", transitiondata::WaterDistanceTable(),
                 transitiondata::WaterWaveTable(), transitiondata::WaterAmplitudeTable()});
  all.push_back(
      {"random", RandomBytes(288 * 512 * 2, 11), RandomBytes(256, 12), RandomBytes(32 * 255, 13)});
  // Small random displacements over random distances: most rows are free of
  // the edges, and the free run of a row is broken at random places.
  Bytes small = RandomBytes(32 * 255, 14);
  for (auto& v : small) v = static_cast<unsigned char>(127 + v % 7 - 3);
  all.push_back({"small", RandomBytes(288 * 512 * 2, 15), RandomBytes(256, 16), small});
  all.push_back({"128 everywhere", {}, {}, Bytes(32 * 255, 255)});
  all.push_back({"-127 everywhere", {}, {}, Bytes(32 * 255, 0)});
  return all;
}

// A source and a destination buffer of exactly their rows, top-down or
// bottom-up, with `pad` bytes after each row.
struct Layout {
  const char* what;
  int srcPad, dstPad;
  bool srcUp, dstUp;
};
const Layout kLayouts[] = {{"packed", 0, 0, false, false},
                           {"padded", 12, 36, false, false},
                           {"bottom-up", 0, 8, true, true},
                           {"bottom-up source", 4, 0, true, false}};

Bytes Ripple(const TLUWaterTable& water, const Layout& l, int amplitude, int phase, bool vectors) {
  const int srcPitch = kW * 4 + l.srcPad, dstPitch = kW * 4 + l.dstPad;
  // Random pictures as large as any layout needs, made once.
  static const Bytes noise = RandomBytes(static_cast<std::size_t>(kW * 4 + 64) * kH * 2, 21);
  const Bytes src(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(srcPitch) * kH);
  Bytes dst(noise.end() - static_cast<std::ptrdiff_t>(dstPitch) * kH, noise.end());
  const unsigned char* s =
      l.srcUp ? src.data() + static_cast<std::ptrdiff_t>(kH - 1) * srcPitch : src.data();
  unsigned char* d =
      l.dstUp ? dst.data() + static_cast<std::ptrdiff_t>(kH - 1) * dstPitch : dst.data();
  SetRippleVectors(vectors);
  WaterRipple32(water, s, l.srcUp ? -srcPitch : srcPitch, d, l.dstUp ? -dstPitch : dstPitch,
                amplitude, phase);
  SetRippleVectors(true);
  return dst;
}

TEST(RippleForms, TheVectorFormGivesThePlainFormsBytes) {
  if (!SetRippleVectors(true)) GTEST_SKIP() << "no vector form here";
  const struct { int amplitude, phase; } steps[] = {{31, 136}, {17, 8}, {1, 300}, {40, -8}};
  const std::vector<Tables> all = AllTables();
  for (std::size_t table = 0; table < all.size(); ++table) {
    const Tables& t = all[table];
    TLUWaterTable water;
    {
      DataFolder data;
      if (!t.distance.empty()) data.Write("WaterDistTbl.bin", t.distance);
      if (!t.wave.empty()) data.Write("WaterSinTbl.bin", t.wave);
      data.Write("WaterMultiTbl.bin", t.amplitude);
      water.Load(data.Files());
    }
    ASSERT_TRUE(water.Loaded());
    // Each layout with two of the steps, a different two for each table.
    for (std::size_t k = 0; k < std::size(kLayouts); ++k) {
      const Layout& l = kLayouts[k];
      for (std::size_t n = 0; n < 2; ++n) {
        const auto& step = steps[(2 * k + n + table) % std::size(steps)];
        EXPECT_TRUE(SameBytes(Ripple(water, l, step.amplitude, step.phase, true),
                              Ripple(water, l, step.amplitude, step.phase, false)))
            << t.what << ", " << l.what << ", amplitude " << step.amplitude << " phase "
            << step.phase;
      }
    }
  }
}

}  // namespace
