/*
 * Keeps a simulated screen in memory and moves posted pictures onto it without a timer thread. A
 * device hands out the presenter that holds the front image, and a weak global pointer lets the
 * free functions below step, count and read the newest one. Blanks are worked out lazily: a call
 * that waits, counts or reads first compares the clock with the time of the last post and shows
 * what has fallen due. The desktop and mode list sit behind the screen's mutex, the front image
 * and its count behind the presenter's.
 */
#include "platform/Displaymem.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/Displaycore.h"
#include "platform/Window.h"

namespace platform {
namespace {

using display::Clock;

// The mutex guards desktop and modes. The origin is set once and never rewritten, so it is read
// without the lock.
struct HeadlessScreen {
  std::mutex mutex;
  DisplayMode desktop = HeadlessDefaultDesktop();
  std::vector<DisplayMode> modes = HeadlessDefaultModes();
  Clock::time_point origin = Clock::now();  // vertical blanks fall on origin + k periods
};

HeadlessScreen& Screen() {
  static HeadlessScreen screen;
  return screen;
}

// Atomic because it is set without the presenter's mutex while CatchUp and WaitForTurn read it
// under that mutex.
std::atomic<bool> g_manualVBlank{false};

DisplayMode Mode32(int w, int h) {
  DisplayMode m;
  m.width = w;
  m.height = h;
  m.refreshRate = 60;
  m.format = DisplayFormatXrgb8888();
  return m;
}

class HeadlessPresenter final : public display::Presenter {
 public:
  HeadlessPresenter(int width, int height, const DisplayPixelFormat& format, int refreshRate)
      : Presenter(width, height, format, refreshRate),
        front_(display::AllocatePixels(static_cast<std::size_t>(pitch_) *
                                       static_cast<std::size_t>(height))) {}

  // Shows what is pending without looking at the clock, so a step works in either blank mode.
  bool Step() {
    std::lock_guard<std::mutex> lock(mutex_);
    return Show();
  }

  std::uint64_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    // No thread runs at the blank, so one that has passed since the last post must be carried out
    // here or the count would lag.
    CatchUp(Clock::now());
    return count_;
  }

  void Read(ShownImage& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    CatchUp(Clock::now());
    display::ImageToXrgb(front_.get(), pitch_, width_, height_, format_, out);
  }

 protected:
  // Takes the mutex itself, which is not recursive, so the caller must not hold it. An immediate
  // post is shown even under the manual blank.
  void AfterPost(bool showNow) override {
    if (!showNow) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Show();
  }

  // What is posted to be shown at once goes to the front as it is copied,
  // without a second pass over the mailbox.
  std::uint8_t* ShowAlongside() override { return front_.get(); }
  // This path does not pass through Show, so the presentation is counted here.
  void ShownAlongside() override { ++count_; }

  // Needs the lock. However many periods have gone by since the post, what is pending is shown
  // once and counted once.
  void CatchUp(Clock::time_point now) override {
    if (hasPending_ && !g_manualVBlank.load() && now >= NextVBlankAfter(postedAt_)) Show();
  }

  // Entered with the lock held. The wait gives it up while asleep, so another thread can step or
  // read, and the loop checks again after each wake, spurious ones included. At the deadline it
  // returns even if the image is still pending.
  void WaitForTurn(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) override {
    for (;;) {
      const Clock::time_point now = Clock::now();
      CatchUp(now);
      if (!hasPending_ || now >= deadline) return;
      // Under the manual blank the clock brings nothing, so only a signal on taken_ can end the
      // sleep before the deadline.
      const Clock::time_point wake =
          g_manualVBlank.load() ? deadline : std::min(deadline, NextVBlankAfter(postedAt_));
      taken_.wait_until(lock, wake);
    }
  }

 private:
  // The first blank strictly later than t, or the origin itself for an earlier t. With a 10 ms
  // period, a post 25 ms after the origin gives 25 / 10 = 2, plus 1, so 30 ms; a post at exactly
  // 20 ms also waits until 30.
  Clock::time_point NextVBlankAfter(Clock::time_point t) const {
    const Clock::time_point origin = Screen().origin;
    if (t < origin) return origin;
    return origin + ((t - origin) / period_ + 1) * period_;
  }

  // With the lock: the pending part of the image reaches the front.
  bool Show() {
    const bool shown = TakePending([&](const std::uint8_t* image, int pitch, const DisplayRect& r) {
      const std::size_t n =
          static_cast<std::size_t>(r.Width()) * static_cast<std::size_t>(format_.BytesPerPixel());
      for (int y = r.top; y < r.bottom; ++y) {
        // The front has the same row layout as the mailbox, so one offset serves both. At 4 bytes
        // a pixel and a pitch of 4096, left 10 and top 2 give 2 * 4096 + 40 = 8232. Only the
        // rectangle's own bytes in each row are copied.
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * pitch +
                                  static_cast<std::ptrdiff_t>(r.left) * format_.BytesPerPixel();
        std::memcpy(front_.get() + at, image + at, n);
      }
    });
    // A blank with nothing pending is not a presentation and leaves the count alone.
    if (shown) ++count_;
    return shown;
  }

  display::PixelMemory front_;
  std::uint64_t count_ = 0;
};

std::mutex g_currentMutex;
// Weak, so the tests' functions never keep a presenter alive after its owners let go; they then
// act as if there were no screen.
std::weak_ptr<HeadlessPresenter> g_current;

// The shared pointer returned keeps the presenter alive for the caller's whole call, after
// g_currentMutex is released.
std::shared_ptr<HeadlessPresenter> CurrentPresenter() {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  return g_current.lock();
}

class HeadlessWindow final : public Window {
 public:
  explicit HeadlessWindow(const WindowParams& p)
      : id_(nextId_.fetch_add(1)),
        width_(std::max(1, p.clientWidth)),
        height_(std::max(1, p.clientHeight)),
        caption_(p.caption),
        captioned_(p.captioned),
        visible_(p.visible) {
    DisplayMode desktop;
    {
      std::lock_guard<std::mutex> lock(Screen().mutex);
      desktop = Screen().desktop;
    }
    // A 1024 x 768 client centred on 1920 x 1080 lands at (448, 156). One wider than the desktop
    // gets a negative x: 2000 gives -40. Later desktop changes do not move the window.
    x_ = p.x == WindowParams::kCentered ? (desktop.width - width_) / 2 : p.x;
    y_ = p.y == WindowParams::kCentered ? (desktop.height - height_) / 2 : p.y;
  }

  bool Headless() const override { return true; }
  std::uint32_t Id() const override { return id_; }
  int ClientWidth() const override { return width_; }
  int ClientHeight() const override { return height_; }
  void SetClientSize(int width, int height) override {
    if (width < 1 || height < 1) return;
    width_ = width;
    height_ = height;
  }
  void GetPosition(int& x, int& y) const override {
    x = x_;
    y = y_;
  }
  void SetPosition(int x, int y) override {
    x_ = x;
    y_ = y;
  }
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& utf8) override { caption_ = utf8; }
  bool Captioned() const override { return captioned_; }
  void SetCaptioned(bool captioned) override { captioned_ = captioned; }
  bool Visible() const override { return visible_; }
  void Show() override { visible_ = true; }
  void Hide() override { visible_ = false; }
  bool FullScreen() const override { return fullScreen_; }
  void SetFullScreen(bool on) { fullScreen_ = on; }
  bool Minimized() const override { return minimized_; }
  void SetMinimized(bool on) { minimized_ = on; }

 private:
  static inline std::atomic<std::uint32_t> nextId_{1};
  std::uint32_t id_;
  int x_ = 0;
  int y_ = 0;
  int width_;
  int height_;
  std::string caption_;
  bool captioned_;
  bool visible_;
  bool fullScreen_ = false;
  bool minimized_ = false;
};

class HeadlessDevice final : public display::DeviceBase {
 public:
  ~HeadlessDevice() override {
    // The device keeps a plain pointer, so a window whose mode is set must still exist when the
    // device goes.
    if (modeSet_ && window_) display::SetHeadlessWindowFullScreen(window_, false);
  }

  std::vector<DisplayMode> EnumDisplayModes() override {
    std::lock_guard<std::mutex> lock(Screen().mutex);
    return Screen().modes;
  }

  bool GetDesktopMode(DisplayMode& out) override {
    std::lock_guard<std::mutex> lock(Screen().mutex);
    out = Screen().desktop;
    return true;
  }

  bool SetCooperativeLevel(Window* window, bool fullScreen) override {
    if (!window) return false;
    // Leaving full screen or moving to another window gives the old window back first. Asking
    // again for full screen on the same window keeps the mode that is set.
    if (modeSet_ && window_ && (!fullScreen || window != window_)) {
      display::SetHeadlessWindowFullScreen(window_, false);
      modeSet_ = false;
    }
    window_ = window;
    fullScreen_ = fullScreen;
    return true;
  }

  // Needs a window already put at the full-screen level. The first listed mode of that size and
  // bit count wins; a refusal leaves any earlier mode in place.
  bool SetDisplayMode(int width, int height, int bitCount, int refreshRate) override {
    if (!window_ || !fullScreen_ || display::CurrentFaults().refuseDisplayMode) return false;
    for (const DisplayMode& m : EnumDisplayModes()) {
      if (m.width != width || m.height != height || static_cast<int>(m.format.bitCount) != bitCount)
        continue;
      mode_ = m;
      // The rate asked for is not matched against the list: 75 on a mode listed at 60 is accepted
      // and becomes 75. Zero or less keeps the listed rate.
      if (refreshRate > 0) mode_.refreshRate = refreshRate;
      modeSet_ = true;
      display::SetHeadlessWindowFullScreen(window_, true);
      return true;
    }
    return false;
  }

 protected:
  std::shared_ptr<display::Presenter> MakePresenter(int width, int height,
                                                    const DisplayPixelFormat& format,
                                                    int refreshRate) override {
    auto presenter = std::make_shared<HeadlessPresenter>(width, height, format, refreshRate);
    std::lock_guard<std::mutex> lock(g_currentMutex);
    // The newest presenter becomes the one that is stepped, counted and read, even while an older
    // one lives on.
    g_current = presenter;
    return presenter;
  }
};

}  // namespace

DisplayMode HeadlessDefaultDesktop() {
  return Mode32(1920, 1080);
}

std::vector<DisplayMode> HeadlessDefaultModes() {
  return {Mode32(1920, 1080), Mode32(1024, 768), Mode32(1024, 576)};
}

void SetHeadlessDesktop(const DisplayMode& desktop) {
  std::lock_guard<std::mutex> lock(Screen().mutex);
  Screen().desktop = desktop;
}

// Replaces the whole list; with an empty one no SetDisplayMode can succeed.
void SetHeadlessDisplayModes(std::vector<DisplayMode> modes) {
  std::lock_guard<std::mutex> lock(Screen().mutex);
  Screen().modes = std::move(modes);
}

// The blank's origin stays as it was, so the phase of the clock-driven blanks survives a reset.
void ResetHeadlessDisplay() {
  {
    std::lock_guard<std::mutex> lock(Screen().mutex);
    Screen().desktop = HeadlessDefaultDesktop();
    Screen().modes = HeadlessDefaultModes();
  }
  g_manualVBlank.store(false);
}

void SetHeadlessVBlankManual(bool manual) {
  // Wakes no one: a thread asleep in WaitForTurn sees the new setting only when it next wakes.
  g_manualVBlank.store(manual);
}

bool StepHeadlessVBlank() {
  auto presenter = CurrentPresenter();
  return presenter && presenter->Step();
}

std::uint64_t HeadlessPresentCount() {
  auto presenter = CurrentPresenter();
  return presenter ? presenter->Count() : 0;
}

namespace display {

std::shared_ptr<DisplayDevice> CreateHeadlessDevice() {
  return std::make_shared<HeadlessDevice>();
}

std::unique_ptr<Window> CreateHeadlessWindow(const WindowParams& params) {
  return std::make_unique<HeadlessWindow>(params);
}

// Without a presenter the result is false and out is left untouched.
bool ReadHeadlessShownImage(ShownImage& out) {
  auto presenter = CurrentPresenter();
  if (!presenter) return false;
  presenter->Read(out);
  return true;
}

bool HeadlessWaitShown(Clock::time_point deadline) {
  auto presenter = CurrentPresenter();
  // With no presenter there is nothing to wait for, which counts as shown.
  return !presenter || presenter->WaitShown(deadline);
}

void SetHeadlessWindowFullScreen(Window* window, bool fullScreen) {
  // The cast yields null for a null pointer or another kind of window, and the call then does
  // nothing.
  if (auto* w = dynamic_cast<HeadlessWindow*>(window)) w->SetFullScreen(fullScreen);
}

}  // namespace display

void SetHeadlessWindowMinimized(Window* window, bool minimized) {
  if (auto* w = dynamic_cast<HeadlessWindow*>(window)) w->SetMinimized(minimized);
}
}  // namespace platform
