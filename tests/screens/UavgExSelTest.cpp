// The extra selection in a running story: the script's command records its
// kind and goes on with the value 0 without opening the window; a game
// saved while it waits on the window opens it again when loaded, takes its
// decision into the script, fades it out and goes on to the story's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Codepage.h"
#include "screens/Uexsel.h"
#include "support/AvgFixture.h"
#include "support/GlyphStub.h"

namespace {

// The script's command leaves 0, which leads to "選んだ。".
constexpr const char* kCommand = R"(.script 1
.block GameStart
 ExSelect 7
 PUSH 0
 EQ
 JZ other
 Text "選んだ。"
 KeyWait
 EXIT
other:
 Text "違う。"
 KeyWait
 EXIT
.scene GameStart GameStart
)";

// A save made at the key wait and turned into a wait on the extra selection
// expects the selection's value on the stack after it: 0 leads to "選んだ。".
constexpr const char* kWaited = R"(.script 1
.block GameStart
 Text "前。"
 KeyWait
 PUSH 0
 EQ
 JZ other
 Text "選んだ。"
 KeyWait
 EXIT
other:
 Text "違う。"
 KeyWait
 EXIT
.scene GameStart GameStart
)";

class AvgExSel : public avgtest::AvgTest {
 protected:
  void TearDown() override {
    if (form_) form_->SetUpdateHook({});
    AvgTest::TearDown();
  }
  TAvgUnit& Start(const char* story) {
    Story(story);
    TAvgUnit& s = Scene();
    s.GetSubWin()->SetGlyphMakersForTesting(glyphs_.Makers());
    GameForm->SetUpdateHook(UpdateHookOf(&s));
    return s;
  }
  // Frames until the scene reaches the mode (at most n), noting every mode
  // it passes through; whether it did.
  bool RunUntil(int mode, int n = 2000) {
    for (int i = 0; i < n && scene_->IsRunning(); ++i) {
      if (scene_->GetMode() == mode) return true;
      Step();
      seen_[scene_->GetMode()] = true;
    }
    return scene_->GetMode() == mode;
  }
  // Clicks through the key waits to the story's end.
  void RunToEnd() {
    for (int i = 0; i < 2000 && scene_->IsRunning(); ++i) {
      Step();
      seen_[scene_->GetMode()] = true;
      if (scene_->GetMode() == avg::amClickWait) QueueClick(500, 300);
    }
  }
  std::string Text() const { return platform::Cp932ToUtf8(scene_->GetSubWin()->MesCell(0)); }

  glyphtest::StubGlyphSet glyphs_;
  bool seen_[256] = {};
};

TEST_F(AvgExSel, TheScriptsCommandRecordsItsKindAndGoesOnWithZero) {
  TAvgUnit& s = Start(kCommand);
  s.StartScene("GameStart");
  ASSERT_TRUE(RunUntil(avg::amClickWait));
  EXPECT_EQ(GameStat.FExSelect, 7);
  EXPECT_EQ(Text(), "選んだ。");
  EXPECT_FALSE(s.GetExSel()->ExSelWin->GetVisible());
  RunToEnd();
  EXPECT_FALSE(s.IsRunning());
  EXPECT_TRUE(Posted());
  EXPECT_EQ(Request(), 0);
  EXPECT_FALSE(seen_[avg::amExSel]);
}

// The save is the state at the first key wait turned into a wait on the
// extra selection, as a game saved there would hold it: the script then
// expects the selection's value on the stack.
TEST_F(AvgExSel, AWaitRestoredFromASaveChoosesFadesOutAndTheStoryEnds) {
  TAvgUnit& s = Start(kWaited);
  s.StartScene("GameStart");
  ASSERT_TRUE(RunUntil(avg::amClickWait));
  TGameStat saved = GameStat;
  saved.FWaitType = 3;
  saved.FWaitResult = 1;
  saved.FExSelect = 4;
  s.StartScene("GameStart");
  std::memcpy(static_cast<void*>(&GameStat), &saved, sizeof saved);
  std::memcpy(static_cast<void*>(&GameStatBackup), &saved, sizeof saved);
  ASSERT_TRUE(s.StartLoaded());

  // Shown at once, decided, and waited on; the text windows stay hidden.
  TExSelUnit& x = *s.GetExSel();
  EXPECT_EQ(s.GetMode(), avg::amExSel);
  EXPECT_TRUE(x.ExSelWin->GetVisible());
  EXPECT_EQ(x.GetKind(), 4);
  EXPECT_EQ(x.GetResult(), 0);
  EXPECT_FALSE(s.GetSubWin()->MesWin->GetVisible());

  // The next update takes the decision and starts the fade-out; the text
  // window comes back at once and the scene waits for the fade.
  Tick();
  EXPECT_EQ(s.GetMode(), avg::amExSelReturn);
  EXPECT_TRUE(x.IsBusy());
  EXPECT_TRUE(s.GetSubWin()->MesWin->GetVisible());
  EXPECT_EQ(GameStat.FWaitResult, 0);

  // The value 0 reached the script, which takes its way to the end.
  ASSERT_TRUE(RunUntil(avg::amClickWait));
  EXPECT_FALSE(x.IsBusy());
  EXPECT_FALSE(x.ExSelWin->GetVisible());
  EXPECT_EQ(Text(), "前。選んだ。");
  RunToEnd();
  EXPECT_FALSE(s.IsRunning());
  EXPECT_TRUE(Posted());
  EXPECT_EQ(Request(), 0);
}

}  // namespace
