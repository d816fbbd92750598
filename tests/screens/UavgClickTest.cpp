// The player's clicks and the message window's buttons: what advances,
// what a right click does by its setting and while text types, and the
// event codes the stage and the windows send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/Ustage.h"
#include "support/AvgFixture.h"

namespace {

using avgtest::AvgTest;

class AvgClick : public AvgTest {
 protected:
  // The scene at the first wait of the mode asked for (2 timed, 3 click,
  // 5 typing) of a story made for it.
  TAvgUnit& AtMode(int mode) {
    Story(R"(.script 1
.block GameStart
 TextSpeed 0
 Text "あ"
 KeyWait
 Wait 500
 TextSpeed 1
 Text "いろはにほへと"
 KeyWait
 EXIT
.scene GameStart GameStart
)");
    TAvgUnit& s = Scene();
    s.StartScene("GameStart");
    // (The window's fade-in at the start is a text wait too, but no typing.)
    const auto there = [&] {
      return s.GetMode() == mode && (mode != avg::amTextWait || s.GetSubWin()->IsMesWinTyping());
    };
    for (int i = 0; i < 400 && !there(); ++i) {
      if (s.GetMode() == avg::amClickWait) s.Advance();
      Tick();
    }
    EXPECT_EQ(s.GetMode(), mode);
    return s;
  }
};

TEST_F(AvgClick, ASaveScreenRightClickInATimedWaitAdvancesInstead) {
  UserConfig.RightClickType = 3;
  TAvgUnit& s = AtMode(avg::amTimedWait);
  s.OnRightClick();
  EXPECT_EQ(s.GetClickSkip(), 1);
  Tick();
  EXPECT_EQ(s.GetMode(), avg::amRun);
}

TEST_F(AvgClick, ARightClickWhileTextTypesFinishesItAndWaitsForTheKeyWait) {
  TAvgUnit& s = AtMode(avg::amTextWait);
  ASSERT_TRUE(s.GetSubWin()->IsMesWinTyping());
  s.OnRightClick();
  EXPECT_EQ(s.GetClickSkip(), 2);  // the system menu at the next key wait
  Tick();
  EXPECT_FALSE(s.GetSubWin()->IsMesWinBusy());
  Tick(2);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  EXPECT_EQ(s.GetClickSkip(), 0);
}

TEST_F(AvgClick, AdvanceTurnsSkipAndAutoOffAndEndsAClickWait) {
  TAvgUnit& s = AtMode(avg::amClickWait);
  s.SetAuto(true);
  s.OnLeftClick();
  EXPECT_FALSE(s.IsAutoOn());
  EXPECT_FALSE(s.GetSubWin()->AutoOn());
  Tick(2);  // the wait ends, then the script runs to its timed wait
  EXPECT_EQ(s.GetMode(), avg::amTimedWait);
  // A middle click finds no windows to hide and advances too.
  s.OnMiddleClick();
  Tick();
  EXPECT_NE(s.GetMode(), avg::amTimedWait);
}

TEST_F(AvgClick, EventCodesOfTheStageAndTheWindows) {
  TAvgUnit& s = AtMode(avg::amClickWait);
  for (int code : {0, 4, 5, 6, 16, 25}) {
    EXPECT_FALSE(s.StageEvent(code)) << code;
    EXPECT_FALSE(s.NovelWinEvent(code)) << code;
  }
  for (int code : {0, 4, 5, 6, 15, 25}) EXPECT_FALSE(s.MesWinEvent(code)) << code;

  // The auto and skip buttons toggle in a click wait, each turning the
  // other off.
  EXPECT_TRUE(s.MesWinEvent(seMesAuto));
  EXPECT_TRUE(s.IsAutoOn());
  EXPECT_EQ(s.GetWaitCounter(), MsToTicks(UserConfig.AutoPlayWait));
  EXPECT_TRUE(s.MesWinEvent(seMesSkip));
  EXPECT_TRUE(s.IsSkipOn());
  EXPECT_FALSE(s.IsAutoOn());
  EXPECT_TRUE(s.GetSubWin()->SkipOn());
  EXPECT_TRUE(s.MesWinEvent(seMesSkip));
  EXPECT_FALSE(s.IsSkipOn());
  s.Advance();
  Tick(2);
  ASSERT_EQ(s.GetMode(), avg::amTimedWait);

  // A click on the stage reaches the scene as a left click.
  EXPECT_TRUE(s.StageEvent(seLeftClick));
  EXPECT_EQ(s.GetClickSkip(), 1);

  // A timed wait allows none of the buttons' overlays: each advances.
  for (int code : {seMesLook, seMesJump, seMesLog, seMesSave, seMesLoad, seMesConfig, seMesDict}) {
    EXPECT_TRUE(s.MesWinEvent(code)) << code;
    EXPECT_EQ(s.GetOverlayLevel(), 0) << code;
  }
  Tick();
  EXPECT_EQ(s.GetMode(), avg::amRun);
}

}  // namespace
