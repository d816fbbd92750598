// A stage over generated data for tests: the stage's folders in a fresh
// temporary folder that is the current folder for the test (the stage opens
// "EvBG_Pak" and "EvCG_Pak" there, as the game opens its packs beside the
// program), a memory manager of the test's own that must be empty at the
// end, 32-bit pictures, and a clean system record and user setting.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "screens/Ustage.h"
#include "support/OwnMemMan.h"
#include "support/StageData.h"
#include "support/Tempfolder.h"

namespace stagetest {

// The blocks the memory manager still holds when it ends.
class StageTest : public ::testing::Test {
 protected:
  StageTest() : folders(temp.path()) {}

  void SetUp() override {
    savedFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    savedConfig_ = UserConfig;
    savedSystem_ = SystemStat;
    memory_.Begin();
    UserConfig = TUserConfig();
    SystemStat = TSystemStat();
    data.InitDir(folders.DataFolder().string().c_str());
  }

  void TearDown() override {
    stage_.reset();
    const auto& left = memory_.End();
    UserConfig = savedConfig_;
    SystemStat = savedSystem_;
    std::filesystem::current_path(savedFolder_);
    EXPECT_TRUE(left.empty()) << left.size() << " blocks left";
  }

  // The stage, made, initialised and cleared at the first call.
  TStageUnit& Stage() {
    if (!stage_) {
      stage_ = std::make_unique<TStageUnit>(nullptr);
      EXPECT_TRUE(stage_->Init(&data));
      stage_->Clear();
    }
    return *stage_;
  }
  void DropStage() { stage_.reset(); }

  // Background code applied at once under the weather and time of day.
  void ShowBG(int code, int weather = 0, int dayTime = 0) {
    TStageUnit& s = Stage();
    s.SetWeather(weather);
    s.SetDayTime(dayTime);
    s.SetBG(code);
    s.ChangeStage(0);
  }

  // The sprite ids of the slots, applied at once.
  void ShowChars(const std::vector<int>& ids, int priority = 0) {
    TAvgCharTable table;
    for (std::size_t i = 0; i < ids.size() && i < TAvgCharTable::Slots; ++i)
      table.FShowId[i] = ids[i];
    TStageUnit& s = Stage();
    s.SetCharTable(&table);
    s.SetPriority(priority);
    s.ChangeStage(0);
  }

  std::uint32_t BGPixel(int x, int y) { return Stage().BG(0).image->PGet(x, y); }
  std::uint32_t StagePixel(int x, int y) { return Stage().StageImage()->PGet(x, y); }

  testsupport::Tempfolder temp;
  stagedata::Folders folders;
  RvFileMan data;

 private:
  std::unique_ptr<TStageUnit> stage_;
  testsupport::OwnMemMan memory_;
  std::filesystem::path savedFolder_;
  TUserConfig savedConfig_;
  TSystemStat savedSystem_;
};

// Each colour channel of a 32-bit pixel within `tolerance` of the expected one.
inline ::testing::AssertionResult Near(std::uint32_t pixel, std::uint32_t expected,
                                       int tolerance = 1) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>((pixel >> shift) & 255),
              b = static_cast<int>((expected >> shift) & 255);
    if (a - b > tolerance || b - a > tolerance)
      return ::testing::AssertionFailure()
             << std::hex << "pixel 0x" << pixel << " for 0x" << expected;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace stagetest
