// The message window typing: CPU time of one frame step of the headless
// main window in "30fps" with one elapsed tick, in which the update hook
// reveals one character (speed 100) and the frame redraws and presents the
// dirty rectangles; beside the same step with the window at rest. Argument:
// the screen mode (0 full screen, 2 window, where every presentation copies
// the whole picture). Goal: the typing step under 50 us.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "platform/Application.h"
#include "platform/Backend.h"
#include "platform/Displaymem.h"
#include "platform/Keystate.h"
#include "platform/Process.h"
#include "platform/Timerscript.h"
#include "screens/Usubwin.h"
#include "support/BmpFixture.h"
#include "support/PngFixture.h"
#include "support/SubwinData.h"
#include "support/Tempfolder.h"

namespace {

std::vector<unsigned char> CursorPng() {
  testpng::Spec spec;
  spec.width = 256;
  spec.height = 32;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  return testpng::Make(spec, [](int x, int y, int c) -> unsigned {
    if (c == 3) return (x % 32) < 20 && y < 24 ? 255u : 0u;
    return static_cast<unsigned>(x * 7 + c * 50) & 0xFF;
  });
}

// 25 full-width characters: a whole line of ordinary text.
RvString Line() {
  std::string s;
  for (int i = 0; i < 25; ++i) {
    s += '\x82';
    s += static_cast<char>(0xA0 + 2 * (i % 40));
  }
  return RvString(s.c_str());
}

struct Rig {
  explicit Rig(unsigned char screenMode) {
    platform::SelectBackends(platform::BackendKind::Headless);
    setenv("VN_MSGBOX", "log", 0);
    platform::ResetHeadlessDisplay();
    Application->Initialize();
    const std::vector<unsigned char> cursor = CursorPng();
    const std::vector<unsigned char> wait = testbmp::Make([] {
      testbmp::Spec spec;
      spec.width = 189;
      spec.height = 372;
      return spec;
    }());
    folder.Write("Trial_Pak/Cursor.png", std::string(cursor.begin(), cursor.end()));
    folder.Write("Trial_Pak/Wait.bmp", std::string(wait.begin(), wait.end()));
    folder.Write("home/MIREZA/VeldaTrial/VeldaTrial.ini", "[Game]\r\nFPSMode=30fps\r\n");
    subwindata::Write(std::string(folder.path()) + "/Trial_Pak");
    cwd = platform::CurrentDirectory();
    setenv("VN_DATA_DIR", folder.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (folder.path() + "/home").c_str(), 1);
    ScreenMode = screenMode;
    TGameForm::SetTimerServiceForTesting(&timer);
    SetGameThreadHooks({});  // the benchmark pumps the frames itself
    form = std::make_unique<TGameForm>(nullptr);
    platform::ScriptFocus(true);
    form->Show();
    Application->ProcessMessages();
    unit = std::make_unique<TSubWinUnit>(form.get());
    ok = unit->Init(FileMan);
    unit->AttachMesWin(form->GetRootPanel());
    unit->ShowMesWin(true);
    form->EnterPanelState();
    form->SetHooksSuspended(false);
    platform::ScriptMouseMove(500, 100);
    Application->ProcessMessages();
    form->SetFrameWaitForTesting([this](int) {
      const int before = form->PendingTicks();
      while (form->PendingTicks() == before) timer.Fire();
    });
    form->SetUpdateHook(RvMethodCallback1<Rig, void, int>(this, &Rig::Update));
  }
  ~Rig() {
    form->SetUpdateHook({});
    unit.reset();
    form.reset();
    TGameForm::SetTimerServiceForTesting(nullptr);
    platform::SetCurrentDirectory(cwd);
    unsetenv("VN_DATA_DIR");
    unsetenv("XDG_DATA_HOME");
  }
  void Update(int ticks) { unit->MesWinUpdate(ticks, false); }
  void Step() {
    form->FrameStep(nullptr);
    platform::StepHeadlessVBlank();
  }
  // A new line to type, from column 0.
  void NewLine() {
    unit->ClearMesText();
    unit->AddMesText(100, line);
  }

  platform::ScriptedTimerService timer{{10, 1000000}};
  testsupport::Tempfolder folder;
  std::string cwd;
  std::unique_ptr<TGameForm> form;
  std::unique_ptr<TSubWinUnit> unit;
  RvString line = Line();
  bool ok = false;
};

void BM_MesWinTypingFrame(benchmark::State& state) {
  Rig rig(static_cast<unsigned char>(state.range(0)));
  if (!rig.ok) {
    state.SkipWithError("the sub-window unit did not initialise");
    return;
  }
  rig.NewLine();
  rig.Step();
  for (auto _ : state) {
    if (!rig.unit->IsMesWinTyping()) {
      state.PauseTiming();
      rig.NewLine();
      state.ResumeTiming();
    }
    rig.Step();
  }
}
BENCHMARK(BM_MesWinTypingFrame)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_MesWinIdleFrame(benchmark::State& state) {
  Rig rig(static_cast<unsigned char>(state.range(0)));
  if (!rig.ok) {
    state.SkipWithError("the sub-window unit did not initialise");
    return;
  }
  rig.unit->AddMesText(0, rig.line);
  rig.Step();
  for (auto _ : state) rig.Step();
}
BENCHMARK(BM_MesWinIdleFrame)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
