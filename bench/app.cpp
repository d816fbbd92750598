// The program on the demo data, as a player starts it, on the headless
// backends and, where an X server answers ($DISPLAY, e.g. under xvfb-run),
// on SDL in a window (SDL's software renderer and dummy audio unless the
// environment names others): one run spawns it with an input script, on
// the real clock, and reports side by side
// - start_ms: from exec to the end of the first frame of the logo, with the
//   devices, archives, fonts and the system save ready (goal: under 150 ms);
// - title_ms: from exec to the title, the logo skipped by a key (no goal);
// - rss_mb and hwm_mb at the title (VmRSS, VmHWM; goal: under 60 MB);
// - idle_cpu_percent: utime + stime over 10 s (1 s under a smoke run's
//   --benchmark_min_time below 1) while a text waits for a click, music
//   playing, in the frame-rate mode "Full", the game on the real clock
//   (goal: under 0.5 % of one core): the second scene's first wait, where
//   nothing moves;
// - idle_rain_cpu_percent: the same at the first scene's first wait, where
//   rain falls (an animation that draws every tick; no goal). A second run
//   of the program measures it, since the real clock runs to the end.
// The demo folder is build/<type>/demo, made by the build's demo target;
// without it nothing is registered.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Tempfolder.h"
#include "support/Xserver.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double g_idleSeconds = 10;

std::filesystem::path BuildFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

constexpr const char* kToTheFirstWait = R"(# exec to the logo, the title, and the first text wait
until screen=logo
say logo
tick 5
key RETURN
until screen=title
say title
tick 30
key RETURN
until scene.mode=3
)";

// The first wait left idle, rain falling.
constexpr const char* kRainWait = R"(tick 30
say textwait
free
)";

// The five waits of the first scene passed; the second scene's first wait
// (no rain, a voice and music) left idle.
constexpr const char* kStillWait = R"(key RETURN
until scene.mode=3
key RETURN
until scene.mode=3
key RETURN
until scene.mode=3
key RETURN
until scene.mode=3
key RETURN
until scene.mode=3
tick 30
say textwait
free
)";

constexpr const char* kSays = "veldatrial: input script says: ";

struct Figures {
  double startMs = -1;
  double titleMs = -1;
  double rssMb = -1;
  double hwmMb = -1;
  double idleCpu = -1;
  std::string error;
};

// VmRSS and VmHWM of the process, in MB.
void ReadMemory(pid_t pid, Figures* f) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    double kb = 0;
    words >> key >> kb;
    if (key == "VmRSS:") f->rssMb = kb / 1024.0;
    if (key == "VmHWM:") f->hwmMb = kb / 1024.0;
  }
}

// utime + stime of the process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

enum class Backend { kHeadless, kSdl };

Figures RunOnce(const std::filesystem::path& demo, Backend backend, const char* idleSteps) {
  Figures f;
  testsupport::Tempfolder home;
  home.Write("MIREZA/VeldaTrial/VeldaTrial.ini", "[Game]\r\nFPSMode=Full\r\n");
  const std::string script = home.Write("input.txt", std::string(kToTheFirstWait) + idleSteps);
  std::vector<std::string> args = {(BuildFolder() / "app" / "veldatrial").string(),
                                   "--data",
                                   demo.string(),
                                   "--input",
                                   script,
                                   "-WINDOW"};
  if (backend == Backend::kHeadless) args.insert(args.begin() + 1, "--headless");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0) env.emplace_back(*e);
  env.push_back("XDG_DATA_HOME=" + home.path());
  if (backend == Backend::kSdl) {
    // The machine's own choices stand; nobody answers a message box.
    if (!std::getenv("SDL_RENDER_DRIVER")) env.emplace_back("SDL_RENDER_DRIVER=software");
    if (!std::getenv("SDL_AUDIODRIVER")) env.emplace_back("SDL_AUDIODRIVER=dummy");
    env.emplace_back("VN_MSGBOX=log");
  }
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return f.error = "no pipe", f;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const auto start = Clock::now();
  const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (r != 0) {
    close(fds[0]);
    return f.error = "the program did not start", f;
  }
  std::string err;
  std::size_t seen = 0;
  const auto deadline = start + std::chrono::seconds(60);
  bool waiting = false;
  while (!waiting && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    err.append(buf, static_cast<std::size_t>(n));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    for (std::size_t at; (at = err.find(kSays, seen)) != std::string::npos;) {
      const std::size_t end = err.find('\n', at);
      if (end == std::string::npos) break;
      const std::string what = err.substr(at + std::strlen(kSays), end - at - std::strlen(kSays));
      seen = end;
      if (what == "logo") f.startMs = ms;
      if (what == "title") {
        f.titleMs = ms;
        ReadMemory(pid, &f);
      }
      if (what == "textwait") waiting = true;
    }
  }
  if (waiting) {
    // The real clock settles before the count begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpu0 = CpuSeconds(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_idleSeconds));
    const double cpu = CpuSeconds(pid) - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    f.idleCpu = 100.0 * cpu / wall;
  } else {
    f.error = "the program never reached its text wait: " + err.substr(0, 2000);
  }
  kill(pid, SIGTERM);
  for (;;) {
    char buf[4096];
    if (read(fds[0], buf, sizeof buf) <= 0) break;
  }
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return f;
}

void BM_ProgramOnTheDemo(benchmark::State& state, std::filesystem::path demo, Backend backend) {
  for (auto _ : state) {
    const Figures f = RunOnce(demo, backend, kStillWait);
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    const Figures rain = RunOnce(demo, backend, kRainWait);
    if (!rain.error.empty()) return state.SkipWithError(rain.error.c_str());
    state.SetIterationTime(f.startMs / 1000.0);
    state.counters["start_ms"] = f.startMs;
    state.counters["title_ms"] = f.titleMs;
    state.counters["rss_mb"] = f.rssMb;
    state.counters["hwm_mb"] = f.hwmMb;
    state.counters["idle_cpu_percent"] = f.idleCpu;
    state.counters["idle_rain_cpu_percent"] = rain.idleCpu;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* flag = "--benchmark_min_time=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0 &&
        std::atof(argv[i] + std::strlen(flag)) < 1)
      g_idleSeconds = 1;
  const std::filesystem::path demo = BuildFolder() / "demo";
  if (std::filesystem::exists(demo / "Trial.pak") || std::filesystem::exists(demo / "Trial_Pak")) {
    benchmark::RegisterBenchmark("ProgramOnTheDemo/headless", BM_ProgramOnTheDemo, demo,
                                 Backend::kHeadless)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (testsupport::XServerAnswers())
      benchmark::RegisterBenchmark("ProgramOnTheDemo/sdl", BM_ProgramOnTheDemo, demo, Backend::kSdl)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  } else {
    std::fprintf(stderr, "bench_app: no demo data in %s (the demo target makes it)\n",
                 demo.c_str());
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
