// The real backend of the key tables: SDL events pushed into SDL's queue,
// taken out as the event loop does and handed to HandleInputEvent.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/Keystate.h"

namespace {

using namespace platform;

// Each test begins with reset key tables and the focus held, set through the same event path that
// the tests exercise.
class KeystateSdl : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    ResetKeyStateForTesting();
    Push(Focus(SDL_WINDOWEVENT_FOCUS_GAINED));
  }
  void TearDown() override {
    ResetKeyStateForTesting();
    // SDL counts subsystem starts, so this balances the one in SetUp.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }

  // The zeroed event leaves the modifiers and the repeat count at 0, so each one is a plain first
  // press or release.
  static SDL_Event Key(bool down, SDL_Keycode sym, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    return e;
  }
  static SDL_Event Focus(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(id);
    return e;
  }
  // Through SDL's queue, then the event loop's side.
  static void Push(SDL_Event e) {
    // SDL_PushEvent returns 1 only when the event was queued; 0 means a filter dropped it, which
    // must fail the test as well. SDL copies the event, so the local one may go away.
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    SDL_Event out;
    while (SDL_PollEvent(&out)) HandleInputEvent(out);
  }
  // Reads a fresh copy of the table on each call, so checks before and after a Push see the
  // change. The code is used as an index without a check and must lie below kKeyTableSize.
  static std::uint8_t Virtual(int vk) {
    std::uint8_t keys[kKeyTableSize];
    GetKeyboardState(keys);
    return keys[vk];
  }
  // The same for the direct table, which is indexed by key position.
  static std::uint8_t Direct(int dik) {
    std::uint8_t keys[kKeyTableSize];
    GetDirectKeyState(keys);
    return keys[dik];
  }
};

TEST_F(KeystateSdl, PushedKeyEventsReachBothTables) {
  struct Case {
    SDL_Keycode sym;
    SDL_Scancode scancode;
    int vk;
    int dik;
  };
  // Each row gives one key press and the entry it must set in each table. The virtual code mostly
  // follows the symbol, the direct code the scancode. Neighbouring codes are reached by offset:
  // DIK_1 + 6 is the 7 key, VK_F1 + 9 is F10.
  const Case cases[] = {
      {SDLK_x, SDL_SCANCODE_X, 'X', DIK_X},
      {SDLK_a, SDL_SCANCODE_A, 'A', DIK_A},
      {SDLK_7, SDL_SCANCODE_7, '7', DIK_1 + 6},
      {SDLK_SPACE, SDL_SCANCODE_SPACE, VK_SPACE, DIK_SPACE},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN, DIK_RETURN},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN, DIK_NUMPADENTER},
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE, DIK_ESCAPE},
      {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VK_PRIOR, DIK_PRIOR},
      {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, VK_NEXT, DIK_NEXT},
      {SDLK_F1, SDL_SCANCODE_F1, VK_F1, DIK_F1},
      {SDLK_F10, SDL_SCANCODE_F10, VK_F1 + 9, DIK_F10},
      {SDLK_F11, SDL_SCANCODE_F11, VK_F1 + 10, DIK_F11},
      {SDLK_F12, SDL_SCANCODE_F12, VK_F12, DIK_F12},
      {SDLK_SLASH, SDL_SCANCODE_SLASH, VK_OEM_2, DIK_SLASH},
      {SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT, DIK_LEFT},
      {SDLK_UP, SDL_SCANCODE_UP, VK_UP, DIK_UP},
      {SDLK_RIGHT, SDL_SCANCODE_RIGHT, VK_RIGHT, DIK_RIGHT},
      {SDLK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN, DIK_DOWN},
      {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_RCONTROL, DIK_RCONTROL},
      {SDLK_LALT, SDL_SCANCODE_LALT, VK_LMENU, DIK_LMENU},
      // The keypad by position: Num Lock off makes keypad 8 an arrow key.
      {SDLK_UP, SDL_SCANCODE_KP_8, VK_NUMPAD8, DIK_NUMPAD8},
      {SDLK_KP_3, SDL_SCANCODE_KP_3, VK_NUMPAD3, DIK_NUMPAD3},
      {SDLK_INSERT, SDL_SCANCODE_KP_0, VK_NUMPAD0, DIK_NUMPAD0},
      // A layout where the key in Q's place gives 'a' names 'A'.
      {SDLK_a, SDL_SCANCODE_Q, 'A', DIK_Q},
  };
  // Each key is released before the next row, because rows can share an entry: Return and keypad
  // Enter both set VK_RETURN but have separate direct codes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    Push(Key(true, c.sym, c.scancode));
    EXPECT_EQ(Virtual(c.vk), kKeyHeld);
    EXPECT_EQ(Direct(c.dik), kKeyHeld);
    Push(Key(false, c.sym, c.scancode));
    EXPECT_EQ(Virtual(c.vk), 0);
    EXPECT_EQ(Direct(c.dik), 0);
  }
}

TEST_F(KeystateSdl, ControlOnEitherSideHoldsTheGenericKey) {
  Push(Key(true, SDLK_LCTRL, SDL_SCANCODE_LCTRL));
  EXPECT_EQ(Virtual(VK_CONTROL), kKeyHeld);
  EXPECT_EQ(Virtual(VK_LCONTROL), kKeyHeld);
  Push(Key(true, SDLK_RCTRL, SDL_SCANCODE_RCTRL));
  // The left key goes up while the right is still down, so the generic entry must not simply copy
  // the latest event.
  Push(Key(false, SDLK_LCTRL, SDL_SCANCODE_LCTRL));
  EXPECT_EQ(Virtual(VK_CONTROL), kKeyHeld);
  Push(Key(false, SDLK_RCTRL, SDL_SCANCODE_RCTRL));
  EXPECT_EQ(Virtual(VK_CONTROL), 0);
}

TEST_F(KeystateSdl, FocusEventsSetActiveAndLosingItClearsTheTables) {
  // Z is held first and no key-up follows, so only the focus loss can clear its entries.
  Push(Key(true, SDLK_z, SDL_SCANCODE_Z));
  EXPECT_TRUE(IsApplicationActive());
  Push(Focus(SDL_WINDOWEVENT_FOCUS_LOST));
  EXPECT_FALSE(IsApplicationActive());
  EXPECT_EQ(Virtual('Z'), 0);
  EXPECT_EQ(Direct(DIK_Z), 0);
  Push(Focus(SDL_WINDOWEVENT_FOCUS_GAINED));
  EXPECT_TRUE(IsApplicationActive());
}

TEST_F(KeystateSdl, KeysWithoutACodeChangeNothing) {
  // 0 stands for no code, and Caps Lock has no virtual one here.
  EXPECT_EQ(VirtualKeyOf(SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK), 0);
  EXPECT_EQ(DirectKeyOf(-1), 0);
  // SDL_NUM_SCANCODES is one past the last valid scancode, and -1 above is one before the first.
  EXPECT_EQ(DirectKeyOf(SDL_NUM_SCANCODES), 0);
  Push(Key(true, SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN));
  std::uint8_t keys[kKeyTableSize];
  GetKeyboardState(keys);
  // The loop covers entry 0 too, so an unmapped key must not be stored under the code 0 that
  // stands for none.
  for (std::uint8_t k : keys) EXPECT_EQ(k, 0);
}

}  // namespace
