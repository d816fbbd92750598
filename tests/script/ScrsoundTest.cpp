// The commands for music, songs, voices, sound effects, environment loops,
// rain, weather and the calendar, with the values outside their ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Commandtable.h"

namespace {

using commandtable::Records;
using commandtable::Row;

// Rain falls on background 5 in its variant 1 (rain sounds 5 and up).
void Raining(Records& r) {
  // Rain sounds play only under weather 2. The last row of the Rain test sets weather 3 instead
  // and ends with the rain sound at -1, so a row that expects a sound has to start here.
  r.game.SetWeather(2);
  // The thousands digit is the variant. Variant 1 starts at kind 5 and the level is added, so
  // level 2 here gives 5 + 2 = 7.
  r.game.FBgNow = 1005;
}
// Builds a row from a title and code alone. The fields left out stay at their defaults, so the row
// starts from a fresh state and expects no changed field, no call to the scene and no value on the
// stack. It suits commands that must drop a bad argument silently.
Row Unchanged(const char* what, const std::string& code) {
  return {what, code};
}

class SoundCommands : public commandtable::CommandTable {};

// The expected states are made with the game's own SetDate, SetTime, AddDays and AddMinutes, so
// these rows prove that a command reaches the right method with the right number and then calls
// SyncClock() once. They don't prove the calendar arithmetic itself; the getter row does that for
// one date, with literal numbers.
TEST_F(SoundCommands, WeatherAndCalendar) {
  // Shared by the getters and by the SetDate row with bad parts. Dates are month * 100 + day and
  // times hour * 100 + minute, so 301 reads back as 3 and 1, and 1405 as 14 and 5.
  const auto date = [](Records& r) {
    r.game.SetDate(301);
    r.game.SetTime(1405);
  };
  // A row holds its title, the code, an edit for the starting state, an edit for the expected
  // state, the calls to the scene in order, whether the command stops the run for the scene, and
  // the values left on the stack. The second edit is applied over the first, so it names only what
  // the command changes; nullptr means no edit.
  RunRows({
      {"SetWeather", "SetWeather 2", nullptr, [](Records& r) { r.game.SetWeather(2); }},
      Unchanged("SetWeather 6 and -1 are ignored", "SetWeather 6\n SetWeather -1"),
      {"GetWeather",
       "GetWeather",
       [](Records& r) { r.game.SetWeather(4); },
       nullptr,
       {},
       false,
       {4}},
      // 1 March is day 59 of the year: weekday 59 % 7.
      {"the getters",
       "GetDate\n GetMonth\n GetDay\n GetWeek\n GetTime\n GetHour\n GetMin",
       date,
       nullptr,
       {},
       false,
       {301, 3, 1, 3, 1405, 14, 5}},
      {"SetDate",
       "SetDate 1225",
       nullptr,
       [](Records& r) { r.game.SetDate(1225); },
       {"SyncClock()"}},
      {"SetDate takes only the parts in range",
       "SetDate 1340",
       date,
       [](Records& r) { r.game.SetDate(1340); },
       {"SyncClock()"}},
      {"SetTime",
       "SetTime 2359",
       nullptr,
       [](Records& r) { r.game.SetTime(2359); },
       {"SyncClock()"}},
      {"AddDay across the year",
       "AddDay -1",
       nullptr,
       [](Records& r) { r.game.AddDays(-1); },
       {"SyncClock()"}},
      {"AddMin stops at the limit",
       "AddMin 45\n AddMin 10",
       [](Records& r) {
         // The limit lies on the same day as the clock, so the time decides. 1130 plus 45 minutes
         // would be 1215, which is held at 1200, and the next 10 minutes leave it there. Both
         // commands still call SyncClock(), even the one that moves nothing.
         r.game.SetDate(403);
         r.game.SetTime(1130);
         r.game.SetLimitDate(403);
         r.game.SetLimitTime(1200);
       },
       [](Records& r) { r.game.SetTime(1200); },
       {"SyncClock()", "SyncClock()"}},
      {"AddMin of the extremes",
       "AddMin 2147483647\n AddMin -2147483648",
       nullptr,
       [](Records& r) {
         // The same two steps as in the script, in the same order, because the second starts from
         // wherever the first one left the clock.
         r.game.AddMinutes(2147483647);
         // Written as a subtraction because 2147483648 doesn't fit an int, and the minus sign is
         // applied only after the literal has been read.
         r.game.AddMinutes(-2147483647 - 1);
       },
       {"SyncClock()", "SyncClock()"}},
      {"the date and time panels",
       "DateShow 1\n DateHide 0\n TimeShow 0\n TimeHide -3",
       nullptr,
       nullptr,
       {"ShowDate(true)", "HideDate(false)", "ShowTime(false)", "HideTime(true)"}},
  });
}

// Music and songs share one player, one volume and one remembered track. In PlayBgm the second
// argument is true for BGM and false for a song, and the third is false for the Q forms. FBgmTrack
// keeps only a BGM number from 0 up; a song, a stop or a negative number sets it to -1. A number
// that the scene takes as unsigned shows -1 as 4294967295.
TEST_F(SoundCommands, VoiceAndMusic) {
  // The volume rows use both ends of the range: 0 and 100 are stored and applied, while 101 and -1
  // are dropped without a call. The rows for stopping and for songs begin with track 2, so that
  // there is something to forget.
  RunRows({
      {"Voice without VoicePos plays at 0, 0 and marks the backlog block",
       "Voice 123",
       nullptr,
       [](Records& r) { r.game.SetBacklogVoice(123); },
       {"PlayVoice(123, 0, 0)"}},
      {"a VoicePos serves one Voice",
       "VoicePos 3 -4\n Voice 5\n Voice 6",
       nullptr,
       [](Records& r) { r.game.SetBacklogVoice(6); },
       {"PlayVoice(5, 3, -4)", "PlayVoice(6, 0, 0)"}},
      {"Voice -1",
       "Voice -1",
       [](Records& r) { r.game.SetBacklogVoice(7); },
       [](Records& r) { r.game.SetBacklogVoice(-1); },
       {"PlayVoice(4294967295, 0, 0)"}},
      {"VoiceVol",
       "VoiceVol 0",
       nullptr,
       [](Records& r) { r.game.FVoiceVolume = 0; },
       {"ApplyVoiceVolume()"}},
      Unchanged("VoiceVol outside 0..100", "VoiceVol 101\n VoiceVol -1\n VoiceVol -2147483648"),
      {"BGMPlay",
       "BGMPlay 5",
       nullptr,
       [](Records& r) { r.game.FBgmTrack = 5; },
       {"PlayBgm(5, true, true)"}},
      {"BGMPlay of a negative number remembers none",
       "BGMPlay -3",
       [](Records& r) { r.game.FBgmTrack = 2; },
       [](Records& r) { r.game.FBgmTrack = -1; },
       {"PlayBgm(-3, true, true)"}},
      {"BGMPlayQ",
       "BGMPlayQ 5",
       nullptr,
       [](Records& r) { r.game.FBgmTrack = 5; },
       {"PlayBgm(5, true, false)"}},
      {"BGMStop",
       "BGMStop",
       [](Records& r) { r.game.FBgmTrack = 2; },
       [](Records& r) { r.game.FBgmTrack = -1; },
       {"StopBgm(true)"}},
      {"BGMStopQ",
       "BGMStopQ",
       [](Records& r) { r.game.FBgmTrack = 2; },
       [](Records& r) { r.game.FBgmTrack = -1; },
       {"StopBgm(false)"}},
      {"BGMVol",
       "BGMVol 100",
       [](Records& r) { r.game.FBgmVolume = 3; },
       [](Records& r) { r.game.FBgmVolume = 100; },
       {"ApplyBgmVolume()"}},
      Unchanged("BGMVol and SongVol outside 0..100", "BGMVol 101\n SongVol -1"),
      {"a song is not remembered",
       "SongPlay 4",
       [](Records& r) { r.game.FBgmTrack = 2; },
       [](Records& r) { r.game.FBgmTrack = -1; },
       {"PlayBgm(4, false, true)"}},
      {"SongPlayQ", "SongPlayQ 4", nullptr, nullptr, {"PlayBgm(4, false, false)"}},
      {"SongStop",
       "SongStop",
       [](Records& r) { r.game.FBgmTrack = 2; },
       [](Records& r) { r.game.FBgmTrack = -1; },
       {"StopBgm(true)"}},
      {"SongStopQ", "SongStopQ", nullptr, nullptr, {"StopBgm(false)"}},
      {"SongVol sets the music volume",
       "SongVol 30",
       nullptr,
       [](Records& r) { r.game.FBgmVolume = 30; },
       {"ApplyBgmVolume()"}},
  });
}

// A position given by SEPos or EnvPos waits for the next play on its own channel and is used up by
// it; without one the sound plays at 0, 0. Effects leave nothing behind in the state, but loops
// store their id and position. The last argument of the loop calls is true for the Q forms, the
// opposite of the music calls.
TEST_F(SoundCommands, EffectsAndLoops) {
  // Channels index arrays in the game state, so a number outside 0..3 must be refused before it is
  // used. Most of the bad cases spoil one argument at a time: SEVol 4 50 has only a bad channel,
  // SEVol 0 101 only a bad volume.
  RunRows({
      {"SEPlay uses the channel's pair once",
       "SEPos 2 10 20\n SEPlay 2 7\n SEPlay 2 8",
       nullptr,
       nullptr,
       {"PlaySe(2, 7, 10, 20)", "PlaySe(2, 8, 0, 0)"}},
      {"a pair of one channel is not another's",
       "SEPos 1 10 20\n SEPlay 0 7",
       nullptr,
       [](Records& r) { r.game.FSePos[1] = RvPoint(10, 20); },
       {"PlaySe(0, 7, 0, 0)"}},
      Unchanged("SEPlay, SEStop and SEPos outside channels 0..3",
                "SEPlay 4 7\n SEPlay -1 7\n SEStop 4\n SEStop -2147483648\n SEPos 4 1 2\n"
                " SEPos -1 1 2"),
      {"SEStop", "SEStop 3", nullptr, nullptr, {"StopSe(3)"}},
      {"SEVol",
       "SEVol 1 50",
       nullptr,
       [](Records& r) { r.game.FSeVolume[1] = 50; },
       {"ApplySeVolume(1)"}},
      Unchanged("SEVol(4, 50) and SEVol(0, 101)", "SEVol 4 50\n SEVol 0 101\n SEVol -1 -1"),
      {"EnvPlay keeps the loop and the pair it starts with",
       "EnvPos 1 5 6\n EnvPlay 1 9",
       nullptr,
       [](Records& r) {
         // The id stays in the state for as long as the loop is playing; EnvStop and EnvStopQ put
         // it back to -1.
         r.game.FEnvId[1] = 9;
         r.game.FEnvPos[1] = RvPoint(5, 6);
       },
       {"PlayEnvSe(1, 9, 5, 6, false)"}},
      {"EnvPlayQ without a pair",
       "EnvPlayQ 0 3",
       [](Records& r) { r.game.FEnvPos[0] = RvPoint(1, 1); },
       [](Records& r) {
         r.game.FEnvId[0] = 3;
         // The pair of an earlier loop, here (1, 1), is not taken over. With no EnvPos before it
         // the new loop starts at 0, 0, and that is also what gets stored.
         r.game.FEnvPos[0] = RvPoint(0, 0);
       },
       {"PlayEnvSe(0, 3, 0, 0, true)"}},
      {"EnvStop",
       "EnvStop 1",
       [](Records& r) { r.game.FEnvId[1] = 9; },
       [](Records& r) { r.game.FEnvId[1] = -1; },
       {"StopEnvSe(1, false)"}},
      {"EnvStopQ",
       "EnvStopQ 2",
       [](Records& r) { r.game.FEnvId[2] = 9; },
       [](Records& r) { r.game.FEnvId[2] = -1; },
       {"StopEnvSe(2, true)"}},
      {"EnvVol",
       "EnvVol 2 40",
       nullptr,
       [](Records& r) { r.game.FEnvVolume[2] = 40; },
       {"ApplyEnvSeVolume(2)"}},
      Unchanged("the loops outside channels 0..3 and volumes 0..100",
                "EnvPos 4 1 2\n EnvPlay 4 3\n EnvPlayQ -1 3\n EnvStop 4\n EnvStopQ -1\n"
                " EnvVol 9 40\n EnvVol 2 -1\n EnvVol 2 101"),
      {"RainVol",
       "RainVol 70",
       nullptr,
       [](Records& r) { r.game.FRainVolume = 70; },
       {"ApplyRainVolume()"}},
      Unchanged("RainVol outside 0..100", "RainVol 101\n RainVol -1"),
  });
}

// Rain commands: the power after, and the rain sound that follows the
// weather, the background and the level.
TEST_F(SoundCommands, Rain) {
  // Makes an edit that sets the power and nothing else, used for both the start and the expected
  // state. The inner lambda copies p, since it runs after the outer call has returned.
  const auto power = [](int p) { return [p](Records& r) { r.game.FRainPower = p; }; };
  // Level 2 begins at power 100 and level 3 at 150. AddRainPowLv n takes the larger of power + n
  // and the next level's start: 120 + 10 gives 150, but 145 + 10 gives 155. SubRainPowLv n takes
  // the smaller of power - n and the top of the level below: 120 - 10 gives 99, but 101 - 10 gives
  // 91. Results are held to 0..255 even when the plain int sum would overflow. UpdateRainSound()
  // follows only if the sound kind changes.
  RunRows({
      {"SetRainPower is held to 255", "SetRainPower 300", nullptr, power(255), {"UpdateRain()"}},
      {"SetRainPower below 0", "SetRainPower -2147483648", nullptr, power(0), {"UpdateRain()"}},
      {"SetRainLevel 3", "SetRainLevel 3", nullptr, power(150), {"UpdateRain()"}},
      Unchanged("SetRainLevel 4 and -1 change nothing", "SetRainLevel 4\n SetRainLevel -1"),
      {"GetRainPower and GetRainLevel",
       "GetRainPower\n GetRainLevel",
       power(255),
       nullptr,
       {},
       false,
       {255, 4}},
      {"AddRainPower -300 at 100", "AddRainPower -300", power(100), power(0), {"UpdateRain()"}},
      {"AddRainPower of the largest value",
       "AddRainPower 2147483647",
       power(100),
       power(255),
       {"UpdateRain()"}},
      {"SubRainPower below 0", "SubRainPower 50", power(30), power(0), {"UpdateRain()"}},
      {"SubRainPower of the smallest value",
       "SubRainPower -2147483648",
       power(100),
       power(255),
       {"UpdateRain()"}},
      {"AddRainPowLv 10 at 120 reaches the next level",
       "AddRainPowLv 10",
       power(120),
       power(150),
       {"UpdateRain()"}},
      {"AddRainPowLv 10 at 145", "AddRainPowLv 10", power(145), power(155), {"UpdateRain()"}},
      {"AddRainPowLv at level 4", "AddRainPowLv 0", power(200), power(255), {"UpdateRain()"}},
      {"AddRainPowLv of the largest value",
       "AddRainPowLv 2147483647",
       power(120),
       power(255),
       {"UpdateRain()"}},
      {"SubRainPowLv 10 at 120 falls to the level below",
       "SubRainPowLv 10",
       power(120),
       power(99),
       {"UpdateRain()"}},
      {"SubRainPowLv 10 at 101", "SubRainPowLv 10", power(101), power(91), {"UpdateRain()"}},
      {"SubRainPowLv at level 0", "SubRainPowLv 1", power(40), power(0), {"UpdateRain()"}},
      {"SubRainPowLv of the largest value",
       "SubRainPowLv 2147483647",
       power(255),
       power(0),
       {"UpdateRain()"}},
      Unchanged("AddRainPowLv and SubRainPowLv of a negative n",
                "AddRainPowLv -1\n SubRainPowLv -1"),
      {"rain on background 1005 at level 2 sounds kind 7",
       "SetRainLevel 2",
       Raining,
       [](Records& r) {
         r.game.FRainPower = 100;
         r.game.FRainSound = 7;
       },
       {"UpdateRain()", "UpdateRainSound()"}},
      {"white and black keep the kind's variant",
       "SetRainLevel 2",
       [](Records& r) {
         // Raining has to come first, since it also sets the background, which the next line
         // replaces. Only its weather is wanted here.
         Raining(r);
         r.game.FBgNow = 999;
         // Black (999) and white (998) have no variant of their own, so it is read from the sound
         // already playing. Kind 6 is variant 1 at level 1, and level 2 therefore moves it to 7.
         r.game.FRainSound = 6;
       },
       [](Records& r) {
         r.game.FRainPower = 100;
         r.game.FRainSound = 7;
       },
       {"UpdateRain()", "UpdateRainSound()"}},
      {"white with no rain sound stays silent",
       "SetRainLevel 2",
       [](Records& r) {
         Raining(r);
         // No rain sound is set here, so there is no variant to carry over. The power still
         // changes, but no kind can be chosen.
         r.game.FBgNow = 998;
       },
       power(100),
       {"UpdateRain()"}},
      {"an unchanged kind does not tell the scene",
       "SetRainLevel 2",
       [](Records& r) {
         Raining(r);
         // Already the kind that level 2 gives on background 1005, so the scene hears of the new
         // power but not of a new sound.
         r.game.FRainSound = 7;
       },
       power(100),
       {"UpdateRain()"}},
      {"no rain without the rain weather",
       "SetRainLevel 3",
       [](Records& r) {
         r.game.SetWeather(3);
         // A sound left over from earlier rain, which the command must end because weather 3 is
         // not rain.
         r.game.FRainSound = 7;
       },
       [](Records& r) {
         // The power is stored whatever the weather is; only the sound depends on it.
         r.game.FRainPower = 150;
         r.game.FRainSound = -1;
       },
       {"UpdateRain()", "UpdateRainSound()"}},
  });
}

}  // namespace
