// The display device on the real (SDL) backend: under SDL's dummy video
// driver with the software renderer, and (XvfbDisplay, run by its own CTest
// entry under xvfb-run at 1920 x 1080) on an X server.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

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

// The screen shows the drawing surface at (ox, oy), unscaled, once the
// pending page is presented.
::testing::AssertionResult ShowsDrawingNow(TDDraw& dd, int ox, int oy) {
  platform::PresentPending();
  platform::ShownImage img;
  if (!platform::ReadShownImageForTesting(img))
    return ::testing::AssertionFailure() << "nothing shown";
  TDSurface* s = dd.DrawingSurface();
  if (img.width < ox + s->Width() || img.height < oy + s->Height())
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

// An X server takes window and mode changes in its own time, so the check is
// repeated, boundedly, while the main loop goes on serving events.
::testing::AssertionResult ShowsDrawing(TDDraw& dd, int ox, int oy) {
  ::testing::AssertionResult result = ShowsDrawingNow(dd, ox, oy);
  for (int tries = 0; !result && tries < 100; ++tries) {
    SDL_Delay(50);
    SDL_Event e;
    while (SDL_PollEvent(&e)) platform::HandleDisplayEvent(e);
    result = ShowsDrawingNow(dd, ox, oy);
  }
  return result;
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

  bool UseDriver() override {
    if (!std::getenv("VN_XVFB_TESTS")) return false;
    unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_RENDER_DRIVER", "software", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
  }
};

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
  }
}

TEST_F(XvfbDisplay, ALetterboxedModeFillsTheDesktopBetweenBlackBars) {
  ASSERT_TRUE(Enable(true, ss1024x768));
  TDSurface* s = dd_->DrawingSurface();
  s->BoxFill(0, 0, 1023, 767, 0x00C08040);
  dd_->Flip();
  // The X server resizes the window to the desktop in its own time; on a
  // loaded machine the first presentation can still see the old size.
  platform::ShownImage img;
  for (int tries = 0; tries < 100; ++tries) {
    SDL_PumpEvents();
    platform::PresentPending();
    platform::PresentExposed();
    ASSERT_TRUE(platform::ReadShownImageForTesting(img));
    if (img.width == 1920) break;
    SDL_Delay(50);
  }
  ASSERT_EQ(img.width, 1920);
  ASSERT_EQ(img.height, 1080);
  // 1024 x 768 scaled by 1080 / 768 is 1440 wide: bars of 240 at each side.
  for (int y : {0, 540, 1079}) {
    EXPECT_EQ(img.At(0, y), 0u);
    EXPECT_EQ(img.At(235, y), 0u);
    EXPECT_EQ(img.At(1685, y), 0u);
    EXPECT_EQ(img.At(1919, y), 0u);
    EXPECT_EQ(img.At(245, y), 0x00C08040u);
    EXPECT_EQ(img.At(960, y), 0x00C08040u);
    EXPECT_EQ(img.At(1675, y), 0x00C08040u);
  }
}

}  // namespace
