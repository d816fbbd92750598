// The display device on the real (SDL) backend: under SDL's dummy video
// driver with the software renderer, and (XvfbDisplay, run by its own CTest
// entry under xvfb-run at 1920 x 1080) on an X server.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

#include "devices/Luddraw.h"
#include "platform/Backend.h"
#include "platform/Displaysdl.h"
#include "platform/Window.h"

namespace {

using DirectX::TDDraw;
using DirectX::TDSurface;

// The main loop's part: present whatever the display wakes it for.
void PumpUntil(const std::atomic<bool>& done) {
  while (!done.load()) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 5)) platform::HandleDisplayEvent(e);
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) platform::HandleDisplayEvent(e);
}

// `img` shows the drawing surface at (ox, oy), unscaled.
::testing::AssertionResult HoldsDrawing(TDDraw& dd, const platform::ShownImage& img, int ox,
                                        int oy) {
  TDSurface* s = dd.DrawingSurface();
  if (ox < 0 || oy < 0 || img.width < ox + s->Width() || img.height < oy + s->Height())
    return ::testing::AssertionFailure() << "shown " << img.width << "x" << img.height;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(s->Width()) * s->Height());
  s->GetPat(0, 0, s->Width(), s->Height(), reinterpret_cast<unsigned char*>(pixels.data()));
  for (int y = 0; y < s->Height(); ++y)
    for (int x = 0; x < s->Width(); ++x)
      if ((pixels[static_cast<std::size_t>(y) * s->Width() + x] & 0xFFFFFF) !=
          img.At(ox + x, oy + y))
        return ::testing::AssertionFailure() << "differs at " << x << "," << y;
  return ::testing::AssertionSuccess();
}

// The renderer shows the drawing surface at (ox, oy), unscaled, once the
// pending page is presented.
::testing::AssertionResult ShowsDrawingNow(TDDraw& dd, int ox, int oy) {
  platform::PresentPending();
  platform::ShownImage img;
  if (!platform::ReadShownImageForTesting(img))
    return ::testing::AssertionFailure() << "nothing shown";
  return HoldsDrawing(dd, img, ox, oy);
}

// An X server takes window and mode changes in its own time, so a check is
// repeated, boundedly, while the main loop goes on serving events.
template <class Check>
::testing::AssertionResult Eventually(Check check) {
  ::testing::AssertionResult result = check();
  for (int tries = 0; !result && tries < 100; ++tries) {
    SDL_Delay(50);
    SDL_Event e;
    while (SDL_PollEvent(&e)) platform::HandleDisplayEvent(e);
    result = check();
  }
  return result;
}

::testing::AssertionResult ShowsDrawing(TDDraw& dd, int ox, int oy) {
  return Eventually([&] { return ShowsDrawingNow(dd, ox, oy); });
}

// What the X server itself shows: the window's client area has the drawing
// surface's size and shows it unscaled (a window, or full screen in the
// screen's own mode).
::testing::AssertionResult ScreenShowsDrawing(TDDraw& dd, platform::Window* window) {
  return Eventually([&]() -> ::testing::AssertionResult {
    platform::PresentPending();
    SDL_Rect r;
    if (!platform::ScreenRectForTesting(window, r))
      return ::testing::AssertionFailure() << "the window is not on the screen";
    TDSurface* s = dd.DrawingSurface();
    if (r.w != s->Width() || r.h != s->Height())
      return ::testing::AssertionFailure()
             << "the window is " << r.w << "x" << r.h << " at " << r.x << "," << r.y;
    platform::ShownImage screen;
    if (!platform::ReadScreenForTesting(window, screen))
      return ::testing::AssertionFailure() << "the screen cannot be read";
    return HoldsDrawing(dd, screen, r.x, r.y);
  });
}

// Full screen in a smaller mode of the game's: the window covers the whole
// screen, by the server's figures and by what the renderer draws, and the
// picture (all one colour) fills its middle, scaled, between black bars.
::testing::AssertionResult ShowsLetterbox(platform::Window* window, int width, int height,
                                          std::uint32_t colour) {
  auto check = [&](const platform::ShownImage& img) -> ::testing::AssertionResult {
    // Bars at the sides when the screen is wider than the picture, else
    // above and below; a few pixels off every edge, where scaling blends.
    const bool sides =
        static_cast<long>(img.width) * height > static_cast<long>(img.height) * width;
    const int shown = sides ? width * img.height / height : height * img.width / width;
    const int across = sides ? img.width : img.height;
    const int along = sides ? img.height : img.width;
    const int from = (across - shown) / 2, to = from + shown;
    for (int a : {0, along / 2, along - 1})
      for (int b : {0, from - 5, from + 5, across / 2, to - 5, to + 5, across - 1}) {
        const bool bar = b < from || b >= to;
        const std::uint32_t p = sides ? img.At(b, a) : img.At(a, b);
        if (p != (bar ? 0u : colour))
          return ::testing::AssertionFailure() << (bar ? "bar" : "picture") << " at " << b
                                               << " across, " << a << " along is " << std::hex << p;
      }
    return ::testing::AssertionSuccess();
  };
  return Eventually([&]() -> ::testing::AssertionResult {
    platform::PresentPending();
    platform::ShownImage rendered, screen;
    if (!platform::ReadShownImageForTesting(rendered))
      return ::testing::AssertionFailure() << "nothing rendered";
    if (!platform::ReadScreenForTesting(window, screen))
      return ::testing::AssertionFailure() << "the screen cannot be read";
    SDL_Rect r;
    if (!platform::ScreenRectForTesting(window, r) || r.x != 0 || r.y != 0 || r.w != screen.width ||
        r.h != screen.height)
      return ::testing::AssertionFailure()
             << "the window is " << r.w << "x" << r.h << " at " << r.x << "," << r.y;
    if (rendered.width != screen.width || rendered.height != screen.height)
      return ::testing::AssertionFailure()
             << "rendered " << rendered.width << "x" << rendered.height;
    if (auto result = check(rendered); !result) return result << " (rendered)";
    return check(screen) << " (on the screen)";
  });
}

// Random boxes on the drawing surface.
void DrawBoxes(TDSurface* s, std::mt19937& rng, int count) {
  for (int i = 0; i < count; ++i) {
    const int x = static_cast<int>(rng() % static_cast<unsigned>(s->Width()));
    const int y = static_cast<int>(rng() % static_cast<unsigned>(s->Height()));
    const int w = 1 + static_cast<int>(rng() % 120), h = 1 + static_cast<int>(rng() % 90);
    s->BoxFill(x, y, x + w - 1, y + h - 1, rng() & 0xFFFFFF);
  }
}

// Frames of random rectangles drawn and presented from another thread while
// this one runs the main loop.
void DirtyFramesFromAWorker(TDDraw& dd, int frames) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    TDSurface* s = dd.DrawingSurface();
    std::mt19937 rng(5);
    for (int f = 0; f < frames; ++f) {
      RvRectSet changed;
      for (int i = 0; i < 6; ++i) {
        const int x = static_cast<int>(rng() % static_cast<unsigned>(s->Width()));
        const int y = static_cast<int>(rng() % static_cast<unsigned>(s->Height()));
        const int w = 1 + static_cast<int>(rng() % 120), h = 1 + static_cast<int>(rng() % 90);
        s->BoxFill(x, y, x + w - 1, y + h - 1, rng() & 0xFFFFFF);
        changed.UnionRect(RvRect(x, y, x + w, y + h));
      }
      dd.FlipModifyRect(changed);
    }
    done.store(true);
  });
  PumpUntil(done);
  worker.join();
}

class SdlDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!UseDriver()) GTEST_SKIP() << "no display to run on";
    platform::SelectBackends(platform::BackendKind::Real);
    form_ = std::make_unique<TWinControl>(nullptr);
    form_->SetClientSize(1024, 576);
    dd_ = new TDDraw(form_.get());
  }
  void TearDown() override { form_.reset(); }

  virtual bool UseDriver() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    return true;
  }

  bool Enable(bool fullScreen, RvScreenSize size) {
    dd_->SetScreenSize(size);
    dd_->SetBitDepth(bd32);
    dd_->SetFullScreen(fullScreen);
    dd_->SetBackType(DirectX::btSystem);
    dd_->SetEnabled(true);
    // The main window shows itself; in full screen the display shows it.
    if (!fullScreen) form_->Show();
    return dd_->Enabled();
  }

  std::unique_ptr<TWinControl> form_;
  TDDraw* dd_ = nullptr;
};

TEST_F(SdlDisplay, ModesAreCountedInBytesAndTheGameSizesAreAdded) {
  TDDraw probe(nullptr);
  rv_vector<DirectX::TDisplayMode> modes;
  probe.ENumDisplayModes(&modes, true);
  auto listed = [&](RvScreenSize size) {
    for (const auto& m : modes)
      if (m.size == size && m.depth == bd32 && m.format == pf32_888) return true;
    return false;
  };
  EXPECT_TRUE(listed(ss1024x768)) << "the dummy screen's own 4-byte mode is 32-bit";
  EXPECT_TRUE(listed(ss1024x576)) << "added";
  EXPECT_EQ(probe.DesktopBitDepth(), bd32);
}

TEST_F(SdlDisplay, AWorkerPresentsWhileTheMainThreadShows) {
  struct Case {
    const char* what;
    bool fullScreen;
    int oy;  // the dummy screen is 1024 x 768: full screen puts the picture between bars
  } cases[] = {{"window", false, 0}, {"full screen, three buffers", true, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_TRUE(Enable(c.fullScreen, ss1024x576));
    EXPECT_EQ(dd_->BufferCount(), c.fullScreen ? 3 : 0);
    DirtyFramesFromAWorker(*dd_, 40);
    EXPECT_TRUE(ShowsDrawing(*dd_, 0, c.oy));
  }
}

// SDL's dummy driver, like an X server without a window manager, leaves
// the window at the full-screen size when full screen ends.
TEST_F(SdlDisplay, TheWindowKeepsItsSizeThroughFullScreen) {
  ASSERT_TRUE(Enable(true, ss1024x576));
  dd_->SetEnabled(false);
  ASSERT_TRUE(Enable(false, ss1024x576));
  EXPECT_EQ(form_->ClientWidth(), 1024);
  EXPECT_EQ(form_->ClientHeight(), 576);
  std::mt19937 rng(3);
  DrawBoxes(dd_->DrawingSurface(), rng, 20);
  dd_->Flip();
  EXPECT_TRUE(ShowsDrawingNow(*dd_, 0, 0));
  platform::ShownImage img;
  ASSERT_TRUE(platform::ReadShownImageForTesting(img));
  EXPECT_EQ(img.width, 1024);
  EXPECT_EQ(img.height, 576);
}

TEST_F(SdlDisplay, ABlockedPresenterDoesNotHoldTheFlipPastItsBound) {
  ASSERT_TRUE(Enable(true, ss1024x576));
  TDSurface* s = dd_->DrawingSurface();
  // The main thread presents nothing while the worker flips: each waiting
  // flip gives up after two refresh periods.
  std::chrono::steady_clock::duration longest{};
  std::thread worker([&] {
    for (int f = 0; f < 8; ++f) {
      s->BoxFill(0, 0, 100, 100, 0x101010u * (f + 1));
      RvRectSet changed;
      changed.UnionRect(RvRect(0, 0, 101, 101));
      const auto start = std::chrono::steady_clock::now();
      dd_->FlipModifyRect(changed);
      longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
  });
  worker.join();
  EXPECT_LT(longest, std::chrono::seconds(2));
  EXPECT_TRUE(ShowsDrawing(*dd_, 0, 96)) << "the newest page took the pending one's place";
}

// ---------------------------------------------------------------------------
// On an X server.

class XvfbDisplay : public SdlDisplay {
 protected:
  // The X11 driver's helpers (D-Bus and the like) are let go of only by a
  // whole SDL_Quit, which the program's main loop makes at its end.
  void TearDown() override {
    SdlDisplay::TearDown();
    SDL_Quit();
  }

  // Where a screen is named these run and fail when it does not answer:
  // the display layer itself waits for a server that is not ready yet.
  bool UseDriver() override {
    if (!std::getenv("VN_XVFB_TESTS") || !std::getenv("DISPLAY")) return false;
    unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_RENDER_DRIVER", "software", 1);
    return true;
  }
};

// SDL falls back to a driver that shows nothing when the screen it is given
// does not answer: the display refuses it, so that the game does not run
// unseen, and says why. It runs with the X server's tests, whose entry does
// not count the X11 driver's leavings as leaks: SDL 2.26 keeps a D-Bus block
// after a try that it has no way to free.
TEST_F(XvfbDisplay, AScreenThatDoesNotAnswerIsNotStoodInFor) {
  if (access("/dev/dri", F_OK) == 0) GTEST_SKIP() << "a console display could answer";
  const char* had = std::getenv("DISPLAY");
  const std::string display = had ? had : "";
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", ":4242", 1);  // no server there
  testing::internal::CaptureStderr();
  std::shared_ptr<platform::DisplayDevice> device = platform::DisplayDevice::Create();
  const std::string err = testing::internal::GetCapturedStderr();
  if (had)
    setenv("DISPLAY", display.c_str(), 1);
  else
    unsetenv("DISPLAY");
  UseDriver();
  EXPECT_EQ(device, nullptr);
  EXPECT_NE(err.find("no screen answered"), std::string::npos) << err;
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(XvfbDisplay, DirtyFramesFromAWorkerReachTheScreen) {
  struct Case {
    const char* what;
    bool fullScreen;
    RvScreenSize size;
    int count;
  } cases[] = {
      {"the screen's own mode, three buffers", true, ss1920x1080, 3},
      {"a window", false, ss1024x576, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_TRUE(Enable(c.fullScreen, c.size));
    EXPECT_EQ(dd_->BufferCount(), c.count);
    DirtyFramesFromAWorker(*dd_, 120);
    EXPECT_TRUE(ShowsDrawing(*dd_, 0, 0));
    EXPECT_TRUE(ScreenShowsDrawing(*dd_, form_->Handle()));
  }
}

TEST_F(XvfbDisplay, ALetterboxedModeFillsTheDesktopBetweenBlackBars) {
  ASSERT_TRUE(Enable(true, ss1024x768));
  TDSurface* s = dd_->DrawingSurface();
  s->BoxFill(0, 0, 1023, 767, 0x00C08040);
  dd_->Flip();
  // 1024 x 768 scaled by 1080 / 768 is 1440 wide: bars of 240 at each side.
  EXPECT_TRUE(ShowsLetterbox(form_->Handle(), 1024, 768, 0x00C08040));
}

// A player's mode switches, as the main window makes them: the device let
// go of, new properties, enabled again. The window comes back where it was,
// in its own size, by the server's figures and by SDL's.
TEST_F(XvfbDisplay, TheWindowComesBackFromFullScreen) {
  struct Case {
    const char* what;
    RvScreenSize size;
    bool letterboxed;
  } cases[] = {
      {"the screen's own mode", ss1920x1080, false},
      {"a letterboxed mode", ss1024x768, true},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_TRUE(Enable(false, ss1024x576));
    DrawBoxes(dd_->DrawingSurface(), rng, 20);
    dd_->Flip();
    ASSERT_TRUE(ScreenShowsDrawing(*dd_, form_->Handle()));
    SDL_Rect before{}, after{};
    ASSERT_TRUE(platform::ScreenRectForTesting(form_->Handle(), before));

    dd_->SetEnabled(false);
    ASSERT_TRUE(Enable(true, c.size));
    TDSurface* s = dd_->DrawingSurface();
    if (c.letterboxed) {
      s->BoxFill(0, 0, s->Width() - 1, s->Height() - 1, 0x00306090);
      dd_->Flip();
      EXPECT_TRUE(ShowsLetterbox(form_->Handle(), s->Width(), s->Height(), 0x00306090));
    } else {
      DrawBoxes(s, rng, 20);
      dd_->Flip();
      EXPECT_TRUE(ScreenShowsDrawing(*dd_, form_->Handle()));
    }

    dd_->SetEnabled(false);
    ASSERT_TRUE(Enable(false, ss1024x576));
    EXPECT_EQ(form_->ClientWidth(), 1024);
    EXPECT_EQ(form_->ClientHeight(), 576);
    DrawBoxes(dd_->DrawingSurface(), rng, 20);
    dd_->Flip();
    EXPECT_TRUE(ShowsDrawing(*dd_, 0, 0));
    EXPECT_TRUE(ScreenShowsDrawing(*dd_, form_->Handle()));
    ASSERT_TRUE(platform::ScreenRectForTesting(form_->Handle(), after));
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
  }
}

}  // namespace
