// The main window's frame step. CPU time of one step in the "30fps" mode
// with one elapsed tick over an idle tree of 200 panels with the cursor
// shown, and of one with a button animating (one panel's picture changing
// every tick), on the headless backends; goal: the idle step under 50 us.
// And the process's share of one core over 10 seconds while the window is
// shown and a frame-pump thread pumps the idle tree on the real timer, in
// "30fps" and "Full" (getrusage; reported as cpu_percent), headless and,
// under xvfb-run (-s "-screen 0 1920x1080x24"), on SDL; goal: under 2 %.
// VN_BENCH_SECONDS shortens the 10 seconds.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/Rvfileman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "platform/Application.h"
#include "platform/Backend.h"
#include "platform/Displaymem.h"
#include "platform/Keystate.h"
#include "platform/Process.h"
#include "platform/Timerscript.h"
#include "support/BmpFixture.h"
#include "support/PanelFixture.h"
#include "support/PngFixture.h"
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

std::vector<unsigned char> WaitBmp() {
  testbmp::Spec spec;
  spec.width = 189;
  spec.height = 372;
  return testbmp::Make(spec);
}

// A shown window over the picture files, with its panels; the settings and
// the data live in a folder of their own.
struct Rig {
  Rig(bool headless, const char* fpsMode, platform::TimerService* timer,
      unsigned char screenMode = 2) {
    platform::SelectBackends(headless ? platform::BackendKind::Headless
                                      : platform::BackendKind::Real);
    // Nobody answers a box or listens to the sound here.
    setenv("VN_MSGBOX", "log", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::ResetHeadlessDisplay();
    Application->Initialize();
    const std::vector<unsigned char> cursor = CursorPng(), wait = WaitBmp();
    folder.Write("Trial_Pak/Cursor.png", std::string(cursor.begin(), cursor.end()));
    folder.Write("Trial_Pak/Wait.bmp", std::string(wait.begin(), wait.end()));
    folder.Write("home/MIREZA/VeldaTrial/VeldaTrial.ini",
                 std::string("[Game]\r\nFPSMode=") + fpsMode + "\r\n");
    cwd = platform::CurrentDirectory();
    setenv("VN_DATA_DIR", folder.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (folder.path() + "/home").c_str(), 1);
    ScreenMode = screenMode;
    TGameForm::SetTimerServiceForTesting(timer);
    SetGameThreadHooks({});  // the benchmark pumps the frames itself
    form = std::make_unique<TGameForm>(nullptr);
    platform::ScriptFocus(true);
    form->Show();
    Application->ProcessMessages();
    // 200 panels: a background and a grid of small ones, all at rest.
    Add(0, 0, 1024, 576, 0x203040);
    for (int i = 0; i < 199; ++i) Add(8 + (i % 20) * 50, 8 + (i / 20) * 56, 40, 40, 0x405060 + i);
    form->EnterPanelState();
    form->SetHooksSuspended(false);
    platform::ScriptMouseMove(500, 300);
    Application->ProcessMessages();
  }
  ~Rig() {
    panels.reset();
    form.reset();
    TGameForm::SetTimerServiceForTesting(nullptr);
    platform::SetCurrentDirectory(cwd);
    unsetenv("VN_DATA_DIR");
    unsetenv("XDG_DATA_HOME");
  }
  TLuRGBPanel* Add(int x, int y, int w, int h, std::uint32_t colour) {
    pictures.push_back(paneltest::MakeBits(w, h, colour));
    TLuRGBPanel* p = paneltest::MakePanel(panels.get(), "P", nullptr, x, y, w, h);
    p->SetImage(pictures.back().get());
    form->AttachPanel(p);
    p->Create();
    return p;
  }

  testsupport::Tempfolder folder;
  std::string cwd;
  std::unique_ptr<TGameForm> form;
  std::unique_ptr<TComponent> panels = std::make_unique<TComponent>(nullptr);
  std::vector<std::unique_ptr<TLuRGBBits>> pictures;
};

// Each step's wait is one tick of the scripted timer.
void StepWithOneTick(Rig& rig, platform::ScriptedTimerService& timer) {
  rig.form->SetFrameWaitForTesting([&](int) {
    const int before = rig.form->PendingTicks();
    while (rig.form->PendingTicks() == before) timer.Fire();
  });
}

// Argument: the screen mode (0 full screen, 2 window, where every
// presentation copies the whole picture to the window).
void BM_IdleFrameStep(benchmark::State& state) {
  platform::ScriptedTimerService timer({10, 1000000});
  Rig rig(true, "30fps", &timer, static_cast<unsigned char>(state.range(0)));
  StepWithOneTick(rig, timer);
  for (auto _ : state) {
    rig.form->FrameStep(nullptr);
    platform::StepHeadlessVBlank();
  }
}
BENCHMARK(BM_IdleFrameStep)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

// A 120 x 40 button whose two-state picture changes at every tick.
void BM_AnimatingButtonFrameStep(benchmark::State& state) {
  platform::ScriptedTimerService timer({10, 1000000});
  Rig rig(true, "30fps", &timer, static_cast<unsigned char>(state.range(0)));
  StepWithOneTick(rig, timer);
  auto blocks = paneltest::MakeBits(120, 80, 0x806040);
  blocks->LuBoxFill(0, 40, 119, 79, 0x4080C0);
  TLuRGBPanel* button = rig.Add(450, 500, 120, 40, 0);
  button->SetImage(blocks.get());
  button->SetNumBlock(2);
  button->SetSizeY(40);
  button->OnAnime = TNotifyEvent(button, std::function<void(TObject*)>([button](TObject*) {
                                   button->SetBlockIndex(1 - button->GetBlockIndex());
                                 }));
  for (auto _ : state) {
    rig.form->FrameStep(nullptr);
    platform::StepHeadlessVBlank();
  }
  button->OnAnime = nullptr;
}
BENCHMARK(BM_AnimatingButtonFrameStep)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// The shown window on the real timer, pumped by a thread of its own while
// this thread runs the event loop.
void ShownWindowProcess(benchmark::State& state, bool headless, const char* fpsMode) {
  double seconds = 10;
  if (const char* s = std::getenv("VN_BENCH_SECONDS")) seconds = std::atof(s);
  for (auto _ : state) {
    Rig rig(headless, fpsMode, nullptr, std::getenv("VN_BENCH_FULL") ? 0 : 2);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread pump([&] {
      while (!stop.load()) {
        rig.form->FrameStep(nullptr);
        ++frames;
      }
    });
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) Application->HandleMessage();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    stop.store(true);
    rig.form->PulseTick();
    pump.join();
    state.SetIterationTime(wall);
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["passes_per_s"] = frames.load() / wall;
  }
}
// The SDL runs are registered only where there is an X server to show on.
[[maybe_unused]] const bool g_registered = [] {
  struct Run {
    const char* name;
    bool headless;
    const char* mode;
  };
  const Run runs[] = {{"ShownWindowProcess/headless_30fps", true, "30fps"},
                      {"ShownWindowProcess/headless_full", true, "Full"},
                      {"ShownWindowProcess/sdl_30fps", false, "30fps"},
                      {"ShownWindowProcess/sdl_full", false, "Full"}};
  for (const Run& r : runs) {
    if (!r.headless && !std::getenv("DISPLAY")) continue;
    benchmark::RegisterBenchmark(r.name, ShownWindowProcess, r.headless, r.mode)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace
