// Runs one of the project's command-line tools, built beside the tests, and
// collects its exit status and output.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/Files.h"

namespace testsupport {

inline std::filesystem::path ToolPath(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / name;
}

// Single-quoted for the shell, so that any name passes through unchanged.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ToolOutcome {
  int status;
  std::string out;
  std::string err;
};

// Runs a shell command line (its words already quoted); stdout and stderr
// go through files in `scratch`.
inline ToolOutcome RunCommand(const std::string& command, const std::filesystem::path& scratch) {
  const std::filesystem::path out = scratch / "stdout";
  const std::filesystem::path err = scratch / "stderr";
  const std::string line =
      command + " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
  const int status = std::system(line.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

// `args` are already quoted.
inline ToolOutcome RunTool(const std::string& name, const std::string& args,
                           const std::filesystem::path& scratch) {
  return RunCommand(Quote(ToolPath(name).string()) + " " + args, scratch);
}

}  // namespace testsupport
