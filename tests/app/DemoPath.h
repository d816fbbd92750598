// The demo's play-through paths, as input scripts of the program's
// "--input" switch (app/Inputscript.h): shared by the headless play-through
// and its run on the real backend under an X server.
#pragma once

#include <string>

namespace demopath {

// The title, a new game, the five waits of the first scene and the three of
// the second, each passed with Return, up to the choice.
constexpr const char* kToTheChoice = R"(until screen=title
tick 30
shot title.ppm
key RETURN
until scene.mode=3
tick 10
shot textwait.ppm
key RETURN
until scene.mode=3
key RETURN
until scene.mode=3
key RETURN
until scene.mode=3
key RETURN
until scene.mode=3
key RETURN
until scene.mode=3
key RETURN
until scene.mode=3
key RETURN
until scene.mode=3
key RETURN
until scene.mode=8
tick 10
shot choice.ppm
answer ok
close
)";

// A new game with skip on (button 6) and no key after it: only read texts
// are passed, so the choice comes only when every text before it was read.
constexpr const char* kSkipToTheChoice = R"(until screen=title
tick 30
key RETURN
until scene.mode=3
key F3
until scene.mode=8 200
answer ok
close
)";

// From the choice on: the second answer, its text, the next scene; the
// windows hidden by the middle button with the pointer taken off the
// picture (the stage alone) and shown again by a click; the system menu's
// save (its second entry) into the first slot, the menu's "to the title"
// (second from the bottom) with Yes, the title's Load (its second entry) of
// that slot; then a quick save (F5) and the backlog by the wheel, the voice
// of its newest entry replayed by a click on the entry, closed with Escape;
// the message window's skip button, which passes the text read before and
// stops at the next one, unread; its auto button, which goes on to the last
// text by itself, clicked again there to stop; the options (third from the
// bottom) with the music volume's left button clicked twice, closed with
// Escape; the title again and its Exit (Up from the first entry) with Yes.
constexpr const char* kPastTheChoice = R"(key DOWN
key DOWN
key RETURN
until scene.mode=3
tick 10
shot answer.ppm
key RETURN
until scene.mode=3
until novoice
# hide the windows; the pointer off the picture leaves the stage alone
click 512 100 middle
move 2000 2000
tick 10
shot hidden.ppm
click 512 100
tick 10
until scene.mode=3
key ESCAPE
tick 30
key DOWN
key DOWN
key RETURN
until savescreen
tick 30
shot savescreen.ppm
key DOWN
key RETURN
tick 30
key ESCAPE
tick 60
until scene.mode=3
tick 10
key ESCAPE
tick 30
key UP
key UP
key RETURN
until dialog
tick 10
shot scenedialog.ppm
key LEFT
key RETURN
until screen=title
tick 30
key DOWN
key RETURN
until screen=load
tick 30
key DOWN
key RETURN
until scene.mode=3
tick 10
shot resumed.ppm
key F5
tick 20
wheel 1
tick 30
shot backlog.ppm
# the newest entry's frame (the third): its voice on the replay slot
click 400 450
until voice1=0000001004 10
key ESCAPE
tick 30
until scene.mode=3
tick 10
shot closed.ppm
# the message window's skip button, then its auto button, twice
until backlog=30 1
click 941 433
until backlog=34 200
until scene.mode=3
until scene.skip=0 1
click 941 393
until scene.auto=1 5
until backlog=37 600
until scene.mode=3
click 941 393
until scene.auto=0 5
tick 60
until scene.mode=3 1
key ESCAPE
tick 30
key UP
key UP
key UP
key RETURN
tick 60
click 227 198
click 227 198
tick 5
shot options.ppm
key ESCAPE
tick 60
until scene.mode=3
tick 10
key ESCAPE
tick 30
key UP
key UP
key RETURN
until dialog
tick 10
key LEFT
key RETURN
until screen=title
tick 30
shot title2.ppm
key UP
key RETURN
until dialog
tick 10
shot exitdialog.ppm
key LEFT
key RETURN
tick 200
)";

// The first path up to the choice, then the one past it.
inline std::string LongPath() {
  std::string script = kToTheChoice;
  script.resize(script.find("answer ok"));
  return script + kPastTheChoice;
}

}  // namespace demopath
