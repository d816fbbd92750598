/*
 * One polling thread collects the blocked signals and turns them into a close event or a message
 * to the splash form. Start sets the fields before the thread exists, so Run shares only stop_
 * with its owner while it runs.
 */
#include "app/Signalthread.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include "game/Splashf.h"
#include "platform/Application.h"

namespace app {

namespace {

sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

void BlockEndSignals() {
  const sigset_t set = EndSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TSignalThread::~TSignalThread() {
  Stop();
}

void TSignalThread::Start(TSplashForm* splash, bool closeOnUsr1) {
  // Assigning to a std::thread that is still joinable would terminate the program.
  Stop();
  splash_ = splash;
  closeOnUsr1_ = closeOnUsr1;
  stop_.store(false);
  thread_ = std::thread([this] { Run(); });
}

void TSignalThread::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void TSignalThread::Run() {
  const sigset_t set = EndSignals();
  bool ending = false;
  // A short timed wait, so that Stop needs no signal of its own.
  const timespec step{0, 50 * 1000 * 1000};
  while (!stop_.load()) {
    const int sig = sigtimedwait(&set, nullptr, &step);
    // A timeout or an interrupted wait goes back to check stop_, so Stop waits about 50 ms.
    if (sig < 0) continue;
    if (sig == SIGUSR1) {
      // Without closeOnUsr1_ the signal is still taken, then dropped.
      if (closeOnUsr1_) platform::ScriptWindowEvent(platform::InputEventKind::Close);
      continue;
    }
    if (ending) continue;
    ending = true;
    if (splash_) splash_->PostMessage(WM_SIGNALENDSESSION, 1);
  }
}

}  // namespace app
