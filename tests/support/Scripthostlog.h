// A stand-in for the adventure scene below the script engine: every
// operation the commands call is written down as "Name(arguments)", so a
// test can compare what the script asked the scene to do.
#pragma once

#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "script/Scripthost.h"

namespace testsupport {

// Each override turns its arguments into strings and hands them, with its own name as a literal,
// to Log, which appends one finished line to calls. The overrides do nothing else: they return at
// once and keep no scene state, so waits, choices and movies take no time here. The order of calls
// is therefore the order in which the script made its requests. The names are plain literals, so
// renaming a method leaves the logged text as it was.
class ScriptHostLog : public TScriptHost {
 public:
  // Oldest first; nothing in the class empties it, so a test that wants only the later calls
  // clears it itself.
  std::vector<std::string> calls;

  void ShowText(int speed, const RvString& text) override {
    // The text goes in as UTF-8, without quotes or escapes: speed 30 with the text "a, b" gives
    // "ShowText(30, a, b)", which reads like three arguments.
    Log("ShowText", {std::to_string(speed), platform::Cp932ToUtf8(text.GetConstStr())});
  }
  void NewLine() override { Log("NewLine"); }
  void NewPage() override { Log("NewPage"); }
  void UpdateTextWindow() override { Log("UpdateTextWindow"); }
  void RestoreText() override { Log("RestoreText"); }
  void SwitchNovelMode() override { Log("SwitchNovelMode"); }
  void AddRuby(int index) override { Log("AddRuby", {N(index)}); }
  void Wait(int ms) override { Log("Wait", {N(ms)}); }
  void KeyWait() override { Log("KeyWait"); }
  void PlayBgm(int number, bool loop, bool fade) override {
    Log("PlayBgm", {N(number), B(loop), B(fade)});
  }
  void StopBgm(bool fade) override { Log("StopBgm", {B(fade)}); }
  void ApplyBgmVolume() override { Log("ApplyBgmVolume"); }
  void PlayVoice(unsigned id, int a, int b) override {
    // The id is unsigned and so bypasses N, whose int parameter would turn 4294967295 into -1.
    Log("PlayVoice", {std::to_string(id), N(a), N(b)});
  }
  void ApplyVoiceVolume() override { Log("ApplyVoiceVolume"); }
  void PlaySe(int channel, int number, int a, int b) override {
    Log("PlaySe", {N(channel), N(number), N(a), N(b)});
  }
  void StopSe(int channel) override { Log("StopSe", {N(channel)}); }
  void ApplySeVolume(int channel) override { Log("ApplySeVolume", {N(channel)}); }
  void PlayEnvSe(int channel, int number, int a, int b, bool quick) override {
    Log("PlayEnvSe", {N(channel), N(number), N(a), N(b), B(quick)});
  }
  void StopEnvSe(int channel, bool quick) override { Log("StopEnvSe", {N(channel), B(quick)}); }
  void ApplyEnvSeVolume(int channel) override { Log("ApplyEnvSeVolume", {N(channel)}); }
  void UpdateRain() override { Log("UpdateRain"); }
  void UpdateRainSound() override { Log("UpdateRainSound"); }
  void ApplyRainVolume() override { Log("ApplyRainVolume"); }
  void FadeStage(int effect) override { Log("FadeStage", {N(effect)}); }
  void ActionChar() override { Log("ActionChar"); }
  void StartEffect(unsigned kind) override { Log("StartEffect", {std::to_string(kind)}); }
  void SpeakOn(int ms) override { Log("SpeakOn", {N(ms)}); }
  void SpeakOff() override { Log("SpeakOff"); }
  void ShowDate(bool animate) override { Log("ShowDate", {B(animate)}); }
  void HideDate(bool animate) override { Log("HideDate", {B(animate)}); }
  void ShowTime(bool animate) override { Log("ShowTime", {B(animate)}); }
  void HideTime(bool animate) override { Log("HideTime", {B(animate)}); }
  void SyncClock() override { Log("SyncClock"); }
  void OpenChoice() override { Log("OpenChoice"); }
  void ShowPlace() override { Log("ShowPlace"); }
  void PlayOpening() override { Log("PlayOpening"); }
  void PlayEnding() override { Log("PlayEnding"); }
  void PlayMovie(unsigned number) override { Log("PlayMovie", {std::to_string(number)}); }
  void GoBattle() override { Log("GoBattle"); }
  void SetDictSign() override { Log("SetDictSign"); }
  void UpdateCursor() override { Log("UpdateCursor"); }
  void SceneChanged() override { Log("SceneChanged"); }

 private:
  static std::string N(int v) { return std::to_string(v); }
  // Spelled out, so that a flag can't be mistaken for a number: PlayBgm(4, true, false) is logged
  // as "PlayBgm(4, true, false)".
  static std::string B(bool v) { return v ? "true" : "false"; }
  // The default empty list serves the operations without arguments, which still get their
  // brackets, as in "NewLine()".
  void Log(const char* name, std::initializer_list<std::string> args = {}) {
    std::string line = std::string(name) + "(";
    bool first = true;
    for (const std::string& a : args) {
      // The separator goes before each argument but the first, so none trails before the closing
      // bracket.
      line += (first ? "" : ", ") + a;
      first = false;
    }
    calls.push_back(line + ")");
  }
};

}  // namespace testsupport
