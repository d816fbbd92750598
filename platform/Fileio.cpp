#include "platform/Fileio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/Codepage.h"
#include "platform/Pathmap.h"

namespace platform {
namespace {

std::uint64_t ToFileTime(const struct timespec& t) {
  constexpr std::int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
  return static_cast<std::uint64_t>(
      (static_cast<std::int64_t>(t.tv_sec) + kEpochDifference) * 10000000 + t.tv_nsec / 100);
}

}  // namespace

std::optional<std::string> PathFromCp932(std::string_view name) {
  // A name with an undefined sequence names no file the game means, so it is
  // refused rather than guessed.
  const std::optional<std::u16string> text = Cp932ToUtf16Strict(name);
  if (!text) return std::nullopt;
  return Utf16PathToNative(*text);
}

std::optional<std::string> PathFromUtf16(std::u16string_view name) {
  if (Utf8ToUtf16(Utf16ToUtf8(name)) != name) return std::nullopt;  // unpaired surrogates
  return Utf16PathToNative(name);
}

int FileOpen(const std::string& utf8_path, FileAccess access, FileShare share, FileCreate create) {
  if (utf8_path.empty() || utf8_path.find('\0') != std::string::npos) return -1;
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // non-blocking: a FIFO must not hang the open
  switch (access) {
    case FileAccess::kRead:
      flags |= O_RDONLY;
      break;
    case FileAccess::kWrite:
      flags |= O_WRONLY;
      break;
    case FileAccess::kReadWrite:
      flags |= O_RDWR;
      break;
  }
  // Never O_TRUNC: a file is emptied only after its lock was granted.
  if (create == FileCreate::kCreateAlways) flags |= O_CREAT;
  int fd;
  do {
    fd = ::open(utf8_path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;

  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // Sharing with flock: an open that lets others write and read takes the
  // shared lock, so that it refuses exclusive opens and admits other
  // sharers; one that refuses readers or writers takes the exclusive lock.
  const int lock =
      (share == FileShare::kReadWrite || share == FileShare::kRead) ? LOCK_SH : LOCK_EX;
  int r;
  do {
    r = ::flock(fd, lock | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (create == FileCreate::kCreateAlways && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void FileClose(int fd) {
  if (fd >= 0) ::close(fd);  // closing releases the lock
}

std::size_t FileRead(int fd, void* buffer, std::size_t count) {
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < count) {
    const std::size_t chunk = std::min<std::size_t>(count - done, 1u << 30);
    const ssize_t r = ::read(fd, static_cast<char*>(buffer) + done, chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

std::size_t FileWrite(int fd, const void* buffer, std::size_t count) {
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < count) {
    const std::size_t chunk = std::min<std::size_t>(count - done, 1u << 30);
    const ssize_t r = ::write(fd, static_cast<const char*>(buffer) + done, chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

std::int64_t FileSeek(int fd, std::int64_t offset, int whence) {
  if (fd < 0) return -1;
  int w;
  switch (whence) {
    case 0:
      w = SEEK_SET;
      break;
    case 1:
      w = SEEK_CUR;
      break;
    case 2:
      w = SEEK_END;
      break;
    default:
      return -1;
  }
  const off_t r = ::lseek(fd, static_cast<off_t>(offset), w);
  return r < 0 ? -1 : static_cast<std::int64_t>(r);
}

std::int64_t FileSize(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool FileTruncate(int fd, std::int64_t size) {
  if (fd < 0 || size < 0) return false;
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

std::optional<std::uint64_t> FileLastWriteTime(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return ToFileTime(st.st_mtim);
}

std::optional<std::uint64_t> FileLastWriteTime(const std::string& utf8_path) {
  struct stat st;
  if (utf8_path.empty() || ::stat(utf8_path.c_str(), &st) != 0) return std::nullopt;
  return ToFileTime(st.st_mtim);
}

}  // namespace platform
