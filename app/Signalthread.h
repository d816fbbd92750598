// The system's requests to end the program: SIGTERM, SIGHUP and SIGINT are
// blocked in every thread (BlockEndSignals runs before any thread starts,
// and threads inherit the mask), and one thread takes them with a signal
// wait and posts the end-session message to the splash form, which hands it
// to the game window (or ends the loop before that window exists). Only the
// first one counts: a second signal while the program stops is ignored.
//
// With the headless backend, SIGUSR1 stands for the window's close button,
// so that a test can close a window nobody sees.
#pragma once

#include <atomic>
#include <thread>

class TSplashForm;

namespace app {

// Blocks the end signals (and SIGUSR1) in the calling thread.
void BlockEndSignals();

class TSignalThread {
 public:
  TSignalThread() = default;
  ~TSignalThread();
  TSignalThread(const TSignalThread&) = delete;
  TSignalThread& operator=(const TSignalThread&) = delete;

  // The form must outlive the thread (Stop).
  void Start(TSplashForm* splash, bool closeOnUsr1);
  void Stop();

 private:
  void Run();

  std::thread thread_;
  std::atomic<bool> stop_{false};
  TSplashForm* splash_ = nullptr;
  bool closeOnUsr1_ = false;
};

}  // namespace app
