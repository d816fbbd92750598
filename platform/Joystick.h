// The first attached joystick, in place of DirectInput's joystick device.
//
// The main thread owns the joystick: the real backend
// (platform/Joysticksdl.cpp) opens the first one when SDL reports it attached
// and closes it when it goes, and after each of its events publishes a
// snapshot under a small lock: X and Y scaled to -100..100, 32 buttons as
// 0x80 or 0, the number attached, and the open joystick's device number (a
// new one for every attachment, 0 when none is open). The headless backend
// publishes a scripted snapshot the same way. Everything the game thread
// calls here (FirstJoystick, JoystickDevice) reads that snapshot only: no
// SDL call leaves the main thread.
//
// SDL's joystick subsystem delivers events only after StartJoystickInput on
// the main thread; joysticks already attached then arrive as attach events.
// Input is taken while the window is in the background too, as DirectInput's
// default cooperative level does.
#pragma once

#include <cstdint>

#include "platform/Keystate.h"  // InputResult

namespace platform {

inline constexpr int kJoystickButtons = 32;
inline constexpr int kJoystickAxisMin = -100;
inline constexpr int kJoystickAxisMax = 100;

// What GetDeviceState reads: the axes of the absolute range -100..100 that
// the input device asks for, and the button bytes.
struct JoystickState {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t buttons[kJoystickButtons] = {};
};

struct JoystickSnapshot {
  int attached = 0;          // joysticks attached
  std::uint64_t device = 0;  // the open (first) joystick; 0 none
  JoystickState state;       // of that joystick; zero without one
};

JoystickSnapshot ReadJoystickSnapshot();

// An SDL axis value (-32768..32767) on -100..100: the nearest integer to
// -100 + 200 (raw + 32768) / 65535, halves rounded down, so that -32768,
// 0 and 32767 give -100, 0 and 100. Values beyond the raw range are clamped
// first.
int ScaleJoystickAxis(int raw);

// The enumeration of attached joysticks: the device number of the first,
// 0 when none is attached.
std::uint64_t FirstJoystick();

// The DirectInput device of one attached joystick, by device number. It
// answers InputLost from the moment that joystick is gone (removed, or
// another attachment took its place), whatever it was doing.
class JoystickDevice {
 public:
  explicit JoystickDevice(std::uint64_t device) : device_(device) {}

  std::uint64_t Device() const { return device_; }
  InputResult Acquire();
  void Unacquire() { acquired_ = false; }
  bool Acquired() const { return acquired_; }
  // The joystick needs no polling: Ok while it is there and acquired.
  InputResult Poll();
  InputResult GetDeviceState(JoystickState& out);

 private:
  InputResult Check(const JoystickSnapshot& now) const;

  std::uint64_t device_;
  bool acquired_ = false;
};

// Main thread, the real backend: opens SDL's joystick subsystem (false when
// it cannot be opened; the reason goes to the standard error output) and
// closes it again with the open joystick.
bool StartJoystickInput();
void StopJoystickInput();

// The headless backend's script. Attaching gives the joystick a new device
// number and a centred state; only one is scripted at a time.
std::uint64_t ScriptJoystickAttach();
void ScriptJoystickDetach();
// The attached joystick's axes (clamped to -100..100) and buttons (any
// non-zero byte held); nothing without one.
void ScriptJoystickState(const JoystickState& state);
void ResetJoystickForTesting();

}  // namespace platform
