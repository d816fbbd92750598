#include "platform/Fileinfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
}

FILETIME UnixToFileTime(std::int64_t seconds, long nanoseconds) {
  if (seconds < -kSecondsFrom1601To1970) return FILETIME{0, 0};
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(seconds + kSecondsFrom1601To1970) * 10000000u +
      static_cast<std::uint64_t>(nanoseconds / 100);
  return FILETIME{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

bool LastWriteTime(const std::string& nativePath, FILETIME* lastWrite) {
  if (nativePath.empty()) return false;
  // Non-blocking, so that a FIFO does not wait for a writer.
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  if (!ok) return false;
  if (lastWrite != nullptr) *lastWrite = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return true;
}

bool MakeFolder(const std::string& nativePath) {
  return !nativePath.empty() && ::mkdir(nativePath.c_str(), 0777) == 0;
}

}  // namespace platform
