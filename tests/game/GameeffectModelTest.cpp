// The blends, rule fades and slides, step by step, against a per-pixel model
// of their formulas on random pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/Gameeffect.h"
#include "support/EffectFixture.h"
#include "support/TransitionData.h"

namespace {

using effecttest::Blend;
using effecttest::Bytes;
using effecttest::DataFolder;
using effecttest::kH;
using effecttest::kW;
using effecttest::MakePicture;
using effecttest::Raw;
using effecttest::SameBytes;

// 32-bit s1 blended toward s2 by a plane of values 0..255 (plain kernels:
// k = (v + 1) / 2 of 128); byte 3 stays that of s1.
Bytes MaskBlend(const Bytes& s1, const Bytes& s2, const Bytes& plane) {
  // Starting from a full copy of s1 keeps byte 3, since the loop writes bytes 0 to 2 of a pixel.
  Bytes out(s1);
  for (std::size_t p = 0; p < plane.size(); ++p) {
    // Rounding up makes both ends exact: 0 gives k = 0 and leaves s1, 255 gives 128 and yields s2,
    // while 136 gives 68.
    const int k = (plane[p] + 1) >> 1;
    for (int c = 0; c < 3; ++c) {
      const std::size_t i = 4 * p + c;
      // A negative difference rounds down, not toward zero: 10 toward 5 at k = 64 is -320 >> 7 =
      // -3, so 7. Dividing by 128 would give 8.
      out[i] = static_cast<unsigned char>(s1[i] + (((s2[i] - s1[i]) * k) >> 7));
    }
  }
  return out;
}

Bytes RulePlane(int index) {
  Bytes plane(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) plane[y * kW + x] = transitiondata::RuleValue(index, x, y);
  return plane;
}

// The result of f is cut to one byte, so the callers clamp to 0..255 themselves.
template <typename F>
Bytes MapPlane(const Bytes& plane, F f) {
  Bytes out(plane.size());
  std::transform(plane.begin(), plane.end(), out.begin(),
                 [&](unsigned char v) { return static_cast<unsigned char>(f(v)); });
  return out;
}

class CrossFade : public ::testing::TestWithParam<int> {};

TEST_P(CrossFade, EveryStepIsTheConstantBlendOfItsTime) {
  const auto type = static_cast<TEffectType>(GetParam());
  // Weight in 128ths gained per tick, so the fades end after 32, 16 or 64 ticks.
  const int m = type == etCrossFade ? 4 : type == etCrossFadeFast ? 8 : 2;
  auto from = MakePicture(21), to = MakePicture(22), dst = MakePicture(23);
  const Bytes oldPicture = Raw(*from), newPicture = Raw(*to);
  TEffectMan fx;
  ASSERT_TRUE(fx.Start(type, from.get(), to.get()));
  // Drawn before any Advance, the effect stands at time 0 and must show the old picture unchanged.
  fx.Draw(dst.get(), 0, nullptr);
  ASSERT_TRUE(SameBytes(Raw(*dst), oldPicture));
  for (int t = 1; !fx.IsIdle(); ++t) {
    ASSERT_EQ(fx.Advance(1), t);
    fx.Draw(dst.get(), 0, nullptr);
    if (m * t >= 128) {
      EXPECT_TRUE(fx.IsIdle());
      EXPECT_TRUE(SameBytes(Raw(*dst), newPicture));
    } else {
      ASSERT_TRUE(SameBytes(Raw(*dst), Blend(oldPicture, newPicture, m * t))) << "time " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, CrossFade, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "type" + std::to_string(info.param); });

class RuleFixture : public ::testing::Test {
 protected:
  void Load(int index) {
    transitiondata::WriteRuleImage(data_.Path(), index);
    fx_.FadeMask().Load(data_.Files(), transitiondata::kRuleNames[index]);
    ASSERT_TRUE(fx_.FadeMask().Loaded());
    rule_ = RulePlane(index);
  }
  // A rule of zeros makes all pixels switch on the same tick, so the threshold of the wipe can be
  // checked exactly.
  void LoadBlack() {
    data_.Write("FadeMask16_Noise.bmp",
                transitiondata::GreyBmp(kW, kH, [](int, int) { return 0; }));
    fx_.FadeMask().Load(data_.Files(), "FadeMask16_Noise.bmp");
    ASSERT_TRUE(fx_.FadeMask().Loaded());
    rule_.assign(static_cast<std::size_t>(kW) * kH, 0);
  }
  DataFolder data_;
  TEffectMan fx_;
  Bytes rule_;
  std::unique_ptr<effecttest::Picture> from_ = MakePicture(31), to_ = MakePicture(32),
                                       dst_ = MakePicture(33);
  // These copies read from_ and to_ and must stay declared after them, because members are
  // initialized in declaration order.
  Bytes old_ = Raw(*from_), new_ = Raw(*to_);
};

TEST_F(RuleFixture, SoftFadeLowersThenRaisesTheRuleAcrossItsValues) {
  Load(16);  // noise: every value occurs
  // The list straddles the changes in the formula: 254 to 257 around the unshifted rule, 510 and
  // 511 around the end.
  for (int v : {0, 1, 16, 254, 255, 256, 257, 400, 510, 511, 600}) {
    // Each value gets a new start, because a step above 510 ends the transition. Calling the step
    // directly also reaches values that ticks of 16 skip.
    ASSERT_TRUE(fx_.Start(etRuleFade, from_.get(), to_.get()));
    fx_.RuleFadeStep(dst_.get(), 0, v);
    if (v == 0) {
      EXPECT_TRUE(SameBytes(Raw(*dst_), old_));
    } else if (v > 510) {
      EXPECT_TRUE(fx_.IsIdle());
      EXPECT_TRUE(SameBytes(Raw(*dst_), new_));
    } else {
      // At v = 16 a rule value of 255 gives 16 and values up to 239 give 0. At v = 400 a value of
      // 100 gives 244, and 111 or more gives 255.
      const Bytes plane = MapPlane(rule_, [v](int r) {
        return v < 255 ? std::max(0, r - (255 - v)) : v <= 256 ? r : std::min(255, r + v - 256);
      });
      EXPECT_TRUE(SameBytes(Raw(*dst_), MaskBlend(old_, new_, plane))) << "value " << v;
      EXPECT_FALSE(fx_.IsIdle());
    }
  }
}

TEST_F(RuleFixture, SoftFadeFollowsSixteenValuesATick) {
  Load(17);
  ASSERT_TRUE(fx_.Start(etRuleFade, from_.get(), to_.get()));
  fx_.Draw(dst_.get(), 0, nullptr);
  for (int t = 1; t <= 32; ++t) {
    fx_.Advance(1);
    fx_.Draw(dst_.get(), 0, nullptr);
    const int v = 16 * t;
    // Tick 32 brings v to 512, past 510, so the checks after the loop compare with the new picture
    // itself, byte 3 included, which MaskBlend would take from the old one.
    if (t == 32) break;
    const Bytes plane = MapPlane(rule_, [v](int r) {
      return v < 255 ? std::max(0, r - (255 - v)) : v <= 256 ? r : std::min(255, r + v - 256);
    });
    ASSERT_TRUE(SameBytes(Raw(*dst_), MaskBlend(old_, new_, plane))) << "time " << t;
  }
  EXPECT_TRUE(fx_.IsIdle());
  EXPECT_TRUE(SameBytes(Raw(*dst_), new_));
}

TEST_F(RuleFixture, WipeSwitchesEachPixelWithinSixteenValues) {
  Load(2);
  ASSERT_TRUE(fx_.Start(etRuleWipe, from_.get(), to_.get()));
  fx_.Draw(dst_.get(), 0, nullptr);
  for (int t = 1; t < 32; ++t) {
    fx_.Advance(1);
    fx_.Draw(dst_.get(), 0, nullptr);
    const int v = 8 * t;
    // A rule value of 100 reaches 236 at tick 17 and still gives 0, then 244 gives 68, 252 gives
    // 204, and at tick 20 the sum is capped at 255, which gives 255.
    const Bytes plane = MapPlane(rule_, [v](int r) {
      const int s = std::min(255, r + v);
      return s < 240 ? 0 : (s - 240) * 17;
    });
    ASSERT_TRUE(SameBytes(Raw(*dst_), MaskBlend(old_, new_, plane))) << "time " << t;
  }
  fx_.Advance(1);
  fx_.Draw(dst_.get(), 0, nullptr);
  EXPECT_TRUE(fx_.IsIdle());
  EXPECT_TRUE(SameBytes(Raw(*dst_), new_));
}

TEST_F(RuleFixture, ABlackRuleChangesNothingUntil240ThenShowsAlpha136) {
  LoadBlack();
  ASSERT_TRUE(fx_.Start(etRuleWipe, from_.get(), to_.get()));
  fx_.Draw(dst_.get(), 0, nullptr);
  // At tick 30 the zeros are raised to exactly 240, which still maps to 0, so that tick belongs to
  // the unchanged ones.
  for (int t = 1; t <= 30; ++t) {
    fx_.Advance(1);
    fx_.Draw(dst_.get(), 0, nullptr);
    ASSERT_TRUE(SameBytes(Raw(*dst_), old_)) << "time " << t;
  }
  fx_.Advance(1);
  fx_.Draw(dst_.get(), 0, nullptr);
  // Tick 31 raises the zeros to 248, and (248 - 240) * 17 = 136; one tick later the new picture is
  // complete.
  EXPECT_TRUE(SameBytes(Raw(*dst_), MaskBlend(old_, new_, Bytes(rule_.size(), 136))));
  fx_.Advance(1);
  fx_.Draw(dst_.get(), 0, nullptr);
  EXPECT_TRUE(fx_.IsIdle());
  EXPECT_TRUE(SameBytes(Raw(*dst_), new_));
}

// Slides: where each row or column of the screen comes from at position k.
Bytes SlideModel(int type, int k, const Bytes& oldPicture, const Bytes& newPicture) {
  // The division drops the fraction: with 576 rows and 1024 columns, k = 1 moves 3 rows or 6
  // columns, and k = 159 moves 572 or 1017.
  const int d = k * kH / 160, e = k * kW / 160;
  Bytes out(oldPicture.size());
  for (int i = 0; i < kH; ++i) {
    for (int j = 0; j < kW; ++j) {
      const Bytes* src = &oldPicture;
      int si = i, sj = j;
      // The two pictures move as one strip. Sliding up, the new picture enters at the bottom with
      // its row 0 first; sliding down, its last d rows fill the top. The column cases work the
      // same way with e.
      switch (type) {
        case etSlideUp:
          si = i + d;
          if (i >= kH - d) src = &newPicture, si = i - (kH - d);
          break;
        case etSlideDown:
          si = i - d;
          if (i < d) src = &newPicture, si = kH - d + i;
          break;
        case etSlideRight:
          sj = j - e;
          if (j < e) src = &newPicture, sj = kW - e + j;
          break;
        default:
          sj = j + e;
          if (j >= kW - e) src = &newPicture, sj = j - (kW - e);
          break;
      }
      std::copy_n(src->begin() + (si * kW + sj) * 4, 4, out.begin() + (i * kW + j) * 4);
    }
  }
  return out;
}

class Slide : public ::testing::TestWithParam<int> {};

TEST_P(Slide, EveryPositionPlacesTheRowsAndColumnsOfBothPictures) {
  const auto type = static_cast<TEffectType>(GetParam());
  auto from = MakePicture(41), to = MakePicture(42), dst = MakePicture(43);
  const Bytes oldPicture = Raw(*from), newPicture = Raw(*to);
  TEffectMan fx;
  ASSERT_TRUE(fx.Start(type, from.get(), to.get()));
  fx.Draw(dst.get(), 0, nullptr);
  ASSERT_TRUE(SameBytes(Raw(*dst), oldPicture));
  // Positions 1, 8, ... 155 and 159: both ends and a spread between.
  std::vector<int> positions;
  for (int p = 1; p < 160; p += 7) positions.push_back(p);
  positions.push_back(159);
  int now = 0;
  for (int position : positions) {
    // Advance takes a difference, so the clock jumps up to 7 ticks between draws. A slide must
    // therefore depend on its position alone, not on the frames drawn before.
    fx.Advance(position - now);
    now = position;
    fx.Draw(dst.get(), 0, nullptr);
    ASSERT_TRUE(SameBytes(Raw(*dst), SlideModel(type, position, oldPicture, newPicture)))
        << "position " << position;
  }
  fx.Advance(1);
  fx.Draw(dst.get(), 0, nullptr);
  EXPECT_TRUE(fx.IsIdle());
  EXPECT_TRUE(SameBytes(Raw(*dst), newPicture));
}

INSTANTIATE_TEST_SUITE_P(Types, Slide, ::testing::Values(3, 4, 5, 6),
                         [](const auto& info) { return "type" + std::to_string(info.param); });

}  // namespace
