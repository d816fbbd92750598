// The program's test switch "--input FILE": the input script FILE
// (platform/Application.h describes its steps) plays against the game.
// Headless, the game's frame steps each take one of the script's ticks; on
// the real backend the game runs on the real clock and the script sees its
// frame steps pass. The script's "until" steps wait for conditions:
//
//   screen=NAME   the screen whose wait runs: logo, title, scene, dialog,
//                 options, load, album, sound, bonus, dict, movie
//   scene.mode=N  the adventure scene's mode is N (3: waiting for a click)
//   dialog        the dialog box is up
//   savescreen    the save and load screen is shown
//   novoice       no voice plays
//   scene.skip=B  the scene's skip is on (1) or off (0); scene.auto=B the same
//                 for its auto play
//   backlog=N     the story's backlog holds N lines
//   voice1=NAME   the sound manager's voice slot 1 (the backlog's replay)
//                 plays the voice NAME (its file name without extension)
#pragma once

#include <optional>
#include <string>

namespace app {

// Takes "--input FILE" or "--input=FILE" out of argv (argc shrinks); the
// file, or empty without the switch.
std::string TakeInputSwitch(int& argc, char** argv);

// Reads the script and, headless, puts its timer in place of the system's
// for the game window (realClock: the real backend, the system's timer
// stays); false (the reason said) when it cannot be read.
bool PrepareInputScript(const std::string& path, bool realClock = false);
// Starts playing it; the steps begin once the game window exists.
void StartInputScript();
// Stops it after the program's stop; a failed script makes a status of 0
// into 1.
int FinishInputScript(int status);

// What a condition of an "until" step says now; nullopt for a name it does
// not know. Between two frame steps only.
std::optional<bool> InputCondition(const std::string& condition);

}  // namespace app
