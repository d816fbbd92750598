/*
 * Takes an exclusive flock without waiting and keeps its descriptor in fd_, where -1 means that
 * nothing is held.
 */
#include "app/Instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "game/Gamedata.h"
#include "platform/Codepage.h"

namespace app {

TInstanceLock::~TInstanceLock() {
  Release();
}

TInstanceLock::Result TInstanceLock::Acquire(const std::string& path) {
  // A repeated call gives up the earlier lock first, so its descriptor does not leak.
  Release();
  error_.clear();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return kUnavailable;
  }
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Saved before close, which may overwrite errno.
    const int e = errno;
    ::close(fd_);
    fd_ = -1;
    if (e == EWOULDBLOCK) return kBusy;
    error_ = std::strerror(e);
    return kUnavailable;
  }
  return kHeld;
}

void TInstanceLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

std::string InstanceLockPath() {
  const RvWideStr folder = GetUserFolder();
  const std::u16string text(folder.c_wstr());
  // No folder gives an empty path, not a bare file name in the current directory.
  if (text.empty()) return {};
  return platform::Utf16ToUtf8(text) + "VELDARIN_TRIAL.lock";
}

}  // namespace app
