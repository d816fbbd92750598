// The real backend of the key tables: SDL's key and focus events, read on
// the main thread.
#include <SDL.h>

#include <array>

#include "platform/Joystickcore.h"
#include "platform/Keystate.h"
#include "platform/Keystatecore.h"

namespace platform {
namespace {

// DirectInput scan codes by SDL scancode (USB usage), 0 for keys without one.
constexpr std::array<std::uint8_t, SDL_NUM_SCANCODES> MakeDirectKeys() {
  // Starts all zero, so a scancode that no step below fills reads as "no key".
  std::array<std::uint8_t, SDL_NUM_SCANCODES> t{};
  // The letters in scancode order A..Z.
  constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // SDL's letter scancodes run alphabetically while the set-1 codes follow the keyboard rows,
  // hence a table: Q is index 16 and gets 0x10, which is DIK_Q.
  for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = letters[i];
  // Both number rows run 1 to 9 and then 0, so i = 9 gives 0x0B, the code of the 0 key.
  for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_1 + i] = static_cast<std::uint8_t>(DIK_1 + i);
  // Only F1 to F10 are consecutive in scan codes (0x3B to 0x44); F11 and F12 sit at 0x57 and 0x58
  // and are named below.
  for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_F1 + i] = static_cast<std::uint8_t>(DIK_F1 + i);
  // The scan codes go by keypad row, with 7 8 9 lowest, so they cannot be counted up from
  // DIK_NUMPAD1 as SDL's scancodes can.
  constexpr std::uint8_t keypad[9] = {DIK_NUMPAD1, DIK_NUMPAD2, DIK_NUMPAD3,
                                      DIK_NUMPAD4, DIK_NUMPAD5, DIK_NUMPAD6,
                                      DIK_NUMPAD7, DIK_NUMPAD8, DIK_NUMPAD9};
  for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_KP_1 + i] = keypad[i];
  const struct {
    SDL_Scancode from;
    std::uint8_t to;
  } named[] = {
      {SDL_SCANCODE_RETURN, DIK_RETURN},
      {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
      {SDL_SCANCODE_BACKSPACE, DIK_BACK},
      {SDL_SCANCODE_TAB, DIK_TAB},
      {SDL_SCANCODE_SPACE, DIK_SPACE},
      {SDL_SCANCODE_MINUS, 0x0C},
      {SDL_SCANCODE_EQUALS, 0x0D},
      {SDL_SCANCODE_LEFTBRACKET, 0x1A},
      {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
      {SDL_SCANCODE_BACKSLASH, 0x2B},
      {SDL_SCANCODE_SEMICOLON, 0x27},
      {SDL_SCANCODE_APOSTROPHE, 0x28},
      {SDL_SCANCODE_GRAVE, 0x29},
      {SDL_SCANCODE_COMMA, 0x33},
      {SDL_SCANCODE_PERIOD, 0x34},
      {SDL_SCANCODE_SLASH, DIK_SLASH},
      {SDL_SCANCODE_CAPSLOCK, 0x3A},
      {SDL_SCANCODE_F11, DIK_F11},
      {SDL_SCANCODE_F12, DIK_F12},
      {SDL_SCANCODE_PRINTSCREEN, 0xB7},
      {SDL_SCANCODE_SCROLLLOCK, 0x46},
      {SDL_SCANCODE_PAUSE, 0xC5},
      {SDL_SCANCODE_INSERT, 0xD2},
      {SDL_SCANCODE_HOME, 0xC7},
      {SDL_SCANCODE_PAGEUP, DIK_PRIOR},
      {SDL_SCANCODE_DELETE, 0xD3},
      {SDL_SCANCODE_END, 0xCF},
      {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
      {SDL_SCANCODE_RIGHT, DIK_RIGHT},
      {SDL_SCANCODE_LEFT, DIK_LEFT},
      {SDL_SCANCODE_DOWN, DIK_DOWN},
      {SDL_SCANCODE_UP, DIK_UP},
      {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
      {SDL_SCANCODE_KP_DIVIDE, 0xB5},
      {SDL_SCANCODE_KP_MULTIPLY, 0x37},
      {SDL_SCANCODE_KP_MINUS, 0x4A},
      {SDL_SCANCODE_KP_PLUS, 0x4E},
      {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
      {SDL_SCANCODE_KP_0, DIK_NUMPAD0},
      {SDL_SCANCODE_KP_PERIOD, 0x53},
      {SDL_SCANCODE_LCTRL, DIK_LCONTROL},
      {SDL_SCANCODE_LSHIFT, DIK_LSHIFT},
      {SDL_SCANCODE_LALT, DIK_LMENU},
      {SDL_SCANCODE_LGUI, 0xDB},
      {SDL_SCANCODE_RCTRL, DIK_RCONTROL},
      {SDL_SCANCODE_RSHIFT, DIK_RSHIFT},
      {SDL_SCANCODE_RALT, DIK_RMENU},
      {SDL_SCANCODE_RGUI, 0xDC},
      {SDL_SCANCODE_APPLICATION, 0xDD},
      {SDL_SCANCODE_INTERNATIONAL1, 0x73},
      {SDL_SCANCODE_INTERNATIONAL2, 0x70},
      {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
      {SDL_SCANCODE_INTERNATIONAL4, 0x79},
      {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
  };
  for (const auto& [from, to] : named) t[from] = to;
  return t;
}

// Built at compile time, so lookups need neither a lock nor any start-up order.
constexpr std::array<std::uint8_t, SDL_NUM_SCANCODES> kDirectKeys = MakeDirectKeys();

// Both codes of the key go through one SetKey call and so change under one lock. An auto-repeated
// key-down just writes the held bit again, and a kind that maps to 0 is skipped there.
void OnKey(const SDL_KeyboardEvent& key) {
  const bool down = key.state == SDL_PRESSED;
  detail::SetKey(VirtualKeyOf(key.keysym.sym, key.keysym.scancode),
                 DirectKeyOf(key.keysym.scancode), down);
}

}  // namespace

// The keypad is settled by scancode before the keycode is looked at; the other keys follow the
// layout. On a French layout the key in the Q position sends SDLK_a, so this returns 'A' while
// DirectKeyOf returns DIK_Q for the same press.
int VirtualKeyOf(std::int32_t keycode, int scancode) {
  // The keypad by position, so that Num Lock changes nothing.
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
    return VK_NUMPAD1 + (scancode - SDL_SCANCODE_KP_1);
  // SDL places keypad 0 after keypad 9, outside the range tested above.
  if (scancode == SDL_SCANCODE_KP_0) return VK_NUMPAD0;
  if (scancode == SDL_SCANCODE_KP_ENTER) return VK_RETURN;
  // SDL's letter keycodes are lower-case ASCII and virtual keys are upper-case: SDLK_d becomes 'A'
  // + 3, which is 0x44.
  if (keycode >= SDLK_a && keycode <= SDLK_z) return 'A' + (keycode - SDLK_a);
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return '0' + (keycode - SDLK_0);
  // F1 to F12 are consecutive on both sides, so F5 gives 0x70 + 4 = 0x74.
  if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return VK_F1 + (keycode - SDLK_F1);
  switch (keycode) {
    case SDLK_BACKSPACE:
      return VK_BACK;
    case SDLK_TAB:
      return VK_TAB;
    case SDLK_RETURN:
    // Reached when a caller passes the keypad Enter keycode without its scancode.
    case SDLK_KP_ENTER:
      return VK_RETURN;
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_SPACE:
      return VK_SPACE;
    case SDLK_PAGEUP:
      return VK_PRIOR;
    case SDLK_PAGEDOWN:
      return VK_NEXT;
    case SDLK_SLASH:
      return VK_OEM_2;
    case SDLK_LEFT:
      return VK_LEFT;
    case SDLK_UP:
      return VK_UP;
    case SDLK_RIGHT:
      return VK_RIGHT;
    case SDLK_DOWN:
      return VK_DOWN;
    case SDLK_LSHIFT:
      return VK_LSHIFT;
    case SDLK_RSHIFT:
      return VK_RSHIFT;
    case SDLK_LCTRL:
      return VK_LCONTROL;
    case SDLK_RCTRL:
      return VK_RCONTROL;
    case SDLK_LALT:
      return VK_LMENU;
    case SDLK_RALT:
      return VK_RMENU;
    default:
      return 0;
  }
}

int DirectKeyOf(int scancode) {
  // The scancode indexes the array directly, so anything outside it must be turned into "no key"
  // first.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return kDirectKeys[static_cast<std::size_t>(scancode)];
}

void HandleInputEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      OnKey(event.key);
      return;
    case SDL_WINDOWEVENT:
      // Other window events fall through both tests and change nothing; SetFocus itself ignores a
      // repeat of the state it already has.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) detail::SetFocus(true);
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) detail::SetFocus(false);
      return;
    default:
      detail::HandleJoystickEvent(event);
      return;
  }
}

}  // namespace platform
