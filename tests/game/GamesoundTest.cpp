// The sound manager on the headless sound device: its volume curve, the
// music channels' and sound slots' rules, the silent buffer, missing and
// damaged files, and what it leaves with the memory manager.
#include "game/Gamesound.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/SoundManFixture.h"

namespace {

using testsound::kSecondFrames;
using testsound::SoundMan;

// Attenuation runs from 0 at full level down to -10000 at silence. Percentages outside the range
// are clamped, so -5 gives the same as 0 and 101 the same as 100. The step between points shows at
// 95, halfway between 90 (-152) and 100 (0), which gives -76.
TEST(VolumeCurve, FollowsTheTableAndIsLinearBetweenItsPoints) {
  struct Case {
    int percent;
    long attenuation;
  };
  for (const Case c : {Case{0, -10000}, Case{-5, -10000}, Case{100, 0}, Case{101, 0},
                       Case{50, -1000}, Case{95, -76}, Case{1, -6311}, Case{75, -418},
                       Case{90, -152}, Case{10, -3322}, Case{5, -4983}, Case{60, -737}}) {
    EXPECT_EQ(VolumeToAttenuation(c.percent), c.attenuation) << c.percent;
  }
  // The two percentages are multiplied before the curve is applied: 60 * 50 / 100 = 30. Adding two
  // attenuations would give another value, since the curve is not a straight line.
  EXPECT_EQ(ScaledVolumeToAttenuation(60, 50), VolumeToAttenuation(30));
  EXPECT_EQ(ScaledVolumeToAttenuation(100, 100), 0);
}

// The table holds three extensions, but effects, voices and system sounds each use the text of
// entry 2. The strings are compared by content, not by pointer.
TEST(SoundExtensions, AreOggForEveryKind) {
  EXPECT_STREQ(SoundExtTable[0], ".wav");
  EXPECT_STREQ(SoundExtTable[1], ".adp");
  EXPECT_STREQ(SoundExtTable[2], ".ogg");
  EXPECT_STREQ(SysSeExt, ".ogg");
  EXPECT_STREQ(SeExt, ".ogg");
  EXPECT_STREQ(VoiceExt, ".ogg");
}

// The second coordinate decides which level applies: at 0 a sound follows its own kind's level, at
// 1 the rear level.
const RvPoint kFront{0, 0};
const RvPoint kRear{0, 1};

TEST_F(SoundMan, TheChannelAndSlotRulesHold) {
  struct Case {
    const char* what;
    // Returns void because the ASSERT macros leave the enclosing function without a value. A
    // failed ASSERT therefore ends only its own case, and the loop below goes on to the next.
    std::function<void()> run;
  };
  const Case cases[] = {
      {"levels outside 0..100 change nothing",
       [&] {
         // Both sounds play before the levels are set, so a level wrongly accepted would show in
         // their buffers as well as in the getters.
         ASSERT_TRUE(unit.PlayBgm(0, 1, true, false));
         ASSERT_TRUE(unit.PlayEnvSe(0, &se_, "env01", kFront, false));
         unit.SetBgmVolume(150);
         unit.SetSeVolume(-5);
         unit.SetVoiceVolume(101);
         unit.SetRearVolume(-1);
         unit.SetSysVolume(200);
         // These are the levels Reset leaves: 60 for music and 100 for the rest.
         EXPECT_EQ(unit.GetBgmVolume(), 60);
         EXPECT_EQ(unit.GetSeVolume(), 100);
         EXPECT_EQ(unit.GetVoiceVolume(), 100);
         EXPECT_EQ(unit.GetRearVolume(), 100);
         EXPECT_EQ(unit.GetSysVolume(), 100);
         EXPECT_EQ(Current(0)->GetVolume(), VolumeToAttenuation(60));
         // 0 is an attenuation here, meaning full level and not silence.
         EXPECT_EQ(unit.Env[0].Buffer->GetVolume(), 0);
         // A level within range reaches the buffer that is already playing, without a new PlayBgm.
         unit.SetBgmVolume(50);
         EXPECT_EQ(Current(0)->GetVolume(), VolumeToAttenuation(50));
       }},
      {"the same track with the same loop flag goes on; with the other it starts again",
       [&] {
         ASSERT_TRUE(unit.PlayBgm(0, 1, false, false));
         Render(kSecondFrames / 2);
         // The position is in milliseconds, so half a second of frames reads as 500.
         EXPECT_EQ(unit.GetBgmPosition(0), 500);
         // A cross-fade is asked for, but track and loop flag match what is playing. The call
         // succeeds without restarting the track or moving it to the fading side.
         EXPECT_TRUE(unit.PlayBgm(0, 1, false, true));
         EXPECT_EQ(unit.GetBgmPosition(0), 500);
         EXPECT_EQ(Fading(0), nullptr);
         EXPECT_TRUE(unit.PlayBgm(0, 1, true, false));
         EXPECT_EQ(unit.GetBgmPosition(0), 0);
         EXPECT_TRUE(unit.Bgm[0].Loop);
         EXPECT_EQ(unit.GetBgmTrack(0), 1);
       }},
      {"a cross-fade from 3 to 5 at 60 plays 5 at 60 at once and releases 3 after 30 ticks",
       [&] {
         ASSERT_TRUE(unit.PlayBgm(0, 3, true, false));
         ASSERT_TRUE(unit.PlayBgm(0, 5, true, true));
         EXPECT_EQ(TrackOf(Current(0)), 5);
         EXPECT_EQ(Current(0)->GetVolume(), VolumeToAttenuation(60));
         EXPECT_EQ(TrackOf(Fading(0)), 3);
         // The old track loses 2 per tick from 60. After tick 29 it stands at 60 - 58 = 2 and is
         // still held; tick 30 brings it to 0 and releases it. The new track has no fade-in and
         // stays at 60 throughout.
         for (int tick = 1; tick < 30; ++tick) {
           unit.UpdateFade(1);
           ASSERT_EQ(TrackOf(Fading(0)), 3) << tick;
           EXPECT_EQ(Fading(0)->GetVolume(), VolumeToAttenuation(60 - 2 * tick)) << tick;
           EXPECT_EQ(Current(0)->GetVolume(), VolumeToAttenuation(60));
         }
         unit.UpdateFade(1);
         EXPECT_EQ(Fading(0), nullptr);
         EXPECT_EQ(unit.Bgm[0].FadeVolume, 0);
         EXPECT_EQ(unit.GetBgmTrack(0), 5);
       }},
      {"a third track during a fade cuts the first, fades the second and plays",
       [&] {
         ASSERT_TRUE(unit.PlayBgm(1, 1, true, false));
         ASSERT_TRUE(unit.PlayBgm(1, 2, true, true));
         // Five ticks at once count as five steps: 60 - 5 * 2 = 50.
         unit.UpdateFade(5);
         EXPECT_EQ(unit.Bgm[1].FadeVolume, 50);
         ASSERT_TRUE(unit.PlayBgm(1, 3, true, true));
         EXPECT_EQ(TrackOf(Current(1)), 3);
         EXPECT_EQ(TrackOf(Fading(1)), 2);
         // The fade level belongs to the channel, not to a track. It starts again at 60, the level
         // track 2 was playing at, and does not go on from the 50 that track 1 had reached.
         EXPECT_EQ(unit.Bgm[1].FadeVolume, 60);
         EXPECT_EQ(sound->BufferCount(), 1 + 2);  // the silent buffer and two streams
       }},
      {"a fade-out with the channel's level at 0 releases at once",
       [&] {
         // With the channel at 0 the track plays at 60 * 0 / 100 = 0, so there is nothing to fade
         // and the release happens inside StopBgm, without any UpdateFade.
         unit.SetBgmChannelVolume(0, 0);
         ASSERT_TRUE(unit.PlayBgm(0, 1, true, false));
         unit.StopBgm(0, true);
         EXPECT_EQ(Fading(0), nullptr);
         EXPECT_EQ(unit.GetBgmTrack(0), 0);
       }},
      {"StopEnvSe with fading at level 0 releases at once",
       [&] {
         ASSERT_TRUE(unit.PlayEnvSe(2, &se_, "env01", kFront, true));
         // A fade-in starts from 0, so a fading stop before the first tick finds the level already
         // at its end.
         EXPECT_EQ(unit.Env[2].CurVolume, 0);
         unit.StopEnvSe(2, true);
         EXPECT_FALSE(unit.Env[2].HasBuffer());
         // A stop clears the slot's name along with its buffer, unlike ReleaseAll, which keeps an
         // effect's name.
         EXPECT_TRUE(unit.Env[2].Name.IsEmpty());
       }},
      {"an environment sound fades in and out by 2 per tick and is then released",
       [&] {
         // The fade-in's target is the effect level scaled by the slot's own: 100 * 50 / 100 = 50.
         // Twenty ticks reach 40; the next twenty would reach 80 but stop at 50.
         unit.SetEnvSeChannelVolume(1, 50);
         ASSERT_TRUE(unit.PlayEnvSe(1, &se_, "env02", kFront, true));
         unit.UpdateFade(20);
         EXPECT_EQ(unit.Env[1].CurVolume, 40);
         unit.UpdateFade(20);
         EXPECT_EQ(unit.Env[1].CurVolume, 50);
         EXPECT_EQ(unit.Env[1].Buffer->GetVolume(), VolumeToAttenuation(50));
         unit.StopEnvSe(1, true);
         EXPECT_TRUE(unit.Env[1].Stopping);
         // 50 - 24 * 2 = 2, so the sound is still playing and one more tick releases it.
         unit.UpdateFade(24);
         EXPECT_EQ(unit.Env[1].CurVolume, 2);
         EXPECT_TRUE(unit.IsEnvSePlaying(1));
         unit.UpdateFade(-7);  // a negative count moves nothing
         EXPECT_EQ(unit.Env[1].CurVolume, 2);
         unit.UpdateFade(1);
         EXPECT_FALSE(unit.Env[1].HasBuffer());
       }},
      {"after SetSeVolume(80) a front sound at 100 plays at 80 and the fades leave it",
       [&] {
         ASSERT_TRUE(unit.PlayEnvSe(0, &se_, "env01", kFront, false));
         ASSERT_TRUE(unit.PlayEnvSe(3, &se_, "env02", kRear, false));
         unit.SetRearVolume(30);
         unit.SetSeVolume(80);
         EXPECT_EQ(unit.Env[0].CurVolume, 80);
         EXPECT_EQ(unit.Env[0].Buffer->GetVolume(), VolumeToAttenuation(80));
         // The rear sound keeps the rear level of 30, although SetSeVolume(80) came after
         // SetRearVolume(30).
         EXPECT_EQ(unit.Env[3].Buffer->GetVolume(), VolumeToAttenuation(30));
         // The level is already at its target, so ten ticks must neither raise it back towards 100
         // nor lower it.
         unit.UpdateFade(10);
         EXPECT_EQ(unit.Env[0].CurVolume, 80);
         EXPECT_EQ(unit.Env[0].Buffer->GetVolume(), VolumeToAttenuation(80));
       }},
      {"PlaySe of the same name and place starts it again at the current level",
       [&] {
         ASSERT_TRUE(unit.PlaySe(1, &se_, "se001", kFront));
         DirectX::TDSoundBuffer* first = unit.Se[1].Buffer;
         Render(kSecondFrames / 4);
         // A buffer's position is in bytes, at 4 bytes per frame, unlike GetBgmPosition's
         // milliseconds.
         EXPECT_EQ(first->GetPosition(), 4u * kSecondFrames / 4);
         // Written directly so that the slot's level is out of date. The 100 expected below then
         // proves that the restart works the level out again while reusing the same buffer.
         unit.Se[1].CurVolume = 10;
         unit.SetSeChannelVolume(2, 70);  // another slot: nothing here
         ASSERT_TRUE(unit.PlaySe(1, &se_, "se001", kFront));
         EXPECT_EQ(unit.Se[1].Buffer, first);
         EXPECT_EQ(first->GetPosition(), 0u);
         EXPECT_TRUE(first->IsPlay());
         EXPECT_EQ(unit.Se[1].CurVolume, 100);
         // Another place is another sound.
         ASSERT_TRUE(unit.PlaySe(1, &se_, "se001", kRear));
         EXPECT_EQ(unit.Se[1].Pos, kRear);
       }},
      {"a voice's level is the voice level, or the rear one behind the listener",
       [&] {
         unit.SetVoiceVolume(70);
         unit.SetRearVolume(40);
         ASSERT_TRUE(unit.PlayVoice(0, &se_, "v001", kFront));
         ASSERT_TRUE(unit.PlayVoice(1, &se_, "v001", kRear));
         // The slot's level scales the voice level in front: 70 * 50 / 100 = 35. The voice behind
         // ignores the 70 and takes the rear 40.
         unit.SetVoiceChannelVolume(0, 50);
         EXPECT_EQ(unit.Voice[0].Buffer->GetVolume(), VolumeToAttenuation(35));
         EXPECT_EQ(unit.Voice[1].Buffer->GetVolume(), VolumeToAttenuation(40));
         EXPECT_TRUE(unit.IsAnyVoicePlaying());
         unit.StopVoice(0);
         unit.StopVoice(1);
         EXPECT_FALSE(unit.IsAnyVoicePlaying());
       }},
      {"GetBgmPosition after 384,000 decoded bytes is 2000",
       [&] {
         ASSERT_TRUE(unit.PlayBgm(0, 1, false, false));
         // At 4 bytes per frame, 384,000 bytes are 96,000 frames, two seconds' worth.
         Render(2 * kSecondFrames);
         EXPECT_EQ(unit.GetBgmPosition(0), 2000);
         EXPECT_TRUE(unit.IsBgmPlaying(0));
       }},
      {"a track played once stays in its channel after its end",
       [&] {
         ASSERT_TRUE(unit.PlayBgm(0, 1, false, false));
         // Four and a half seconds outlast track 1, which does not loop. A channel that is not
         // playing can therefore still hold a stream and a track number; only a stop, a
         // replacement or a release empties it.
         Render(9 * kSecondFrames / 2);
         EXPECT_FALSE(unit.IsBgmPlaying(0));
         EXPECT_NE(Current(0), nullptr);
         EXPECT_EQ(unit.GetBgmTrack(0), 1);
       }},
      {"channel and slot numbers out of range do nothing",
       [&] {
         // Music and voices have channels 0 and 1, effects and environment sounds slots 0 to 3.
         // Each loop tries the number just below and the one just above its range.
         for (int bad : {-1, 2}) {
           EXPECT_FALSE(unit.PlayBgm(bad, 1, true, false));
           EXPECT_EQ(unit.GetBgmTrack(bad), 0);
           EXPECT_FALSE(unit.IsBgmPlaying(bad));
           EXPECT_EQ(unit.GetBgmPosition(bad), 0);
           EXPECT_FALSE(unit.PlayVoice(bad, &se_, "v001", kFront));
           unit.StopBgm(bad, true);
           unit.SetBgmChannelVolume(bad, 10);
         }
         for (int bad : {-1, 4}) {
           EXPECT_FALSE(unit.PlaySe(bad, &se_, "se001", kFront));
           EXPECT_FALSE(unit.PlayEnvSe(bad, &se_, "env01", kFront, false));
           EXPECT_FALSE(unit.IsEnvSePlaying(bad));
           unit.SetSeChannelVolume(bad, 10);
           unit.StopEnvSe(bad, false);
         }
         EXPECT_EQ(sound->BufferCount(), 1);
       }},
  };
  // Each case starts from Reset, which also releases what the case before
  // left playing (the buffer counts above would see a stream left behind).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset also restores the levels: the first case leaves music at 50, and later ones count on
    // 60.
    unit.Reset();
    c.run();
  }
  unit.Reset();
  EXPECT_EQ(sound->BufferCount(), 1);
}

TEST_F(SoundMan, TheSilentBufferPlaysBeforeEveryStopAndReplacementButNotInReleaseAll) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"a track stopped", [&] { unit.PlayBgm(0, 1, true, false); },
       [&] { unit.StopBgm(0, false); }},
      {"a track replaced", [&] { unit.PlayBgm(0, 1, true, false); },
       [&] { unit.PlayBgm(0, 2, true, false); }},
      {"a cross-fade's old track at the end of its fade",
       [&] {
         unit.PlayBgm(0, 1, true, false);
         unit.PlayBgm(0, 2, true, true);
         // 29 ticks leave the old track at 60 - 58 = 2, so the single tick in act is the one that
         // releases it.
         unit.UpdateFade(29);
       },
       [&] { unit.UpdateFade(1); }},
      {"a fading track cut by the next",
       [&] {
         unit.PlayBgm(0, 1, true, false);
         unit.PlayBgm(0, 2, true, true);
       },
       [&] { unit.PlayBgm(0, 3, true, true); }},
      {"an effect stopped", [&] { unit.PlaySe(0, &se_, "se001", kFront); },
       [&] { unit.StopSe(0); }},
      {"an effect replaced", [&] { unit.PlaySe(0, &se_, "se001", kFront); },
       [&] { unit.PlaySe(0, &se_, "se002", kFront); }},
      {"an environment sound faded out",
       [&] {
         unit.PlayEnvSe(1, &se_, "env01", kFront, false);
         unit.StopEnvSe(1, true);
         // 49 ticks take the sound from 100 to 2, leaving the release to the tick in act.
         unit.UpdateFade(49);
       },
       [&] { unit.UpdateFade(1); }},
      {"a voice stopped", [&] { unit.PlayVoice(1, &se_, "v001", kFront); },
       [&] { unit.StopVoice(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unit.Reset();
    c.prepare();
    Render(kSecondFrames + testsound::kTickFrames);  // whatever played it before has ended
    // The preparation may itself have started the silent buffer. Unless it is quiet here, the
    // check after act would pass without act having played it.
    ASSERT_FALSE(MuteBuffer->IsPlay());
    c.act();
    EXPECT_TRUE(MuteBuffer->IsPlay());
  }

  unit.Reset();
  unit.PlayBgm(0, 1, true, false);
  unit.PlayBgm(1, 2, true, false);
  unit.PlaySe(0, &se_, "se001", kFront);
  unit.PlayEnvSe(0, &se_, "env01", kFront, false);
  unit.PlayVoice(0, &se_, "v001", kFront);
  Render(kSecondFrames + testsound::kTickFrames);
  unit.ReleaseAll();
  EXPECT_FALSE(MuteBuffer->IsPlay());
  // ReleaseAll frees the buffers of every kind but leaves the silent one, which lasts until
  // EndGameSound.
  EXPECT_EQ(sound->BufferCount(), 1);
  EXPECT_EQ(unit.GetBgmTrack(0), 0);
  EXPECT_EQ(unit.Se[0].Name, RvString("se001"));  // kept by the release
}

TEST_F(SoundMan, MissingOrDamagedFilesGiveFalseAndLeaveTheChannelEmpty) {
  EXPECT_FALSE(unit.PlayBgm(0, 99, true, false));
  EXPECT_EQ(unit.GetBgmTrack(0), 0);
  ASSERT_TRUE(unit.PlayBgm(0, 1, true, false));
  // The playing track moves to the fading side before the new file proves unusable. The failure
  // therefore leaves the channel without a current track while track 1 is still fading out.
  EXPECT_FALSE(unit.PlayBgm(0, 7, true, true));  // not Ogg Vorbis
  EXPECT_EQ(unit.GetBgmTrack(0), 0);
  EXPECT_FALSE(unit.IsBgmPlaying(0));
  EXPECT_EQ(Current(0), nullptr);
  EXPECT_EQ(unit.GetBgmPosition(0), 0);
  EXPECT_EQ(bgm_.GetPointerCount(), 1);  // only the fading track's file is open

  EXPECT_FALSE(unit.PlaySe(0, &se_, "se999", kFront));
  EXPECT_FALSE(unit.PlaySe(1, &se_, "broken", kFront));
  EXPECT_FALSE(unit.PlayEnvSe(0, &se_, "se999", kFront, true));
  EXPECT_FALSE(unit.PlayVoice(0, nullptr, "v001", kFront));
  EXPECT_FALSE(unit.Se[0].HasBuffer());
  EXPECT_FALSE(unit.Se[1].HasBuffer());
  EXPECT_EQ(LoadOggBuffer(&se_, "se999"), nullptr);
  EXPECT_EQ(CreateOggBuffer(nullptr), nullptr);
  // The failed loads above must leave no file open, including the damaged one.
  EXPECT_EQ(se_.GetPointerCount(), 0);

  // The global is put back below, as the fixture's other users need it. The check between is an
  // EXPECT, so a failure there still reaches that line.
  RvFileMan* bgm = BgmFileMan;
  BgmFileMan = nullptr;
  EXPECT_FALSE(unit.PlayBgm(1, 1, true, false));
  BgmFileMan = bgm;

  // Without a device nothing plays.
  unit.ReleaseAll();
  // Takes the silent buffer down with the device, so the buffer count falls from 1 to 0.
  EndGameSound();
  EXPECT_EQ(SoundDevice, nullptr);
  EXPECT_EQ(MuteBuffer, nullptr);
  EXPECT_FALSE(unit.PlayBgm(0, 1, true, false));
  EXPECT_FALSE(unit.PlaySe(0, &se_, "se001", kFront));
  EXPECT_EQ(sound->BufferCount(), 0);
}

TEST_F(SoundMan, AfterReleaseAllAndEndGameSoundTheMemoryManagerHoldsNothingOfIt) {
  ASSERT_TRUE(unit.PlayBgm(0, 1, true, false));
  ASSERT_TRUE(unit.PlayBgm(0, 2, true, true));
  ASSERT_TRUE(unit.PlayBgm(1, 3, true, false));
  ASSERT_TRUE(unit.PlaySe(3, &se_, "se002", kFront));
  ASSERT_TRUE(unit.PlayEnvSe(3, &se_, "env02", kRear, true));
  ASSERT_TRUE(unit.PlayVoice(1, &se_, "v001", kFront));
  Render(kSecondFrames / 2);
  // The silent buffer, three streams and three buffers.
  EXPECT_EQ(count_.added, 7);
  // The order matters: the sounds are released first, then the silent buffer and device, and the
  // memory manager ends last, so that what it still counts is a true leak.
  unit.ReleaseAll();
  EndGameSound();
  EXPECT_EQ(bgm_.GetPointerCount(), 0);
  EndMemMan();
  EXPECT_EQ(count_.left, 0);
}

}  // namespace
