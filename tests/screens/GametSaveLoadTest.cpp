// A game saved in the save screen over the scene and loaded again from the
// title's load screen, on the whole game thread: the loaded game state, and
// the scene it resumes, hold the saved record byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/Gamedata.h"
#include "game/Gamesave.h"
#include "screens/Ustage.h"
#include "support/TitleGame.h"

namespace {

using Names = std::vector<std::string>;

class GameSaveLoad : public titlegame::TitleGameTest {};

constexpr const char* kTwoWaits = R"(.script 1
.block GameStart
 TextSpeed 0
 Text "一つ目の頁"
 KeyWait
 Text "二つ目の頁"
 KeyWait
 EXIT
.scene GameStart GameStart
)";

// The offset of the first byte where two records differ; their size when
// none does.
std::size_t FirstDifference(const TGameStat& a, const TGameStat& b) {
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  std::size_t i = 0;
  while (i < sizeof a && x[i] == y[i]) ++i;
  return i;
}

constexpr int kSlotIndex = 2;  // the third slot of the first page: file 3

TEST_F(GameSaveLoad, AGameSavedInTheSaveScreenLoadsBackWhole) {
  Story(kTwoWaits);
  TGameStat saved;
  TGameStat savedBackup;
  bool savedWhole = false;
  bool loadedWhole = false;
  std::size_t resumedDiffers = 0;
  bool waitsAgain = false;
  At("title", [] { EndMainWait(trNewGame); });
  // At the scene's first key wait the scene opens the save screen over
  // itself, with the stage's picture for the thumbnail.
  EveryFrame([&] {
    if (titlegame::TitleGameTest::WaitingIn() != "scene" || AvgUnit->GetMode() != avg::amClickWait)
      return false;
    EXPECT_EQ(GameStat.FWaitType, 1);
    SaveMenu->Open(0, AvgUnit->GetStage()->StageImage());
    SaveMenu->SetSlotFocus(kSlotIndex);
    SaveMenu->ChooseSlot();
    savedWhole = SaveMenu->GetSlotInfo(kSlotIndex).exists;
    SaveMenu->Close();
    std::memcpy(static_cast<void*>(&saved), &GameStat, sizeof GameStat);
    std::memcpy(static_cast<void*>(&savedBackup), &GameStatBackup, sizeof GameStatBackup);
    // Played on: the state moves away from the save before the title.
    AvgUnit->Advance();
    AvgUnit->GoBattle();
    EndMainWait(srTitle);
    return true;
  });
  At("title", [] { EndMainWait(trLoad); });
  At("load", [&] {
    GameStat.FBattleResult = 99;  // anything the load must replace
    SaveMenu->SetSlotFocus(kSlotIndex);
    SaveMenu->ChooseSlot();
    loadedWhole = FirstDifference(GameStat, saved) == sizeof saved &&
                  std::memcmp(&GameStatBackup, &savedBackup, sizeof savedBackup) == 0;
  });
  At("scene", [&] {
    resumedDiffers = FirstDifference(GameStat, saved);
    waitsAgain = AvgUnit->GetMode() == avg::amClickWait;
    AvgUnit->GoBattle();
    EndMainWait(srTitle);
  });
  At("title", [] { EndMainWait(trExit); });
  ASSERT_TRUE(Run());
  EXPECT_EQ(Screens(), (Names{"logo", "title", "scene", "title", "load", "scene", "title"}));
  EXPECT_TRUE(savedWhole);
  EXPECT_TRUE(loadedWhole);
  EXPECT_EQ(resumedDiffers, sizeof saved) << "the resumed scene's state differs there";
  EXPECT_TRUE(waitsAgain);
  // The file on disk holds the same record.
  TGameStat onDisk;
  TGameStat onDiskBackup;
  ASSERT_TRUE(ReadSlotSaveFile(kSlotIndex + 1, &onDisk, &onDiskBackup, nullptr, nullptr));
  EXPECT_EQ(FirstDifference(onDisk, saved), sizeof saved);
}

}  // namespace
