// Saving over a slot that holds a file asks first through the dialog box on
// the headless window: No keeps the file, Yes writes it; a damaged file
// asks as a good one does, and a busy box drops the choice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gamesave.h"
#include "game/Maint.h"
#include "platform/Codepage.h"
#include "screens/Udialog.h"
#include "screens/Usavemenu.h"
#include "support/SavemenuSlots.h"
#include "support/TitleFixture.h"

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SaveOverwrite : public titletest::TitleScreenTest {
 public:
  void WriteMoreData() override { testsupport::WriteSaveMenuPictures(DataFolder()); }

  void SetUp() override {
    TitleScreenTest::SetUp();
    UserConfig = TUserConfig();
    GameStat = TGameStat();
    GameStatBackup = TGameStat();
    TSaveMenu::ForgetPageForTesting();
    DlgUnit = MemMan->CreateVCL<TDlgUnit>(GameForm);
    ASSERT_TRUE(DlgUnit->Init(FileMan));
    menu_ = MemMan->CreateVCL<TSaveMenu>(GameForm);
    ASSERT_TRUE(menu_->Init(FileMan));
    menu_->SetCallback(RvMethodCallback1<SaveOverwrite, bool, int>(this, &SaveOverwrite::Event));
    menu_->Show(*GameForm);
    thread_->SetUpdateHook(UpdateHookOf(menu_));
    thread_->SetInputHook(InputHookOf(menu_));
  }
  void TearDown() override {
    if (DlgUnit) {
      DlgUnit->Release();
      MemMan->Delete(DlgUnit);
      DlgUnit = nullptr;
    }
    if (menu_) {
      menu_->Release();
      MemMan->Delete(menu_);
    }
    TSaveMenu::ForgetPageForTesting();
    UserConfig = TUserConfig();
    GameStat = TGameStat();
    GameStatBackup = TGameStat();
    TitleScreenTest::TearDown();
  }

  bool Event(int code) {
    events_.push_back(code);
    return true;
  }
  void Press(std::initializer_list<int> keys) {
    thread_->RunInputHook(1, Keys(keys));
    thread_->RunInputHook(1, Keys({}));
  }
  void Fade() {
    for (int i = 0; i < TDlgUnit::kFadeSteps; ++i) thread_->RunUpdateHook(1);
  }
  std::string SlotPath(int slot) const {
    return platform::Utf16ToUtf8(GetSlotSaveFileName(slot).c_wstr());
  }

  TSaveMenu* menu_ = nullptr;
  std::vector<int> events_;
};

TEST_F(SaveOverwrite, NoKeepsTheFileAndYesWritesIt) {
  auto red = testsupport::ThumbnailOf(0xC00000);
  ASSERT_TRUE(testsupport::SaveSlotOfStage(3, 1, red.get()));
  const std::string before = FileBytes(SlotPath(3));
  GameStat.FStage = 101;
  UserConfig.SaveConfirm = 1;
  menu_->Open(0, nullptr);
  menu_->SetSlotFocus(2);

  Press({'X'});
  ASSERT_TRUE(DlgUnit->IsActive());
  EXPECT_EQ(DlgUnit->GetMode(), TDlgUnit::kModeNoFocus);
  Fade();
  Press({'X'});  // No is focused
  Fade();
  EXPECT_FALSE(DlgUnit->IsActive());
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(FileBytes(SlotPath(3)), before);

  // The menu has its hooks back: the same slot, Yes this time.
  Press({'X'});
  ASSERT_TRUE(DlgUnit->IsActive());
  Fade();
  Press({platform::VK_LEFT});
  Press({'X'});
  Fade();
  EXPECT_EQ(events_, std::vector<int>{seDecided});
  EXPECT_NE(FileBytes(SlotPath(3)), before);
  EXPECT_TRUE(menu_->GetSlotInfo(2).exists);
}

TEST_F(SaveOverwrite, ADamagedFileAsksAndABusyBoxDropsTheChoice) {
  ASSERT_TRUE(testsupport::SaveSlotOfStage(2, 1, nullptr));
  testsupport::CutFile(SlotPath(2), 300);
  UserConfig.SaveConfirm = 1;
  menu_->Open(0, nullptr);
  ASSERT_FALSE(menu_->GetSlotInfo(1).exists);
  menu_->SetSlotFocus(1);
  Press({'X'});
  ASSERT_TRUE(DlgUnit->IsActive());
  menu_->ChooseSlot();  // while the box fades in
  Fade();
  Press({platform::VK_LEFT});
  Press({'X'});
  Fade();
  EXPECT_EQ(events_, std::vector<int>{seDecided});
  EXPECT_TRUE(menu_->GetSlotInfo(1).exists);
  // The damaged file was kept beside the new one.
  EXPECT_TRUE(std::filesystem::exists(SlotPath(2) + ".bad"));

  // An empty slot and a slot with the setting off save at once.
  events_.clear();
  menu_->SetSlotFocus(6);
  Press({'X'});
  EXPECT_FALSE(DlgUnit->IsActive());
  UserConfig.SaveConfirm = 0;
  menu_->SetSlotFocus(1);
  Press({'X'});
  EXPECT_FALSE(DlgUnit->IsActive());
  EXPECT_EQ(events_, (std::vector<int>{seDecided, seDecided}));
}

}  // namespace
