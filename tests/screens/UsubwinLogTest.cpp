// The backlog window: its twelve lines in three entries, the fades, the
// scroll arithmetic of the bar, the knob and the buttons, the events and
// sounds of every control, the voice icon, and its look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "screens/Usubwin.h"
#include "support/SubwinFixture.h"
#include "support/SubwinPicture.h"
#include "support/TextWindowData.h"

namespace {

using textwindowtest::Rv;
using textwindowtest::Wide;

using subwintest::HasInk;

std::vector<int> g_sounds;
void RecordSound(int index) {
  g_sounds.push_back(index);
}
bool g_voicePlays = false;
bool VoiceProbe(int slot) {
  return slot == 1 && g_voicePlays;
}

class LogWinTest : public subwintest::SubwinTest {
 protected:
  void SetUp() override {
    SubwinTest::SetUp();
    g_sounds.clear();
    g_voicePlays = false;
    SetSystemSePlayer(&RecordSound);
  }
  void TearDown() override {
    SetSystemSePlayer(nullptr);
    SubwinTest::TearDown();
  }
  TSubWinUnit& Log() {
    TSubWinUnit& u = Unit();
    u.SetLogWinCallback(RvMethodCallback1<LogWinTest, bool, int>(this, &LogWinTest::Event));
    u.SetVoiceProbeForTesting(&VoiceProbe);
    return u;
  }
  // Columns of 24 pixels that hold ink on backlog line l, up to the first
  // empty one.
  int Shown(int line) {
    const TLuAlpha* plane = Unit().LogPlane(line / 4);
    int n = 0;
    while (n < 26 && HasInk(plane, 24 * n, 30 * (line % 4), 24, 24)) ++n;
    return n;
  }
  bool EntriesShown() {
    TSubWinUnit& u = Unit();
    for (int i = 0; i < TSubWinUnit::kLogEntries; ++i)
      if (!u.LogTextPanel(i)->GetVisible() || !u.LogShadowPanel(i)->GetVisible()) return false;
    return true;
  }
  bool ScrollShown() {
    TSubWinUnit& u = Unit();
    return u.LogBar->GetVisible() && u.LogUp->GetVisible() && u.LogDown->GetVisible();
  }
  std::vector<int> Take() {
    std::vector<int> e;
    e.swap(events);
    return e;
  }
  std::vector<int> TakeSounds() {
    std::vector<int> s;
    s.swap(g_sounds);
    return s;
  }

 public:
  bool Event(int code) {
    events.push_back(code);
    return true;
  }
  std::vector<int> events;
};

TEST_F(LogWinTest, TwelveLinesFillThreeEntriesOfFour) {
  TSubWinUnit& u = Log();
  EXPECT_FALSE(u.LogWin->GetVisible());  // hidden until opened
  for (int line = 0; line < TSubWinUnit::kLogLines; ++line) {
    EXPECT_FALSE(u.AddLogText(Rv(Wide(1 + line))));
    u.LogNewLine();
  }
  for (int line = 0; line < TSubWinUnit::kLogLines; ++line)
    EXPECT_EQ(Shown(line), 1 + line) << line;
  // The thirteenth line is not taken; a line holds 26 columns, the last
  // only for a line-end character.
  u.AddLogText(Rv(Wide(3)));
  EXPECT_EQ(u.LogColumn(), 0);
  u.ClearLogText();
  for (int i = 0; i < TSubWinUnit::kLogEntries; ++i)
    EXPECT_FALSE(HasInk(u.LogPlane(i), 0, 0, 624, 114)) << i;
  u.AddLogText(Rv(Wide(30)));
  EXPECT_EQ(u.LogColumn(), 25);
  u.AddLogText(Rv("\x81\x42"));  // "。"
  EXPECT_EQ(u.LogColumn(), 26);
  EXPECT_EQ(Shown(0), 26);
  EXPECT_EQ(std::string(u.LogCell(0)).size(), 52u);
}

// A refill while the window fades (the owner fills it before and during
// the opening) leaves the fade to its end, which shows the entries.
TEST_F(LogWinTest, FadesShowThePartsAtTheirEndEvenAfterARefill) {
  TSubWinUnit& u = Log();
  u.SetLogRange(0);
  EXPECT_TRUE(u.ShowLogWin(false));
  EXPECT_TRUE(u.LogWin->GetVisible());
  for (int step = 0; step < 5; ++step) {
    if (step == 2) {
      u.ClearLogText();
      EXPECT_TRUE(u.AddLogText(Rv(Wide(4))));
      EXPECT_EQ(u.LogState(), wsOpening);
    }
    EXPECT_TRUE(u.LogWinUpdate(1, false)) << step;
    EXPECT_FALSE(EntriesShown()) << step;
    EXPECT_FALSE(u.LogClose->GetVisible()) << step;
  }
  EXPECT_FALSE(u.LogWinUpdate(1, false));
  EXPECT_TRUE(EntriesShown());
  EXPECT_TRUE(u.LogClose->GetVisible());
  EXPECT_FALSE(ScrollShown());  // range 0: nothing to scroll
  EXPECT_TRUE(u.IsLogWinShown());

  EXPECT_TRUE(u.HideLogWin(false));
  EXPECT_FALSE(u.IsLogWinShown());
  for (int step = 0; step < 5; ++step) {
    if (step == 1) u.AddLogText(Rv(Wide(2)));
    EXPECT_TRUE(u.LogWinUpdate(1, false)) << step;
  }
  EXPECT_FALSE(u.LogWinUpdate(1, false));
  EXPECT_FALSE(u.LogWin->GetVisible());
  EXPECT_TRUE(EntriesShown());  // ready for the next opening

  // With a range the bar and its buttons come too; finish and at once end
  // the fades at once.
  u.SetLogRange(3);
  u.ShowLogWin(false);
  EXPECT_FALSE(ScrollShown());
  EXPECT_FALSE(u.LogWinUpdate(1, true));
  EXPECT_TRUE(ScrollShown());
  EXPECT_FALSE(u.HideLogWin(true));
  EXPECT_FALSE(u.LogWin->GetVisible());
  EXPECT_FALSE(u.ShowLogWin(true));
  EXPECT_TRUE(EntriesShown() && ScrollShown() && u.LogClose->GetVisible());
}

TEST_F(LogWinTest, TheBarTheKnobAndTheButtonsScroll) {
  TSubWinUnit& u = Log();
  u.SetLogRange(5);
  EXPECT_EQ(u.GetLogPos(), 5);
  EXPECT_EQ(u.LogPos->GetOffsetY(), 388);  // the newest text at the bottom

  // A click at row y of the bar: position y x 5 / 388 clamped, the knob at
  // position x 388 / 5; a report every time.
  const struct {
    int y, pos, knob;
  } clicks[] = {{200, 2, 155}, {400, 5, 388}, {0, 0, 0}, {-30, 0, 0}, {387, 4, 310}, {388, 5, 388}};
  for (const auto& c : clicks) {
    u.LogBarMouseDown(u.LogBar, mbLeft, TShiftState{ssLeft}, 10, c.y);
    EXPECT_EQ(u.GetLogPos(), c.pos) << c.y;
    EXPECT_EQ(u.LogPos->GetOffsetY(), c.knob) << c.y;
    EXPECT_EQ(Take(), std::vector<int>{seLogScroll}) << c.y;
  }
  // A drag moves the knob while the left button is held, and only then.
  u.LogBarMouseMove(u.LogBar, TShiftState{ssLeft}, 10, 100);
  EXPECT_EQ(u.GetLogPos(), 1);
  EXPECT_EQ(Take(), std::vector<int>{seLogScroll});
  u.LogBarMouseMove(u.LogBar, TShiftState{}, 10, 300);
  EXPECT_EQ(u.GetLogPos(), 1);
  EXPECT_TRUE(Take().empty());
  // A middle button does nothing there; a right one closes.
  u.LogBarMouseDown(u.LogBar, mbMiddle, TShiftState{}, 10, 300);
  EXPECT_TRUE(Take().empty());
  u.LogBarMouseDown(u.LogBar, mbRight, TShiftState{}, 10, 300);
  EXPECT_EQ(Take(), std::vector<int>{seClosed});
  EXPECT_EQ(TakeSounds(), std::vector<int>{1});
  EXPECT_EQ(u.GetLogPos(), 1);

  // The buttons step by one with the focus sound, and do nothing at the
  // ends.
  u.LogUpClick(u.LogUp);
  EXPECT_EQ(u.GetLogPos(), 0);
  EXPECT_EQ(u.LogPos->GetOffsetY(), 0);
  EXPECT_EQ(Take(), std::vector<int>{seLogScroll});
  EXPECT_EQ(TakeSounds(), std::vector<int>{3});
  u.LogUpClick(u.LogUp);
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(TakeSounds().empty());
  u.SetLogPos(5);
  u.LogDownClick(u.LogDown);
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(TakeSounds().empty());
  u.SetLogPos(3);
  u.LogDownClick(u.LogDown);
  EXPECT_EQ(u.GetLogPos(), 4);
  EXPECT_EQ(u.LogPos->GetOffsetY(), 310);
  EXPECT_EQ(Take(), std::vector<int>{seLogScroll});
  EXPECT_EQ(TakeSounds(), std::vector<int>{3});
  u.SetLogPos(99);
  EXPECT_EQ(u.GetLogPos(), 5);

  // Without a range nothing moves, yet a drag still reports.
  u.SetLogRange(-4);
  EXPECT_EQ(u.GetLogRange(), 0);
  EXPECT_EQ(u.GetLogPos(), 0);
  u.SetLogPos(3);
  EXPECT_EQ(u.GetLogPos(), 0);
  u.LogBarMouseMove(u.LogBar, TShiftState{ssLeft}, 10, 200);
  EXPECT_EQ(u.GetLogPos(), 0);
  EXPECT_EQ(Take(), std::vector<int>{seLogScroll});
  u.LogUpClick(u.LogUp);
  u.LogDownClick(u.LogDown);
  EXPECT_TRUE(Take().empty());
}

TEST_F(LogWinTest, EveryControlReportsItsButtonAndTheFramesTheirVoice) {
  TSubWinUnit& u = Log();
  for (TMouseButton b : {mbLeft, mbMiddle, mbRight})
    u.LogWinMouseDown(u.LogBack, b, TShiftState{}, 5, 5);
  EXPECT_EQ(Take(), (std::vector<int>{seLeftClick, seMiddleClick, seClosed}));
  EXPECT_EQ(TakeSounds(), std::vector<int>{1});

  for (int i = 0; i < TSubWinUnit::kLogEntries; ++i)
    u.LogFrameMouseDown(u.LogFramePanel(i), mbLeft, TShiftState{}, 5, 5);
  EXPECT_EQ(Take(), (std::vector<int>{seLogVoice0, seLogVoice1, seLogVoice2}));
  u.LogFrameMouseDown(u.LogFrame2, mbMiddle, TShiftState{}, 5, 5);
  u.LogFrameMouseDown(u.LogFrame2, mbRight, TShiftState{}, 5, 5);
  EXPECT_EQ(Take(), (std::vector<int>{seMiddleClick, seClosed}));
  EXPECT_EQ(TakeSounds(), std::vector<int>{1});

  u.LogCloseClick(u.LogClose);
  EXPECT_EQ(Take(), std::vector<int>{seClosed});
  EXPECT_EQ(TakeSounds(), std::vector<int>{0});
}

TEST_F(LogWinTest, TheVoiceIconStandsBesideItsEntryUntilTheVoiceStops) {
  TSubWinUnit& u = Log();
  u.ShowLogWin(true);
  const struct {
    int entry;
    bool shown;
    int y;
  } cases[] = {{0, true, 111}, {1, true, 273}, {2, true, 435}, {3, false, 435}, {-1, false, 435}};
  for (const auto& c : cases) {
    u.ShowLogVoiceIcon(c.entry);
    EXPECT_EQ(u.LogVoice->GetVisible(), c.shown) << c.entry;
    EXPECT_EQ(u.LogVoice->GetOffsetY(), c.y) << c.entry;
    EXPECT_EQ(u.LogVoice->GetOffsetX(), 100);
  }
  g_voicePlays = true;
  u.ShowLogVoiceIcon(2);
  u.LogWinUpdate(1, false);
  EXPECT_TRUE(u.LogVoice->GetVisible());
  g_voicePlays = false;
  u.LogWinUpdate(1, false);
  EXPECT_FALSE(u.LogVoice->GetVisible());
  u.ShowLogVoiceIcon(1);
  u.HideLogVoiceIcon();
  EXPECT_FALSE(u.LogVoice->GetVisible());
  // Opening and closing take it away.
  u.ShowLogVoiceIcon(0);
  u.HideLogWin(false);
  EXPECT_FALSE(u.LogVoice->GetVisible());
  u.LogWinUpdate(1, true);
  u.ShowLogVoiceIcon(0);
  u.ShowLogWin(false);
  EXPECT_FALSE(u.LogVoice->GetVisible());
}

TEST_F(LogWinTest, TheScreenDarkensAndTheFramesFadeWithTheWindow) {
  TSubWinUnit& u = Log();
  TLuRGBBits dest(nullptr);
  dest.SetBitDepth(bd32);
  dest.Resize(16, 16);
  ASSERT_TRUE(dest.Create());
  auto darkening = [&] {
    dest.LuBoxFill(0, 0, 15, 15, 0x808080);
    EXPECT_TRUE(u.LogBackDraw(u.LogBack, &dest, 0, 0, 0, 0, 16, 16));
    return static_cast<int>(dest.PGet(5, 5) & 0xFF);
  };
  // The frame's border is opaque in its picture: over black its colour
  // scaled by the opacity.
  const std::uint32_t frame = subwindata::BlockColour("BacklogFrame.png", 0);
  auto frameBlue = [&] {
    dest.LuBoxFill(0, 0, 15, 15, 0);
    EXPECT_TRUE(u.LogFrameDraw(u.LogFrame1, &dest, 0, 0, 0, 0, 16, 16));
    return static_cast<int>(dest.PGet(1, 1) & 0xFF);
  };
  const int blue = static_cast<int>(frame & 0xFF);
  u.ShowLogWin(false);
  const int opening[] = {128, 116, 103, 90, 77, 64};
  const int opacity[] = {0, 25, 51, 76, 102, 128};
  for (int step = 0; step < 6; ++step) {
    EXPECT_EQ(darkening(), opening[step]) << step;
    EXPECT_NEAR(frameBlue(), blue * opacity[step] / 128, 1) << step;
    u.LogWinUpdate(1, false);
  }
  EXPECT_EQ(darkening(), 64);
  EXPECT_EQ(frameBlue(), blue);
  u.HideLogWin(false);
  u.LogWinUpdate(1, false);
  u.LogWinUpdate(1, false);
  EXPECT_EQ(darkening(), 90);  // counter 3
  EXPECT_NEAR(frameBlue(), blue * 76 / 128, 1);
}

// At rest over the scene with a full page and a range: the screen halved,
// the frames, the entries' text in 0xD0D0FF over their shadows, the bar and
// its buttons, the close button.
TEST_F(LogWinTest, AtRestOverTheSceneItLooksTheSame) {
  TSubWinUnit& u = Log();
  subwintest::WindowPicture picture;
  u.AttachLogWin(picture.Root());
  for (int line = 0; line < TSubWinUnit::kLogLines; ++line) {
    u.AddLogText(Rv(Wide(3 + 2 * line, line)));
    u.LogNewLine();
  }
  u.SetLogRange(5);
  u.SetLogPos(2);
  u.ShowLogWin(true);
  ASSERT_TRUE(picture.Draw());
  TLuRGBBits& d = picture.Dest();
  const auto half = [](std::uint32_t p) { return (p >> 1) & 0x7F7F7F; };
  EXPECT_EQ(d.PGet(40, 40) & 0xFFFFFF, half(subwintest::BackgroundPixel(40, 40)));
  // Line 0 of entry 0: LogText1 at (178, 70), a stub box 2 pixels in.
  EXPECT_EQ(d.PGet(178 + 10, 70 + 10) & 0xFFFFFF, 0xD0D0FFu);
  EXPECT_EQ(d.PGet(178 + 21 + 2, 70 + 10) & 0xFFFFFF, 0u);  // its shadow, 2 pixels right
  // The knob at position 2 of 5: 2 + 824, 85 + 155 in the bar.
  EXPECT_EQ(d.PGet(824 + 2 + 10, 85 + 155 + 10) & 0xFFFFFF,
            subwindata::BlockColour("BacklogPos.png", 0));
  EXPECT_EQ(d.PGet(879 + 5, 516 + 5) & 0xFFFFFF, subwindata::BlockColour("CmExit.png", 0));
  EXPECT_EQ(picture.Hash(), 0x1c1eabe5d95268a1ull);
  u.DetachLogWin();
}

// The unit's own maker draws the entries in the real Gothic 24 face: one
// character a 24-pixel column.
TEST_F(LogWinTest, TheRealGothicFaceDrawsTheEntries) {
  TSubWinUnit& u = Made();
  ASSERT_TRUE(u.Init(&files));
  u.LogNewLine();
  u.LogNewLine();
  u.LogNewLine();
  u.LogNewLine();
  u.LogNewLine();
  u.AddLogText(Rv(Wide(4)));
  const TLuAlpha* plane = u.LogPlane(1);
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(HasInk(plane, 24 * c, 30, 24, 24)) << c;
  EXPECT_FALSE(HasInk(plane, 24 * 4, 30, 24, 24));
  EXPECT_FALSE(HasInk(plane, 0, 0, 624, 30));
  EXPECT_FALSE(HasInk(u.LogPlane(0), 0, 0, 624, 114));
}

}  // namespace
