// The stage's definition, its life cycle, its attachment and its clicks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Rvcallback.h"
#include "game/Gamefunc.h"
#include "support/FormDump.h"
#include "support/StageFixture.h"

namespace {

using stagetest::StageTest;

// The three trees as the stage's layout table gives them, in drawing order,
// with the full-screen panels sized by the module.
constexpr const char* kLayout =
    R"(StagePanel: TLuRGBPanel AutoSize=False SizeX=1024 SizeY=576 OnMouseDown=StagePanelMouseDown OnDraw=StagePanelDraw
BGPanel: TLuRGBPanel AutoSize=False SizeX=1024 SizeY=576 OnDraw=BGPanelDraw
WeatherBack: TLuRGBPanel Visible=False MouseControl=False AutoSize=False Parent=BGPanel SizeX=1024 SizeY=576 OnDraw=WeatherBackDraw
BGMaskTop: TLuRGBPanel Visible=False MouseControl=False Parent=BGPanel SizeX=16 SizeY=16
BGMaskBtm: TLuRGBPanel Visible=False MouseControl=False Parent=BGPanel SizeX=16 SizeY=16
OutCharBase: TLuRGBPanel MouseControl=False AutoSize=False Parent=BGPanel SizeX=1024 SizeY=576
OutChar1: TLuRGBPanel Visible=False MouseControl=False Parent=OutCharBase SizeX=16 SizeY=16 OnDraw=OutChar1Draw
OutChar7: TLuRGBPanel Visible=False MouseControl=False Parent=OutCharBase SizeX=16 SizeY=16 OnDraw=OutChar7Draw
OutChar2: TLuRGBPanel Visible=False MouseControl=False Parent=OutCharBase SizeX=16 SizeY=16 OnDraw=OutChar2Draw
OutChar6: TLuRGBPanel Visible=False MouseControl=False Parent=OutCharBase SizeX=16 SizeY=16 OnDraw=OutChar6Draw
OutChar3: TLuRGBPanel Visible=False MouseControl=False Parent=OutCharBase SizeX=16 SizeY=16 OnDraw=OutChar3Draw
OutChar5: TLuRGBPanel Visible=False MouseControl=False Parent=OutCharBase SizeX=16 SizeY=16 OnDraw=OutChar5Draw
OutChar4: TLuRGBPanel Visible=False MouseControl=False Parent=OutCharBase SizeX=16 SizeY=16 OnDraw=OutChar4Draw
OutChar8: TLuRGBPanel Visible=False MouseControl=False Parent=OutCharBase SizeX=16 SizeY=16 OnDraw=OutChar8Draw
OutChar9: TLuRGBPanel Visible=False MouseControl=False Parent=OutCharBase SizeX=16 SizeY=16 OnDraw=OutChar9Draw
CharBase: TLuRGBPanel MouseControl=False AutoSize=False Parent=BGPanel SizeX=1024 SizeY=576
Char1: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase SizeX=16 SizeY=16 OnDraw=Char1Draw
Char7: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase SizeX=16 SizeY=16 OnDraw=Char7Draw
Char2: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase SizeX=16 SizeY=16 OnDraw=Char2Draw
Char6: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase SizeX=16 SizeY=16 OnDraw=Char6Draw
Char3: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase SizeX=16 SizeY=16 OnDraw=Char3Draw
Char5: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase SizeX=16 SizeY=16 OnDraw=Char5Draw
Char4: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase SizeX=16 SizeY=16 OnDraw=Char4Draw
Char8: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase SizeX=16 SizeY=16 OnDraw=Char8Draw
Char9: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase SizeX=16 SizeY=16 OnDraw=Char9Draw
WeatherFront: TLuRGBPanel Visible=False MouseControl=False AutoSize=False Parent=BGPanel SizeX=1024 SizeY=576 OnDraw=WeatherFrontDraw
BGPanel2: TLuRGBPanel AutoSize=False SizeX=1024 SizeY=576 OnDraw=BGPanel2Draw
WeatherBack2: TLuRGBPanel Visible=False MouseControl=False AutoSize=False Parent=BGPanel2 SizeX=1024 SizeY=576 OnDraw=WeatherBack2Draw
BGMaskTop2: TLuRGBPanel Visible=False MouseControl=False Parent=BGPanel2 SizeX=16 SizeY=16
BGMaskBtm2: TLuRGBPanel Visible=False MouseControl=False Parent=BGPanel2 SizeX=16 SizeY=16
CharBase2: TLuRGBPanel MouseControl=False AutoSize=False Parent=BGPanel2 SizeX=1024 SizeY=576
Char12: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase2 SizeX=16 SizeY=16 OnDraw=Char12Draw
Char72: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase2 SizeX=16 SizeY=16 OnDraw=Char72Draw
Char22: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase2 SizeX=16 SizeY=16 OnDraw=Char22Draw
Char62: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase2 SizeX=16 SizeY=16 OnDraw=Char62Draw
Char32: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase2 SizeX=16 SizeY=16 OnDraw=Char32Draw
Char52: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase2 SizeX=16 SizeY=16 OnDraw=Char52Draw
Char42: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase2 SizeX=16 SizeY=16 OnDraw=Char42Draw
Char82: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase2 SizeX=16 SizeY=16 OnDraw=Char82Draw
Char92: TLuRGBPanel Visible=False MouseControl=False Parent=CharBase2 SizeX=16 SizeY=16 OnDraw=Char92Draw
WeatherFront2: TLuRGBPanel Visible=False MouseControl=False AutoSize=False Parent=BGPanel2 SizeX=1024 SizeY=576 OnDraw=WeatherFront2Draw
)";

// No Init is called here: the constructor alone must build the three trees. The dump is compared
// with kLayout as one string, so the order of panels and of their properties counts as much as the
// values, and a change to the layout table has to be carried into kLayout.
TEST(UstageForm, BuildsTheLayoutTablesTrees) {
  TStageUnit stage(nullptr);
  EXPECT_EQ(formtest::ChangedProperties(&stage), kLayout);
  // Every published panel is bound, slot by slot.
  for (int slot = 0; slot < kStageSlots; ++slot) {
    // Slots count from 0 and names from 1, and the second layer appends a further "2": slot 0 is
    // "Char1", "OutChar1" and "Char12". The pointers follow the slot number and not the drawing
    // order, in which Char7 (slot 6) comes straight after Char1.
    const std::string n = std::to_string(slot + 1);
    EXPECT_EQ(stage.CharPanel(slot)->Name(), "Char" + n);
    EXPECT_EQ(stage.OutPanel(slot)->Name(), "OutChar" + n);
    EXPECT_EQ(stage.Char2Panel(slot)->Name(), "Char" + n + "2");
  }
  // The panels without a slot are checked only for being bound; the dump above has already
  // compared their properties.
  for (TLuRGBPanel* p :
       {stage.StagePanel, stage.BGMaskTop, stage.BGMaskBtm, stage.WeatherBack, stage.WeatherFront,
        stage.BGMaskTop2, stage.BGMaskBtm2, stage.WeatherBack2, stage.WeatherFront2})
    EXPECT_NE(p, nullptr);
  // A stage that is built but not initialised counts as busy, so code that waits for IsBusy to
  // clear needs a successful Init first.
  EXPECT_FALSE(stage.IsMade());
  EXPECT_TRUE(stage.IsBusy());
}

// Adds nothing to StageTest; it only groups the tests that use its data and folders to take a
// stage through its life.
class UstageLife : public StageTest {};

// Init makes the stage picture and the records and sets the panels' mask
// modes; Release frees all of it (the fixture finds nothing left).
TEST_F(UstageLife, InitAndReleaseMakeAndFreeEverything) {
  // A stage of the test's own, so that the states before Init and after Release can be seen. It
  // goes out of scope before the fixture's teardown, so its destructor has to free what the last
  // Init below made.
  TStageUnit stage(nullptr);
  ASSERT_TRUE(stage.Init(&data));
  EXPECT_TRUE(stage.IsMade());
  EXPECT_FALSE(stage.IsBusy());
  // An ASSERT, because the next lines read through this pointer.
  ASSERT_NE(stage.StageImage(), nullptr);
  EXPECT_EQ(stage.StageImage()->Width(), 1024);
  EXPECT_EQ(stage.StageImage()->Height(), 576);
  EXPECT_EQ(stage.StagePanel->GetMaskMode(), mmOpaque);
  EXPECT_EQ(stage.Char2Panel(4)->GetMaskMode(), mmCustom);
  EXPECT_EQ(stage.WeatherFront->GetMaskMode(), mmCustom);
  // Background record 0 is made before any SetBG: it has a picture of stage height, and its alpha
  // object exists but holds no plane, so the pointer may be followed while Created answers false.
  EXPECT_TRUE(stage.BG(0).made);
  EXPECT_EQ(stage.BG(0).image->Height(), 576);
  EXPECT_FALSE(stage.BG(0).alpha->Created());
  EXPECT_FALSE(stage.BGMaskTop->GetVisible());
  EXPECT_TRUE(stage.BGPanel->GetCreated());
  stage.Release();
  EXPECT_FALSE(stage.IsMade());
  EXPECT_TRUE(stage.IsBusy());
  // The picture goes with Release, so a pointer taken from StageImage earlier must not be kept
  // across it.
  EXPECT_EQ(stage.StageImage(), nullptr);
  EXPECT_FALSE(stage.BGPanel->GetCreated());
  // A second Release in a row must do no harm, and must not stop the stage from being initialised
  // once more.
  stage.Release();
  // Made again after a release.
  ASSERT_TRUE(stage.Init(&data));
}

// A missing "Snow.bmp" is the loaders' error, one that does not decode a
// failed Init, no memory manager a failed Init; each leaves nothing made.
TEST_F(UstageLife, FailedInitLeavesNothingMade) {
  // Each case below has its own block, so that the stage which failed to initialise is also
  // destroyed before the next case starts.
  std::filesystem::remove(folders.Data("Snow.bmp"));
  {
    TStageUnit stage(nullptr);
    // The exception leaves Init halfway, so whatever was made before the load has to be undone on
    // the way out; the two checks that follow look for that.
    EXPECT_THROW(stage.Init(&data), EResourceError);
    EXPECT_FALSE(stage.IsMade());
    EXPECT_EQ(stage.StageImage(), nullptr);
  }
  // The file now exists and starts with the bitmap signature "BM", but five bytes are too few even
  // for the 14-byte file header. Finding it succeeds and decoding fails, which Init reports by
  // returning false instead of throwing.
  folders.WriteData("Snow.bmp", stagedata::Bytes{'B', 'M', 1, 2, 3});
  {
    TStageUnit stage(nullptr);
    EXPECT_FALSE(stage.Init(&data));
    EXPECT_FALSE(stage.IsMade());
  }
  // MemMan is global, so it is saved here and put back after the block. The check in between is an
  // EXPECT, since an ASSERT would return from the test with the pointer still null. The stage in
  // the block is also destroyed while there is no manager.
  RvMemMan* const mem = MemMan;
  MemMan = nullptr;
  {
    TStageUnit stage(nullptr);
    EXPECT_FALSE(stage.Init(&data));
  }
  MemMan = mem;
}

// Attached under a parent the stage panel is its topmost child; clicks on
// it report 1, 2 and 3 for the left, right and middle buttons.
TEST_F(UstageLife, AttachAndClicks) {
  TStageUnit& s = Stage();
  TLuRGBPanel root(nullptr);
  // A sibling that is there first, so that being the last child means something: the stage panel
  // must come after it, at index 1.
  TLuRGBPanel other(nullptr, &root);
  s.Attach(&root);
  EXPECT_EQ(root.GetChild(root.GetChildCount() - 1), s.StagePanel);

  // Records each code in the order of arrival. The callback set below holds a pointer to this
  // local object, so it has to be cleared before the test ends.
  struct Owner {
    bool Event(int code) {
      codes.push_back(code);
      return true;
    }
    std::vector<int> codes;
  } owner;
  // With no callback set, a click must pass without a call through the empty one.
  s.StagePanel->CallOnMouseDown(mbLeft, TShiftState(), 1, 1);  // no callback yet: nothing
  s.SetCallback(RvMethodCallback1<Owner, bool, int>(&owner, &Owner::Event));
  for (TMouseButton b : {mbLeft, mbRight, mbMiddle})
    s.StagePanel->CallOnMouseDown(b, TShiftState(), 3, 4);
  // Comparing the whole list checks the order and also that each click reported exactly once.
  EXPECT_EQ(owner.codes, (std::vector<int>{1, 2, 3}));
  // A default-constructed callback takes the owner off again; the click after it must leave the
  // list at three codes.
  s.SetCallback(RvBaseCallback1<bool, int>());
  s.StagePanel->CallOnMouseDown(mbLeft, TShiftState(), 1, 1);
  EXPECT_EQ(owner.codes.size(), 3u);

  // Detaching comes before root goes out of scope, so the stage panel is not left under a
  // destroyed parent. The one child that remains is the sibling.
  s.Detach();
  EXPECT_EQ(s.StagePanel->GetParent(), nullptr);
  EXPECT_EQ(root.GetChildCount(), 1);
}

}  // namespace
