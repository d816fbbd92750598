// What the script's operations do to the scene: voices by category and
// archive, a pack that does not open, the voice kept while skipping, text
// speeds, where skipping stops, a key wait while skipping, an environment
// change at the next click, and movies outside the scene's draw state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/Scripte.h"
#include "support/AvgFixture.h"

namespace {

using avgtest::AvgTest;

constexpr const char* kOnePage = R"(.script 1
.block GameStart
 TextSpeed 0
 Text "あ"
 KeyWait
 KeyWait
 EXIT
.scene GameStart GameStart
)";

class AvgOps : public AvgTest {
 protected:
  // The scene at its first key wait of kOnePage.
  TAvgUnit& AtKeyWait() {
    Story(kOnePage);
    TAvgUnit& s = Scene();
    s.StartScene("GameStart");
    for (int i = 0; i < 60 && s.GetMode() != avg::amClickWait; ++i) Tick();
    EXPECT_EQ(s.GetMode(), avg::amClickWait);
    return s;
  }
  static bool VoicePlays() { return GameForm->GetSoundUnit().IsVoicePlaying(0); }
  static void StopVoice() { GameForm->GetSoundUnit().StopVoice(0); }
};

TEST_F(AvgOps, VoicesPlayByTheirCategorysSwitch) {
  VoicePack(0, {"0000005000", "0000010000", "0000000000", "0000007000", "0000012000"});
  VoicePack(1234, {"0123456789"});
  TAvgUnit& s = AtKeyWait();
  struct Case {
    unsigned id;
    int switchIndex;
  };
  for (const Case& c : {Case{5000, 4}, Case{10000, 6}, Case{0, 7}, Case{7000, 7}, Case{12000, 7},
                        Case{123456789, 7}}) {
    for (const bool on : {true, false}) {
      SCOPED_TRACE(std::to_string(c.id) + (on ? " on" : " off"));
      for (std::uint8_t& v : UserConfig.VoiceEnable) v = 1;
      UserConfig.VoiceEnable[c.switchIndex] = on;
      s.PlayVoice(c.id, 0, 0);
      EXPECT_EQ(VoicePlays(), on);
      EXPECT_EQ(s.AreMouthsMoving(), on);
      StopVoice();
      s.SpeakOff();
    }
  }
  // 123456789 came from "Voice/ev01234.pak".
  EXPECT_EQ(s.GetVoiceArchive(), 1234);
}

TEST_F(AvgOps, AMissingVoicePlaysNothingAndAPackThatDoesNotOpenIsTriedAgain) {
  VoicePack(0, {"0000005000"});
  TAvgUnit& s = AtKeyWait();
  s.PlayVoice(5001, 0, 0);  // no such entry
  EXPECT_FALSE(VoicePlays());
  EXPECT_EQ(s.GetVoiceArchive(), 0);
  s.PlayVoice(300000, 0, 0);  // no such archive: the old one stays bound
  EXPECT_FALSE(VoicePlays());
  EXPECT_EQ(s.GetVoiceArchive(), 0);
  WriteFile(VoicePackName(2), std::vector<unsigned char>(64, 0xEE));
  s.PlayVoice(200000, 0, 0);
  EXPECT_FALSE(VoicePlays());
  EXPECT_EQ(s.GetVoiceArchive(), -1);
  VoicePack(2, {"0000200000"});
  s.PlayVoice(200000, 0, 0);
  EXPECT_TRUE(VoicePlays());
  EXPECT_EQ(s.GetVoiceArchive(), 2);
}

TEST_F(AvgOps, AVoiceWhileSkippingPlaysWhereSkippingStopsAtUnreadText) {
  VoicePack(0, {"0000005000"});
  TAvgUnit& s = AtKeyWait();
  UserConfig.SkipMode = 0;  // READ
  s.SetSkip(true);
  s.PlayVoice(5000, 0, 0);
  EXPECT_FALSE(VoicePlays());
  EXPECT_TRUE(s.HasDeferredVoice());
  GameStat.FMessageRead = 0;
  s.ShowText(0, RvString("x"));
  EXPECT_FALSE(s.IsSkipOn());
  EXPECT_TRUE(VoicePlays());
  EXPECT_FALSE(s.HasDeferredVoice());
  StopVoice();

  // Where skipping goes on, the kept voice is dropped with its text.
  UserConfig.SkipMode = 1;  // ALL
  s.SetSkip(true);
  s.PlayVoice(5000, 0, 0);
  s.ShowText(0, RvString("x"));
  EXPECT_TRUE(s.IsSkipOn());
  EXPECT_FALSE(s.HasDeferredVoice());
  EXPECT_FALSE(VoicePlays());
}

TEST_F(AvgOps, SkippingStopsAtATextBySkipModeAndAllTextSkip) {
  TAvgUnit& s = AtKeyWait();
  struct Case {
    int skipMode;
    bool allText;
    bool read;
    bool staysOn;
  };
  for (const Case& c :
       {Case{0, false, false, false}, Case{0, false, true, true}, Case{1, false, false, true},
        Case{2, false, true, false}, Case{2, true, false, true}, Case{0, true, false, true}}) {
    SCOPED_TRACE("mode " + std::to_string(c.skipMode) + (c.allText ? " all" : "") +
                 (c.read ? " read" : ""));
    UserConfig.SkipMode = static_cast<std::uint8_t>(c.skipMode);
    UserConfig.AllTextSkip = c.allText;
    GameStat.FMessageRead = c.read;
    s.SetSkip(true);
    s.ShowText(0, RvString("x"));
    EXPECT_EQ(s.IsSkipOn(), c.staysOn);
    EXPECT_EQ(s.GetSubWin()->SkipOn(), c.staysOn);
  }
}

TEST_F(AvgOps, TextSpeedFollowsThePlayersSpeedAndZeroShowsAtOnce) {
  TAvgUnit& s = AtKeyWait();
  // Speed 50 at 1 % is 1, not 0: the window types; at 0 % it shows at once.
  UserConfig.UserTextSpeed = 1;
  s.ShowText(50, RvString("\x82\xA9\x82\xAB"));
  EXPECT_TRUE(s.GetSubWin()->IsMesWinTyping());
  EXPECT_EQ(s.GetMode(), avg::amTextWait);
  Tick(10);
  EXPECT_FALSE(s.GetSubWin()->IsMesWinBusy());
  UserConfig.UserTextSpeed = 0;
  s.ShowText(50, RvString("\x82\xAD"));
  EXPECT_FALSE(s.GetSubWin()->IsMesWinBusy());
}

TEST_F(AvgOps, AKeyWaitWhileSkippingLastsOneTickAndDropsTheGlossarySign) {
  TAvgUnit& s = AtKeyWait();
  s.SetSkip(true);
  s.SetDictSign();
  s.KeyWait();
  EXPECT_EQ(s.GetMode(), avg::amTimedWait);
  EXPECT_EQ(s.GetWaitCounter(), 1);
  EXPECT_FALSE(s.IsDictSignPending());
  EXPECT_FALSE(s.GetSubWin()->DictOn());

  s.SetSkip(false);
  s.SetDictSign();
  s.KeyWait();
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  EXPECT_TRUE(s.GetSubWin()->DictOn());
}

TEST_F(AvgOps, AnEnvironmentChangeShowsAtTheNextClick) {
  TAvgUnit& s = AtKeyWait();
  GameStat.SetWeather(2);
  Tick(5);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);  // nothing shows it before the click
  s.Advance();
  Tick();
  EXPECT_EQ(s.GetMode(), avg::amStageWait);
  // The change fades in, then the script goes on.
  for (int i = 0; i < 200 && s.GetMode() == avg::amStageWait; ++i) Tick();
  EXPECT_NE(s.GetMode(), avg::amStageWait);
  // The stage took the weather: a further click changes nothing.
  for (int i = 0; i < 10 && s.GetMode() != avg::amClickWait; ++i) Tick();
  s.Advance();
  Tick();
  EXPECT_NE(s.GetMode(), avg::amStageWait);
}

TEST_F(AvgOps, AMovieOutsideTheScenesDrawStateDoesNothing) {
  TAvgUnit& s = AtKeyWait();
  GameForm->EnterPanelState();
  s.PlayMovie(1);
  s.PlayOpening();
  s.PlayEnding();
  EXPECT_FALSE(s.IsMoviePlaying());
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  EXPECT_EQ(s.GetOverlayLevel(), 0);
}

TEST_F(AvgOps, ABattlePostsItsRequestAndStopsTheScene) {
  TAvgUnit& s = AtKeyWait();
  s.GoBattle();
  EXPECT_FALSE(s.IsRunning());
  EXPECT_TRUE(Posted());
  EXPECT_EQ(Request(), 1);
  // Nothing more runs until the game thread acts.
  const int pc = GameStat.FPc;
  Tick(5);
  EXPECT_EQ(GameStat.FPc, pc);
}

TEST_F(AvgOps, ATextLoopThatNeverWaitsRaisesInsteadOfHangingTheUpdate) {
  Story(R"(.script 1
.block GameStart
 TextSpeed 0
 TextShow
 L:
 Text "あ"
 NewPage
 JMP L
.scene GameStart GameStart
)");
  TAvgUnit& s = Scene();
  s.GetEngine()->SetStepBudget(20000);
  EXPECT_THROW(
      {
        s.StartScene("GameStart");
        for (int i = 0; i < 100; ++i) Tick();
      },
      EGameErr);
}

TEST_F(AvgOps, WithoutASceneTableInitRaisesAndReleasesWhatItMade) {
  ShowScreen();
  TAvgUnit* s = MemMan->CreateVCL<TAvgUnit>(GameForm);
  EXPECT_THROW(s->Init(FileMan), EGameErr);
  EXPECT_FALSE(s->IsMade());
  EXPECT_EQ(s->GetEngine(), nullptr);
  EXPECT_EQ(s->GetStage(), nullptr);
  EXPECT_EQ(s->GetSubWin(), nullptr);
  EXPECT_EQ(s->GetSeFiles(), nullptr);
  // The start entries of a scene that is not made do nothing.
  EXPECT_TRUE(s->StartScene("GameStart"));
  EXPECT_TRUE(s->JumpToNextStop());
  EXPECT_FALSE(s->IsRunning());
  s->UpdateProc(1);
  RvMemDelete(MemMan, s);
}

}  // namespace

// A stage change fades in unless skipping passes it, and skipping passes it
// only when the player lets effects be skipped.
TEST_F(AvgOps, StageEffectsPassAtOnceOnlyWhenSkippingAndTheSettingAllows) {
  TAvgUnit& s = AtKeyWait();
  struct Case {
    bool skip, effectCanSkip, fades;
  };
  for (const Case& c : {Case{false, true, true}, Case{false, false, true}, Case{true, false, true},
                        Case{true, true, false}}) {
    SCOPED_TRACE(std::string(c.skip ? "skip" : "no skip") +
                 (c.effectCanSkip ? ", effects skippable" : ""));
    UserConfig.EffectCanSkip = c.effectCanSkip;
    s.SetSkip(c.skip);
    s.FadeStage(1);
    EXPECT_EQ(s.GetMode(), c.fades ? avg::amStageWait : avg::amTimedWait);
    EXPECT_EQ(s.GetStage()->IsBusy(), c.fades);
    s.StartEffect(1);
    EXPECT_EQ(s.GetStage()->IsBusy(), c.fades);
    s.SetSkip(false);
    for (int i = 0; i < 300 && s.GetStage()->IsBusy(); ++i) Tick();
    ASSERT_FALSE(s.GetStage()->IsBusy());
  }
}
