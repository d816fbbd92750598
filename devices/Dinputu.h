// The input device: the keyboard and the first attached joystick turned into
// 17 logical buttons and one 8-way direction, each with its own auto-repeat.
// The main window makes one, polls it with Update once per frame step in
// which game ticks elapsed, and hands it to the screens' input hooks, which
// ask which buttons are held, newly pressed or repeating.
//
// The keyboard is read from the key-state table (platform/Keystate.h), or
// from the DirectInput-style keyboard when that is switched on (the game
// never does); the joystick through the joystick layer's snapshot
// (platform/Joystick.h). DirectInput itself is always there: DInputCreate
// succeeds whenever the key table does, so a machine without a joystick
// starts as well.
//
// Used only by the game thread's frame step and the hooks inside it; no
// lock. No operation raises.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Rvstring.h"
#include "platform/Joystick.h"
#include "platform/Keystate.h"

namespace platform {
class Window;
}

// -1 none, then clockwise from up.
enum TDInputDirection : int {
  idNone = -1,
  idUp = 0,
  idUpRight = 1,
  idRight = 2,
  idDownRight = 3,
  idDown = 4,
  idDownLeft = 5,
  idLeft = 6,
  idUpLeft = 7,
};

// The logical buttons 0..16 (see the key table in Dinputu.cpp): 0 decide, 1
// cancel, 2 and 3 the letters S and A, 4 and 5 the page keys, 6..15 F3..F12,
// 16 the '/' key.
inline constexpr int kInputButtons = 17;
// The [Joypad] keys "Button1".."Button10" map the first ten.
inline constexpr int kJoypadConfigButtons = 10;

// The settings reader that fills the [Joypad] map: given the settings file
// and the map as it stands, it changes the entries that the file names. The
// story layer's reader (LoadJoypadButtons) has this shape.
using TJoypadConfigReader = void (*)(const RvWideStr& iniPath,
                                     int (&buttons)[kJoypadConfigButtons]);

class TDInputUnit {
 public:
  TDInputUnit();
  ~TDInputUnit();
  TDInputUnit(const TDInputUnit&) = delete;
  TDInputUnit& operator=(const TDInputUnit&) = delete;

  // DirectInput with the devices wished for; false only when the keyboard
  // was wished for and cannot be made.
  bool DInputCreate(platform::Window* window);
  void DInputRelease();
  bool KeyboardCreate();
  void KeyboardRelease();
  // An attached joystick: the first found is remembered for JoystickCreate.
  bool JoystickExists();
  bool JoystickCreate();
  void JoystickRelease();

  // Before DInputCreate they only store the wish. Both clear what the
  // device last read. They return whether the device is in use.
  bool SetKeyboardEnabled(bool on);
  bool SetJoystickEnabled(bool on);
  bool IsKeyboardEnabled() const;
  bool IsJoystickEnabled() const;

  // The joystick button (0..31) that also presses a logical button (0..16);
  // any other value maps none (-1). Other logical buttons are ignored.
  void SetJoyButton(int button, int joyButton);
  // The map entry of a logical button; -1 for none or an unknown button.
  int GetJoyButton(int button) const;
  // The [Joypad] map from the settings file, read by the given reader
  // (the input device lies below the settings file's layer). A null reader
  // changes nothing.
  void LoadJoypadConfig(const RvWideStr& iniPath, TJoypadConfigReader reader);

  // One poll; elapsed is the number of game ticks since the previous one.
  void Update(int elapsed);

  // Valid after an Update; buttons outside 0..16 answer false.
  bool IsButtonDown(int button) const;
  bool IsButtonPush(int button) const;
  bool IsButtonRepeat(int button) const;
  // The direction when it was newly taken or repeated in this Update, else -1.
  int GetDirRepeat() const;
  bool IsCtrlDown() const;

  // The current direction (-1 none), held or not repeating.
  int GetDirection() const { return direction_; }

  static constexpr int kRepeatDelay = 15;    // ticks before the first repeat
  static constexpr int kRepeatInterval = 2;  // ticks between later ones

 private:
  void ReadKeyboard();
  void ReadJoystick();
  // The repeat machine, after counter has taken the elapsed ticks.
  void StepRepeat(int& state, int& counter) const;
  static int DirectionOf(int h, int v);
  // From a key array indexed by the codes of one table.
  static int KeyDirection(const std::uint8_t (&keys)[platform::kKeyTableSize], bool direct);

  bool directInput_ = false;
  std::unique_ptr<platform::KeyboardDevice> keyboard_;
  std::unique_ptr<platform::JoystickDevice> joystick_;
  std::uint64_t joystickFound_ = 0;  // the device JoystickExists found
  platform::Window* window_ = nullptr;
  bool keyboardInUse_ = false;  // before DInputCreate: the wish
  bool joystickInUse_ = false;
  int keyboardDirection_ = idNone;
  std::uint8_t keyState_[platform::kKeyTableSize] = {};
  std::uint8_t virtualKeyState_[platform::kKeyTableSize] = {};
  int joystickDirection_ = idNone;
  std::uint8_t joystickButtons_[platform::kJoystickButtons] = {};
  int direction_ = idNone;
  int previousDirection_ = idNone;
  int directionCounter_ = 0;
  int directionState_ = -1;
  int joystickMap_[kInputButtons];
  std::uint8_t buttons_[kInputButtons] = {};
  std::uint8_t previousButtons_[kInputButtons] = {};
  int buttonCounters_[kInputButtons] = {};
  int buttonStates_[kInputButtons];
  int repeatDelay_ = kRepeatDelay;
  int repeatInterval_ = kRepeatInterval;
};
