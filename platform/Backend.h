// Which backend every device runs on: the real one (SDL2, FFmpeg, the sound
// card) or the headless one (memory display pages, a manual-clock mixer,
// scripted input and timer, message boxes answered from a script).
//
// The choice is made once for the whole process, before the first device is
// made: the program's --headless switch, or VN_BACKEND=headless in the
// environment (tests and tools). Each device unit may add an environment
// variable of its own that overrides the choice for that device alone; its
// header says which.
#pragma once

namespace platform {

enum class BackendKind { Real, Headless };

// Sets the backends for the process. Call it before any device exists.
void SelectBackends(BackendKind kind);

// The backends chosen: SelectBackends' choice, else VN_BACKEND from the
// environment ("headless" or "real"), else Real.
BackendKind SelectedBackends();

inline bool HeadlessBackends() {
  return SelectedBackends() == BackendKind::Headless;
}

}  // namespace platform
