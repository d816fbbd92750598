// The program's start and stop, in place of the Windows entry point: the
// command line, the single-instance lock, the start-up settings and the
// switches, the event loop with the splash form as the main form, and the
// order in which everything stops.
//
// The game's switches follow the Windows rule: a parameter of two or more
// characters that begins with "-" or "/" names a switch by the rest of it,
// upper-cased (ASCII letters only) and compared whole: "WINDOW" starts the
// game in a window, "FPS" shows the frame meter; anything else is ignored.
// They win over the settings file.
//
// The test switches are written with two dashes, which the game's rule
// never matches: "--data DIR" (or "--data=DIR") runs on the data folder DIR
// instead of the executable's folder, "--headless" on the headless
// backends (no screen, the manual-clock sound device, no joystick, message
// boxes answered with their first button and written to the standard
// error output).
//
// Exit status: 0 after a normal stop; 1 for a second instance, after a
// start-up failure, without a display, and for an error that reaches the
// entry point (its text goes to the standard error output).
#pragma once

#include <string>
#include <vector>

namespace app {

struct TToolSwitches {
  std::string dataFolder;  // empty: the executable's folder
  bool headless = false;
  // The arguments that the game's own rule reads (the value of --data is
  // not one of them).
  std::vector<int> gameArguments;
};

// The two-dash switches of the command line that platform::SetCommandLine
// was given.
TToolSwitches ReadToolSwitches();

// The game's rule over the given parameters (indexes for RvParamStrA):
// "WINDOW" sets ScreenMode 2, "FPS" sets ShowFps.
void ApplyGameSwitches(const std::vector<int>& parameters);

// Installs the upper layers' factories into the lower ones, before the
// first window: the game's own thread (screens/Gamet.h), which shows the
// logo, the title and what the title leads to.
void InstallFactories();
// Runs after InstallFactories, so that a test running the whole program
// can wrap what was installed (null: nothing).
void SetAfterInstallForTesting(void (*hook)());

// The whole program; returns its exit status.
int RunProgram(int argc, char** argv);

}  // namespace app
