// The program as a process, on the headless backends: its switches, the
// single-instance lock, the stop by a signal and by the window's close
// button in the order of its steps, the settings it leaves, and the runs
// that cannot start. The runs play the demo game (made by the `demo`
// target); each gets a per-user folder of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Startup.h"
#include "game/Gamedef.h"
#include "platform/Process.h"
#include "support/Files.h"
#include "support/GameFormFixture.h"
#include "support/ProgramRun.h"
#include "support/Tempfolder.h"

namespace {

const char* const kRunning = "veldatrial: step: the game window is shown and its threads run";

// One run of the program on a data folder, headless unless asked, with the
// start and stop steps traced on its standard error output.
class ProgramRun : public testsupport::ProgramRun {
 public:
  ProgramRun(const std::string& dataFolder, const std::string& home, const std::string& errFile,
             std::vector<std::string> extra = {}, bool headless = true)
      : testsupport::ProgramRun(Arguments(dataFolder, std::move(extra), headless), home, errFile,
                                {"VN_TRACE_STEPS=1"}) {}
  // The exit status, at most 20 s away; -1 when it did not end.
  int Status() { return testsupport::ProgramRun::Status(20); }

 private:
  static std::vector<std::string> Arguments(const std::string& dataFolder,
                                            std::vector<std::string> extra, bool headless) {
    std::vector<std::string> args = {"--data", dataFolder};
    if (headless) args.push_back("--headless");
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
};

class ProgramTest : public ::testing::Test {
 protected:
  static std::string Demo() { return VN_DEMO_DIR; }
  std::string Home() const { return data_.path() + "/home"; }
  std::string ErrFile(const std::string& name) const { return data_.path() + "/" + name; }
  std::string Ini() const {
    return testsupport::ReadText(Home() + "/MIREZA/VeldaTrial/VeldaTrial.ini");
  }
  void WriteIni(const std::string& text) {
    data_.Write("home/MIREZA/VeldaTrial/VeldaTrial.ini", text);
  }
  // The step lines of the run, in order.
  static std::vector<std::string> Steps(const std::string& err) {
    std::vector<std::string> steps;
    std::size_t at = 0;
    const std::string mark = "veldatrial: step: ";
    while ((at = err.find(mark, at)) != std::string::npos) {
      const std::size_t end = err.find('\n', at);
      steps.push_back(err.substr(at + mark.size(), end - at - mark.size()));
      at = end;
    }
    return steps;
  }

  testsupport::Tempfolder data_;
};

const std::vector<std::string> kStopSteps = {
    "the first frame is drawn",
    "the game window is shown and its threads run",
    "the game thread shuts the window down",
    "the window hides",
    "the threads are joined and the devices released",
    "the splash form closes",
    "the loop ends",
    "the start-up settings are written",
    "the splash form destroys the game window",
    "the window is destroyed and its settings written",
};

TEST_F(ProgramTest, EndsBySignalOrByClosingItsWindowInTheOrderOfItsSteps) {
  struct Case {
    const char* name;
    int signal;
    const char* question;  // asked before the game ends, or empty
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, ""},
      {"SIGHUP", SIGHUP, ""},
      {"SIGINT", SIGINT, ""},
      {"close button", SIGUSR1, "ゲームを終了しますか？"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(Home());
    WriteIni("[Game]\r\nFPSMode=30fps\r\nVolumeBGM=45\r\n");
    ProgramRun run(Demo(), Home(), ErrFile("err"), {"-WINDOW"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitFor(kRunning)) << c.name << "\n" << run.Err();
    run.Signal(c.signal);
    if (c.signal != SIGUSR1) run.Signal(c.signal);  // a second one while it stops
    EXPECT_EQ(run.Status(), 0) << c.name << "\n" << run.Err();
    const std::string err = run.Err();
    EXPECT_EQ(Steps(err), kStopSteps) << c.name << "\n" << err;
    // The question comes only for the close button; a signal ends the game
    // without one.
    EXPECT_EQ(err.find("ゲームを終了しますか？") != std::string::npos, *c.question != 0) << c.name;
    const std::string ini = Ini();
    for (const char* key : {"WindowMode=ON", "FPSMode=30fps", "VolumeSys=100", "VolumeBGM=45",
                            "VolumeSE=100", "VolumeVoice=100", "VolumeRear=100"})
      EXPECT_NE(ini.find(key), std::string::npos) << c.name << ": " << key << "\n" << ini;
  }
}

TEST_F(ProgramTest, TheWindowSwitchWinsOverTheSettingsFile) {
  struct Case {
    std::vector<std::string> args;
    const char* windowMode;
  };
  const Case cases[] = {
      {{}, "WindowMode=OFF"},
      {{"-WINDOW"}, "WindowMode=ON"},
      {{"/window"}, "WindowMode=ON"},
      {{"WINDOW"}, "WindowMode=OFF"},    // no prefix
      {{"--WINDOW"}, "WindowMode=OFF"},  // two dashes
      {{"-fps", "-Window"}, "WindowMode=ON"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(Home());
    WriteIni("[Game]\r\nWindowMode=OFF\r\n");
    ProgramRun run(Demo(), Home(), ErrFile("err"), c.args);
    ASSERT_TRUE(run.WaitFor(kRunning)) << run.Err();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Status(), 0) << run.Err();
    EXPECT_NE(Ini().find(c.windowMode), std::string::npos)
        << (c.args.empty() ? "" : c.args[0]) << "\n"
        << Ini();
  }
}

TEST_F(ProgramTest, ASecondCopyForTheSameUserEndsWithALineAndLeavesTheFirstRunning) {
  ProgramRun first(Demo(), Home(), ErrFile("first"));
  ASSERT_TRUE(first.WaitFor(kRunning)) << first.Err();
  ProgramRun second(Demo(), Home(), ErrFile("second"));
  EXPECT_EQ(second.Status(), 1);
  EXPECT_NE(second.Err().find("already running"), std::string::npos) << second.Err();
  EXPECT_NE(second.Err().find("VELDARIN_TRIAL.lock"), std::string::npos) << second.Err();
  EXPECT_FALSE(first.Exited());
  // Another user's copy runs beside it.
  ProgramRun other(Demo(), data_.path() + "/home2", ErrFile("other"));
  EXPECT_TRUE(other.WaitFor(kRunning)) << other.Err();
  first.Signal(SIGTERM);
  other.Signal(SIGTERM);
  EXPECT_EQ(first.Status(), 0);
  EXPECT_EQ(other.Status(), 0);
}

TEST_F(ProgramTest, WithoutALockFileItSaysSoAndRunsAllTheSame) {
  // The per-user folder cannot be made under a plain file.
  data_.Write("home", "not a folder");
  ProgramRun run(Demo(), Home(), ErrFile("err"));
  ASSERT_TRUE(run.WaitFor(kRunning)) << run.Err();
  EXPECT_NE(run.Err().find("cannot make the lock file"), std::string::npos) << run.Err();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Status(), 0) << run.Err();
}

TEST_F(ProgramTest, WithoutItsDataItSaysWhatItLookedForAndWhere) {
  testsupport::Tempfolder empty;
  ProgramRun run(empty.path(), empty.path() + "/home", ErrFile("err"));
  EXPECT_EQ(run.Status(), 1);
  const std::string err = run.Err();
  EXPECT_NE(err.find("\"Trial.pak\""), std::string::npos) << err;
  EXPECT_NE(err.find("\"Trial_Pak\""), std::string::npos) << err;
  EXPECT_NE(err.find(empty.path()), std::string::npos) << err;

  // A data folder without the cursor picture names it.
  testsupport::Tempfolder partial;
  const auto wait = gameform::WaitBmp();
  partial.Write("Trial_Pak/Wait.bmp", std::string(wait.begin(), wait.end()));
  ProgramRun noCursor(partial.path(), partial.path() + "/home", ErrFile("err2"));
  EXPECT_EQ(noCursor.Status(), 1);
  EXPECT_NE(noCursor.Err().find("\"Cursor.png\" is missing from " + partial.path() + "/Trial_Pak"),
            std::string::npos)
      << noCursor.Err();
}

// The real backend on an X server (tests.cmake runs it under Xvfb): the
// splash form, then the game window, and the stop on SIGTERM.
TEST_F(ProgramTest, XvfbOpensItsWindowAndEndsOnSigterm) {
  if (!std::getenv("VN_XVFB_TESTS")) GTEST_SKIP() << "runs under Xvfb (app_xvfb)";
  ProgramRun run(Demo(), Home(), ErrFile("err"), {"-WINDOW"}, false);
  ASSERT_TRUE(run.WaitFor(kRunning)) << run.Err();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Status(), 0) << run.Err();
  EXPECT_EQ(Steps(run.Err()), kStopSteps) << run.Err();
}

// The game's switch rule itself, in the process.
TEST(GameSwitches, PrefixCaseAndWholeWord) {
  struct Case {
    std::vector<const char*> args;
    unsigned char screenMode;
    bool fps;
  };
  const Case cases[] = {
      {{"-WINDOW"}, 2, false},
      {{"-window"}, 2, false},
      {{"/WiNdOw"}, 2, false},
      {{"-FPS"}, 0, true},
      {{"/fps", "-window"}, 2, true},
      {{"-window", "-FPS"}, 2, true},
      {{"WINDOW"}, 0, false},
      {{"-"}, 0, false},
      {{"--window"}, 0, false},
      {{"-WINDOWS"}, 0, false},
      {{"-WIN"}, 0, false},
      {{"-ＦＰＳ"}, 0, false},  // only ASCII letters are upper-cased
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"veldatrial"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    platform::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    ScreenMode = 0;
    ShowFps = false;
    const app::TToolSwitches tools = app::ReadToolSwitches();
    app::ApplyGameSwitches(tools.gameArguments);
    EXPECT_EQ(ScreenMode, c.screenMode) << c.args[0];
    EXPECT_EQ(ShowFps, c.fps) << c.args[0];
  }
  // The test switches, and the data folder is no game switch.
  const char* argv[] = {"veldatrial", "--headless", "--data", "/fps", "-window"};
  platform::SetCommandLine(5, argv);
  ShowFps = false;
  ScreenMode = 0;
  const app::TToolSwitches tools = app::ReadToolSwitches();
  EXPECT_TRUE(tools.headless);
  EXPECT_EQ(tools.dataFolder, "/fps");
  app::ApplyGameSwitches(tools.gameArguments);
  EXPECT_FALSE(ShowFps);
  EXPECT_EQ(ScreenMode, 2);
  platform::SetCommandLine(0, nullptr);
  ScreenMode = 2;
}

}  // namespace
