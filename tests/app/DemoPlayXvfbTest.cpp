// The demo's play-through paths on the real backend: each path runs
// headless first, then on SDL in a window on an X server (tests.cmake runs
// them under Xvfb with SDL's software renderer and dummy audio), on the
// real clock. At every still point the window's picture, read back, must
// come round to the headless screenshot ("shot ... match"): the same bytes
// but for the rain's drops, which the real clock places at random; and the
// run must leave what the headless one leaves: its exit status, its slots
// and its settings. Without an X server the tests skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/DemoPath.h"
#include "game/Gamesave.h"
#include "support/Files.h"
#include "support/GameFormFixture.h"
#include "support/OwnMemMan.h"
#include "support/ProgramRun.h"
#include "support/Tempfolder.h"
#include "support/Xserver.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;

constexpr const char* kIni = "/MIREZA/VeldaTrial/VeldaTrial.ini";

// The script for the real clock: every "shot NAME" waits, a frame at a
// time, for the headless run's NAME in the folder given, the rain aside.
// The ticks the headless run lets pass before a shot are left out: the
// match begins at once, so that it also sees the frames before the one the
// headless run shows, where the real clock came late to the still point.
std::string MatchingShots(const std::string& script, const std::string& headlessFolder) {
  std::istringstream in(script);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("shot ", 0) == 0) {
      if (!lines.empty() && lines.back().rfind("tick ", 0) == 0) lines.pop_back();
      line += " match " + headlessFolder + "/" + line.substr(5) + " 300 weather";
    }
    lines.push_back(line);
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::vector<std::string> ShotNames(const std::string& script) {
  std::istringstream in(script);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("shot ", 0) == 0) names.push_back(line.substr(5));
  return names;
}

class DemoPlayXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("VN_XVFB_TESTS") || !testsupport::XServerAnswers())
      GTEST_SKIP() << "runs on an X server (app_demo_xvfb)";
    ASSERT_TRUE(fs::exists(fs::path(VN_DEMO_DIR) / "Trial.pak"))
        << "no demo data in " << VN_DEMO_DIR << " (the build's demo target makes it)";
  }

  std::string Folder(const std::string& name) const { return scratch_.path() + "/" + name; }

  // A per-user folder as the headless play-through makes it.
  std::string NewHome(const std::string& name) {
    scratch_.Write(name + kIni, "[Game]\r\nFPSMode=30fps\r\nShowPlaceName=ON\r\n");
    return Folder(name);
  }

  struct Outcome {
    int status;
    std::string err;
  };
  // The program on the demo in a window, headless or not, the script and
  // its screenshots in the folder.
  Outcome Play(bool headless, const std::string& home, const std::string& script,
               const std::string& folder) {
    scratch_.Write(folder + "/input.txt", script);
    std::vector<std::string> args = {"--data", VN_DEMO_DIR, "--input",
                                     Folder(folder) + "/input.txt", "-WINDOW"};
    if (headless) args.insert(args.begin(), "--headless");
    ProgramRun run(args, home, Folder(folder) + "/err");
    Outcome o{run.Status(90), {}};
    o.err = run.Err();
    return o;
  }

  // The path headless and then in the window: the same screens at its
  // still points, the same exit.
  void PlayBoth(const std::string& script) {
    const Outcome headless = Play(true, NewHome("home-headless"), script, "headless");
    ASSERT_EQ(headless.status, 0) << headless.err;
    const std::string header = "P6\n1024 576\n255\n";
    for (const std::string& name : ShotNames(script)) {
      const std::string want = testsupport::ReadText(Folder("headless") + "/" + name);
      ASSERT_EQ(want.size(), header.size() + 1024 * 576 * 3) << name;
    }
    const Outcome sdl =
        Play(false, NewHome("home-sdl"), MatchingShots(script, Folder("headless")), "sdl");
    // A picture that never matched fails the script, naming it.
    EXPECT_EQ(sdl.status, 0) << sdl.err;
    for (const std::string& name : ShotNames(script))
      EXPECT_EQ(testsupport::ReadText(Folder("sdl") + "/" + name).compare(0, header.size(), header),
                0)
          << name;
  }

  testsupport::Tempfolder scratch_;
};

TEST_F(DemoPlayXvfb, ToTheChoiceAndTheCloseButtonShowTheHeadlessScreens) {
  PlayBoth(demopath::kToTheChoice);
  EXPECT_EQ(testsupport::ReadText(Folder("home-sdl") + kIni),
            testsupport::ReadText(Folder("home-headless") + kIni));

  // Another screen than the one shown never matches, rain or not: the
  // script fails, naming the picture, and the program stops normally.
  const std::string wrong = "until screen=title\nshot title.ppm match " + Folder("headless") +
                            "/textwait.ppm 5 weather\ntick 30\n";
  const Outcome o = Play(false, NewHome("home-wrong"), wrong, "wrong");
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.err.find("never matched " + Folder("headless") + "/textwait.ppm in 5 frames"),
            std::string::npos)
      << o.err;
}

TEST_F(DemoPlayXvfb, TheLongPathShowsTheHeadlessScreensAndLeavesTheSameSlotsAndSettings) {
  PlayBoth(demopath::LongPath());
  EXPECT_EQ(testsupport::ReadText(Folder("home-sdl") + kIni),
            testsupport::ReadText(Folder("home-headless") + kIni));
  for (const char* home : {"home-headless", "home-sdl"}) {
    gameform::ScopedEnv xdg("XDG_DATA_HOME", Folder(home));
    testsupport::OwnMemMan memory;  // the extra block's buffer comes from it
    memory.Begin();
    for (int slot : {0, 1}) {
      auto info = std::make_unique<TSlotSaveInfo>();
      EXPECT_TRUE(ReadSlotSaveInfo(slot, info.get())) << home << " slot " << slot;
      EXPECT_TRUE(info->hasThumbnail) << home << " slot " << slot;
    }
  }
}

}  // namespace
