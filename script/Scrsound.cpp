// The script engine's commands for music, songs, voices, sound effects,
// environment loops, rain, weather and the story's calendar. None of them
// yields. The game state keeps what a loaded game needs to bring the sound
// back: the music number, the volumes and the environment loops; one-shot
// sounds and songs are not kept.
//
// A volume outside 0..100 or a channel outside 0..3 makes the whole command
// do nothing. A position pair set by VoicePos, SEPos or EnvPos serves the
// next play command of its channel once.
#include <algorithm>

#include "script/Scripte.h"
#include "script/Scripthost.h"

namespace {

// The per-channel sound effect and environment arrays of the game state are indexed only with
// channels below this count.
constexpr int kChannels = 4;
constexpr int kRainWeather = 2;
constexpr int kMaxRainPower = 255;
// Width of one rain level in power units: 0..49 is level 0, 50..99 level 1, and so on. The top
// level is wider and takes 200..255.
constexpr int kRainLevelStep = 50;
constexpr int kMaxRainLevel = 4;

bool IsVolume(int v) {
  return v >= 0 && v <= 100;
}
// The commands test this before they index a per-channel array, because the channel comes straight
// from the script and may be negative.
bool IsChannel(int channel) {
  return channel >= 0 && channel < kChannels;
}
// The cap matters from power 250 up: 250 / 50 gives 5, which is held to 4. A power of 120 gives
// level 2. Callers pass a power already held to 0..255.
int RainLevelOf(long long power) {
  return static_cast<int>(std::min<long long>(power / kRainLevelStep, kMaxRainLevel));
}

}  // namespace

// The index is the opcode found in the compiled scripts, so a handler moved to another slot
// changes what existing scripts do. Slots 0x70 to 0x74 are left alone here; 0x70 belongs to the
// text group.
void TScriptEngine::AddSoundCommands(HandlerTable& t) {
  t[0x5F] = &TScriptEngine::CmdSetWeather;
  t[0x60] = &TScriptEngine::CmdGetWeather;
  t[0x61] = &TScriptEngine::CmdSetDate;
  t[0x62] = &TScriptEngine::CmdGetDate;
  t[0x63] = &TScriptEngine::CmdGetMonth;
  t[0x64] = &TScriptEngine::CmdGetDay;
  t[0x65] = &TScriptEngine::CmdGetWeek;
  t[0x66] = &TScriptEngine::CmdSetTime;
  t[0x67] = &TScriptEngine::CmdGetTime;
  t[0x68] = &TScriptEngine::CmdGetHour;
  t[0x69] = &TScriptEngine::CmdGetMin;
  t[0x6A] = &TScriptEngine::CmdAddDay;
  t[0x6B] = &TScriptEngine::CmdAddMin;
  t[0x6C] = &TScriptEngine::CmdDateShow;
  t[0x6D] = &TScriptEngine::CmdDateHide;
  t[0x6E] = &TScriptEngine::CmdTimeShow;
  t[0x6F] = &TScriptEngine::CmdTimeHide;
  t[0x75] = &TScriptEngine::CmdVoice;
  t[0x76] = &TScriptEngine::CmdVoiceVol;
  t[0x77] = &TScriptEngine::CmdVoicePos;
  t[0x78] = &TScriptEngine::CmdBgmPlay;
  t[0x79] = &TScriptEngine::CmdBgmStop;
  t[0x7A] = &TScriptEngine::CmdBgmPlayQ;
  t[0x7B] = &TScriptEngine::CmdBgmStopQ;
  t[0x7C] = &TScriptEngine::CmdBgmVol;
  t[0x7D] = &TScriptEngine::CmdSongPlay;
  t[0x7E] = &TScriptEngine::CmdSongStop;
  t[0x7F] = &TScriptEngine::CmdSongPlayQ;
  t[0x80] = &TScriptEngine::CmdSongStopQ;
  t[0x81] = &TScriptEngine::CmdSongVol;
  t[0x82] = &TScriptEngine::CmdSePlay;
  t[0x83] = &TScriptEngine::CmdSeStop;
  t[0x84] = &TScriptEngine::CmdSeVol;
  t[0x85] = &TScriptEngine::CmdSePos;
  t[0x86] = &TScriptEngine::CmdEnvPlay;
  t[0x87] = &TScriptEngine::CmdEnvStop;
  t[0x88] = &TScriptEngine::CmdEnvPlayQ;
  t[0x89] = &TScriptEngine::CmdEnvStopQ;
  t[0x8A] = &TScriptEngine::CmdEnvVol;
  t[0x8B] = &TScriptEngine::CmdEnvPos;
  t[0x8C] = &TScriptEngine::CmdRainVol;
  t[0x8D] = &TScriptEngine::CmdSetRainPower;
  t[0x8E] = &TScriptEngine::CmdGetRainPower;
  t[0x8F] = &TScriptEngine::CmdSetRainLevel;
  t[0x90] = &TScriptEngine::CmdGetRainLevel;
  t[0x91] = &TScriptEngine::CmdAddRainPower;
  t[0x92] = &TScriptEngine::CmdSubRainPower;
  t[0x93] = &TScriptEngine::CmdAddRainPowLv;
  t[0x94] = &TScriptEngine::CmdSubRainPowLv;
}

// ---- Weather and calendar ----------------------------------------------------------

void TScriptEngine::CmdSetWeather() {
  // The rain sound is not refreshed here. It follows the new weather at the next rain command or
  // stage transition, which call RefreshRainSound.
  ctx_.game->SetWeather(Pop());
}
void TScriptEngine::CmdGetWeather() {
  Push(ctx_.game->GetWeather());
}

void TScriptEngine::CmdSetDate() {
  ctx_.game->SetDate(Pop());
  if (Visible()) host_->SyncClock();
}
void TScriptEngine::CmdGetDate() {
  // Month and day are packed into one decimal number: March 12 gives 312.
  Push(ctx_.game->FMonth * 100 + ctx_.game->FDay);
}
void TScriptEngine::CmdGetMonth() {
  Push(ctx_.game->FMonth);
}
void TScriptEngine::CmdGetDay() {
  Push(ctx_.game->FDay);
}
void TScriptEngine::CmdGetWeek() {
  Push(ctx_.game->GetWeekday());
}
void TScriptEngine::CmdSetTime() {
  ctx_.game->SetTime(Pop());
  if (Visible()) host_->SyncClock();
}
void TScriptEngine::CmdGetTime() {
  // Packed like the date, hour times 100 plus minute: 9:05 gives 905, and five past midnight gives
  // just 5.
  Push(ctx_.game->FHour * 100 + ctx_.game->FMinute);
}
void TScriptEngine::CmdGetHour() {
  Push(ctx_.game->FHour);
}
void TScriptEngine::CmdGetMin() {
  Push(ctx_.game->FMinute);
}
void TScriptEngine::CmdAddDay() {
  ctx_.game->AddDays(Pop());
  if (Visible()) host_->SyncClock();
}
void TScriptEngine::CmdAddMin() {
  ctx_.game->AddMinutes(Pop());
  if (Visible()) host_->SyncClock();
}

void TScriptEngine::CmdDateShow() {
  // The argument is popped even while the engine is silent; otherwise it would stay on the stack
  // and shift the operands of later commands.
  const bool animate = Pop() != 0;
  if (Visible()) host_->ShowDate(animate);
}
void TScriptEngine::CmdDateHide() {
  const bool animate = Pop() != 0;
  if (Visible()) host_->HideDate(animate);
}
void TScriptEngine::CmdTimeShow() {
  const bool animate = Pop() != 0;
  if (Visible()) host_->ShowTime(animate);
}
void TScriptEngine::CmdTimeHide() {
  const bool animate = Pop() != 0;
  if (Visible()) host_->HideTime(animate);
}

// ---- Voice and music ---------------------------------------------------------------

void TScriptEngine::CmdVoice() {
  TGameStat& g = *ctx_.game;
  const int id = Pop();
  // The backlog gets the voice also during a silent run, so it does not depend on what was
  // actually played.
  g.SetBacklogVoice(id);
  if (Visible()) host_->PlayVoice(static_cast<unsigned>(id), g.FVoicePos.x, g.FVoicePos.y);
  // Cleared after the host has read it, and also when silent, so that a pair never leaks into a
  // later voice.
  g.FVoicePos = RvPoint(0, 0);
}

void TScriptEngine::CmdVoiceVol() {
  const int v = Pop();
  if (!IsVolume(v)) return;
  ctx_.game->FVoiceVolume = v;
  if (Visible()) host_->ApplyVoiceVolume();
}

void TScriptEngine::CmdVoicePos() {
  // Arguments come off the stack in reverse: the script pushes a first and b last. The other
  // commands with several arguments pop the same way.
  const int b = Pop();
  const int a = Pop();
  ctx_.game->FVoicePos = RvPoint(a, b);
}

// Music is remembered for a loaded game; a song is not.
void TScriptEngine::PlayBgm(bool remembered, bool fade) {
  const int n = Pop();
  // Starting a song also forgets the music before it, so a loaded game does not bring that music
  // back. A negative number is stored as -1, the value for no music, while the host still gets the
  // number as given.
  ctx_.game->FBgmTrack = remembered && n >= 0 ? n : -1;
  if (Visible()) host_->PlayBgm(n, remembered, fade);
}

void TScriptEngine::StopBgm(bool fade) {
  ctx_.game->FBgmTrack = -1;
  if (Visible()) host_->StopBgm(fade);
}

void TScriptEngine::CmdBgmPlay() {
  PlayBgm(true, true);
}
void TScriptEngine::CmdBgmStop() {
  StopBgm(true);
}
void TScriptEngine::CmdBgmPlayQ() {
  PlayBgm(true, false);
}
void TScriptEngine::CmdBgmStopQ() {
  StopBgm(false);
}
void TScriptEngine::CmdBgmVol() {
  const int v = Pop();
  if (!IsVolume(v)) return;
  ctx_.game->FBgmVolume = v;
  if (Visible()) host_->ApplyBgmVolume();
}
void TScriptEngine::CmdSongPlay() {
  PlayBgm(false, true);
}
void TScriptEngine::CmdSongStop() {
  StopBgm(true);
}
void TScriptEngine::CmdSongPlayQ() {
  PlayBgm(false, false);
}
void TScriptEngine::CmdSongStopQ() {
  StopBgm(false);
}
void TScriptEngine::CmdSongVol() {
  // Songs and music share one volume field, so setting either changes both.
  CmdBgmVol();
}

// ---- Sound effects and environment loops -------------------------------------------

void TScriptEngine::CmdSePlay() {
  TGameStat& g = *ctx_.game;
  const int n = Pop();
  const int ch = Pop();
  // Both values are already popped here, so a bad channel leaves the stack balanced, and the
  // waiting position pairs stay untouched.
  if (!IsChannel(ch)) return;
  // A reference, so the reset below clears the stored pair itself; it must come after the host
  // call that reads it.
  RvPoint& pos = g.FSePos[ch];
  if (Visible()) host_->PlaySe(ch, n, pos.x, pos.y);
  pos = RvPoint(0, 0);
}

void TScriptEngine::CmdSeStop() {
  const int ch = Pop();
  // No state changes here, since a playing sound effect is not kept for a loaded game.
  if (IsChannel(ch) && Visible()) host_->StopSe(ch);
}

void TScriptEngine::CmdSeVol() {
  const int v = Pop();
  const int ch = Pop();
  if (!IsChannel(ch) || !IsVolume(v)) return;
  ctx_.game->FSeVolume[ch] = v;
  if (Visible()) host_->ApplySeVolume(ch);
}

void TScriptEngine::CmdSePos() {
  const int b = Pop();
  const int a = Pop();
  const int ch = Pop();
  if (IsChannel(ch)) ctx_.game->FSePos[ch] = RvPoint(a, b);
}

// The loop's number and the pair it started with are kept, so that a loaded
// game starts it again the same way.
void TScriptEngine::PlayEnv(bool quick) {
  TGameStat& g = *ctx_.game;
  const int n = Pop();
  const int ch = Pop();
  if (!IsChannel(ch)) return;
  // Stored as given, without the check for negative numbers that PlayBgm makes.
  g.FEnvId[ch] = n;
  // Two pairs exist per channel: EnvPos fills the next one, and starting a loop moves it into the
  // kept one. An EnvPos issued while a loop plays therefore leaves the pair saved for that loop
  // alone.
  g.FEnvPos[ch] = g.FEnvPosNext[ch];
  g.FEnvPosNext[ch] = RvPoint(0, 0);
  if (Visible()) host_->PlayEnvSe(ch, n, g.FEnvPos[ch].x, g.FEnvPos[ch].y, quick);
}

void TScriptEngine::StopEnv(bool quick) {
  const int ch = Pop();
  if (!IsChannel(ch)) return;
  // -1 marks the channel as having no loop to restart after a load.
  ctx_.game->FEnvId[ch] = -1;
  if (Visible()) host_->StopEnvSe(ch, quick);
}

void TScriptEngine::CmdEnvPlay() {
  PlayEnv(false);
}
void TScriptEngine::CmdEnvStop() {
  StopEnv(false);
}
void TScriptEngine::CmdEnvPlayQ() {
  PlayEnv(true);
}
void TScriptEngine::CmdEnvStopQ() {
  StopEnv(true);
}

void TScriptEngine::CmdEnvVol() {
  const int v = Pop();
  const int ch = Pop();
  if (!IsChannel(ch) || !IsVolume(v)) return;
  ctx_.game->FEnvVolume[ch] = v;
  if (Visible()) host_->ApplyEnvSeVolume(ch);
}

void TScriptEngine::CmdEnvPos() {
  const int b = Pop();
  const int a = Pop();
  const int ch = Pop();
  if (IsChannel(ch)) ctx_.game->FEnvPosNext[ch] = RvPoint(a, b);
}

// ---- Rain --------------------------------------------------------------------------

void TScriptEngine::CmdRainVol() {
  const int v = Pop();
  if (!IsVolume(v)) return;
  ctx_.game->FRainVolume = v;
  if (Visible()) host_->ApplyRainVolume();
}

// Sums of script values are taken in 64 bits, then held to 0..255.
void TScriptEngine::SetRain(long long power) {
  // The new power must be stored first: both the host and RefreshRainSound read the rain from the
  // game state.
  ctx_.game->SetRainPower(static_cast<int>(std::clamp<long long>(power, 0, kMaxRainPower)));
  if (Visible()) host_->UpdateRain();
  RefreshRainSound();
}

// Kinds 0..4 are the rain level on ordinary backgrounds, 5..9 the level on backgrounds numbered
// 1000..1999, and -1 is no rain sound. At level 2, background 1012 gives kind 7 and background
// 2012 gives kind 2.
void TScriptEngine::RefreshRainSound() {
  TGameStat& g = *ctx_.game;
  const int level = g.GetRainLevel();
  // This start value stands when the background is white or black and no rain sound was on: rain
  // then stays unheard until a real background appears.
  int kind = -1;
  if (g.FWeather != kRainWeather) {
    kind = -1;
  } else if (g.FBgNow % 1000 < 998) {
    kind = level + (g.FBgNow / 1000 == 1 ? 5 : 0);
  } else if (g.FRainSound >= 0) {
    // White and black keep the kind of the background before them.
    kind = level + (g.FRainSound >= 5 ? 5 : 0);
  }
  // Without this test, every rain command that stays within a level would notify the host again.
  if (kind == g.FRainSound) return;
  g.FRainSound = kind;
  if (Visible()) host_->UpdateRainSound();
}

void TScriptEngine::CmdSetRainPower() {
  SetRain(Pop());
}
void TScriptEngine::CmdGetRainPower() {
  Push(ctx_.game->GetRainPower());
}
void TScriptEngine::CmdSetRainLevel() {
  const int level = Pop();
  // Sets the lowest power of the level: 3 gives 150. Level 4 is not accepted and is reached only
  // through the power commands.
  if (level >= 0 && level <= 3) SetRain(level * kRainLevelStep);
}
void TScriptEngine::CmdGetRainLevel() {
  Push(ctx_.game->GetRainLevel());
}
void TScriptEngine::CmdAddRainPower() {
  const int n = Pop();
  // The cast widens before the addition, so a script value near the int limit cannot overflow;
  // SetRain then clamps the sum.
  SetRain(static_cast<long long>(ctx_.game->GetRainPower()) + n);
}
void TScriptEngine::CmdSubRainPower() {
  const int n = Pop();
  SetRain(static_cast<long long>(ctx_.game->GetRainPower()) - n);
}

// Up by n, and at least to the first power of the next level.
void TScriptEngine::CmdAddRainPowLv() {
  const int n = Pop();
  if (n < 0) return;
  const int level = ctx_.game->GetRainLevel();
  long long power = kMaxRainPower;
  // At the top level there is no next level to reach, so the power goes straight to 255 whatever n
  // is.
  if (level < kMaxRainLevel) {
    power =
        std::min<long long>(static_cast<long long>(ctx_.game->GetRainPower()) + n, kMaxRainPower);
    // From 120, adding 10 gives 130, still level 2, so the power is raised to 150. Adding 40 gives
    // 160, already level 3, and stays. Even n = 0 moves up a level.
    if (RainLevelOf(power) == level) power = level * kRainLevelStep + kRainLevelStep;
  }
  SetRain(power);
}

// Down by n, and at least to the last power of the level below.
void TScriptEngine::CmdSubRainPowLv() {
  const int n = Pop();
  if (n < 0) return;
  const int level = ctx_.game->GetRainLevel();
  long long power = 0;
  // At level 0 nothing lies below, so the rain stops entirely with power 0.
  if (level > 0) {
    power = std::max<long long>(static_cast<long long>(ctx_.game->GetRainPower()) - n, 0);
    // From 120, taking 10 leaves 110, still level 2, so the power drops to 99. Taking 30 leaves
    // 90, already level 1, and stays.
    if (RainLevelOf(power) == level) power = level * kRainLevelStep - 1;
  }
  SetRain(power);
}
