// The class library's thread and critical section, as far as the program's
// worker threads need them, and the main thread's call queue that stands in
// for the class library's Synchronize.
//
// A TThread is made suspended: the thread itself starts at the first Resume,
// once the derived object is complete, and runs Execute. Later, the thread
// may suspend itself (Suspend, from inside Execute); Resume wakes it. A wake
// that comes while the thread is not suspended is kept, as a binary
// semaphore keeps its count, so that the thread's next Suspend returns at
// once: a wake given just before the thread goes to sleep is never lost.
// Terminate sets the flag that Execute polls and calls TerminatedSet, which
// a thread that blocks overrides to wake itself (a sound buffer's thread
// wakes its event wait), so that WaitFor after Terminate returns at once.
//
// The main thread (the GUI thread: the one that runs the event loop,
// platform/Application.h) serves a queue of calls that other threads hand
// it and wait for. It serves them in its event loop and also while it waits
// for a thread in WaitFor, so that a thread that waits for the main thread
// while the main thread joins it cannot deadlock the two.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread {
 public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Terminates, wakes (when it suspended itself) and waits for a thread that
  // was started. A derived class whose Execute uses its own members must do
  // the same in its destructor, before those members go.
  virtual ~TThread();

  // Starts the thread the first time; afterwards wakes it from Suspend, or
  // keeps the wake for its next Suspend.
  void Resume();
  // Asks the thread to end: Terminated() becomes true and TerminatedSet runs
  // on the calling thread. A thread that suspended itself stays so until
  // Resume.
  void Terminate();
  // Waits until Execute has returned (at once when the thread never started)
  // and gives ReturnValue. Must not be called by the thread itself. On the
  // main thread it serves the main thread's call queue while it waits.
  int WaitFor();

  bool Terminated() const;
  // The first Resume has run.
  bool Started() const;
  // Not started yet, or asleep in Suspend.
  bool Suspended() const;
  bool Finished() const;

  // Above tpNormal a real-time round-robin policy is asked for; a system
  // that refuses it (no CAP_SYS_NICE) leaves the thread as it was. Below
  // tpNormal nothing is changed. A priority set before Resume is applied
  // when the thread starts.
  TThreadPriority Priority() const;
  void SetPriority(TThreadPriority priority);

  int ReturnValue() const { return returnValue_; }
  // An exception that escaped Execute, kept instead of ending the program.
  std::exception_ptr FatalException() const { return fatal_; }

  // Runs call on the main thread and returns once it has run there (at
  // once when the caller is the main thread). An exception it raises is
  // raised again here.
  static void Synchronize(const std::function<void()>& call);

 protected:
  virtual void Execute() = 0;
  virtual void TerminatedSet() {}
  void SetReturnValue(int value) { returnValue_ = value; }
  // Only the thread itself: sleeps until Resume (or returns at once, taking
  // a wake given before).
  void Suspend();

 private:
  void Run();

  mutable std::mutex lock_;
  std::mutex joinLock_;
  std::condition_variable finishedChanged_;
  std::condition_variable woken_;
  std::thread thread_;
  bool started_ = false;
  bool terminated_ = false;
  bool finished_ = false;
  bool sleeping_ = false;  // inside Suspend
  bool wake_ = false;      // the kept wake
  TThreadPriority priority_ = tpNormal;
  int returnValue_ = 0;
  std::exception_ptr fatal_;
};

// A lock that its owning thread may take again, as the system's critical
// sections are; every Enter needs its Leave.
class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }

  // For std::lock_guard and std::unique_lock.
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// An event that is only ever pulsed, as the game's tick event is: a pulse
// wakes one thread waiting in Wait and is lost when none waits.
class TPulseEvent {
 public:
  TPulseEvent() = default;
  TPulseEvent(const TPulseEvent&) = delete;
  TPulseEvent& operator=(const TPulseEvent&) = delete;

  void Pulse();
  // True when a pulse woke the caller, false after timeoutMs.
  bool Wait(int timeoutMs);
  // Threads in Wait now.
  int Waiters() const;
  // For tests: true once a thread waits, false after timeoutMs.
  bool WaitForWaiterForTesting(int timeoutMs) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int waiting_ = 0;
  int released_ = 0;  // pulses given to waiters and not yet taken
};

namespace platform {

// The main thread: the process's first thread, unless a test's GUI thread
// took its place with SetMainThread.
bool IsMainThread();
void SetMainThread();

// Runs call on the main thread and returns once it has run (at once on the
// main thread itself); what the call raises is raised again in the caller.
void CallOnMainThread(const std::function<void()>& call);
// Main thread: runs the calls queued so far; true when any ran.
bool ServeMainThreadCalls();
// Main thread: waits at most timeoutMs for a call to be queued or for
// WakeMainThread; true when woken (a call may be waiting).
bool WaitForMainThreadCalls(int timeoutMs);
// The same, also ending once done() (asked under the queue's lock) is true.
bool WaitForMainThreadCallsOr(const std::function<bool()>& done, int timeoutMs);
// Any thread: ends the main thread's WaitForMainThreadCalls early.
void WakeMainThread();
// Runs on the queuing thread whenever a call is queued, so that the event
// loop wakes up for it; the application installs it. Empty: none.
void SetMainThreadCallWaker(std::function<void()> waker);

}  // namespace platform
