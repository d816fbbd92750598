// The real backend of the joystick, with SDL's virtual joysticks: the main
// thread's events open, read and close them, and the snapshot follows.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Joystick.h"
#include "platform/Keystate.h"

namespace {

using namespace platform;

// Each test starts from a reset, started joystick input with waiting events already handled.
class JoystickSdl : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL reads this variable when its video starts, so it is set before StartJoystickInput; no
    // display is needed.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ResetJoystickForTesting();
    ASSERT_TRUE(StartJoystickInput());
    Pump();
  }
  void TearDown() override {
    // Detaching moves later devices down one index, so the walk goes from the last to the first.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    Pump();
    StopJoystickInput();
  }

  // The event loop's side.
  static void Pump() {
    // Polling also updates SDL's joysticks, so axis and button values set beforehand arrive as
    // events here.
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleInputEvent(e);
  }
  static int AttachVirtual() {
    // Two axes, kJoystickButtons buttons and no hat.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, kJoystickButtons, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    Pump();
    return index;
  }
  static SDL_Joystick* Opened(int index) {
    // SDL finds a joystick by instance id only while it is open, so a non-null result shows that
    // the attach event opened it.
    return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  }
};

TEST_F(JoystickSdl, TheFirstAttachedJoystickIsOpenedReadAndClosed) {
  EXPECT_EQ(ReadJoystickSnapshot().device, 0u);
  const int index = AttachVirtual();
  JoystickSnapshot snap = ReadJoystickSnapshot();
  ASSERT_NE(snap.device, 0u);
  EXPECT_EQ(snap.attached, 1);
  EXPECT_EQ(snap.state.x, 0);

  SDL_Joystick* j = Opened(index);
  ASSERT_NE(j, nullptr);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(j, 0, 32767), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(j, 1, -32768), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(j, 31, SDL_PRESSED), 0);
  Pump();
  snap = ReadJoystickSnapshot();
  EXPECT_EQ(snap.state.x, 100);
  EXPECT_EQ(snap.state.y, -100);
  EXPECT_EQ(snap.state.buttons[31], 0x80);
  EXPECT_EQ(snap.state.buttons[0], 0);

  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
  Pump();
  snap = ReadJoystickSnapshot();
  EXPECT_EQ(snap.device, 0u);
  EXPECT_EQ(snap.attached, 0);
  // The button was never released; removing the device clears the state.
  EXPECT_EQ(snap.state.buttons[31], 0);
}

TEST_F(JoystickSdl, WhenTheOpenJoystickGoesTheFirstLeftTakesItsPlace) {
  AttachVirtual();
  const std::uint64_t first = ReadJoystickSnapshot().device;
  AttachVirtual();
  // A second joystick raises the count but does not replace the open one.
  EXPECT_EQ(ReadJoystickSnapshot().device, first);
  EXPECT_EQ(ReadJoystickSnapshot().attached, 2);

  ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
  Pump();
  const JoystickSnapshot snap = ReadJoystickSnapshot();
  EXPECT_EQ(snap.attached, 1);
  EXPECT_NE(snap.device, 0u);
  // The id must change too, so that a holder of the old one can tell the joysticks apart.
  EXPECT_NE(snap.device, first);
}

}  // namespace
