// The save and load screen over slot files written by the game's own saver:
// what a page shows of good, odd and damaged files, the slot moves and the
// page ends, the staggered cross-fade, saving (a failed write keeps the old
// file), loading, leaving, and the page kept across instances.
#include "screens/Usavemenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "devices/Dinputu.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gamefunc.h"
#include "game/Gamesave.h"
#include "graphics/Lurgbbits.h"
#include "platform/Keystate.h"
#include "platform/Replacefile.h"
#include "support/Savefolder.h"
#include "support/SavemenuSlots.h"
#include "support/Tempfolder.h"

namespace {

using testsupport::ThumbnailOf;

// System sound indexes in the order the menu asked for them. It is global because
// SetSystemSePlayer takes a plain function, which cannot reach the fixture.
std::vector<int> g_sounds;
void RecordSound(int index) {
  g_sounds.push_back(index);
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string instead of an error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the menu without a window: the tests call its input, click and draw handlers directly and
// watch the event codes in events_ and the sounds in g_sounds.
class SaveMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetKeyStateForTesting();
    platform::ScriptFocus(true);
    GameBitDepth = bd32;  // as the window sets it
    ASSERT_TRUE(input_.DInputCreate(nullptr));
    testsupport::WriteSaveMenuPictures(std::filesystem::path(data_.path()));
    files_.InitDir(data_.path().c_str());
    UserConfig = TUserConfig();
    // The page outlives a menu instance, so without this a test would start on the page an earlier
    // one left.
    TSaveMenu::ForgetPageForTesting();
    SetSystemSePlayer(&RecordSound);
    g_sounds.clear();
  }
  void TearDown() override {
    // The menu goes first, while the sound player and settings it was used with are still in
    // place.
    menu_.reset();
    SetSystemSePlayer(nullptr);
    // The faults are set outside the fixture, so a rename failure left on would break saves in
    // later tests.
    platform::SetReplaceFaultsForTesting({});
    platform::ResetKeyStateForTesting();
    TSaveMenu::ForgetPageForTesting();
    UserConfig = TUserConfig();
    GameBitDepth = bdNone;
  }

  // Made on first use, so a test can first set the bit depth, UserConfig and the slot files. The
  // constructor already takes its page from LastSavePos, so a value set after this call comes too
  // late for the starting page.
  TSaveMenu& Menu() {
    if (!menu_) {
      menu_ = std::make_unique<TSaveMenu>(nullptr);
      EXPECT_TRUE(menu_->Init(&files_));
      menu_->SetCallback(RvMethodCallback1<SaveMenuTest, bool, int>(this, &SaveMenuTest::Event));
    }
    return *menu_;
  }
  bool Event(int code) {
    events_.push_back(code);
    return true;
  }

  // One press of the key, as a frame step of one tick sees it.
  void Press(int virtualKey) {
    // The key state reaches the menu through input_, so Update must run between the key change and
    // InputProc. The second Update records the release; without it the next press of the same key
    // would look like a held one.
    platform::ScriptKey(virtualKey, true);
    input_.Update(1);
    Menu().InputProc(1, &input_);
    platform::ScriptKey(virtualKey, false);
    input_.Update(1);
  }

  // Slots 1..4: a titled save with a red thumbnail, an untitled one with a
  // green thumbnail, one with an extra block of the wrong size, one cut
  // short; slot 5 has no file.
  void WriteFirstPage() {
    // Files are numbered from 1 but the menu's slot indexes from 0, so file 1 is read back as
    // GetSlotInfo(0).
    auto red = ThumbnailOf(0xC00000);
    auto green = ThumbnailOf(0x00C000);
    ASSERT_TRUE(testsupport::SaveSlotOfStage(1, 1, red.get()));
    ASSERT_TRUE(testsupport::SaveSlotOfStage(2, 999999, green.get()));
    ASSERT_TRUE(testsupport::SaveSlotWithOddExtra(3, 101));
    ASSERT_TRUE(testsupport::SaveSlotOfStage(4, 1, red.get()));
    testsupport::CutFile(saves_.SlotPath(4), 200);
    // Dated last, since any later write would stamp the file with the current time.
    ASSERT_TRUE(testsupport::DateFile(saves_.SlotPath(1), 2026, 1, 5, 9, 7));
    ASSERT_TRUE(testsupport::DateFile(saves_.SlotPath(2), 2025, 12, 31, 23, 59));
  }

  testsupport::SaveFolder saves_;
  testsupport::Tempfolder data_;
  RvFileMan files_;
  TDInputUnit input_;
  std::unique_ptr<TSaveMenu> menu_;
  std::vector<int> events_;
};

// The raw bytes, so that two states can be compared whole without naming their fields. Padding
// counts too.
std::vector<unsigned char> BytesOf(const TGameStat& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(&s);
  return std::vector<unsigned char>(p, p + sizeof s);
}

// Drops the top byte, so the result compares with a plain 0xRRGGBB value at either bit depth.
std::uint32_t PixelOf(TLuRGBBits* b, int x, int y) {
  return b->PGet(x, y) & 0xFFFFFFu;
}

TEST_F(SaveMenuTest, LivesThroughItsLifeCycleTwiceWithoutThePageButtonPictures) {
  std::filesystem::remove(std::filesystem::path(data_.path()) / "SaveBtnLeft.png");
  std::filesystem::remove(std::filesystem::path(data_.path()) / "SaveBtnRight.png");
  auto frame = ThumbnailOf(0x102030);
  TSaveMenu m(nullptr);
  // The round is also the mode given to Open: 0 saves and has a frame to make a thumbnail from, 1
  // loads and has none. The second round shows that Init works again after Release and that the
  // failure count starts over: still 2, not 4.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(m.Init(&files_));
    EXPECT_EQ(m.LoadFailures(), 2);
    EXPECT_EQ(m.ThumbNail05->GetMaskMode(), mmCustom);
    EXPECT_NE(m.PageNum->GetImage(), nullptr);
    ASSERT_TRUE(m.Open(round, round == 0 ? frame.get() : nullptr));
    EXPECT_EQ(m.GetMode(), round);
    EXPECT_NE(m.SaveMenuWin->GetImage(), nullptr);
    EXPECT_EQ(m.GetSaveThumbnail() != nullptr, round == 0);
    m.Release();
    EXPECT_FALSE(m.IsMade());
    // Release drops the pictures but leaves the panels themselves, so they can still be asked here
    // and filled by the next Init.
    EXPECT_EQ(m.SaveMenuWin->GetImage(), nullptr);
    EXPECT_EQ(m.GetSaveThumbnail(), nullptr);
  }
}

TEST_F(SaveMenuTest, APageShowsGoodOddAndDamagedSlots) {
  WriteFirstPage();
  TSaveMenu& m = Menu();
  ASSERT_TRUE(m.Open(1, nullptr));
  EXPECT_EQ(m.GetPage(), 0);
  // -1 stands for no focus, no chosen slot and no fade running. Opening shows the page at once,
  // without a cross-fade.
  EXPECT_EQ(m.GetSlotFocus(), -1);
  EXPECT_EQ(m.GetChosenSlot(), -1);
  EXPECT_EQ(m.GetFadeStep(), -1);

  const TSaveInfoTbl& titled = m.GetSlotInfo(0);
  EXPECT_TRUE(titled.exists);
  EXPECT_EQ(std::string(titled.title.c_str()), std::string(GetSceneTitle(1, 23).c_str()));
  // Month, day and hour are padded with a space to two places, the minutes with a zero: 9:07 on 5
  // January gives "2026/ 1/ 5  9:07".
  EXPECT_EQ(std::string(TSaveMenu::FormatSaveDate(titled).c_str()), "2026/ 1/ 5  9:07");
  EXPECT_EQ(std::string(m.SaveInfo01->GetText().c_str()), "2026/ 1/ 5  9:07");
  EXPECT_TRUE(m.SaveTag01->GetVisible());
  EXPECT_TRUE(m.HasPicture(0));
  // The middle of the 154 x 86 picture.
  EXPECT_EQ(PixelOf(m.GetSlotPicture(0), 77, 43), 0xC00000u);

  // A stage without a title shows as 23 dashes, the same width that is passed to GetSceneTitle
  // above.
  EXPECT_EQ(std::string(m.GetSlotInfo(1).title.c_str()), std::string(23, '-'));
  EXPECT_EQ(std::string(m.SaveInfo02->GetText().c_str()), "2025/12/31 23:59");
  EXPECT_EQ(PixelOf(m.GetSlotPicture(1), 0, 0), 0x00C000u);

  // The wrong-size extra: texts shown over a black picture.
  EXPECT_TRUE(m.GetSlotInfo(2).exists);
  EXPECT_TRUE(m.SaveTag03->GetVisible());
  EXPECT_TRUE(m.HasPicture(2));
  EXPECT_EQ(PixelOf(m.GetSlotPicture(2), 77, 43), 0u);

  // Cut short: found, so saving over it asks, but shown empty.
  EXPECT_TRUE(m.GetSlotInfo(3).found);
  EXPECT_FALSE(m.GetSlotInfo(3).exists);
  EXPECT_FALSE(m.SaveTag04->GetVisible());
  EXPECT_FALSE(m.SaveInfo04->GetVisible());
  EXPECT_FALSE(m.HasPicture(3));

  EXPECT_FALSE(m.GetSlotInfo(4).found);
  EXPECT_FALSE(m.HasPicture(4));
  // Only the shown page was read.
  EXPECT_FALSE(m.GetSlotInfo(8).read);
}

TEST_F(SaveMenuTest, ThumbnailsShowRightAtTheThreeByteDepth) {
  // Must come before Menu(), as the pictures are made in the depth set at that time.
  GameBitDepth = bd24;
  WriteFirstPage();
  TSaveMenu& m = Menu();
  m.Open(1, nullptr);
  // Checked first, because the colours below would also match if the pictures were still 32-bit.
  ASSERT_EQ(m.GetSlotPicture(0)->PixFormat(), pf24_888);
  EXPECT_EQ(PixelOf(m.GetSlotPicture(0), 150, 80), 0xC00000u);
  EXPECT_EQ(PixelOf(m.GetSlotPicture(1), 3, 3), 0x00C000u);
}

TEST_F(SaveMenuTest, ASlotReadAgainKeepsNoStalePicture) {
  WriteFirstPage();
  TSaveMenu& m = Menu();
  m.Open(1, nullptr);
  // With blue stored first, the red picture's bytes run 00 00 C0, so byte 2 is the first that is
  // not zero. This proves there is something to clear before the slot is read again.
  ASSERT_TRUE(m.GetSlotInfo(0).thumbnail[2] != 0);
  ASSERT_TRUE(testsupport::SaveSlotWithOddExtra(1, 0));
  m.ReadSlotInfo(0);
  const TSaveInfoTbl& r = m.GetSlotInfo(0);
  EXPECT_TRUE(r.exists);
  const unsigned char zeros[SlotExtraMax] = {};
  EXPECT_EQ(std::memcmp(r.thumbnail, zeros, SlotExtraMax), 0);
  testsupport::CutFile(saves_.SlotPath(1), 10);
  m.ReadSlotInfo(0);
  EXPECT_FALSE(m.GetSlotInfo(0).exists);
  // A failed read clears the title as well, so nothing of the earlier save is left to show.
  EXPECT_TRUE(m.GetSlotInfo(0).title.IsEmpty());
}

TEST_F(SaveMenuTest, DirectionsWalkTwoColumnsOfFour) {
  TSaveMenu& m = Menu();
  m.Open(1, nullptr);
  // Page 3 starts at slot index 3 * 8 = 24, so a chosen slot that ignored the page would be
  // noticed.
  m.ShowPage(3);
  m.SetSlotFocus(-1);
  // Without a focus OK does nothing and a direction focuses slot 0.
  Press(platform::VK_RETURN);
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(g_sounds.empty());
  Press(platform::VK_LEFT);
  EXPECT_EQ(m.GetSlotFocus(), 0);
  EXPECT_EQ(m.GetChosenSlot(), 24);
  EXPECT_EQ(g_sounds, std::vector<int>{3});

  // Slots 0 to 3 are the left column and 4 to 7 the right. Up and down wrap inside a column (7
  // down gives 4, not 0); left and right both switch columns in the same row, so 6 goes right to
  // 2.
  const struct {
    int from;
    int key;
    int to;
  } moves[] = {
      {0, platform::VK_UP, 3},    {3, platform::VK_DOWN, 0},  {1, platform::VK_RIGHT, 5},
      {5, platform::VK_LEFT, 1},  {0, platform::VK_DOWN, 1},  {7, platform::VK_DOWN, 4},
      {4, platform::VK_UP, 7},    {6, platform::VK_RIGHT, 2}, {2, platform::VK_LEFT, 6},
      {5, platform::VK_RIGHT, 1}, {1, platform::VK_LEFT, 5},
  };
  for (const auto& c : moves) {
    m.SetSlotFocus(c.from);
    Press(c.key);
    EXPECT_EQ(m.GetSlotFocus(), c.to) << c.from << " key " << c.key;
    EXPECT_EQ(m.GetChosenSlot(), 24 + c.to);
    // The light follows the focus: slot 5 is column 1, row 1, so it lies at (117 + 408, 84 + 97) =
    // (525, 181).
    EXPECT_EQ(m.LightPanel->GetOffsetX(), 117 + 408 * (c.to / 4));
    EXPECT_EQ(m.LightPanel->GetOffsetY(), 84 + 97 * (c.to % 4));
  }
  // A diagonal does nothing.
  m.SetSlotFocus(2);
  g_sounds.clear();
  // Both keys go down before one Update, so the menu sees them in the same step; Press can only
  // send one.
  platform::ScriptKey(platform::VK_UP, true);
  platform::ScriptKey(platform::VK_RIGHT, true);
  input_.Update(1);
  m.InputProc(1, &input_);
  EXPECT_EQ(m.GetSlotFocus(), 2);
  EXPECT_TRUE(g_sounds.empty());
}

TEST_F(SaveMenuTest, PagesStopAtTheirEndsWithTheErrorSound) {
  TSaveMenu& m = Menu();
  m.Open(0, nullptr);
  m.PageBtnLClick(m.PageBtnL);
  EXPECT_EQ(m.GetPage(), 0);
  // A refused page change starts no fade.
  EXPECT_EQ(m.GetFadeStep(), -1);
  Press(platform::VK_NEXT);  // button 5: the next page
  EXPECT_EQ(m.GetPage(), 1);
  EXPECT_EQ(m.PageNum->GetBlockIndex(), 1);
  m.ShowPage(8);
  g_sounds.clear();
  m.PageBtnRClick(m.PageBtnR);
  EXPECT_EQ(m.GetPage(), 8);
  Press(platform::VK_PRIOR);
  EXPECT_EQ(m.GetPage(), 7);
  // 2 is the error sound of the refused step past page 8, 3 the sound of the move back to page 7.
  EXPECT_EQ(g_sounds, (std::vector<int>{2, 3}));
  // The page was 7 before, so 8 shows that a number past the end is brought down to the last page
  // and not ignored.
  m.ShowPage(40);
  EXPECT_EQ(m.GetPage(), 8);
}

TEST_F(SaveMenuTest, TheCrossFadeTurnsTheSlotsInAStaggeredWave) {
  // Steps each slot waits before it starts to turn. It then gains 16 a step up to 128: slot 3
  // waits 4, so it stands at 16 on step 5 and at 128 from step 12.
  const int delays[8] = {0, 1, 2, 4, 1, 2, 4, 5};
  for (int i = 0; i < 8; ++i) {
    for (int t = 0; t <= 12; ++t) {
      const int expected = 16 * std::clamp(t - delays[i], 0, 8);
      EXPECT_EQ(TSaveMenu::FadeLevel(t, i), expected) << "slot " << i << " step " << t;
    }
  }
  // Slot 7 starts last and is one step short here: 16 * (12 - 5) = 112. The next tick ends the
  // fade.
  EXPECT_EQ(TSaveMenu::FadeLevel(12, 7), 112);

  // Slot 9 (page 1, index 0) and slot 1 (page 0, index 0) hold pictures.
  auto red = ThumbnailOf(0xC00000);
  auto blue = ThumbnailOf(0x0000C0);
  ASSERT_TRUE(testsupport::SaveSlotOfStage(1, 1, red.get()));
  ASSERT_TRUE(testsupport::SaveSlotOfStage(9, 1, blue.get()));
  TSaveMenu& m = Menu();
  m.Open(1, nullptr);
  m.ShowPage(1);
  EXPECT_EQ(m.GetFadeStep(), 0);
  EXPECT_TRUE(m.HadPicture(0));
  EXPECT_EQ(PixelOf(m.GetPreviousPicture(0), 5, 5), 0xC00000u);
  EXPECT_EQ(PixelOf(m.GetSlotPicture(0), 5, 5), 0x0000C0u);
  // A focused slot is drawn differently, so the focus must go before the blend is measured.
  m.SetSlotFocus(-1);

  // What the unfocused slot 0 draws over a grey base at each step.
  auto dest = ThumbnailOf(0x404040);
  for (int t = 1; t <= 6; ++t) {
    // No key is down; the tick alone moves the fade on.
    m.InputProc(1, &input_);
    ASSERT_EQ(m.GetFadeStep(), t);
    // Refilled at each step, or the slot would be blended over the previous step's result.
    dest->BoxFill(0, 0, kThumbnailWidth - 1, kThumbnailHeight - 1, 0x404040);
    EXPECT_TRUE(m.ThumbNailDraw(m.ThumbNail01, dest.get(), 0, 0, 0, 0, 154, 86));
    // Slot 0 has no delay, so h is 16 * t. At step 1, h is 16: red is (64 * 128 + 192 * 112) / 256
    // = 116 and blue (64 * 128 + 192 * 16) / 256 = 44. At step 4 both are 80.
    const int h = TSaveMenu::FadeLevel(t, 0);
    // The base keeps half; the old and the new picture share the other half.
    const int red_ = (0x40 * 128 + 0xC0 * (128 - h)) / 256;
    const int blue_ = (0x40 * 128 + 0xC0 * h) / 256;
    const std::uint32_t got = PixelOf(dest.get(), 10, 10);
    EXPECT_NEAR(static_cast<int>(got >> 16), red_, 2) << t;
    EXPECT_NEAR(static_cast<int>(got & 0xFF), blue_, 2) << t;
  }
  // A page change during the fade starts a new one without old pictures.
  m.ShowPage(2);
  EXPECT_EQ(m.GetFadeStep(), 0);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(m.HadPicture(i));
  // Twelve ticks bring the fade to step 12 and the thirteenth puts it at rest.
  for (int t = 0; t < 13; ++t) m.InputProc(1, &input_);
  EXPECT_EQ(m.GetFadeStep(), -1);
  // Without ticks the fade waits.
  m.ShowPage(1);
  m.InputProc(0, &input_);
  EXPECT_EQ(m.GetFadeStep(), 0);

  // At rest: the focused slot opaque, the others at half over the base.
  for (int t = 0; t < 13; ++t) m.InputProc(1, &input_);
  m.SetSlotFocus(0);
  dest->BoxFill(0, 0, kThumbnailWidth - 1, kThumbnailHeight - 1, 0x404040);
  m.ThumbNailDraw(m.ThumbNail01, dest.get(), 0, 0, 0, 0, 154, 86);
  EXPECT_EQ(PixelOf(dest.get(), 3, 3), 0x0000C0u);
  m.SetSlotFocus(1);
  dest->BoxFill(0, 0, kThumbnailWidth - 1, kThumbnailHeight - 1, 0x404040);
  m.ThumbNailDraw(m.ThumbNail01, dest.get(), 0, 0, 0, 0, 154, 86);
  // Half of 0x40 and half of 0xC0 make 0x80.
  EXPECT_NEAR(static_cast<int>(PixelOf(dest.get(), 3, 3) & 0xFF), 0x80, 1);
  // An empty slot draws nothing.
  m.ThumbNailDraw(m.ThumbNail02, dest.get(), 0, 0, 0, 0, 154, 86);
  // The base was not refilled, so this is still the value slot 0 left.
  EXPECT_NEAR(static_cast<int>(PixelOf(dest.get(), 3, 3) & 0xFF), 0x80, 1);
}

TEST_F(SaveMenuTest, SavingWritesTheSlotWithTheScenesThumbnail) {
  // With the setting on, the second save below would ask before writing over the file.
  UserConfig.SaveConfirm = 0;
  // The menu opens on page 2, so slot 3 there is index 2 * 8 + 3 = 19 and its file is number 20.
  UserConfig.LastSavePos = 2;
  TSaveMenu& m = Menu();
  auto frame = ThumbnailOf(0x123456);  // any picture: the thumbnail is scaled from it
  m.Open(0, frame.get());
  ASSERT_NE(m.GetSaveThumbnail(), nullptr);
  GameStat.FStage = 101;
  m.SetSlotFocus(3);
  Press(platform::VK_RETURN);
  EXPECT_EQ(events_, std::vector<int>{seDecided});
  EXPECT_EQ(UserConfig.LastSavePos, 2);
  ASSERT_TRUE(std::filesystem::exists(saves_.SlotPath(20)));
  EXPECT_TRUE(m.GetSlotInfo(19).exists);
  EXPECT_TRUE(m.HasPicture(3));
  EXPECT_EQ(PixelOf(m.GetSlotPicture(3), 50, 50), 0x123456u);
  EXPECT_EQ(m.GetSlotFocus(), 3);  // the page is shown again with the focus kept

  // A failed write: the error sound, no event, the old file whole.
  const std::string before = FileBytes(saves_.SlotPath(20));
  // A changed state, so a write that did go through would alter the file's bytes.
  GameStat.FStage = 1;
  platform::ReplaceFaults faults;
  faults.failRename = true;
  platform::SetReplaceFaultsForTesting(faults);
  g_sounds.clear();
  events_.clear();
  m.ThumbNailClick(m.ThumbNail04);
  // 0 sounds for the click itself, 2 for the save that failed.
  EXPECT_EQ(g_sounds, (std::vector<int>{0, 2}));
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(FileBytes(saves_.SlotPath(20)), before);
  EXPECT_TRUE(m.GetSlotInfo(19).exists);
}

TEST_F(SaveMenuTest, ASaveWithoutAFrameStoresABlackThumbnail) {
  UserConfig.SaveConfirm = 0;
  TSaveMenu& m = Menu();
  m.Open(0, nullptr);
  m.SetSlotFocus(1);
  // Saves to the focused slot directly, without the key press or the question.
  m.DoSave();
  EXPECT_EQ(events_, std::vector<int>{seDecided});
  EXPECT_TRUE(m.GetSlotInfo(1).exists);
  EXPECT_EQ(PixelOf(m.GetSlotPicture(1), 20, 20), 0u);
}

TEST_F(SaveMenuTest, LoadingTakesOnlyASlotThatReadsWhole) {
  WriteFirstPage();
  testsupport::FillBusyState(GameStat, 3);
  GameStat.FStage = 1;
  GameStatBackup = GameStat;
  // Makes the backup differ from the main state, so a load that mixed up the two would be caught.
  GameStatBackup.FPc = 77;
  auto pic = ThumbnailOf(0x808080);
  ASSERT_TRUE(SaveGame(6, pic.get()));
  const auto saved = BytesOf(GameStat);
  const auto savedBackup = BytesOf(GameStatBackup);
  // Both are emptied, so the match after loading can only come from the file.
  GameStat = TGameStat();
  GameStatBackup = TGameStat();

  TSaveMenu& m = Menu();
  m.Open(1, nullptr);
  m.ThumbNailClick(m.ThumbNail06);
  EXPECT_EQ(events_, std::vector<int>{seDecided});
  EXPECT_EQ(BytesOf(GameStat), saved);
  EXPECT_EQ(BytesOf(GameStatBackup), savedBackup);

  // The cut-short file and the missing one only sound the error.
  GameStat.FStage = 5;
  const auto before = BytesOf(GameStat);
  events_.clear();
  g_sounds.clear();
  m.ThumbNailClick(m.ThumbNail04);
  m.ThumbNailClick(m.ThumbNail05);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(g_sounds, (std::vector<int>{0, 2, 0, 2}));
  EXPECT_EQ(BytesOf(GameStat), before);
}

TEST_F(SaveMenuTest, CancelAndCloseReportClosedFromAnyState) {
  TSaveMenu& m = Menu();
  m.Open(1, nullptr);
  Press(platform::VK_ESCAPE);
  m.SetSlotFocus(4);
  // A left press on a slot reports nothing; the right press after it closes the menu and drops the
  // focus.
  m.DefaultMouseDown(m.ThumbNail05, mbLeft, {}, 0, 0);
  m.DefaultMouseDown(m.ThumbNail05, mbRight, {}, 0, 0);
  EXPECT_EQ(m.GetChosenSlot(), -1);
  // Starts a cross-fade, so the close button is tried while one is running.
  m.ShowPage(4);
  m.CloseBtnClick(m.CloseBtn);
  EXPECT_EQ(events_, (std::vector<int>{seClosed, seClosed, seClosed}));
  // The key and the right button cancel with sound 1, the close button gives the ordinary click
  // sound 0.
  EXPECT_EQ(g_sounds, (std::vector<int>{1, 1, 0}));
}

TEST_F(SaveMenuTest, ThePageIsKeptAcrossInstances) {
  const struct {
    int lastSavePos;
    // Pages run from 0 to 8. A stored value outside that range gives page 0, unlike ShowPage,
    // which goes to the last page for one too high.
    int page;
  } cases[] = {{4, 4}, {8, 8}, {9, 0}, {-1, 0}};
  for (const auto& c : cases) {
    // Needed in each round, or the page kept from the round before would win over LastSavePos.
    TSaveMenu::ForgetPageForTesting();
    UserConfig.LastSavePos = c.lastSavePos;
    TSaveMenu m(nullptr);
    EXPECT_EQ(m.GetPage(), c.page) << c.lastSavePos;
  }
  TSaveMenu::ForgetPageForTesting();
  UserConfig.LastSavePos = 2;
  {
    TSaveMenu& m = Menu();
    m.Open(1, nullptr);
    m.ShowPage(6);
    menu_.reset();
  }
  // A different stored page, to show that it is not consulted once a page has been kept.
  UserConfig.LastSavePos = 3;
  TSaveMenu next(nullptr);
  EXPECT_EQ(next.GetPage(), 6);
}

}  // namespace
