/*
 * Both locks keep plain counters under a briefly held std::mutex and let waiters sleep on a
 * condition variable, with WaitFor turning a millisecond limit into the matching kind of wait.
 * RvMutex keeps owner and depth in a shared State; the first Lock of a thread also enters that
 * State in a thread-local list, and the last Unlock takes it out again. The list's destructor
 * frees what an ending thread still owns, and its shared pointers keep a State alive even if the
 * RvMutex object has gone by then.
 */
#include "foundation/Rvsync.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

struct RvMutex::State {
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;  // default id: nobody
  int depth = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// The mutexes the current thread holds. When the thread ends, whatever it
// still holds is released, so that the next waiter is not stuck for ever.
class HeldMutexes {
 public:
  ~HeldMutexes() {
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& state : held_) {
      std::lock_guard<std::mutex> guard(state->mutex);
      if (state->owner == self) {
        // The whole depth is dropped at once: a thread that ends three levels deep leaves the
        // mutex free, not at depth 2.
        state->owner = std::thread::id();
        state->depth = 0;
        state->released.notify_one();
      }
    }
  }

  void Add(const std::shared_ptr<RvMutex::State>& state) { held_.push_back(state); }

  void Remove(const RvMutex::State* state) {
    // Locks are usually released in reverse order, so search from the back.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
      if (it->get() == state) {
        // base() of a reverse iterator points one past its element, so the iterator is advanced
        // first to erase the element found.
        held_.erase(std::next(it).base());
        return;
      }
    }
  }

 private:
  std::vector<std::shared_ptr<RvMutex::State>> held_;
};

HeldMutexes& ThisThreadHeld() {
  thread_local HeldMutexes held;
  return held;
}

// Waits on `cv` until `ready` holds: for ever when milliseconds < 0, not at
// all when 0, else until the deadline. True when `ready` holds.
template <typename Ready>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int milliseconds,
             Ready ready) {
  if (milliseconds < 0) {
    cv.wait(lock, ready);
    return true;
  }
  if (milliseconds == 0) return ready();
  // The deadline is fixed before waiting, so wake-ups that find `ready` false do not lengthen the
  // wait.
  return cv.wait_until(lock, Clock::now() + std::chrono::milliseconds(milliseconds), ready);
}

}  // namespace

RvMutex::RvMutex() : state_(std::make_shared<State>()) {}

RvMutex::~RvMutex() = default;

bool RvMutex::Lock() { return Lock(-1); }

bool RvMutex::Lock(int milliseconds) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (state_->owner == self) {
    // At the depth limit the lock fails rather than overflow the int; the levels already held
    // stay.
    if (state_->depth == INT_MAX) return false;
    ++state_->depth;
    return true;
  }
  State* state = state_.get();
  if (!WaitFor(lock, state->released, milliseconds,
               [state] { return state->owner == std::thread::id(); })) {
    return false;
  }
  state->owner = self;
  state->depth = 1;
  ThisThreadHeld().Add(state_);
  return true;
}

bool RvMutex::Unlock() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (state_->owner != std::this_thread::get_id() || state_->depth <= 0) return false;
  // After two Locks the first Unlock leaves depth 1 and the owner unchanged, so no waiter is woken
  // yet.
  if (--state_->depth > 0) return true;
  state_->owner = std::thread::id();
  ThisThreadHeld().Remove(state_.get());
  // Unlocking before the notify spares the woken thread from blocking at once on the internal
  // mutex.
  lock.unlock();
  state_->released.notify_one();
  return true;
}

int RvMutex::HeldDepth() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->owner == std::this_thread::get_id() ? state_->depth : 0;
}

RvSema::RvSema() : RvSema(1, 1) {}

RvSema::RvSema(int initial, int maximum)
    : count_(initial), maximum_(maximum), valid_(initial >= 0 && maximum >= 1 && initial <= maximum) {}

RvSema::~RvSema() = default;

bool RvSema::Wait() { return Wait(-1); }

bool RvSema::Wait(int milliseconds) {
  if (!valid_) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!WaitFor(lock, available_, milliseconds, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

bool RvSema::Signal() {
  if (!valid_) return false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // With the default count 1 and maximum 1, a Signal before any Wait fails here and changes
    // nothing.
    if (count_ >= maximum_) return false;
    ++count_;
  }
  available_.notify_one();
  return true;
}
