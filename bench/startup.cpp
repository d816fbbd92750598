// The program's start: from exec to its first frame and to the end of the
// game window's FormShow, on the headless backends and (under an X server)
// on SDL, beside a bare SDL program that opens a 1024 x 576 window and
// presents one frame. Each run is a process of its own on a minimal data
// folder, ended by SIGTERM once measured.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/GameFormFixture.h"
#include "support/Tempfolder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBareChild = "VN_STARTUP_BARE_CHILD";
constexpr const char* kFirstFrame = "the first frame is drawn";
constexpr const char* kShown = "the game window is shown and its threads run";

// The bare program, run as a child of this one: a window, one frame, then it
// waits for its SIGTERM.
[[noreturn]] void RunBare() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) std::_Exit(3);
  SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024,
                                   576, SDL_WINDOW_SHOWN);
  SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
  if (!r) std::_Exit(4);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  SDL_RenderPresent(r);
  const char line[] =
      "veldatrial: step: the first frame is drawn\n"
      "veldatrial: step: the game window is shown and its threads run\n";
  (void)!write(2, line, sizeof line - 1);
  int sig = 0;
  sigwait(&set, &sig);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(w);
  SDL_Quit();
  std::_Exit(0);
}

const bool kIsBareChild = [] {
  if (std::getenv(kBareChild)) RunBare();
  return false;
}();

bool HaveDisplay() {
  static const bool have = [] {
    if (!std::getenv("DISPLAY")) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const std::string driver = SDL_GetCurrentVideoDriver();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return driver != "dummy" && driver != "offscreen";
  }();
  return have;
}

std::filesystem::path Self() {
  return std::filesystem::read_symlink("/proc/self/exe");
}

std::filesystem::path Program() {
  return Self().parent_path().parent_path() / "app" / "veldatrial";
}

struct Timing {
  double firstFrameMs = -1;
  double shownMs = -1;
};

// Starts the command, reads its standard error output until both step
// lines came (at most 20 s), then ends it with SIGTERM.
Timing Measure(std::vector<std::string> args, std::vector<std::string> extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const auto start = Clock::now();
  const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  Timing t;
  if (r != 0) {
    close(fds[0]);
    return t;
  }
  std::string err;
  const auto deadline = start + std::chrono::seconds(20);
  while (t.shownMs < 0 && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    err.append(buf, static_cast<size_t>(n));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (t.firstFrameMs < 0 && err.find(kFirstFrame) != std::string::npos) t.firstFrameMs = ms;
    if (t.shownMs < 0 && err.find(kShown) != std::string::npos) t.shownMs = ms;
  }
  kill(pid, SIGTERM);
  // Drain what it still says, so that it never blocks on a full pipe.
  for (;;) {
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
  }
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return t;
}

void Report(benchmark::State& state, const std::vector<Timing>& runs) {
  double first = 0, shown = 0;
  for (const Timing& t : runs) {
    first += t.firstFrameMs;
    shown += t.shownMs;
  }
  if (runs.empty()) return;
  state.counters["first_frame_ms"] = first / static_cast<double>(runs.size());
  state.counters["form_shown_ms"] = shown / static_cast<double>(runs.size());
}

void RunProgram(benchmark::State& state, bool headless) {
  testsupport::Tempfolder data;
  const auto cursor = gameform::CursorPng();
  const auto wait = gameform::WaitBmp();
  data.Write("Trial_Pak/Cursor.png", std::string(cursor.begin(), cursor.end()));
  data.Write("Trial_Pak/Wait.bmp", std::string(wait.begin(), wait.end()));
  std::vector<Timing> runs;
  for (auto _ : state) {
    std::vector<std::string> args = {Program().string(), "--data", data.path(), "-WINDOW"};
    if (headless) args.push_back("--headless");
    const Timing t = Measure(args, {"VN_TRACE_STEPS=1", "XDG_DATA_HOME=" + data.path() + "/home",
                                    "SDL_AUDIODRIVER=dummy", "VN_MSGBOX=log"});
    if (t.shownMs < 0) return state.SkipWithError("the program did not start");
    state.SetIterationTime(t.shownMs / 1000.0);
    runs.push_back(t);
  }
  Report(state, runs);
}

void BM_StartupHeadless(benchmark::State& state) {
  RunProgram(state, true);
}
BENCHMARK(BM_StartupHeadless)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartupSdl(benchmark::State& state) {
  RunProgram(state, false);
}

void BM_BareSdlWindow(benchmark::State& state) {
  std::vector<Timing> runs;
  for (auto _ : state) {
    const Timing t = Measure({Self().string()}, {std::string(kBareChild) + "=1"});
    if (t.shownMs < 0) return state.SkipWithError("the bare program did not present");
    state.SetIterationTime(t.shownMs / 1000.0);
    runs.push_back(t);
  }
  Report(state, runs);
}

// The SDL figures need an X server (run the program under xvfb-run).
const bool kSdlRegistered = [] {
  if (kIsBareChild || !HaveDisplay()) return false;
  benchmark::RegisterBenchmark("BM_StartupSdl", BM_StartupSdl)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("BM_BareSdlWindow", BM_BareSdlWindow)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  return true;
}();

}  // namespace
