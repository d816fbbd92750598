/*
 * Merges keyboard and joystick into one logical state that is queried between polls. Update drives
 * it: ReadKeyboard and ReadJoystick each refresh a raw table and a direction, Update folds these
 * through the key tables and joystickMap_ into buttons_ and direction_, and StepRepeat then
 * advances the repeat states. The queries just read what the last Update left. DInputCreate must
 * run before either device can be made; the in-use flags set earlier tell it which ones to make.
 */
#include "devices/Dinputu.h"

#include <algorithm>
#include <cstring>

using namespace platform;

namespace {

// The keys of each logical button, scanned in this order.
struct KeyOfButton {
  int button;
  int key;
};

// Rows that share a button are alternatives; holding one of them is enough. The scan codes run on
// from F3 to F10, so DIK_F3 + 6 is F9, but F11 and F12 lie apart and need their own names.
constexpr KeyOfButton kDirectKeys[] = {
    {0, DIK_X},      {0, DIK_SPACE},  {0, DIK_RETURN},  {1, DIK_Z},       {1, DIK_ESCAPE},
    {2, DIK_S},      {3, DIK_A},      {4, DIK_Q},       {4, DIK_PRIOR},   {4, DIK_F1},
    {5, DIK_W},      {5, DIK_NEXT},   {5, DIK_F2},      {6, DIK_F3},      {7, DIK_F3 + 1},
    {8, DIK_F3 + 2}, {9, DIK_F3 + 3}, {10, DIK_F3 + 4}, {11, DIK_F3 + 5}, {12, DIK_F3 + 6},
    {13, DIK_F10},   {14, DIK_F11},   {15, DIK_F12},    {16, DIK_SLASH},
};

// Mirrors kDirectKeys button for button, since Update uses whichever table fits the source that
// was read. Virtual-key codes of the function keys are consecutive throughout: VK_F3 + 8 is F11.
constexpr KeyOfButton kVirtualKeys[] = {
    {0, 'X'},        {0, VK_SPACE},   {0, VK_RETURN},  {1, 'Z'},        {1, VK_ESCAPE},
    {2, 'S'},        {3, 'A'},        {4, 'Q'},        {4, VK_PRIOR},   {4, VK_F1},
    {5, 'W'},        {5, VK_NEXT},    {5, VK_F2},      {6, VK_F3},      {7, VK_F3 + 1},
    {8, VK_F3 + 2},  {9, VK_F3 + 3},  {10, VK_F3 + 4}, {11, VK_F3 + 5}, {12, VK_F3 + 6},
    {13, VK_F3 + 7}, {14, VK_F3 + 8}, {15, VK_F12},    {16, VK_OEM_2},
};

// The keys of the direction in each table.
struct DirectionKeys {
  int left, pad4, right, pad6, down, pad2, up, pad8, pad7, pad9, pad1, pad3;
};
constexpr DirectionKeys kDirectDirection = {DIK_LEFT,    DIK_NUMPAD4, DIK_RIGHT,   DIK_NUMPAD6,
                                            DIK_DOWN,    DIK_NUMPAD2, DIK_UP,      DIK_NUMPAD8,
                                            DIK_NUMPAD7, DIK_NUMPAD9, DIK_NUMPAD1, DIK_NUMPAD3};
constexpr DirectionKeys kVirtualDirection = {VK_LEFT,    VK_NUMPAD4, VK_RIGHT,   VK_NUMPAD6,
                                             VK_DOWN,    VK_NUMPAD2, VK_UP,      VK_NUMPAD8,
                                             VK_NUMPAD7, VK_NUMPAD9, VK_NUMPAD1, VK_NUMPAD3};

// The direction of h (0 left, 1 centre, 2 right) and v (0 up, 1 centre,
// 2 down) at h + 3 v.
constexpr int kDirections[9] = {idUpLeft, idUp,       idUpRight, idLeft,     idNone,
                                idRight,  idDownLeft, idDown,    idDownRight};

constexpr int kStickDeadZone = 10;  // |axis| up to this is the centre

bool Held(std::uint8_t state) {
  return (state & kKeyHeld) != 0;
}

bool ValidButton(int button) {
  return button >= 0 && button < kInputButtons;
}

}  // namespace

// The first ten buttons start on the joystick button of the same number, 10 to 16 on none. State
// -1 means not held.
TDInputUnit::TDInputUnit() {
  for (int i = 0; i < kInputButtons; ++i) {
    joystickMap_[i] = i < kJoypadConfigButtons ? i : -1;
    buttonStates_[i] = -1;
  }
}

TDInputUnit::~TDInputUnit() {
  if (directInput_) DInputRelease();
}

bool TDInputUnit::DInputCreate(Window* window) {
  window_ = window;
  // The key table is the process's own, so DirectInput is there at once.
  directInput_ = true;
  if (keyboardInUse_ && !KeyboardCreate()) {
    DInputRelease();
    return false;
  }
  if (joystickInUse_ && !JoystickCreate()) joystickInUse_ = false;
  return true;
}

// Also clears both in-use flags, so a later DInputCreate makes no device unless it is wished for
// again.
void TDInputUnit::DInputRelease() {
  JoystickRelease();
  KeyboardRelease();
  directInput_ = false;
}

bool TDInputUnit::KeyboardCreate() {
  if (!directInput_) return false;
  if (keyboard_) return true;
  keyboard_ = std::make_unique<KeyboardDevice>();
  // Its result is not asked: a keyboard without the focus is acquired again
  // once the window has it.
  keyboard_->Acquire();
  keyboardInUse_ = true;
  return true;
}

void TDInputUnit::KeyboardRelease() {
  if (keyboard_) keyboard_->Unacquire();
  keyboard_.reset();
  keyboardInUse_ = false;
}

bool TDInputUnit::JoystickExists() {
  if (!directInput_) return false;
  joystickFound_ = FirstJoystick();
  return joystickFound_ != 0;
}

bool TDInputUnit::JoystickCreate() {
  if (!directInput_) return false;
  if (joystick_) return true;
  // Called for its side effect too: it sets joystickFound_, which the next line opens.
  if (!JoystickExists()) return false;
  joystick_ = std::make_unique<JoystickDevice>(joystickFound_);
  joystick_->Acquire();
  joystickInUse_ = true;
  return true;
}

void TDInputUnit::JoystickRelease() {
  if (joystick_) joystick_->Unacquire();
  joystick_.reset();
  joystickInUse_ = false;
}

bool TDInputUnit::SetKeyboardEnabled(bool on) {
  if (directInput_) {
    if (on && !keyboardInUse_) KeyboardCreate();
    if (!on && keyboardInUse_) KeyboardRelease();
  } else {
    keyboardInUse_ = on;
  }
  // ReadKeyboard falls back to the virtual-key table when the device is off, so switching off does
  // not silence the keyboard. Both tables are cleared because IsCtrlDown reads both, and the one
  // no longer refreshed would keep Ctrl held.
  keyboardDirection_ = idNone;
  std::memset(keyState_, 0, sizeof keyState_);
  std::memset(virtualKeyState_, 0, sizeof virtualKeyState_);
  return keyboardInUse_;
}

bool TDInputUnit::SetJoystickEnabled(bool on) {
  if (directInput_) {
    if (on && !joystickInUse_) JoystickCreate();
    if (!on && joystickInUse_) JoystickRelease();
  } else {
    joystickInUse_ = on;
  }
  // Update prefers this direction to the keyboard's, so a leftover value would steer on after the
  // device is gone.
  joystickDirection_ = idNone;
  std::memset(joystickButtons_, 0, sizeof joystickButtons_);
  return joystickInUse_;
}

bool TDInputUnit::IsKeyboardEnabled() const {
  return directInput_ && keyboardInUse_;
}

bool TDInputUnit::IsJoystickEnabled() const {
  return directInput_ && joystickInUse_;
}

void TDInputUnit::SetJoyButton(int button, int joyButton) {
  if (!ValidButton(button)) return;
  // Only 32 button states exist; a number beyond them names none.
  joystickMap_[button] = joyButton >= 0 && joyButton < kJoystickButtons ? joyButton : -1;
}

int TDInputUnit::GetJoyButton(int button) const {
  return ValidButton(button) ? joystickMap_[button] : -1;
}

// The reader works on a copy, so that each value passes through SetJoyButton and its range check;
// Update indexes joystickButtons_ with the result unchecked.
void TDInputUnit::LoadJoypadConfig(const RvWideStr& iniPath, TJoypadConfigReader reader) {
  if (!reader) return;
  int buttons[kJoypadConfigButtons];
  for (int i = 0; i < kJoypadConfigButtons; ++i) buttons[i] = joystickMap_[i];
  reader(iniPath, buttons);
  for (int i = 0; i < kJoypadConfigButtons; ++i) SetJoyButton(i, buttons[i]);
}

int TDInputUnit::DirectionOf(int h, int v) {
  return kDirections[h + 3 * v];
}

// Opposite keys do not cancel: left beats right and down beats up. Left, right and up together
// give h 0, v 0, entry 0, idUpLeft. Sum 4 is the centre, the sole case that reaches the diagonal
// keys.
int TDInputUnit::KeyDirection(const std::uint8_t (&keys)[kKeyTableSize], bool direct) {
  const DirectionKeys& k = direct ? kDirectDirection : kVirtualDirection;
  const auto held = [&keys](int code) { return Held(keys[code]); };
  const int h = held(k.left) || held(k.pad4) ? 0 : held(k.right) || held(k.pad6) ? 2 : 1;
  const int v = held(k.down) || held(k.pad2) ? 2 : held(k.up) || held(k.pad8) ? 0 : 1;
  if (h + 3 * v != 4) return DirectionOf(h, v);
  // No arrow: the keypad's diagonals, in this order.
  if (held(k.pad7)) return idUpLeft;
  if (held(k.pad9)) return idUpRight;
  if (held(k.pad1)) return idDownLeft;
  if (held(k.pad3)) return idDownRight;
  return idNone;
}

void TDInputUnit::ReadKeyboard() {
  if (keyboard_ && keyboardInUse_) {
    const InputResult r = keyboard_->GetDeviceState(keyState_);
    if (r != InputResult::Ok) {
      // A failed read counts as all keys released, so nothing sticks while the focus is away.
      std::memset(keyState_, 0, sizeof keyState_);
      // Read again only at the next Update.
      if ((r == InputResult::InputLost || r == InputResult::NotAcquired) && IsApplicationActive())
        keyboard_->Acquire();
    }
    keyboardDirection_ = KeyDirection(keyState_, true);
    return;
  }
  if (!IsApplicationActive() || !GetKeyboardState(virtualKeyState_))
    std::memset(virtualKeyState_, 0, sizeof virtualKeyState_);
  keyboardDirection_ = KeyDirection(virtualKeyState_, false);
}

void TDInputUnit::ReadJoystick() {
  if (!directInput_ || !joystickInUse_ || !joystick_) return;
  const InputResult polled = joystick_->Poll();
  if (polled == InputResult::Ok || polled == InputResult::NoEffect) {
    JoystickState state;
    const InputResult r = joystick_->GetDeviceState(state);
    if (r == InputResult::Ok) {
      // An axis at 10 is still centre, at 11 it is 2. With x -11 and y 0 the result is
      // DirectionOf(0, 1), entry 3, idLeft.
      const auto third = [](int axis) {
        return axis < -kStickDeadZone ? 0 : axis > kStickDeadZone ? 2 : 1;
      };
      joystickDirection_ = DirectionOf(third(state.x), third(state.y));
      std::memcpy(joystickButtons_, state.buttons, sizeof joystickButtons_);
    } else if (r == InputResult::InputLost) {
      // This destroys joystick_ and clears its direction and buttons; nothing after it may touch
      // the device.
      SetJoystickEnabled(false);
    }
  } else if (polled == InputResult::InputLost) {
    // Off until the main window finds a joystick attached again.
    SetJoystickEnabled(false);
  }
}

// States: 0 newly pressed, 1 waiting out the delay, 2 repeating in this Update, 3 waiting out the
// interval. With one tick per Update and thresholds of 15 and 2, a press repeats at ticks 15, 17,
// 19. One call gives at most one repeat however large the counter; the remainder carries over, so
// 16 against 15 leaves 1.
void TDInputUnit::StepRepeat(int& state, int& counter) const {
  int threshold = repeatDelay_;
  switch (state) {
    case 0:
    case 1:
      state = 1;
      threshold = repeatDelay_;
      break;
    case 2:
    case 3:
      state = 3;
      threshold = repeatInterval_;
      break;
    default:
      return;
  }
  if (counter >= threshold) {
    state = 2;
    counter %= threshold;
  }
}

void TDInputUnit::Update(int elapsed) {
  ReadKeyboard();
  ReadJoystick();

  previousDirection_ = direction_;
  std::memcpy(previousButtons_, buttons_, sizeof buttons_);
  std::memset(buttons_, 0, sizeof buttons_);

  direction_ = joystickDirection_ >= 0 ? joystickDirection_ : keyboardDirection_;
  if (direction_ == idNone) {
    directionState_ = -1;
  } else if (direction_ != previousDirection_) {
    // A turn counts as a new press: going from up to up-right starts the full delay again.
    directionState_ = 0;
    directionCounter_ = 0;
  } else {
    directionCounter_ += elapsed;
    StepRepeat(directionState_, directionCounter_);
  }

  if (joystickInUse_) {
    for (int b = 0; b < kInputButtons; ++b)
      if (joystickMap_[b] >= 0 && Held(joystickButtons_[joystickMap_[b]])) buttons_[b] = kKeyHeld;
  }
  // Same test as in ReadKeyboard, so the codes match the table just filled.
  if (keyboardInUse_ && keyboard_) {
    for (const KeyOfButton& k : kDirectKeys)
      if (Held(keyState_[k.key])) buttons_[k.button] = kKeyHeld;
  } else {
    for (const KeyOfButton& k : kVirtualKeys)
      if (Held(virtualKeyState_[k.key])) buttons_[k.button] = kKeyHeld;
  }

  for (int b = 0; b < kInputButtons; ++b) {
    if (!Held(buttons_[b])) {
      buttonStates_[b] = -1;
    } else if (!Held(previousButtons_[b])) {
      // Judged per logical button: pressing Space while X is held does not push button 0 again.
      buttonStates_[b] = 0;
      buttonCounters_[b] = 0;
    } else {
      buttonCounters_[b] += elapsed;
      StepRepeat(buttonStates_[b], buttonCounters_[b]);
    }
  }
}

bool TDInputUnit::IsButtonDown(int button) const {
  return ValidButton(button) && Held(buttons_[button]);
}

bool TDInputUnit::IsButtonPush(int button) const {
  return ValidButton(button) && Held(buttons_[button]) && !Held(previousButtons_[button]);
}

// State 0 counts too, so the first press answers true before any repeat.
bool TDInputUnit::IsButtonRepeat(int button) const {
  return ValidButton(button) && (buttonStates_[button] == 0 || buttonStates_[button] == 2);
}

int TDInputUnit::GetDirRepeat() const {
  return directionState_ == 0 || directionState_ == 2 ? direction_ : idNone;
}

bool TDInputUnit::IsCtrlDown() const {
  return Held(keyState_[DIK_LCONTROL]) || Held(keyState_[DIK_RCONTROL]) ||
         Held(virtualKeyState_[VK_CONTROL]);
}
