#include "platform/Fileops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permission bits of a file created now (0666 less the umask). umask can
// only be read by setting it, so the pair runs under a lock.
mode_t CreationMode() {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The file a path names, symbolic links followed; the path itself when it
// does not exist yet.
std::string TargetOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string target(real);
      std::free(real);
      return target;
    }
  }
  return path;
}

}  // namespace

std::optional<std::string> MakeFileBeside(const std::string& nearPath) {
  if (nearPath.empty() || nearPath.back() == '/') return std::nullopt;
  const std::string target = TargetOf(nearPath);
  std::string pattern = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return std::nullopt;
  ::fchmod(fd, CreationMode());
  ::close(fd);
  return pattern;
}

bool ReplaceFileWith(const std::string& fresh, const std::string& target) {
  if (fresh.empty() || target.empty()) return false;
  const std::string real = TargetOf(target);
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    ::chmod(fresh.c_str(), st.st_mode & 07777);
  }
  if (!SyncPath(fresh, O_RDONLY)) return false;
  if (::rename(fresh.c_str(), real.c_str()) != 0) return false;
  // The rename itself lasts only once the folder is on the disk too.
  SyncPath(FolderOf(real), O_RDONLY | O_DIRECTORY);
  return true;
}

bool RemoveFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool SetLastWriteTime(const std::string& path, const FILETIME& time) {
  if (path.empty()) return false;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  struct timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec =
      static_cast<time_t>(static_cast<std::int64_t>(ticks / 10000000u) - kSecondsFrom1601To1970);
  times[1].tv_nsec = static_cast<long>(ticks % 10000000u) * 100;
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool StdErrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace platform
