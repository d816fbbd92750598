// The choices (their cuts, layout, position, focus walks, fades, drawing
// and the events of the mouse), the place plate's slides and the notice's
// fades.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "screens/Usubwin.h"
#include "support/SubwinFixture.h"

namespace {

using subwintest::HasInk;
using subwintest::InkedColumns;

std::vector<int> g_sounds;
void RecordSound(int index) {
  g_sounds.push_back(index);
}

// n full-width characters "あ" and the like.
std::string Wide(int n, const char* ch = "\x82\xa0") {
  std::string s;
  for (int i = 0; i < n; ++i) s += ch;
  return s;
}

class SelTest : public subwintest::SubwinTest {
 protected:
  void SetUp() override {
    SubwinTest::SetUp();
    g_sounds.clear();
    SetSystemSePlayer(&RecordSound);
  }
  void TearDown() override {
    SetSystemSePlayer(nullptr);
    SubwinTest::TearDown();
  }

  // The unit with its choices' events recorded; the middle button goes to
  // the message window's callback.
  TSubWinUnit& Choices(std::initializer_list<const char*> texts) {
    TSubWinUnit& u = Unit();
    u.SetSelWinCallback(RvMethodCallback1<SelTest, bool, int>(this, &SelTest::SelEvent));
    u.SetMesWinCallback(RvMethodCallback1<SelTest, bool, int>(this, &SelTest::MesEvent));
    u.ClearChoices();
    int i = 0;
    for (const char* t : texts) u.SetChoice(i++, RvString(t));
    return u;
  }
  bool SelEvent(int code) {
    selEvents.push_back(code);
    return true;
  }
  bool MesEvent(int code) {
    mesEvents.push_back(code);
    return true;
  }
  std::vector<int> selEvents, mesEvents;
};

TEST_F(SelTest, AChoiceGetsItsNumberAndIsCutAtACharacterWithin52Bytes) {
  const struct {
    const char* what;
    std::string text;
    std::size_t kept;  // bytes of the cell, prefix included
  } cases[] = {
      {"short", Wide(3), 10},
      {"30 characters", Wide(30), 52},
      {"a lead byte at byte 52", std::string(47, 'a') + Wide(3), 51},
      {"one single byte in front", "a" + Wide(30), 51},
      // Trail bytes 0x9F have a lead byte's value: only walking from the
      // start tells that byte 52 ends a character.
      {"trail bytes like lead bytes", Wide(30, "\x88\x9f"), 52},
      {"two single bytes in front", "ab" + Wide(30, "\x88\x9f"), 52},
      {"a lone lead byte at the end", std::string(47, 'a') + "\x82", 52},
      {"empty", "", 0},
  };
  TSubWinUnit& u = Unit();
  for (const auto& c : cases) {
    u.ClearChoices();
    u.SetChoice(1, RvString(c.text.c_str()));
    const std::string cell = u.ChoiceCell(1);
    EXPECT_EQ(cell.size(), c.kept) << c.what;
    EXPECT_EQ(u.ChoiceCell(1)[52], '\0') << c.what;
    EXPECT_EQ(u.IsChoicePresent(1), !c.text.empty()) << c.what;
    if (c.kept > 0) {
      EXPECT_EQ(cell.substr(0, 4), "\x82\x51\x81\x44") << c.what;  // "２．"
      EXPECT_EQ(cell.substr(4), c.text.substr(0, c.kept - 4)) << c.what;
    }
  }
  // The text plane holds the line at (2, 2); the outline rims it.
  u.ClearChoices();
  u.SetChoice(0, RvString(Wide(5).c_str()));
  EXPECT_EQ(std::string(u.ChoiceCell(0)).substr(0, 4), "\x82\x50\x81\x44");  // "１．"
  // Seven characters from x 2 (each box 2 in from its column), the outline
  // two pixels around them.
  EXPECT_EQ(InkedColumns(u.SelTextPlane(0), 2), 7);
  EXPECT_TRUE(HasInk(u.SelTextPlane(0), 4, 4, 1, 1));
  EXPECT_FALSE(HasInk(u.SelTextPlane(0), 2, 4, 2, 1));
  EXPECT_TRUE(HasInk(u.SelShadowPlane(0), 2, 4, 1, 1));
  EXPECT_FALSE(HasInk(u.SelTextPlane(0), 2 + 7 * 32, 0, 836 - 2 - 7 * 32, 36));
  // An index outside 0..3 is ignored.
  u.SetChoice(4, RvString("x"));
  u.SetChoice(-1, RvString("x"));
  u.ClearChoices();
  EXPECT_FALSE(HasInk(u.SelTextPlane(0), 0, 0, 836, 36));
  EXPECT_FALSE(HasInk(u.SelShadowPlane(0), 0, 0, 836, 36));
}

TEST_F(SelTest, ThePresentChoicesStandInAColumnAndTheBaseHoldsAFourth) {
  // Choices 1 and 3.
  TSubWinUnit& u = Choices({"\x82\xa0", "", "\x82\xa2", ""});
  EXPECT_TRUE(u.SelArea1->GetVisible());
  EXPECT_FALSE(u.SelArea2->GetVisible());
  EXPECT_TRUE(u.SelArea3->GetVisible());
  EXPECT_FALSE(u.SelArea4->GetVisible());
  EXPECT_EQ(u.SelArea1->GetOffsetY(), 0);
  EXPECT_EQ(u.SelArea3->GetOffsetY(), 70);
  EXPECT_EQ(u.SelBase->GetSizeY(), 206);

  // Four: the fourth at 210, the base 246 tall and centred on that.
  Choices({"\x82\xa0", "\x82\xa0", "\x82\xa0", "\x82\xa0"});
  EXPECT_EQ(u.SelArea4->GetOffsetY(), 210);
  EXPECT_EQ(u.SelBase->GetSizeY(), 246);
  const struct {
    int line, baseY;
  } positions[] = {{-1, 165}, {0, 54}, {3, 264}, {4, 330}, {8, 330}, {INT32_MAX, 330}};
  for (const auto& p : positions) {
    u.SetSelWinPosition(p.line);
    EXPECT_EQ(u.SelBase->GetOffsetY(), p.baseY) << p.line;
    EXPECT_EQ(u.SelFrame->GetOffsetY(), p.baseY - 13) << p.line;
  }
  // Three choices keep the form's 206: centred at 185, line 5 clamped to 370.
  Choices({"\x82\xa0", "\x82\xa0", "\x82\xa0"});
  EXPECT_EQ(u.SelBase->GetSizeY(), 206);
  u.SetSelWinPosition(-1);
  EXPECT_EQ(u.SelBase->GetOffsetY(), 185);
  u.SetSelWinPosition(5);
  EXPECT_EQ(u.SelBase->GetOffsetY(), 370);
}

TEST_F(SelTest, TheFourthChoiceTakesAClickThroughThePanels) {
  TSubWinUnit& u = Choices({"\x82\xa0", "\x82\xa0", "\x82\xa0", "\x82\xa0"});
  u.SetSelWinPosition(-1);
  u.ShowSelWin(true);
  // The middle of the fourth area, in SelWin's coordinates.
  const int x = 96 + 400, y = u.SelBase->GetOffsetY() + 210 + 18;
  u.SelWin->MouseMove(TShiftState(), x, y);
  EXPECT_EQ(u.GetChoiceFocus(), 3);
  EXPECT_EQ(g_sounds, (std::vector<int>{3}));
  EXPECT_TRUE(u.SelWin->MouseDown(mbLeft, TShiftState(), x, y));
  EXPECT_TRUE(u.SelWin->MouseUp(mbLeft, TShiftState(), x, y));
  EXPECT_EQ(selEvents, (std::vector<int>{seDecided}));
  EXPECT_EQ(g_sounds, (std::vector<int>{3, 0}));
  EXPECT_EQ(u.GetChoiceFocus(), 3);
}

TEST_F(SelTest, FocusWalksOverThePresentChoices) {
  TSubWinUnit& u = Choices({"\x82\xa0", "", "\x82\xa2", ""});
  // Down from choice 1 to choice 3 and round to choice 1; up likewise.
  std::vector<int> down, up;
  u.SetChoiceFocus(0);
  for (int i = 0; i < 3; ++i) {
    u.ChoiceFocusDown();
    down.push_back(u.GetChoiceFocus());
  }
  EXPECT_EQ(down, (std::vector<int>{2, 0, 2}));
  u.SetChoiceFocus(-1);
  for (int i = 0; i < 3; ++i) {
    u.ChoiceFocusUp();
    up.push_back(u.GetChoiceFocus());
  }
  EXPECT_EQ(up, (std::vector<int>{2, 0, 2}));
  // From none, down starts at the first.
  u.SetChoiceFocus(-1);
  u.ChoiceFocusDown();
  EXPECT_EQ(u.GetChoiceFocus(), 0);

  // Absent and unknown choices give none.
  for (int i : {1, 3, 4, -2, 99}) {
    u.SetChoiceFocus(i);
    EXPECT_EQ(u.GetChoiceFocus(), -1) << i;
  }
  // One choice: the walks stay on it.
  Choices({"\x82\xa0"});
  u.SetChoiceFocus(0);
  u.ChoiceFocusDown();
  EXPECT_EQ(u.GetChoiceFocus(), 0);
  u.ChoiceFocusUp();
  EXPECT_EQ(u.GetChoiceFocus(), 0);
  // Only at rest: not while the window opens.
  Choices({"\x82\xa0", "\x82\xa0"});
  u.ShowSelWin(false);
  EXPECT_EQ(u.GetChoiceFocus(), -1);
  u.ChoiceFocusDown();
  EXPECT_EQ(u.GetChoiceFocus(), -1);
}

TEST_F(SelTest, OpeningTakesFifteenStepsEvenWhenSkippingAndClosingSkips) {
  TSubWinUnit& u = Choices({"\x82\xa0", "\x82\xa0"});
  u.SetChoiceFocus(1);
  EXPECT_TRUE(u.ShowSelWin(false));
  EXPECT_EQ(u.GetChoiceFocus(), -1);  // reset on every opening
  EXPECT_TRUE(u.SelWin->GetVisible());
  std::vector<int> darkening{u.SelDarkening()}, opacity{u.SelOpacity()};
  int updates = 0;
  while (u.SelWinUpdate(1, true) && updates < 100) {
    ++updates;
    darkening.push_back(u.SelDarkening());
    opacity.push_back(u.SelOpacity());
  }
  EXPECT_EQ(updates, 15);  // and the sixteenth finishes
  const std::vector<int> expected = {128, 124, 120, 116, 111, 107, 103, 99,
                                     94,  90,  86,  82,  77,  73,  69,  64};
  EXPECT_EQ(darkening, expected);
  EXPECT_EQ(opacity.front(), 0);
  EXPECT_EQ(u.SelDarkening(), 64);
  EXPECT_EQ(u.SelOpacity(), 128);
  EXPECT_TRUE(u.IsSelWinShown());

  // Closing: 15 steps, or one with finish; then hidden.
  EXPECT_TRUE(u.HideSelWin(false));
  EXPECT_FALSE(u.IsSelWinShown());
  EXPECT_EQ(u.SelDarkening(), 64);
  u.SelWinUpdate(1, false);
  EXPECT_EQ(u.SelDarkening(), 128 - 14 * 64 / 15);
  EXPECT_FALSE(u.SelWinUpdate(1, true));
  EXPECT_FALSE(u.SelWin->GetVisible());
  u.ShowSelWin(true);
  EXPECT_FALSE(u.IsSelWinBusy());
  EXPECT_FALSE(u.HideSelWin(true));
  EXPECT_FALSE(u.SelWin->GetVisible());
}

TEST_F(SelTest, MouseEventsGoToTheirCallbacksOnlyAtRest) {
  TSubWinUnit& u = Choices({"\x82\xa0", "", "\x82\xa2"});
  u.ShowSelWin(false);
  // While opening, entering and clicking do nothing.
  u.SelAreaMouseEnter(u.SelArea3);
  u.SelAreaClick(u.SelArea3);
  EXPECT_EQ(u.GetChoiceFocus(), -1);
  EXPECT_TRUE(g_sounds.empty());
  EXPECT_TRUE(selEvents.empty());
  while (u.SelWinUpdate(1, false)) {
  }
  u.SelAreaMouseEnter(u.SelArea3);
  EXPECT_EQ(u.GetChoiceFocus(), 2);
  u.SelAreaClick(u.SelArea1);
  EXPECT_EQ(u.GetChoiceFocus(), 0);
  EXPECT_EQ(selEvents, (std::vector<int>{seDecided}));
  EXPECT_EQ(g_sounds, (std::vector<int>{3, 0}));
  // A hidden area takes nothing.
  u.SelAreaClick(u.SelArea2);
  EXPECT_EQ(selEvents.size(), 1u);

  // Right goes to the choice callback, middle to the message window's; the
  // left press reports nothing.
  for (TLuRGBPanel* p : {u.SelWin, u.SelBase, u.SelArea1}) {
    u.SelWinMouseDown(p, mbLeft, TShiftState(), 0, 0);
    u.SelWinMouseDown(p, mbRight, TShiftState(), 0, 0);
    u.SelWinMouseDown(p, mbMiddle, TShiftState(), 0, 0);
  }
  EXPECT_EQ(selEvents, (std::vector<int>{seDecided, seRightClick, seRightClick, seRightClick}));
  EXPECT_EQ(mesEvents, (std::vector<int>{seMiddleClick, seMiddleClick, seMiddleClick}));
}

// The window at rest over a flat background: the screen darkened to half,
// the focused choice white with its outline black, the other grey.
TEST_F(SelTest, AtRestTheScreenIsHalfDarkAndTheFocusedChoiceWhite) {
  TSubWinUnit& u = Choices({"\x82\xa0\x82\xa0", "\x82\xa0\x82\xa0"});
  u.SetSelWinPosition(-1);
  u.SetSelFrameVisible(false);
  u.ShowSelWin(true);
  u.SetChoiceFocus(1);
  TLuRGBBits dest(nullptr);
  dest.SetBitDepth(bd32);
  dest.Resize(1024, 576);
  ASSERT_TRUE(dest.Create());
  dest.LuBoxFill(0, 0, 1023, 575, 0x80A0C0);
  u.SelWin->Draw(&dest);
  auto at = [&](int x, int y) { return dest.PGet(x, y) & 0xFFFFFF; };
  EXPECT_EQ(at(10, 10), 0x405060u);
  // A character's box of the stub glyphs: column 2 (after the prefix's
  // two), inset by 2, at (2, 2) of the text panel in its area.
  const int x0 = 96 + 2 + 2 * 32 + 8, y0 = 185 + 2 + 8;
  EXPECT_EQ(at(x0, y0), 0x808080u);       // choice 1: grey
  EXPECT_EQ(at(x0, y0 + 70), 0xFFFFFFu);  // choice 2, focused: white
  // The outline lies around the glyph: black just left of a box.
  EXPECT_EQ(at(96 + 2 + 2 * 32 + 1, y0 + 70), 0u);
  // Where no choice is, only the darkening.
  EXPECT_EQ(at(96 + 2 + 20 * 32, y0), 0x405060u);
}

// ---- Place plate ----------------------------------------------------------------------

TEST_F(SelTest, APlateSlidesInHoldsAndSlidesOutInEightSteps) {
  TSubWinUnit& u = Unit();
  EXPECT_TRUE(u.ShowPlace(1));  // AvgPlace01.png, 120 wide
  EXPECT_EQ(u.PlaceWin->GetSizeX(), 120);
  EXPECT_EQ(u.PlaceWin->GetOffsetX(), -120);
  EXPECT_EQ(u.PlaceWin->GetOffsetY(), 65);
  EXPECT_TRUE(u.IsPlaceShown());
  std::vector<int> in;
  for (int i = 0; i < 9; ++i) {
    u.PlaceUpdate(1, false);
    in.push_back(u.PlaceWin->GetOffsetX());
  }
  EXPECT_EQ(in, (std::vector<int>{-96, -73, -50, -27, -4, 19, 42, 65, 65}));
  EXPECT_EQ(u.PlaceState(), wsActive);
  for (int i = 0; i < 60; ++i) u.PlaceUpdate(1, false);
  EXPECT_EQ(u.PlaceState(), wsActive);
  u.PlaceUpdate(1, false);
  EXPECT_EQ(u.PlaceState(), wsClosing);
  std::vector<int> out;
  for (int i = 0; i < 8; ++i) {
    u.PlaceUpdate(1, false);
    out.push_back(u.PlaceWin->GetOffsetX());
  }
  EXPECT_EQ(out, (std::vector<int>{42, 19, -4, -27, -50, -73, -96, -120}));
  EXPECT_FALSE(u.PlaceUpdate(1, false));
  EXPECT_FALSE(u.PlaceWin->GetVisible());
  EXPECT_EQ(u.PlaceWin->GetImage(), nullptr);  // the picture is freed
}

TEST_F(SelTest, PlacePicturesByNumberAndAMissingOneHidesThePlate) {
  TSubWinUnit& u = Unit();
  EXPECT_TRUE(u.ShowPlace(123));  // three digits stay three
  EXPECT_EQ(u.PlaceWin->GetSizeX(), 300);
  // A plate still sliding in is restarted by the next one, and a number
  // without a picture (AvgPlace07.png) hides it.
  u.PlaceUpdate(1, false);
  EXPECT_TRUE(u.ShowPlace(1));
  EXPECT_EQ(u.PlaceWin->GetOffsetX(), -120);
  EXPECT_FALSE(u.ShowPlace(7));
  EXPECT_FALSE(u.PlaceWin->GetVisible());
  EXPECT_EQ(u.PlaceWin->GetImage(), nullptr);
  EXPECT_FALSE(u.ShowPlace(-5));
  // A damaged picture is as good as none.
  { std::ofstream(Folder() / "AvgPlace01.png", std::ios::binary | std::ios::trunc) << "not a png"; }
  EXPECT_FALSE(u.ShowPlace(1));
  EXPECT_FALSE(u.PlaceWin->GetVisible());

  // Finish on every update: in, hold, out in three updates.
  u.ShowPlace(123);
  std::vector<int> states;
  for (int i = 0; i < 3; ++i) {
    u.PlaceUpdate(1, true);
    states.push_back(u.PlaceState());
  }
  EXPECT_EQ(states, (std::vector<int>{wsActive, wsClosing, wsIdle}));
  // Shown at the end of the unit's life: Release frees the picture (the
  // fixture checks that nothing is left).
  u.ShowPlace(123);
}

// ---- Notice ---------------------------------------------------------------------------

TEST_F(SelTest, ANoticeStandsFlushRightAndFadesInHoldsAndOut) {
  TSubWinUnit& u = Unit();
  const std::string text = Wide(11);  // 22 bytes
  EXPECT_TRUE(u.ShowInfo(RvString(text.c_str())));
  EXPECT_EQ(u.InfoWin->GetSizeX(), 180);
  EXPECT_EQ(u.InfoWin->GetOffsetX(), 844);
  EXPECT_EQ(u.InfoWin->GetOffsetY(), 0);
  EXPECT_EQ(u.InfoText->GetSizeX(), 176);
  EXPECT_TRUE(u.InfoText->GetBufferMade());
  EXPECT_EQ(std::string(u.InfoText->GetText().c_str()), text);
  EXPECT_TRUE(u.IsInfoShown());

  std::vector<int> darkening{u.InfoDarkening()}, opacity{u.InfoOpacity()};
  for (int i = 0; i < 9; ++i) {
    u.InfoUpdate(1, false);
    darkening.push_back(u.InfoDarkening());
    opacity.push_back(u.InfoOpacity());
  }
  EXPECT_EQ(darkening, (std::vector<int>{128, 120, 112, 104, 96, 88, 80, 72, 64, 64}));
  EXPECT_EQ(opacity, (std::vector<int>{0, 16, 32, 48, 64, 80, 96, 112, 128, 128}));
  EXPECT_EQ(u.InfoState(), wsActive);
  for (int i = 0; i < 61; ++i) u.InfoUpdate(1, false);
  EXPECT_EQ(u.InfoState(), wsClosing);
  EXPECT_FALSE(u.IsInfoShown());
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(u.InfoUpdate(1, false));
  EXPECT_EQ(u.InfoOpacity(), 0);
  EXPECT_FALSE(u.InfoUpdate(1, false));
  EXPECT_FALSE(u.InfoWin->GetVisible());
  EXPECT_FALSE(u.InfoText->GetBufferMade());

  // Skipping runs it through in three updates.
  u.ShowInfo(RvString("\x83\x5a\x81\x5b\x83\x75"));
  std::vector<int> states;
  for (int i = 0; i < 3; ++i) {
    u.InfoUpdate(1, true);
    states.push_back(u.InfoState());
  }
  EXPECT_EQ(states, (std::vector<int>{wsActive, wsClosing, wsIdle}));
}

TEST_F(SelTest, ANoticeLongerThanTheScreenIsCutAtACharacter) {
  TSubWinUnit& u = Unit();
  const std::string text = "a" + Wide(200);
  u.ShowInfo(RvString(text.c_str()));
  // 127 bytes fit: "a" and 63 characters.
  EXPECT_EQ(u.InfoWin->GetSizeX(), 8 * 127 + 4);
  EXPECT_EQ(u.InfoWin->GetOffsetX(), 1024 - (8 * 127 + 4));
  EXPECT_EQ(std::string(u.InfoText->GetText().c_str()), text.substr(0, 127));
  // Empty: a strip of 4 pixels, nothing to draw.
  u.ShowInfo(RvString(""));
  EXPECT_EQ(u.InfoWin->GetSizeX(), 4);
  EXPECT_TRUE(u.IsInfoBusy());
  u.HideInfo();
  EXPECT_FALSE(u.IsInfoBusy());
  // Shown at the end of the unit's life: its buffer goes with the unit.
  u.ShowInfo(RvString(text.c_str()));
}

}  // namespace

namespace {

// ---- Pictures at rest ------------------------------------------------------------------

std::uint64_t PictureHash(TLuRGBBits& image) {
  std::uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) {
      h ^= image.PGet(x, y) & 0xFFFFFFu;
      h *= 1099511628211ull;
    }
  return h;
}

// Each window at rest drawn at its place over the same patterned page, with
// the stub glyphs: a change of what any of them draws shows here.
TEST_F(SelTest, EachWindowAtRestDrawsItsKnownPicture) {
  TSubWinUnit& u = Choices({"\x82\xa0\x82\xa2", "\x82\xa4", "", "\x82\xa6\x82\xa8\x82\xaa"});
  GameStat = TGameStat();
  GameStat.FMonth = 12;
  GameStat.FDay = 31;
  GameStat.FHour = 23;
  GameStat.FMinute = 59;
  u.SyncCalendar();
  u.ShowDate(true);
  u.ShowTime(true);
  u.ShowPlace(1);
  for (int i = 0; i < 9; ++i) u.PlaceUpdate(1, false);
  u.SetSelWinPosition(-1);
  u.SetSelFrameVisible(true);
  u.ShowSelWin(true);
  u.SetChoiceFocus(3);

  const struct {
    const char* what;
    TLuRGBPanel* panel;
    std::uint64_t hash;
  } cases[] = {
      {"date", u.DateWin, 0x7f3ea986881e5d4eull},
      {"clock", u.TimeWin, 0xa0181e82a1a693abull},
      {"place plate", u.PlaceWin, 0x05b7bb27c9e3bd83ull},
      {"choices", u.SelWin, 0x57423ee81a4c8231ull},
  };
  TLuRGBBits page(nullptr);
  page.SetBitDepth(bd32);
  page.Resize(1024, 576);
  ASSERT_TRUE(page.Create());
  for (const auto& c : cases) {
    for (int y = 0; y < 576; ++y)
      for (int x = 0; x < 1024; ++x)
        page.PSet(x, y,
                  static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFF) * 0x010101u ^ 0x204060u);
    c.panel->Draw(&page, c.panel->GetOffsetX(), c.panel->GetOffsetY());
    EXPECT_EQ(PictureHash(page), c.hash) << c.what << std::hex << " 0x" << PictureHash(page);
  }
  // What the hashes hold: "12/31" and "23:59" in their digit blocks, the
  // plate at (65, 65).
  using subwindata::BlockColour;
  auto at = [&](int x, int y) { return page.PGet(x, y) & 0xFFFFFFu; };
  for (TLuRGBPanel* p : {u.DateWin, u.TimeWin, u.PlaceWin})
    p->Draw(&page, p->GetOffsetX(), p->GetOffsetY());
  EXPECT_EQ(at(5, 6), BlockColour("CalDateNum.png", 1));
  EXPECT_EQ(at(16 + 12, 6), BlockColour("CalDateNum.png", 2));
  EXPECT_EQ(at(41 + 5, 6), BlockColour("CalDateNum.png", 3));
  EXPECT_EQ(at(57 + 20, 6), BlockColour("CalDateNum.png", 1));
  EXPECT_EQ(at(943 + 5, 5), BlockColour("CalTimeNum.png", 2));
  EXPECT_EQ(at(943 + 10 + 20, 5), BlockColour("CalTimeNum.png", 3));
  EXPECT_EQ(at(943 + 59 + 20, 5), BlockColour("CalTimeNum.png", 9));
  EXPECT_EQ(at(65 + 5, 65 + 5), BlockColour("AvgPlace01.png", 0));
  GameStat = TGameStat();
}

// The unit's own glyph makers over the real fonts: the choice and the
// notice have ink where their characters stand.
TEST_F(SelTest, WithTheRealFontsChoicesAndNoticesHaveInk) {
  TSubWinUnit& u = Made();
  ASSERT_TRUE(u.Init(&files));
  u.SetChoice(0, RvString(Wide(5).c_str()));
  EXPECT_TRUE(HasInk(u.SelTextPlane(0), 2, 2, 7 * 32, 32));
  EXPECT_FALSE(HasInk(u.SelTextPlane(0), 2 + 7 * 32 + 2, 0, 836 - 7 * 32 - 4, 36));
  EXPECT_TRUE(HasInk(u.SelShadowPlane(0), 0, 0, 836, 36));
  // "セーブしました": 14 bytes, 112 pixels of the 16-pixel face.
  u.ShowInfo(RvString("\x83\x5a\x81\x5b\x83\x75\x82\xb5\x82\xdc\x82\xb5\x82\xbd"));
  ASSERT_NE(u.InfoText->GetAlpha(), nullptr);
  EXPECT_TRUE(HasInk(u.InfoText->GetAlpha(), 0, 0, 112, 16));
  // At rest over a grey page: the strip at half brightness, the text white.
  for (int i = 0; i < 9; ++i) u.InfoUpdate(1, false);
  TLuRGBBits page(nullptr);
  page.SetBitDepth(bd32);
  page.Resize(1024, 576);
  ASSERT_TRUE(page.Create());
  page.LuBoxFill(0, 0, 1023, 575, 0x808080);
  u.InfoWin->Draw(&page, u.InfoWin->GetOffsetX(), u.InfoWin->GetOffsetY());
  EXPECT_EQ(page.PGet(1024 - 116 + 1, 1) & 0xFFFFFF, 0x404040u);
  EXPECT_EQ(page.PGet(1024 - 116 - 1, 1) & 0xFFFFFF, 0x808080u);
  int white = 0;
  for (int y = 2; y < 18; ++y)
    for (int x = 1024 - 114; x < 1024 - 2; ++x) white += (page.PGet(x, y) & 0xFFFFFF) == 0xFFFFFFu;
  EXPECT_GT(white, 20);
}

}  // namespace
