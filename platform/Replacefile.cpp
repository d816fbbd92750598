#include "platform/Replacefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex g_faultsMutex;
ReplaceFaults g_faults;

ReplaceFaults CurrentFaults() {
  std::lock_guard<std::mutex> guard(g_faultsMutex);
  return g_faults;
}

bool WriteAll(int fd, std::string_view bytes, long failAfter) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t chunk = bytes.size() - done;
    if (failAfter >= 0) {
      if (done >= static_cast<std::size_t>(failAfter)) {
        errno = ENOSPC;
        return false;
      }
      chunk = std::min(chunk, static_cast<std::size_t>(failAfter) - done);
    }
    const ssize_t n = ::write(fd, bytes.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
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

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Opens a new file beside the target, named after it; its name in `temp`.
int CreateTemporary(const std::string& target, std::string& temp) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool ReplaceFileContents(const std::string& nativePath, std::string_view bytes) {
  if (nativePath.empty()) return false;
  const ReplaceFaults faults = CurrentFaults();
  const std::string target = TargetOf(nativePath);

  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) return false;

  std::string temp;
  const int fd = CreateTemporary(target, temp);
  if (fd < 0) return false;

  // A new file gets the usual bits (0666 less the umask) from open; a
  // replaced one keeps its own.
  bool ok = !existed || ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && WriteAll(fd, bytes, faults.failWriteAfter);
  ok = ok && !faults.failSync && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && !faults.failRename && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself last; the new contents are in place either way.
  const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void SetReplaceFaultsForTesting(const ReplaceFaults& faults) {
  std::lock_guard<std::mutex> guard(g_faultsMutex);
  g_faults = faults;
}

}  // namespace platform
