/*
 * Answers questions about the running process from /proc and system calls, and starts an opener
 * program for a file. One lock guards the argument list and the opener's name; both are copied out
 * under it, so no slow work happens while it is held. The argument list is empty until
 * SetCommandLine has run. Opening a file goes through path checks, a spawn and a timed wait for
 * the child, whose exit status becomes the result.
 */
#include "platform/Process.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Codepage.h"

extern char** environ;

namespace platform {
namespace {

std::mutex g_lock;
std::vector<std::string> g_args;  // code page 932, without the program name
std::string g_opener = "xdg-open";

// UTF-8 to code page 932, one '?' for each character it cannot spell.
std::string ToCp932Lossy(std::string_view utf8) {
  return Utf16ToCp932Lossy(Utf8ToUtf16(utf8));
}

uint64_t MemAvailableFromProc() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  // Each round reads a label and its number, and getline then drops the unit left on the line.
  // "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152 bytes. Without such a line the result is
  // 0, which QueryMemoryStatus takes as unknown.
  while (in >> key >> kib) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

uint64_t MappedBytes() {
  std::ifstream in("/proc/self/statm");
  uint64_t pages = 0;
  // The first field of statm is the total mapped size, counted in pages. A failed read gives 0, so
  // the whole address space then counts as available.
  if (!(in >> pages)) return 0;
  long page = ::sysconf(_SC_PAGESIZE);
  return pages * static_cast<uint64_t>(page > 0 ? page : 4096);
}

OpenResult FromExitStatus(int status) {
  // A child ended by a signal has no exit code to read, so it counts as a plain failure.
  if (!WIFEXITED(status)) return OpenResult::kFailed;
  // xdg-open: 2 a file is missing, 3 a needed tool is missing, 4 the action failed
  // (which is what it says when no program takes the file).
  switch (WEXITSTATUS(status)) {
    case 0:
      return OpenResult::kOpened;
    case 2:
      return OpenResult::kFileNotFound;
    case 3:
    case 4:
      return OpenResult::kNoAssociation;
    default:
      return OpenResult::kFailed;
  }
}

}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(ToCp932Lossy(argv[i] ? argv[i] : ""));
  std::lock_guard<std::mutex> hold(g_lock);
  g_args = std::move(args);
}

int ParamCount() {
  std::lock_guard<std::mutex> hold(g_lock);
  return static_cast<int>(g_args.size());
}

std::string ParamStr(int i) {
  if (i == 0) return ToCp932Lossy(ExecutablePath());
  std::lock_guard<std::mutex> hold(g_lock);
  // The list leaves out the program name, so parameter i sits at i - 1. With two arguments, 2
  // reads g_args[1] and 3 gives an empty string.
  if (i < 0 || i > static_cast<int>(g_args.size())) return {};
  return g_args[i - 1];
}

std::string ExecutablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink cuts a long path without an error and adds no terminator. A completely filled
    // buffer may therefore hold a cut path, and the call is repeated with twice the room, 8192
    // bytes after 4096.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    // Only ERANGE means that the buffer was too small; any other error would come back at every
    // size and loop forever.
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
}

bool SetCurrentDirectory(const std::string& path) {
  return !path.empty() && ::chdir(path.c_str()) == 0;
}

MemoryStatus QueryMemoryStatus() {
  MemoryStatus m;
  struct sysinfo si {};
  if (::sysinfo(&si) == 0) {
    m.total_physical = static_cast<uint64_t>(si.totalram) * si.mem_unit;
    m.available_physical = MemAvailableFromProc();
    if (m.available_physical == 0) {
      // Without a figure from /proc/meminfo, free and buffer memory stand in for it. The counts
      // are in units of mem_unit bytes, hence the product.
      m.available_physical = (static_cast<uint64_t>(si.freeram) + si.bufferram) * si.mem_unit;
    }
  }
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
    m.total_virtual = lim.rlim_cur;
  } else {
    // The user half of the address space: 128 TiB with 48-bit addresses.
    m.total_virtual = sizeof(void*) >= 8 ? (uint64_t{1} << 47) : (uint64_t{3} << 30);
  }
  const uint64_t used = MappedBytes();
  // These are unsigned, so a plain subtraction would wrap to a huge value if more is mapped than a
  // lowered limit allows.
  m.available_virtual = m.total_virtual > used ? m.total_virtual - used : 0;
  return m;
}

std::string SetOpenerProgram(std::string program) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::swap(g_opener, program);
  return program;
}

OpenResult OpenWithAssociatedProgram(const std::string& file, const std::string& working_dir,
                                     std::chrono::milliseconds wait) {
  if (file.empty()) return OpenResult::kFileNotFound;
  // An absolute path can be neither an option of the opener nor a URL.
  std::string path = file;
  if (path.front() != '/') {
    std::string cwd = CurrentDirectory();
    if (cwd.empty()) return OpenResult::kPathNotFound;
    path = cwd + (cwd.back() == '/' ? "" : "/") + path;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return OpenResult::kFileNotFound;
  // st is reused here; the file's own data is no longer needed once its existence is known.
  if (!working_dir.empty() && (::stat(working_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    return OpenResult::kPathNotFound;
  }

  std::string opener;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // The copy lets the spawn and the wait run outside the lock, and gives argv a writable string
    // that lives through the call.
    opener = g_opener;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return OpenResult::kOutOfResources;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return OpenResult::kOutOfResources;
  }
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  // The child starts with no signal blocked and SIGPIPE at its default,
  // whatever this process does with them.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  char* argv[] = {opener.data(), path.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so the checks below look at err and not at
  // errno.
  int err = posix_spawnp(&pid, opener.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err == ENOMEM || err == EAGAIN) return OpenResult::kOutOfResources;
  if (err == ENOENT || err == EACCES || err == ENOEXEC) return OpenResult::kNoAssociation;
  if (err != 0) return OpenResult::kFailed;

  // The child is polled every 5 ms until the deadline, about 400 times at most for a wait of two
  // seconds. The poll comes before the time check, so even a zero wait looks once.
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return FromExitStatus(status);
    if (r < 0 && errno != EINTR) return OpenResult::kOpened;  // reaped elsewhere
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Still running (a plain desktop waits for the program it started).
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return OpenResult::kOpened;
}

}  // namespace platform
