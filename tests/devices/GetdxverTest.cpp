// The version probe on both display backends.
#include "devices/Getdxver.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Backend.h"

namespace {

// The tests steer GetDXVersion through environment variables and check its result: 0x800 when a
// display can start, 0 when none can. These variables belong to the whole process, so TearDown
// removes them before the next test.
class Getdxver : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("VN_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
  }
};

TEST_F(Getdxver, TheHeadlessBackendAlwaysStarts) {
  platform::SelectBackends(platform::BackendKind::Headless);
  EXPECT_EQ(GetDXVersion(), 0x800u);
  setenv("VN_DISPLAY", "headless", 1);
  // SDL has no driver of this name, so 0x800 below shows that "headless" wins even with the Real
  // backends selected.
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  platform::SelectBackends(platform::BackendKind::Real);
  EXPECT_EQ(GetDXVersion(), 0x800u);
}

TEST_F(Getdxver, TheRealBackendStartsOnTheDummyDriverAndClosesVideoAgain) {
  setenv("VN_DISPLAY", "sdl", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  EXPECT_EQ(GetDXVersion(), 0x800u);
  // A zero mask means the probe left no video subsystem running.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(Getdxver, AVideoDriverThatDoesNotExistGivesZeroAndTheReason) {
  setenv("VN_DISPLAY", "sdl", 1);
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  // The reason goes to stderr, so capture must begin before the call.
  testing::internal::CaptureStderr();
  const unsigned long version = GetDXVersion();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(version, 0u);
  EXPECT_NE(err.find("Couldn't create DDraw: "), std::string::npos) << err;
  EXPECT_NE(err.find("no-such-driver"), std::string::npos) << err;  // SDL's own words
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

}  // namespace
