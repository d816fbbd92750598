#include "platform/Displaysdl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Displaycore.h"
#include "platform/Windowx11.h"

namespace platform {
namespace display {
namespace {

// ---------------------------------------------------------------------------
// The video subsystem: opened by the first window or display, closed with
// the last, on the thread that opened it.

struct Video {
  std::mutex mutex;
  int users = 0;
  std::thread::id thread;
  std::atomic<std::uint32_t> wakeType{0};
};

Video& TheVideo() {
  static Video video;
  return video;
}

void Complain(const char* what) {
  std::fprintf(stderr, "display: %s: %s\n", what, SDL_GetError());
}

bool OnThread() {
  Video& v = TheVideo();
  std::lock_guard<std::mutex> lock(v.mutex);
  return v.users > 0 && v.thread == std::this_thread::get_id();
}

// Renderers whose last owner let go of them off the main thread; they are
// destroyed there, before any window goes.
std::mutex g_graveMutex;
std::vector<std::pair<SDL_Renderer*, SDL_Texture*>> g_grave;

void DisposeGrave() {
  std::vector<std::pair<SDL_Renderer*, SDL_Texture*>> grave;
  {
    std::lock_guard<std::mutex> lock(g_graveMutex);
    grave.swap(g_grave);
  }
  for (auto& [renderer, texture] : grave) {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
  }
}

// SDL's drivers that show nothing. Asked for by name they serve tests; SDL
// 2.26 also falls back to its offscreen driver unasked when it cannot reach
// the X server (one that is starting, or resetting after its last client
// left), and the game would then run unseen.
bool ShowsNothing(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

constexpr std::chrono::milliseconds kOpenLimit{2000};

// Opens SDL's video on a driver that shows a picture, or on the one asked
// for; a named screen that does not answer yet is asked again, boundedly.
bool OpenVideo() {
  // Window surfaces (the splash picture, the software renderer's target)
  // are plain shared-memory frame buffers: backing them with a GL texture
  // would load the GL driver (on a software rasteriser, a hundred
  // megabytes) for a picture that never needs it. The environment's
  // SDL_FRAMEBUFFER_ACCELERATION still decides where it is set.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const bool chosen = asked && *asked;
  const bool screenNamed = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  const auto end = Clock::now() + kOpenLimit;
  for (;;) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      const char* driver = SDL_GetCurrentVideoDriver();
      if (chosen || !ShowsNothing(driver)) return true;
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_SetError("no screen answered (SDL fell back to its %s driver)", driver);
    }
    if (chosen || !screenNamed || Clock::now() >= end) {
      Complain("cannot open the video subsystem");
      return false;
    }
    SDL_Delay(50);
  }
}

bool AcquireVideo() {
  Video& v = TheVideo();
  std::lock_guard<std::mutex> lock(v.mutex);
  if (v.users > 0) {
    if (v.thread != std::this_thread::get_id()) return false;
    ++v.users;
    return true;
  }
  if (!OpenVideo()) return false;
  v.thread = std::this_thread::get_id();
  if (v.wakeType.load() == 0) {
    const Uint32 type = SDL_RegisterEvents(1);
    if (type != static_cast<Uint32>(-1)) v.wakeType.store(type);
  }
  v.users = 1;
  return true;
}

void ReleaseVideo() {
  Video& v = TheVideo();
  std::lock_guard<std::mutex> lock(v.mutex);
  if (v.users <= 0) return;
  if (--v.users == 0) {
    DisposeGrave();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

DisplayPixelFormat FormatOf(Uint32 sdlFormat) {
  DisplayPixelFormat f;
  // Bytes, not bits: a 4-byte pixel with 24 bits of colour is a 32-bit pixel
  // here, as the game expects of a true-colour desktop.
  f.bitCount = 8u * SDL_BYTESPERPIXEL(sdlFormat);
  if (SDL_ISPIXELFORMAT_INDEXED(sdlFormat)) {
    f.flags = kPfPaletteIndexed8;
    return f;
  }
  int bpp = 0;
  Uint32 r = 0, g = 0, b = 0, a = 0;
  if (!SDL_PixelFormatEnumToMasks(sdlFormat, &bpp, &r, &g, &b, &a)) return f;
  f.flags = kPfRgb | (a != 0 ? kPfAlphaPixels : 0u);
  f.red = r;
  f.green = g;
  f.blue = b;
  f.alpha = a;
  return f;
}

Uint32 SdlFormatOf(const DisplayPixelFormat& f) {
  if (f.flags & kPfPaletteIndexed8) return SDL_PIXELFORMAT_INDEX8;
  return SDL_MasksToPixelFormatEnum(static_cast<int>(f.bitCount), f.red, f.green, f.blue, f.alpha);
}

DisplayMode ModeOf(const SDL_DisplayMode& m) {
  DisplayMode out;
  out.width = m.w;
  out.height = m.h;
  out.refreshRate = m.refresh_rate;
  out.format = FormatOf(m.format);
  return out;
}

class SdlPresenter;

// What frame pacing waits for: posts counted as they reach a mailbox, and
// the count the main thread had seen when it last took what was pending.
// Waiting on these, never on a presenter, no drawing thread holds a
// presenter (and with it the renderer) past the moment the display lets go.
struct ShownCount {
  std::atomic<std::uint64_t> posted{0};
  std::atomic<std::uint64_t> taken{0};
  std::mutex mutex;
  std::condition_variable changed;
};

ShownCount& TheShownCount() {
  static ShownCount count;
  return count;
}

// Serves the window system's events until `done` holds or `limit` passes:
// an X server and its window manager take window changes in their own time.
// The events stay queued for the main loop.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    SDL_PumpEvents();
    if (done()) return true;
    if (Clock::now() >= end) return false;
    SDL_Delay(5);
  }
}

constexpr std::chrono::milliseconds kMapLimit{2000};
constexpr std::chrono::milliseconds kManagedLimit{1500};
constexpr std::chrono::milliseconds kPlacedLimit{1000};

// ---------------------------------------------------------------------------
// Windows.

class SdlWindow final : public Window {
 public:
  static std::unique_ptr<SdlWindow> Make(const WindowParams& p) {
    if (!AcquireVideo()) return nullptr;
    Uint32 flags = p.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (!p.captioned) flags |= SDL_WINDOW_BORDERLESS;
    const int x = p.x == WindowParams::kCentered ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : p.x;
    const int y = p.y == WindowParams::kCentered ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : p.y;
    SDL_Window* w = SDL_CreateWindow(p.caption.c_str(), x, y, std::max(1, p.clientWidth),
                                     std::max(1, p.clientHeight), flags);
    if (!w) {
      Complain("cannot make a window");
      ReleaseVideo();
      return nullptr;
    }
    return std::unique_ptr<SdlWindow>(new SdlWindow(w, p));
  }

  ~SdlWindow() override;

  SDL_Window* Sdl() const { return window_; }
  void SetPresenter(SdlPresenter* presenter) { presenter_ = presenter; }
  SdlPresenter* Presenter() const { return presenter_; }

  bool Headless() const override { return false; }
  std::uint32_t Id() const override { return id_; }

  // Off the main thread the figures last read there are answered and
  // changes are ignored.
  int ClientWidth() const override {
    Refresh();
    return width_;
  }
  int ClientHeight() const override {
    Refresh();
    return height_;
  }
  void SetClientSize(int width, int height) override {
    if (!OnThread() || width < 1 || height < 1) return;
    if (screenTaken_) {
      // Kept for the return to the window.
      windowed_.w = width;
      windowed_.h = height;
    }
    SDL_SetWindowSize(window_, width, height);
    Refresh();
  }
  void GetPosition(int& x, int& y) const override {
    Refresh();
    x = x_;
    y = y_;
  }
  void SetPosition(int x, int y) override {
    if (!OnThread()) return;
    SDL_SetWindowPosition(window_, x, y);
    Refresh();
  }
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& utf8) override {
    if (!OnThread()) return;
    caption_ = utf8;
    SDL_SetWindowTitle(window_, utf8.c_str());
  }
  bool Captioned() const override { return captioned_; }
  void SetCaptioned(bool captioned) override {
    if (!OnThread()) return;
    captioned_ = captioned;
    SDL_SetWindowBordered(window_, captioned ? SDL_TRUE : SDL_FALSE);
  }
  bool Visible() const override {
    Refresh();
    return visible_;
  }
  void Show() override {
    if (OnThread()) SDL_ShowWindow(window_);
    Refresh();
  }
  void Hide() override {
    if (OnThread()) SDL_HideWindow(window_);
    Refresh();
  }
  bool FullScreen() const override {
    Refresh();
    return fullScreen_;
  }
  bool Minimized() const override {
    Refresh();
    return minimized_;
  }

  // Main thread. The window takes its display: exclusively in `exclusive`
  // when given, else as desktop full screen. True only once the window
  // covers the display, by the X server's figures as well as SDL's; else
  // the window is given back as it was.
  bool TakeScreen(const SDL_DisplayMode* exclusive);
  // Main thread, while the screen is taken: true once the window covers it
  // again, placed there here where no one else does. SDL puts a new window
  // in the old one's place, at the windowed place and size, when a renderer
  // needs a window of another kind: its caller checks again then.
  bool HoldScreen();
  // Main thread. Back to the window's place and size from before TakeScreen.
  void LeaveScreen();

  // Where the client area is on the screen: the X server's word on X11,
  // SDL's elsewhere.
  bool ScreenRect(SDL_Rect& out, bool& viewable) const {
    if (x11::WindowRect(window_, out, viewable)) return true;
    SDL_GetWindowPosition(window_, &out.x, &out.y);
    SDL_GetWindowSize(window_, &out.w, &out.h);
    viewable = (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0;
    return true;
  }

 private:
  SdlWindow(SDL_Window* w, const WindowParams& p)
      : window_(w), id_(SDL_GetWindowID(w)), caption_(p.caption), captioned_(p.captioned) {
    Refresh();
  }

  void Refresh() const {
    if (!OnThread()) return;
    SDL_GetWindowSize(window_, &width_, &height_);
    SDL_GetWindowPosition(window_, &x_, &y_);
    const Uint32 flags = SDL_GetWindowFlags(window_);
    visible_ = (flags & SDL_WINDOW_SHOWN) != 0;
    fullScreen_ = (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
    minimized_ = (flags & SDL_WINDOW_MINIMIZED) != 0;
  }

  SDL_Window* window_;
  std::uint32_t id_;
  std::string caption_;
  bool captioned_;
  SdlPresenter* presenter_ = nullptr;
  mutable int width_ = 0;
  mutable int height_ = 0;
  mutable int x_ = 0;
  mutable int y_ = 0;
  mutable bool visible_ = false;
  mutable bool fullScreen_ = false;
  mutable bool minimized_ = false;
  bool screenTaken_ = false;
  SDL_Rect windowed_{};  // the client area before the screen was taken
  SDL_Rect screen_{};    // the display's, while taken
};

bool SameRect(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

bool SdlWindow::TakeScreen(const SDL_DisplayMode* exclusive) {
  bool viewable = false;
  if (!screenTaken_) ScreenRect(windowed_, viewable);
  // SDL takes the screen only for a shown window, and a window manager acts
  // on a full-screen request only for a mapped one.
  SDL_ShowWindow(window_);
  if (!WaitUntil(
          [&] {
            SDL_Rect r;
            return ScreenRect(r, viewable) && viewable;
          },
          kMapLimit)) {
    std::fprintf(stderr, "display: the window was not shown; the screen is not taken\n");
    return false;
  }
  int result = 0;
  if (exclusive) {
    result = SDL_SetWindowDisplayMode(window_, exclusive);
    if (result == 0) result = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
  } else {
    result = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  if (result == 0) result = SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &screen_);
  screenTaken_ = true;
  if (result != 0) {
    Complain("cannot take the screen");
    LeaveScreen();
    return false;
  }
  if (!HoldScreen()) {
    LeaveScreen();
    return false;
  }
  return true;
}

bool SdlWindow::HoldScreen() {
  if (!screenTaken_) return false;
  bool viewable = false;
  // Covered by the server's figures and by SDL's, which the renderer's
  // scaling and the mouse follow.
  auto covers = [&] {
    SDL_Rect r;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return ScreenRect(r, viewable) && viewable && SameRect(r, screen_) && w == screen_.w &&
           h == screen_.h;
  };
  SDL_PumpEvents();
  if (covers()) {
    Refresh();
    return true;
  }
  if (!viewable) SDL_ShowWindow(window_);
  // Without a window manager no one acts on SDL's request: the window is
  // placed over the display here. One that ignores the request is overruled
  // the same way.
  const bool managed = !x11::IsX11(window_) || x11::HasWindowManager(window_);
  if (!managed) x11::MoveResize(window_, screen_);
  bool holds = WaitUntil(covers, managed ? kManagedLimit : kPlacedLimit);
  if (!holds && managed && x11::MoveResize(window_, screen_))
    holds = WaitUntil(covers, kPlacedLimit);
  if (!holds) {
    SDL_Rect r{};
    ScreenRect(r, viewable);
    std::fprintf(stderr,
                 "display: the window did not take the screen: %dx%d at (%d, %d) of %dx%d at "
                 "(%d, %d)\n",
                 r.w, r.h, r.x, r.y, screen_.w, screen_.h, screen_.x, screen_.y);
  }
  Refresh();
  return holds;
}

void SdlWindow::LeaveScreen() {
  if (!screenTaken_) return;
  screenTaken_ = false;
  SDL_SetWindowFullscreen(window_, 0);
  // Where no window manager restores the window, SDL keeps reporting the
  // full-screen size: both the server's window and SDL's figures are put
  // back. A window manager puts the window back on its own; it is only told
  // the size again, never moved, so that its frame does not creep.
  const bool managed = !x11::IsX11(window_) || x11::HasWindowManager(window_);
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (w != windowed_.w || h != windowed_.h) SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
  if (!managed) x11::MoveResize(window_, windowed_);
  bool viewable = false;
  auto restored = [&] {
    SDL_Rect r;
    SDL_GetWindowSize(window_, &w, &h);
    return ScreenRect(r, viewable) && r.w == windowed_.w && r.h == windowed_.h &&
           w == windowed_.w && h == windowed_.h && (managed || SameRect(r, windowed_));
  };
  if (!WaitUntil(restored, managed ? kManagedLimit : kPlacedLimit))
    std::fprintf(stderr, "display: the window did not return to %dx%d\n", windowed_.w, windowed_.h);
  Refresh();
}

// ---------------------------------------------------------------------------
// The presenter: a streaming texture of the primary's size, scaled into the
// window between black bars when the sizes differ.

std::mutex g_presentersMutex;
std::vector<std::weak_ptr<SdlPresenter>> g_presenters;

class SdlPresenter final : public Presenter {
 public:
  static std::shared_ptr<SdlPresenter> Make(SdlWindow* window, int width, int height,
                                            const DisplayPixelFormat& format, int refreshRate) {
    if (window->Presenter()) return nullptr;
    SDL_Renderer* renderer = SDL_CreateRenderer(window->Sdl(), -1, 0);
    if (!renderer) {
      Complain("cannot make a renderer");
      return nullptr;
    }
    // Presentations follow the screen's refresh where the renderer can.
    SDL_RenderSetVSync(renderer, 1);
    SDL_Texture* texture = SDL_CreateTexture(renderer, SdlFormatOf(format),
                                             SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture) {
      Complain("cannot make the screen texture");
      SDL_DestroyRenderer(renderer);
      return nullptr;
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    SDL_RenderSetLogicalSize(renderer, width, height);
    auto p = std::shared_ptr<SdlPresenter>(
        new SdlPresenter(window, renderer, texture, width, height, format, refreshRate));
    window->SetPresenter(p.get());
    std::lock_guard<std::mutex> lock(g_presentersMutex);
    std::erase_if(g_presenters, [](const std::weak_ptr<SdlPresenter>& w) { return w.expired(); });
    g_presenters.push_back(p);
    return p;
  }

  ~SdlPresenter() override {
    if (window_) window_->SetPresenter(nullptr);
    if (!renderer_) return;
    if (OnThread()) {
      SDL_DestroyTexture(texture_);
      SDL_DestroyRenderer(renderer_);
    } else {
      std::lock_guard<std::mutex> lock(g_graveMutex);
      g_grave.emplace_back(renderer_, texture_);
    }
  }

  // The window goes: the renderer must go before it.
  void DropRenderer() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
  }

  SDL_Renderer* Renderer() const { return renderer_; }

  void MarkAllPending() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.Add(DisplayRect{0, 0, width_, height_});
    hasPending_ = true;
  }

  // Main thread: the pending part of the mailbox into the texture.
  bool Upload() {
    wakePosted_.store(false);
    ShownCount& shown = TheShownCount();
    // Every post counted here is already in the mailbox.
    const std::uint64_t posts = shown.posted.load();
    const bool uploaded = UploadPending();
    {
      std::lock_guard<std::mutex> hold(shown.mutex);
      if (shown.taken.load() < posts) shown.taken.store(posts);
    }
    shown.changed.notify_all();
    return uploaded;
  }

  bool UploadPending() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_ = false;
    if (!texture_) return false;
    if (!primed_) {
      // A new texture holds nothing defined; the image starts black.
      SDL_UpdateTexture(texture_, nullptr, image_.get(), pitch_);
      primed_ = true;
      changed_ = true;
    }
    const int bytes = format_.BytesPerPixel();
    return TakePending([&](const std::uint8_t* image, int pitch, const DisplayRect& r) {
      const SDL_Rect rect{r.left, r.top, r.Width(), r.Height()};
      SDL_UpdateTexture(texture_, &rect,
                        image + static_cast<std::ptrdiff_t>(r.top) * pitch + r.left * bytes, pitch);
      changed_ = true;
    });
  }

  void Render() {
    if (!renderer_) return;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  }

  void PresentIfPending() {
    // A frame that changed nothing is not presented again: the screen shows
    // it already (an idle game would otherwise redraw the window at every
    // frame).
    if (Upload() && changed_) {
      Render();
      SDL_RenderPresent(renderer_);
    }
  }

  void PresentAgain() {
    Upload();
    Render();
    if (renderer_) SDL_RenderPresent(renderer_);
  }

  bool Read(ShownImage& out) {
    if (!renderer_) return false;
    Upload();
    Render();
    // The whole output, bars included.
    SDL_RenderSetLogicalSize(renderer_, 0, 0);
    int w = 0, h = 0;
    bool ok = SDL_GetRendererOutputSize(renderer_, &w, &h) == 0 && w > 0 && h > 0;
    if (ok) {
      out.width = w;
      out.height = h;
      out.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
      ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, out.pixels.data(),
                                w * 4) == 0;
    }
    SDL_RenderSetLogicalSize(renderer_, width_, height_);
    SDL_RenderPresent(renderer_);
    return ok;
  }

  // The picture at its own size, as the renderer draws it: read back from
  // the window where it shows it unscaled, else drawn once more into a
  // target of that size.
  bool ReadPicture(ShownImage& out) {
    if (!renderer_) return false;
    Upload();
    Render();
    int w = 0, h = 0;
    bool ok = SDL_GetRendererOutputSize(renderer_, &w, &h) == 0;
    out.width = width_;
    out.height = height_;
    out.pixels.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    if (ok && w == width_ && h == height_) {
      ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, out.pixels.data(),
                                width_ * 4) == 0;
    } else if (ok) {
      SDL_Texture* target = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                              SDL_TEXTUREACCESS_TARGET, width_, height_);
      ok = target && SDL_SetRenderTarget(renderer_, target) == 0;
      if (ok) {
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, out.pixels.data(),
                                  width_ * 4) == 0;
        SDL_SetRenderTarget(renderer_, nullptr);
        Render();
      }
      if (target) SDL_DestroyTexture(target);
    }
    SDL_RenderPresent(renderer_);
    return ok;
  }

 protected:
  void AfterPost(bool /*showNow*/) override {
    TheShownCount().posted.fetch_add(1);
    if (OnThread()) {
      PresentIfPending();
      return;
    }
    if (wakePosted_.exchange(true)) return;
    SDL_Event e{};
    e.type = TheVideo().wakeType.load();
    if (e.type == 0 || SDL_PushEvent(&e) < 0) wakePosted_.store(false);
  }

  bool PresentsHere() const override { return OnThread(); }

 private:
  SdlPresenter(SdlWindow* window, SDL_Renderer* renderer, SDL_Texture* texture, int width,
               int height, const DisplayPixelFormat& format, int refreshRate)
      : Presenter(width, height, format, refreshRate),
        window_(window),
        renderer_(renderer),
        texture_(texture) {}

  SdlWindow* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_;
  std::atomic<bool> wakePosted_{false};
  bool primed_ = false;   // the texture has received the whole image once
  bool changed_ = false;  // the last upload changed the texture
};

SdlWindow::~SdlWindow() {
  if (!OnThread()) {
    std::fprintf(stderr, "display: a window was let go of off the main thread and is left open\n");
    return;
  }
  if (presenter_) presenter_->DropRenderer();
  DisposeGrave();
  SDL_DestroyWindow(window_);
  ReleaseVideo();
}

std::vector<std::shared_ptr<SdlPresenter>> LivePresenters() {
  std::vector<std::shared_ptr<SdlPresenter>> live;
  std::lock_guard<std::mutex> lock(g_presentersMutex);
  for (auto& w : g_presenters)
    if (auto p = w.lock()) live.push_back(std::move(p));
  return live;
}

// ---------------------------------------------------------------------------
// The display object.

constexpr int kVirtualModes[][2] = {{1024, 576}, {1024, 768}};

class SdlDevice final : public DeviceBase {
 public:
  static std::shared_ptr<SdlDevice> Make() {
    if (!AcquireVideo()) return nullptr;
    return std::shared_ptr<SdlDevice>(new SdlDevice);
  }

  ~SdlDevice() override {
    LeaveFullScreen();
    ReleaseVideo();
  }

  std::vector<DisplayMode> EnumDisplayModes() override {
    std::vector<DisplayMode> modes;
    if (!OnThread()) return modes;
    const int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
      AddOnce(modes, ModeOf(m));
    }
    // The game's own sizes, served as the desktop scaled between bars where
    // the screen has no such mode.
    for (const auto& size : kVirtualModes) {
      DisplayMode v;
      v.width = size[0];
      v.height = size[1];
      v.format = DisplayFormatXrgb8888();
      AddOnce(modes, v);
    }
    return modes;
  }

  bool GetDesktopMode(DisplayMode& out) override {
    if (!OnThread()) return false;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
    out = ModeOf(m);
    return true;
  }

  bool SetCooperativeLevel(Window* window, bool fullScreen) override {
    auto* w = dynamic_cast<SdlWindow*>(window);
    if (!OnThread() || !w) return false;
    if (window != window_ || !fullScreen) LeaveFullScreen();
    window_ = window;
    fullScreen_ = fullScreen;
    return true;
  }

  bool SetDisplayMode(int width, int height, int bitCount, int refreshRate) override {
    auto* w = dynamic_cast<SdlWindow*>(window_);
    if (!OnThread() || !w || !fullScreen_ || CurrentFaults().refuseDisplayMode) return false;
    DisplayMode chosen;
    bool listed = false;
    for (const DisplayMode& m : EnumDisplayModes()) {
      if (m.width == width && m.height == height &&
          static_cast<int>(m.format.bitCount) == bitCount) {
        chosen = m;
        listed = true;
        break;
      }
    }
    if (!listed) return false;
    SDL_DisplayMode exact{};
    const bool own = ScreenMode(width, height, bitCount, refreshRate, exact);
    if (own) {
      chosen.refreshRate = exact.refresh_rate;
    } else {
      DisplayMode desktop;
      if (GetDesktopMode(desktop)) chosen.refreshRate = desktop.refreshRate;
    }
    if (!w->TakeScreen(own ? &exact : nullptr)) return false;
    mode_ = chosen;
    modeSet_ = true;
    return true;
  }

 protected:
  std::shared_ptr<Presenter> MakePresenter(int width, int height, const DisplayPixelFormat& format,
                                           int refreshRate) override {
    auto* w = dynamic_cast<SdlWindow*>(window_);
    if (!OnThread() || !w) return nullptr;
    auto presenter = SdlPresenter::Make(w, width, height, format, refreshRate);
    // Making the renderer can give the window a new one in its place.
    if (presenter && modeSet_ && !w->HoldScreen()) return nullptr;
    return presenter;
  }

 private:
  SdlDevice() = default;

  static void AddOnce(std::vector<DisplayMode>& modes, const DisplayMode& m) {
    for (const DisplayMode& have : modes)
      if (have.width == m.width && have.height == m.height && have.format == m.format) return;
    modes.push_back(m);
  }

  // A mode of the screen itself of this size and bit count: the refresh
  // rate asked for, else the first (SDL lists the fastest first). A size
  // SDL leaves open (0 x 0: any size, as its stand-in drivers list) is no
  // mode of the screen.
  static bool ScreenMode(int width, int height, int bitCount, int refreshRate,
                         SDL_DisplayMode& out) {
    bool found = false;
    const int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w != width || m.h != height ||
          static_cast<int>(8 * SDL_BYTESPERPIXEL(m.format)) != bitCount)
        continue;
      if (!found || (refreshRate > 0 && m.refresh_rate == refreshRate)) out = m;
      found = true;
    }
    return found;
  }

  void LeaveFullScreen() {
    if (!modeSet_) return;
    modeSet_ = false;
    if (auto* w = dynamic_cast<SdlWindow*>(window_); w && OnThread()) w->LeaveScreen();
  }
};

}  // namespace

std::shared_ptr<DisplayDevice> CreateSdlDevice() {
  return SdlDevice::Make();
}

std::unique_ptr<Window> CreateSdlWindow(const WindowParams& params) {
  return SdlWindow::Make(params);
}

bool ReadSdlShownImage(ShownImage& out) {
  if (!OnThread()) return false;
  auto live = LivePresenters();
  return !live.empty() && live.front()->Read(out);
}

void SdlPresentPending() {
  if (!OnThread()) return;
  DisposeGrave();
  for (auto& p : LivePresenters()) p->PresentIfPending();
}

void SdlPresentExposed() {
  if (!OnThread()) return;
  for (auto& p : LivePresenters()) p->PresentAgain();
}

bool SdlWaitShown(Clock::time_point deadline) {
  if (OnThread()) return true;  // the main thread presents; it never waits for itself
  ShownCount& shown = TheShownCount();
  const std::uint64_t target = shown.posted.load();
  std::unique_lock<std::mutex> hold(shown.mutex);
  return shown.changed.wait_until(hold, deadline, [&] { return shown.taken.load() >= target; });
}

bool SdlOnDisplayThread() {
  return OnThread();
}

std::uint32_t SdlWakeEventType() {
  return TheVideo().wakeType.load();
}

}  // namespace display

bool HandleDisplayEvent(const SDL_Event& event) {
  const std::uint32_t wake = display::SdlWakeEventType();
  if (wake != 0 && event.type == wake) {
    PresentPending();
    return true;
  }
  if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                        event.window.event == SDL_WINDOWEVENT_RESTORED))
    PresentExposed();
  return false;
}

SDL_Window* SdlWindowOf(Window* window) {
  auto* w = dynamic_cast<display::SdlWindow*>(window);
  return w ? w->Sdl() : nullptr;
}

SDL_Renderer* SdlRendererForTesting() {
  if (!display::OnThread()) return nullptr;
  auto live = display::LivePresenters();
  return live.empty() ? nullptr : live.front()->Renderer();
}

bool ReadScreenForTesting(Window* window, ShownImage& out) {
  SDL_Window* w = SdlWindowOf(window);
  return display::OnThread() && w && x11::ReadScreen(w, out);
}

bool ReadPictureForTesting(ShownImage& out) {
  if (!display::OnThread()) return false;
  auto live = display::LivePresenters();
  return !live.empty() && live.front()->ReadPicture(out);
}

bool ScreenRectForTesting(Window* window, SDL_Rect& out) {
  SDL_Window* w = SdlWindowOf(window);
  bool viewable = false;
  return display::OnThread() && w && x11::WindowRect(w, out, viewable) && viewable;
}

bool UploadMailboxForTesting() {
  if (!display::OnThread()) return false;
  auto live = display::LivePresenters();
  if (live.empty()) return false;
  live.front()->MarkAllPending();
  return live.front()->Upload();
}

}  // namespace platform
