// The system menu: its fades and the focus they give, the focus walks over
// disabled entries, the pointer, choosing and cancelling, and its drawing.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/Lurgbbits.h"
#include "screens/Usubwin.h"
#include "support/SubwinFixture.h"

namespace {

std::vector<int> g_sounds;
void RecordSound(int index) {
  g_sounds.push_back(index);
}

class MenuTest : public subwintest::SubwinTest {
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

  // The unit with every entry enabled, the menu shown at once and the
  // callback counting its calls.
  TSubWinUnit& Shown() {
    TSubWinUnit& u = Unit();
    for (int i = 0; i < TSubWinUnit::kMenuButtons; ++i) u.SetMenuEnabled(i, true);
    u.SetMenuWinCallback(RvMethodCallback0<MenuTest, void>(this, &MenuTest::Called));
    u.ShowMenu(true);
    g_sounds.clear();
    return u;
  }
  void Called() {
    ++calls;
    results.push_back(Unit().GetMenuResult());
  }
  int FocusedButtons() {
    int n = 0;
    for (int i = 0; i < TSubWinUnit::kMenuButtons; ++i) n += Unit().MenuButton(i)->GetFocus();
    return n;
  }

  int calls = 0;
  std::vector<int> results;
};

TEST_F(MenuTest, InitLeavesItHiddenIdleWithTheLastEntryDisabled) {
  TSubWinUnit& u = Unit();
  EXPECT_FALSE(u.MenuWin->GetVisible());
  EXPECT_FALSE(u.IsMenuBusy());
  EXPECT_EQ(u.MenuDefaultFocus(), -1);
  EXPECT_EQ(u.GetMenuResult(), -1);
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(u.MenuButton(i)->GetEnabled()) << i;
  EXPECT_FALSE(u.IsMenuEnabled(9));
  EXPECT_FALSE(u.MenuButton(9)->GetEnabled());
  // Entries outside the ten are ignored.
  u.SetMenuEnabled(10, true);
  u.SetMenuEnabled(-1, true);
  EXPECT_FALSE(u.IsMenuEnabled(10));
}

// Opening: eight steps darkening 128 .. 64 and bringing the buttons in,
// and a ninth that gives the default focus; closing runs the other way and
// hides the menu on its ninth step.
TEST_F(MenuTest, FadesDarkenAndGiveTheDefaultFocusOnTheNinthUpdate) {
  TSubWinUnit& u = Unit();
  u.SetMenuDefaultFocus(3);
  u.SetMenuFocus(5);
  EXPECT_TRUE(u.ShowMenu(false));
  EXPECT_TRUE(u.MenuWin->GetVisible());
  EXPECT_EQ(u.MenuFocus(), -1);
  for (int step = 0; step <= 8; ++step) {
    EXPECT_EQ(u.MenuStep(), step);
    EXPECT_EQ(u.MenuTone(), 128 - 8 * step) << step;
    EXPECT_EQ(u.MenuButtonOpacity(), 16 * step) << step;
    EXPECT_EQ(u.MenuFocus(), -1) << step;
    EXPECT_EQ(FocusedButtons(), 0) << step;
    // Nothing moves the focus or chooses while it fades.
    u.MenuFocusDown();
    u.MenuChoose();
    u.MenuCancel();
    EXPECT_EQ(u.MenuUpdate(), step < 8) << step;
  }
  EXPECT_EQ(u.MenuFocus(), 3);
  EXPECT_TRUE(u.MenuButton(3)->GetFocus());
  EXPECT_EQ(FocusedButtons(), 1);
  EXPECT_EQ(u.MenuTone(), 64);
  EXPECT_EQ(u.MenuButtonOpacity(), 128);
  EXPECT_TRUE(g_sounds.empty());

  EXPECT_TRUE(u.HideMenu(false));
  EXPECT_EQ(u.MenuFocus(), -1);
  for (int step = 0; step <= 8; ++step) {
    EXPECT_TRUE(u.MenuWin->GetVisible()) << step;
    EXPECT_EQ(u.MenuTone(), 64 + 8 * step) << step;
    EXPECT_EQ(u.MenuButtonOpacity(), 128 - 16 * step) << step;
    EXPECT_EQ(u.MenuUpdate(), step < 8) << step;
  }
  EXPECT_FALSE(u.MenuWin->GetVisible());
  // An idle menu takes no steps.
  EXPECT_FALSE(u.MenuUpdate());
  EXPECT_EQ(u.MenuStep(), 8);
}

TEST_F(MenuTest, DefaultFocusOutsideTheEntriesMeansNone) {
  TSubWinUnit& u = Unit();
  const struct { int entry, stored; } cases[] = {{12, -1}, {10, -1}, {-3, -1}, {0, 0}, {9, 9}};
  for (const auto& c : cases) {
    u.SetMenuDefaultFocus(c.entry);
    EXPECT_EQ(u.MenuDefaultFocus(), c.stored) << c.entry;
  }
  u.SetMenuDefaultFocus(12);
  u.ShowMenu(true);
  EXPECT_EQ(u.MenuFocus(), -1);
}

TEST_F(MenuTest, FocusWalksPastDisabledEntriesAndWraps) {
  TSubWinUnit& u = Shown();
  for (int entry : {1, 2, 7}) u.SetMenuEnabled(entry, false);
  u.SetMenuFocus(0);
  ASSERT_EQ(u.MenuFocus(), 0);
  u.MenuFocusDown();
  EXPECT_EQ(u.MenuFocus(), 3);
  u.MenuFocusUp();
  EXPECT_EQ(u.MenuFocus(), 0);
  u.MenuFocusUp();
  EXPECT_EQ(u.MenuFocus(), 9);
  u.MenuFocusDown();
  EXPECT_EQ(u.MenuFocus(), 0);
  // From none, down starts at the top and up at the bottom.
  u.SetMenuFocus(-1);
  u.MenuFocusUp();
  EXPECT_EQ(u.MenuFocus(), 9);
  u.SetMenuFocus(-1);
  u.MenuFocusDown();
  EXPECT_EQ(u.MenuFocus(), 0);
  // 8 down passes the disabled 9 only when it is disabled.
  u.SetMenuEnabled(9, false);
  u.SetMenuFocus(8);
  u.MenuFocusDown();
  EXPECT_EQ(u.MenuFocus(), 0);
  // A disabled entry never takes the focus; one outside the ten drops it.
  u.SetMenuFocus(2);
  EXPECT_EQ(u.MenuFocus(), 0);
  EXPECT_EQ(FocusedButtons(), 1);
  u.SetMenuFocus(11);
  EXPECT_EQ(u.MenuFocus(), -1);
  EXPECT_EQ(FocusedButtons(), 0);
  // With every entry disabled the focus stays where it is.
  for (int i = 0; i < TSubWinUnit::kMenuButtons; ++i) u.SetMenuEnabled(i, false);
  u.MenuFocusDown();
  EXPECT_EQ(u.MenuFocus(), -1);
  EXPECT_TRUE(g_sounds.empty());
}

// The form binds the buttons' handlers: the pointer moves the focus with
// the focus sound, a click chooses, a right press anywhere cancels.
TEST_F(MenuTest, PointerFocusesEnabledEntriesOnlyAndClicksChoose) {
  TSubWinUnit& u = Shown();
  u.SetMenuEnabled(4, false);
  u.SetMenuFocus(1);
  u.MenuButton(4)->CallOnMouseEnter();
  EXPECT_EQ(u.MenuFocus(), 1);
  EXPECT_TRUE(g_sounds.empty());
  u.MenuButton(6)->CallOnMouseEnter();
  EXPECT_EQ(u.MenuFocus(), 6);
  EXPECT_EQ(g_sounds, std::vector<int>{3});

  g_sounds.clear();
  u.MenuBtnClick(u.MenuButton(4));  // disabled
  EXPECT_EQ(calls, 0);
  u.MenuButton(2)->CallOnClick();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(u.MenuFocus(), 2);
  EXPECT_EQ(u.GetMenuResult(), 2);
  EXPECT_EQ(g_sounds, std::vector<int>{0});

  g_sounds.clear();
  u.MenuWin->CallOnMouseDown(mbLeft, {}, 10, 10);
  EXPECT_EQ(calls, 1);
  u.MenuButton(0)->CallOnMouseDown(mbRight, {}, 10, 10);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(u.GetMenuResult(), -1);
  EXPECT_EQ(g_sounds, std::vector<int>{1});
}

TEST_F(MenuTest, ChoosingNeedsAUsableFocusAndCallsBackOnce) {
  TSubWinUnit& u = Shown();
  u.MenuChoose();  // no focus
  EXPECT_EQ(calls, 0);
  u.SetMenuFocus(5);
  u.SetMenuEnabled(5, false);  // the focus stays on a now disabled entry
  u.MenuChoose();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(g_sounds.empty());
  u.SetMenuEnabled(5, true);
  u.MenuChoose();
  u.MenuCancel();
  EXPECT_EQ(results, (std::vector<int>{5, -1}));
  EXPECT_EQ(g_sounds, (std::vector<int>{0, 1}));
  // Without a callback a choice only records its result.
  u.SetMenuWinCallback({});
  u.MenuChoose();
  EXPECT_EQ(u.GetMenuResult(), 5);
  EXPECT_EQ(calls, 2);
}

// The screen under the menu is toned by the step's factor over 128 and the
// buttons drawn at the step's opacity.
TEST_F(MenuTest, DrawingTonesTheScreenAndFadesTheButtons) {
  TSubWinUnit& u = Unit();
  TLuRGBBits dest(nullptr);
  dest.SetBitDepth(bd32);
  dest.Resize(466, 50);
  ASSERT_TRUE(dest.Create());
  dest.LuBoxFill(0, 0, 465, 49, 0x808080);
  u.ShowMenu(true);
  EXPECT_TRUE(u.MenuWinDraw(u.MenuWin, &dest, 0, 0, 0, 0, 466, 50));
  EXPECT_EQ(dest.PGet(10, 10) & 0xFFFFFF, 0x404040u);

  const std::uint32_t normal = subwindata::BlockColour("Menu01.png", 0);
  dest.LuBoxFill(0, 0, 465, 49, 0);
  EXPECT_TRUE(u.MenuPanelDraw(u.MenuButton(0), &dest, 0, 0, 0, 0, 466, 50));
  EXPECT_EQ(dest.PGet(10, 10) & 0xFFFFFF, normal);

  // Opening, step 4: a factor of 96 and half the buttons' opacity.
  u.HideMenu(true);
  u.ShowMenu(false);
  for (int i = 0; i < 4; ++i) u.MenuUpdate();
  dest.LuBoxFill(0, 0, 465, 49, 0x808080);
  u.MenuWinDraw(u.MenuWin, &dest, 0, 0, 0, 0, 466, 50);
  EXPECT_EQ(dest.PGet(10, 10) & 0xFFFFFF, 0x606060u);
  dest.LuBoxFill(0, 0, 465, 49, 0);
  u.MenuPanelDraw(u.MenuButton(0), &dest, 0, 0, 0, 0, 466, 50);
  const std::uint32_t half = dest.PGet(10, 10) & 0xFFFFFF;
  for (int shift : {0, 8, 16}) {
    const int want = static_cast<int>((normal >> shift) & 0xFF) / 2;
    EXPECT_NEAR(static_cast<int>((half >> shift) & 0xFF), want, 1) << shift;
  }
}

}  // namespace
