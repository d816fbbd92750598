// The stage's weather: rain drops, snow flakes and scratches, how they are
// placed and step, what the painters draw (masked by the background's
// mask), and which rectangles a step marks dirty.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Rvstd.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Luscale.h"
#include "support/StageFixture.h"

namespace {

using stagetest::StageTest;

constexpr std::uint32_t kGrey = 0x606060;

class UstageWeather : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    GameRandom = RvRandom();
    folders.WriteBG("bg012.png", stagedata::Png(1024, 576, [](int, int) { return 0u; }));
    buffer_.SetBitDepth(bd32);
    buffer_.Resize(1024, 576);
    EXPECT_TRUE(buffer_.Create());
    reference_.SetBitDepth(bd32);
    reference_.Resize(1024, 576);
    EXPECT_TRUE(reference_.Create());
  }
  // The left half of the stage masked out, the right half open.
  void WriteHalfMask(int picture) {
    char name[32];
    std::snprintf(name, sizeof name, "bg%03da.bmp", picture);
    folders.WriteBG(name, stagedata::Mask(1024, 576, [](int x, int) { return x < 512 ? 0 : 255; }));
  }
  // What a painter draws over grey: the whole area or a part of it.
  TLuRGBBits* Paint(bool front, const RvRect& area = RvRect(0, 0, 1024, 576)) {
    buffer_.BoxFill(0, 0, 1023, 575, kGrey);
    if (front) {
      Stage().DrawWeatherFront(0, &buffer_, area.left, area.top, area.left, area.top, area.Width(),
                               area.Height());
    } else {
      Stage().DrawWeatherBack(0, &buffer_, area.left, area.top, area.left, area.top, area.Width(),
                              area.Height());
    }
    return &buffer_;
  }
  static int Differ(TLuRGBBits* a, TLuRGBBits* b, const RvRect& area = RvRect(0, 0, 1024, 576)) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        if (a->PGet(x, y) != b->PGet(x, y)) ++n;
    return n;
  }
  TLuRGBBits buffer_{nullptr};
  TLuRGBBits reference_{nullptr};
};

// The drops each painter draws by type and level, and where their lines
// run, against lines the test draws from the particles by the formulas.
TEST_F(UstageWeather, RainDrawsItsCountOfDropsAlongTheirLines) {
  struct Case {
    int code, level, type, back, front;
  } const cases[] = {{12, 0, 1, 15, 15},  {12, 4, 1, 77, 77},   {12, 2, 1, 46, 46},
                     {2012, 2, 6, 92, 0}, {3012, 4, 7, 154, 0}, {3012, 0, 7, 30, 0},
                     {1012, 1, 5, 30, 0}};
  for (const Case& c : cases) {
    // The masked background last: its mask then serves every code 12.
    if (c.type == 5)
      folders.WriteBG("bg012a.bmp", stagedata::Mask(1024, 576, [](int, int) { return 255; }));
    SCOPED_TRACE(std::to_string(c.code) + " level " + std::to_string(c.level));
    TStageUnit& s = Stage();
    s.Clear();
    s.SetRainLevel(c.level);
    ShowBG(c.code, 2);
    const TBGStat& b = s.BG(0);
    ASSERT_EQ(b.weatherType, c.type);
    EXPECT_TRUE(s.WeatherBack->GetVisible());
    EXPECT_EQ(s.WeatherFront->GetVisible(), c.type == 1);
    for (const bool front : {false, true}) {
      reference_.BoxFill(0, 0, 1023, 575, kGrey);
      const int first = front ? 77 : 0, count = front ? c.front : c.back;
      for (int i = first; i < first + count; ++i) {
        const int x = b.partX[i], y = b.partY[i];
        int x1 = x, x2 = x;
        if (c.type == 6) x2 = 512 + (x - 512) * (y + 864) / (y + 576);
        if (c.type == 7) x1 = 512 + (x - 512) * (y - 1152) / (y - 864);
        // A mask of 255 adds 255/256 of the colour: 31 for 32.
        SaturationAddLine(&reference_, x1, y, x2, y + 288, c.type == 5 ? 0x1F1F1F : 0x202020,
                          RvRect(0, 0, 1024, 576));
      }
      EXPECT_EQ(Differ(Paint(front), &reference_), 0) << (front ? "front" : "back");
    }
  }
  EXPECT_EQ(TStageUnit::DropBox(6, 512, 100), RvRect(512, 100, 513, 389));
  EXPECT_EQ(TStageUnit::DropBox(7, 512, 100), RvRect(512, 100, 513, 389));
  EXPECT_EQ(TStageUnit::DropBox(6, 0, 0), RvRect(-256, 0, 1, 289));
}

// Every drop starts inside 0..1023 x -144..431, and every two ticks all are
// placed anew from the game's generator; the step marks the old and new
// boxes of the drawn drops and nothing else.
TEST_F(UstageWeather, RainFlickersEveryTwoTicksMarkingOnlyItsDrops) {
  TStageUnit& s = Stage();
  s.SetRainLevel(0);
  ShowBG(12, 2);
  TBGStat& b = s.BG(0);
  auto inRange = [&]() {
    for (int i = 0; i < 154; ++i)
      if (b.partX[i] < 0 || b.partX[i] > 1023 || b.partY[i] < -144 || b.partY[i] > 431)
        return false;
    return true;
  };
  EXPECT_TRUE(inRange());
  const std::vector<std::int16_t> before(b.partX, b.partX + 154);
  s.RedrawStage();
  RvRectSet expected;
  auto boxes = [&]() {
    for (int i = 0; i < 15; ++i) expected.UnionRect(TStageUnit::DropBox(1, b.partX[i], b.partY[i]));
    for (int i = 77; i < 92; ++i)
      expected.UnionRect(TStageUnit::DropBox(1, b.partX[i], b.partY[i]));
  };
  boxes();
  s.StepWeather(1, 0);
  EXPECT_EQ(std::vector<std::int16_t>(b.partX, b.partX + 154), before);
  s.StepWeather(1, 0);
  EXPECT_NE(std::vector<std::int16_t>(b.partX, b.partX + 154), before);
  EXPECT_TRUE(inRange());
  boxes();
  expected.IntersectRect(RvRect(0, 0, 1024, 576));
  RvRectSet dirty;
  s.BGPanel->GetModifiedRectSet(&dirty);
  RvRectSet extra = dirty, missing = expected;
  extra.SubtractRectSet(expected);
  missing.SubtractRectSet(dirty);
  EXPECT_TRUE(extra.IsRectEmpty());
  EXPECT_TRUE(missing.IsRectEmpty());
  // Three ticks at once are a step too.
  s.BGPanel->ClrModifyToChild();
  s.StepWeather(3, 0);
  EXPECT_TRUE(s.BGPanel->GetModified());
}

// A painter asked for a part of the stage draws there exactly what it
// draws there for the whole stage, and nothing outside it.
TEST_F(UstageWeather, PartsOfTheStageGetWhatTheWholeGets) {
  TStageUnit& s = Stage();
  for (const int weather : {2, 3, 4}) {
    SCOPED_TRACE(weather);
    ShowBG(12, weather);
    for (int i = 0; i < 20; ++i) s.StepWeather(1, 0);
    for (const bool front : {false, true}) {
      reference_.Draw(0, 0, Paint(front), 0, 0, 1024, 576);
      for (const RvRect& a :
           {RvRect(0, 0, 64, 64), RvRect(500, 100, 540, 500), RvRect(1000, 560, 1024, 576)}) {
        Paint(front, a);
        EXPECT_EQ(Differ(&buffer_, &reference_, a), 0);
      }
    }
  }
}

// Snow starts above the stage, falls by group, drifts by the drift cycle
// and starts again at the top once below row 590.
TEST_F(UstageWeather, SnowFallsDriftsAndStartsAgain) {
  TStageUnit& s = Stage();
  ShowBG(12, 3);
  TBGStat& b = s.BG(0);
  ASSERT_EQ(b.weatherType, 2);
  EXPECT_EQ(std::vector<int>(b.drift, b.drift + 4), (std::vector<int>{0, 1, 2, 1}));
  for (int i = 0; i < 205; ++i) {
    EXPECT_GE(b.partX[i], -32);
    EXPECT_LT(b.partX[i], 1056);
    EXPECT_LT(b.partY[i], 0);
  }
  // Nothing shows at first: every flake lies above the stage.
  s.StepWeather(1, 0);
  EXPECT_EQ(Differ(Paint(false), Paint(true)), 0);
  EXPECT_EQ(Paint(false)->PGet(512, 0), kGrey);

  // The next odd call moves every flake; a flake past row 590 restarts.
  b.partY[0] = 587;  // group 0 falls 4: 591
  b.partY[1] = 586;  // 590 keeps falling
  b.partY[130] = 10;
  b.partX[130] = 100;
  s.StepWeather(1, 0);  // even: nothing
  EXPECT_EQ(b.partY[1], 586);
  const int drift2 = b.drift[2];
  s.StepWeather(1, 0);
  EXPECT_EQ(b.partY[0], -14);
  EXPECT_EQ(b.partY[1], 590);
  EXPECT_GE(b.partY[130], 16);
  EXPECT_LE(b.partY[130], 19);
  EXPECT_EQ(b.partX[130], 100 + 2 * drift2);

  // The drift changes on calls 1, 9, 17, 25, ...; the fourth value folds
  // from -3 to -1 and from 3 to 1.
  struct Fold {
    int d1, d2, d3, folded;
  } const folds[] = {{1, -1, -1, -1}, {-1, 1, 1, 1}, {1, 2, 1, 2}, {0, -2, 0, -2}};
  for (const Fold& f : folds) {
    b.weatherTick = 24;
    b.drift[1] = f.d1;
    b.drift[2] = f.d2;
    b.drift[3] = f.d3;
    s.StepWeather(1, 0);
    EXPECT_EQ(b.drift[3], f.folded) << f.d1 << "," << f.d2 << "," << f.d3;
  }
  b.weatherTick = 0;
  std::copy_n(std::vector<std::int32_t>{0, 1, 2, 1}.begin(), 4, b.drift);
  std::vector<std::string> cycle;
  for (int call = 1; call <= 33; ++call) {
    s.StepWeather(1, 0);
    if (call % 8 == 1)
      cycle.push_back(std::to_string(b.drift[0]) + std::to_string(b.drift[1]) +
                      std::to_string(b.drift[2]) + std::to_string(b.drift[3]));
  }
  EXPECT_EQ(cycle, (std::vector<std::string>{"1121", "1221", "1211", "1210", "2210"}));
}

// Particles are 16-bit and wrap as such.
TEST_F(UstageWeather, ParticlesWrapAs16BitValues) {
  TStageUnit& s = Stage();
  ShowBG(12, 3);
  TBGStat& b = s.BG(0);
  b.partX[0] = 32767;
  b.partY[0] = -100;
  b.drift[0] = 5;
  b.drift[1] = 5;
  b.weatherTick = 2;  // the next call moves without a drift change
  s.StepWeather(1, 0);
  EXPECT_EQ(b.partX[0], -32764);
}

// Flakes through the background's mask: nothing lands where the mask is 0,
// the cell at 255/256 of its strength where it is 255; the front groups are
// never masked.
TEST_F(UstageWeather, MasksWeighRainAndSnow) {
  WriteHalfMask(12);
  TStageUnit& s = Stage();
  ShowBG(1012, 3);
  TBGStat& b = s.BG(0);
  ASSERT_EQ(b.weatherType, 8);
  ASSERT_TRUE(b.alpha->Created());
  EXPECT_FALSE(s.WeatherFront->GetVisible());
  for (int i = 0; i < 205; ++i) b.partY[i] = -100;
  b.partX[0] = 100;  // group 0, 8 x 8 from x 36 of the strip
  b.partY[0] = 50;
  b.partX[67] = 700;  // group 1, 10 x 10 from x 26
  b.partY[67] = 60;
  b.partX[68] = 508;  // across the mask's edge
  b.partY[68] = 200;
  TLuRGBBits* p = Paint(false);
  auto cell = [](int x, int y) { return (x + y) % 3 ? 0x40u : 0xE0u; };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(p->PGet(100 + x, 50 + y), kGrey);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const std::uint32_t v = std::min(255u, 0x60 + cell(26 + x, y) * 255 / 256);
      EXPECT_EQ(p->PGet(700 + x, 60 + y), v * 0x010101u) << x << "," << y;
    }
  EXPECT_EQ(p->PGet(510, 202), kGrey);
  EXPECT_NE(p->PGet(513, 202), kGrey);

  // Rain over the same mask adds nothing on the left half.
  s.Clear();
  ShowBG(1012, 2);
  ASSERT_EQ(s.BG(0).weatherType, 5);
  p = Paint(false);
  int left = 0, right = 0;
  for (int y = 0; y < 576; y += 2)
    for (int x = 0; x < 1024; ++x)
      if (p->PGet(x, y) != kGrey) (x < 512 ? left : right) += 1;
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 0);
}

// Scratches: four dark double lines over the whole height, on the front.
TEST_F(UstageWeather, ScratchesAreDarkDoubleLines) {
  TStageUnit& s = Stage();
  ShowBG(12, 4);
  TBGStat& b = s.BG(0);
  ASSERT_EQ(b.weatherType, 3);
  EXPECT_FALSE(s.WeatherBack->GetVisible());
  EXPECT_TRUE(s.WeatherFront->GetVisible());
  s.StepWeather(1, 0);
  s.StepWeather(1, 0);  // jitter drawn
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(b.drift[i], -2);
    EXPECT_LE(b.drift[i], 2);
  }
  TLuRGBBits* p = Paint(true);
  for (int i = 0; i < 4; ++i) {
    const int col = b.partX[i] + b.drift[i];
    for (int c : {col, col + 1})
      if (c >= 0 && c < 1024) {
        EXPECT_EQ(p->PGet(c, 0), 0x404040u);
        EXPECT_EQ(p->PGet(c, 575), 0x404040u);
      }
  }
}

// A "Snow.bmp" too small for the four cells draws no snow and says so.
TEST_F(UstageWeather, ASnowPictureTooSmallDrawsNoSnow) {
  folders.WriteData("Snow.bmp", stagedata::Bmp(40, 14, [](int, int) { return 0xFFFFFFu; }));
  ::testing::internal::CaptureStderr();
  TStageUnit& s = Stage();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(s.SnowReady());
  EXPECT_NE(err.find("Snow.bmp"), std::string::npos) << err;
  ShowBG(12, 3);
  TBGStat& b = s.BG(0);
  for (int i = 0; i < 205; ++i) b.partY[i] = 100;
  EXPECT_EQ(Paint(false)->PGet(0, 0), kGrey);
  for (const bool front : {false, true}) {
    TLuRGBBits* p = Paint(front);
    int touched = 0;
    for (int y = 100; y < 114; ++y)
      for (int x = 0; x < 1024; ++x) touched += p->PGet(x, y) != kGrey;
    EXPECT_EQ(touched, 0);
  }
}

}  // namespace
