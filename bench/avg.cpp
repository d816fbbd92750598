// The adventure scene's jump to the next stop: the silent run from the first
// of 10,000 messages, every other one already read, each followed by a key
// wait, to the choice after them, on the headless main window with its
// rollback images taken. Goal: under 100 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "platform/Application.h"
#include "platform/Backend.h"
#include "platform/Displaymem.h"
#include "platform/Keystate.h"
#include "platform/Process.h"
#include "platform/Timerscript.h"
#include "screens/Uavg.h"
#include "support/BmpFixture.h"
#include "support/ExtrasData.h"
#include "support/PngFixture.h"
#include "support/StageData.h"
#include "support/SubwinData.h"
#include "support/Tempfolder.h"
#include "tools/scrasm/Assembler.h"

namespace {

constexpr int kMessages = 10000;

std::string StorySource() {
  std::string s = ".script 1\n.block GameStart\n TextSpeed 0\n";
  for (int i = 0; i < kMessages; ++i) {
    // Distinct texts, so that every message is one of its own.
    s += " Text \"\xE8\xA1\x8C" + std::to_string(i) + "\"\n KeyWait\n";
  }
  s += " Select \"\xE7\x94\xB2\", \"\xE4\xB9\x99\", \"\xE4\xB8\x99\", \"\xE4\xB8\x81\"\n EXIT\n";
  s += ".scene GameStart GameStart\n";
  return s;
}

struct Rig {
  Rig() {
    platform::SelectBackends(platform::BackendKind::Headless);
    setenv("VN_MSGBOX", "log", 0);
    platform::ResetHeadlessDisplay();
    Application->Initialize();
    testpng::Spec cursorSpec;
    cursorSpec.width = 256;
    cursorSpec.height = 32;
    cursorSpec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    const std::vector<unsigned char> cursor =
        testpng::Make(cursorSpec, [](int, int, int) -> unsigned { return 255u; });
    testbmp::Spec waitSpec;
    waitSpec.width = 189;
    waitSpec.height = 372;
    const std::vector<unsigned char> wait = testbmp::Make(waitSpec);
    folder.Write("Trial_Pak/Cursor.png", std::string(cursor.begin(), cursor.end()));
    folder.Write("Trial_Pak/Wait.bmp", std::string(wait.begin(), wait.end()));
    subwindata::Write(std::string(folder.path()) + "/Trial_Pak");
    extrasdata::WriteDictPictures(std::string(folder.path()) + "/Trial_Pak");
    stagedata::Folders stage(folder.path());
    const scrasm::Result story = scrasm::Assemble({{"story.vs", StorySource()}});
    std::string error;
    if (!story.ok || !scrasm::WriteOutput(story.output, folder.path(), &error)) return;
    cwd = platform::CurrentDirectory();
    setenv("VN_DATA_DIR", folder.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (folder.path() + "/home").c_str(), 1);
    ScreenMode = 2;
    TGameForm::SetTimerServiceForTesting(&timer);
    SetGameThreadHooks({});  // the benchmark pumps the frames itself
    form = std::make_unique<TGameForm>(nullptr);
    platform::ScriptFocus(true);
    form->Show();
    Application->ProcessMessages();
    scene = MemMan->CreateVCL<TAvgUnit>(form.get());
    if (!scene || !scene->Init(FileMan)) return;
    form->AttachPanel(scene->AvgPanel);
    form->EnterSceneState();
    // Every other message read.
    Start();
    for (int id = 2; id <= kMessages; id += 2) ReadMesTable.MarkRead(ReadMesKey(1, id));
    readMarks.assign(ReadMesTable.GetData(), ReadMesTable.GetData() + ReadMesTable.GetSize());
    ok = scene->GetMode() == avg::amClickWait;
  }
  ~Rig() {
    if (scene) {
      form->DetachPanel(scene->AvgPanel);
      scene->Release();
      RvMemDelete(MemMan, scene);
    }
    form.reset();
    TGameForm::SetTimerServiceForTesting(nullptr);
    if (!cwd.empty()) platform::SetCurrentDirectory(cwd);
    unsetenv("VN_DATA_DIR");
    unsetenv("XDG_DATA_HOME");
  }
  // The story from its start, at its first key wait, with the read marks
  // as they were.
  void Restart() {
    GameStat.~TGameStat();
    new (&GameStat) TGameStat();
    ReadMesTable.Load(readMarks.data(), static_cast<int>(readMarks.size()));
    Start();
  }
  // Started and ticked to its first key wait (the message window fades in
  // first).
  void Start() {
    scene->StartScene("GameStart");
    for (int i = 0; i < 100 && scene->GetMode() != avg::amClickWait; ++i) scene->UpdateProc(1);
  }

  platform::ScriptedTimerService timer{{10, 1000000}};
  testsupport::Tempfolder folder;
  std::string cwd;
  std::unique_ptr<TGameForm> form;
  TAvgUnit* scene = nullptr;
  std::vector<unsigned char> readMarks;
  bool ok = false;
};

void BM_JumpToNextStop(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("the scene did not start its story");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    rig.Restart();
    state.ResumeTiming();
    if (!rig.scene->JumpToNextStop() || GameStat.FWaitType != 2) {
      state.SkipWithError("the jump did not stop at the choice");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_JumpToNextStop)->Unit(benchmark::kMillisecond);

}  // namespace
