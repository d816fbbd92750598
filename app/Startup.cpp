#include "app/Startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/Instancelock.h"
#include "app/Signalthread.h"
#include "foundation/Rvsys.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "game/Splashf.h"
#include "platform/Application.h"
#include "platform/Backend.h"
#include "platform/Codepage.h"
#include "platform/Display.h"
#include "platform/Exception.h"
#include "platform/Fonttext.h"
#include "platform/Process.h"
#include "screens/Gamet.h"

namespace app {

namespace {

void (*g_afterInstall)() = nullptr;

void Say(const std::string& text) {
  std::fprintf(stderr, "veldatrial: %s\n", text.c_str());
}

bool SwitchIs(const std::string& parameter, const char* name) {
  if (parameter.size() < 2 || (parameter[0] != '-' && parameter[0] != '/')) return false;
  std::string rest = parameter.substr(1);
  for (char& c : rest)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return rest == name;
}

// The real backend needs a screen; say so plainly instead of failing later
// with a device message.
bool DisplayAvailable() {
  // Without a display server SDL may still find a driver that shows
  // nothing to anybody; a chosen driver (SDL_VIDEODRIVER) is the caller's.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!(x11 && *x11) && !(wayland && *wayland) && !(driver && *driver)) return false;
  auto display = platform::DisplayDevice::Create();
  platform::DisplayMode desktop;
  return display && display->GetDesktopMode(desktop) && desktop.width > 0;
}

}  // namespace

TToolSwitches ReadToolSwitches() {
  TToolSwitches s;
  const int count = RvParamCount();
  for (int i = 1; i <= count; ++i) {
    const std::string p = platform::ParamStr(i);
    if (p == "--headless") {
      s.headless = true;
    } else if (p == "--data" && i < count) {
      s.dataFolder = platform::ParamStr(++i);
    } else if (p.rfind("--data=", 0) == 0) {
      s.dataFolder = p.substr(7);
    } else {
      s.gameArguments.push_back(i);
    }
  }
  return s;
}

void ApplyGameSwitches(const std::vector<int>& parameters) {
  for (int i : parameters) {
    const std::string p = RvParamStrA(i).c_str();
    if (SwitchIs(p, "WINDOW"))
      ScreenMode = 2;
    else if (SwitchIs(p, "FPS"))
      ShowFps = true;
  }
}

void InstallFactories() {
  SetGameThreadHooks(GameThreadHooks());
  if (g_afterInstall) g_afterInstall();
}

void SetAfterInstallForTesting(void (*hook)()) {
  g_afterInstall = hook;
}

int RunProgram(int argc, char** argv) {
  // Before any thread starts, so that every thread inherits the mask and
  // only the signal thread takes the end signals.
  BlockEndSignals();
  platform::SetCommandLine(argc, argv);
  const TToolSwitches tools = ReadToolSwitches();
  if (tools.headless) platform::SelectBackends(platform::BackendKind::Headless);
  SetStepTraceEnabled(std::getenv("VN_TRACE_STEPS") != nullptr);

  // The data folder: the executable's, or the one given.
  if (!tools.dataFolder.empty()) SetProgramDataFolder(tools.dataFolder);
  if (!SetProgramFolder()) {
    Say("cannot enter the data folder " +
        (tools.dataFolder.empty() ? platform::ExecutablePath() : tools.dataFolder));
    return 1;
  }

  TInstanceLock instance;
  const std::string lockPath = InstanceLockPath();
  switch (instance.Acquire(lockPath)) {
    case TInstanceLock::kHeld:
      break;
    case TInstanceLock::kBusy:
      Say("another copy of the game is already running (" + lockPath + ")");
      return 1;
    case TInstanceLock::kUnavailable:
      // No lock is no reason to keep the player from the game.
      Say("cannot make the lock file " + lockPath + ": " + instance.error() +
          "; starting without it");
      break;
  }

  // Fontconfig reads its configuration while the devices and the window are
  // made; the first screen's text finds it ready.
  platform::PrepareFontLookups();

  int status = 0;
  try {
    LoadStartupSettings();
    ApplyGameSwitches(tools.gameArguments);

    if (!platform::HeadlessBackends() && !DisplayAvailable()) {
      Say("no display to open the game window on (is DISPLAY set?)");
      return 1;
    }

    InstallFactories();
    Application->Initialize();
    Application->SetTitle(AnsiString(platform::Utf8ToCp932(GameTitleText).value_or("")));
    auto splash = std::make_unique<TSplashForm>(nullptr);
    Application->SetMainForm(splash.get());
    TSignalThread signals;
    signals.Start(splash.get(), platform::HeadlessBackends());
    Application->Run();
    TraceStep("the loop ends");
    signals.Stop();
    SaveStartupSettings();
    TraceStep("the start-up settings are written");
    Application->SetMainForm(nullptr);
    // The game window goes with the splash form (and writes its settings).
    splash->FormDestroy(splash.get());
    if (splash->StartFailed()) status = 1;
    splash.reset();
  } catch (const Exception& e) {
    Say(e.Message());
    status = 1;
  } catch (const std::exception& e) {
    Say(e.what());
    status = 1;
  }
  instance.Release();
  return status;
}

}  // namespace app
