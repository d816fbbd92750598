// A story of a few pages played to its end on the headless main window: the
// scene's hooks installed on the window as the game thread installs them,
// frames pumped, and a left click on the message window whenever the scene
// waits for one. Each page reaches the message window's cells and the
// presented page, the backlog keeps the lines, every message is marked
// read, the scene posts the end; a second run with skip on passes the read
// pages without a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "support/AvgFixture.h"
#include "support/GlyphStub.h"

namespace {

using avgtest::AvgTest;

constexpr const char* kStory = R"(.script 1
.block GameStart
 Text "【ヴェルダ】\nようこそ。"
 KeyWait
 Text "二行目\n三行目"
 PageWait
 Text "\p新しい頁"
 KeyWait
 EXIT
.scene GameStart GameStart
)";

// Where the first column of the message text lies on the page.
constexpr int kTextX = 0 + 69 + 18;
constexpr int kTextY = 332 + 37 + 8;

class AvgStory : public AvgTest {
 protected:
  TAvgUnit& Play() {
    Story(kStory);
    TAvgUnit& s = Scene();
    s.GetSubWin()->SetGlyphMakersForTesting(glyphs_.Makers());
    GameForm->SetUpdateHook(UpdateHookOf(&s));
    GameForm->SetInputHook(InputHookOf(&s));
    return s;
  }
  void TearDown() override {
    if (form_) {
      form_->SetUpdateHook({});
      form_->SetInputHook({});
    }
    AvgTest::TearDown();
  }
  // The text of the message window's lines, as they stand.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < TSubWinUnit::kMesLines; ++i) {
      const std::string line = platform::Cp932ToUtf8(scene_->GetSubWin()->MesCell(i));
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
  // Column c of line n is inked on the presented page.
  bool InkOnPage(const platform::ShownImage& img, int line, int c) {
    return PagePixel(img, kTextX + 32 * c + 16, kTextY + 40 * line + 16) == 0xFFFFFFu;
  }
  // Frames until the scene ends (at most n); at each click wait the pages
  // seen and, unless clicks are off, a left click on the message window.
  int RunToEnd(bool click, int n = 3000) {
    int clicks = 0;
    bool waiting = false;
    for (int i = 0; i < n && scene_->IsRunning(); ++i) {
      Step();
      const bool now = scene_->GetMode() == avg::amClickWait;
      if (now && !waiting) {
        pages.push_back(Lines());
        const platform::ShownImage img = Shown();
        inked.push_back(InkOnPage(img, 0, 0) && !InkOnPage(img, 0, 25));
        if (click) {
          QueueClick(80, 380);
          ++clicks;
        }
      }
      waiting = now;
    }
    return clicks;
  }

  glyphtest::StubGlyphSet glyphs_;
  std::vector<std::vector<std::string>> pages;
  std::vector<bool> inked;
};

TEST_F(AvgStory, PagesPlayedByClicksReachThePageTheBacklogAndTheReadTable) {
  TAvgUnit& s = Play();
  s.StartScene("GameStart");
  EXPECT_EQ(RunToEnd(true), 3);
  EXPECT_FALSE(s.IsRunning());
  EXPECT_TRUE(Posted());
  EXPECT_EQ(Request(), 0);

  using Page = std::vector<std::string>;
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], (Page{"【ヴェルダ】", "ようこそ。"}));
  EXPECT_EQ(pages[1], (Page{"【ヴェルダ】", "ようこそ。二行目", "三行目"}));
  EXPECT_EQ(pages[2], (Page{"新しい頁"}));
  EXPECT_EQ(inked, (std::vector<bool>{true, true, true}));

  std::vector<std::string> backlog;
  for (int i = 0; i < GameStat.GetBacklogCount(); ++i)
    backlog.push_back(platform::Cp932ToUtf8(GameStat.GetBacklogLine(i).c_str()));
  for (const char* line : {"【ヴェルダ】", "ようこそ。二行目", "三行目", "新しい頁"})
    EXPECT_NE(std::find(backlog.begin(), backlog.end(), line), backlog.end()) << line;
  for (int id = 1; id <= 3; ++id) EXPECT_TRUE(ReadMesTable.IsRead(ReadMesKey(1, id))) << id;

  // Again from the start with skip on: the read pages pass without a click.
  ResetRecordsKeepingReadMarks();
  NewThread();
  GameForm->SetHooksSuspended(false);
  pages.clear();
  s.StartScene("GameStart");
  s.SetSkip(true);
  EXPECT_EQ(RunToEnd(false, 200), 0);
  EXPECT_FALSE(s.IsRunning());
  EXPECT_TRUE(s.IsSkipOn());
  EXPECT_TRUE(Posted());
  EXPECT_EQ(Request(), 0);
}

}  // namespace
