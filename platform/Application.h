// The class library's application and its forms, on the main (GUI) thread.
//
// TApplication runs the event loop: it waits for events (SDL_WaitEventTimeout
// on the real backend, a scripted queue on the headless one), hands SDL's
// events to the display presenter and to the input layer first
// (platform::HandleDisplayEvent, platform::HandleInputEvent), turns window,
// mouse and key events into calls on the form whose window they belong to,
// delivers posted messages, serves the calls other threads queue for the
// main thread (TThread::Synchronize) and runs the idle handler when nothing
// is left to do. Other threads post messages (PostMessage: WM_CLOSE, WM_USER,
// the quit message) but never call into a form directly.
//
// Input records as the forms get them: mouse coordinates are the window's
// client coordinates (the logical picture size when the display scales the
// picture), the wheel in steps of 120 per notch, ssDouble in the shift state
// of the second click of a double click, keys by the input layer's
// virtual-key table (platform/Keystate.h) with the modifiers as their generic
// codes (VK_SHIFT, VK_CONTROL, VK_MENU) and Print Screen as VK_SNAPSHOT. Text
// input stays off: KeyPress comes from key-down, for Backspace, Tab, Return,
// Escape and the printable ASCII keys. A registered hot key never reaches the
// form: its key-down becomes WM_HOTKEY to the message hook, and its key-up is
// swallowed with it.
//
// Two backends, following the display's choice (platform/Display.h): the
// real one on SDL (platform/Applicationsdl.cpp) and the headless one
// (platform/Applicationmem.cpp), whose events come from a script
// (ScriptInputEvent) and whose message boxes are answered from a script
// (ScriptMessageBoxAnswers), else with their first button, and written to
// the standard error output. VN_MSGBOX=log answers the real backend's boxes
// the same way, for runs where nobody clicks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Classlib.h"
#include "platform/Component.h"
#include "platform/Window.h"

class TForm;

namespace platform {

// ---- Messages --------------------------------------------------------------

// The window messages that have a counterpart here (the Windows values).
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_QUERYENDSESSION = 0x0011;
inline constexpr unsigned WM_ENDSESSION = 0x0016;
inline constexpr unsigned WM_HOTKEY = 0x0312;
inline constexpr unsigned WM_USER = 0x0400;

struct TMessage {
  unsigned Msg = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
  std::intptr_t Result = 0;
};

// Hot-key modifiers (RegisterHotKey).
inline constexpr unsigned MOD_ALT = 0x1;
inline constexpr unsigned MOD_CONTROL = 0x2;
inline constexpr unsigned MOD_SHIFT = 0x4;
inline constexpr int VK_SNAPSHOT = 0x2C;

// Message-box buttons and icons (flags of TApplication::MessageBox) and its
// answers.
inline constexpr int MB_OK = 0x0;
inline constexpr int MB_OKCANCEL = 0x1;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// ---- Input events ----------------------------------------------------------

enum class InputEventKind : std::uint8_t {
  MouseMove,
  MouseDown,
  MouseUp,
  MouseWheel,
  MouseEnter,  // the pointer entered the window
  MouseLeave,
  KeyDown,
  KeyUp,
  FocusGained,  // the application became active
  FocusLost,
  Close,       // the window's close button
  EndSession,  // the system asks the program to end (SIGTERM, SIGHUP)
};

// One event as a backend hands it to the loop.
struct InputEvent {
  InputEventKind kind = InputEventKind::MouseMove;
  std::uint32_t window = 0;  // the window's Id(); 0: the active form
  int x = 0;                 // client coordinates, mouse kinds
  int y = 0;
  TMouseButton button = mbLeft;
  int clicks = 1;      // of a button press: 2 and more for a double click
  int wheel = 0;       // notches, positive away from the user
  int key = 0;         // virtual key (key kinds); 0 for a key without one
  int character = -1;  // of a key-down: the character it types, -1 none
  // Keyboard modifiers (ssShift, ssAlt, ssCtrl); the loop adds the mouse
  // buttons it saw pressed and ssDouble.
  TShiftState shift;
  // Of a move: the buttons held by the backend's own mask (bit 1 <<
  // TMouseButton), which then replaces what the loop saw pressed; -1 when
  // the backend does not say.
  int buttons = -1;
};

// ---- The headless backend's script -------------------------------------------

// Queues an event for the loop (any thread). A key event also sets or clears
// its key in the key table and a focus event the active state
// (platform::ScriptKey, platform::ScriptFocus), as the real backend's
// events do, when the loop takes it.
void ScriptInputEvent(const InputEvent& event);
// Shorthands for scripts.
void ScriptMouseMove(int x, int y, std::uint32_t window = 0);
void ScriptMouseButton(bool down, TMouseButton button, int x, int y, int clicks = 1,
                       std::uint32_t window = 0);
void ScriptMouseWheel(int notches, std::uint32_t window = 0);
// A key with the character a US layout types for it (letters lower case
// without Shift), or none.
void ScriptKeyEvent(bool down, int virtualKey, TShiftState shift = {}, std::uint32_t window = 0);
void ScriptWindowEvent(InputEventKind kind, std::uint32_t window = 0);
// The answers the next message boxes get, in order (IDOK, IDCANCEL); a box
// without a scripted answer gets its first button.
void ScriptMessageBoxAnswers(const std::vector<int>& answers);

// Every message box shown since the log was last cleared (both backends).
struct MessageBoxRecord {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
  int flags = 0;
  int answer = 0;
};
std::vector<MessageBoxRecord> MessageBoxLogForTesting();
// Also drops answers still scripted and events still queued for the loop.
void ResetApplicationScriptForTesting();

// ---- The input script (the program's --input switch) ------------------------
//
// A text file of steps, one a line ('#' starts a comment), played by a
// thread of its own. Against the headless backend its events go into the
// loop's queue as ScriptInputEvent's do, and its ticks are the only time the
// game sees: the program's frame wait calls AwaitInputScriptTick, which
// lets one frame step through for each tick the script gives, so every
// frame step takes exactly one tick and a run is the same every time.
//
// On the real backend (the real clock) the same records reach the forms
// through the SDL loop, ahead of SDL's events, and the X server's own
// pointer, keyboard and focus events are dropped while the script plays.
// The game keeps its own timer; the frame wait calls InputScriptFrameStart
// at each frame step's start, where "until" conditions are asked. A tick is
// a frame step that takes the timer's ticks, run whole (the first such to
// begin after the step's start; 100 ms pass for one while none comes). Still points are not
// frame-exact there: "shot FILE match REF" waits for the picture instead.
// Message boxes answer as VN_MSGBOX=log makes them (from "answer" steps).
//
//   tick [N]                   N ticks (1), each taken by a frame step (or,
//                              while none takes one, 50 ms of real time)
//   until COND [N]             ticks until COND holds at a frame's start, at most
//                              N (3000); the script fails when it never does
//   move X Y                   the pointer to (X, Y)
//   click X Y [left|right|middle]
//                              a press there, a tick, the release, a tick
//   down X Y [BUTTON] / up X Y [BUTTON]
//   wheel N                    N notches (negative: towards the player)
//   key NAME                   the key down, a tick, up, a tick
//   keydown NAME / keyup NAME  (RETURN ESCAPE SPACE TAB BACK PRIOR NEXT LEFT
//                              RIGHT UP DOWN SHIFT CONTROL MENU F1..F12 A..Z 0..9)
//   close                      the window's close button
//   answer ok|cancel           the next message box's answer
//   shot FILE                  the presented picture into FILE (binary PPM),
//                              relative to the script's folder; on the real
//                              backend the window's picture at 1024 x 576,
//                              read back (platform/Displaysdl.h)
//   shot FILE match REF [N]    the picture once a tick, up to N times (300),
//                              until it is REF's bytes (a PPM, relative to the
//                              script's folder); FILE gets the last one read,
//                              and the script fails when none matched
//   say TEXT                   "veldatrial: input script says: TEXT" on the
//                              standard error output (for a watching process)
//   free                       from here on the game runs on the real clock:
//                              the timer's events at their interval, the
//                              sound as the time passes; no more steps (on
//                              the real backend: the game's own frame wait
//                              again)
//
// The window has the keyboard focus from the start. Every tick also renders a tick's worth (1/30 s)
// of the manual-clock sound device, and a tick that no frame step takes within a moment (the game
// thread busy without frames) still passes for the sound. After the last
// step ticks go on until the program ends. A failure (a step that cannot be
// played, a condition that never held, a picture that cannot be written)
// is reported on the standard error output with the script's line, and
// ends the program as the system's request to end does (its normal stop).

// The condition a frame start evaluates: true or false, nullopt for a name
// it does not know.
using InputConditionFn = std::function<std::optional<bool>(const std::string& condition)>;

// Reads and checks the whole script; false with why naming the line.
bool LoadInputScript(const std::string& path, std::string* why);
// Checks a script's text without loading it: its number of steps, or -1
// with why.
int CheckInputScript(const std::string& text, std::string* why);
// Starts playing the loaded script on its own thread, with the clock of
// platform/Tickcount replaced by the script's: each timer event moves it on
// by the event's interval.
// attach is asked on the script's thread until it answers true (it installs
// the frame wait once the game window exists); the steps begin after it.
// detach takes the frame wait away again at a "free" step. With realClock
// the script plays against the real backend: the clock stays the system's.
void StartInputScript(InputConditionFn condition, std::function<bool()> attach,
                      std::function<void()> detach, bool realClock = false);
// Stops the thread (when the program ends); the frame wait lets frames
// through freely from then on.
void StopInputScript();
bool InputScriptRunning();
bool InputScriptFailed();
// The timer service whose events the frame wait fires (the game's timer
// takes it in place of the system's), and the clock they move on.
class ScriptedTimerService;
ScriptedTimerService& InputScriptTimer();
void AdvanceInputScriptClock(unsigned ms);
// The frame wait's part: blocks until the script gives the next tick (true),
// or returns false at once when no script plays. The frame step that called
// it counts as finished.
bool AwaitInputScriptTick();
// The real clock's frame wait part, at each frame step's start, ticking
// when the step takes ticks of the game's timer: counts such a step and
// answers the condition an "until" step asks there. Does nothing on the
// headless clock.
void InputScriptFrameStart(bool ticking);

// The system's own mouse cursor over the program's windows.
void SetSystemCursorVisible(bool visible);
// Text input (input methods) over the program's windows; off from the start.
void SetTextInputEnabled(bool enabled);

// The character a key-down of this virtual key types on a US layout, -1
// for none: Backspace, Tab, Return, Escape, Space, digits and letters
// (upper case with Shift).
int KeyPressCharacter(int virtualKey, TShiftState shift);

}  // namespace platform

// ---- Forms -----------------------------------------------------------------

using TFormMouseEvent = TEvent<TObject*, TMouseButton, TShiftState, int, int>;
using TFormMouseMoveEvent = TEvent<TObject*, TShiftState, int, int>;
using TFormMouseWheelEvent = TEvent<TObject*, TShiftState, int, const TPoint&, bool&>;
using TFormKeyEvent = TEvent<TObject*, std::uint16_t&, TShiftState>;
using TFormKeyPressEvent = TEvent<TObject*, char&>;
using TCloseQueryEvent = TEvent<TObject*, bool&>;

// A top-level form: a window with a caption, shown and hidden with its
// events, asked before it closes, and fed the mouse and key events of its
// window by the application. Main thread only, except PostMessage.
class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  // OnShow, then the window is shown. Showing a visible form does nothing.
  void Show();
  // OnHide, then the window is hidden. Hiding a hidden form does nothing.
  void Hide();
  // Asks CloseQuery; when allowed the form hides, and the application's main
  // form's close ends the application.
  void Close();
  // OnCloseQuery's answer (true without a handler).
  virtual bool CloseQuery();

  // Any thread: queues the message for this form; false once the
  // application no longer runs a loop for it. The form may be gone by the
  // time the message comes: then it is dropped.
  bool PostMessage(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
  // The message map: WM_CLOSE closes the form; a subclass handles more and
  // passes the rest on here.
  virtual void Dispatch(platform::TMessage& message);

  // The last pointer position seen over (or, while a button is held,
  // dragged from) this form's window, in client coordinates; any thread.
  void LastMousePos(int& x, int& y) const;
  std::uint32_t FormId() const { return id_; }

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseQueryEvent OnCloseQuery;
  TFormMouseEvent OnMouseDown;
  TFormMouseEvent OnMouseUp;
  TFormMouseMoveEvent OnMouseMove;
  TFormMouseWheelEvent OnMouseWheel;
  TFormKeyEvent OnKeyDown;
  TFormKeyEvent OnKeyUp;
  TFormKeyPressEvent OnKeyPress;
  // The pointer entered or left the window (the class library's
  // CM_MOUSEENTER and CM_MOUSELEAVE).
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

  // The application's input, main thread. Each fires its event when set.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseWheel(TShiftState shift, int delta, const TPoint& pos);
  virtual void KeyDown(std::uint16_t& key, TShiftState shift);
  virtual void KeyUp(std::uint16_t& key, TShiftState shift);
  virtual void KeyPress(char& key);
  virtual void MouseEnter();
  virtual void MouseLeave();
  void SetMousePos(int x, int y);

 private:
  std::uint32_t id_;
  std::atomic<int> mouseX_{0};
  std::atomic<int> mouseY_{0};
};

using TIdleEvent = TEvent<TObject*, bool&>;
using TMessageEvent = TEvent<platform::TMessage&, bool&>;

class TApplication : public TObject {
 public:
  TApplication();
  ~TApplication() override;

  // Main thread, before the first form: starts the backend's events (and
  // makes the calling thread the main thread). Again later (tests): the
  // application runs anew, with nothing queued and not terminated.
  void Initialize();

  // Runs the loop until Terminate.
  void Run();
  // Handles every event and call already waiting, without waiting; true
  // when there was any.
  bool ProcessMessages();
  // Waits at most timeoutMs for something to do, then does all of it, or
  // runs the idle handler when there was nothing.
  void HandleMessage(int timeoutMs = 100);

  // Any thread: ends Run after the event in progress.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }

  // Any thread: the quit message; the loop terminates when it takes it.
  void PostQuitMessage(int exitCode = 0);
  int ExitCode() const { return exitCode_.load(); }

  // The application has the keyboard focus (platform::IsApplicationActive).
  bool Active() const;

  // Code page 932.
  AnsiString Title() const;
  void SetTitle(const AnsiString& title);

  // The form whose close ends the application; none by default.
  TForm* MainForm() const { return mainForm_; }
  void SetMainForm(TForm* form) { mainForm_ = form; }

  // Runs when the loop finds nothing to do; done false asks for another
  // call at once instead of waiting.
  TIdleEvent OnIdle;
  // Sees WM_HOTKEY and every posted message before it reaches its form;
  // handled set true keeps it from the form.
  TMessageEvent OnMessage;

  // Hot keys: the key-down of vk with exactly these modifiers becomes
  // WM_HOTKEY (WParam id) to OnMessage instead of reaching a form. False
  // when the id or the combination is already registered.
  bool RegisterHotKey(int id, unsigned modifiers, int virtualKey);
  bool UnregisterHotKey(int id);

  // A modal box with text and caption in code page 932; returns IDOK or
  // IDCANCEL. Any thread: off the main thread the box is shown there.
  int MessageBox(const AnsiString& text, const AnsiString& caption, int flags);

  // ---- For the forms and the backends ----
  void AddForm(TForm* form);
  void RemoveForm(TForm* form);
  bool Post(std::uint32_t formId, const platform::TMessage& message);
  // Main thread: one event from a backend.
  void Deliver(const platform::InputEvent& event);
  void DeliverPosted(std::uint32_t formId, platform::TMessage message);
  // The form that gets events for window 0: the visible main form, else the
  // newest visible form, else the newest form.
  TForm* ActiveForm() const;

 private:
  TForm* FormOf(std::uint32_t window) const;
  TForm* FormById(std::uint32_t id) const;
  void KeyEvent(TForm* form, const platform::InputEvent& event);

  std::atomic<bool> terminated_{false};
  std::atomic<int> exitCode_{0};
  mutable std::mutex mutex_;  // forms_, title_
  std::vector<TForm*> forms_;
  AnsiString title_;
  TForm* mainForm_ = nullptr;

  struct HotKey {
    int id;
    unsigned modifiers;
    int key;
  };
  std::vector<HotKey> hotKeys_;
  std::vector<int> swallowedKeys_;  // hot keys down, their key-ups dropped
  unsigned buttons_ = 0;            // mouse buttons seen pressed, bit per TMouseButton
};

// The process's application.
extern TApplication* const Application;
