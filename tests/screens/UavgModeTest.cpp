// The scene's mode machine tick by tick on the headless main window, with
// the real message window and stage: the key wait restored from a save, the
// auto timer against a playing voice, what skipping stops in every update,
// button 2, updates of no ticks, and the script's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "support/AvgFixture.h"

namespace {

using avgtest::AvgTest;

// Two pages, each shown at once and waited for.
constexpr const char* kTwoPages = R"(.script 1
.block GameStart
 TextSpeed 0
 Text "あいう"
 KeyWait
 Text "えお"
 KeyWait
 EXIT
.scene GameStart GameStart
)";

class AvgMode : public AvgTest {
 protected:
  // Ticks until the scene waits for a click (at most n).
  void TickToClickWait(int n = 60) {
    for (int i = 0; i < n && scene_->GetMode() != avg::amClickWait; ++i) Tick();
    ASSERT_EQ(scene_->GetMode(), avg::amClickWait);
  }
  bool MesWaitMarkShown() const {
    return scene_->GetSubWin()->MesWait && scene_->GetSubWin()->MesWait->GetVisible();
  }
  void PlayVoice0() {
    scene_->PlayVoice(5000, 0, 0);
    ASSERT_TRUE(GameForm->GetSoundUnit().IsVoicePlaying(0));
  }
};

TEST_F(AvgMode, TheStoryRunsPageByPageToItsEndAndPostsTheEnd) {
  Story(kTwoPages);
  TAvgUnit& s = Scene();
  ASSERT_TRUE(s.StartScene("GameStart"));
  EXPECT_TRUE(s.IsRunning());
  TickToClickWait();
  EXPECT_EQ(platform::Cp932ToUtf8(s.GetSubWin()->MesCell(0)), "あいう");
  s.Advance();
  Tick();
  TickToClickWait();
  EXPECT_EQ(platform::Cp932ToUtf8(s.GetSubWin()->MesCell(0)), "あいうえお");
  s.Advance();
  for (int i = 0; i < 10 && s.IsRunning(); ++i) Tick();
  EXPECT_FALSE(s.IsRunning());
  EXPECT_TRUE(Posted());
  EXPECT_EQ(Request(), 0);
}

TEST_F(AvgMode, AKeyWaitRestoredFromASaveShowsItsMarkAndWaits) {
  Story(kTwoPages);
  TAvgUnit& s = Scene();
  s.StartScene("GameStart");
  TickToClickWait();
  // The save: the state at the key wait, loaded into a scene started anew.
  const TGameStat saved = GameStat;
  s.StartScene("GameStart");
  std::memcpy(static_cast<void*>(&GameStat), &saved, sizeof saved);
  std::memcpy(static_cast<void*>(&GameStatBackup), &saved, sizeof saved);
  ASSERT_TRUE(s.StartLoaded());
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  EXPECT_TRUE(MesWaitMarkShown());
  const int pc = GameStat.FPc;
  Tick(40);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  EXPECT_EQ(GameStat.FPc, pc);
  EXPECT_FALSE(Posted());
  s.Advance();
  Tick();
  EXPECT_FALSE(MesWaitMarkShown());
  EXPECT_NE(s.GetMode(), avg::amClickWait);
}

TEST_F(AvgMode, AutoDoesNotCountWhileVoiceZeroPlays) {
  Story(kTwoPages);
  VoicePack(0, {"0000005000"});
  UserConfig.AutoPlayWait = 100;  // 3 ticks
  TAvgUnit& s = Scene();
  s.StartScene("GameStart");
  TickToClickWait();
  s.SetAuto(true);
  EXPECT_EQ(s.GetWaitCounter(), 3);
  PlayVoice0();
  Tick(20);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  EXPECT_EQ(s.GetWaitCounter(), 3);
  GameForm->GetSoundUnit().StopVoice(0);
  Tick(3);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  EXPECT_EQ(s.GetWaitCounter(), 0);
  Tick();  // below 0: the wait ends in this update
  EXPECT_NE(s.GetMode(), avg::amClickWait);
}

TEST_F(AvgMode, SkippingStopsVoiceAndEffectsInEveryUpdateUnlessSkipIsDisabled) {
  Story(R"(.script 1
.block GameStart
 TextSpeed 0
 Text "あ"
 Wait 5000
 EXIT
.scene GameStart GameStart
)");
  VoicePack(0, {"0000005000"});
  WriteFile("EvSE_Pak/se001.ogg", OggTone());
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "skip disabled" : "skip allowed");
    TAvgUnit& s = scene_ ? *scene_ : Scene();
    s.StartScene("GameStart");
    for (int i = 0; i < 30 && s.GetMode() != avg::amTimedWait; ++i) Tick();
    ASSERT_EQ(s.GetMode(), avg::amTimedWait);
    GameStat.FSkipDisabled = disabled;
    for (int round = 0; round < 2; ++round) {
      PlayVoice0();
      s.PlaySe(0, 1, 0, 0);
      ASSERT_TRUE(GameForm->GetSoundUnit().IsAnySePlaying());
      s.SetSkip(true);
      s.UpdateProc(1);
      EXPECT_EQ(GameForm->GetSoundUnit().IsVoicePlaying(0), disabled);
      EXPECT_EQ(GameForm->GetSoundUnit().IsAnySePlaying(), disabled);
      s.SetSkip(false);
      GameForm->GetSoundUnit().StopVoice(0);
      GameForm->GetSoundUnit().StopAllSe();
    }
    // A disabled skip does not end the timed wait either.
    EXPECT_EQ(s.GetMode() == avg::amTimedWait, disabled);
  }
}

TEST_F(AvgMode, ButtonTwoTurnsSkipAndAutoOff) {
  Story(kTwoPages);
  TAvgUnit& s = Scene();
  s.StartScene("GameStart");
  TickToClickWait();
  s.SetAuto(true);
  Push('S');
  EXPECT_FALSE(s.IsAutoOn());
  EXPECT_FALSE(s.IsSkipOn());
  EXPECT_FALSE(s.GetSubWin()->AutoOn());
  // The glossary opens over the key wait (at once: this data holds no rule
  // image for the swap), and button 1 closes it again.
  EXPECT_EQ(s.GetGlossaryState(), 2);
  Push('Z');
  EXPECT_EQ(s.GetGlossaryState(), 0);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);

  s.SetSkip(true);
  GameStat.FSkipDisabled = 1;  // so that skipping itself does not end the wait
  Push('S');
  EXPECT_FALSE(s.IsSkipOn());
  EXPECT_FALSE(s.GetSubWin()->SkipOn());
}

TEST_F(AvgMode, UpdatesOfNoTicksDoNothing) {
  Story(R"(.script 1
.block GameStart
 Wait 1000
 KeyWait
 EXIT
.scene GameStart GameStart
)");
  TAvgUnit& s = Scene();
  s.StartScene("GameStart");
  ASSERT_EQ(s.GetMode(), avg::amTimedWait);
  EXPECT_EQ(s.GetWaitCounter(), 30);
  for (int i = 0; i < 100; ++i) s.UpdateProc(0);
  EXPECT_EQ(s.GetWaitCounter(), 30);
  s.UpdateProc(29);
  EXPECT_EQ(s.GetMode(), avg::amTimedWait);
  s.UpdateProc(2);
  EXPECT_EQ(s.GetMode(), avg::amRun);
  Tick();
  ASSERT_EQ(s.GetMode(), avg::amClickWait);
  s.Advance();
  s.UpdateProc(0);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
}

}  // namespace
