// The adventure scene on the headless main window: the window's data folder
// with the sub-windows' and the stage's pictures, a story assembled into its
// script folder, voices packed under "Voice", the story records and settings
// reset, and a game thread that is never started, so that the scene's
// requests land in it. Tests drive the scene's hooks tick by tick.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "game/Maint.h"
#include "platform/Keystate.h"
#include "screens/Uavg.h"
#include "screens/Ustage.h"
#include "screens/Usubwin.h"
#include "support/ExtrasData.h"
#include "support/OggMaker.h"
#include "support/Packfixture.h"
#include "support/ScreenFixture.h"
#include "support/StageData.h"
#include "tools/scrasm/Assembler.h"

namespace avgtest {

class AvgTest : public screentest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    extrasdata::WriteDictPictures(DataFolder());
    stagedata::Folders stage(folder_.path());
    ResetRecords();
    UserConfig = TUserConfig();
    std::filesystem::create_directories(std::filesystem::path(folder_.path()) / "TrScr_Pak");
  }

  // The story records as a new game finds them.
  static void ResetRecords() {
    ResetRecordsKeepingReadMarks();
    SystemStat = TSystemStat();
    const unsigned char emptyReadMes[8] = {8, 0, 0, 0, 0, 0, 0, 0};
    ReadMesTable.Load(emptyReadMes, 8);
  }
  // A new game's state, with what the system keeps across games.
  static void ResetRecordsKeepingReadMarks() {
    GameStat.~TGameStat();
    new (&GameStat) TGameStat();
    std::memcpy(static_cast<void*>(&GameStatBackup), &GameStat, sizeof GameStat);
  }

  void TearDown() override {
    if (scene_) {
      scene_->Release();
      RvMemDelete(MemMan, scene_);
    }
    AvgUnit = nullptr;
    thread_.reset();
    ScreenTest::TearDown();
  }

  // The story's sources assembled into the script folder; stops the test on
  // an assembler error.
  void Story(const std::string& source) {
    const scrasm::Result r = scrasm::Assemble({{"story.vs", source}});
    std::string messages;
    for (const auto& d : r.diagnostics)
      if (!d.warning) messages += d.Format() + "\n";
    ASSERT_TRUE(r.ok) << messages;
    std::string error;
    ASSERT_TRUE(scrasm::WriteOutput(r.output, folder_.path(), &error)) << error;
  }

  // A voice pack "Voice/ev%05d.pak" holding the entries (names without
  // ".ogg"), each a short tone.
  void VoicePack(int archive, const std::vector<std::string>& entries) {
    packfixture::Archive a;
    for (const std::string& e : entries)
      a.entries.push_back(packfixture::Make(e, "ogg", OggTone()));
    WriteFile(VoicePackName(archive), packfixture::Build(a));
  }
  void WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::filesystem::path p = std::filesystem::path(folder_.path()) / name;
    std::filesystem::create_directories(p.parent_path());
    folder_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  static std::string VoicePackName(int archive) {
    char name[32];
    std::snprintf(name, sizeof name, "Voice/ev%05d.pak", archive);
    return name;
  }
  static const std::vector<unsigned char>& OggTone() {
    static const std::vector<unsigned char> tone = testsound::MakeOgg(1, 22050, 0.5);
    return tone;
  }

  // The window shown in the scene's draw state, a scene made and
  // initialised over its FileMan with its panel attached, and a game
  // thread for its requests.
  TAvgUnit& Scene() {
    TGameForm& f = ShowScreen();
    NewThread();
    TAvgUnit& s = NewScene();
    f.EnterSceneState();
    f.SetCursorKind(-1);
    return s;
  }
  // The scene made again on the shown window, its engine loading the story
  // afresh.
  TAvgUnit& NewScene() {
    if (scene_) {
      GameForm->DetachPanel(scene_->AvgPanel);
      scene_->Release();
      RvMemDelete(MemMan, scene_);
    }
    scene_ = MemMan->CreateVCL<TAvgUnit>(GameForm);
    AvgUnit = scene_;
    EXPECT_TRUE(scene_->Init(FileMan));
    GameForm->AttachPanel(scene_->AvgPanel);
    return *scene_;
  }

  // n updates of one tick each.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) scene_->UpdateProc(1);
  }
  // The scene's input hook with one logical button pushed (by its key).
  void Push(int virtualKey) {
    TDInputUnit* input = GameForm->GetInput();
    platform::ScriptKey(virtualKey, true);
    input->Update(1);
    scene_->InputProc(1, input);
    platform::ScriptKey(virtualKey, false);
    input->Update(1);
  }

  // A game thread that has seen no request yet (never started).
  void NewThread() {
    thread_.reset();
    thread_ = std::make_unique<TMainThread>();
    MainThread = thread_.get();
  }
  // Whether the scene ended the game thread's wait, and with which request.
  bool Posted() const { return thread_ && thread_->GetWaitEnded(); }
  int Request() const { return thread_ ? thread_->GetRequest() : -1; }

  TAvgUnit* scene_ = nullptr;
  std::unique_ptr<TMainThread> thread_;
};

}  // namespace avgtest
