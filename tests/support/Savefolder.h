// What the tests of the save files and of the screens that use them share: a
// per-user folder of their own in a temporary XDG_DATA_HOME with a memory
// manager, the story globals as a new run has them, and game states that
// fill much of the record the way the game's own operations do.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "platform/Codepage.h"
#include "support/Envvar.h"
#include "support/Tempfolder.h"

namespace testsupport {

// SystemStat, ReadMesTable, GameStat and GameStatBackup as at program start.
inline void ResetStoryGlobals() {
  SystemStat = TSystemStat();
  static const unsigned char kEmptyTable[8] = {8, 0, 0, 0, 0, 0, 0, 0};
  ReadMesTable.Load(kEmptyTable, sizeof kEmptyTable);
  GameStat = TGameStat();
  GameStatBackup = TGameStat();
}

class SaveFolder {
 public:
  SaveFolder() : xdg_("XDG_DATA_HOME", temp_.path()), savedMan_(MemMan) {
    MemMan = &manager_;
    ResetStoryGlobals();
    folder_ = platform::Utf16ToUtf8(GetUserFolder().c_wstr());
  }
  ~SaveFolder() {
    ResetStoryGlobals();
    MemMan = savedMan_;
  }
  SaveFolder(const SaveFolder&) = delete;
  SaveFolder& operator=(const SaveFolder&) = delete;

  // The per-user folder, with its final '/'.
  const std::string& Folder() const { return folder_; }
  std::string SlotPath(int slot) const {
    char name[32];
    std::snprintf(name, sizeof name, SlotSaveFileFormat, slot);
    return folder_ + name;
  }
  std::string SystemPath() const { return folder_ + SystemSaveFileName; }

 private:
  Tempfolder temp_;
  EnvVar xdg_;
  RvMemMan manager_;
  RvMemMan* savedMan_;
  std::string folder_;
};

// A state in the middle of a game: flags, ints, strings, a script with a
// stack and call frames, the calendar with a limit, a message page with a
// ruby, a backlog with voices, choices, the stage and the sound. Different
// seeds give different states; the record passes Validate.
inline void FillBusyState(TGameStat& s, int seed) {
  s.FWaitType = static_cast<std::uint8_t>(1 + seed % 4);
  for (int i = 0; i < 40; ++i) s.SetFlag((i * 13 + seed) % TGameStat::FlagCount, true);
  for (int i = 0; i < TGameStat::VarCount; ++i) s.SetVar(i, i * 1000 - seed);
  s.SetString(3, ("name " + std::to_string(seed)).c_str());
  s.SetSceneName(("scene_" + std::to_string(seed)).c_str());
  s.FStage = 100 + seed;
  s.FScript = 7 + seed;
  s.FStamp = 0x12345 + seed;
  s.FPc = 4096 + seed;
  s.FEnd = 0;
  for (int i = 0; i < 20; ++i) s.Push(i * seed + 1);
  s.PushFrame({3, 99, 120, 0, 5, 1, 2});
  s.FStackBase = 5;
  s.SetDate(315 + seed % 10);
  s.SetTime(1830);
  s.SetLimitDate(1224);
  s.SetLimitTime(2359);
  s.SetWeather(seed % 6);
  s.SetRainPower(40 + seed);
  s.SetMessage(17, "a message of the busy state");
  for (int line = 0; line < 30 + seed % 7; ++line) {
    s.AppendPageText(("line " + std::to_string(line) + " of the story").c_str());
    s.SetBacklogVoice(500 + line);
    s.NewPageLine();
    if (line % 9 == 8) s.ClearPage();
  }
  s.AppendPageText("with a ruby");
  s.AddRuby("ruby", 2);
  s.SetSelectText(0, "yes");
  s.SetSelectText(3, "no");
  s.FBgNow = 500 + seed;
  s.FCharNow.FShowId[2] = 11;
  s.FCharNow.FShowPos[2] = 3;
  s.FSpeakNow[2] = 1;
  s.FBgmTrack = 4;
  s.FSePos[1] = {-20, 5};
  s.FEnvId[2] = 33;
}

}  // namespace testsupport
