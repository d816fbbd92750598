// What the script's commands ask of the adventure scene. The script engine
// sits below the screens, so it declares the scene's operations here and the
// adventure scene implements them; the engine calls none of them while it
// runs silently (the jump to the next stop). None of them returns anything
// the script uses: choices and battles answer through
// TScriptEngine::SetResult.
//
// Every command has changed the game state before it calls the scene, so an
// operation reads what it shows from the game state; the comments name the
// commands that call each operation.
#pragma once

#include "foundation/Rvstring.h"

class TScriptHost {
 public:
  virtual ~TScriptHost() = default;

  // Text.
  // The text step: one piece of the pending message, at a speed of 0
  // (at once) or 30000 / the script's text speed, before the player's own
  // scaling.
  virtual void ShowText(int speed, const RvString& text) = 0;
  // NewLine, Select in the novel window, and a "\n" at the start of the
  // pending text.
  virtual void NewLine() = 0;
  // NewPage and a "\p" at the start of the pending text.
  virtual void NewPage() = 0;
  // TextShow, TextHide, and Text on a hidden window: the shown flag changed.
  virtual void UpdateTextWindow() = 0;
  // Locate: the page was moved to a column and line.
  virtual void RestoreText() = 0;
  // NovelMode: the novel flag changed and the page was cleared.
  virtual void SwitchNovelMode() = 0;
  // Ruby: the index of the new ruby entry of the page.
  virtual void AddRuby(int index) = 0;

  // Waits.
  virtual void Wait(int ms) = 0;  // Wait, with the script's value as it is
  virtual void KeyWait() = 0;     // KeyWait and PageWait (the page-wait flag tells which)

  // Sound.
  // BGMPlay (loop, fade), BGMPlayQ (loop), SongPlay (fade), SongPlayQ; the
  // number as the script gave it.
  virtual void PlayBgm(int number, bool loop, bool fade) = 0;
  // BGMStop and SongStop fade; BGMStopQ and SongStopQ do not.
  virtual void StopBgm(bool fade) = 0;
  virtual void ApplyBgmVolume() = 0;  // BGMVol, SongVol
  // Voice, with the pair of the VoicePos before it (0, 0 without one).
  virtual void PlayVoice(unsigned id, int positionA, int positionB) = 0;
  virtual void ApplyVoiceVolume() = 0;  // VoiceVol
  // SEPlay on channel 0..3, with the channel's pair of SEPos.
  virtual void PlaySe(int channel, int number, int positionA, int positionB) = 0;
  virtual void StopSe(int channel) = 0;         // SEStop
  virtual void ApplySeVolume(int channel) = 0;  // SEVol
  // EnvPlay (not quick) and EnvPlayQ (quick) on channel 0..3, with the pair
  // the loop starts with.
  virtual void PlayEnvSe(int channel, int number, int positionA, int positionB, bool quick) = 0;
  virtual void StopEnvSe(int channel, bool quick) = 0;  // EnvStop, EnvStopQ
  virtual void ApplyEnvSeVolume(int channel) = 0;       // EnvVol
  // SetRainPower, SetRainLevel, AddRainPower, SubRainPower, AddRainPowLv,
  // SubRainPowLv.
  virtual void UpdateRain() = 0;
  // The rain-sound kind of the game state changed: after a rain command or
  // a stage transition (Fade and its kin, ChangeChar).
  virtual void UpdateRainSound() = 0;
  virtual void ApplyRainVolume() = 0;  // RainVol

  // Stage and lip sync.
  // Fade, FadeBG, WhiteOut, BlackOut (the script's effect) and ChangeChar
  // (effect 2): the pending stage was committed.
  virtual void FadeStage(int effect) = 0;
  // ActionChar, ShowCharLK, ShowCharUL, HideCharLK, HideCharUL, MoveCharLK,
  // MoveCharUL, AllMoveChar, AllHideChar: the pending characters were
  // committed.
  virtual void ActionChar() = 0;
  virtual void StartEffect(unsigned kind) = 0;  // Effect
  virtual void SpeakOn(int ms) = 0;             // SpeakOn, with 0 for a negative value
  // SpeakOff, and SpeakPos, SpeakPosAll, SpeakClear and SpeakChar after they
  // changed the speak flags.
  virtual void SpeakOff() = 0;

  // Calendar.
  virtual void ShowDate(bool animate) = 0;  // DateShow
  virtual void HideDate(bool animate) = 0;  // DateHide
  virtual void ShowTime(bool animate) = 0;  // TimeShow
  virtual void HideTime(bool animate) = 0;  // TimeHide
  virtual void SyncClock() = 0;             // SetDate, SetTime, AddDay, AddMin

  // Choice, place plate, movies, battle, glossary sign, cursor.
  virtual void OpenChoice() = 0;                // Select
  virtual void ShowPlace() = 0;                 // ShowPlace
  virtual void PlayOpening() = 0;               // ShowOpening
  virtual void PlayEnding() = 0;                // ShowEnding
  virtual void PlayMovie(unsigned number) = 0;  // ShowMovie
  virtual void GoBattle() = 0;                  // GoBattle
  virtual void SetDictSign() = 0;               // Dict, as the glossary setting allows
  virtual void UpdateCursor() = 0;              // ShowCursor, HideCursor, when the flag changed

  // The script changed the scene (SCNCHG): the scene restores its display
  // from the game state.
  virtual void SceneChanged() = 0;
};
