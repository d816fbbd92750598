// A stage scene played by the script alone on the headless main window: a
// background and two characters brought in by a cross fade, rain, a quake
// and a wipe to a second background. The scene runs it to its end, and the
// stage it leaves is a known picture; every random draw comes from the
// seeded GameRandom, so the run is the same every time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/Rvstd.h"
#include "graphics/Lurgbbits.h"
#include "support/AvgFixture.h"

namespace {

using avgtest::AvgTest;

constexpr const char* kStory = R"(.script 1
.block GameStart
 SetWeather 2
 SetRainPower 200
 SetBG 40
 SetShowChar 1 2 0x220 0x1001
 SetShowChar 2 6 0x220 0x1001
 Fade 1
 Wait 20
 Effect 1
 Wait 10
 FadeSpeed 300
 FadeBG 41 9
 Wait 15
 EXIT
.scene GameStart GameStart
)";

// FNV-1a over the colour of every pixel, row by row.
std::uint64_t ImageHash(TLuRGBBits* image) {
  std::uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < image->Height(); ++y)
    for (int x = 0; x < image->Width(); ++x) {
      const std::uint32_t c = image->PGet(x, y) & 0xFFFFFFu;
      for (int i = 0; i < 3; ++i) {
        h ^= (c >> (8 * i)) & 0xFFu;
        h *= 1099511628211ull;
      }
    }
  return h;
}

class AvgStage : public AvgTest {
 protected:
  void SetUp() override {
    AvgTest::SetUp();
    WriteIni("[Game]\r\nFPSMode=30fps\r\n");  // one tick a frame step
    stagedata::Folders folders(folder_.path());
    for (int picture : {40, 41})
      folders.WriteBG("bg0" + std::to_string(picture) + ".png",
                      stagedata::Png(1024, 576, [picture](int x, int y) {
                        return transitiondata::Hash(static_cast<std::uint32_t>(x / 8),
                                                    static_cast<std::uint32_t>(y / 8),
                                                    static_cast<std::uint32_t>(picture)) &
                               0xFFFFFFu;
                      }));
    for (int id = 1; id <= 2; ++id)
      folders.WriteChar(stagedata::SpriteName(id), stagedata::Sprite(id, 300, 400));
  }
  void TearDown() override {
    if (form_) form_->SetUpdateHook({});
    AvgTest::TearDown();
  }
};

TEST_F(AvgStage, AScriptedSceneOfRainQuakeAndTransitionsEndsOnItsKnownStage) {
  Story(kStory);
  TAvgUnit& s = Scene();
  GameForm->SetUpdateHook(UpdateHookOf(&s));
  GameRandom = RvRandom();
  s.StartScene("GameStart");

  // The script waits 45 ticks and its fades and quake take some more.
  bool quaked = false, wiped = false;
  int frames = 0;
  for (; frames < 400 && s.IsRunning(); ++frames) {
    Step();
    quaked = quaked || s.GetStage()->QuakeX() != 0 || s.GetStage()->QuakeY() != 0;
    wiped = wiped || (GameStat.FBgNow == 41 && s.GetStage()->IsBusy());
  }
  ASSERT_FALSE(s.IsRunning()) << "the script did not end in " << frames << " frames";
  EXPECT_TRUE(Posted());
  EXPECT_EQ(Request(), 0);
  EXPECT_TRUE(quaked);
  EXPECT_TRUE(wiped);

  TStageUnit& stage = *s.GetStage();
  EXPECT_FALSE(stage.IsBusy());
  EXPECT_EQ(stage.QuakeX(), 0);
  EXPECT_EQ(stage.QuakeY(), 0);
  EXPECT_EQ(GameStat.FBgNow, 41);
  EXPECT_EQ(GameStat.FCharNow.FShowId[2], 1);
  EXPECT_EQ(GameStat.FCharNow.FShowId[6], 2);
  EXPECT_TRUE(stage.WeatherBack->GetVisible());
  EXPECT_TRUE(stage.WeatherFront->GetVisible());

  // The second background, not the first, under the characters and rain.
  TLuRGBBits* image = stage.StageImage();
  int second = 0, first = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const std::uint32_t c = image->PGet(x, y) & 0xFFFFFFu;
      const auto at = [&](int picture) {
        return transitiondata::Hash(static_cast<std::uint32_t>(x / 8),
                                    static_cast<std::uint32_t>(y / 8),
                                    static_cast<std::uint32_t>(picture)) &
               0xFFFFFFu;
      };
      second += c == at(41);
      first += c == at(40);
    }
  EXPECT_GT(second, 10000);
  EXPECT_LT(first, 100);

  EXPECT_EQ(ImageHash(image), 0x921e48010deb4424ull)
      << std::hex << ImageHash(image) << " after " << std::dec << frames << " frames";
}

}  // namespace
