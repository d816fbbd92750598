// The input device's [Joypad] map read from a settings file through the
// story layer's reader, as the main window hands it over.
#include <gtest/gtest.h>

#include <string>

#include "devices/Dinputu.h"
#include "game/Gamedata.h"
#include "support/Tempfolder.h"

namespace {

TEST(DinputuJoypad, FileValuesBecomeTheMapAndBadOnesNameNoButton) {
  testsupport::Tempfolder folder;
  const std::string ini = folder.Write("VeldaTrial.ini",
                                       "[Joypad]\r\n"
                                       "Button1=3\r\n"
                                       "Button2=text\r\n"        // not a number: the default, 1
                                       "Button3=32\r\n"          // past the 32 buttons
                                       "Button5=2147483648\r\n"  // not a 32-bit number: 4
                                       "Button6=31\r\n"
                                       "Button7=\r\n"    // empty: left as it was
                                       "Button8=-1\r\n"  // none
                                       "Button11=5\r\n");
  TDInputUnit unit;
  unit.SetJoyButton(6, 12);
  unit.LoadJoypadConfig(RvWideStr(ini.c_str()), &LoadJoypadButtons);
  const int expected[kInputButtons] = {3, 1,  -1, 3,  4,  31, 12, -1, 8,
                                       9, -1, -1, -1, -1, -1, -1, -1};
  for (int b = 0; b < kInputButtons; ++b) EXPECT_EQ(unit.GetJoyButton(b), expected[b]) << b;

  // With Button1=3, joystick button 3 fires logical buttons 0 and 3.
  platform::ResetKeyStateForTesting();
  platform::ScriptJoystickAttach();
  ASSERT_TRUE(unit.DInputCreate(nullptr));
  ASSERT_TRUE(unit.SetJoystickEnabled(true));
  platform::JoystickState state;
  state.buttons[3] = 0x80;
  platform::ScriptJoystickState(state);
  unit.Update(1);
  for (int b = 0; b < kInputButtons; ++b) EXPECT_EQ(unit.IsButtonDown(b), b == 0 || b == 3) << b;
  platform::ResetJoystickForTesting();
}

TEST(DinputuJoypad, AMissingFileLeavesTheMap) {
  testsupport::Tempfolder folder;
  TDInputUnit unit;
  unit.SetJoyButton(2, 30);
  unit.LoadJoypadConfig(RvWideStr((folder.path() + "/none.ini").c_str()), &LoadJoypadButtons);
  for (int b = 0; b < 10; ++b) EXPECT_EQ(unit.GetJoyButton(b), b == 2 ? 30 : b) << b;
}

}  // namespace
