// The input device on the real joystick path: an SDL virtual joystick whose
// events the test hands to HandleInputEvent as the event loop does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "devices/Dinputu.h"

namespace {

using namespace platform;

// Each test gets a fresh virtual joystick and an enabled unit. The order in SetUp matters:
// joystick input is started first, then the device is attached and its events handled, and only
// then does the unit look for it.
class InputSdl : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dummy driver lets SDL run without a display and has to be chosen before SDL starts.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ResetKeyStateForTesting();
    ResetJoystickForTesting();
    ASSERT_TRUE(StartJoystickInput());
    // Two axes, the full number of buttons and no hats.
    index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, kJoystickButtons, 0);
    ASSERT_GE(index_, 0) << SDL_GetError();
    Pump();
    joystick_ = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index_));
    ASSERT_NE(joystick_, nullptr);
    ASSERT_TRUE(unit.DInputCreate(nullptr));
    ASSERT_TRUE(unit.JoystickExists());
    ASSERT_TRUE(unit.SetJoystickEnabled(true));
  }
  void TearDown() override {
    // A test that has detached the joystick itself sets index_ to -1, so it is not detached twice.
    if (index_ >= 0 && SDL_JoystickIsVirtual(index_)) SDL_JoystickDetachVirtual(index_);
    Pump();
    StopJoystickInput();
  }

  static void Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleInputEvent(e);
  }
  // The new axis value takes effect only once its event has been pumped through HandleInputEvent.
  void StickX(Sint16 raw) {
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick_, 0, raw), 0);
    Pump();
  }

  TDInputUnit unit;
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

TEST_F(InputSdl, TheStickIsCentredUpToTenAndRightFromEleven) {
  ASSERT_EQ(ScaleJoystickAxis(3440), 10);
  ASSERT_EQ(ScaleJoystickAxis(3441), 11);
  struct Case {
    Sint16 raw;
    int direction;
  };
  // The limits are not mirror images: 3441 already means right, but left needs -3442.
  for (const Case c : {Case{3440, idNone}, Case{3441, idRight}, Case{-3441, idNone},
                       Case{-3442, idLeft}, Case{32767, idRight}, Case{-32768, idLeft}}) {
    StickX(c.raw);
    unit.Update(1);
    EXPECT_EQ(unit.GetDirection(), c.direction) << c.raw;
  }
  // No pump is needed here, because StickX pumps both axes. Negative y is up.
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick_, 1, -32768), 0);
  StickX(32767);
  unit.Update(1);
  EXPECT_EQ(unit.GetDirection(), idUpRight);
}

TEST_F(InputSdl, ADetachAnswersInputLostAndTurnsTheJoystickOff) {
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick_, 2, SDL_PRESSED), 0);
  Pump();
  unit.Update(1);
  ASSERT_TRUE(unit.IsButtonDown(2));

  // A second handle, acquired before the detach, so that Poll has something to lose.
  JoystickDevice acquired(FirstJoystick());
  ASSERT_EQ(acquired.Acquire(), InputResult::Ok);
  ASSERT_EQ(SDL_JoystickDetachVirtual(index_), 0);
  index_ = -1;
  Pump();
  EXPECT_EQ(acquired.Poll(), InputResult::InputLost);
  unit.Update(1);
  EXPECT_FALSE(unit.IsJoystickEnabled());
  EXPECT_FALSE(unit.IsButtonDown(2));
  EXPECT_FALSE(unit.JoystickExists());
}

TEST_F(InputSdl, AMappedButtonFiresItsOwnLogicalButtonAndTheMappedOne) {
  unit.SetJoyButton(0, 3);  // what Button1=3 of [Joypad] does
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick_, 3, SDL_PRESSED), 0);
  Pump();
  unit.Update(1);
  // Logical button 3 still has its default physical button 3, so one press drives both 0 and 3 and
  // no other.
  for (int b = 0; b < kInputButtons; ++b) EXPECT_EQ(unit.IsButtonDown(b), b == 0 || b == 3) << b;
  EXPECT_TRUE(unit.IsButtonPush(0));
  EXPECT_TRUE(unit.IsButtonPush(3));
}

}  // namespace
