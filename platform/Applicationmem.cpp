// The headless backend of the event loop: a queue of scripted events and
// posted messages, and message boxes answered from a script.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/Applicationcore.h"
#include "platform/Keystate.h"

namespace platform {
namespace {

// A mutex-guarded queue stands in for the system's events: the script functions and posted
// messages append to it, and the loop takes one item off the front per Next call, so input and
// messages come out in the order they were queued. Answers for message boxes wait in a queue of
// their own until ShowBox asks. One condition variable serves both directions: it tells the loop
// that an item or a wake came, and WaitHeadlessQueueHandled that the loop is back for more.
struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<app::LoopItem> items;
  std::deque<int> answers;
  bool woken = false;
  // Input items the loop took, and of those the ones it has finished with
  // (it asks for the next item only after handling the last).
  std::uint64_t taken = 0;
  std::uint64_t handled = 0;
};

Script& TheScript() {
  static Script script;
  return script;
}

void Queue(const app::LoopItem& item) {
  Script& s = TheScript();
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    s.items.push_back(item);
  }
  // Wakes all waiters, because the loop and WaitHeadlessQueueHandled share the condition variable
  // and a single notification could go to the wrong one.
  s.changed.notify_all();
}

const char* AnswerName(int answer) {
  return answer == IDCANCEL ? "Cancel" : "OK";
}

class HeadlessBackend final : public app::Backend {
 public:
  void Start() override {
    Script& s = TheScript();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.woken = false;
  }

  bool Next(app::LoopItem& out, int timeoutMs) override {
    Script& s = TheScript();
    {
      std::unique_lock<std::mutex> hold(s.mutex);
      // Coming back here means the previous item is done. With two items queued, the second call
      // sets handled to 1 and taken to 2, and only the third makes them equal.
      s.handled = s.taken;
      s.changed.notify_all();
      // The predicate is tested before any wait, so a timeout of 0 only looks and an earlier wake
      // is not lost.
      s.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                         [&] { return !s.items.empty() || s.woken; });
      s.woken = false;
      if (s.items.empty()) return false;
      out = s.items.front();
      s.items.pop_front();
      ++s.taken;
    }
    // Done after the mutex is released and before the loop handles the item, so handlers find the
    // key and focus state already matching the event.
    if (out.kind == app::LoopItem::kInput) app::ApplyScriptedInput(out.input);
    return true;
  }

  bool Post(std::uint32_t form, const TMessage& message) override {
    app::LoopItem item;
    item.kind = app::LoopItem::kPosted;
    item.form = form;
    item.message = message;
    Queue(item);
    return true;
  }

  void Wake() override {
    Script& s = TheScript();
    {
      std::lock_guard<std::mutex> hold(s.mutex);
      s.woken = true;
    }
    s.changed.notify_all();
  }

  int ShowBox(const std::string& caption, const std::string& text, int flags, TForm*) override {
    int answer = IDOK;  // the first button
    // The low four bits hold the buttons: MB_OKCANCEL | MB_ICONWARNING is 0x31 and leaves 1, a
    // choice, while MB_ICONERROR alone leaves 0 and uses up no answer.
    if ((flags & 0xF) != MB_OK) {
      // Only a box with a choice takes a scripted answer.
      Script& s = TheScript();
      std::lock_guard<std::mutex> hold(s.mutex);
      if (!s.answers.empty()) {
        answer = s.answers.front();
        s.answers.pop_front();
      }
    }
    std::fprintf(stderr, "message box \"%s\": %s [%s]\n", caption.c_str(), text.c_str(),
                 AnswerName(answer));
    std::fflush(stderr);
    return answer;
  }

  void SetCursorVisible(bool) override {}
  void SetTextInput(bool) override {}

};

}  // namespace

namespace app {

void ApplyScriptedInput(const InputEvent& e) {
  switch (e.kind) {
    case InputEventKind::KeyDown:
    case InputEventKind::KeyUp:
      if (e.key != 0) ScriptKey(e.key, e.kind == InputEventKind::KeyDown);
      break;
    case InputEventKind::FocusGained:
      ScriptFocus(true);
      break;
    case InputEventKind::FocusLost:
      ScriptFocus(false);
      break;
    default:
      break;
  }
}

std::unique_ptr<Backend> MakeHeadlessBackend() {
  return std::make_unique<HeadlessBackend>();
}

bool WaitHeadlessQueueHandled(int timeoutMs) {
  Script& s = TheScript();
  std::unique_lock<std::mutex> hold(s.mutex);
  // An empty queue is not enough, since the last item may still be in progress. Called on the
  // loop's own thread with work pending, this can only run out its time.
  return s.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&] { return s.items.empty() && s.handled == s.taken; });
}

}  // namespace app

void ScriptInputEvent(const InputEvent& event) {
  app::LoopItem item;
  item.kind = app::LoopItem::kInput;
  item.input = event;
  Queue(item);
}

void ScriptMouseMove(int x, int y, std::uint32_t window) {
  InputEvent e;
  e.kind = InputEventKind::MouseMove;
  e.window = window;
  e.x = x;
  e.y = y;
  ScriptInputEvent(e);
}

void ScriptMouseButton(bool down, TMouseButton button, int x, int y, int clicks,
                       std::uint32_t window) {
  InputEvent e;
  e.kind = down ? InputEventKind::MouseDown : InputEventKind::MouseUp;
  e.window = window;
  e.x = x;
  e.y = y;
  e.button = button;
  e.clicks = clicks;
  ScriptInputEvent(e);
}

void ScriptMouseWheel(int notches, std::uint32_t window) {
  InputEvent e;
  e.kind = InputEventKind::MouseWheel;
  e.window = window;
  e.wheel = notches;
  ScriptInputEvent(e);
}

void ScriptKeyEvent(bool down, int virtualKey, TShiftState shift, std::uint32_t window) {
  InputEvent e;
  e.kind = down ? InputEventKind::KeyDown : InputEventKind::KeyUp;
  e.window = window;
  e.key = virtualKey;
  e.shift = shift;
  // A key-up keeps the default -1, as only a press types a character.
  if (down) e.character = KeyPressCharacter(virtualKey, shift);
  ScriptInputEvent(e);
}

void ScriptWindowEvent(InputEventKind kind, std::uint32_t window) {
  InputEvent e;
  e.kind = kind;
  e.window = window;
  ScriptInputEvent(e);
}

void ScriptMessageBoxAnswers(const std::vector<int>& answers) {
  Script& s = TheScript();
  std::lock_guard<std::mutex> hold(s.mutex);
  // Appends, so answers left from earlier calls are used first.
  s.answers.insert(s.answers.end(), answers.begin(), answers.end());
}

void ResetApplicationScriptForTesting() {
  {
    Script& s = TheScript();
    std::lock_guard<std::mutex> hold(s.mutex);
    // The taken and handled counts stay, since only their equality matters and an item in progress
    // still evens them out at the next Next.
    s.items.clear();
    s.answers.clear();
    s.woken = false;
  }
  app::ClearBoxLog();
}

}  // namespace platform
