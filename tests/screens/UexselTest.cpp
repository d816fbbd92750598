// The extra-selection window: the events it reports to the scene through
// its opening, while shown and through its closing, its fades a step an
// update, the fast path, and the mouse.
#include "screens/Uexsel.h"

#include <gtest/gtest.h>

#include <vector>

#include "archive/Rvfileman.h"
#include "support/FormDump.h"
#include "support/Tempfolder.h"

namespace {

// Records reported codes in arrival order and accepts each one by returning true.
struct Owner {
  bool Handle(int code) {
    codes.push_back(code);
    return true;
  }
  // Swapping with an empty vector hands over the codes and clears the record in one step, so an
  // expectation sees just the events since the previous Take.
  std::vector<int> Take() {
    std::vector<int> c;
    c.swap(codes);
    return c;
  }
  std::vector<int> codes;
};

using Codes = std::vector<int>;

class ExSel : public ::testing::Test {
 protected:
  // A failed ASSERT_TRUE leaves SetUp at once and the test body is skipped, but TearDown still
  // runs. The callback holds the address of owner_, which has to stay in place while the unit can
  // report.
  void SetUp() override {
    files_.InitDir(folder_.path().c_str());
    ASSERT_TRUE(unit_.Init(&files_));
    unit_.Attach(&parent_);
    unit_.SetCallback(RvMethodCallback1<Owner, bool, int>(&owner_, &Owner::Handle));
  }
  void TearDown() override {
    unit_.Detach();
    unit_.Release();
  }

  testsupport::Tempfolder folder_;
  RvFileMan files_;
  TLuRGBPanel parent_{nullptr};
  TExSelUnit unit_{nullptr};
  Owner owner_;
};

// The decision is reported inside Open itself, before the first update. After that an update adds
// one seClosed whether it carries 1 tick or 5, so two updates give two codes. Close(true) hides
// the window within the call and returns false, and later updates report nothing.
TEST_F(ExSel, AnImmediateOpeningDecidesZeroAtOnceAndReportsClosedAtEveryUpdateUntilClosed) {
  EXPECT_TRUE(unit_.Open(true));
  EXPECT_EQ(owner_.Take(), Codes{seDecided});
  EXPECT_EQ(unit_.GetResult(), 0);
  EXPECT_EQ(unit_.State(), wsActive);
  EXPECT_TRUE(unit_.ExSelWin->GetVisible());
  EXPECT_TRUE(unit_.UpdateProc(1, false));
  EXPECT_TRUE(unit_.UpdateProc(5, false));
  EXPECT_EQ(owner_.Take(), (Codes{seClosed, seClosed}));

  EXPECT_FALSE(unit_.Close(true));
  EXPECT_FALSE(unit_.ExSelWin->GetVisible());
  EXPECT_FALSE(unit_.UpdateProc(1, false));
  EXPECT_TRUE(owner_.Take().empty());
}

// Sixteen updates a fade whatever the ticks; the cover rises 0..128 and
// falls back, and the decision comes with the last step of the fade-in.
TEST_F(ExSel, EachFadeTakesSixteenUpdates) {
  // One step is 128 / 16 = 8, so the first update gives 8 and the fifteenth 120. The result stays
  // -1 until the sixteenth, which also makes the window active.
  EXPECT_TRUE(unit_.Open(false));
  EXPECT_EQ(unit_.GetResult(), -1);
  EXPECT_EQ(unit_.CoverOpacity(), 0);
  std::vector<int> opacity;
  for (int i = 0; i < 15; ++i) {
    // Ticks of 40 and 1 are mixed to show that a step depends on the update and not on its ticks.
    EXPECT_TRUE(unit_.UpdateProc(i % 3 == 0 ? 40 : 1, false));
    opacity.push_back(unit_.CoverOpacity());
  }
  EXPECT_EQ(unit_.State(), wsOpening);
  EXPECT_TRUE(owner_.Take().empty());
  EXPECT_EQ(opacity.front(), 8);
  EXPECT_EQ(opacity.back(), 120);
  unit_.UpdateProc(1, false);
  EXPECT_EQ(owner_.Take(), Codes{seDecided});
  EXPECT_EQ(unit_.State(), wsActive);
  EXPECT_EQ(unit_.GetResult(), 0);

  EXPECT_TRUE(unit_.Close(false));
  EXPECT_EQ(unit_.CoverOpacity(), 128);
  // Falling from 128, fifteen steps leave 128 - 15 x 8 = 8, with the window still visible. The
  // sixteenth hides it and returns false.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(unit_.UpdateProc(1, false));
  EXPECT_EQ(unit_.CoverOpacity(), 8);
  EXPECT_TRUE(unit_.ExSelWin->GetVisible());
  EXPECT_FALSE(unit_.UpdateProc(1, false));
  EXPECT_FALSE(unit_.ExSelWin->GetVisible());
  EXPECT_TRUE(owner_.Take().empty());
}

TEST_F(ExSel, AFastUpdateEndsEitherFadeAtOnce) {
  unit_.Open(false);
  unit_.UpdateProc(1, false);
  // One ordinary step has been taken, so this update skips the fifteen that remain and still
  // reports the decision.
  unit_.UpdateProc(1, true);
  EXPECT_EQ(owner_.Take(), Codes{seDecided});
  EXPECT_EQ(unit_.State(), wsActive);
  unit_.Close(false);
  EXPECT_FALSE(unit_.UpdateProc(1, true));
  EXPECT_FALSE(unit_.ExSelWin->GetVisible());
}

TEST_F(ExSel, ANegativeKindLeavesTheKindAndTheMouseReportsLeftAndRightOnly) {
  EXPECT_EQ(unit_.GetKind(), 0);
  unit_.SetKind(4);
  unit_.SetKind(-1);
  EXPECT_EQ(unit_.GetKind(), 4);
  unit_.SetKind(0);
  EXPECT_EQ(unit_.GetKind(), 0);

  unit_.Open(true);
  owner_.Take();
  unit_.ExSelWinMouseDown(unit_.ExSelWin, mbLeft, {}, 10, 10);
  unit_.ExSelWinMouseDown(unit_.ExSelWin, mbMiddle, {}, 10, 10);
  // The middle press before this one must leave no code between the left and the right.
  unit_.ExSelWinMouseDown(unit_.ExSelWin, mbRight, {}, 10, 10);
  EXPECT_EQ(owner_.Take(), (Codes{seLeftClick, seRightClick}));
  // Without an owner nothing is reported and nothing fails.
  unit_.SetCallback({});
  EXPECT_NO_THROW(unit_.UpdateProc(1, false));
}

TEST(ExSelForm, TheDefinitionBuildsAHiddenFullScreenCover) {
  TExSelUnit unit(nullptr);
  EXPECT_EQ(formtest::ChangedProperties(&unit),
            "ExSelWin: TLuRGBPanel Visible=False AutoSize=False SizeX=1024 SizeY=576 "
            "OnMouseDown=ExSelWinMouseDown OnDraw=ExSelPanelDraw\n");
}

}  // namespace
