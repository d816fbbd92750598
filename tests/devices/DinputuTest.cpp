// The input device on the scripted input backend: key scripts through
// Update(elapsed), checked against tables.
#include "devices/Dinputu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <vector>

namespace {

using namespace platform;

// Tests script two separate key tables, one by virtual key and one by scan code, then call Update
// to make the unit read them. The scripted state outlives a test, so it is reset on both sides,
// and the focus is granted before the unit is created.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKeyStateForTesting();
    ResetJoystickForTesting();
    ScriptFocus(true);
    ASSERT_TRUE(unit.DInputCreate(nullptr));
  }
  void TearDown() override {
    ResetKeyStateForTesting();
    ResetJoystickForTesting();
  }

  // Holds exactly these keys of one table (virtual keys, or scan codes with
  // the DirectInput keyboard on), keeping the focus.
  static void Hold(std::initializer_list<int> keys, bool direct = false) {
    // Releases both tables, so nothing held earlier survives whichever one is in use. Code 0 is
    // left out; the Ctrl cases below use it for no key.
    for (int k = 1; k < kKeyTableSize; ++k) {
      ScriptKey(k, false);
      ScriptDirectKey(k, false);
    }
    for (int k : keys) direct ? ScriptDirectKey(k, true) : ScriptKey(k, true);
  }

  TDInputUnit unit;
};

TEST_F(Input, TheArrowsAndTheKeypadGiveTheDirectionsInBothTables) {
  struct Case {
    std::vector<int> virtualKeys, directKeys;
    int direction;
  };
  // Each row gives the same physical keys as virtual keys and as scan codes, so one expected
  // direction serves both passes. Keypad 8, 4, 2 and 6 act as arrows and combine like them: 4 with
  // 2 gives down-left.
  const Case cases[] = {
      {{}, {}, idNone},
      {{VK_UP}, {DIK_UP}, idUp},
      {{VK_RIGHT}, {DIK_RIGHT}, idRight},
      {{VK_DOWN}, {DIK_DOWN}, idDown},
      {{VK_LEFT}, {DIK_LEFT}, idLeft},
      {{VK_LEFT, VK_UP}, {DIK_LEFT, DIK_UP}, idUpLeft},
      {{VK_RIGHT, VK_DOWN}, {DIK_RIGHT, DIK_DOWN}, idDownRight},
      {{VK_LEFT, VK_RIGHT}, {DIK_LEFT, DIK_RIGHT}, idLeft},  // Left wins
      {{VK_UP, VK_DOWN}, {DIK_UP, DIK_DOWN}, idDown},        // Down wins
      {{VK_NUMPAD8}, {DIK_NUMPAD8}, idUp},
      {{VK_NUMPAD4, VK_NUMPAD2}, {DIK_NUMPAD4, DIK_NUMPAD2}, idDownLeft},
      {{VK_NUMPAD6}, {DIK_NUMPAD6}, idRight},
      {{VK_NUMPAD9}, {DIK_NUMPAD9}, idUpRight},
      {{VK_NUMPAD1}, {DIK_NUMPAD1}, idDownLeft},
      {{VK_NUMPAD3}, {DIK_NUMPAD3}, idDownRight},
      // Without an arrow the diagonals decide in the order 7, 9, 1, 3.
      {{VK_NUMPAD7, VK_NUMPAD3}, {DIK_NUMPAD7, DIK_NUMPAD3}, idUpLeft},
      {{VK_NUMPAD3, VK_NUMPAD1}, {DIK_NUMPAD3, DIK_NUMPAD1}, idDownLeft},
      // An arrow beats the diagonals.
      {{VK_NUMPAD7, VK_RIGHT}, {DIK_NUMPAD7, DIK_RIGHT}, idRight},
  };
  for (bool direct : {false, true}) {
    // SetKeyboardEnabled answers the resulting state and not success, so turning the device off
    // returns false.
    ASSERT_EQ(unit.SetKeyboardEnabled(direct), direct);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (direct ? "scan codes " : "virtual keys ") << c.direction);
      Hold({});
      unit.Update(1);  // a fresh start, so each case is newly taken
      for (int k : direct ? c.directKeys : c.virtualKeys)
        direct ? ScriptDirectKey(k, true) : ScriptKey(k, true);
      unit.Update(1);
      EXPECT_EQ(unit.GetDirection(), c.direction);
      // A newly taken direction fires its repeat at once, so both queries agree on this first
      // Update.
      EXPECT_EQ(unit.GetDirRepeat(), c.direction);
    }
  }
}

TEST_F(Input, EveryKeyFeedsItsLogicalButtonOnly) {
  struct Case {
    int virtualKey, directKey, button;
  };
  // Several keys share buttons 0, 1, 4 and 5, each tried alone here. F11 and F12 have rows of
  // their own because their scan codes do not follow on from F10.
  std::vector<Case> cases = {{'X', DIK_X, 0},
                             {VK_SPACE, DIK_SPACE, 0},
                             {VK_RETURN, DIK_RETURN, 0},
                             {'Z', DIK_Z, 1},
                             {VK_ESCAPE, DIK_ESCAPE, 1},
                             {'S', DIK_S, 2},
                             {'A', DIK_A, 3},
                             {'Q', DIK_Q, 4},
                             {VK_PRIOR, DIK_PRIOR, 4},
                             {VK_F1, DIK_F1, 4},
                             {'W', DIK_W, 5},
                             {VK_NEXT, DIK_NEXT, 5},
                             {VK_F2, DIK_F2, 5},
                             {VK_F1 + 10, DIK_F11, 14},
                             {VK_F12, DIK_F12, 15},
                             {VK_OEM_2, DIK_SLASH, 16}};
  for (int i = 0; i < 8; ++i) cases.push_back({VK_F3 + i, DIK_F3 + i, 6 + i});  // F3..F10
  for (bool direct : {false, true}) {
    unit.SetKeyboardEnabled(direct);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (direct ? "scan code " : "virtual key ")
                                      << (direct ? c.directKey : c.virtualKey));
      Hold({direct ? c.directKey : c.virtualKey}, direct);
      unit.Update(1);
      // Going through all the buttons also catches a key that sets a second one besides its own.
      for (int b = 0; b < kInputButtons; ++b) EXPECT_EQ(unit.IsButtonDown(b), b == c.button) << b;
    }
  }
}

TEST_F(Input, AHeldButtonRepeatsAfterFifteenTicksThenEveryTwo) {
  // Calls of Update(1) while 'X' (button 0) and Up are held from the first.
  const std::vector<int> repeats = {1, 16, 18, 20, 22, 24};
  Hold({'X', VK_UP});
  for (int call = 1; call <= 24; ++call) {
    unit.Update(1);
    const bool expected = std::find(repeats.begin(), repeats.end(), call) != repeats.end();
    EXPECT_EQ(unit.IsButtonRepeat(0), expected) << "call " << call;
    // The direction keeps the same rhythm as the button, while the held state stays on between the
    // repeats.
    EXPECT_EQ(unit.GetDirRepeat(), expected ? idUp : idNone) << "call " << call;
    EXPECT_TRUE(unit.IsButtonDown(0));
    EXPECT_EQ(unit.GetDirection(), idUp);
  }
}

TEST_F(Input, ALargeElapsedFiresOneRepeatAndKeepsOnlyTheRemainder) {
  Hold({'Z'});
  unit.Update(1);
  ASSERT_TRUE(unit.IsButtonRepeat(1));
  // 100 ticks fire one repeat and keep 100 mod 15 = 10 toward the next;
  // then every tick adds one against the interval of 2.
  unit.Update(100);
  EXPECT_TRUE(unit.IsButtonRepeat(1));
  std::vector<bool> after;
  for (int call = 0; call < 6; ++call) {
    unit.Update(1);
    after.push_back(unit.IsButtonRepeat(1));
  }
  // From 10, the first tick makes 11, which fires and leaves 11 mod 2 = 1. The second makes 2,
  // fires and leaves 0; after that each second tick fires.
  EXPECT_EQ(after, (std::vector<bool>{true, true, false, true, false, true}));
}

TEST_F(Input, APushIsSeenForExactlyOneUpdate) {
  std::vector<bool> pushes;
  // The push shows up on the first and fifth Update only, where the key goes from released to
  // held.
  for (bool held : {true, true, true, false, true, false, false}) {
    Hold(held ? std::initializer_list<int>{VK_SPACE} : std::initializer_list<int>{});
    unit.Update(1);
    pushes.push_back(unit.IsButtonPush(0));
  }
  EXPECT_EQ(pushes, (std::vector<bool>{true, false, false, false, true, false, false}));
}

TEST_F(Input, WhileInactiveTheKeyboardReadsAsReleased) {
  Hold({'X', VK_LEFT});
  unit.Update(1);
  ASSERT_TRUE(unit.IsButtonDown(0));
  ScriptFocus(false);
  // The keys are pressed again after the focus change, so the released reading must come from the
  // missing focus and not from an empty table.
  ScriptKey('X', true);  // held in the table, but the window has no focus
  ScriptKey(VK_LEFT, true);
  unit.Update(1);
  EXPECT_FALSE(unit.IsButtonDown(0));
  EXPECT_EQ(unit.GetDirection(), idNone);
  ScriptFocus(true);
  ScriptKey('X', true);
  unit.Update(1);
  // The Update without focus counted as a release, so the key is a new push once the focus is
  // back.
  EXPECT_TRUE(unit.IsButtonPush(0));
}

TEST_F(Input, CtrlIsReadFromBothTablesWhateverIsInUse) {
  struct Case {
    int virtualKey, directKey;
    bool keyboard, down;
  };
  // A key of 0 means none in that table. Either side's Ctrl or the general virtual key counts,
  // Shift does not, and the last row shows that a scan code is ignored while the DirectInput
  // keyboard is off.
  for (const Case c : {Case{VK_LCONTROL, 0, false, true}, Case{VK_RCONTROL, 0, false, true},
                       Case{VK_CONTROL, 0, false, true}, Case{0, DIK_LCONTROL, true, true},
                       Case{0, DIK_RCONTROL, true, true}, Case{VK_LSHIFT, DIK_LSHIFT, true, false},
                       Case{0, DIK_LCONTROL, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.virtualKey << " " << c.directKey << " " << c.keyboard);
    unit.SetKeyboardEnabled(c.keyboard);
    Hold({});
    if (c.virtualKey) ScriptKey(c.virtualKey, true);
    if (c.directKey) ScriptDirectKey(c.directKey, true);
    unit.Update(1);
    EXPECT_EQ(unit.IsCtrlDown(), c.down);
  }
}

TEST_F(Input, ButtonsOutsideTheSeventeenAnswerFalse) {
  Hold({'X', 'Z', 'S', 'A', 'Q', 'W', VK_F3, VK_F12, VK_OEM_2});
  unit.Update(1);
  // 17 is the first index past the end, and the two extremes catch arithmetic on an unchecked
  // index.
  for (int b : {-1, 17, INT_MIN, INT_MAX}) {
    EXPECT_FALSE(unit.IsButtonDown(b));
    EXPECT_FALSE(unit.IsButtonPush(b));
    EXPECT_FALSE(unit.IsButtonRepeat(b));
  }
  // The last valid button is down, so the false answers above do not come from a unit that read no
  // keys.
  EXPECT_TRUE(unit.IsButtonDown(16));
}

TEST_F(Input, TheDirectInputKeyboardIsTakenAgainOnceTheFocusComesBack) {
  ASSERT_TRUE(unit.SetKeyboardEnabled(true));
  ASSERT_TRUE(unit.IsKeyboardEnabled());
  Hold({DIK_X}, true);
  unit.Update(1);
  EXPECT_TRUE(unit.IsButtonDown(0));
  // Focus lost: the device is lost, read as nothing, and acquired again at
  // the next Update that has the focus; its keys count from the one after.
  ScriptFocus(false);
  // The focus is gone and back before the next Update, so the unit can learn of the loss only from
  // the device.
  ScriptFocus(true);
  ScriptDirectKey(DIK_X, true);
  unit.Update(1);
  // This Update is spent on acquiring the device again, and the held key reads as up; the
  // following one sees it.
  EXPECT_FALSE(unit.IsButtonDown(0));
  unit.Update(1);
  EXPECT_TRUE(unit.IsButtonDown(0));
  EXPECT_FALSE(unit.SetKeyboardEnabled(false));
  EXPECT_FALSE(unit.IsKeyboardEnabled());
}

TEST_F(Input, TheKeyboardWishIsKeptUntilDirectInputExists) {
  TDInputUnit fresh;
  // True here reports the wish, while IsKeyboardEnabled reports the device, which does not exist
  // before DInputCreate.
  EXPECT_TRUE(fresh.SetKeyboardEnabled(true));  // only the wish
  EXPECT_FALSE(fresh.IsKeyboardEnabled());
  ASSERT_TRUE(fresh.DInputCreate(nullptr));
  EXPECT_TRUE(fresh.IsKeyboardEnabled());
  fresh.DInputRelease();
  EXPECT_FALSE(fresh.IsKeyboardEnabled());
  // The key states are read without DirectInput too.
  Hold({'W'});
  fresh.Update(1);
  EXPECT_TRUE(fresh.IsButtonDown(5));
}

TEST_F(Input, AJoystickWishedForWithoutOneAttachedIsDroppedAndStartStillSucceeds) {
  TDInputUnit fresh;
  EXPECT_TRUE(fresh.SetJoystickEnabled(true));
  EXPECT_FALSE(fresh.JoystickExists());  // no DirectInput yet
  EXPECT_TRUE(fresh.DInputCreate(nullptr));
  // The wish is dropped and not kept for later: after a joystick is attached it has to be enabled
  // again by hand.
  EXPECT_FALSE(fresh.IsJoystickEnabled());
  // With DirectInput present the request is checked at once, and it fails for lack of a joystick.
  EXPECT_FALSE(fresh.SetJoystickEnabled(true));
  ScriptJoystickAttach();
  EXPECT_TRUE(fresh.JoystickExists());
  EXPECT_TRUE(fresh.SetJoystickEnabled(true));
  EXPECT_TRUE(fresh.IsJoystickEnabled());
}

TEST_F(Input, TheStickWinsOverTheKeysAndItsLossTurnsItOff) {
  ScriptJoystickAttach();
  ASSERT_TRUE(unit.SetJoystickEnabled(true));
  JoystickState s;
  // 11 is the first value outside the centre, and positive y is down, against the Up key held at
  // the same time.
  s.y = 11;
  ScriptJoystickState(s);
  Hold({VK_UP});
  unit.Update(1);
  EXPECT_EQ(unit.GetDirection(), idDown);
  s.y = 10;  // centred: the keys decide again
  ScriptJoystickState(s);
  unit.Update(1);
  EXPECT_EQ(unit.GetDirection(), idUp);

  ScriptJoystickDetach();
  // A single Update notices the loss, turns the joystick off and still takes the direction from
  // the keys.
  unit.Update(1);
  EXPECT_FALSE(unit.IsJoystickEnabled());
  EXPECT_EQ(unit.GetDirection(), idUp);
}

TEST_F(Input, JoystickMapValuesOutsideTheThirtyTwoButtonsNameNone) {
  struct Case {
    int value, stored;
  };
  // Values 0 to 31 are stored as they are, and all others become -1, which stands for no joystick
  // button.
  for (const Case c : {Case{0, 0}, Case{31, 31}, Case{32, -1}, Case{-1, -1}, Case{-2, -1},
                       Case{INT_MAX, -1}, Case{INT_MIN, -1}}) {
    unit.SetJoyButton(16, c.value);
    EXPECT_EQ(unit.GetJoyButton(16), c.stored) << c.value;
  }
  // 16 is the last logical button. Writes outside 0 to 16 have no effect, and reading there gives
  // -1.
  unit.SetJoyButton(17, 5);
  unit.SetJoyButton(-1, 5);
  EXPECT_EQ(unit.GetJoyButton(17), -1);
  // The default map sends logical buttons 0 to 9 to the joystick button of the same number and
  // leaves 10 to 15 without one.
  for (int b = 0; b < 10; ++b) EXPECT_EQ(unit.GetJoyButton(b), b);
  for (int b = 10; b < 16; ++b) EXPECT_EQ(unit.GetJoyButton(b), -1);

  // No map entry can reach past the 32 button states: every button held.
  ScriptJoystickAttach();
  ASSERT_TRUE(unit.SetJoystickEnabled(true));
  JoystickState s;
  // 0x80 marks a button as pressed.
  for (auto& b : s.buttons) b = 0x80;
  ScriptJoystickState(s);
  unit.SetJoyButton(10, 31);
  // 32 is stored as -1, so button 11 must stay up even with every joystick button held.
  unit.SetJoyButton(11, 32);
  // With no key held, button 10 can only come from the joystick.
  Hold({});
  unit.Update(1);
  EXPECT_TRUE(unit.IsButtonDown(10));
  EXPECT_FALSE(unit.IsButtonDown(11));
}

// A settings reader standing in for the story layer's.
int g_seen[kJoypadConfigButtons];
// The array goes both ways: it arrives holding the current map, and whatever the reader leaves in
// it is stored. This one records what it was given, then sets one valid and one invalid value, and
// ignores the file name.
void FakeReader(const RvWideStr&, int (&buttons)[kJoypadConfigButtons]) {
  for (int i = 0; i < kJoypadConfigButtons; ++i) g_seen[i] = buttons[i];
  buttons[0] = 3;
  buttons[1] = 40;
}

TEST_F(Input, TheJoypadConfigStartsFromTheMapAndIsStoredThroughTheSameRule) {
  unit.SetJoyButton(9, 20);
  unit.LoadJoypadConfig(RvWideStr(u"any.ini"), &FakeReader);
  EXPECT_EQ(g_seen[9], 20);
  EXPECT_EQ(g_seen[0], 0);
  EXPECT_EQ(unit.GetJoyButton(0), 3);
  // 40 is beyond the 32 joystick buttons, so it is stored as -1 just as SetJoyButton would do.
  EXPECT_EQ(unit.GetJoyButton(1), -1);
  // The reader did not touch entry 9, so the 20 set before the call survives.
  EXPECT_EQ(unit.GetJoyButton(9), 20);
  // Without a reader the map stays as it was.
  unit.LoadJoypadConfig(RvWideStr(u"any.ini"), nullptr);
  EXPECT_EQ(unit.GetJoyButton(0), 3);
}

}  // namespace
