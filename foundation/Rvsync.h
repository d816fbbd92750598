// The locks that cross threads: a recursive mutex with a timed lock and a
// counting semaphore with a maximum. Any thread may lock, wait or signal.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

// A mutex that its owning thread may lock again while it holds it; each Lock
// needs its Unlock. Ownership is tracked here (owner and depth), so an Unlock
// by a thread that does not hold the mutex fails instead of corrupting it.
// When the owning thread ends while holding the mutex, the mutex is freed for
// the next thread that waits for it.
class RvMutex {
 public:
  RvMutex();
  ~RvMutex();
  RvMutex(const RvMutex&) = delete;
  RvMutex& operator=(const RvMutex&) = delete;

  // Waits without limit; true when the mutex was obtained.
  bool Lock();
  // Waits at most that long (0 only tries, a negative time waits without
  // limit); false on time-out.
  bool Lock(int milliseconds);
  // Releases one level of ownership; false when the calling thread does not
  // hold the mutex.
  bool Unlock();
  // How many levels the calling thread holds: 0 when another thread or
  // nobody owns the mutex.
  int HeldDepth() const;

  struct State;

 private:
  // Shared with the owning thread's record of held mutexes, which frees the
  // mutex when that thread ends.
  std::shared_ptr<State> state_;
};

// A counting semaphore. A semaphore made with an initial count below 0, a
// maximum below 1 or an initial count above the maximum is unusable: every
// Wait and Signal fails.
class RvSema {
 public:
  RvSema();  // count 1, maximum 1
  RvSema(int initial, int maximum);
  ~RvSema();
  RvSema(const RvSema&) = delete;
  RvSema& operator=(const RvSema&) = delete;

  // Waits for a count without limit; true when one was taken.
  bool Wait();
  // Waits at most that long (0 only tries, a negative time waits without
  // limit); false on time-out.
  bool Wait(int milliseconds);
  // Adds one to the count; false when the count is at its maximum.
  bool Signal();

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  int count_;
  int maximum_;
  bool valid_;
};
