// The novel window: typing with its outline kept exact step by step, text
// shown at once, ruby and its slots, the wait marks after the last
// character, the fades' darkening, its events, the signs, and its look.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "screens/Umestext.h"
#include "screens/Usubwin.h"
#include "support/SubwinFixture.h"
#include "support/SubwinPicture.h"
#include "support/TextWindowData.h"

namespace {

using textwindowtest::Rv;
using textwindowtest::Wide;

using subwintest::HasInk;

constexpr int kLineY0 = 18;  // rows of line n: 52n + 18 ..
constexpr int kRubyY0 = 8;   // rows of its ruby: 52n + 8 .. 52n + 17

class NovelWinTest : public subwintest::SubwinTest {
 protected:
  // Columns of novel line n that show in the text plane, from the left up
  // to the first empty one.
  int Shown(int line) {
    const TLuAlpha* plane = Unit().NovelTextPlane();
    int n = 0;
    while (n < 26 && HasInk(plane, 2 + 32 * n, 52 * line + kLineY0, 32, 32)) ++n;
    return n;
  }
  // The outline plane equals a shadow of the whole text plane, byte for byte.
  bool OutlineExact() {
    return textwindowtest::IsWholeOutline(Unit().NovelTextPlane(), Unit().NovelShadowPlane());
  }
  // The darkening factor NovelWinDraw applies now: over a grey of 0x80 each
  // channel becomes the factor itself.
  int Darkening() {
    TLuRGBBits dest(nullptr);
    dest.SetBitDepth(bd32);
    dest.Resize(8, 8);
    EXPECT_TRUE(dest.Create());
    dest.LuBoxFill(0, 0, 7, 7, 0x808080);
    EXPECT_TRUE(Unit().NovelWinDraw(Unit().NovelWin, &dest, 0, 0, 0, 0, 8, 8));
    return static_cast<int>(dest.PGet(3, 3) & 0xFF);
  }

 public:
  bool Event(int code) {
    events.push_back(code);
    return true;
  }
  std::vector<int> events;
};

// A page of nine lines, each with ruby standing over it before it types,
// one ruby reaching past the plane's left edge: after every typing step the
// outline kept box by box is the outline of the whole plane.
TEST_F(NovelWinTest, TypingRevealsAColumnAStepAndKeepsTheOutlineExact) {
  TSubWinUnit& u = Unit();
  u.ShowNovelWin(true);
  // Sixteen ruby characters over one base: a gap of -7 puts the first
  // ruby character left of the plane.
  u.AddNovelRuby(0, 0, Rv(Wide(16)), 1);
  EXPECT_TRUE(OutlineExact());
  for (int line = 0; line < TSubWinUnit::kNovelLines; ++line) {
    if (line > 0) {
      u.NovelNewLine();
      u.AddNovelRuby(line, line, Rv(Wide(3)), 2);
    }
    const int length = line == 4 ? 26 : 7 + line;  // line 4 ends in a line-end character
    std::string text = Wide(length == 26 ? 25 : length, line);
    if (length == 26) text += "\x81\x42";  // "。"
    // At speed 250 a tick adds 100: columns show after ticks 3, 5, 8, 10 ..
    EXPECT_TRUE(u.AddNovelText(250, Rv(text)));
    EXPECT_TRUE(u.IsNovelWinTyping());
    EXPECT_EQ(u.NovelColumn(), length);
    for (int tick = 1; u.IsNovelWinBusy(); ++tick) {
      u.NovelWinUpdate(1, false);
      ASSERT_EQ(Shown(line), std::min(length, tick * 100 / 250)) << line << " tick " << tick;
      ASSERT_TRUE(OutlineExact()) << line << " tick " << tick;
      ASSERT_LT(tick, 100);
    }
    EXPECT_EQ(Shown(line), length);
  }
  // The tenth line is not taken.
  u.NovelNewLine();
  EXPECT_FALSE(u.AddNovelText(0, Rv(Wide(3))));
  EXPECT_EQ(u.NovelColumn(), 0);
  EXPECT_EQ(u.NovelLine(), TSubWinUnit::kNovelLines);
}

TEST_F(NovelWinTest, HiddenOrAtOnceTextShowsWithItsOutlineAndFinishEndsTyping) {
  TSubWinUnit& u = Unit();
  // Hidden: drawn in full at any speed, the outline with it.
  EXPECT_FALSE(u.AddNovelText(500, Rv(Wide(4))));
  EXPECT_EQ(Shown(0), 4);
  EXPECT_TRUE(HasInk(u.NovelShadowPlane(), 2, kLineY0, 32, 32));
  EXPECT_TRUE(OutlineExact());

  u.ShowNovelWin(true);
  u.NovelNewLine();
  EXPECT_FALSE(u.AddNovelText(0, Rv(Wide(5))));
  EXPECT_EQ(Shown(1), 5);
  // A negative speed from a script shows at once rather than never.
  u.NovelNewLine();
  EXPECT_FALSE(u.AddNovelText(-3, Rv(Wide(2))));
  EXPECT_EQ(Shown(2), 2);

  // A second chunk types on from where the first ended; finish shows the
  // whole line and its outline.
  u.AddNovelText(500, Rv(Wide(3, 10)));
  EXPECT_EQ(u.NovelChunkStart(), 2);
  u.NovelWinUpdate(5, false);
  EXPECT_EQ(Shown(2), 3);
  EXPECT_FALSE(u.NovelWinUpdate(1, true));
  EXPECT_EQ(Shown(2), 5);
  EXPECT_TRUE(OutlineExact());
  EXPECT_EQ(std::string(u.NovelCell(2)), Wide(2) + Wide(3, 10));

  u.ClearNovelText();
  EXPECT_EQ(u.NovelLine(), 0);
  EXPECT_EQ(u.NovelColumn(), 0);
  EXPECT_EQ(u.NovelCell(1)[0], '\0');
  EXPECT_FALSE(HasInk(u.NovelTextPlane(), 0, 0, 836, 484));
  EXPECT_FALSE(HasInk(u.NovelShadowPlane(), 0, 0, 836, 484));
}

TEST_F(NovelWinTest, RubySpreadsOverItsBaseAndFillsSixteenSlots) {
  TSubWinUnit& u = Unit();
  // Three ruby characters over two base characters at column 3 of line 1:
  // a gap of (64 - 30) / 4 = 8, characters at 8, 26 and 44 from 32 x 3 + 2.
  u.AddNovelRuby(3, 1, Rv(Wide(3)), 2);
  const int x0 = 32 * 3 + 2;
  const int y = 52 + kRubyY0;
  for (int offset : {8, 26, 44}) EXPECT_TRUE(HasInk(u.NovelTextPlane(), x0 + offset, y, 10, 10));
  for (int gap : {0, 18, 36, 54}) EXPECT_FALSE(HasInk(u.NovelTextPlane(), x0 + gap, y, 8, 10));
  EXPECT_TRUE(OutlineExact());
  EXPECT_EQ(u.RubyCount(), 1);
  EXPECT_EQ(std::string(u.RubySlot(0).text), Wide(3));

  // Texts are cut to the slot's 32 bytes at a character boundary; places
  // from a save are kept on the page.
  const struct {
    std::string ruby;
    int column, line, length;
    std::string slot;
    int keptColumn, keptLine, keptLength;
  } cases[] = {
      {"a" + Wide(16), 0, 0, 1, "a" + Wide(15), 0, 0, 1},  // 33 bytes: the last character goes
      {Wide(17), 1, 2, 3, Wide(16), 1, 2, 3},
      {"ab" + Wide(15), 25, 8, 26, "ab" + Wide(15), 25, 8, 26},  // exactly 32
      {Wide(2), INT_MAX, INT_MIN, INT_MAX, Wide(2), 25, 0, 26},
      {Wide(1), -7, 99, -1, Wide(1), 0, 8, 0},
      {"", 4, 4, 4, "", 4, 4, 4},
  };
  int slot = 1;
  for (const auto& c : cases) {
    u.AddNovelRuby(c.column, c.line, Rv(c.ruby), c.length);
    const TSubWinUnit::TRubySlot& s = u.RubySlot(slot++);
    EXPECT_EQ(std::string(s.text), c.slot) << c.ruby.size();
    EXPECT_EQ(s.text[kRubyMaxBytes], '\0');
    EXPECT_EQ(s.column, c.keptColumn);
    EXPECT_EQ(s.line, c.keptLine);
    EXPECT_EQ(s.length, c.keptLength);
  }
  while (u.RubyCount() < 16) u.AddNovelRuby(0, 5, Rv(Wide(1)), 1);
  EXPECT_TRUE(OutlineExact());
  // The seventeenth is ignored; a new page makes room again.
  u.AddNovelRuby(10, 7, Rv(Wide(2)), 2);
  EXPECT_EQ(u.RubyCount(), 16);
  EXPECT_FALSE(HasInk(u.NovelTextPlane(), 32 * 10 + 2, 52 * 7 + kRubyY0, 64, 10));
  u.ClearNovelText();
  EXPECT_EQ(u.RubyCount(), 0);
  EXPECT_EQ(u.RubySlot(3).text[0], '\0');
  u.AddNovelRuby(10, 7, Rv(Wide(2)), 2);
  EXPECT_EQ(u.RubyCount(), 1);
  EXPECT_TRUE(HasInk(u.NovelTextPlane(), 32 * 10 + 2, 52 * 7 + kRubyY0, 64, 10));
}

TEST_F(NovelWinTest, TheWaitMarkFollowsTheLastCharacterUnlessAutoOrSkipRuns) {
  TSubWinUnit& u = Unit();
  // Hidden: stored and placed, not shown.
  EXPECT_FALSE(u.SetNovelWaitMark(true, 0));
  u.ShowNovelWin(true);
  EXPECT_TRUE(u.NovelKeyWait->GetVisible());
  u.NovelNewLine();
  u.NovelNewLine();
  u.AddNovelText(0, Rv(Wide(10)));
  EXPECT_TRUE(u.SetNovelWaitMark(true, 0));
  EXPECT_EQ(u.NovelKeyWait->GetOffsetX(), 418);  // 96 + 2 + 320
  EXPECT_EQ(u.NovelKeyWait->GetOffsetY(), 168);  // 46 + 104 + 18
  EXPECT_TRUE(u.NovelKeyWait->GetVisible());
  EXPECT_FALSE(u.NovelPageWait->GetVisible());

  // The page mark stands at the same place.
  u.SetNovelWaitMark(true, 1);
  EXPECT_FALSE(u.NovelKeyWait->GetVisible());
  EXPECT_TRUE(u.NovelPageWait->GetVisible());
  EXPECT_EQ(u.NovelPageWait->GetOffsetX(), 418);

  // Skip or auto hides it; turning them off while idle and shown brings it
  // back.
  u.SetSkipSign(true);
  EXPECT_FALSE(u.NovelPageWait->GetVisible());
  u.SetAutoSign(true);
  u.SetSkipSign(false);
  EXPECT_FALSE(u.NovelPageWait->GetVisible());
  u.SetAutoSign(false);
  EXPECT_TRUE(u.NovelPageWait->GetVisible());

  // An opening hides both until its end, which applies the rule.
  u.HideNovelWin(true);
  u.ShowNovelWin(false);
  EXPECT_FALSE(u.NovelPageWait->GetVisible());
  for (int i = 0; i < 6; ++i) u.NovelWinUpdate(1, false);
  EXPECT_TRUE(u.NovelPageWait->GetVisible());
  u.SetNovelWaitMark(false, 0);
  EXPECT_FALSE(u.NovelKeyWait->GetVisible());
  EXPECT_FALSE(u.NovelPageWait->GetVisible());
}

TEST_F(NovelWinTest, FadesDarkenByTwelveOrThirteenLevelsAStep) {
  TSubWinUnit& u = Unit();
  EXPECT_TRUE(u.ShowNovelWin(false));
  EXPECT_TRUE(u.NovelWin->GetVisible());
  EXPECT_FALSE(u.NovelText->GetVisible());
  const int opening[] = {128, 116, 103, 90, 77, 64};
  for (int step = 0; step < 6; ++step) {
    EXPECT_EQ(Darkening(), opening[step]) << step;
    EXPECT_EQ(u.NovelWinUpdate(1, false), step < 5) << step;
  }
  EXPECT_TRUE(u.NovelText->GetVisible() && u.NovelShadow->GetVisible());
  EXPECT_TRUE(u.IsNovelWinShown());
  EXPECT_EQ(Darkening(), 64);

  EXPECT_TRUE(u.HideNovelWin(false));
  EXPECT_FALSE(u.IsNovelWinShown());
  EXPECT_FALSE(u.NovelText->GetVisible());
  const int closing[] = {64, 77, 90, 103, 116, 128};
  for (int step = 0; step < 6; ++step) {
    EXPECT_EQ(Darkening(), closing[step]) << step;
    EXPECT_EQ(u.NovelWinUpdate(1, false), step < 5) << step;
  }
  EXPECT_FALSE(u.NovelWin->GetVisible());
  EXPECT_TRUE(u.NovelText->GetVisible());  // ready for the next opening

  // Finish ends a fade at once; hiding at once leaves no fade.
  u.ShowNovelWin(false);
  EXPECT_FALSE(u.NovelWinUpdate(1, true));
  EXPECT_TRUE(u.NovelText->GetVisible());
  EXPECT_FALSE(u.HideNovelWin(true));
  EXPECT_FALSE(u.NovelWin->GetVisible());
}

TEST_F(NovelWinTest, ClicksReportTheirButtonAndTheSignsFollowTheirFlags) {
  TSubWinUnit& u = Unit();
  u.SetNovelWinCallback(RvMethodCallback1<NovelWinTest, bool, int>(this, &NovelWinTest::Event));
  for (TMouseButton b : {mbLeft, mbRight, mbMiddle})
    u.NovelWinMouseDown(u.NovelWin, b, TShiftState{}, 10, 10);
  EXPECT_EQ(events, (std::vector<int>{seLeftClick, seRightClick, seMiddleClick}));

  u.SetAutoSign(true);
  EXPECT_TRUE(u.AutoSign->GetVisible());
  EXPECT_FALSE(u.SkipSign->GetVisible());
  EXPECT_EQ(u.AutoSign->GetOffsetX(), 807);
  EXPECT_EQ(u.AutoSign->GetOffsetY(), 514);
  u.SetSkipSign(true);
  EXPECT_EQ(u.SkipSign->GetOffsetX(), 835);
  EXPECT_EQ(u.SkipSign->GetOffsetY(), 516);
  EXPECT_TRUE(u.AutoSign->GetVisible() && u.SkipSign->GetVisible());
  u.SetAutoSign(false);
  EXPECT_FALSE(u.AutoSign->GetVisible());
  EXPECT_TRUE(u.SkipSign->GetVisible());

  // The glossary sign shows only with the message window, never with the
  // novel window.
  u.HideMesWin(true);
  u.ShowNovelWin(true);
  u.SetDictSign(true);
  EXPECT_TRUE(u.DictOn());
  EXPECT_FALSE(u.DictSign->GetVisible());
  u.ShowMesWin(true);
  u.SetDictSign(true);
  EXPECT_TRUE(u.DictSign->GetVisible());
  u.SetDictSign(false);
  EXPECT_FALSE(u.DictSign->GetVisible());
}

// At rest over the scene: the picture halved, white text, a black outline
// two pixels right of and below it, the key mark after the text.
TEST_F(NovelWinTest, AtRestOverTheSceneItLooksTheSame) {
  TSubWinUnit& u = Unit();
  subwintest::WindowPicture picture;
  u.AttachNovelWin(picture.Root());
  u.ShowNovelWin(true);
  u.AddNovelText(0, Rv(Wide(6)));
  u.AddNovelRuby(1, 0, Rv(Wide(2)), 2);
  u.NovelNewLine();
  u.AddNovelText(0, Rv(Wide(3, 6)));
  u.SetNovelWaitMark(true, 0);
  ASSERT_TRUE(picture.Draw());
  TLuRGBBits& d = picture.Dest();
  const auto half = [](std::uint32_t p) { return (p >> 1) & 0x7F7F7F; };
  EXPECT_EQ(d.PGet(10, 10) & 0xFFFFFF, half(subwintest::BackgroundPixel(10, 10)));
  // The first character's box: x 96 + 2 + 2 .., y 46 + 18 + 2 ..
  EXPECT_EQ(d.PGet(96 + 2 + 10, 46 + 18 + 10) & 0xFFFFFF, 0xFFFFFFu);
  // Its outline's last column, beyond the text.
  EXPECT_EQ(d.PGet(96 + 2 + 29 + 3, 46 + 18 + 10) & 0xFFFFFF, 0u);
  // The key mark's first block after the ninth column of line 1.
  EXPECT_EQ(d.PGet(96 + 2 + 96 + 5, 46 + 52 + 18 + 5) & 0xFFFFFF,
            subwindata::BlockColour("MesWait.png", 0));
  EXPECT_EQ(picture.Hash(), 0x72042958dbd5c625ull);
  u.DetachNovelWin();
}

// The unit's own makers draw with the real fonts.
TEST_F(NovelWinTest, TheRealMinchoFaceDrawsThePage) {
  TSubWinUnit& u = Made();
  ASSERT_TRUE(u.Init(&files));
  u.ShowNovelWin(true);
  u.AddNovelText(0, Rv(Wide(3)));
  u.AddNovelRuby(0, 0, Rv(Wide(2)), 1);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(HasInk(u.NovelTextPlane(), 2 + 32 * c, 18, 32, 32)) << c;
  EXPECT_FALSE(HasInk(u.NovelTextPlane(), 2 + 32 * 3, 18, 32, 32));
  EXPECT_TRUE(HasInk(u.NovelTextPlane(), 2, kRubyY0, 32, 10));
  EXPECT_TRUE(OutlineExact());
  EXPECT_TRUE(HasInk(u.NovelShadowPlane(), 0, 16, 40, 36));
}

}  // namespace
