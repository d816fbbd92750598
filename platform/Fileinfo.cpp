/*
 * Answers questions about files through stat and converts file times to local calendar time.
 * Failures come back as false or nullopt, and the output pointers may be null when only the answer
 * matters.
 */
#include "platform/Fileinfo.h"

#include <sys/stat.h>

#include <ctime>

#include "platform/Fileio.h"

namespace platform {

bool LastWriteTime(const std::string& nativePath, FILETIME* lastWrite) {
  struct stat st;
  if (nativePath.empty() || ::stat(nativePath.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return false;
  // This looks the path up a second time, so it can still fail after the check above.
  const std::optional<std::uint64_t> time = FileLastWriteTime(nativePath);
  if (!time) return false;
  if (lastWrite != nullptr) {
    *lastWrite =
        FILETIME{static_cast<std::uint32_t>(*time), static_cast<std::uint32_t>(*time >> 32)};
  }
  return true;
}

bool FileTimeToLocal(const FILETIME& time, LocalDateTime* local) {
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // The subtraction is signed, so moments before 1970 become negative seconds instead of wrapping.
  // Fractions of a second are dropped.
  const std::time_t seconds = static_cast<std::time_t>(
      static_cast<std::int64_t>(ticks / 10000000u) - kSecondsFrom1601To1970);
  std::tm tm{};
  if (::localtime_r(&seconds, &tm) == nullptr) return false;
  if (local != nullptr) {
    *local = LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                           tm.tm_hour,        tm.tm_min,     tm.tm_sec};
  }
  return true;
}

namespace {

std::optional<FileStamp> StampOfStat(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

// The descriptor stays with its file even after a rename replaces the path, so comparing this
// stamp with the path's reveals the replacement.
std::optional<FileStamp> StampOf(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return StampOfStat(st);
}

std::optional<FileStamp> StampOf(const std::string& nativePath) {
  struct stat st;
  if (nativePath.empty() || ::stat(nativePath.c_str(), &st) != 0) return std::nullopt;
  return StampOfStat(st);
}

// A folder that already exists also gives false. The umask limits the mode.
bool MakeFolder(const std::string& nativePath) {
  return !nativePath.empty() && ::mkdir(nativePath.c_str(), 0777) == 0;
}

}  // namespace platform
