// The real backend of the joystick: SDL's joystick subsystem, on the main
// thread only. The first joystick that opens is the one the game reads; it
// is closed when it goes, and the first of those left takes its place.
#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "platform/Joystick.h"
#include "platform/Joystickcore.h"

namespace platform {
namespace {

struct SdlJoystick {
  bool started = false;
  SDL_Joystick* joystick = nullptr;
  SDL_JoystickID instance = -1;
  std::uint64_t device = 0;
};

SdlJoystick& Sdl() {
  static SdlJoystick s;
  return s;
}

void Close(SdlJoystick& s) {
  if (s.joystick) SDL_JoystickClose(s.joystick);
  s.joystick = nullptr;
  s.instance = -1;
  s.device = 0;
}

void OpenFirst(SdlJoystick& s) {
  if (s.joystick) return;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    SDL_Joystick* j = SDL_JoystickOpen(i);
    if (!j) continue;
    s.joystick = j;
    s.instance = SDL_JoystickInstanceID(j);
    s.device = detail::NewJoystickDevice();
    return;
  }
}

void Publish(SdlJoystick& s) {
  if (s.joystick && !SDL_JoystickGetAttached(s.joystick)) {
    Close(s);
    OpenFirst(s);
  }
  JoystickSnapshot snap;
  snap.attached = std::max(SDL_NumJoysticks(), 0);
  if (s.joystick) {
    snap.device = s.device;
    const int axes = SDL_JoystickNumAxes(s.joystick);
    if (axes > 0) snap.state.x = ScaleJoystickAxis(SDL_JoystickGetAxis(s.joystick, 0));
    if (axes > 1) snap.state.y = ScaleJoystickAxis(SDL_JoystickGetAxis(s.joystick, 1));
    const int buttons = std::min(SDL_JoystickNumButtons(s.joystick), kJoystickButtons);
    for (int i = 0; i < buttons; ++i)
      snap.state.buttons[i] = SDL_JoystickGetButton(s.joystick, i) ? 0x80 : 0;
  }
  detail::PublishJoystick(snap);
}

}  // namespace

bool StartJoystickInput() {
  SdlJoystick& s = Sdl();
  if (s.started) return true;
  // DirectInput reads a joystick without a cooperative level in the
  // background too.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    std::fprintf(stderr, "joystick: cannot open the joystick subsystem: %s\n", SDL_GetError());
    return false;
  }
  s.started = true;
  OpenFirst(s);
  Publish(s);
  return true;
}

void StopJoystickInput() {
  SdlJoystick& s = Sdl();
  if (!s.started) return;
  Close(s);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  s.started = false;
  detail::PublishJoystick(JoystickSnapshot{});
}

namespace detail {

void HandleJoystickEvent(const SDL_Event& event) {
  SdlJoystick& s = Sdl();
  if (!s.started) return;
  switch (event.type) {
    case SDL_JOYDEVICEADDED:
      OpenFirst(s);
      Publish(s);
      return;
    case SDL_JOYDEVICEREMOVED:
      if (s.joystick && event.jdevice.which == s.instance) {
        Close(s);
        OpenFirst(s);
      }
      Publish(s);
      return;
    case SDL_JOYAXISMOTION:
      if (s.joystick && event.jaxis.which == s.instance) Publish(s);
      return;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (s.joystick && event.jbutton.which == s.instance) Publish(s);
      return;
    default:
      return;
  }
}

}  // namespace detail

}  // namespace platform
