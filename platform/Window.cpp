/*
 * Picks the window backend and lets a control keep its caption, size and visibility whether or not
 * its window exists. Before Handle makes the window the setters only store their values, which
 * CreateParams then passes to the backend. Afterwards they also pass changes on, and the getters
 * for size and visibility ask the window itself.
 */
#include "platform/Window.h"

#include "platform/Codepage.h"
#include "platform/Displaycore.h"

namespace platform {

std::unique_ptr<Window> Window::Create(const WindowParams& params) {
  return display::HeadlessDisplaySelected() ? display::CreateHeadlessWindow(params)
                                            : display::CreateSdlWindow(params);
}

}  // namespace platform

TWinControl::TWinControl(TComponent* owner) : TComponent(owner) {}

TWinControl::~TWinControl() {
  DestroyComponents();
  window_.reset();
}

platform::Window* TWinControl::Handle() {
  if (!window_) CreateHandle();
  return window_.get();
}

void TWinControl::DestroyHandle() {
  window_.reset();
}

void TWinControl::CreateParams(platform::WindowParams& params) {
  params.caption = platform::Cp932ToUtf8(caption_.str());
  params.clientWidth = clientWidth_;
  params.clientHeight = clientHeight_;
  params.visible = visible_;
}

void TWinControl::CreateHandle() {
  platform::WindowParams params;
  CreateParams(params);
  window_ = platform::Window::Create(params);
  if (window_) {
    // The window may report another size than was asked for, so the stored one follows it.
    clientWidth_ = window_->ClientWidth();
    clientHeight_ = window_->ClientHeight();
  }
}

int TWinControl::ClientWidth() const {
  return window_ ? window_->ClientWidth() : clientWidth_;
}

int TWinControl::ClientHeight() const {
  return window_ ? window_->ClientHeight() : clientHeight_;
}

void TWinControl::SetClientSize(int width, int height) {
  if (width < 1 || height < 1) return;
  clientWidth_ = width;
  clientHeight_ = height;
  if (window_) window_->SetClientSize(width, height);
}

void TWinControl::SetCaption(const AnsiString& caption) {
  caption_ = caption;
  if (window_) window_->SetCaption(platform::Cp932ToUtf8(caption.str()));
}

bool TWinControl::Visible() const {
  return window_ ? window_->Visible() : visible_;
}

void TWinControl::Show() {
  visible_ = true;
  // visible_ is set before Handle, so a window made here is already asked for as visible. If none
  // can be made, the wish stays stored for a later try.
  if (Handle()) window_->Show();
}

void TWinControl::Hide() {
  visible_ = false;
  if (window_) window_->Hide();
}
