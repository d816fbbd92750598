/*
 * Drives the key tables and KeyboardDevice by script, with no SDL events. Scripted keys set
 * entries in the virtual or the direct table, and a scripted focus loss clears both and takes the
 * keyboard device away. The tables and the focus are shared by all tests, so the fixture resets
 * them around each one and grants the focus first.
 */
#include "platform/Keystate.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace platform;

class Keystate : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKeyStateForTesting();
    ScriptFocus(true);
  }
  void TearDown() override { ResetKeyStateForTesting(); }

  static std::uint8_t Virtual(int vk) {
    std::uint8_t keys[kKeyTableSize];
    EXPECT_TRUE(GetKeyboardState(keys));
    return keys[vk];
  }
};

TEST_F(Keystate, EitherSideOfAModifierHoldsItsGenericKeyUntilBothAreUp) {
  struct Case {
    int left, right, generic;
  };
  for (const Case c :
       {Case{VK_LSHIFT, VK_RSHIFT, VK_SHIFT}, Case{VK_LCONTROL, VK_RCONTROL, VK_CONTROL},
        Case{VK_LMENU, VK_RMENU, VK_MENU}}) {
    SCOPED_TRACE(c.generic);
    ScriptKey(c.left, true);
    EXPECT_EQ(Virtual(c.generic), kKeyHeld);
    ScriptKey(c.right, true);
    // With the left key up and the right still down, only the left entry may clear.
    ScriptKey(c.left, false);
    EXPECT_EQ(Virtual(c.left), 0);
    EXPECT_EQ(Virtual(c.generic), kKeyHeld);
    ScriptKey(c.right, false);
    EXPECT_EQ(Virtual(c.generic), 0);
  }
}

TEST_F(Keystate, LosingTheFocusReleasesEveryKeyOfBothTables) {
  ScriptKey('X', true);
  ScriptDirectKey(DIK_X, true);
  EXPECT_TRUE(IsApplicationActive());
  ScriptFocus(false);
  EXPECT_FALSE(IsApplicationActive());
  std::uint8_t direct[kKeyTableSize];
  GetDirectKeyState(direct);
  EXPECT_EQ(Virtual('X'), 0);
  EXPECT_EQ(direct[DIK_X], 0);
  // Gaining it back brings nothing back: the keys must be pressed again.
  ScriptFocus(true);
  EXPECT_EQ(Virtual('X'), 0);
}

TEST_F(Keystate, TheKeyboardDeviceIsAcquiredOnlyWithTheFocusAndLosesItWithIt) {
  KeyboardDevice keyboard;
  std::uint8_t keys[kKeyTableSize];
  // Having the focus is not enough; a read needs an Acquire first.
  EXPECT_EQ(keyboard.GetDeviceState(keys), InputResult::NotAcquired);
  ASSERT_EQ(keyboard.Acquire(), InputResult::Ok);
  ScriptDirectKey(DIK_Z, true);
  ASSERT_EQ(keyboard.GetDeviceState(keys), InputResult::Ok);
  EXPECT_EQ(keys[DIK_Z], kKeyHeld);

  // A focus lost and won back in between still takes the device away once.
  ScriptFocus(false);
  ScriptFocus(true);
  EXPECT_EQ(keyboard.GetDeviceState(keys), InputResult::InputLost);
  // The loss is reported once; later reads say NotAcquired until Acquire succeeds again.
  EXPECT_EQ(keyboard.GetDeviceState(keys), InputResult::NotAcquired);
  ScriptFocus(false);
  // Without the focus Acquire fails, and it works again once the focus is back.
  EXPECT_EQ(keyboard.Acquire(), InputResult::Failed);
  ScriptFocus(true);
  EXPECT_EQ(keyboard.Acquire(), InputResult::Ok);
  EXPECT_EQ(keyboard.GetDeviceState(keys), InputResult::Ok);
}

TEST_F(Keystate, CodesOutsideTheTableAreIgnored) {
  // 0 is refused like the codes beyond either end. Cutting a code to a byte would show up below:
  // 100000 would land on entry 160 and -1 on 255.
  for (int code : {-1, 0, 256, 100000}) {
    ScriptKey(code, true);
    ScriptDirectKey(code, true);
  }
  std::uint8_t keys[kKeyTableSize];
  GetKeyboardState(keys);
  for (std::uint8_t k : keys) EXPECT_EQ(k, 0);
  GetDirectKeyState(keys);
  for (std::uint8_t k : keys) EXPECT_EQ(k, 0);
}

}  // namespace
