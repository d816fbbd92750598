// The transition engine's life: what Start takes, how time turns into
// steps, where steps are drawn and when nothing is.
#include "game/Gameeffect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EffectFixture.h"
#include "support/TransitionData.h"

namespace {

using effecttest::Bytes;
using effecttest::DataFolder;
using effecttest::kH;
using effecttest::kW;
using effecttest::MakePicture;
using effecttest::Raw;
using effecttest::SameBytes;

// Loads what the data types need from generated files.
void LoadAll(TEffectMan& fx, DataFolder& data, RvBitDepth depth) {
  // The files must be written before the loads, which read them from the same folder. The glow
  // image is loaded in the depth the caller names, which here is the depth of the pictures and the
  // surface.
  transitiondata::WriteWaterTables(data.Path());
  transitiondata::WriteHalationImages(data.Path());
  transitiondata::WriteRuleImage(data.Path(), 4);
  fx.WaterTable().Load(data.Files());
  fx.HalationImage().Load(data.Files(), depth);
  fx.FadeMask().Load(data.Files(), transitiondata::kRuleNames[4]);
}

// An empty set fails, and so does one that covers the same area in several pieces.
bool SameRect(const RvRectSet& set, const RvRect& r) {
  return set.size() == 1 && set[0] == r;
}

TEST(EffectStart, RefusesPicturesThatAreNotMadeScreenPicturesAndKeepsTheRunningOne) {
  auto from = MakePicture(1), to = MakePicture(2);
  auto tall = MakePicture(3, bd32, kW, 768), narrow = MakePicture(4, bd32, kW - 1, kH);
  // Depth and size match a good picture; what it lacks is being made, so that alone has to refuse
  // it.
  effecttest::Picture unmade;
  unmade.SetBitDepth(bd32);
  unmade.Resize(kW, kH);
  TEffectMan fx;
  ASSERT_TRUE(fx.Start(etCrossFadeSlow, from.get(), to.get(), 50));
  fx.Advance(7);
  struct Case {
    TLuRGBBits* from;
    TLuRGBBits* to;
  } cases[] = {{nullptr, to.get()},     {from.get(), nullptr},  {&unmade, to.get()},
               {from.get(), &unmade},   {tall.get(), to.get()}, {from.get(), tall.get()},
               {narrow.get(), to.get()}};
  for (const Case& c : cases) {
    EXPECT_FALSE(fx.Start(etCrossFade, c.from, c.to));
    EXPECT_EQ(fx.Type(), etCrossFadeSlow);
    EXPECT_EQ(fx.From(), from.get());
    EXPECT_EQ(fx.To(), to.get());
    EXPECT_EQ(fx.Speed(), 50);
    EXPECT_EQ(fx.Elapsed(), 7);
  }
  // The count goes on from 7: 8 ticks at speed 50 are 8 * 50 / 100 = 4. Had a refused Start reset
  // the time, this would be 0.
  EXPECT_EQ(fx.Advance(1), 4);
}

TEST(EffectStart, AnIdleEngineCountsNoTimeAndAnswers255) {
  TEffectMan fx;
  EXPECT_TRUE(fx.IsIdle());
  EXPECT_EQ(fx.Advance(10), 255);
  EXPECT_EQ(fx.Elapsed(), 0);
  auto from = MakePicture(1), to = MakePicture(2);
  ASSERT_TRUE(fx.Start(etCrossFade, from.get(), to.get()));
  fx.Advance(3);
  // Stop ends the transition but keeps the pictures and the elapsed ticks, and later ticks are not
  // added. Clear, further down, also lets go of the pictures.
  fx.Stop();
  EXPECT_TRUE(fx.IsIdle());
  EXPECT_EQ(fx.From(), from.get());
  EXPECT_EQ(fx.Advance(5), 255);
  EXPECT_EQ(fx.Elapsed(), 3);
  ASSERT_TRUE(fx.Start(etCrossFade, from.get(), to.get()));
  fx.Clear();
  EXPECT_TRUE(fx.IsIdle());
  EXPECT_EQ(fx.From(), nullptr);
  EXPECT_EQ(fx.To(), nullptr);
}

TEST(EffectStart, TimeIsScaledBySpeedAndASpeedBelowOneStillEnds) {
  auto from = MakePicture(1), to = MakePicture(2), dst = MakePicture(3);
  TEffectMan fx;
  ASSERT_TRUE(fx.Start(etSlideUp, from.get(), to.get(), 250));
  // The answer is the elapsed ticks times the speed over 100, rounded down: 3 * 250 / 100 = 7.
  // Ticks are summed before scaling, so the fourth gives 10; scaling each call alone would give 7
  // + 2 = 9.
  EXPECT_EQ(fx.Advance(3), 7);
  EXPECT_EQ(fx.Advance(-5), 7);  // ticks never run backwards
  EXPECT_EQ(fx.Advance(1), 10);
  // Speeds below 1 are raised to 1, so one step takes 100 ticks. This fade ends at step 16: 1599
  // ticks still give 15, and the 1600th gives 16.
  for (int speed : {0, -40}) {
    ASSERT_TRUE(fx.Start(etCrossFadeFast, from.get(), to.get(), speed));
    EXPECT_EQ(fx.Speed(), 1);
    fx.Draw(dst.get(), 0, nullptr);
    EXPECT_EQ(fx.Advance(1599), 15);
    fx.Draw(dst.get(), 0, nullptr);
    EXPECT_FALSE(fx.IsIdle());
    EXPECT_EQ(fx.Advance(1), 16);
    fx.Draw(dst.get(), 0, nullptr);
    EXPECT_TRUE(fx.IsIdle());
  }
}

// Every type, drawn on a 1024 x 768 surface with the picture at row 96 as
// the letterbox mode draws it.
class EveryType : public ::testing::TestWithParam<int> {};

TEST_P(EveryType, StartsOnTheOldPictureEndsOnTheNewOneAndDrawsOnlyThePicturesRows) {
  const auto type = static_cast<TEffectType>(GetParam());
  DataFolder data;
  TEffectMan fx;
  LoadAll(fx, data, bd32);
  auto from = MakePicture(11), to = MakePicture(12), dst = MakePicture(13, bd32, kW, 768);
  // Copied before the first Draw, because some types change the old picture while they run.
  const Bytes oldPicture = Raw(*from), newPicture = Raw(*to), surface = Raw(*dst);
  const int y = 96;
  const RvRect picture(0, y, kW, y + kH);
  ASSERT_TRUE(fx.Start(type, from.get(), to.get()));
  RvRectSet dirty;
  fx.Draw(dst.get(), y, &dirty);
  if (type > etRuleWipe) {
    // Unknown types show the new picture at once.
    EXPECT_TRUE(fx.IsIdle());
    EXPECT_TRUE(SameBytes(Raw(*dst, y, kH), newPicture));
    return;
  }
  EXPECT_TRUE(SameRect(dirty, picture));
  EXPECT_TRUE(SameBytes(Raw(*dst, y, kH), oldPicture));
  int steps = 0;
  // The bound keeps a transition that does not end from hanging the test; a slide needs 160 steps
  // at one tick a frame.
  while (!fx.IsIdle() && steps < 200) {
    fx.Advance(1);
    // Emptied so that the check below sees what this Draw alone reported.
    dirty.SetRectEmpty();
    fx.Draw(dst.get(), y, &dirty);
    ++steps;
    ASSERT_TRUE(SameRect(dirty, picture)) << "step " << steps;
  }
  ASSERT_TRUE(fx.IsIdle());
  EXPECT_EQ(fx.Type(), etIdle);
  EXPECT_TRUE(SameBytes(Raw(*dst, y, kH), newPicture));
  const Bytes after = Raw(*dst);
  // The bars above and below are equal, since 96 + 576 + 96 = 768, so one count of 1024 * 4 * 96 =
  // 393216 bytes serves both ends.
  const std::size_t bar = static_cast<std::size_t>(kW) * 4 * y;
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + bar, surface.begin()));
  EXPECT_TRUE(std::equal(after.end() - bar, after.end(), surface.end() - bar));
  // The zooms, the water and the glow work in the old picture.
  EXPECT_EQ(Raw(*from) != oldPicture, type >= etZoomOldIn && type <= etHalation);
  EXPECT_TRUE(SameBytes(Raw(*to), newPicture));
  // Once idle nothing is drawn.
  dirty.SetRectEmpty();
  fx.Advance(1);
  fx.Draw(dst.get(), y, &dirty);
  EXPECT_TRUE(dirty.empty());
}

INSTANTIATE_TEST_SUITE_P(Types, EveryType,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 200),
                         [](const auto& info) { return "type" + std::to_string(info.param); });

// The number of drawing Draws from Start to idle, with the ticks given each
// frame.
int DrawsToIdle(TEffectMan& fx, TLuRGBBits* dst, int ticksPerFrame, int* frames) {
  // A Draw counts when it reports a dirty rectangle. The one before the first Advance counts too
  // but is no frame, so a transition that draws in each frame gives one more draw than frames.
  int draws = 0;
  *frames = 0;
  RvRectSet dirty;
  fx.Draw(dst, 0, &dirty);
  draws += !dirty.empty();
  while (!fx.IsIdle() && *frames < 2000) {
    fx.Advance(ticksPerFrame);
    ++*frames;
    dirty.SetRectEmpty();
    fx.Draw(dst, 0, &dirty);
    draws += !dirty.empty();
  }
  return draws;
}

// The fade has 32 steps. At speed 50 the scaled time moves only on every second tick, so 64 frames
// give 32 draws, and the one at step 0 makes 33.
TEST(EffectTimeline, CrossFadeAtHalfSpeedEndsAfter64Ticks) {
  auto from = MakePicture(1), to = MakePicture(2), dst = MakePicture(3);
  TEffectMan fx;
  ASSERT_TRUE(fx.Start(etCrossFade, from.get(), to.get(), 50));
  int frames = 0;
  EXPECT_EQ(DrawsToIdle(fx, dst.get(), 1, &frames), 33);
  EXPECT_EQ(frames, 64);
  EXPECT_EQ(fx.Elapsed(), 64);
}

TEST(EffectTimeline, ASlideShowsHalfOfEachPictureAfter80Ticks) {
  auto from = MakePicture(1), to = MakePicture(2), dst = MakePicture(3);
  TEffectMan fx;
  ASSERT_TRUE(fx.Start(etSlideUp, from.get(), to.get()));
  fx.Draw(dst.get(), 0, nullptr);
  // A slide takes 160 steps, so after 80 the pictures have moved up 576 * 80 / 160 = 288 rows: the
  // old one's lower half is on top, the new one's upper half below.
  for (int t = 0; t < 80; ++t) {
    fx.Advance(1);
    fx.Draw(dst.get(), 0, nullptr);
  }
  EXPECT_TRUE(SameBytes(Raw(*dst, 0, kH / 2), Raw(*from, kH / 2, kH / 2)));
  EXPECT_TRUE(SameBytes(Raw(*dst, kH / 2, kH / 2), Raw(*to, 0, kH / 2)));
}

TEST(EffectTimeline, WaterTakesSeventyStepsAtAnySpeed) {
  DataFolder data;
  transitiondata::WriteWaterTables(data.Path());
  auto to = MakePicture(2), dst = MakePicture(3);
  TEffectMan fx;
  fx.WaterTable().Load(data.Files());
  // Water takes one step for each Draw whose scaled time has changed, however far it moved, so
  // speed 400 or 9 ticks a frame do not shorten it. Slower speeds make it wait: at 30 the scaled
  // time reaches 70 at tick 234, as 233 * 30 / 100 is still 69. The 71 draws are these 70 steps
  // and the first picture.
  struct Case {
    int speed, ticks, frames;
  } cases[] = {{100, 1, 70}, {50, 1, 140}, {400, 1, 70}, {100, 9, 70}, {30, 1, 234}};
  for (const Case& c : cases) {
    // A fresh old picture for each case, since the water works in it and would leave it changed
    // for the next.
    auto from = MakePicture(1);
    ASSERT_TRUE(fx.Start(etWater, from.get(), to.get(), c.speed));
    int frames = 0;
    EXPECT_EQ(DrawsToIdle(fx, dst.get(), c.ticks, &frames), 71) << c.speed;
    EXPECT_EQ(frames, c.frames) << c.speed;
  }
}

TEST(EffectTimeline, ADrawWhoseTimeStoodStillDrawsNothing) {
  auto from = MakePicture(1), to = MakePicture(2), dst = MakePicture(3);
  for (TEffectType type : {etCrossFade, etSlideLeft, etZoomNewGrow, etRuleWipe}) {
    TEffectMan fx;
    ASSERT_TRUE(fx.Start(type, from.get(), to.get(), 50));
    fx.Draw(dst.get(), 0, nullptr);
    // This is a real step, 2 * 50 / 100 = 1. The ticks 0 and 1 that follow bring the sum to 3, and
    // 3 * 50 / 100 is still 1.
    fx.Advance(2);
    fx.Draw(dst.get(), 0, nullptr);
    const Bytes shown = Raw(*dst), old = Raw(*from);
    const int count = fx.StepCount();
    for (int ticks : {0, 1}) {  // speed 50: one tick leaves the scaled time as it was
      fx.Advance(ticks);
      RvRectSet dirty;
      fx.Draw(dst.get(), 0, &dirty);
      EXPECT_TRUE(dirty.empty()) << int{type};
      EXPECT_TRUE(SameBytes(Raw(*dst), shown)) << int{type};
      EXPECT_TRUE(SameBytes(Raw(*from), old)) << int{type};
      EXPECT_EQ(fx.StepCount(), count);
    }
  }
}

// Start takes these types without their data, and the first Draw still shows the old picture. The
// lack shows at the next step, which goes straight to the end.
TEST(EffectTimeline, TypesWithoutTheirDataCutToTheNewPicture) {
  auto to = MakePicture(2), dst = MakePicture(3);
  for (TEffectType type : {etWater, etHalation, etRuleFade, etRuleWipe}) {
    auto from = MakePicture(1);
    const Bytes old = Raw(*from);
    TEffectMan fx;
    ASSERT_TRUE(fx.Start(type, from.get(), to.get()));
    fx.Draw(dst.get(), 0, nullptr);
    EXPECT_TRUE(SameBytes(Raw(*dst), old));
    fx.Advance(1);
    fx.Draw(dst.get(), 0, nullptr);
    EXPECT_TRUE(fx.IsIdle()) << int{type};
    EXPECT_TRUE(SameBytes(Raw(*dst), Raw(*to)));
  }
}

TEST(EffectDraw, DrawsNothingIntoASurfaceItCannotFill) {
  auto from = MakePicture(1), to = MakePicture(2);
  auto good = MakePicture(3, bd32, kW, 768);
  // Drawn at row 96 the picture needs 96 + 576 = 672 rows, one more than the low surface has. On
  // the good surface, row 193 would need 769 of 768 rows.
  auto narrow = MakePicture(4, bd32, kW - 1, 768), low = MakePicture(5, bd32, kW, 671);
  auto shallow = MakePicture(6, bd24, kW, 768);
  effecttest::Picture unmade;
  unmade.SetBitDepth(bd32);
  struct Case {
    TLuRGBBits* dst;
    int y;
  } cases[] = {{nullptr, 0},    {&unmade, 0},     {shallow.get(), 0}, {narrow.get(), 0},
               {low.get(), 96}, {good.get(), -1}, {good.get(), 193}};
  for (TEffectType type : {etCrossFade, etZoomOldIn, etWater, etHalation}) {
    DataFolder data;
    TEffectMan fx;
    LoadAll(fx, data, bd32);
    ASSERT_TRUE(fx.Start(type, from.get(), to.get()));
    for (const Case& c : cases) {
      // A null or unmade surface has no pixels to compare, so for it only the empty dirty set is
      // checked.
      const Bytes before = c.dst && c.dst->Created() ? Raw(*c.dst) : Bytes();
      RvRectSet dirty;
      fx.Draw(c.dst, c.y, &dirty);
      fx.Advance(1);
      fx.Draw(c.dst, c.y, &dirty);
      EXPECT_TRUE(dirty.empty());
      if (c.dst && c.dst->Created()) {
        EXPECT_TRUE(SameBytes(Raw(*c.dst), before));
      }
    }
    // The refused draws took no step: the first good one shows the old picture.
    EXPECT_EQ(fx.StepCount(), 0);
    RvRectSet dirty;
    // Row 192 is the last that fits, as 192 + 576 = 768. Seven ticks have passed by now, one for
    // each case, yet the transition still begins at its first picture.
    fx.Draw(good.get(), 192, &dirty);
    EXPECT_TRUE(SameRect(dirty, RvRect(0, 192, kW, 768)));
    EXPECT_TRUE(SameBytes(Raw(*good, 192, kH), Raw(*from)));
  }
  // Pictures of another depth than the surface, or one another.
  auto from24 = MakePicture(7, bd24);
  TEffectMan fx;
  // Start does not refuse differing depths; Draw does. The 32-bit surface matches only the new
  // picture and the 24-bit one only the old, so neither is drawn.
  ASSERT_TRUE(fx.Start(etCrossFade, from24.get(), to.get()));
  RvRectSet dirty;
  fx.Draw(good.get(), 0, &dirty);
  fx.Draw(shallow.get(), 0, &dirty);
  EXPECT_TRUE(dirty.empty());
}

}  // namespace
