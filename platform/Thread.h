// The class library's thread and critical section, as far as the program's
// worker threads need them.
//
// A TThread is made suspended: the thread itself starts at the first Resume,
// once the derived object is complete, and runs Execute. Terminate sets the
// flag that Execute polls and calls TerminatedSet, which a thread that
// blocks overrides to wake itself (a sound buffer's thread wakes its event
// wait), so that WaitFor after Terminate returns at once.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread {
 public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Terminates and waits for a thread that was started. A derived class
  // whose Execute uses its own members must do the same in its destructor,
  // before those members go.
  virtual ~TThread();

  // Starts the thread the first time; later calls do nothing.
  void Resume();
  // Asks the thread to end: Terminated() becomes true and TerminatedSet runs
  // on the calling thread.
  void Terminate();
  // Waits until Execute has returned (at once when the thread never started)
  // and gives ReturnValue. Must not be called by the thread itself.
  int WaitFor();

  bool Terminated() const;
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

 protected:
  virtual void Execute() = 0;
  virtual void TerminatedSet() {}
  void SetReturnValue(int value) { returnValue_ = value; }

 private:
  void Run();

  mutable std::mutex lock_;
  std::mutex joinLock_;
  std::condition_variable finishedChanged_;
  std::thread thread_;
  bool started_ = false;
  bool terminated_ = false;
  bool finished_ = false;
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
