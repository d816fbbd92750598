// The splash form: the program's main form. It makes the game window at the
// first idle moment of the event loop, owns it until the process ends, and
// answers the end-session messages while no game window exists. On the real
// backend it is a borderless 300 x 95 window in the middle of the screen
// showing the program's splash picture until the game window is up; on the
// headless backend it shows no window.
#pragma once

#include <atomic>

#include "platform/Application.h"

class TGameForm;

// What the signal thread posts to the splash form when the system asks the
// program to end (SIGTERM, SIGHUP, SIGINT): the splash form hands it to the
// game window as WM_ENDSESSION, or ends the loop before that window exists.
inline constexpr unsigned WM_SIGNALENDSESSION = platform::WM_USER + 0x100;

class TSplashForm : public TForm {
 public:
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 95;

  // FormCreate runs here.
  explicit TSplashForm(TComponent* owner);
  // FormDestroy: the game window goes with the splash form.
  ~TSplashForm() override;

  void FormCreate(TObject* sender);
  // The first idle moment, once: the game window made and shown, the splash
  // form hidden; without a game window the loop ends.
  void AppIdle(TObject* sender, bool& done);
  // Closing the splash form while the game runs ends the game without a
  // question; the close itself is never refused.
  void FormClose(TObject* sender, bool& canClose);
  void FormDestroy(TObject* sender);
  // WM_QUERYENDSESSION answers 1; WM_ENDSESSION with 1 ends the loop while
  // no game window exists (with one, that window answers it itself);
  // WM_SIGNALENDSESSION as said above.
  void Dispatch(platform::TMessage& message) override;

  // The start failed: no game window could be made, or its creation or
  // showing failed (its draw state 1). Known once the loop has ended.
  bool StartFailed() const { return FStartFailed.load(); }

 protected:
  void CreateParams(platform::WindowParams& params) override;

 private:
  void ShowPicture();
  bool FDestroyed = false;
  std::atomic<bool> FStartFailed{false};
};

extern TSplashForm* SplashForm;
