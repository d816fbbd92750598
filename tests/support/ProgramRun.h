// One run of the built program as a process of its own: its arguments, its
// per-user folder (XDG_DATA_HOME) and its standard error output in a file,
// with the exit status awaited boundedly; killed if the test leaves first.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Files.h"

extern char** environ;

namespace testsupport {

// The program beside the test program's folder: build/<type>/app/veldatrial.
inline std::filesystem::path ProgramPath() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" /
         "veldatrial";
}

class ProgramRun {
 public:
  ProgramRun(const std::vector<std::string>& arguments, const std::string& home,
             const std::string& errFile, const std::vector<std::string>& extraEnv = {})
      : errFile_(errFile) {
    std::vector<std::string> args = {ProgramPath().string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("XDG_DATA_HOME=", 0) == 0 || v.rfind("VN_DATA_DIR=", 0) == 0 ||
          v.rfind("VN_BACKEND=", 0) == 0)
        continue;
      env.push_back(v);
    }
    env.push_back("XDG_DATA_HOME=" + home);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  ~ProgramRun() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool Started() const { return pid_ > 0; }
  std::string Err() const { return ReadText(errFile_); }
  // The exit status (128 + the signal for one that killed it); -1 when it
  // did not end within the time.
  int Status(int seconds = 120) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!Exited() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return status_;
  }
  // Whether it has ended, without waiting.
  bool Exited() {
    if (status_ >= 0) return true;
    if (pid_ <= 0) return false;
    int s = 0;
    if (::waitpid(pid_, &s, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    return true;
  }
  // Until the line is on the standard error output or the program ended,
  // at most `seconds`.
  bool WaitFor(const std::string& line, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (Err().find(line) != std::string::npos) return true;
      if (Exited()) return Err().find(line) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string errFile_;
};

}  // namespace testsupport
