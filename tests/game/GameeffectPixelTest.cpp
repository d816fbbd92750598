// The steps that write pixel memory themselves: the water ripple with
// tables made for the test, and the zooms and the glow against a replay of
// their steps through the routines they are built from, at both depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/Gameeffect.h"
#include "graphics/Luscale.h"
#include "support/EffectFixture.h"
#include "support/TransitionData.h"

namespace {

using effecttest::Blend;
using effecttest::Bytes;
using effecttest::DataFolder;
using effecttest::kH;
using effecttest::kW;
using effecttest::MakePicture;
using effecttest::Narrowed;
using effecttest::RandomBytes;
using effecttest::Raw;
using effecttest::SameBytes;
using effecttest::Widened;

// ---------------------------------------------------------------------------
// Water

struct WaterFiles {
  // Raw file contents. Distance holds two bytes per entry for one quarter of the screen, wave 256
  // bytes, and amplitude 32 rows of 255 bytes, where 127 means no displacement.
  Bytes distance, wave, amplitude;
};

// The tables as the engine reads them from these files.
void LoadWater(TLUWaterTable& water, const WaterFiles& files) {
  DataFolder data;
  // An empty member leaves its file unwritten; the table must still report itself loaded, which
  // the test of the rest values relies on.
  if (!files.distance.empty()) data.Write("WaterDistTbl.bin", files.distance);
  if (!files.wave.empty()) data.Write("WaterSinTbl.bin", files.wave);
  if (!files.amplitude.empty()) data.Write("WaterMultiTbl.bin", files.amplitude);
  water.Load(data.Files());
  ASSERT_TRUE(water.Loaded());
}

// Every amplitude row the same displacement e.
Bytes ConstantShift(int e) {
  // With all entries equal, distance, wave, amplitude and phase stop mattering. The byte holds e
  // from -127 to 128.
  return Bytes(32 * 255, static_cast<unsigned char>(127 + e));
}

// The ripple as written down: the displacement of pixel (i, j) from the raw
// file tables, the pixel copied from (i + e, j + e) clamped.
Bytes RippleModel(const WaterFiles& f, const Bytes& src, int bpp, int amplitude, int phase) {
  Bytes out(src.size());
  // Amplitudes outside the 32 rows use the nearest one: -4 reads row 0 and 99 reads row 31.
  const int a = std::clamp(amplitude, 0, 31);
  for (int i = 0; i < kH; ++i) {
    // The table is mirrored about the centre, so rows 287 and 288 both read table row 0, as
    // columns 511 and 512 both read column 0.
    const int r = i < 288 ? 287 - i : i - 288;
    for (int j = 0; j < kW; ++j) {
      const int q = j < 512 ? 511 - j : j - 512;
      const std::size_t at = 2 * (static_cast<std::size_t>(r) * 512 + q);
      const int distance = f.distance[at] | f.distance[at + 1] << 8;
      // Phase and distance wrap around the wave table: phase 136 at distance 40 gives 296 % 256 =
      // 40. The cap at 254 keeps the index inside an amplitude row of 255 entries.
      const int wave = std::min<int>(f.wave[(phase + 4 * distance) % 256], 254);
      const int e = f.amplitude[a * 255 + wave] - 127;
      // One displacement serves both axes, so pixels move diagonally, and reads past an edge
      // repeat the border pixel.
      const int si = std::clamp(i + e, 0, kH - 1), sj = std::clamp(j + e, 0, kW - 1);
      std::copy_n(src.begin() + (si * kW + sj) * bpp, bpp, out.begin() + (i * kW + j) * bpp);
    }
  }
  return out;
}

Bytes Shifted(const Bytes& src, int bpp, int e) {
  Bytes out(src.size());
  for (int i = 0; i < kH; ++i)
    for (int j = 0; j < kW; ++j) {
      const int si = std::clamp(i + e, 0, kH - 1), sj = std::clamp(j + e, 0, kW - 1);
      std::copy_n(src.begin() + (si * kW + sj) * bpp, bpp, out.begin() + (i * kW + j) * bpp);
    }
  return out;
}

Bytes Ripple(const TLUWaterTable& water, const Bytes& src, int bpp, int amplitude, int phase) {
  // The fill value shows up any pixel the routine fails to write, and lets a call that does
  // nothing be recognized.
  Bytes out(src.size(), 0xEE);
  (bpp == 3 ? WaterRipple24 : WaterRipple32)(water, src.data(), kW * bpp, out.data(), kW * bpp,
                                             amplitude, phase);
  return out;
}

const WaterFiles& Generated() {
  // Built on the first call and kept, so the reference stays valid and the tests share one set of
  // tables.
  static const WaterFiles f{transitiondata::WaterDistanceTable(), transitiondata::WaterWaveTable(),
                            transitiondata::WaterAmplitudeTable()};
  return f;
}

TEST(WaterRipple, RestValuesLeaveEveryStepAsItsSource) {
  TLUWaterTable water;
  // No files are written here, so the table holds its rest values, and even amplitude 40, beyond
  // the last row, must move nothing.
  LoadWater(water, {});
  for (int bpp : {3, 4}) {
    const Bytes src = RandomBytes(static_cast<std::size_t>(kW) * kH * bpp, 5);
    for (int amplitude : {0, 1, 31, 40})
      for (int phase : {0, 8, 248})
        EXPECT_TRUE(SameBytes(Ripple(water, src, bpp, amplitude, phase), src));
  }
}

TEST(WaterRipple, AConstantDisplacementShiftsTheSourceClampedAtTheEdges) {
  // 127 and -127 push many reads across the border and so exercise the clamping on all four sides.
  for (int e : {5, -3, 127, -127}) {
    TLUWaterTable water;
    LoadWater(water, {Generated().distance, Generated().wave, ConstantShift(e)});
    for (int bpp : {3, 4}) {
      const Bytes src = RandomBytes(static_cast<std::size_t>(kW) * kH * bpp, 6);
      EXPECT_TRUE(SameBytes(Ripple(water, src, bpp, 17, 40), Shifted(src, bpp, e))) << e;
    }
  }
}

TEST(WaterRipple, FollowsTheTablesAndBothDepthsAgree) {
  TLUWaterTable water;
  LoadWater(water, Generated());
  const Bytes src24 = RandomBytes(static_cast<std::size_t>(kW) * kH * 3, 7);
  // Both sources hold the same colours; the fourth byte is a constant that the narrowed comparison
  // leaves out.
  Bytes src32(static_cast<std::size_t>(kW) * kH * 4, 0xAB);
  for (std::size_t p = 0; p < src24.size() / 3; ++p) std::copy_n(&src24[3 * p], 3, &src32[4 * p]);
  for (auto [amplitude, phase] : {std::pair{31, 0}, {12, 136}, {1, 248}, {-4, 64}, {99, 8}}) {
    const Bytes out24 = Ripple(water, src24, 3, amplitude, phase);
    EXPECT_TRUE(SameBytes(out24, RippleModel(Generated(), src24, 3, amplitude, phase)))
        << amplitude;
    EXPECT_TRUE(SameBytes(Narrowed(Ripple(water, src32, 4, amplitude, phase)), out24)) << amplitude;
  }
}

TEST(WaterRipple, AWaveValueOf255ReadsAs254) {
  // Every pixel at wave 255; column 254 of the last amplitude row holds the
  // only displacement, so a read past it would both leave the table and
  // show no shift.
  Bytes amplitude(32 * 255, 127);
  // This is index 8159, the last byte of the table.
  amplitude[31 * 255 + 254] = 127 + 4;
  TLUWaterTable water;
  LoadWater(water, {Generated().distance, Bytes(256, 255), amplitude});
  // The cap is already applied when the table is loaded, not at each pixel read.
  EXPECT_EQ(water.Wave()[0], 254);
  const Bytes src = RandomBytes(static_cast<std::size_t>(kW) * kH * 4, 8);
  EXPECT_TRUE(SameBytes(Ripple(water, src, 4, 31, 0), Shifted(src, 4, 4)));
}

TEST(WaterRipple, DoesNothingWithoutItsTable) {
  TLUWaterTable water;
  const Bytes src = RandomBytes(static_cast<std::size_t>(kW) * kH * 4, 9);
  EXPECT_TRUE(SameBytes(Ripple(water, src, 4, 10, 0), Bytes(src.size(), 0xEE)));
}

TEST(WaterStep, AmplitudeAndPhaseFollowTheStepAndTheOldPictureFadesToTheNew) {
  // No distances: every pixel reads wave entry 8k mod 256, which is that
  // index itself; the amplitude row a moves it by (w + a) mod 7 - 3.
  Bytes wave(256), amplitude(32 * 255);
  for (int t = 0; t < 256; ++t) wave[t] = static_cast<unsigned char>(t);
  for (int a = 0; a < 32; ++a)
    for (int w = 0; w < 255; ++w)
      amplitude[a * 255 + w] = static_cast<unsigned char>(127 + (w + a) % 7 - 3);
  TEffectMan fx;
  LoadWater(fx.WaterTable(), {Bytes(288 * 512 * 2, 0), wave, amplitude});
  auto from = MakePicture(51), to = MakePicture(52), dst = MakePicture(53);
  Bytes old = Raw(*from);
  const Bytes fresh = Raw(*to);
  // Each weight is taken from what the step before left, about 1/8, 1/7, 1/6 and so on to 1/2. The
  // share of the old picture thus falls evenly from 7/8 to 1/8 over the seven steps.
  const int ramp[7] = {16, 18, 21, 26, 32, 43, 64};
  ASSERT_TRUE(fx.Start(etWater, from.get(), to.get()));
  fx.Draw(dst.get(), 0, nullptr);
  for (int k = 1; k < 70; ++k) {
    fx.Advance(1);
    fx.Draw(dst.get(), 0, nullptr);
    // The fade accumulates in the old picture itself, which is why from is compared with old
    // below. All four bytes are blended here, unlike in MaskBlend-style rule fades.
    if (k >= 32 && k <= 38)
      for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = static_cast<unsigned char>(old[i] + (((fresh[i] - old[i]) * ramp[k - 32]) >> 7));
    // The amplitude climbs to 31, holds while the pictures fade, then falls from 31 at step 39 to
    // 1 at step 69.
    const int a = k <= 31 ? k : k <= 38 ? 31 : 70 - k;
    // At step 31 the wave entry is 248, and (248 + 31) % 7 - 3 = 3.
    const int e = (std::min(8 * k % 256, 254) + a) % 7 - 3;
    ASSERT_TRUE(SameBytes(Raw(*dst), Shifted(k <= 38 ? old : fresh, 4, e))) << "step " << k;
    ASSERT_TRUE(SameBytes(Raw(*from), old)) << "step " << k;
  }
  fx.Advance(1);
  fx.Draw(dst.get(), 0, nullptr);
  EXPECT_TRUE(fx.IsIdle());
  EXPECT_TRUE(SameBytes(Raw(*dst), fresh));
}

// ---------------------------------------------------------------------------
// Zooms and the glow, replayed on copies of the pictures.

constexpr int kTop = 96;  // the picture's row in a 1024 x 768 surface
// The surface is taller than the picture, and whole surfaces are compared, so a write above or
// below the picture's rows fails the test.
constexpr int kSurfaceRows = 768;

// A centred rectangle with k/160 of the size cut from each side: k = 20 gives x = 128, y = 72, w =
// 768, h = 432. Declaration order matters, as w and h are computed from x and y.
struct Crop {
  explicit Crop(int k) : x(k * kW / 160), y(k * kH / 160), w(kW - 2 * x), h(kH - 2 * y) {}
  int x, y, w, h;
};

// The pictures of a transition as plain bytes: old, new and the whole
// surface, with the step of each type written out from its description.
class Replay {
 public:
  // The pictures are copied here, so a Replay must be built before the effect draws or changes any
  // of them.
  Replay(TLuRGBBits& from, TLuRGBBits& to, TLuRGBBits& dst)
      : bpp_(from.BitDepth()), old_(Raw(from)), new_(Raw(to)), surface_(Raw(dst)) {}

  const Bytes& Old() const { return old_; }
  const Bytes& Surface() const { return surface_; }

  void Zoom(int type, int k) {
    const bool wide = bpp_ == 4;
    auto blend = wide ? ZoomBlend32 : ZoomBlend24;
    auto copy = wide ? ZoomCopy32 : ZoomCopy24;
    const int p = kW * bpp_;
    switch (type) {
      case etZoomOldIn: {
        const Crop c(k);
        // The crop of the old picture fills the screen, and the result, blended toward the new
        // one, becomes the source of the next step. At k = 32 the weight reaches 128, so later
        // steps enlarge what is by then the new picture.
        blend(O(c.x, c.y), c.w, c.h, p, S(0, 0), kW, kH, p);
        if (k <= 32) old_ = Blend(Screen(), new_, 4 * k);
        break;
      }
      case etZoomNewGrow: {
        // The box for the new picture grows as k rises: Crop(19) at step 1, Crop(1) at step 19.
        const Crop c(k), g(20 - k);
        // The previous screen is enlarged into old_ first, since it covers the whole picture and
        // would otherwise wipe out the small new picture copied next.
        blend(S(c.x, c.y), c.w, c.h, p, O(0, 0), kW, kH, p);
        copy(N(0, 0), kW, kH, p, O(g.x, g.y), g.w, g.h, p);
        // The weight stays at 16 through step 6, then grows by 8 a step to 120 at step 19.
        SetScreen(Blend(Screen(), old_, std::max(8 * k - 32, 16)));
        break;
      }
      case etZoomOldOut: {
        const Crop c(k);
        // The border must fade before the shrunken picture is drawn, or the centre would be faded
        // too. Saving the screen as old_ then makes the next step shrink this whole composition.
        SetScreen(Blend(Screen(), new_, 32));
        blend(O(0, 0), kW, kH, p, S(c.x, c.y), c.w, c.h, p);
        old_ = Screen();
        break;
      }
      default: {
        // Up to step 15 a crop of the new picture, widening from Crop(15) to Crop(1), is enlarged
        // into old_. After that the screen just closes a quarter of its remaining distance to the
        // new picture each step.
        if (k > 15) {
          SetScreen(Blend(Screen(), new_, 32));
          break;
        }
        const Crop c(16 - k);
        blend(N(c.x, c.y), c.w, c.h, p, O(0, 0), kW, kH, p);
        SetScreen(Blend(Screen(), old_, 32));
        old_ = Screen();
        break;
      }
    }
  }

  void Halation(int k, TLUHalationImage& images) {
    if (k == 1) {
      // Done once, at step 1: the old picture is halved and the back image added, and later steps
      // reuse the result. Byte 3 of a 32-bit pixel is not halved.
      for (std::size_t i = 0; i < old_.size(); ++i)
        if (bpp_ == 3 || i % 4 != 3) old_[i] = static_cast<unsigned char>(old_[i] >> 1);
      Add(old_, 0, 0, *images.Back());
    }
    // The weights 1/4, 1/3, 1/2 and 1 apply to the screen left by the step before, so its original
    // share drops by an even quarter each step. Entry 0 just aligns the index with k.
    static const int ramp[5] = {0, 32, 43, 64, 128};
    if (k <= 4) {
      SetScreen(Blend(Screen(), old_, ramp[k]));
      return;
    }
    // Starts at weight 0 for k = 5 and reaches 124 at k = 36, each time from the unchanged old_
    // rather than from the screen.
    Bytes screen = Blend(old_, new_, 4 * k - 20);
    for (int g = 0; g < kHaloGlowCount; ++g) {
      TLuRGBBits& glow = *images.Glow(g);
      // The centre of a glow moves 4 columns for every 3 rows, starting at the top left corner, so
      // part of it may lie outside and is cut by Add.
      const int b = (k - 5) * kHaloGlowSpeeds[g] / 32;
      Add(screen, b * 4 / 3 - glow.Width() / 2, b - glow.Height() / 2, glow);
    }
    SetScreen(screen);
  }

  void First() { SetScreen(old_); }
  void Final() { SetScreen(new_); }

 private:
  unsigned char* O(int x, int y) {
    return old_.data() + (static_cast<std::size_t>(y) * kW + x) * bpp_;
  }
  unsigned char* N(int x, int y) {
    return new_.data() + (static_cast<std::size_t>(y) * kW + x) * bpp_;
  }
  unsigned char* S(int x, int y) {
    return surface_.data() + (static_cast<std::size_t>(kTop + y) * kW + x) * bpp_;
  }
  // Rows are exactly kW pixels wide with no padding, so one contiguous range covers the picture.
  Bytes Screen() { return Bytes(S(0, 0), S(0, 0) + static_cast<std::size_t>(kW) * kH * bpp_); }
  void SetScreen(const Bytes& b) { std::copy(b.begin(), b.end(), S(0, 0)); }
  // A picture added with saturation at (x, y) of a screen-sized one, cut to it.
  void Add(Bytes& onto, int x, int y, TLuRGBBits& picture) {
    const Bytes add = Raw(picture);
    for (int r = 0; r < picture.Height(); ++r)
      for (int c = 0; c < picture.Width(); ++c) {
        if (x + c < 0 || x + c >= kW || y + r < 0 || y + r >= kH) continue;
        for (int i = 0; i < bpp_; ++i) {
          unsigned char& d = onto[(static_cast<std::size_t>(y + r) * kW + x + c) * bpp_ + i];
          // The sum is formed as int before the cap, so 200 + 100 gives 255 instead of wrapping to
          // 44.
          d = static_cast<unsigned char>(std::min(
              255, d + add[(static_cast<std::size_t>(r) * picture.Width() + c) * bpp_ + i]));
        }
      }
  }

  int bpp_;
  Bytes old_, new_, surface_;
};

// One run of a zoom or the glow at one depth, checked against the replay
// at every step; returns the surfaces and old pictures of all steps.
struct Steps {
  std::vector<Bytes> surfaces, olds;
};

Steps RunAndReplay(TEffectType type, RvBitDepth depth, DataFolder& data) {
  // Both depths start from the same 24-bit pictures, since the test later compares the two runs
  // pixel by pixel.
  auto from24 = MakePicture(61, bd24), to24 = MakePicture(62, bd24),
       dst24 = MakePicture(63, bd24, kW, kSurfaceRows);
  std::unique_ptr<effecttest::Picture> from, to, dst;
  if (depth == bd24) {
    from = std::move(from24), to = std::move(to24), dst = std::move(dst24);
  } else {
    from = Widened(*from24), to = Widened(*to24), dst = Widened(*dst24);
  }
  TEffectMan fx;
  if (type == etHalation) {
    fx.HalationImage().Load(data.Files(), depth);
    EXPECT_TRUE(fx.HalationImage().Loaded());
  }
  Replay replay(*from, *to, *dst);
  Steps run;
  EXPECT_TRUE(fx.Start(type, from.get(), to.get()));
  fx.Draw(dst.get(), kTop, nullptr);
  replay.First();
  // The step at which each type ends, where the replay switches to the plain new picture.
  const int last = type == etZoomOldIn || type == etZoomOldOut ? 36 : type == etHalation ? 37 : 20;
  for (int k = 1; k <= last; ++k) {
    fx.Advance(1);
    fx.Draw(dst.get(), kTop, nullptr);
    if (k == last)
      replay.Final();
    else if (type == etHalation)
      replay.Halation(k, fx.HalationImage());
    else
      replay.Zoom(type, k);
    run.surfaces.push_back(Raw(*dst));
    run.olds.push_back(Raw(*from));
    EXPECT_TRUE(SameBytes(run.surfaces.back(), replay.Surface())) << "step " << k;
    // The old picture is left out at the last step, because Final sets the surface alone.
    if (k < last) {
      EXPECT_TRUE(SameBytes(run.olds.back(), replay.Old())) << "step " << k;
    }
    // Steps build on the ones before, so after one mismatch the rest would merely repeat it.
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(fx.IsIdle());
  return run;
}

class ZoomsAndGlow : public ::testing::TestWithParam<int> {};

TEST_P(ZoomsAndGlow, EveryStepIsItsRoutinesAtBothDepths) {
  const auto type = static_cast<TEffectType>(GetParam());
  DataFolder data;
  transitiondata::WriteHalationImages(data.Path());
  const Steps narrow = RunAndReplay(type, bd24, data);
  const Steps wide = RunAndReplay(type, bd32, data);
  // A run stopped early holds fewer steps, so the depths are compared only when both runs passed.
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(narrow.surfaces.size(), wide.surfaces.size());
  for (std::size_t k = 0; k < narrow.surfaces.size(); ++k) {
    ASSERT_TRUE(SameBytes(Narrowed(wide.surfaces[k]), narrow.surfaces[k])) << "step " << k + 1;
    ASSERT_TRUE(SameBytes(Narrowed(wide.olds[k]), narrow.olds[k])) << "step " << k + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, ZoomsAndGlow, ::testing::Values(7, 8, 9, 10, 12),
                         [](const auto& info) { return "type" + std::to_string(info.param); });

}  // namespace
