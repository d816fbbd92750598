// The program's --input switch: a script that cannot be played stops the
// program before it starts, with the file and the line named; without the
// headless backends it plays on the real one, which needs a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Envvar.h"
#include "support/GameFormFixture.h"
#include "support/ProgramRun.h"
#include "support/Tempfolder.h"

namespace {

using testsupport::ProgramRun;

// Each Run rewrites input.txt in the same folder and starts the program anew, so one test can try
// many scripts in turn, while home and err keep their paths between runs.
class DemoPlayInput : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto cursor = gameform::CursorPng();
    const auto wait = gameform::WaitBmp();
    data_.Write("Trial_Pak/Cursor.png", std::string(cursor.begin(), cursor.end()));
    data_.Write("Trial_Pak/Wait.bmp", std::string(wait.begin(), wait.end()));
  }
  // The program on the data with the script; its status and what it said.
  int Run(const std::string& script, std::vector<std::string> extra, std::string* err) {
    data_.Write("input.txt", script);
    std::vector<std::string> args = {"--data", data_.path(), "--input",
                                     data_.path() + "/input.txt"};
    // The extra switches go last; an empty list leaves out --headless and so asks for the real
    // backend.
    args.insert(args.end(), extra.begin(), extra.end());
    ProgramRun run(args, data_.path() + "/home", data_.path() + "/err");
    const int status = run.Status();
    *err = run.Err();
    return status;
  }

  // Holds the data, the script, the per-user folder and the error output. GoogleTest builds a new
  // fixture for each test, so none of it passes from one test to another.
  testsupport::Tempfolder data_;
};

TEST_F(DemoPlayInput, AScriptThatCannotBePlayedStopsTheStartNamingItsLine) {
  struct Case {
    const char* script;
    // Looked for anywhere in the error output, so the folder printed before input.txt does not
    // matter.
    const char* said;
  };
  const Case cases[] = {
      {"tick 3\ntick x\n", "input.txt:2: 'x' is not a number"},
      {"# a comment\n\njump 3\n", "input.txt:3: no step 'jump'"},
      {"click 10\n", "input.txt:1: 'click' takes 2 to 3 arguments"},
      {"click 1 2 sideways\n", "no mouse button 'sideways'"},
      {"key HOME\n", "no key 'HOME'"},
      {"answer maybe\n", "an answer is ok or cancel"},
      {"tick -1\n", "a tick count below 0"},
      {"shot a.ppm b.ppm\n", "a shot is 'shot FILE [match REF [N] [weather]]'"},
      {"shot a.ppm match b.ppm 3 rainy\n", "a shot is 'shot FILE [match REF [N] [weather]]'"},
      {"shot a.ppm match b.ppm 0\n", "a match takes at least 1 frame"},
  };
  for (const Case& c : cases) {
    std::string err;
    // With --headless a lacking display cannot be what gives the 1.
    EXPECT_EQ(Run(c.script, {"--headless"}, &err), 1) << c.script;
    EXPECT_NE(err.find(c.said), std::string::npos) << c.script << "\n" << err;
  }
}

TEST_F(DemoPlayInput, TheSwitchWantsAFileAndADisplayForTheRealBackend) {
  {
    // SDL can find a display through either of the first two, and a driver such as dummy needs
    // none, so a value left in any of the three could change the result.
    testsupport::EnvVar x11("DISPLAY", std::nullopt);
    testsupport::EnvVar wayland("WAYLAND_DISPLAY", std::nullopt);
    testsupport::EnvVar driver("SDL_VIDEODRIVER", std::nullopt);
    std::string err;
    // The script is valid, so the failure comes from the display.
    EXPECT_EQ(Run("tick 1\n", {}, &err), 1);
    EXPECT_NE(err.find("no display to open the game window on"), std::string::npos) << err;
  }
  // Started directly because Run would write the script first; none.txt is never made.
  ProgramRun missing({"--headless", "--data", data_.path(), "--input", data_.path() + "/none.txt"},
                     data_.path() + "/home", data_.path() + "/err2");
  EXPECT_EQ(missing.Status(), 1);
  EXPECT_NE(missing.Err().find("cannot read the input script " + data_.path() + "/none.txt"),
            std::string::npos)
      << missing.Err();
}

}  // namespace
