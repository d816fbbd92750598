// The main window on the real backends, on an X server (its own CTest entry
// runs it under xvfb-run, with SDL's dummy audio and message boxes that
// only log): shown in a window, frames pumped in state 3 by a frame-pump
// thread, a screenshot by Alt+Sys Req, Alt+Enter to full screen and back,
// closed by its close button.
// Without that entry it skips.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Displaysdl.h"
#include "support/GameFormFixture.h"

namespace {

using gameform::CursorPng;
using gameform::MakePumpThread;
using gameform::PumpThread;
using gameform::ScopedEnv;
using gameform::WaitBmp;

void Push(const SDL_Event& e) {
  SDL_Event copy = e;
  SDL_PushEvent(&copy);
}

void PushWindowEvent(Uint32 window, SDL_WindowEventID what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = static_cast<Uint8>(what);
  Push(e);
}

void PushAltEnter(Uint32 window) {
  SDL_Event e{};
  e.key.windowID = window;
  e.key.keysym.sym = SDLK_RETURN;
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  e.key.keysym.mod = KMOD_LALT;
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  Push(e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  Push(e);
}

// Alt+Print Screen as X servers give it: the Sys Req key.
void PushAltSysReq(Uint32 window) {
  SDL_Event e{};
  e.key.windowID = window;
  e.key.keysym.sym = SDLK_SYSREQ;
  e.key.keysym.scancode = SDL_SCANCODE_SYSREQ;
  e.key.keysym.mod = KMOD_LALT;
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  Push(e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  Push(e);
}

// Runs the loop until the frame-pump thread made that many more frames.
bool FramesAfter(int more) {
  const int target = PumpThread::frames + more;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (PumpThread::frames < target && std::chrono::steady_clock::now() < deadline)
    Application->HandleMessage(5);
  return PumpThread::frames >= target;
}

// The X server shows the 1920 x 1080 screen its entry asks for; a server
// that shows another (one a run beside this one switched) is no place for
// this test.
bool ServerShowsItsScreen() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  bool ok = false;
  for (int tries = 0; tries < 40 && !ok; ++tries) {
    SDL_PumpEvents();
    SDL_DisplayMode m;
    ok = SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w == 1920 && m.h == 1080;
    if (!ok) SDL_Delay(50);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return ok;
}

TEST(XvfbGameForm, ShowsPumpsSwitchesAndCloses) {
  if (!std::getenv("VN_XVFB_TESTS")) GTEST_SKIP() << "runs under xvfb-run only";
  unsetenv("SDL_VIDEODRIVER");
  if (!ServerShowsItsScreen()) GTEST_SKIP() << "the X server does not show 1920 x 1080";
  platform::SelectBackends(platform::BackendKind::Real);
  Application->Initialize();
  Application->SetTitle("Velda");
  testsupport::Tempfolder folder;
  const std::vector<unsigned char> cursor = CursorPng(), wait = WaitBmp();
  folder.Write("Trial_Pak/Cursor.png", std::string(cursor.begin(), cursor.end()));
  folder.Write("Trial_Pak/Wait.bmp", std::string(wait.begin(), wait.end()));
  const std::string cwd = platform::CurrentDirectory();
  ScopedEnv data("VN_DATA_DIR", folder.path());
  ScopedEnv home("XDG_DATA_HOME", folder.path() + "/home");
  ScreenMode = 2;
  FullScreenHeight = 768;
  SetGameThreadHooks({&MakePumpThread, nullptr, nullptr});
  {
    TGameForm form(nullptr);
    if (form.GetStartDesktop().width != 1920) {
      // The server switched its screen between the check and the probe.
      SetGameThreadHooks({});
      platform::SetCurrentDirectory(cwd);
      GTEST_SKIP() << "the X server does not show 1920 x 1080";
    }
    ASSERT_EQ(GameBitDepth, bd32);
    ASSERT_TRUE(Has576Mode && HasLetterboxMode);
    const Uint32 window = form.Handle()->Id();
    form.Show();
    ASSERT_EQ(form.GetDrawState(), dsIdle);
    auto colour = paneltest::MakeBits(300, 200, 0x3366CC);
    TLuRGBPanel panel(nullptr);
    panel.SetAutoSize(false);
    panel.SetOffsetX(100);
    panel.SetOffsetY(100);
    panel.SetSizeX(300);
    panel.SetSizeY(200);
    panel.SetImage(colour.get());
    form.AttachPanel(&panel);
    panel.Create();
    form.SetCursorKind(-1);
    form.EnterPanelState();
    PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(FramesAfter(20));
    platform::ShownImage img;
    ASSERT_TRUE(platform::ReadShownImageForTesting(img));
    ASSERT_EQ(img.width, 1024);
    EXPECT_EQ(img.At(250, 200), 0x3366CCu);
    // A screenshot with the cursor, into the per-user folder.
    PushAltSysReq(window);
    const std::string snap = folder.path() + "/home/MIREZA/VeldaTrial/Snap000.png";
    const auto shotDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(snap) && std::chrono::steady_clock::now() < shotDeadline)
      Application->HandleMessage(5);
    EXPECT_TRUE(std::filesystem::exists(snap));
    for (unsigned char mode : {1, 2}) {
      PushAltEnter(window);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (ScreenMode != mode && std::chrono::steady_clock::now() < deadline)
        Application->HandleMessage(5);
      EXPECT_EQ(ScreenMode, mode);
      EXPECT_TRUE(FramesAfter(10)) << "mode " << int(mode);
    }
    PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Application->Terminated() && std::chrono::steady_clock::now() < deadline)
      Application->HandleMessage(5);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(form.GetDrawState(), dsShutdown);
    EXPECT_EQ(form.GetWaitThread(), nullptr);
    form.DetachPanel(&panel);
  }
  EXPECT_TRUE(platform::MessageBoxLogForTesting().empty());
  SetGameThreadHooks({});
  platform::SetCurrentDirectory(cwd);
  SDL_Quit();
}

}  // namespace
