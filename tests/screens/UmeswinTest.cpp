// The message window: its back's opacity, typing a chunk over updates, the
// fades, the wait mark under auto and skip, and the events it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/Usubwin.h"
#include "support/SubwinFixture.h"

namespace {

using subwintest::InkedColumns;

// "あいう", "かきくけこ": full-width characters in code page 932.
const RvString kThree("\x82\xa0\x82\xa2\x82\xa4");
const RvString kFive("\x82\xa9\x82\xab\x82\xad\x82\xaf\x82\xb1");

class MesWinTest : public subwintest::SubwinTest {
 protected:
  // Line n of the text plane: the columns that show so far.
  int Shown(int line = 0) { return InkedColumns(Unit().MesTextPlane(), 40 * line); }
  bool ButtonsShown() {
    TSubWinUnit& u = Unit();
    for (TLuRGBPanel* b :
         {u.MesLook, u.MesAuto, u.MesSkip, u.MesJump, u.MesSave, u.MesLoad, u.MesConfig, u.MesDict})
      if (!b->GetVisible()) return false;
    return u.MesText->GetVisible() && u.MesShadow->GetVisible();
  }
};

TEST_F(MesWinTest, TransparencyGivesTheBacksOpacity) {
  TSubWinUnit& u = Made();
  const struct {
    int percent, opacity;
  } cases[] = {{-5, 128}, {0, 128}, {30, 89}, {100, 0}, {150, 0}, {50, 64}};
  for (const auto& c : cases) {
    u.SetMesTrans(c.percent);
    EXPECT_EQ(u.MesBackOpacity(), c.opacity) << c.percent;
  }
}

TEST_F(MesWinTest, ThreeCharactersAtSpeed500ShowOneEveryFiveUpdates) {
  TSubWinUnit& u = Unit();
  u.ShowMesWin(true);
  EXPECT_TRUE(u.AddMesText(500, kThree));
  EXPECT_TRUE(u.IsMesWinTyping());
  EXPECT_EQ(u.MesColumn(), 3);
  EXPECT_EQ(InkedColumns(u.MesLinePlane(), 0), 3);  // the whole line waits in the line plane
  const int expected[] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3};
  for (int update = 1; update <= 15; ++update) {
    const bool busy = u.MesWinUpdate(1, false);
    EXPECT_EQ(Shown(), expected[update - 1]) << "update " << update;
    EXPECT_EQ(busy, update < 15) << "update " << update;
  }
  EXPECT_EQ(u.MesState(), wsIdle);

  // A second chunk on the same line types from where the first ended; 50
  // shows two characters a tick.
  u.AddMesText(50, kFive);
  EXPECT_EQ(u.MesChunkStart(), 3);
  u.MesWinUpdate(1, false);
  EXPECT_EQ(Shown(), 5);
  u.MesWinUpdate(2, false);
  EXPECT_EQ(Shown(), 8);
  EXPECT_FALSE(u.IsMesWinBusy());
}

TEST_F(MesWinTest, HiddenOrSpeedZeroTextShowsAtOnceAndFinishRevealsTheLine) {
  TSubWinUnit& u = Unit();
  u.HideMesWin(true);
  // Hidden: drawn in full whatever the speed.
  EXPECT_FALSE(u.AddMesText(500, kThree));
  EXPECT_EQ(Shown(), 3);
  u.MesNewLine();
  u.ShowMesWin(true);
  EXPECT_FALSE(u.AddMesText(0, kFive));
  EXPECT_EQ(Shown(1), 5);

  // Finish while typing shows the whole line.
  u.MesNewLine();
  u.AddMesText(500, kFive);
  u.MesWinUpdate(15, false);
  EXPECT_EQ(Shown(2), 3);
  EXPECT_FALSE(u.MesWinUpdate(1, true));
  EXPECT_EQ(Shown(2), 5);

  // Past the fourth line nothing is taken.
  u.MesNewLine();
  u.MesNewLine();
  EXPECT_FALSE(u.AddMesText(0, kThree));
  EXPECT_EQ(u.MesColumn(), 0);
  // Only ordinary single-byte text: nothing placed, nothing starts.
  u.ClearMesText();
  EXPECT_FALSE(u.AddMesText(500, "abc"));
  EXPECT_EQ(Shown(0), 0);
  EXPECT_EQ(Shown(1), 0);
  EXPECT_EQ(u.MesCell(0)[0], '\0');
}

TEST_F(MesWinTest, OpeningTakesSixUpdatesOrOneWithFinish) {
  TSubWinUnit& u = Unit();
  EXPECT_TRUE(u.ShowMesWin(false));
  EXPECT_TRUE(u.MesWin->GetVisible());
  for (int update = 1; update <= 5; ++update) {
    EXPECT_TRUE(u.MesWinUpdate(1, false)) << update;
    EXPECT_FALSE(ButtonsShown()) << update;
  }
  EXPECT_FALSE(u.MesWinUpdate(1, false));
  EXPECT_TRUE(ButtonsShown());
  EXPECT_TRUE(u.IsMesWinShown());

  // Closing likewise; then the window is hidden with its text panels ready.
  EXPECT_TRUE(u.HideMesWin(false));
  EXPECT_FALSE(u.IsMesWinShown());
  for (int update = 1; update <= 5; ++update) EXPECT_TRUE(u.MesWinUpdate(3, false)) << update;
  EXPECT_FALSE(u.MesWinUpdate(1, false));
  EXPECT_FALSE(u.MesWin->GetVisible());
  EXPECT_TRUE(u.MesText->GetVisible());

  u.ShowMesWin(false);
  EXPECT_FALSE(u.MesWinUpdate(1, true));
  EXPECT_TRUE(ButtonsShown());
  u.HideMesWin(true);
  EXPECT_FALSE(u.MesWin->GetVisible());
  EXPECT_FALSE(u.IsMesWinBusy());
}

TEST_F(MesWinTest, TheWaitMarkHidesUnderAutoOrSkipAndMesLogNeverShows) {
  TSubWinUnit& u = Unit();
  u.ShowMesWin(true);
  EXPECT_FALSE(u.MesLog->GetVisible());
  u.SetMesWaitMark(true);
  EXPECT_TRUE(u.MesWait->GetVisible());
  EXPECT_EQ(u.MesWait->GetOffsetX(), 892);
  EXPECT_EQ(u.MesWait->GetOffsetY(), 490);

  u.SetAutoSign(true);
  EXPECT_FALSE(u.MesWait->GetVisible());
  EXPECT_TRUE(u.AutoSign->GetVisible());
  EXPECT_TRUE(u.MesAuto->GetSelected());
  u.SetSkipSign(true);
  u.SetAutoSign(false);
  EXPECT_FALSE(u.MesWait->GetVisible());  // skip still on
  EXPECT_TRUE(u.MesSkip->GetSelected());
  EXPECT_FALSE(u.MesAuto->GetSelected());
  u.SetSkipSign(false);
  EXPECT_TRUE(u.MesWait->GetVisible());
  EXPECT_FALSE(u.SkipSign->GetVisible());

  // Opened under auto the mark stays hidden, and comes back when auto ends.
  u.HideMesWin(true);
  u.SetAutoSign(true);
  u.ShowMesWin(false);
  for (int i = 0; i < 6; ++i) u.MesWinUpdate(1, false);
  EXPECT_FALSE(u.MesWait->GetVisible());
  EXPECT_TRUE(u.MesAuto->GetSelected());
  u.SetAutoSign(false);
  EXPECT_TRUE(u.MesWait->GetVisible());
  u.SetMesWaitMark(false);
  EXPECT_FALSE(u.MesWait->GetVisible());
  EXPECT_FALSE(u.MesLog->GetVisible());

  // The dictionary sign follows the flag while the window shows.
  u.SetDictSign(true);
  EXPECT_TRUE(u.DictSign->GetVisible());
  u.HideMesWin(true);
  EXPECT_FALSE(u.DictSign->GetVisible());
  u.ShowMesWin(true);
  EXPECT_TRUE(u.DictSign->GetVisible());
}

// Text and shadow come from the text plane in white and black; the back and
// the frame from their pictures, faded with the window.
TEST_F(MesWinTest, DrawingFillsTheTextPlaneAndFadesThePictures) {
  TSubWinUnit& u = Unit();
  u.ShowMesWin(true);
  u.AddMesText(0, kThree);
  TLuRGBBits dest(nullptr);
  dest.SetBitDepth(bd32);
  dest.Resize(832, 152);
  ASSERT_TRUE(dest.Create());
  dest.LuBoxFill(0, 0, 831, 151, 0x203040);
  EXPECT_TRUE(u.MesTextDraw(u.MesText, &dest, 0, 0, 0, 0, 832, 152));
  EXPECT_EQ(dest.PGet(16, 16) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(dest.PGet(3 * 32 + 16, 16) & 0xFFFFFF, 0x203040u);
  EXPECT_TRUE(u.MesShadowDraw(u.MesShadow, &dest, 0, 0, 0, 0, 832, 152));
  EXPECT_EQ(dest.PGet(16, 16) & 0xFFFFFF, 0u);

  // At opacity 0 (100 % transparent) the back draws nothing.
  u.SetMesTrans(100);
  dest.LuBoxFill(0, 0, 831, 151, 0x203040);
  EXPECT_TRUE(u.MesBackDraw(u.MesBack, &dest, 0, 0, 0, 0, 100, 100));
  EXPECT_EQ(dest.PGet(50, 50) & 0xFFFFFF, 0x203040u);
  u.SetMesTrans(0);
  EXPECT_TRUE(u.MesBackDraw(u.MesBack, &dest, 0, 0, 0, 0, 100, 100));
  EXPECT_EQ(dest.PGet(50, 50) & 0xFFFFFF, subwindata::BlockColour("MesBack.png", 0));
  // In the first step of an opening the frame is still transparent.
  u.HideMesWin(true);
  u.ShowMesWin(false);
  dest.LuBoxFill(0, 0, 831, 151, 0x203040);
  EXPECT_TRUE(u.MesFrameDraw(u.MesFrame, &dest, 0, 0, 0, 0, 100, 100));
  EXPECT_EQ(dest.PGet(5, 5) & 0xFFFFFF, 0x203040u);
}

}  // namespace
