/*
 * Checks that a button shows the right block of its picture for its state (normal, focused,
 * selected, down, disabled) and steps through that state's blocks on each tick. The blocks of all
 * states lie in one run, so a state's first block is the sum of the pattern counts before it. The
 * fixture builds a root and a button; a test sets counts and state, calls Start to create the tree
 * and attach the event log, then drives the root with ticks or pointer calls. Pointer positions
 * are in root coordinates.
 */
#include "widgets/Lurgbbtn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/PanelFixture.h"

namespace {

using paneltest::EventLog;

// A created root of 200 x 100 with the button under test at (10, 10), 98 x 31.
class Buttons : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = std::make_unique<TComponent>(nullptr);
    root = new TLuRGBPanel(owner.get());
    root->SetAutoSize(false);
    root->SetSizeX(200);
    root->SetSizeY(100);
    // Made without a parent, the button gets its own 98 x 31 size; the constructor that takes a
    // parent leaves it at 640 x 480.
    button = new TLuRGBBtn(owner.get());
    button->SetName("B");
    button->SetOffsetX(10);
    button->SetOffsetY(10);
    button->SetParent(root);
  }
  void Start() {
    // A failed ASSERT here only leaves this helper; the calling test goes on. The log is attached
    // after creation, so creation events stay out of the expected strings.
    ASSERT_TRUE(root->AllCreate());
    log.Attach(button, false);
  }
  // The block after each of n ticks, after the block before them.
  std::string Blocks(int n) {
    std::string out = std::to_string(button->GetBlockIndex());
    for (int i = 0; i < n; ++i) {
      root->Anime();
      out += " " + std::to_string(button->GetBlockIndex());
    }
    return out;
  }
  // Pattern counts normal, focus, selected, down, disabled.
  void Patterns(int n, int f, int s, int d, int x) {
    button->SetPatNormal(n);
    button->SetPatFocus(f);
    button->SetPatSelected(s);
    button->SetPatDown(d);
    button->SetPatDisable(x);
  }

  // Owns root and button, which are plain pointers into it.
  std::unique_ptr<TComponent> owner;
  TLuRGBPanel* root = nullptr;
  TLuRGBBtn* button = nullptr;
  EventLog log;
};

TEST_F(Buttons, Construction) {
  EXPECT_EQ(button->GetSizeX(), 98);
  EXPECT_EQ(button->GetSizeY(), 31);
  EXPECT_EQ(button->GetNumBlock(), 1);
  EXPECT_EQ(button->GetPatNormal(), 1);
  EXPECT_EQ(button->GetAnimeWait(), 1);
  EXPECT_EQ(button->GetAnimeType(), batWraparound);
  EXPECT_TRUE(button->GetEnabled());
  EXPECT_TRUE(button->GetAutoFocus());
  TLuRGBBtn under(nullptr, root);
  EXPECT_EQ(under.GetSizeX(), 640);
  EXPECT_EQ(under.GetSizeY(), 480);
}

TEST_F(Buttons, PatternCountsKeepTheBlockCount) {
  Patterns(1, 2, 0, 1, 0);
  EXPECT_EQ(button->GetNumBlock(), 4);
  // Zero and negative values are ignored here, as a button needs a normal block. The focus count
  // may drop to 0, which leaves 1 + 0 + 0 + 1 + 0 = 2 blocks.
  button->SetPatNormal(0);
  button->SetPatFocus(-1);
  EXPECT_EQ(button->GetPatNormal(), 1);
  EXPECT_EQ(button->GetPatFocus(), 2);
  EXPECT_EQ(button->GetNumBlock(), 4);
  button->SetPatFocus(0);
  EXPECT_EQ(button->GetPatFocus(), 0);
  EXPECT_EQ(button->GetNumBlock(), 2);
  button->SetAnimeWait(-1);
  EXPECT_EQ(button->GetAnimeWait(), 1);
}

TEST_F(Buttons, StatesPerTick) {
  // With counts 1, 1, 2, 1, 1 the selected blocks start at 1 + 1 = 2, so the ticks give 2 3 2 3. A
  // state whose count is 0 falls back to another: selected to down, disabled to focus in the last
  // row.
  struct Case {
    const char* name;
    int n, f, s, d, x;
    int wait;
    TBtnAnimeType type;
    // Applied before the ticks: "focus", "selected", "disabled".
    const char* state;
    int ticks;
    const char* blocks;
  } cases[] = {
      {"normal, one block", 1, 2, 0, 1, 0, 1, batWraparound, "", 3, "0 0 0 0"},
      {"focus wraps", 1, 2, 0, 1, 0, 1, batWraparound, "focus", 4, "1 2 1 2 1"},
      {"round trip over four", 4, 0, 0, 0, 0, 1, batRoundtrip, "", 8, "0 1 2 3 2 1 0 1 2"},
      {"round trip over one", 1, 0, 0, 0, 0, 1, batRoundtrip, "", 3, "0 0 0 0"},
      {"every third tick", 3, 0, 0, 0, 0, 3, batWraparound, "", 7, "0 0 0 1 1 1 2 2"},
      {"wait 0 steps every tick", 2, 0, 0, 0, 0, 0, batWraparound, "", 3, "0 1 0 1"},
      {"selected", 1, 1, 2, 1, 1, 1, batWraparound, "selected", 3, "2 3 2 3"},
      {"selected without its blocks shows down", 1, 1, 0, 2, 0, 1, batWraparound, "selected", 2,
       "2 3 2"},
      {"disabled", 1, 1, 1, 1, 2, 1, batWraparound, "disabled selected", 2, "4 5 4"},
      {"disabled without its blocks", 1, 1, 0, 0, 0, 1, batWraparound, "disabled focus", 1, "1 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the owner, which destroys the last case's panels, so no state carries over between
    // cases.
    SetUp();
    Patterns(c.n, c.f, c.s, c.d, c.x);
    button->SetAnimeWait(c.wait);
    button->SetAnimeType(c.type);
    const std::string state = c.state;
    if (state.find("focus") != std::string::npos) {
      // SetFocus is ignored while AutoFocus is on, so this must come first.
      button->SetAutoFocus(false);
      button->SetFocus(true);
    }
    if (state.find("selected") != std::string::npos) button->SetSelected(true);
    if (state.find("disabled") != std::string::npos) button->SetEnabled(false);
    Start();
    EXPECT_EQ(Blocks(c.ticks), c.blocks);
  }
}

TEST_F(Buttons, PointerMovesTheState) {
  Patterns(1, 2, 0, 1, 0);
  Start();
  root->MouseMove({}, 20, 20);
  EXPECT_EQ(Blocks(4), "1 2 1 2 1");
  root->MouseDown(mbLeft, {}, 20, 20);
  // The down block is 1 + 2 + 0 = 3, and it shows at once, without a tick.
  EXPECT_EQ(button->GetBlockIndex(), 3);
  root->MouseUp(mbLeft, {}, 20, 20);
  EXPECT_EQ(button->GetBlockIndex(), 1);
  root->MouseMove({}, 150, 50);
  EXPECT_EQ(button->GetBlockIndex(), 0);
  EXPECT_EQ(log.Take(), "Enter(B) Move(B) Down(B) Up(B) Click(B) Move(B) Leave(B)");
  // Only a left press sets Pressed: a right press shows no down block.
  root->MouseDown(mbRight, {}, 20, 20);
  EXPECT_EQ(button->GetBlockIndex(), 0);
  root->MouseUp(mbRight, {}, 20, 20);
  // No MouseMove is called here, so Enter and Move come from the release itself; the press alone
  // does not focus the button.
  EXPECT_EQ(log.Take(), "RDown(B) RUp(B) Enter(B) Move(B)");
}

TEST_F(Buttons, DisabledGivesNoClick) {
  Patterns(1, 0, 0, 1, 1);
  button->SetEnabled(false);
  Start();
  EXPECT_EQ(button->GetBlockIndex(), 2);
  root->MouseDown(mbLeft, {}, 20, 20);
  EXPECT_EQ(button->GetBlockIndex(), 2);
  root->MouseUp(mbLeft, {}, 20, 20);
  // Down and Up still reach a disabled button; only Click is missing.
  EXPECT_EQ(log.Take(), "Down(B) Up(B) Enter(B) Move(B)");
}

TEST_F(Buttons, FocusByHandAndStatusClear) {
  Patterns(1, 1, 0, 0, 0);
  Start();
  button->SetFocus(true);  // ignored while AutoFocus is on
  EXPECT_FALSE(button->GetFocus());
  root->MouseMove({}, 20, 20);
  EXPECT_EQ(button->GetBlockIndex(), 1);
  // StatusClear drops the focus; the block follows at the next step.
  root->StatusClear();
  EXPECT_FALSE(button->GetFocus());
  EXPECT_EQ(Blocks(1), "1 0");
  button->SetAutoFocus(false);
  button->SetFocus(true);
  EXPECT_EQ(button->GetBlockIndex(), 1);
  button->SetAutoFocus(false);  // setting it again drops the focus
  EXPECT_EQ(button->GetBlockIndex(), 0);
}

TEST_F(Buttons, HiddenButtonNeitherStepsNorFires) {
  Patterns(3, 0, 0, 0, 0);
  Start();
  int animes = 0;
  button->OnAnime = TNotifyEvent(this, [&animes](TObject*) { ++animes; });
  EXPECT_EQ(Blocks(1), "0 1");
  button->Hide();
  // Ticks still reach the root, but a hidden button keeps its block and does not fire OnAnime,
  // unlike a plain panel.
  EXPECT_EQ(Blocks(3), "1 1 1 1");
  EXPECT_EQ(animes, 1);
  // Switching back to wraparound runs forward again.
  button->Show();
  button->SetAnimeType(batRoundtrip);
  EXPECT_EQ(Blocks(3), "1 2 1 0");
  button->SetAnimeType(batWraparound);
  // The round trip ended running backwards, so the direction must be reset for 0 1 2 to follow.
  EXPECT_TRUE(button->GetAnimeForward());
  EXPECT_EQ(Blocks(2), "0 1 2");
}

}  // namespace
