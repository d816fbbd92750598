// The process's share of one core while the adventure scene waits for a
// click: the scene of a short story at its key wait, with its update and
// input hooks on the shown main window, a frame-pump thread pumping it on
// the real timer and this thread running the event loop, in the frame-rate
// modes "30fps" and "Full"; headless, and on SDL where an X server answers
// (xvfb-run). getrusage over 10 seconds (1 second under a smoke run's
// --benchmark_min_time below 1; VN_BENCH_SECONDS sets it). Goal: under 2 %.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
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
#include "screens/Uavg.h"
#include "screens/Uscreen.h"
#include "support/BmpFixture.h"
#include "support/ExtrasData.h"
#include "support/PngFixture.h"
#include "support/StageData.h"
#include "support/SubwinData.h"
#include "support/Tempfolder.h"
#include "tools/scrasm/Assembler.h"

namespace {

// main can lower this to 1 before any benchmark runs; after that it is only read, and
// VN_BENCH_SECONDS overrides either value.
double g_seconds = 10;

// The scene name here has to match the one the Rig passes to StartScene.
constexpr const char* kStory = R"(.script 1
.block GameStart
 TextSpeed 0
 Text "待つ"
 KeyWait
 EXIT
.scene GameStart GameStart
)";

// RUSAGE_SELF adds up all threads of the process, so the pump thread and the event loop both
// count. Only the difference of two calls is of use: 1 s 500000 us of user time and 0 s 250000 us
// of system time read as 1.75.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// The shown window with the scene at its key wait and its hooks installed.
struct Rig {
  // Each early return leaves ok false with the object fully constructed, so ~Rig still runs and
  // has to cope with a null form, a null scene or an empty cwd.
  Rig(bool headless, const char* fpsMode) {
    platform::SelectBackends(headless ? platform::BackendKind::Headless
                                      : platform::BackendKind::Real);
    // The last argument 0 keeps a value that the environment already has.
    setenv("VN_MSGBOX", "log", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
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
    // The path lies under the "home" folder that XDG_DATA_HOME is set to below, before the form is
    // made.
    folder.Write("home/MIREZA/VeldaTrial/VeldaTrial.ini",
                 std::string("[Game]\r\nFPSMode=") + fpsMode + "\r\n");
    subwindata::Write(std::string(folder.path()) + "/Trial_Pak");
    extrasdata::WriteDictPictures(std::string(folder.path()) + "/Trial_Pak");
    stagedata::Folders stage(folder.path());
    const scrasm::Result story = scrasm::Assemble({{"story.vs", kStory}});
    std::string error;
    if (!story.ok || !scrasm::WriteOutput(story.output, folder.path(), &error)) return;
    cwd = platform::CurrentDirectory();
    setenv("VN_DATA_DIR", folder.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (folder.path() + "/home").c_str(), 1);
    ScreenMode = 2;
    SetGameThreadHooks({});  // the benchmark pumps the frames itself
    form = std::make_unique<TGameForm>(nullptr);
    platform::ScriptFocus(true);
    form->Show();
    Application->ProcessMessages();
    scene = MemMan->CreateVCL<TAvgUnit>(form.get());
    try {
      // The exception is caught here because one that left the constructor would skip ~Rig, and
      // with it the release of the scene and the restoring of the folder.
      if (!scene || !scene->Init(FileMan)) return;
    } catch (const std::exception&) {
      return;  // a picture of the scene's windows is missing
    }
    form->AttachPanel(scene->AvgPanel);
    form->EnterSceneState();
    scene->StartScene("GameStart");
    // The message window fades in before the key wait.
    for (int i = 0; i < 100 && scene->GetMode() != avg::amClickWait; ++i) scene->UpdateProc(1);
    // The loop also ends after 100 updates, so the mode is tested once more.
    if (scene->GetMode() != avg::amClickWait) return;
    // The hooks go in only now, so that the form does not drive the scene while the loop above
    // updates it by hand.
    form->SetUpdateHook(UpdateHookOf(scene));
    form->SetInputHook(InputHookOf(scene));
    form->SetHooksSuspended(false);
    platform::ScriptMouseMove(500, 300);
    Application->ProcessMessages();
    ok = true;
  }
  // The pump thread must be joined by now. The hooks go first, so the form can no longer call into
  // the scene; then the panel is detached while both still exist, and the scene is freed before
  // the form.
  ~Rig() {
    if (form) {
      form->SetUpdateHook(TUpdateHook());
      form->SetInputHook(TInputHook());
    }
    if (scene) {
      form->DetachPanel(scene->AvgPanel);
      scene->Release();
      RvMemDelete(MemMan, scene);
    }
    form.reset();
    if (!cwd.empty()) platform::SetCurrentDirectory(cwd);
    unsetenv("VN_DATA_DIR");
    unsetenv("XDG_DATA_HOME");
  }

  // Declared first, so destroyed last: the form is gone and the working folder is put back before
  // this destructor runs.
  testsupport::Tempfolder folder;
  std::string cwd;
  std::unique_ptr<TGameForm> form;
  TAvgUnit* scene = nullptr;
  bool ok = false;
};

// Setup stays out of the figures, as both clocks are first read after the Rig is ready and the
// pump has started.
void SceneIdleAtKeyWait(benchmark::State& state, bool headless, const char* fpsMode) {
  double seconds = g_seconds;
  if (const char* s = std::getenv("VN_BENCH_SECONDS")) seconds = std::atof(s);
  for (auto _ : state) {
    Rig rig(headless, fpsMode);
    if (!rig.ok) return state.SkipWithError("the scene did not reach its key wait");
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
    // The loop tests the clock only between calls of HandleMessage and can overrun the end, so the
    // real span is measured rather than taken as the seconds asked for.
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    // The flag is set before the tick, so a pass that ends on this tick finds it at the next test.
    // The join must come before the Rig goes, since the pump uses its form.
    stop.store(true);
    rig.form->PulseTick();
    pump.join();
    const bool waiting = rig.scene->GetMode() == avg::amClickWait;
    state.SetIterationTime(wall);
    // 0.15 s of CPU over 10 s gives 1.5. Two busy threads could pass 100, as the share is of one
    // core.
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["passes_per_s"] = frames.load() / wall;
    if (!waiting) return state.SkipWithError("the scene left its key wait");
  }
}

// An X server that SDL's video can open on.
bool HaveDisplay() {
  if (!std::getenv("DISPLAY")) return false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // The name is copied into a string before the subsystem that supplied it is shut down.
  const std::string driver = SDL_GetCurrentVideoDriver();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // These two drivers initialise without a screen, so success alone does not prove that a display
  // answers.
  return driver != "dummy" && driver != "offscreen";
}

void Register() {
  struct Run {
    const char* name;
    bool headless;
    const char* mode;
  };
  const Run runs[] = {{"SceneIdleAtKeyWait/headless_30fps", true, "30fps"},
                      {"SceneIdleAtKeyWait/headless_full", true, "Full"},
                      {"SceneIdleAtKeyWait/sdl_30fps", false, "30fps"},
                      {"SceneIdleAtKeyWait/sdl_full", false, "Full"}};
  const bool display = HaveDisplay();
  for (const Run& r : runs) {
    if (!r.headless && !display) continue;
    // One iteration is enough, as each lasts for the whole measuring time; the manual time
    // reported is the wall time without the setup.
    benchmark::RegisterBenchmark(r.name, SceneIdleAtKeyWait, r.headless, r.mode)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* flag = "--benchmark_min_time=";
  // The arguments are scanned before benchmark::Initialize, which removes the flags it recognises
  // from argv. A value of 0.01 is below 1 and selects one second; 2 leaves the ten.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0 &&
        std::atof(argv[i] + std::strlen(flag)) < 1)
      g_seconds = 1;
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
