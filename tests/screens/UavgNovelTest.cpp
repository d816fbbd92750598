// The adventure scene in the novel mode: a story of two pages with ruby
// played to its end by clicks on the novel window, its text, ruby and wait
// marks reaching the novel window; a save's page restored into it; and the
// switch back to the message window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "support/AvgFixture.h"
#include "support/GlyphStub.h"

namespace {

using avgtest::AvgTest;

constexpr const char* kStory = R"(.script 1
.block GameStart
 NovelMode 1
 TextShow
 Text "漢字の頁"
 Ruby "かんじ" 2
 KeyWait
 Text "\n二行目"
 PageWait
 Text "\p新しい頁"
 KeyWait
 NovelMode 0
 Text "普通"
 KeyWait
 EXIT
.scene GameStart GameStart
)";

std::string Utf8(const char* cell) {
  return platform::Cp932ToUtf8(cell);
}

class AvgNovel : public AvgTest {
 protected:
  TAvgUnit& Start() {
    Story(kStory);
    TAvgUnit& s = Scene();
    s.GetSubWin()->SetGlyphMakersForTesting(glyphs_.Makers());
    s.StartScene("GameStart");
    return s;
  }
  // Ticks until the scene waits for a click (at most n).
  bool ToClickWait(int n = 200) {
    for (int i = 0; i < n && scene_->IsRunning(); ++i) {
      if (scene_->GetMode() == avg::amClickWait) return true;
      Tick();
    }
    return scene_->GetMode() == avg::amClickWait;
  }
  void Click() {
    TSubWinUnit* w = scene_->GetSubWin();
    w->NovelWinMouseDown(w->NovelWin, mbLeft, TShiftState{}, 500, 300);
    Tick();
  }
  glyphtest::StubGlyphSet glyphs_;
};

TEST_F(AvgNovel, APageWithRubyTypesInTheNovelWindowAndItsMarksFollow) {
  TAvgUnit& s = Start();
  TSubWinUnit& w = *s.GetSubWin();
  ASSERT_TRUE(ToClickWait());
  EXPECT_TRUE(w.IsNovelWinShown());
  EXPECT_FALSE(w.MesWin->GetVisible());
  EXPECT_EQ(Utf8(w.NovelCell(0)), "漢字の頁");
  EXPECT_EQ(w.RubyCount(), 1);
  EXPECT_EQ(Utf8(w.RubySlot(0).text), "かんじ");
  EXPECT_EQ(w.RubySlot(0).column, 2);  // over the last two columns
  EXPECT_EQ(w.RubySlot(0).length, 2);
  // The key mark right after the fourth character of line 0.
  EXPECT_TRUE(w.NovelKeyWait->GetVisible());
  EXPECT_FALSE(w.NovelPageWait->GetVisible());
  EXPECT_EQ(w.NovelKeyWait->GetOffsetX(), 96 + 2 + 4 * 32);
  EXPECT_EQ(w.NovelKeyWait->GetOffsetY(), 46 + 18);

  Click();
  EXPECT_FALSE(w.NovelKeyWait->GetVisible());
  ASSERT_TRUE(ToClickWait());
  EXPECT_EQ(Utf8(w.NovelCell(1)), "二行目");
  EXPECT_TRUE(w.NovelPageWait->GetVisible());
  EXPECT_EQ(w.NovelPageWait->GetOffsetX(), 96 + 2 + 3 * 32);
  EXPECT_EQ(w.NovelPageWait->GetOffsetY(), 46 + 52 + 18);

  // A new page clears the text and its ruby.
  Click();
  ASSERT_TRUE(ToClickWait());
  EXPECT_EQ(Utf8(w.NovelCell(0)), "新しい頁");
  EXPECT_EQ(w.NovelCell(1)[0], '\0');
  EXPECT_EQ(w.RubyCount(), 0);

  // Back in the message window's mode the novel window fades out.
  Click();
  ASSERT_TRUE(ToClickWait());
  EXPECT_FALSE(w.NovelWin->GetVisible());
  EXPECT_TRUE(w.IsMesWinShown());
  EXPECT_EQ(Utf8(w.MesCell(0)), "普通");
  EXPECT_EQ(w.NovelCell(0)[0], '\0');
  Click();
  for (int i = 0; i < 20 && s.IsRunning(); ++i) Tick();
  EXPECT_TRUE(Posted());
}

// The page wait restored from a save into a scene started anew: the page,
// its ruby and the page mark come back at once, and the backlog is closed.
TEST_F(AvgNovel, ARestoredPageComesBackWholeWithItsRuby) {
  TAvgUnit& s = Start();
  TSubWinUnit& w = *s.GetSubWin();
  ASSERT_TRUE(ToClickWait());
  Click();
  ASSERT_TRUE(ToClickWait());
  const TGameStat saved = GameStat;
  s.StartScene("GameStart");
  w.ShowLogWin(true);
  std::memcpy(static_cast<void*>(&GameStat), &saved, sizeof saved);
  std::memcpy(static_cast<void*>(&GameStatBackup), &saved, sizeof saved);
  ASSERT_TRUE(s.StartLoaded());
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  EXPECT_FALSE(w.IsNovelWinBusy());
  EXPECT_TRUE(w.IsNovelWinShown());
  EXPECT_FALSE(w.MesWin->GetVisible());
  EXPECT_FALSE(w.LogWin->GetVisible());
  EXPECT_EQ(Utf8(w.NovelCell(0)), "漢字の頁");
  EXPECT_EQ(Utf8(w.NovelCell(1)), "二行目");
  EXPECT_EQ(w.NovelLine(), 1);
  ASSERT_EQ(w.RubyCount(), 1);
  EXPECT_EQ(Utf8(w.RubySlot(0).text), "かんじ");
  EXPECT_TRUE(w.NovelPageWait->GetVisible());
  EXPECT_EQ(w.NovelPageWait->GetOffsetX(), 96 + 2 + 3 * 32);
  EXPECT_EQ(w.NovelPageWait->GetOffsetY(), 46 + 52 + 18);
}

}  // namespace
