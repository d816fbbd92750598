// The window's sound facade on the headless sound device and its manual
// clock: the four system-sound channels, the sets, the title voices, the
// rain stubs and the volumes read from the settings file.
#include <gtest/gtest.h>

#include <string>

#include "game/Gamedata.h"
#include "platform/Audioout.h"
#include "support/GameFormFixture.h"
#include "support/OggMaker.h"

namespace {

using gameform::GameFormTest;

class GameFormSoundTest : public GameFormTest {
 protected:
  void SetUp() override {
    GameFormTest::SetUp();
    UserConfig = TUserConfig{};
  }
  void TearDown() override {
    UserConfig = TUserConfig{};
    SystemStat = TSystemStat{};
    GameFormTest::TearDown();
  }
  void WriteOgg(const std::string& name, double seconds) {
    const testsound::Bytes ogg = testsound::MakeOgg(2, 48000, seconds);
    folder_.Write("Trial_Pak/" + name, std::string(ogg.begin(), ogg.end()));
  }
  // Plays the device's manual clock on.
  void Advance(TGameForm& f, int frames) {
    auto* clock = dynamic_cast<platform::ManualAudioOutput*>(f.GetDSound()->GetOutput());
    ASSERT_NE(clock, nullptr);
    clock->Advance(frames);
  }
};

TEST_F(GameFormSoundTest, SystemSoundsOverlapOnTheNextChannelAndReplayAFinishedOne) {
  WriteOgg("SysSE_00_01.ogg", 0.05);
  TGameForm& f = ShowForm();
  ASSERT_TRUE(f.PlaySystemSe(0));
  EXPECT_EQ(f.SysSeChannel(), 0);
  DirectX::TDSoundBuffer* first = f.SysSeBuffer(0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsPlay());
  // Still sounding: the second goes to channel 1 and both play.
  ASSERT_TRUE(f.PlaySystemSe(0));
  EXPECT_EQ(f.SysSeChannel(), 1);
  DirectX::TDSoundBuffer* second = f.SysSeBuffer(1);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_TRUE(first->IsPlay());
  EXPECT_TRUE(second->IsPlay());
  EXPECT_EQ(std::string(f.SysSeName(1).c_str()), "SysSE_00_01");
  // Once both ended, the same effect plays again from channel 1's buffer.
  Advance(f, 48000);
  EXPECT_FALSE(second->IsPlay());
  ASSERT_TRUE(f.PlaySystemSe(0));
  EXPECT_EQ(f.SysSeChannel(), 1);
  EXPECT_EQ(f.SysSeBuffer(1), second);
  EXPECT_TRUE(second->IsPlay());
  // A channel stopped is empty again.
  f.StopSystemSe(1);
  EXPECT_EQ(f.SysSeBuffer(1), nullptr);
  EXPECT_TRUE(f.SysSeName(1).IsEmpty());
}

TEST_F(GameFormSoundTest, SystemSoundsThatCannotBeHadAreSilentAndFalse) {
  WriteOgg("SysSE_00_01.ogg", 0.05);
  folder_.Write("Trial_Pak/SysSE_01_02.ogg", "OggS but not really a sound");
  TGameForm& f = ShowForm();
  struct Case {
    int set;
    int index;
    bool played;
  };
  const Case cases[] = {
      {0, 0, true},  {0, -1, false},  // outside 0..7
      {0, 8, false}, {0, 1, false},   // not in the data
      {1, 1, false},                  // damaged
      {3, 0, false},                  // a set whose streams are never opened
      {7, 0, false},
  };
  for (const Case& c : cases) {
    UserConfig.SysSoundType = c.set;
    EXPECT_EQ(f.PlaySystemSe(c.index), c.played) << "set " << c.set << " index " << c.index;
    Advance(f, 48000);
  }
}

TEST_F(GameFormSoundTest, TitleVoicesFollowSystemVariableSeven) {
  WriteOgg("TitleVoice04004.ogg", 0.05);
  WriteOgg("TitleVoice00002.ogg", 0.05);
  TGameForm& f = ShowForm();
  struct Case {
    int var7;
    int index;
    bool plays;
  };
  const Case cases[] = {
      {4, 3, true},                    // 4004
      {4, 1, true},                    // 2
      {0, 1, true},                    // row 0 gives 2 as well
      {1, 1, false},                   // 1002: not in the data
      {4, 0, false},                   // outside 1..3
      {4, 4, false},  {14, 3, false},  // outside 0..13
      {-1, 3, false},
  };
  for (const Case& c : cases) {
    SystemStat.SetVar(7, c.var7);
    f.StopVoice(0);
    f.PlayTitleVoice(c.index);
    EXPECT_EQ(f.IsVoicePlaying(0), c.plays) << c.var7 << " " << c.index;
  }
}

TEST_F(GameFormSoundTest, RainIsAStubThatKeepsItsVolume) {
  TGameForm& f = ShowForm();
  EXPECT_EQ(f.GetRainVolume(), 100);
  f.SetRainVolume(40);
  f.SetRainVolume(150);
  f.SetRainVolume(-1);
  EXPECT_EQ(f.GetRainVolume(), 40);
  EXPECT_TRUE(f.PlayRainSound(1, true));
  f.StopRainSound(true);
  EXPECT_FALSE(f.IsRainSoundPlaying());
}

TEST_F(GameFormSoundTest, VolumesComeFromTheSettingsAndGoBack) {
  WriteIni(
      "[Game]\r\nVolumeSys=30\r\nVolumeBGM=abc\r\nVolumeSE=\r\nVolumeVoice=70\r\n"
      "VolumeRear=500\r\n");
  {
    TGameForm& f = MakeForm();
    EXPECT_EQ(f.GetBgmVolume(), 60);  // not a number: the default
    EXPECT_EQ(f.GetSeVolume(), 100);  // empty: the default
    EXPECT_EQ(f.GetVoiceVolume(), 70);
    EXPECT_EQ(f.GetSoundUnit().GetSysVolume(), 30);
    EXPECT_EQ(f.GetSoundUnit().GetRearVolume(), 100);  // outside 0..100 is not taken
    f.SetSeVolume(20);
    form_.reset();  // writes them back
  }
  TGameForm& g = MakeForm();
  EXPECT_EQ(g.GetSeVolume(), 20);
  EXPECT_EQ(g.GetBgmVolume(), 60);
  EXPECT_EQ(g.GetSoundUnit().GetSysVolume(), 30);
}

}  // namespace
