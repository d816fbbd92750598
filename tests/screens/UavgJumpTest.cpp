// The jump to the next stop: it stops at a choice with the state a visible
// run leaves there, and when the script ends first or its budget runs out it
// puts the game state, its snapshot, the system record and the read table
// back as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/AvgFixture.h"

namespace {

using avgtest::AvgTest;

constexpr const char* kToAChoice = R"(.script 1
.block GameStart
 TextSpeed 0
 Text "あ"
 KeyWait
 Text "い\n"
 PageWait
 NewPage
 Text "う"
 KeyWait
 Select "甲", "乙", "丙", "丁"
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

// The records the jump must leave as they were when it fails.
struct Records {
  TGameStat game;
  TGameStat backup;
  unsigned char system[sizeof(TSystemStat)];
  std::vector<unsigned char> readMes;

  static Records Take() {
    Records r;
    std::memcpy(static_cast<void*>(&r.game), &GameStat, sizeof GameStat);
    std::memcpy(static_cast<void*>(&r.backup), &GameStatBackup, sizeof GameStatBackup);
    SystemStat.CopyTo(r.system);
    r.readMes.assign(ReadMesTable.GetData(), ReadMesTable.GetData() + ReadMesTable.GetSize());
    return r;
  }
  void ExpectSame(const Records& o) const {
    EXPECT_EQ(FirstDifference(game, o.game), sizeof game) << "the game state differs there";
    EXPECT_EQ(std::memcmp(&backup, &o.backup, sizeof backup), 0);
    EXPECT_EQ(std::memcmp(system, o.system, sizeof system), 0);
    EXPECT_EQ(readMes, o.readMes);
  }
};

class AvgJump : public AvgTest {
 protected:
  void TickUntil(int mode, int n = 200) {
    for (int i = 0; i < n && scene_->GetMode() != mode; ++i) {
      if (scene_->GetMode() == avg::amClickWait) scene_->Advance();
      Tick();
    }
    ASSERT_EQ(scene_->GetMode(), mode);
  }
};

TEST_F(AvgJump, StopsAtAChoiceWithTheStateAVisibleRunLeaves) {
  Story(kToAChoice);
  TAvgUnit& s = Scene();
  s.StartScene("GameStart");
  TickUntil(avg::amChoice);
  const Records visible = Records::Take();

  // Anew, from the first key wait.
  ResetRecords();
  TAvgUnit& t = NewScene();
  t.StartScene("GameStart");
  for (int i = 0; i < 60 && t.GetMode() != avg::amClickWait; ++i) Tick();
  ASSERT_EQ(t.GetMode(), avg::amClickWait);
  EXPECT_TRUE(t.JumpToNextStop());
  EXPECT_EQ(t.GetMode(), avg::amChoice);
  EXPECT_TRUE(t.IsRunning());
  EXPECT_EQ(GameStat.FWaitType, 2);
  Records::Take().ExpectSame(visible);
}

TEST_F(AvgJump, AScriptThatEndsFirstPutsBothRecordsBack) {
  Story(R"(.script 1
.block GameStart
 TextSpeed 0
 Text "あ"
 KeyWait
 Text "い"
 KeyWait
 Text "う"
 KeyWait
 EXIT
.scene GameStart GameStart
)");
  TAvgUnit& s = Scene();
  s.StartScene("GameStart");
  for (int i = 0; i < 60 && s.GetMode() != avg::amClickWait; ++i) Tick();
  ASSERT_EQ(s.GetMode(), avg::amClickWait);
  const Records before = Records::Take();
  EXPECT_FALSE(s.JumpToNextStop());
  Records::Take().ExpectSame(before);
  // The scene waits where it waited.
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  EXPECT_FALSE(Posted());
}

TEST_F(AvgJump, AJumpThatNeverStopsEndsWithinItsBudget) {
  Story(R"(.script 1
.block GameStart
 TextSpeed 0
 Text "あ"
 L:
 KeyWait
 JMP L
.scene GameStart GameStart
)");
  TAvgUnit& s = Scene();
  s.SetJumpStepBudget(100000);
  s.StartScene("GameStart");
  for (int i = 0; i < 60 && s.GetMode() != avg::amClickWait; ++i) Tick();
  ASSERT_EQ(s.GetMode(), avg::amClickWait);
  const Records before = Records::Take();
  EXPECT_FALSE(s.JumpToNextStop());
  Records::Take().ExpectSame(before);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
}

// Without a memory manager the rollback images cannot be made: the jump
// refuses before it runs anything.
TEST_F(AvgJump, AJumpWithoutItsImagesDoesNotRun) {
  Story(kToAChoice);
  TAvgUnit& s = Scene();
  s.StartScene("GameStart");
  for (int i = 0; i < 60 && s.GetMode() != avg::amClickWait; ++i) Tick();
  ASSERT_EQ(s.GetMode(), avg::amClickWait);
  const Records before = Records::Take();
  RvMemMan* const kept = MemMan;
  MemMan = nullptr;
  const bool jumped = s.JumpToNextStop();
  MemMan = kept;
  EXPECT_FALSE(jumped);
  Records::Take().ExpectSame(before);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
}

}  // namespace
