/*
 * Runs the application's event loop and routes input, posted messages and message boxes. Run
 * repeats HandleMessage, which takes items from the current backend: input goes through Deliver to
 * a form's handlers, posted messages through DeliverPosted to OnMessage and then to the form.
 * Forms register themselves on construction and posted messages name them by number, so a message
 * for a deleted form is dropped. Initialize comes before Run, on the thread that is to be the main
 * one, because it resets the loop state and starts the backend. The form list and the title share
 * one mutex.
 */
#include "platform/Application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/Applicationcore.h"
#include "platform/Codepage.h"
#include "platform/Display.h"
#include "platform/Keystate.h"
#include "platform/Msgbox.h"
#include "platform/Thread.h"

namespace platform {
namespace {

// The quit message of PostQuitMessage, posted to the application (form 0).
constexpr unsigned WM_QUIT = 0x0012;

// Guards both the backend pointer and the flag that tells which kind it is.
std::mutex g_backendMutex;
std::unique_ptr<app::Backend> g_backend;
bool g_backendHeadless = false;

// The backend of the display's choice, made on first use; Initialize makes
// it anew when the choice changed (tests switch between them).
app::Backend& TheBackend() {
  std::lock_guard<std::mutex> hold(g_backendMutex);
  const bool headless = HeadlessDisplayBackend();
  // The replaced backend is destroyed here, so a reference obtained earlier must not be kept
  // across a change of the display's choice.
  if (!g_backend || headless != g_backendHeadless) {
    g_backend = headless ? app::MakeHeadlessBackend() : app::MakeSdlBackend();
    g_backendHeadless = headless;
  }
  return *g_backend;
}

std::mutex g_boxLogMutex;
std::vector<MessageBoxRecord> g_boxLog;

// One bit for each enum value, so value 2 gives 4. The button mask of a mouse move event is stored
// into the same set and must use this layout.
unsigned ButtonBit(TMouseButton b) {
  return 1u << static_cast<unsigned>(b);
}

// The shift state a mouse event reports: its keyboard modifiers and the
// buttons held after it.
TShiftState WithButtons(TShiftState shift, unsigned buttons) {
  if (buttons & ButtonBit(mbLeft)) shift << ssLeft;
  if (buttons & ButtonBit(mbRight)) shift << ssRight;
  if (buttons & ButtonBit(mbMiddle)) shift << ssMiddle;
  return shift;
}

// Mouse buttons and other members of the shift state are left out, so a held button does not stop
// a hot key from matching.
unsigned Modifiers(TShiftState shift) {
  unsigned m = 0;
  if (shift.Contains(ssAlt)) m |= MOD_ALT;
  if (shift.Contains(ssCtrl)) m |= MOD_CONTROL;
  if (shift.Contains(ssShift)) m |= MOD_SHIFT;
  return m;
}

int FlagsOf(MsgboxIcon icon) {
  switch (icon) {
    case MsgboxIcon::kError:
      return MB_ICONERROR;
    case MsgboxIcon::kWarning:
      return MB_ICONWARNING;
    case MsgboxIcon::kInformation:
      return MB_ICONINFORMATION;
    default:
      return 0;
  }
}

// Shows a box on the main thread whichever thread asks, and logs it together with its answer. The
// lambda captures the locals by reference, so this relies on CallOnMainThread returning only after
// the call has run; IDOK is the answer if it never ran.
int ShowBoxUtf8(const std::string& caption, const std::string& text, int flags) {
  if (!IsMainThread()) {
    int answer = IDOK;
    CallOnMainThread([&] { answer = ShowBoxUtf8(caption, text, flags); });
    return answer;
  }
  // VN_MSGBOX=log: boxes are answered as the headless ones are (CI runs of
  // the real backend, where nobody clicks).
  const char* mode = std::getenv("VN_MSGBOX");
  const bool logOnly = mode && std::string_view(mode) == "log";
  const int answer = logOnly
                         ? app::MakeHeadlessBackend()->ShowBox(caption, text, flags, nullptr)
                         : TheBackend().ShowBox(caption, text, flags, Application->ActiveForm());
  app::LogBox(caption, text, flags, answer);
  return answer;
}

}  // namespace

namespace app {

void LogBox(const std::string& caption, const std::string& text, int flags, int answer) {
  std::lock_guard<std::mutex> hold(g_boxLogMutex);
  g_boxLog.push_back(MessageBoxRecord{caption, text, flags, answer});
}

void ClearBoxLog() {
  std::lock_guard<std::mutex> hold(g_boxLogMutex);
  g_boxLog.clear();
}

}  // namespace app

// Returns a copy made under the lock, so later boxes do not change what the caller holds.
std::vector<MessageBoxRecord> MessageBoxLogForTesting() {
  std::lock_guard<std::mutex> hold(g_boxLogMutex);
  return g_boxLog;
}

void SetSystemCursorVisible(bool visible) {
  TheBackend().SetCursorVisible(visible);
}

void SetTextInputEnabled(bool enabled) {
  TheBackend().SetTextInput(enabled);
}

// Letters follow Shift alone: 'A' gives 65 with it and 97 without. Digits and the five control
// keys give their own code either way, and any other key gives -1 for no character.
int KeyPressCharacter(int vk, TShiftState shift) {
  switch (vk) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE:
      return vk;
    default:
      break;
  }
  if (vk >= '0' && vk <= '9') return vk;
  if (vk >= 'A' && vk <= 'Z') return shift.Contains(ssShift) ? vk : vk - 'A' + 'a';
  return -1;
}

}  // namespace platform

using platform::InputEvent;
using platform::InputEventKind;
using platform::TMessage;

// ---------------------------------------------------------------------------
// TForm

namespace {
// Numbering starts at 1 because form 0 stands for the application itself in Post and
// DeliverPosted.
std::atomic<std::uint32_t> g_nextFormId{1};
}

TForm::TForm(TComponent* owner) : TWinControl(owner), id_(g_nextFormId.fetch_add(1)) {
  Application->AddForm(this);
}

// The form leaves the list first, so lookups no longer find it; the main form pointer is kept
// apart from the list and has to be cleared as well.
TForm::~TForm() {
  Application->RemoveForm(this);
  if (Application->MainForm() == this) Application->SetMainForm(nullptr);
}

// OnShow runs while the form still counts as hidden, and a form already visible gets no second
// OnShow.
void TForm::Show() {
  if (Visible()) return;
  if (OnShow) OnShow(this);
  TWinControl::Show();
}

// The mirror of Show: OnHide runs while the form is still visible.
void TForm::Hide() {
  if (!Visible()) return;
  if (OnHide) OnHide(this);
  TWinControl::Hide();
}

// OnCloseQuery can veto the close. Otherwise the form is only hidden, not deleted, and closing the
// main form also ends the application.
void TForm::Close() {
  if (!CloseQuery()) return;
  Hide();
  if (Application->MainForm() == this) Application->Terminate();
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

// The message carries the form's number instead of its pointer, so it can wait in the queue while
// the form is deleted.
bool TForm::PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  return Application->Post(id_, m);
}

void TForm::Dispatch(TMessage& message) {
  if (message.Msg == platform::WM_CLOSE) Close();
}

void TForm::LastMousePos(int& x, int& y) const {
  x = mouseX_.load();
  y = mouseY_.load();
}

// Deliver calls this before the mouse handlers, so LastMousePos already gives the new position
// inside them.
void TForm::SetMousePos(int x, int y) {
  mouseX_.store(x);
  mouseY_.store(y);
}

void TForm::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TForm::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TForm::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TForm::MouseWheel(TShiftState shift, int delta, const TPoint& pos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, delta, pos, handled);
}

void TForm::KeyDown(std::uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TForm::KeyUp(std::uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TForm::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TForm::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TForm::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

// ---------------------------------------------------------------------------
// TApplication

namespace {
TApplication g_application;
}

TApplication* const Application = &g_application;

TApplication::TApplication() = default;
TApplication::~TApplication() = default;

// Clears what an earlier run left in the exit code, the held buttons and the swallowed keys.
// Forms, the title and registered hot keys are kept.
void TApplication::Initialize() {
  platform::SetMainThread();
  terminated_.store(false);
  exitCode_.store(0);
  swallowedKeys_.clear();
  buttons_ = 0;
  platform::app::Backend& backend = platform::TheBackend();
  backend.Start();
  // The backend is looked up again at each wake, so the waker reaches the one in use at that time.
  platform::SetMainThreadCallWaker([] { platform::TheBackend().Wake(); });
  // The foundation's error boxes come here once the application runs.
  platform::SetMsgboxBackend(
      [](std::string_view caption, std::string_view text, platform::MsgboxIcon icon) {
        platform::ShowBoxUtf8(std::string(caption), std::string(text),
                              platform::MB_OK | platform::FlagsOf(icon));
      });
}

void TApplication::Run() {
  while (!Terminated()) HandleMessage();
}

namespace {

void Handle(TApplication& app, const platform::app::LoopItem& item) {
  switch (item.kind) {
    case platform::app::LoopItem::kInput:
      app.Deliver(item.input);
      break;
    case platform::app::LoopItem::kPosted:
      app.DeliverPosted(item.form, item.message);
      break;
    default:
      break;  // a wake: the calls are served by the caller
  }
}

}  // namespace

// Drains what is ready without waiting and tells whether it did anything, which HandleMessage uses
// to decide if the application is idle.
bool TApplication::ProcessMessages() {
  platform::app::Backend& backend = platform::TheBackend();
  bool any = platform::ServeMainThreadCalls();
  platform::app::LoopItem item;
  while (!Terminated() && backend.Next(item, 0)) {
    Handle(*this, item);
    any = true;
    // Serving calls after every item keeps another thread from waiting until the whole queue is
    // empty.
    platform::ServeMainThreadCalls();
  }
  return any;
}

void TApplication::HandleMessage(int timeoutMs) {
  // OnIdle is reached only by a pass that found no work.
  if (ProcessMessages() || Terminated()) return;
  bool done = true;
  if (OnIdle) OnIdle(this, done);
  // An idle handler that clears done asks for more idle time, so the wait is skipped and Run comes
  // straight back.
  if (!done || Terminated()) return;
  platform::app::LoopItem item;
  if (platform::TheBackend().Next(item, timeoutMs)) Handle(*this, item);
  // Also serves the main-thread calls whose wake may have ended the wait above.
  ProcessMessages();
}

void TApplication::Terminate() {
  // The flag is set before the wake, so a loop that was waiting sees it when it resumes.
  terminated_.store(true);
  platform::TheBackend().Wake();
}

void TApplication::PostQuitMessage(int exitCode) {
  TMessage m;
  m.Msg = platform::WM_QUIT;
  m.WParam = static_cast<std::uintptr_t>(exitCode);
  // If the backend refuses the message, the quit takes effect at once. The exit code is stored
  // before the flag, so code that sees the termination finds the right value.
  if (!Post(0, m)) {
    exitCode_.store(exitCode);
    Terminate();
  }
}

bool TApplication::Active() const {
  return platform::IsApplicationActive();
}

AnsiString TApplication::Title() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return title_;
}

void TApplication::SetTitle(const AnsiString& title) {
  std::lock_guard<std::mutex> hold(mutex_);
  title_ = title;
}

bool TApplication::RegisterHotKey(int id, unsigned modifiers, int virtualKey) {
  // Both the id and the key combination must be unique: with id 1 on a combination, id 2 on the
  // same one is refused. KeyEvent can therefore stop at its first match.
  for (const HotKey& h : hotKeys_)
    if (h.id == id || (h.modifiers == modifiers && h.key == virtualKey)) return false;
  hotKeys_.push_back(HotKey{id, modifiers, virtualKey});
  return true;
}

bool TApplication::UnregisterHotKey(int id) {
  // A hot key that is held at this moment stays in swallowedKeys_, so its release is still
  // swallowed.
  const auto n = std::erase_if(hotKeys_, [id](const HotKey& h) { return h.id == id; });
  return n != 0;
}

int TApplication::MessageBox(const AnsiString& text, const AnsiString& caption, int flags) {
  // ShowBoxUtf8 takes the caption first, the reverse of this method's order.
  return platform::ShowBoxUtf8(platform::Cp932ToUtf8(caption.str()),
                               platform::Cp932ToUtf8(text.str()), flags);
}

void TApplication::AddForm(TForm* form) {
  std::lock_guard<std::mutex> hold(mutex_);
  forms_.push_back(form);
}

void TApplication::RemoveForm(TForm* form) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::erase(forms_, form);
}

bool TApplication::Post(std::uint32_t formId, const TMessage& message) {
  return platform::TheBackend().Post(formId, message);
}

TForm* TApplication::FormById(std::uint32_t id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  for (TForm* f : forms_)
    if (f->FormId() == id) return f;
  return nullptr;
}

TForm* TApplication::ActiveForm() const {
  std::lock_guard<std::mutex> hold(mutex_);
  // The main form wins if visible, then the newest visible form, then the newest form even if
  // hidden. The result is null only when no form exists.
  if (mainForm_ && mainForm_->Visible()) return mainForm_;
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if ((*it)->Visible()) return *it;
  return forms_.empty() ? nullptr : forms_.back();
}

TForm* TApplication::FormOf(std::uint32_t window) const {
  // This comes before the lock because ActiveForm takes the same mutex, which is not recursive.
  if (window == 0) return ActiveForm();
  std::lock_guard<std::mutex> hold(mutex_);
  for (TForm* f : forms_)
    if (f->HandleAllocated() && f->Handle()->Id() == window) return f;
  return nullptr;
}

void TApplication::Deliver(const InputEvent& e) {
  if (e.kind == InputEventKind::EndSession) {
    // The numbers are copied under the lock and the forms called after its release, since FormById
    // locks again and handlers may create or delete forms.
    std::vector<std::uint32_t> ids;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (TForm* f : forms_) ids.push_back(f->FormId());
    }
    // With no form to tell about the end of the session, the application ends itself. Otherwise
    // ending is left to the handlers.
    if (ids.empty()) {
      Terminate();
      return;
    }
    for (std::uint32_t id : ids) {
      TForm* f = FormById(id);  // a handler may have deleted another form
      if (!f) continue;
      TMessage m;
      m.Msg = platform::WM_ENDSESSION;
      m.WParam = 1;
      f->Dispatch(m);
    }
    return;
  }
  // The buttons are tracked whichever form gets the event.
  if (e.kind == InputEventKind::MouseDown) buttons_ |= platform::ButtonBit(e.button);
  // The bit is cleared before the shift state is built, so a MouseUp handler sees only the buttons
  // still held, while MouseDown sees the new one included.
  if (e.kind == InputEventKind::MouseUp) buttons_ &= ~platform::ButtonBit(e.button);
  if (e.kind == InputEventKind::FocusLost) buttons_ = 0;
  // A move that knows the full button state replaces the tracked set, which corrects it after a
  // missed press or release. A negative value leaves the set alone.
  if (e.kind == InputEventKind::MouseMove && e.buttons >= 0)
    buttons_ = static_cast<unsigned>(e.buttons);
  TForm* form = FormOf(e.window);
  if (!form) return;
  const TShiftState shift = platform::WithButtons(e.shift, buttons_);
  switch (e.kind) {
    case InputEventKind::MouseMove:
      form->SetMousePos(e.x, e.y);
      form->MouseMove(shift, e.x, e.y);
      break;
    case InputEventKind::MouseDown: {
      TShiftState s = shift;
      if (e.clicks >= 2) s << ssDouble;
      form->SetMousePos(e.x, e.y);
      form->MouseDown(e.button, s, e.x, e.y);
      break;
    }
    case InputEventKind::MouseUp:
      form->SetMousePos(e.x, e.y);
      form->MouseUp(e.button, shift, e.x, e.y);
      break;
    case InputEventKind::MouseWheel: {
      if (e.wheel == 0) break;
      TPoint pos;
      form->LastMousePos(pos.x, pos.y);
      // Wheel steps become Windows units of 120, so -2 gives -240. The position is the last one a
      // mouse event stored in this form.
      form->MouseWheel(shift, e.wheel * 120, pos);
      break;
    }
    case InputEventKind::MouseEnter:
      form->MouseEnter();
      break;
    case InputEventKind::MouseLeave:
      form->MouseLeave();
      break;
    case InputEventKind::KeyDown:
    case InputEventKind::KeyUp:
      KeyEvent(form, e);
      break;
    case InputEventKind::Close:
      form->Close();
      break;
    default:
      break;  // focus: the key tables follow it (the backends)
  }
}

void TApplication::KeyEvent(TForm* form, const InputEvent& e) {
  if (e.kind == InputEventKind::KeyUp) {
    // The release is matched by key alone, so it is swallowed even when the modifiers were let go
    // first.
    auto it = std::find(swallowedKeys_.begin(), swallowedKeys_.end(), e.key);
    if (it != swallowedKeys_.end()) {
      swallowedKeys_.erase(it);
      return;
    }
    if (e.key == 0) return;
    std::uint16_t key = static_cast<std::uint16_t>(e.key);
    form->KeyUp(key, e.shift);
    return;
  }
  // A hot key still held repeats without a message.
  if (e.key != 0 &&
      std::find(swallowedKeys_.begin(), swallowedKeys_.end(), e.key) != swallowedKeys_.end())
    return;
  const unsigned mods = platform::Modifiers(e.shift);
  for (const HotKey& h : hotKeys_) {
    // Modifiers must match exactly: a hot key on Ctrl does not fire with Ctrl and Shift held.
    if (h.key != e.key || h.modifiers != mods) continue;
    swallowedKeys_.push_back(e.key);
    TMessage m;
    m.Msg = platform::WM_HOTKEY;
    m.WParam = static_cast<std::uintptr_t>(h.id);
    // Modifiers go in the low 16 bits and the key above them: key 0x70 adds 0x700000.
    m.LParam = static_cast<std::intptr_t>(mods | (static_cast<unsigned>(e.key) << 16));
    bool handled = false;
    if (OnMessage) OnMessage(m, handled);
    // The form gets neither KeyDown nor KeyPress for a hot key, even when OnMessage leaves it
    // unhandled.
    return;
  }
  if (e.key != 0) {
    std::uint16_t key = static_cast<std::uint16_t>(e.key);
    form->KeyDown(key, e.shift);
  }
  // This is independent of the key code: an event with key 0 can still give a KeyPress, and a
  // KeyDown handler that changes its key does not suppress it.
  if (e.character >= 0 && e.character < 128) {
    char c = static_cast<char>(e.character);
    form->KeyPress(c);
  }
}

void TApplication::DeliverPosted(std::uint32_t formId, TMessage message) {
  // The quit message is taken before OnMessage, so a handler there neither sees it nor can stop
  // it.
  if (formId == 0 && message.Msg == platform::WM_QUIT) {
    exitCode_.store(static_cast<int>(message.WParam));
    Terminate();
    return;
  }
  bool handled = false;
  if (OnMessage) OnMessage(message, handled);
  if (handled) return;
  if (TForm* form = FormById(formId)) form->Dispatch(message);
}
