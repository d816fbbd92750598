// The keyboard as the game reads it, in place of the system's key states and
// the DirectInput keyboard: one process-wide table of 256 bytes by Windows
// virtual-key code and one by DirectInput scan code (DIK_*, the set-1
// scancodes, 0x80 added for extended keys); a byte with bit 7 set is a held
// key. "Active" means the game window has the keyboard focus; losing it
// releases every key in both tables.
//
// Writers. Only the main thread writes the tables. The real backend
// (platform/Keystatesdl.cpp) writes them from SDL events in HandleInputEvent,
// which the event loop calls for every event; the headless one is a script:
// ScriptKey, ScriptDirectKey and ScriptFocus. Both write the same tables, so
// the game reads them the same way whichever runs. Readers on any thread
// (the game thread's frame step) get a copy taken under the tables' lock;
// SDL's own keyboard state is never read, since only main-thread pumping
// updates it and events a test pushes never reach it.
//
// The virtual-key table: letters and digits by SDL keycode ('A'..'Z',
// '0'..'9', so the layout decides as it does for virtual keys); by name
// Backspace, Tab, Space, Return (keypad Enter too), Escape, Prior, Next,
// F1..F12, the '/' key (VK_OEM_2), the four arrows, and Shift, Control and
// Alt on either side (VK_LSHIFT.. VK_RMENU, with VK_SHIFT, VK_CONTROL and
// VK_MENU held while either side is); keypad 0..9 by scancode whatever Num
// Lock says. The scan-code table follows the keys' positions.
#pragma once

#include <cstdint>

union SDL_Event;  // SDL's event (SDL_events.h); only the real backend looks inside

namespace platform {

inline constexpr int kKeyTableSize = 256;
inline constexpr std::uint8_t kKeyHeld = 0x80;

// Virtual-key codes (the Windows values). Letters and digits are their
// upper-case ASCII codes.
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_NUMPAD0 = 0x60;  // .. VK_NUMPAD9 = 0x69
inline constexpr int VK_NUMPAD1 = 0x61;
inline constexpr int VK_NUMPAD2 = 0x62;
inline constexpr int VK_NUMPAD3 = 0x63;
inline constexpr int VK_NUMPAD4 = 0x64;
inline constexpr int VK_NUMPAD6 = 0x66;
inline constexpr int VK_NUMPAD7 = 0x67;
inline constexpr int VK_NUMPAD8 = 0x68;
inline constexpr int VK_NUMPAD9 = 0x69;
inline constexpr int VK_F1 = 0x70;  // .. VK_F12 = 0x7B
inline constexpr int VK_F2 = 0x71;
inline constexpr int VK_F3 = 0x72;
inline constexpr int VK_F12 = 0x7B;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;
inline constexpr int VK_OEM_2 = 0xBF;  // '/' and '?'

// DirectInput scan codes.
inline constexpr int DIK_ESCAPE = 0x01;
inline constexpr int DIK_1 = 0x02;  // .. DIK_9 = 0x0A, DIK_0 = 0x0B
inline constexpr int DIK_BACK = 0x0E;
inline constexpr int DIK_TAB = 0x0F;
inline constexpr int DIK_Q = 0x10;
inline constexpr int DIK_W = 0x11;
inline constexpr int DIK_RETURN = 0x1C;
inline constexpr int DIK_LCONTROL = 0x1D;
inline constexpr int DIK_A = 0x1E;
inline constexpr int DIK_S = 0x1F;
inline constexpr int DIK_LSHIFT = 0x2A;
inline constexpr int DIK_Z = 0x2C;
inline constexpr int DIK_X = 0x2D;
inline constexpr int DIK_SLASH = 0x35;
inline constexpr int DIK_RSHIFT = 0x36;
inline constexpr int DIK_LMENU = 0x38;
inline constexpr int DIK_SPACE = 0x39;
inline constexpr int DIK_F1 = 0x3B;  // .. DIK_F10 = 0x44
inline constexpr int DIK_F2 = 0x3C;
inline constexpr int DIK_F3 = 0x3D;
inline constexpr int DIK_F10 = 0x44;
inline constexpr int DIK_NUMPAD7 = 0x47;
inline constexpr int DIK_NUMPAD8 = 0x48;
inline constexpr int DIK_NUMPAD9 = 0x49;
inline constexpr int DIK_NUMPAD4 = 0x4B;
inline constexpr int DIK_NUMPAD5 = 0x4C;
inline constexpr int DIK_NUMPAD6 = 0x4D;
inline constexpr int DIK_NUMPAD1 = 0x4F;
inline constexpr int DIK_NUMPAD2 = 0x50;
inline constexpr int DIK_NUMPAD3 = 0x51;
inline constexpr int DIK_NUMPAD0 = 0x52;
inline constexpr int DIK_F11 = 0x57;
inline constexpr int DIK_F12 = 0x58;
inline constexpr int DIK_NUMPADENTER = 0x9C;
inline constexpr int DIK_RCONTROL = 0x9D;
inline constexpr int DIK_RMENU = 0xB8;
inline constexpr int DIK_UP = 0xC8;
inline constexpr int DIK_PRIOR = 0xC9;
inline constexpr int DIK_LEFT = 0xCB;
inline constexpr int DIK_RIGHT = 0xCD;
inline constexpr int DIK_DOWN = 0xD0;
inline constexpr int DIK_NEXT = 0xD1;

// What the DirectInput-style devices answer (DI_OK, DI_NOEFFECT,
// DIERR_INPUTLOST, DIERR_NOTACQUIRED, any other failure).
enum class InputResult { Ok, NoEffect, InputLost, NotAcquired, Failed };

// Copies the virtual-key table; true (the system call it stands for can
// fail, this one cannot).
bool GetKeyboardState(std::uint8_t (&keys)[kKeyTableSize]);
// Copies the scan-code table.
void GetDirectKeyState(std::uint8_t (&keys)[kKeyTableSize]);
// The game window has the keyboard focus.
bool IsApplicationActive();

// The table entries an SDL key maps to, 0 for none: the virtual key of a
// keycode and scancode (the event loop names keys with it too), and the
// scan code of a scancode.
int VirtualKeyOf(std::int32_t sdlKeycode, int sdlScancode);
int DirectKeyOf(int sdlScancode);
// VK_SHIFT, VK_CONTROL or VK_MENU for either side of that modifier, else 0.
int GenericModifierOf(int virtualKey);

// Main thread, the real backend's writer: key events set and clear the
// tables, focus events set and clear "active" (losing it releases every
// key), joystick events update the joystick's snapshot (platform/Joystick.h).
// Other events are left alone. SDL_Event stays opaque to this header.
void HandleInputEvent(const SDL_Event& event);

// The headless backend's script, on the thread that owns the input. A sided
// modifier also sets its generic key as the SDL path does.
void ScriptKey(int virtualKey, bool down);
void ScriptDirectKey(int directKey, bool down);
void ScriptFocus(bool active);
// Every key released and the window without focus, as at start.
void ResetKeyStateForTesting();

// The DirectInput keyboard: exclusive and foreground, so it can be acquired
// only while the application is active, and losing the focus takes it away
// (the next GetDeviceState answers InputLost, later ones NotAcquired until
// Acquire succeeds again).
class KeyboardDevice {
 public:
  InputResult Acquire();
  void Unacquire();
  bool Acquired() const { return acquired_; }
  InputResult GetDeviceState(std::uint8_t (&keys)[kKeyTableSize]);

 private:
  bool acquired_ = false;
  std::uint64_t focusEpoch_ = 0;  // the focus period it was acquired in
};

}  // namespace platform
