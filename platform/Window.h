// A top-level window: an SDL window (real backend, main thread only) or a
// headless client area that only keeps its figures. The display layer
// (platform/Display.h) shows its primary surface in the client area.
//
// TWinControl stands in for the class library's windowed control: a
// component that holds one window, made on first use from the parameters
// that CreateParams gives. The game's main window derives from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Classlib.h"
#include "platform/Component.h"

namespace platform {

struct WindowParams {
  std::string caption;  // UTF-8
  // Position of the window; kCentered puts it in the middle of the screen.
  static constexpr int kCentered = -0x10000;
  int x = kCentered;
  int y = kCentered;
  int clientWidth = 640;
  int clientHeight = 480;
  bool captioned = true;  // a title bar and frame
  bool visible = false;
};

class Window {
 public:
  // A window of the selected backend; null when none can be made (for the
  // real backend also off the main thread).
  static std::unique_ptr<Window> Create(const WindowParams& params);
  virtual ~Window() = default;

  virtual bool Headless() const = 0;
  // The identifier window events carry.
  virtual std::uint32_t Id() const = 0;

  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  virtual void SetClientSize(int width, int height) = 0;
  virtual void GetPosition(int& x, int& y) const = 0;
  virtual void SetPosition(int x, int y) = 0;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& utf8) = 0;
  virtual bool Captioned() const = 0;
  virtual void SetCaptioned(bool captioned) = 0;
  virtual bool Visible() const = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Set by the display while it owns the screen.
  virtual bool FullScreen() const = 0;
  // Shrunk to the task bar (iconified) by the player or the desktop.
  virtual bool Minimized() const = 0;
};

}  // namespace platform

class TWinControl : public TComponent {
 public:
  explicit TWinControl(TComponent* owner);
  // Deletes the owned components first (a display device among them lets go
  // of the window), then the window.
  ~TWinControl() override;

  // The window, made on first use; null when it cannot be made.
  platform::Window* Handle();
  bool HandleAllocated() const { return window_ != nullptr; }
  void DestroyHandle();

  // The figures the window is made with; they follow the window once made.
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientSize(int width, int height);
  // Code page 932, as the program keeps its texts.
  AnsiString Caption() const { return caption_; }
  void SetCaption(const AnsiString& caption);
  bool Visible() const;
  void Show();
  void Hide();

 protected:
  // A subclass adjusts the parameters before the window is made.
  virtual void CreateParams(platform::WindowParams& params);
  virtual void CreateHandle();

 private:
  std::unique_ptr<platform::Window> window_;
  AnsiString caption_;
  int clientWidth_ = 640;
  int clientHeight_ = 480;
  bool visible_ = false;
};
