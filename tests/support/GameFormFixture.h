// The main window on the headless backends, driven by a scripted clock: a
// data folder of its own with the pictures the window loads (Cursor.png: 8
// coloured cells, opaque in their top-left 16 x 24; Wait.bmp: 12 frames of
// one colour each), a per-test settings folder, the start-up globals reset,
// a timer whose events fire only when the test fires them (each one moves
// the tick count's clock by the timer's period), and frame steps whose wait
// for the next tick is played on that clock instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "platform/Application.h"
#include "platform/Backend.h"
#include "platform/Display.h"
#include "platform/Displaymem.h"
#include "platform/Joystick.h"
#include "platform/Keystate.h"
#include "platform/Process.h"
#include "platform/Tickcount.h"
#include "platform/Timerscript.h"
#include "support/BmpFixture.h"
#include "support/PanelFixture.h"
#include "support/PngFixture.h"
#include "support/Tempfolder.h"

namespace gameform {

// Sets an environment variable for the fixture's life and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Cell k's colour (0x00RRGGBB) and its opaque part.
inline std::uint32_t CursorColour(int k) {
  return static_cast<std::uint32_t>((20 + 30 * k) << 16 | (250 - 20 * k) << 8 | (100 + 10 * k));
}
inline bool CursorOpaque(int cx, int cy) {
  return cx < 16 && cy < 24;
}
inline std::vector<unsigned char> CursorPng(int w = 256, int h = 32) {
  testpng::Spec spec;
  spec.width = w;
  spec.height = h;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  return testpng::Make(spec, [](int x, int y, int c) -> unsigned {
    const std::uint32_t rgb = CursorColour(x / 32);
    if (c == 3) return CursorOpaque(x % 32, y) ? 255u : 0u;
    return (rgb >> (16 - 8 * c)) & 0xFF;
  });
}

// Frame n's colour.
inline std::uint32_t WaitColour(int n) {
  return static_cast<std::uint32_t>((10 + 15 * n) << 16 | 100 << 8 | (200 - 10 * n));
}
inline std::vector<unsigned char> WaitBmp(int w = 189, int h = 372) {
  testbmp::Spec spec;
  spec.width = w;
  spec.height = h;
  spec.bitCount = 24;
  return testbmp::Make(spec, [](int, int y, int c) -> unsigned char {
    const std::uint32_t rgb = WaitColour(y / 31);
    return static_cast<unsigned char>(rgb >> (8 * c));  // B, G, R
  });
}

inline platform::DisplayMode Mode(int w, int h, int bits = 32) {
  platform::DisplayMode m;
  m.width = w;
  m.height = h;
  m.refreshRate = 60;
  m.format = bits == 16 ? platform::DisplayFormatRgb565() : platform::DisplayFormatXrgb8888();
  return m;
}

inline std::atomic<std::uint32_t> g_clockMs{0};
inline std::uint32_t ScriptedClock() {
  return g_clockMs.load();
}

// The frame-pump thread of a test: it pumps the window's frames in every
// draw state until it is terminated. The window makes it (through
// SetGameThreadHooks with MakePumpThread) and joins it when it hides.
class PumpThread : public TThread {
 public:
  static inline std::atomic<int> frames{0};
  static inline std::atomic<bool> pumping{false};
  ~PumpThread() override {
    Terminate();
    Resume();
    WaitFor();
  }

 protected:
  void Execute() override {
    while (!Terminated()) {
      pumping = true;
      GameForm->FrameStep(this);
      ++frames;
    }
    pumping = false;
  }
};

inline TThread* MakePumpThread() {
  return new PumpThread;
}

class GameFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SelectBackends(platform::BackendKind::Headless);
    platform::ResetHeadlessDisplay();
    platform::SetHeadlessVBlankManual(true);
    platform::SetDisplayFaultsForTesting({});
    platform::ResetKeyStateForTesting();
    platform::ResetJoystickForTesting();
    platform::ResetApplicationScriptForTesting();
    Application->Initialize();
    Application->SetTitle("Velda");
    ScreenMode = 2;
    FullScreenHeight = 768;
    ShowFps = false;
    CaptureEnable = false;
    GameBitDepth = bdNone;
    FullScreenDepth = bdNone;
    Has576Mode = false;
    HasLetterboxMode = false;
    g_clockMs.store(100000);
    platform::SetTickCountSource(&ScriptedClock);
    TGameForm::SetTimerServiceForTesting(&timer);
    SetGameThreadHooks({});
    cwd_ = platform::CurrentDirectory();
    dataEnv_ = std::make_unique<ScopedEnv>("VN_DATA_DIR", folder_.path());
    xdgEnv_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", folder_.path() + "/home");
    WritePictures(CursorPng(), WaitBmp());
  }

  void TearDown() override {
    owner_.reset();  // the test's panels go before the root panel
    form_.reset();
    SetGameThreadHooks({});
    TGameForm::SetTimerServiceForTesting(nullptr);
    platform::SetTickCountSource(nullptr);
    platform::SetDisplayFaultsForTesting({});
    platform::ResetHeadlessDisplay();
    platform::ResetKeyStateForTesting();
    platform::ResetApplicationScriptForTesting();
    platform::SetCurrentDirectory(cwd_);
    xdgEnv_.reset();
    dataEnv_.reset();
    ScreenMode = 2;
    FullScreenHeight = 768;
    ShowFps = false;
  }

  void WritePictures(const std::vector<unsigned char>& cursor,
                     const std::vector<unsigned char>& wait) {
    folder_.Write("Trial_Pak/Cursor.png", std::string(cursor.begin(), cursor.end()));
    folder_.Write("Trial_Pak/Wait.bmp", std::string(wait.begin(), wait.end()));
  }
  void WriteIni(const std::string& text) {
    folder_.Write("home/MIREZA/VeldaTrial/VeldaTrial.ini", text);
  }

  // The window, probed and created, on an application that runs anew.
  TGameForm& MakeForm() {
    form_.reset();
    platform::ResetApplicationScriptForTesting();
    Application->Initialize();
    form_ = std::make_unique<TGameForm>(nullptr);
    form_->SetFrameWaitForTesting([this](int mode) { PlayWait(mode); });
    return *form_;
  }
  // Made and shown, with the application active and its events handled.
  TGameForm& ShowForm() {
    MakeForm();
    return ShowMadeForm();
  }
  TGameForm& ShowMadeForm() {
    platform::ScriptFocus(true);
    form_->Show();
    Application->ProcessMessages();
    return *form_;
  }
  // A panel of one colour under the root panel; the test owns it.
  TLuRGBPanel* AddPanel(int x, int y, int w, int h, std::uint32_t colour) {
    if (!owner_) owner_ = std::make_unique<TComponent>(nullptr);
    pictures_.push_back(paneltest::MakeBits(w, h, colour));
    TLuRGBPanel* p = paneltest::MakePanel(owner_.get(), "P", nullptr, x, y, w, h);
    p->SetImage(pictures_.back().get());
    form_->AttachPanel(p);
    p->Create();
    return p;
  }

  // Timer events, each period ms later on the tick count's clock.
  void FireTimer(int events) {
    for (int i = 0; i < events; ++i) {
      g_clockMs.fetch_add(static_cast<std::uint32_t>(form_->GetTimerPeriod()));
      timer.Fire();
    }
  }
  // The wait of a frame step on the scripted clock: modes 0 and 1 until the
  // next tick (at most 100 ms), modes 2 and 3 a 3 ms sleep.
  void PlayWait(int mode) {
    const int period = form_->GetTimerPeriod();
    if (mode < 2) {
      const int before = form_->PendingTicks();
      for (int ms = 0; ms < 100; ms += period) {
        FireTimer(1);
        if (form_->PendingTicks() > before) return;
      }
      return;
    }
    sleptMs_ += 3;
    while (sleptMs_ >= period) {
      sleptMs_ -= period;
      FireTimer(1);
    }
  }
  // One frame step, then the headless screen's vertical blank.
  void Step() {
    form_->FrameStep(nullptr);
    platform::StepHeadlessVBlank();
  }

  // The picture on the screen.
  platform::ShownImage Shown() {
    platform::ShownImage img;
    EXPECT_TRUE(platform::ReadShownImageForTesting(img));
    return img;
  }

  platform::ScriptedTimerService timer{{10, 1000000}};
  testsupport::Tempfolder folder_;
  std::unique_ptr<TGameForm> form_;
  std::unique_ptr<TComponent> owner_;
  std::vector<std::unique_ptr<TLuRGBBits>> pictures_;
  int sleptMs_ = 0;

 private:
  std::string cwd_;
  std::unique_ptr<ScopedEnv> dataEnv_;
  std::unique_ptr<ScopedEnv> xdgEnv_;
};

}  // namespace gameform
