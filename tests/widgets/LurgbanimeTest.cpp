/*
 * Ticks small panel trees by hand and checks which picture block each animated panel shows, for
 * panels whose groups are plain frame counts and for panels that play a loaded anime file. The
 * fixture builds a root, a test adds its panel and sets it up, Start creates the tree, and
 * root->Anime() then stands for one tick. Expected runs are written as strings of block numbers,
 * with the block before the first tick in front. The button tests run the same body over both
 * button classes and send pointer events through the root, so that enabled, selected, focus and
 * pressed states choose the group.
 */
#include "widgets/Lurgbanime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/AnimeFile.h"
#include "support/PanelFixture.h"

namespace {

using animetest::Group;
using animetest::LoadAnm;
using animetest::MakeAnm;
using paneltest::EventLog;

// A created root of 100 x 100 with the panel under test at (10, 10).
class AnimatedPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table tests call SetUp again for each row, which replaces owner and root. Pointers to
    // the panels of an earlier row must not be used after that.
    owner = std::make_unique<TComponent>(nullptr);
    root = new TLuRGBPanel(owner.get());
    root->SetName("R");
    root->SetAutoSize(false);
    root->SetSizeX(100);
    root->SetSizeY(100);
  }
  template <class P>
  P* Add(const char* name) {
    auto* p = new P(owner.get());
    p->SetName(name);
    p->SetOffsetX(10);
    p->SetOffsetY(10);
    p->SetParent(root);
    return p;
  }
  // Called once the panels are added and set up, since creation goes through the root. ASSERT_TRUE
  // returns from the function it stands in, so a failure here ends Start and not the test that
  // called it.
  void Start() { ASSERT_TRUE(root->AllCreate()); }
  // The block after each of n ticks, after the block before them.
  std::string Blocks(const TLuRGBPanel* p, int n) {
    // n ticks give n + 1 numbers. The last number of one call is the first of the next when
    // nothing changes the panel between them: "0 1 2 3 3" is followed by "3 2 1 0 1".
    std::string out = std::to_string(p->GetBlockIndex());
    for (int i = 0; i < n; ++i) {
      root->Anime();
      out += " " + std::to_string(p->GetBlockIndex());
    }
    return out;
  }

  std::unique_ptr<TComponent> owner;
  TLuRGBPanel* root = nullptr;
  EventLog log;
};

TEST_F(AnimatedPanels, ConstructorsAndClassTables) {
  TLuRGBSimple simple(nullptr);
  EXPECT_EQ(simple.GetSizeX(), 16);
  EXPECT_EQ(simple.GetSizeY(), 16);
  EXPECT_EQ(simple.GetFrameNum(0), 1);
  EXPECT_EQ(simple.GetAnimeWait(), 1);
  EXPECT_EQ(simple.GetAnimeType(), patLoop);
  TLuRGBPBtn button(nullptr);
  EXPECT_EQ(button.GetSizeX(), 16);
  EXPECT_TRUE(button.GetEnabled());
  EXPECT_TRUE(button.GetAutoFocus());
  // The parent given to the constructor is enough to attach the button. Its width is 640 and does
  // not follow the root's 100.
  TLuRGBSBtn under(nullptr, root);
  EXPECT_EQ(under.GetSizeX(), 640);
  EXPECT_EQ(under.GetParent(), root);
  EXPECT_FALSE(platform::FindClass("TLuRGBAnime")->CanCreate());
  EXPECT_TRUE(platform::FindClass("TLuRGBPBtn")->InheritsFrom(&TLuRGBProgram::StaticClass()));
  EXPECT_TRUE(platform::FindClass("TLuRGBSBtn")->InheritsFrom(&TLuRGBAnime::StaticClass()));
}

TEST_F(AnimatedPanels, SimpleStepsItsGroup) {
  struct Case {
    const char* name;
    std::vector<int> counts;
    int group;
    int wait;
    TPanelAnimeType type;
    int ticks;
    const char* blocks;
  } cases[] = {
      {"loop, every third tick", {4}, 0, 3, patLoop, 13, "0 0 0 1 1 1 2 2 2 3 3 3 0 0"},
      {"turn", {4}, 0, 1, patTurn, 9, "0 1 2 3 2 1 0 1 2 3"},
      {"stop", {4}, 0, 1, patStop, 6, "0 1 2 3 3 3 3"},
      {"wait 0 steps every tick", {3}, 0, 0, patLoop, 4, "0 1 2 0 1"},
      {"one frame stays", {1, 2}, 0, 1, patLoop, 3, "0 0 0 0"},
      {"turn over two frames", {2}, 0, 1, patTurn, 4, "0 1 0 1 0"},
      {"group 1 after group 0", {2, 3}, 1, 1, patLoop, 4, "2 3 4 2 3"},
      {"a group without frames shows block 0", {2}, 3, 1, patLoop, 2, "0 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each row, so that no counts, group or frame position carry over from the
    // row before.
    SetUp();
    auto* p = Add<TLuRGBSimple>("S");
    for (std::size_t g = 0; g < c.counts.size(); ++g)
      p->SetFrameNum(static_cast<int>(g), c.counts[g]);
    p->SetAnimeWait(c.wait);
    p->SetAnimeType(c.type);
    p->SetGroupIndex(c.group);
    Start();
    EXPECT_EQ(Blocks(p, c.ticks), c.blocks);
  }
}

TEST_F(AnimatedPanels, SimpleFrameCountsAndGroups) {
  auto* p = Add<TLuRGBSimple>("S");
  p->SetFrameNum(0, 2);
  p->SetFrameNum(1, 3);
  EXPECT_EQ(p->GetNumBlock(), 5);
  // Each of these pairs is refused and leaves the counts alone: group 0 must keep at least one
  // frame, a count can't be negative, and groups 8 and -1 are out of range.
  for (auto [g, n] : {std::pair{0, 0}, {0, -1}, {1, -1}, {8, 1}, {-1, 1}}) p->SetFrameNum(g, n);
  EXPECT_EQ(p->GetNumBlock(), 5);
  EXPECT_EQ(p->GetFrameNum(1), 3);
  EXPECT_EQ(p->GetFrameNum(8), 0);
  Start();
  p->SetGroupIndex(1);
  // Blocks are numbered through the groups in order, so group 1 begins after the two blocks of
  // group 0.
  EXPECT_EQ(p->GetBlockIndex(), 2);
  root->Anime();
  EXPECT_EQ(p->GetFrameIndex(), 1);
  // The same group again does not restart it; a negative one is ignored.
  p->SetGroupIndex(1);
  p->SetGroupIndex(-1);
  EXPECT_EQ(p->GetGroupIndex(), 1);
  EXPECT_EQ(p->GetBlockIndex(), 3);
  // A count may become 0 for groups after the first.
  p->SetFrameNum(1, 0);
  EXPECT_EQ(p->GetNumBlock(), 2);
  // Group 1 has just lost its frames while it was showing, so the panel falls back to block 0.
  EXPECT_EQ(p->GetBlockIndex(), 0);
  EXPECT_FALSE(p->IsGroupEnable(1));
  EXPECT_TRUE(p->IsGroupEnable(0));
}

TEST_F(AnimatedPanels, SimpleTypeChangesAndHiddenTicks) {
  auto* p = Add<TLuRGBSimple>("S");
  p->SetFrameNum(0, 4);
  p->SetAnimeType(patStop);
  Start();
  // patStop holds the last frame, and state 2 below marks the panel as stopped there.
  EXPECT_EQ(Blocks(p, 4), "0 1 2 3 3");
  EXPECT_EQ(p->GetAnimeState(), 2);
  // A stopped panel turned to patTurn moves backward.
  p->SetAnimeType(patTurn);
  EXPECT_EQ(p->GetAnimeState(), 1);
  EXPECT_EQ(Blocks(p, 4), "3 2 1 0 1");
  // Hidden: no step, but OnAnime still fires.
  int animes = 0;
  p->OnAnime = TNotifyEvent(this, [&animes](TObject*) { ++animes; });
  p->Hide();
  EXPECT_EQ(Blocks(p, 3), "1 1 1 1");
  EXPECT_EQ(animes, 3);
}

// An anime file whose group g, when present in `groups`, is the given frames.
std::string FileOf(const std::vector<std::pair<int, Group>>& groups) {
  // Sixteen slots indexed by group number. Only the empty groups at the end are dropped; those in
  // between stay so that later groups keep their numbers. Groups 0, 1 and 5 give six entries, with
  // 2 to 4 empty.
  std::vector<Group> all(16);
  for (const auto& [g, frames] : groups) all[static_cast<std::size_t>(g)] = frames;
  while (!all.empty() && all.back().empty()) all.pop_back();
  return MakeAnm(all);
}

TEST_F(AnimatedPanels, ProgramPlaysItsData) {
  RvAnimeData data;
  // In each frame the second number is the block and the third the ticks it stays. Group 0 thus
  // shows block 5 for three ticks and block 6 for two, which gives the run "5 5 5 6 6 5 5" below.
  ASSERT_TRUE(LoadAnm(data, FileOf({{0, {{1, 5, 3}, {3, 6, 2}}}, {1, {{0, 2, 0}}}})));
  ASSERT_EQ(data.GetPatCount(), 7);
  auto picture = paneltest::MakeBits(20, 70);
  auto* p = Add<TLuRGBProgram>("P");
  p->SetImage(picture.get());
  // Without data the picture counts as a single block of 70 rows. Binding data with 7 blocks cuts
  // the panel's height to 70 / 7 = 10.
  EXPECT_EQ(p->GetSizeY(), 70);
  EXPECT_TRUE(p->SetAnimeData(&data));
  EXPECT_EQ(p->GetAnimeData(), &data);
  EXPECT_EQ(p->GetNumBlock(), 7);
  EXPECT_EQ(p->GetSizeX(), 20);
  EXPECT_EQ(p->GetSizeY(), 10);
  EXPECT_EQ(p->GetBlockIndex(), 5);
  EXPECT_EQ(p->GetFrameMax(0), 2);
  EXPECT_EQ(p->GetFrameMax(16), 0);
  Start();
  EXPECT_EQ(Blocks(p, 6), "5 5 5 6 6 5 5");
  EXPECT_EQ(p->GetFrameIndex(), 0);
  p->SetFrameIndex(1);
  EXPECT_EQ(p->GetBlockIndex(), 6);
  p->SetGroupIndex(1);
  EXPECT_EQ(p->GetBlockIndex(), 2);
  EXPECT_EQ(p->GetAnimeStat().GetGroup(), 1);
  // Hidden or paused: no tick, OnAnime still fires.
  p->SetGroupIndex(0);
  int animes = 0;
  p->OnAnime = TNotifyEvent(this, [&animes](TObject*) { ++animes; });
  p->Hide();
  // Four ticks are more than the three that block 5 stays, so a panel that still ran would have
  // reached block 6.
  EXPECT_EQ(Blocks(p, 4), "5 5 5 5 5");
  p->Show();
  p->GetAnimeStat().SetPause(true);
  EXPECT_EQ(Blocks(p, 4), "5 5 5 5 5");
  EXPECT_EQ(animes, 8);
  // Unbinding the data shows block 0.
  p->SetAnimeData(nullptr);
  EXPECT_EQ(p->GetBlockIndex(), 0);
  EXPECT_FALSE(p->IsGroupEnable(0));
}

// ---- Buttons ------------------------------------------------------------------

// The group each button class shows in a state, given the groups that have frames.
struct StateCase {
  const char* groups;  // digits of the groups with frames
  bool enabled, selected, focus, pressed;
  int group;
};
// With all groups present, disabled wins over the other states and shows 4; selected shows 2, with
// focus 5, and with focus and press 6; otherwise press with focus shows 3 and focus alone 1. The
// shorter lists check the fallbacks: selected without group 2 takes 3 if it has frames, as in
// "03", and otherwise 0, as in "015" without focus.
const StateCase kStates[] = {
    {"0123456", true, false, false, false, 0}, {"0123456", false, true, true, true, 4},
    {"0123456", true, true, true, true, 6},    {"0123456", true, true, true, false, 5},
    {"0123456", true, true, false, false, 2},  {"0123456", true, false, true, true, 3},
    {"0123456", true, false, true, false, 1},  {"03", true, true, false, false, 3},
    {"03", true, true, false, true, 3},        {"0", true, true, true, true, 0},
    {"0123", false, false, false, false, 0},   {"0123", true, true, false, true, 2},
    {"015", true, true, true, false, 5},       {"015", true, true, false, false, 0},
    {"01", true, false, false, true, 0},       {"0134", false, false, true, true, 4},
};

// Gives a button frames in just the listed groups. There is no general body, so another button
// class needs its own specialisation.
template <class Button>
void Prepare(Button* b, const char* groups, RvAnimeData& data);

template <>
void Prepare(TLuRGBSBtn* b, const char* groups, RvAnimeData&) {
  // One frame a group is enough, because the state tests compare group numbers and not blocks. The
  // anime data is not needed for this class.
  for (const char* g = groups; *g; ++g) b->SetFrameNum(*g - '0', 1);
}

template <>
void Prepare(TLuRGBPBtn* b, const char* groups, RvAnimeData& data) {
  std::vector<std::pair<int, Group>> file;
  // Each listed group gets a single frame whose block number equals the group's digit.
  for (const char* g = groups; *g; ++g)
    file.push_back({*g - '0', {{0, static_cast<std::uint8_t>(*g - '0'), 0}}});
  ASSERT_TRUE(LoadAnm(data, FileOf(file)));
  b->SetAnimeData(&data);
}

template <class Button>
class AnimatedButtons : public AnimatedPanels {};
using ButtonTypes = ::testing::Types<TLuRGBSBtn, TLuRGBPBtn>;
TYPED_TEST_SUITE(AnimatedButtons, ButtonTypes);

TYPED_TEST(AnimatedButtons, StateChoosesTheGroup) {
  for (const StateCase& c : kStates) {
    SCOPED_TRACE(std::string(c.groups) + (c.enabled ? "" : " disabled") +
                 (c.selected ? " selected" : "") + (c.focus ? " focus" : "") +
                 (c.pressed ? " pressed" : ""));
    this->SetUp();
    RvAnimeData data;
    auto* b = this->template Add<TypeParam>("B");
    Prepare(b, c.groups, data);
    this->Start();
    // Must come before SetFocus: while AutoFocus is on, focus set by hand is ignored, and setting
    // AutoFocus also drops the focus.
    b->SetAutoFocus(false);
    b->SetEnabled(c.enabled);
    b->SetSelected(c.selected);
    b->SetFocus(c.focus);
    // A press without a pointer move before it, at a point just inside the panel's corner at (10,
    // 10).
    if (c.pressed) this->root->MouseDown(mbLeft, {}, 12, 12);
    b->ChangedState();
    EXPECT_EQ(b->GetGroupIndex(), c.group);
  }
}

TYPED_TEST(AnimatedButtons, PointerAndClicks) {
  RvAnimeData data;
  auto* b = this->template Add<TypeParam>("B");
  Prepare(b, "01", data);  // normal and focus only
  this->Start();
  this->log.Attach(b, false);
  this->root->MouseMove({}, 12, 12);
  EXPECT_EQ(b->GetGroupIndex(), 1);
  EXPECT_TRUE(b->GetFocus());
  // No down group: a press changes nothing visible; the release inside clicks.
  this->root->MouseDown(mbLeft, {}, 12, 12);
  EXPECT_EQ(b->GetGroupIndex(), 1);
  this->root->MouseUp(mbLeft, {}, 12, 12);
  // Take also empties the log, so the next check sees only the events after this one. The release
  // is followed by a Move of its own.
  EXPECT_EQ(this->log.Take(), "Enter(B) Move(B) Down(B) Up(B) Click(B) Move(B)");
  // Disabled: presses and releases fire, the click does not.
  b->SetEnabled(false);
  this->root->MouseDown(mbLeft, {}, 12, 12);
  this->root->MouseUp(mbLeft, {}, 12, 12);
  EXPECT_EQ(this->log.Take(), "Down(B) Up(B) Move(B)");
  b->SetEnabled(true);
  // StatusClear drops the focus and shows the state at once.
  this->root->StatusClear();
  EXPECT_FALSE(b->GetFocus());
  EXPECT_EQ(b->GetGroupIndex(), 0);
  // Focus set by hand only without AutoFocus.
  b->SetFocus(true);
  EXPECT_FALSE(b->GetFocus());
  b->SetAutoFocus(false);
  b->SetFocus(true);
  EXPECT_EQ(b->GetGroupIndex(), 1);
  b->SetAutoFocus(false);  // setting it again drops the focus
  EXPECT_EQ(b->GetGroupIndex(), 0);
}

TYPED_TEST(AnimatedButtons, DownGroupWhileHeld) {
  RvAnimeData data;
  auto* b = this->template Add<TypeParam>("B");
  Prepare(b, "0123", data);
  this->Start();
  // The move gives the button focus first, which is why the release goes back to group 1 and not
  // to 0.
  this->root->MouseMove({}, 12, 12);
  this->root->MouseDown(mbLeft, {}, 12, 12);
  EXPECT_EQ(b->GetGroupIndex(), 3);
  this->root->MouseUp(mbLeft, {}, 12, 12);
  EXPECT_EQ(b->GetGroupIndex(), 1);
  // Selected with a selected group: pressing keeps it.
  b->SetSelected(true);
  // The button still has focus, but group 5 has no frames, so selected falls to group 2. The press
  // below stays there too, as group 6 is also empty.
  EXPECT_EQ(b->GetGroupIndex(), 2);
  this->root->MouseDown(mbLeft, {}, 12, 12);
  EXPECT_EQ(b->GetGroupIndex(), 2);
}

TEST_F(AnimatedPanels, SimpleButtonRestartsItsGroupOnlyWhenItChanges) {
  auto* b = Add<TLuRGBSBtn>("B");
  // The normal frames are group 0 and the focus frames group 1, so focus starts at block 3 and
  // loops over blocks 3 and 4.
  b->SetPatNormal(3);
  b->SetPatFocus(2);
  EXPECT_EQ(b->GetNumBlock(), 5);
  EXPECT_EQ(b->GetFrameNum(1), 2);
  Start();
  EXPECT_EQ(Blocks(b, 2), "0 1 2");
  root->MouseMove({}, 12, 12);
  EXPECT_EQ(Blocks(b, 2), "3 4 3");
  root->MouseMove({}, 13, 12);  // still focused: the group goes on
  root->Anime();
  // The state is worked out again but gives the same group. A restart here would put the panel
  // back on block 3, frame 0.
  b->ChangedState();
  EXPECT_EQ(b->GetBlockIndex(), 4);
  EXPECT_EQ(b->GetFrameIndex(), 1);
}

}  // namespace
