// The stage as the adventure scene shows it: attached under the main
// window's root panel on the headless backends, its composed picture
// reaches the presented page, and a quake shows it shifted.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "foundation/Rvstd.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "graphics/Lurgbbits.h"
#include "platform/Fileinfo.h"
#include "screens/Ustage.h"
#include "support/ScreenFixture.h"
#include "support/StageData.h"

namespace {

class StageScreenTest : public screentest::ScreenTest {
 protected:
  void TearDown() override {
    stage_.reset();  // before the window and its memory manager
    ScreenTest::TearDown();
  }

  // The window shown, the stage made on its data (the event folders beside
  // the current folder, as beside the program) and shown under the root.
  TStageUnit& ShowStage() {
    stagedata::Folders folders(folder_.path());
    folders.WriteBG("bg040.png", stagedata::Png(1024, 576, [](int x, int y) {
                      return transitiondata::Hash(static_cast<std::uint32_t>(x / 8),
                                                  static_cast<std::uint32_t>(y / 8), 3) &
                             0xFFFFFFu;
                    }));
    for (int id = 1; id <= 3; ++id)
      folders.WriteChar(stagedata::SpriteName(id), stagedata::Sprite(id, 300, 400));
    platform::SetCurrentDirectory(folder_.path());
    TGameForm& f = ShowScreen();
    stage_ = std::make_unique<TStageUnit>(&f);
    EXPECT_TRUE(stage_->Init(FileMan));
    stage_->Clear();
    stage_->Show(f);
    f.SetUpdateHook(RvMethodCallback1<StageScreenTest, void, int>(this, &StageScreenTest::Update));
    return *stage_;
  }
  void Update(int ticks) { stage_->Update(ticks, false); }

  // Pixels of the page unlike the stage picture moved by (dx, dy), black
  // where that lies outside it.
  int PageDiffers(int dx, int dy) {
    const platform::ShownImage img = Shown();
    TLuRGBBits* stage = stage_->StageImage();
    int differ = 0;
    for (int y = 0; y < 576; y += 3)
      for (int x = 0; x < 1024; ++x) {
        const int sx = x - dx, sy = y - dy;
        const bool inside = sx >= 0 && sx < 1024 && sy >= 0 && sy < 576;
        const std::uint32_t want = inside ? stage->PGet(sx, sy) & 0xFFFFFFu : 0u;
        if (PagePixel(img, x, y) != want) ++differ;
      }
    return differ;
  }

  std::unique_ptr<TStageUnit> stage_;
};

TEST_F(StageScreenTest, TheComposedStageReachesThePage) {
  TStageUnit& s = ShowStage();
  EXPECT_EQ(s.StagePanel->GetParent(), form_->GetRootPanel());
  TAvgCharTable table;
  table.FShowId[2] = 1;
  table.FShowId[3] = 2;
  table.FShowId[8] = 3;
  s.SetCharTable(&table);
  s.SetBG(40);
  s.SetPriority(1);
  EXPECT_FALSE(s.ChangeStage(0));
  Steps(2);
  EXPECT_EQ(PageDiffers(0, 0), 0);
  // The sprites are on the page, not only the background.
  EXPECT_NE(s.StageImage()->PGet(512, 400), s.BG(0).image->PGet(512, 400));

  // A quake shows the stage shifted, with black where it moved away.
  GameRandom = RvRandom();
  EXPECT_TRUE(s.StartEffect(1));
  Steps(1);
  ASSERT_TRUE(s.IsBusy());
  EXPECT_EQ(PageDiffers(s.QuakeX(), s.QuakeY()), 0) << s.QuakeX() << "," << s.QuakeY();
  // A tick's worth of timer events before each frame step.
  for (int i = 0; i < 100 && s.IsBusy(); ++i) {
    FireTimer(4);
    Step();
  }
  EXPECT_FALSE(s.IsBusy());
  Steps(1);
  EXPECT_EQ(PageDiffers(0, 0), 0);
}

}  // namespace
