// What the script's commands ask of the adventure scene. The script engine
// sits below the screens, so it declares the scene's operations here and the
// adventure scene implements them; the engine calls none of them while it
// runs silently (the jump to the next stop). None of them returns anything
// the script uses: choices and battles answer through
// TScriptEngine::SetResult.
#pragma once

#include "foundation/Rvstring.h"

class TScriptHost {
 public:
  virtual ~TScriptHost() = default;

  // Text.
  virtual void ShowText(int speed, const RvString& text) = 0;
  virtual void NewLine() = 0;
  virtual void NewPage() = 0;
  virtual void UpdateTextWindow() = 0;
  virtual void RestoreText() = 0;
  virtual void SwitchNovelMode() = 0;
  virtual void AddRuby(int index) = 0;

  // Waits.
  virtual void Wait(int ms) = 0;
  virtual void KeyWait() = 0;

  // Sound.
  virtual void PlayBgm(int number, bool loop, bool fade) = 0;
  virtual void StopBgm(bool fade) = 0;
  virtual void ApplyBgmVolume() = 0;
  virtual void PlayVoice(unsigned id, int positionA, int positionB) = 0;
  virtual void ApplyVoiceVolume() = 0;
  virtual void PlaySe(int channel, int number, int positionA, int positionB) = 0;
  virtual void StopSe(int channel) = 0;
  virtual void ApplySeVolume(int channel) = 0;
  virtual void PlayEnvSe(int channel, int number, int positionA, int positionB, bool quick) = 0;
  virtual void StopEnvSe(int channel, bool quick) = 0;
  virtual void ApplyEnvSeVolume(int channel) = 0;
  virtual void UpdateRain() = 0;
  virtual void UpdateRainSound() = 0;
  virtual void ApplyRainVolume() = 0;

  // Stage and lip sync.
  virtual void FadeStage(int effect) = 0;
  virtual void ActionChar() = 0;
  virtual void StartEffect(unsigned kind) = 0;
  virtual void SpeakOn(int ms) = 0;
  virtual void SpeakOff() = 0;

  // Calendar.
  virtual void ShowDate(bool animate) = 0;
  virtual void HideDate(bool animate) = 0;
  virtual void ShowTime(bool animate) = 0;
  virtual void HideTime(bool animate) = 0;
  virtual void SyncClock() = 0;

  // Choice, place plate, movies, battle, glossary sign, cursor.
  virtual void OpenChoice() = 0;
  virtual void ShowPlace() = 0;
  virtual void PlayOpening() = 0;
  virtual void PlayEnding() = 0;
  virtual void PlayMovie(unsigned number) = 0;
  virtual void GoBattle() = 0;
  virtual void SetDictSign() = 0;
  virtual void UpdateCursor() = 0;

  // The script changed the scene (SCNCHG): the scene restores its display
  // from the game state.
  virtual void SceneChanged() = 0;
};
