// The real backend of the event loop: SDL's event queue on the main thread.
// Posted messages and wakes are SDL user events of one registered type (the
// code is the message, -1 a wake); the display's wake event and the input
// layer's events go to their units first.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/Applicationcore.h"
#include "platform/Displaysdl.h"
#include "platform/Keystate.h"

namespace platform {
namespace {

constexpr Sint32 kWakeCode = -1;

// The loop's own event type, once registered.
std::atomic<Uint32> g_loopType{0};

void PushWake() {
  const Uint32 type = g_loopType.load();
  if (type == 0) return;
  SDL_Event e{};
  e.type = type;
  e.user.code = kWakeCode;
  SDL_PushEvent(&e);
}

// ---- The input script's feed -------------------------------------------------

struct ScriptTask {
  const std::function<void()>* call = nullptr;
  enum { kQueued, kRunning, kDone, kDropped } state = kQueued;
};

struct ScriptFeed {
  std::mutex mutex;
  std::condition_variable changed;
  bool playing = false;
  std::deque<app::LoopItem> items;
  std::deque<std::shared_ptr<ScriptTask>> tasks;
  // Items the loop took, and of those the ones it has finished with (it
  // asks for the next item only after handling the last).
  std::uint64_t taken = 0;
  std::uint64_t handled = 0;
};

ScriptFeed& TheFeed() {
  static ScriptFeed feed;
  return feed;
}

// Main thread: runs the tasks queued, then hands out the next scripted
// item; false when none is queued.
bool TakeScripted(app::LoopItem& out) {
  ScriptFeed& f = TheFeed();
  std::unique_lock<std::mutex> hold(f.mutex);
  f.handled = f.taken;
  while (!f.tasks.empty()) {
    const std::shared_ptr<ScriptTask> task = f.tasks.front();
    f.tasks.pop_front();
    task->state = ScriptTask::kRunning;
    hold.unlock();
    (*task->call)();
    hold.lock();
    task->state = ScriptTask::kDone;
  }
  f.changed.notify_all();
  if (f.items.empty()) return false;
  out = f.items.front();
  f.items.pop_front();
  ++f.taken;
  hold.unlock();
  if (out.kind == app::LoopItem::kInput) app::ApplyScriptedInput(out.input);
  return true;
}

bool ScriptPlaying() {
  ScriptFeed& f = TheFeed();
  std::lock_guard<std::mutex> hold(f.mutex);
  return f.playing;
}

// The X server's pointer, keyboard and focus: another player than the
// script's.
bool DeviceInput(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
      return true;
    case SDL_WINDOWEVENT:
      return e.window.event == SDL_WINDOWEVENT_ENTER || e.window.event == SDL_WINDOWEVENT_LEAVE ||
             e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
             e.window.event == SDL_WINDOWEVENT_FOCUS_LOST;
    default:
      return false;
  }
}

TShiftState ShiftOf(Uint16 mod) {
  TShiftState s;
  if (mod & KMOD_SHIFT) s << ssShift;
  if (mod & KMOD_CTRL) s << ssCtrl;
  if (mod & KMOD_ALT) s << ssAlt;
  return s;
}

// Keys as a window's key messages name them: either side of a modifier is
// its generic code.
int MessageKeyOf(const SDL_Keysym& k) {
  // X servers give Alt+Print Screen as Sys Req: the same key for the game.
  if (k.sym == SDLK_PRINTSCREEN || k.sym == SDLK_SYSREQ || k.scancode == SDL_SCANCODE_PRINTSCREEN ||
      k.scancode == SDL_SCANCODE_SYSREQ)
    return VK_SNAPSHOT;
  const int vk = VirtualKeyOf(k.sym, k.scancode);
  const int generic = GenericModifierOf(vk);
  return generic != 0 ? generic : vk;
}

// What the key types without text input: the control characters of four
// keys and the printable ASCII of the key's own symbol (letters upper case
// with Shift or Caps Lock).
int CharacterOf(const SDL_Keysym& k) {
  switch (k.sym) {
    case SDLK_BACKSPACE:
      return 8;
    case SDLK_TAB:
      return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return 13;
    case SDLK_ESCAPE:
      return 27;
    default:
      break;
  }
  if (k.sym >= SDLK_a && k.sym <= SDLK_z) {
    const bool upper = ((k.mod & KMOD_SHIFT) != 0) != ((k.mod & KMOD_CAPS) != 0);
    return upper ? k.sym - SDLK_a + 'A' : k.sym;
  }
  if (k.sym >= 32 && k.sym < 127) return k.sym;
  return -1;
}

bool ButtonOf(Uint8 sdl, TMouseButton& out) {
  switch (sdl) {
    case SDL_BUTTON_LEFT:
      out = mbLeft;
      return true;
    case SDL_BUTTON_RIGHT:
      out = mbRight;
      return true;
    case SDL_BUTTON_MIDDLE:
      out = mbMiddle;
      return true;
    default:
      return false;
  }
}

class SdlBackend final : public app::Backend {
 public:
  ~SdlBackend() override {
    if (started_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }

  void Start() override {
    if (!started_) {
      // Closing the last window is the form's business, not a quit.
      SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
      if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "application: cannot open SDL's events: %s\n", SDL_GetError());
        return;
      }
      started_ = true;
      const Uint32 type = SDL_RegisterEvents(1);
      if (type != static_cast<Uint32>(-1)) type_.store(type);
      g_loopType.store(type_.load());
    }
    if (type_.load() != 0) SDL_FlushEvent(type_.load());
    wakePosted_.store(false);
  }

  bool Next(app::LoopItem& out, int timeoutMs) override {
    if (!started_) return false;
    if (TakeScripted(out)) return true;
    for (;;) {
      SDL_Event e;
      const int got = timeoutMs > 0 ? SDL_WaitEventTimeout(&e, timeoutMs) : SDL_PollEvent(&e);
      if (!got) return false;
      timeoutMs = 0;  // whatever follows is taken without waiting
      if (HandleDisplayEvent(e)) continue;
      if (DeviceInput(e) && ScriptPlaying()) continue;
      HandleInputEvent(e);
      if (Translate(e, out)) return true;
    }
  }

  bool Post(std::uint32_t form, const TMessage& message) override {
    const Uint32 type = type_.load();
    if (type == 0) return false;
    SDL_Event e{};
    e.type = type;
    e.user.code = static_cast<Sint32>(message.Msg);
    e.user.data1 = reinterpret_cast<void*>(static_cast<std::uintptr_t>(form));
    e.user.data2 = reinterpret_cast<void*>(message.WParam);
    return SDL_PushEvent(&e) > 0;
  }

  void Wake() override {
    const Uint32 type = type_.load();
    if (type == 0 || wakePosted_.exchange(true)) return;
    SDL_Event e{};
    e.type = type;
    e.user.code = kWakeCode;
    if (SDL_PushEvent(&e) <= 0) wakePosted_.store(false);
  }

  int ShowBox(const std::string& caption, const std::string& text, int flags,
              TForm* parent) override {
    SDL_MessageBoxButtonData buttons[2] = {};
    buttons[0].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    buttons[0].buttonid = IDOK;
    buttons[0].text = "OK";
    int count = 1;
    if ((flags & 0xF) == MB_OKCANCEL) {
      buttons[1].flags = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      buttons[1].buttonid = IDCANCEL;
      buttons[1].text = "Cancel";
      count = 2;
    }
    SDL_MessageBoxData data{};
    switch (flags & 0xF0) {
      case MB_ICONERROR:
        data.flags = SDL_MESSAGEBOX_ERROR;
        break;
      case MB_ICONWARNING:
        data.flags = SDL_MESSAGEBOX_WARNING;
        break;
      default:
        data.flags = SDL_MESSAGEBOX_INFORMATION;
        break;
    }
    data.window = parent && parent->HandleAllocated() ? SdlWindowOf(parent->Handle()) : nullptr;
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int answer = IDOK;
    if (SDL_ShowMessageBox(&data, &answer) != 0) {
      // No way to ask: the box's text still reaches the player's log.
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
      answer = IDOK;
    }
    return answer == IDCANCEL ? IDCANCEL : IDOK;
  }

  void SetCursorVisible(bool visible) override {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }

  void SetTextInput(bool enabled) override {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (enabled)
      SDL_StartTextInput();
    else
      SDL_StopTextInput();
  }

 private:
  bool Translate(const SDL_Event& e, app::LoopItem& out) {
    InputEvent& in = out.input;
    in = InputEvent{};
    out.kind = app::LoopItem::kInput;
    const Uint32 type = type_.load();
    if (type != 0 && e.type == type) {
      if (e.user.code == kWakeCode) {
        wakePosted_.store(false);
        out.kind = app::LoopItem::kWake;
        return true;
      }
      out.kind = app::LoopItem::kPosted;
      out.form = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(e.user.data1));
      out.message = TMessage{};
      out.message.Msg = static_cast<unsigned>(e.user.code);
      out.message.WParam = reinterpret_cast<std::uintptr_t>(e.user.data2);
      return true;
    }
    switch (e.type) {
      case SDL_QUIT:
        in.kind = InputEventKind::EndSession;
        return true;
      case SDL_WINDOWEVENT:
        in.window = e.window.windowID;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_ENTER:
            in.kind = InputEventKind::MouseEnter;
            return true;
          case SDL_WINDOWEVENT_LEAVE:
            in.kind = InputEventKind::MouseLeave;
            return true;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            in.kind = InputEventKind::FocusGained;
            return true;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            in.kind = InputEventKind::FocusLost;
            return true;
          case SDL_WINDOWEVENT_CLOSE:
            in.kind = InputEventKind::Close;
            return true;
          default:
            return false;
        }
      case SDL_MOUSEMOTION:
        in.kind = InputEventKind::MouseMove;
        in.window = e.motion.windowID;
        in.x = e.motion.x;
        in.y = e.motion.y;
        in.shift = ShiftOf(static_cast<Uint16>(SDL_GetModState()));
        // SDL's button mask: a release the window never saw (outside it,
        // during a grab by the desktop) ends a drag at the next move.
        in.buttons = 0;
        if (e.motion.state & SDL_BUTTON_LMASK) in.buttons |= 1 << static_cast<int>(mbLeft);
        if (e.motion.state & SDL_BUTTON_RMASK) in.buttons |= 1 << static_cast<int>(mbRight);
        if (e.motion.state & SDL_BUTTON_MMASK) in.buttons |= 1 << static_cast<int>(mbMiddle);
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (!ButtonOf(e.button.button, in.button)) return false;
        in.kind =
            e.type == SDL_MOUSEBUTTONDOWN ? InputEventKind::MouseDown : InputEventKind::MouseUp;
        in.window = e.button.windowID;
        in.x = e.button.x;
        in.y = e.button.y;
        in.clicks = e.button.clicks;
        in.shift = ShiftOf(static_cast<Uint16>(SDL_GetModState()));
        return true;
      case SDL_MOUSEWHEEL:
        in.kind = InputEventKind::MouseWheel;
        in.window = e.wheel.windowID;
        in.wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        in.shift = ShiftOf(static_cast<Uint16>(SDL_GetModState()));
        return in.wheel != 0;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        in.kind = e.type == SDL_KEYDOWN ? InputEventKind::KeyDown : InputEventKind::KeyUp;
        in.window = e.key.windowID;
        in.key = MessageKeyOf(e.key.keysym);
        in.shift = ShiftOf(e.key.keysym.mod);
        if (e.type == SDL_KEYDOWN) in.character = CharacterOf(e.key.keysym);
        return in.key != 0 || in.character >= 0;
      default:
        return false;
    }
  }

  bool started_ = false;
  std::atomic<Uint32> type_{0};
  std::atomic<bool> wakePosted_{false};
};

}  // namespace

namespace app {

std::unique_ptr<Backend> MakeSdlBackend() {
  return std::make_unique<SdlBackend>();
}

void SetSdlScriptPlaying(bool playing) {
  ScriptFeed& f = TheFeed();
  std::lock_guard<std::mutex> hold(f.mutex);
  f.playing = playing;
}

void QueueSdlScriptItem(const LoopItem& item) {
  ScriptFeed& f = TheFeed();
  {
    std::lock_guard<std::mutex> hold(f.mutex);
    f.items.push_back(item);
  }
  PushWake();
}

bool WaitSdlScriptQueueHandled(int timeoutMs) {
  ScriptFeed& f = TheFeed();
  std::unique_lock<std::mutex> hold(f.mutex);
  return f.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&] { return f.items.empty() && f.handled == f.taken; });
}

bool RunOnSdlLoop(const std::function<void()>& task, int timeoutMs) {
  ScriptFeed& f = TheFeed();
  auto t = std::make_shared<ScriptTask>();
  t->call = &task;
  std::unique_lock<std::mutex> hold(f.mutex);
  f.tasks.push_back(t);
  hold.unlock();
  PushWake();
  hold.lock();
  if (!f.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                          [&] { return t->state == ScriptTask::kDone; })) {
    if (t->state == ScriptTask::kQueued) {
      // Never begun: it stays undone, and the caller's call may go.
      t->state = ScriptTask::kDropped;
      std::erase(f.tasks, t);
      return false;
    }
    f.changed.wait(hold, [&] { return t->state == ScriptTask::kDone; });
  }
  return true;
}

}  // namespace app
}  // namespace platform
