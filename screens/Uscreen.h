// The base of every screen module: what all screens (and the sub-units that
// live inside one) share. A module is a data module built from its screen
// definition; it keeps the file manager its pictures come from, its owner's
// event callback, a window state byte and a keyboard focus, and it publishes
// the picture handlers that definitions bind by name.
//
// How a screen is made, shown, hooked and ended (on the game thread):
//
//   class TMyScreen : public TScreenModule {
//    public:
//     explicit TMyScreen(TComponent* owner) : TScreenModule(owner) {
//       platform::ReadForm(this, VN_FORM(Umyscreen));  // after the base's constructor
//       SetRootPanel(MyPanel);  // 1024 x 576, made by Init, attached by Show
//       AddTree(OffScreen);     // a further tree Init makes, never attached
//     }
//     ~TMyScreen() override { Release(); }  // while the derived parts still exist
//     void UpdateProc(int ticks);
//     void InputProc(int ticks, TDInputUnit* input);
//    protected:
//     bool InitModule() override;    // own set-up after the trees; false fails Init
//     void ReleaseModule() override; // own clean-up; also after a failed Init, so
//                                    // it skips what was never made
//   };
//   // its class table: TClassBuilder<TMyScreen, TScreenModule>, whose
//   // definition may bind PanelCreate, ProgramCreate and the others below.
//
//   TMyScreen* s = MemMan->CreateVCL<TMyScreen>(GameForm);  // null: AbortGame
//   if (!s->Init(FileMan)) ...;            // false: AbortGame; loader errors pass on
//   s->Show(*GameForm);                    // the root panel joins the main window
//   MainThread->SetUpdateHook(UpdateHookOf(s));
//   MainThread->SetInputHook(InputHookOf(s));
//   MainThread->Wait();                    // a handler ends it with EndMainWait
//   MainThread->SetUpdateHook({});  MainThread->SetInputHook({});
//   s->Hide();                             // show again any number of times
//   s->Release();  MemMan->Delete(s);
//
// A module inside another reports to its owner through SendEvent with a
// TScreenEvent code; the owner sets the callback with SetCallback and
// clears it with an empty one.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "foundation/Rvcallback.h"
#include "game/Gamef.h"
#include "platform/Component.h"
#include "widgets/Lurgbpanel.h"

class RvFileMan;
class TDInputUnit;

// ---- Event codes ------------------------------------------------------------

// What a screen or sub-window tells its owner (RvBaseCallback1<bool, int>);
// the owner answers true when it handled the code. 16 to 18 mean different
// things by sender, and each owner binds one handler to each sender.
enum TScreenEvent : int {
  seLeftClick = 1,
  seRightClick = 2,
  seMiddleClick = 3,
  seLogScroll = 4,  // the backlog's position changed
  seDecided = 5,    // a choice, a slot saved or loaded, an extra choice
  seClosed = 6,
  seGoSave = 9,  // 9 to 13: owners handle them, no screen sends them
  seGoLoad = 10,
  seGoOptions = 11,
  seGoTitle = 12,
  seQuit = 13,
  // From the message window, one per button.
  seMesLook = 16,
  seMesAuto = 17,
  seMesSkip = 18,
  seMesJump = 19,
  seMesLog = 20,
  seMesSave = 21,
  seMesLoad = 22,
  seMesConfig = 23,
  seMesDict = 24,
  // From the backlog window: replay the voice of visible entry 0, 1 or 2.
  seLogVoice0 = 16,
  seLogVoice1 = 17,
  seLogVoice2 = 18,
};

using TScreenCallback = RvBaseCallback1<bool, int>;

// Calls the callback with the code when it is set; an empty one drops the
// event (calling it would raise). False when dropped or not handled.
bool SendScreenEvent(const TScreenCallback& callback, int code);

// ---- State bytes ------------------------------------------------------------

// A window's state; it is busy while the state is not wsIdle.
enum TWindowState : std::uint8_t {
  wsNone = 0,     // before Init and after Release
  wsIdle = 1,     // at rest, shown or hidden
  wsOpening = 2,  // a fade or slide in, a step an update
  wsClosing = 3,  // a fade or slide out; then hidden and idle
  wsActive = 4,   // typing, taking input, or holding before a close
};

// An overlay of the adventure scene, one byte each.
enum TOverlayState : std::uint8_t {
  osClosed = 0,
  osOpening = 1,
  osShown = 2,
  osClosing = 3,
};

// ---- Time and focus -----------------------------------------------------------

// A wait in milliseconds as logical ticks: ms x 30 / 1000 in 64 bits, at
// least 1 (a negative wait is as short as 0) and at most INT32_MAX.
int MsToTicks(std::int64_t ms);

// Directions of TDInputUnit::GetDirRepeat.
inline constexpr int kDirUp = 0;
inline constexpr int kDirDown = 4;

// The keyboard focus after a move in direction dir over count buttons, of
// which usable(i) tells whether button i may take the focus. From -1 any
// direction starts at button 0; up goes to the previous button (the last
// from 0 or from outside the row), down to the next (the first from the
// last or from outside); other directions move nothing. The walk goes on in
// its direction past unusable buttons, wrapping, for at most count steps;
// when none is usable the focus stays.
template <class Usable>
int WalkFocus(int focus, int count, int dir, Usable usable) {
  if (count <= 0) return focus;
  int step;
  int at;
  if (focus < 0) {
    step = dir == kDirUp ? -1 : 1;
    at = 0;
  } else if (dir == kDirUp) {
    step = -1;
    at = focus == 0 || focus >= count ? count - 1 : focus - 1;
  } else if (dir == kDirDown) {
    step = 1;
    at = focus >= count - 1 ? 0 : focus + 1;
  } else {
    return focus;
  }
  for (int n = 0; n < count; ++n) {
    if (usable(at)) return at;
    at = (at + step + count) % count;
  }
  return focus;
}

// Visible and, for a button of any kind, enabled.
bool IsPanelUsable(const TLuRGBPanel* panel);

// WalkFocus over a row of panels (null entries never take the focus).
int WalkFocus(int focus, TLuRGBPanel* const* buttons, int count, int dir);

// ---- System sounds -------------------------------------------------------------

// Plays a system sound effect: 0 decide, 1 cancel, 2 error, 3 focus move,
// 4 menu open, through the main window (TGameForm::PlaySystemSe), nothing
// without one. A player installed below takes its place (tests install
// their own to see what was played).
void PlaySystemSe(int index);
using TSystemSePlayer = void (*)(int index);
void SetSystemSePlayer(TSystemSePlayer player);

// ---- The module base -------------------------------------------------------------

class TScreenModule : public TDataModule {
 public:
  // Root panels are 1024 x 576, the logical screen.
  static constexpr int kScreenWidth = 1024;
  static constexpr int kScreenHeight = 576;

  // Registers the panel classes (once per process) so that a derived
  // constructor can read its definition.
  explicit TScreenModule(TComponent* owner);
  // Takes the trees off the main window. A derived class calls Release in
  // its own destructor, while its ReleaseModule and handlers still exist.
  ~TScreenModule() override;
  TScreenModule(const TScreenModule&) = delete;
  TScreenModule& operator=(const TScreenModule&) = delete;

  static const platform::TClassInfo& StaticClass();

  // ---- Life cycle ----
  // Keeps the file manager, makes every tree (their OnCreate handlers load
  // the pictures), runs InitModule, then state 1 and initialised. On a
  // failure (false from InitModule) or a raise (InitModule, or a loader in a
  // picture handler) Release runs; then false, or the exception passes on.
  // An initialised module answers true and stays as it is.
  bool Init(RvFileMan* files);
  // Hides the module, runs ReleaseModule, releases every tree (OnRelease
  // frees the pictures) newest first; state 0, not initialised. Safe after
  // a failed Init and when never initialised.
  void Release();
  bool IsMade() const { return made_; }
  RvFileMan* Files() const { return files_; }

  // ---- Showing ----
  // The attached trees become the topmost children of the main window's
  // root panel (under its state lock), or leave it. Showing a shown module
  // brings it to the top.
  void Show(TGameForm& form);
  void Hide();
  // The same under any panel (a sub-unit inside its owner's tree).
  void Attach(TLuRGBPanel* parent);
  void Detach();
  bool IsShown() const;
  TLuRGBPanel* RootPanel() const { return root_; }

  // ---- The owner ----
  // An empty callback clears it.
  void SetCallback(const TScreenCallback& callback) { callback_ = callback; }
  const TScreenCallback& Callback() const { return callback_; }
  // The owner's callback with the code, when it is set.
  bool SendEvent(int code) const { return SendScreenEvent(callback_, code); }

  // ---- State and focus ----
  int State() const { return state_; }
  bool IsBusy() const { return state_ != wsIdle; }
  int Focus() const { return focus_; }

  // ---- Picture handlers (the panel's Text names the picture) ----
  // Loaded from the module's file manager. A picture that does not load
  // leaves its panel without one (counted in LoadFailures); a loader's
  // exception is kept and raised again by Init once the trees are made.
  void PanelCreate(TObject* sender);
  void PanelRelease(TObject* sender);
  // Text + ".png" and Text + ".anm".
  void PgPanelCreate(TObject* sender);
  void PgPanelRelease(TObject* sender);
  // The same, through the loader that adds the extensions itself.
  void ProgramCreate(TObject* sender);
  void ProgramRelease(TObject* sender);
  // Pictures that gave false since Init began.
  int LoadFailures() const { return loadFailures_; }

 protected:
  // Screen-specific set-up, after the trees are made; false fails Init.
  virtual bool InitModule() { return true; }
  // Screen-specific clean-up, before the trees are released; runs after a
  // failed Init too, so it must skip what was never made.
  virtual void ReleaseModule() {}

  // The root panel: sized to the screen, made by Init and shown by Show.
  void SetRootPanel(TLuRGBPanel* panel);
  // A further tree that Init makes and Release releases, in the order added;
  // attached ones are shown with the root.
  void AddTree(TLuRGBPanel* panel, bool attached = false);

  // A picture or buffer of the module's own set-up that did not load.
  void CountLoadFailure() { ++loadFailures_; }
  void SetState(int state) { state_ = static_cast<std::uint8_t>(state); }
  void SetFocus(int focus) { focus_ = focus; }
  // Moves the focus over the row (WalkFocus) and plays the focus sound when
  // it moved; the new focus.
  int MoveFocus(TLuRGBPanel* const* buttons, int count, int dir);

 private:
  // A loader's result or exception in a picture handler.
  template <class Load>
  void RunLoader(Load load);

  struct TTree {
    TLuRGBPanel* panel;
    bool attached;
  };

  bool made_ = false;
  std::uint8_t state_ = wsNone;
  std::int32_t focus_ = -1;
  RvFileMan* files_ = nullptr;
  TScreenCallback callback_;
  TLuRGBPanel* root_ = nullptr;
  std::vector<TTree> trees_;
  TGameForm* shownOn_ = nullptr;
  int loadFailures_ = 0;
  std::exception_ptr loadError_;
};

// The module's UpdateProc and InputProc as the main window's hooks.
template <class T>
TUpdateHook UpdateHookOf(T* module) {
  return RvMethodCallback1<T, void, int>(module, &T::UpdateProc);
}
template <class T>
TInputHook InputHookOf(T* module) {
  return RvMethodCallback2<T, void, int, TDInputUnit*>(module, &T::InputProc);
}
