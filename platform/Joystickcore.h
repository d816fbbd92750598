// The joystick snapshot's writers, shared by the SDL backend and the script
// (platform/Joystick.h). Main thread only.
#pragma once

#include <cstdint>

#include "platform/Joystick.h"

union SDL_Event;

namespace platform::detail {

// A device number no attachment has had.
std::uint64_t NewJoystickDevice();
// Replaces the snapshot; axes are clamped, buttons become 0x80 or 0.
void PublishJoystick(const JoystickSnapshot& snapshot);
// The real backend's part of HandleInputEvent: joystick device, axis and
// button events; others are left alone.
void HandleJoystickEvent(const SDL_Event& event);

}  // namespace platform::detail
