// What the application's two backends supply to the event loop: events,
// posted messages, wakes and message boxes. Only the application's units
// include this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Application.h"

namespace platform::app {

// One thing for the loop to do.
struct LoopItem {
  enum Kind : std::uint8_t { kNone, kInput, kPosted, kWake } kind = kNone;
  InputEvent input;
  std::uint32_t form = 0;  // kPosted: the form's id; 0 the application (quit)
  TMessage message;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Main thread; again for a new run (drops what is queued).
  virtual void Start() = 0;
  // Main thread: the next item, waiting at most timeoutMs (0 only looks);
  // false when there was none. Items the backend handles itself (the
  // display's wake) are consumed without being returned.
  virtual bool Next(LoopItem& out, int timeoutMs) = 0;
  // Any thread: queues a posted message; false when it could not be queued.
  virtual bool Post(std::uint32_t form, const TMessage& message) = 0;
  // Any thread: ends a wait in Next early.
  virtual void Wake() = 0;
  // Main thread: a modal box, UTF-8; IDOK or IDCANCEL.
  virtual int ShowBox(const std::string& caption, const std::string& text, int flags,
                      TForm* parent) = 0;
  virtual void SetCursorVisible(bool visible) = 0;
  virtual void SetTextInput(bool enabled) = 0;
};

std::unique_ptr<Backend> MakeSdlBackend();
std::unique_ptr<Backend> MakeHeadlessBackend();
// Waits until the headless loop has taken and handled every queued item;
// false after the time.
bool WaitHeadlessQueueHandled(int timeoutMs);

// What a scripted input item does to the key tables, as the SDL events it
// stands for would (both backends hand scripted items out through it).
void ApplyScriptedInput(const InputEvent& e);

// The input script on the real backend (platform/Applicationsdl.cpp).
// While it plays, its items come to the loop ahead of SDL's events, as the
// headless queue hands them, and the X server's own pointer, keyboard and
// focus events are dropped: the script alone plays.
void SetSdlScriptPlaying(bool playing);
// Any thread: queues an item and wakes the loop.
void QueueSdlScriptItem(const LoopItem& item);
// Waits until the loop has taken and handled every queued item; false
// after the time.
bool WaitSdlScriptQueueHandled(int timeoutMs);
// Any thread: runs task on the main thread, where the loop next asks for an
// item; false when the loop did not come to it within the time (the task
// then never runs).
bool RunOnSdlLoop(const std::function<void()>& task, int timeoutMs);

// The log of boxes shown, both backends.
void LogBox(const std::string& caption, const std::string& text, int flags, int answer);
void ClearBoxLog();

}  // namespace platform::app
