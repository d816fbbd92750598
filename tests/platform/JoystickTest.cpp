/*
 * Checks the axis scaling, the scripted joystick and JoystickDevice without any SDL event.
 * Attaching by script yields a nonzero id, and a scripted state is clamped and published in the
 * snapshot. A device built on that id must be acquired before it can be polled and read. The
 * joystick state is shared outside these objects, so the fixture resets it before and after each
 * test.
 */
#include "platform/Joystick.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace platform;

class Joystick : public ::testing::Test {
 protected:
  void SetUp() override { ResetJoystickForTesting(); }
  void TearDown() override { ResetJoystickForTesting(); }
};

TEST(JoystickAxis, ScalesTheRawRangeOntoPlusMinusAHundredToTheNearest) {
  struct Case {
    int raw, scaled;
  };
  // The raw range has one more step below zero, so the halfway points are not mirrored: 3441
  // scales to about 10.503 and gives 11, while -3441 scales to about -10.4997 and gives -10.
  for (const Case c : {Case{-32768, -100}, Case{0, 0}, Case{32767, 100}, Case{-1, 0},
                       // 200 / 65535 per step: 3440 lies just below 10.5, 3441 just above.
                       Case{3440, 10}, Case{3441, 11}, Case{-3441, -10}, Case{-3442, -11},
                       // Beyond SDL's range: clamped, never past the ends.
                       Case{40000, 100}, Case{INT_MAX, 100}, Case{INT_MIN, -100}}) {
    EXPECT_EQ(ScaleJoystickAxis(c.raw), c.scaled) << c.raw;
  }
}

TEST_F(Joystick, TheScriptPublishesAClampedSnapshotOfTheAttachedJoystick) {
  EXPECT_EQ(FirstJoystick(), 0u);
  JoystickState ignored;
  ignored.x = 50;
  ScriptJoystickState(ignored);  // nothing attached: nothing to set
  EXPECT_EQ(ReadJoystickSnapshot().state.x, 0);

  const std::uint64_t device = ScriptJoystickAttach();
  EXPECT_NE(device, 0u);
  EXPECT_EQ(FirstJoystick(), device);
  JoystickState s;
  s.x = 1000;
  s.y = -101;
  s.buttons[0] = 1;
  s.buttons[31] = 0xFF;
  ScriptJoystickState(s);
  const JoystickSnapshot snap = ReadJoystickSnapshot();
  EXPECT_EQ(snap.attached, 1);
  EXPECT_EQ(snap.state.x, 100);
  EXPECT_EQ(snap.state.y, -100);
  // Pressed buttons are normalised: 1 and 0xFF both read back as 0x80.
  EXPECT_EQ(snap.state.buttons[0], 0x80);
  EXPECT_EQ(snap.state.buttons[31], 0x80);
  EXPECT_EQ(snap.state.buttons[1], 0);
}

TEST_F(Joystick, ADeviceAnswersInputLostOnceItsJoystickIsGoneEvenIfAnotherComes) {
  const std::uint64_t first = ScriptJoystickAttach();
  JoystickDevice device(first);
  JoystickState state;
  EXPECT_EQ(device.Poll(), InputResult::NotAcquired);
  ASSERT_EQ(device.Acquire(), InputResult::Ok);
  JoystickState s;
  s.x = -40;
  ScriptJoystickState(s);
  ASSERT_EQ(device.Poll(), InputResult::Ok);
  ASSERT_EQ(device.GetDeviceState(state), InputResult::Ok);
  EXPECT_EQ(state.x, -40);

  ScriptJoystickDetach();
  EXPECT_EQ(device.Poll(), InputResult::InputLost);
  EXPECT_EQ(device.GetDeviceState(state), InputResult::InputLost);
  const std::uint64_t second = ScriptJoystickAttach();
  // The new joystick gets a new id, so a device bound to the old one cannot silently read another
  // stick.
  EXPECT_NE(second, first);
  EXPECT_EQ(device.Poll(), InputResult::InputLost);
  EXPECT_EQ(device.Acquire(), InputResult::InputLost);
  // Id 0 is what FirstJoystick returns with nothing attached, so it can never be acquired.
  EXPECT_EQ(JoystickDevice(0).Acquire(), InputResult::InputLost);
}

}  // namespace
