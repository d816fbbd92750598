// The single-instance lock: a lock file in the per-user folder, held with
// flock(LOCK_EX | LOCK_NB) until the process ends (the system drops it with
// the process, also after a crash, so a stale file never keeps the game
// from starting).
#pragma once

#include <string>

namespace app {

class TInstanceLock {
 public:
  enum Result { kHeld, kBusy, kUnavailable };

  TInstanceLock() = default;
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // kBusy: another process holds it; kUnavailable: the file cannot be made
  // or locked (error() says why).
  Result Acquire(const std::string& path);
  void Release();
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// "VELDARIN_TRIAL.lock" in the per-user folder (made when missing).
std::string InstanceLockPath();

}  // namespace app
