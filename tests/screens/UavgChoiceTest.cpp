// The scene's calendar, place plate and choices driven by a story: the date
// and clock slide in over the message window, the plate names the place,
// a novel page with ruby asks a choice of four, and the fourth, picked by
// the mouse on the presented page, leads the story to its end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "platform/Keystate.h"
#include "support/AvgFixture.h"
#include "support/GlyphStub.h"

namespace {

constexpr const char* kStory = R"(.script 1
.block GameStart
 SetDate 1231
 SetTime 2359
 DateShow 0
 TimeShow 0
 ShowPlace 1
 Text "【ヴェルダ】\n年の終わり。"
 KeyWait
 SetTime 2358
 NovelMode 1
 Text "漢字"
 Ruby "かんじ" 2
 Text "の頁。"
 Select "北へ" "南へ" "東へ" "西へ"
 PUSH 3
 EQ
 JZ other
 Text "西へ行く。"
 KeyWait
 EXIT
other:
 Text "戻る。"
 KeyWait
 EXIT
.scene GameStart GameStart
)";

constexpr const char* kTwoWays = R"(.script 1
.block GameStart
 ShowPlace 123
 Text "どちらへ？"
 Select "右へ" "左へ" 0 0
 PUSH 1
 EQ
 JZ right
 Text "左へ行く。"
 KeyWait
 EXIT
right:
 EXIT
.scene GameStart GameStart
)";

class AvgChoice : public avgtest::AvgTest {
 protected:
  void TearDown() override {
    if (form_) form_->SetUpdateHook({});
    AvgTest::TearDown();
  }
  // Frames until the scene reaches the mode (at most n); whether it did.
  bool RunUntil(int mode, int n = 2000) {
    for (int i = 0; i < n && scene_->IsRunning(); ++i) {
      if (scene_->GetMode() == mode) return true;
      Step();
      TSubWinUnit& w = *scene_->GetSubWin();
      dateSeen = dateSeen || w.IsDateShown();
      timeSeen = timeSeen || w.IsTimeShown();
      plateSeen = plateSeen || (w.IsPlaceShown() && w.PlaceWin->GetOffsetX() == 65);
    }
    return scene_->GetMode() == mode;
  }

  glyphtest::StubGlyphSet glyphs_;
  bool dateSeen = false, timeSeen = false, plateSeen = false;
};

TEST_F(AvgChoice, AStoryOfCalendarPlateNovelPageAndAChoiceOfFourRunsToItsEnd) {
  Story(kStory);
  UserConfig.ShowPlaceName = 1;
  TAvgUnit& s = Scene();
  TSubWinUnit& w = *s.GetSubWin();
  w.SetGlyphMakersForTesting(glyphs_.Makers());
  GameForm->SetUpdateHook(UpdateHookOf(&s));
  s.StartScene("GameStart");

  // The first page waits for a click with the calendar and the plate out.
  ASSERT_TRUE(RunUntil(avg::amClickWait));
  for (int i = 0; i < 12; ++i) Step();
  EXPECT_TRUE(dateSeen);
  EXPECT_TRUE(timeSeen);
  EXPECT_TRUE(plateSeen);
  EXPECT_EQ(w.ShownMonth(), 12);
  EXPECT_EQ(w.ShownDay(), 31);
  EXPECT_EQ(w.ShownHour(), 23);
  EXPECT_EQ(w.ShownMinute(), 59);
  EXPECT_EQ(w.DateWin->GetOffsetX(), 0);
  EXPECT_EQ(w.TimeWin->GetOffsetX(), 1024 - 81);
  QueueClick(80, 380);

  // The novel page: the script set the clock back and the display took it
  // at once; the ruby stands over its two characters.
  ASSERT_TRUE(RunUntil(avg::amChoice));
  EXPECT_TRUE(GameStat.FNovelMode);
  EXPECT_EQ(w.ShownMinute(), 58);
  EXPECT_EQ(platform::Cp932ToUtf8(w.NovelCell(0)), "漢字の頁。");
  ASSERT_EQ(w.RubyCount(), 1);
  EXPECT_EQ(platform::Cp932ToUtf8(w.RubySlot(0).text), "かんじ");

  // Four choices over the darkened page, below the novel text and whole on
  // the screen.
  EXPECT_TRUE(w.IsSelWinShown());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(w.SelAreaPanel(i)->GetVisible()) << i;
  EXPECT_EQ(platform::Cp932ToUtf8(w.ChoiceCell(3)), "４．西へ");
  EXPECT_EQ(w.SelBase->GetSizeY(), 246);
  const int base = w.SelBase->GetOffsetY();
  EXPECT_EQ(base, 70 * GameStat.FPageLine + 54);
  EXPECT_LE(base + 246, 576);

  // The arrows walk the focus; the mouse picks the fourth.
  Push(platform::VK_DOWN);
  EXPECT_EQ(w.GetChoiceFocus(), 0);
  Push(platform::VK_UP);
  EXPECT_EQ(w.GetChoiceFocus(), 3);
  Step();
  const platform::ShownImage page = Shown();
  EXPECT_EQ(PagePixel(page, 96 + 2 + 2 * 32 + 8, base + 210 + 2 + 8), 0xFFFFFFu);
  QueueClick(96 + 400, base + 210 + 18);
  Step();
  EXPECT_EQ(s.GetMode(), avg::amChoiceClose);

  // The window closes and the story takes the fourth way.
  for (int i = 0; i < 2000 && s.IsRunning(); ++i) {
    Step();
    if (s.GetMode() == avg::amClickWait) QueueClick(500, 300);
  }
  EXPECT_FALSE(s.IsRunning());
  EXPECT_TRUE(Posted());
  EXPECT_EQ(Request(), 0);
  EXPECT_FALSE(w.IsSelWinBusy());
  EXPECT_FALSE(w.SelWin->GetVisible());
  bool west = false;
  for (int i = 0; i < TSubWinUnit::kNovelLines; ++i)
    west = west || platform::Cp932ToUtf8(w.NovelCell(i)).find("西へ行く。") != std::string::npos;
  EXPECT_TRUE(west);
}

// A save made while a choice waits: loaded, the choice stands again at once,
// centred over the message window, with the plate gone; the keys decide.
TEST_F(AvgChoice, AChoiceRestoredFromASaveIsShownAtOnceAndTheKeysDecide) {
  Story(kTwoWays);
  UserConfig.ShowPlaceName = 1;
  TAvgUnit& s = Scene();
  TSubWinUnit& w = *s.GetSubWin();
  w.SetGlyphMakersForTesting(glyphs_.Makers());
  GameForm->SetUpdateHook(UpdateHookOf(&s));
  s.StartScene("GameStart");
  ASSERT_TRUE(RunUntil(avg::amChoice));
  EXPECT_TRUE(w.IsPlaceBusy());

  const TGameStat saved = GameStat;
  s.StartScene("GameStart");
  std::memcpy(static_cast<void*>(&GameStat), &saved, sizeof saved);
  std::memcpy(static_cast<void*>(&GameStatBackup), &saved, sizeof saved);
  ASSERT_TRUE(s.StartLoaded());
  EXPECT_EQ(s.GetMode(), avg::amChoice);
  EXPECT_TRUE(w.SelWin->GetVisible());
  EXPECT_FALSE(w.IsSelWinBusy());
  EXPECT_FALSE(w.SelFrame->GetVisible());
  EXPECT_EQ(w.SelBase->GetOffsetY(), 185);
  EXPECT_TRUE(w.IsChoicePresent(1));
  EXPECT_FALSE(w.IsChoicePresent(2));
  EXPECT_FALSE(w.IsPlaceBusy());
  EXPECT_FALSE(w.PlaceWin->GetVisible());

  // No focus yet: the decide key does nothing; down twice is the second.
  Push(platform::VK_RETURN);
  EXPECT_EQ(s.GetMode(), avg::amChoice);
  Push(platform::VK_DOWN);
  Push(platform::VK_DOWN);
  EXPECT_EQ(w.GetChoiceFocus(), 1);
  Push(platform::VK_RETURN);
  EXPECT_EQ(s.GetMode(), avg::amChoiceClose);
  for (int i = 0; i < 2000 && s.IsRunning(); ++i) {
    Step();
    if (s.GetMode() == avg::amClickWait) QueueClick(80, 380);
  }
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(platform::Cp932ToUtf8(w.MesCell(0)), "どちらへ？左へ行く。");
}

}  // namespace
