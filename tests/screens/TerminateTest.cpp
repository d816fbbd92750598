// The program terminated while a screen runs: the game thread stops without
// releasing its screens, so the main window's destruction takes what is
// left. A scene and the sub-units it made must go without touching one
// another after either is freed (ASan sees any such touch).
#include <gtest/gtest.h>

#include "game/Gamedata.h"
#include "screens/Gamet.h"
#include "screens/Uavg.h"
#include "support/TitleGame.h"

namespace {

// A scene that waits for a click.
constexpr const char* kWaitingStory = R"(.script 1
.block GameStart
 TextSpeed 0
 Text "あ"
 KeyWait
 EXIT
.scene GameStart GameStart
)";

class Terminate : public titlegame::TitleGameTest {};

TEST_F(Terminate, TheApplicationEndedInTheSceneTheWindowIsDestroyedCleanly) {
  Story(kWaitingStory);
  bool inScene = false;
  At("title", [] { EndMainWait(trNewGame); });
  At("scene", [&inScene] {
    inScene = AvgUnit != nullptr && AvgUnit->IsMade();
    Application->Terminate();
  });
  ASSERT_TRUE(Run());
  ASSERT_TRUE(inScene);
  form_.reset();
  EXPECT_EQ(GameForm, nullptr);
  EXPECT_EQ(AvgUnit, nullptr);
}

}  // namespace
