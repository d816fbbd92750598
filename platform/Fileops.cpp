/*
 * Deletes files, sets their write time and tests whether standard error is a terminal.
 */
#include "platform/Fileops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

}  // namespace

bool RemoveFile(const std::string& path) {
  struct stat st {};
  // lstat judges a symbolic link itself, so a link to a folder is removed and its target stays.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool SetLastWriteTime(const std::string& path, const FILETIME& time) {
  if (path.empty()) return false;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  struct timespec times[2]{};
  // Keeps the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec =
      static_cast<time_t>(static_cast<std::int64_t>(ticks / 10000000u) - kSecondsFrom1601To1970);
  // The remainder counts 100 ns steps: 5 left over gives 500 ns.
  times[1].tv_nsec = static_cast<long>(ticks % 10000000u) * 100;
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool StdErrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace platform
