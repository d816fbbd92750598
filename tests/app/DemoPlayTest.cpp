// The demo played end to end by the program itself: --headless on the demo
// data that the build's demo target makes, driven by an input script, with a
// fresh per-user folder whose settings turn the place plate on. The path:
// the title, a new game, every text read with a key up to the choice, then
// the window's close button and its question. Screenshots at the still
// points (the title, a text wait, the scene at the choice) are the same
// bytes on every run; the system save keeps the read marks, so that a second
// game skips on its own to the choice; the settings are written back.
// A longer path takes the second answer, saves to slot 1 from the system
// menu, goes back to the title and loads the slot there, quick saves and
// opens and closes the backlog, turns the music down in the options and ends
// from the title's Exit.
// The program also starts on copies of the demo with the script archive cut
// short and with one background damaged: each stops through the normal
// stop, the file named, and neither crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/Gamedata.h"
#include "game/Gamesave.h"
#include "app/DemoPath.h"
#include "support/Files.h"
#include "support/GameFormFixture.h"
#include "support/OwnMemMan.h"
#include "support/ProgramRun.h"
#include "support/Tempfolder.h"
#include "support/Toolrun.h"

namespace {

using testsupport::ProgramRun;
using demopath::kPastTheChoice;
using demopath::kSkipToTheChoice;
using demopath::kToTheChoice;
using demopath::LongPath;
namespace fs = std::filesystem;

// The build's demo target makes it (tests/app/tests.cmake).
fs::path DemoFolder() {
  return VN_DEMO_DIR;
}

class DemoPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(DemoFolder() / "Trial.pak"))
        << "no demo data in " << DemoFolder() << " (the build's demo target makes it)";
  }

  // A per-user folder whose settings show the place plate, at the frame
  // rate that makes every frame step one tick.
  std::string NewHome(const std::string& name) {
    const std::string home = scratch_.path() + "/" + name;
    scratch_.Write(name + "/MIREZA/VeldaTrial/VeldaTrial.ini",
                   "[Game]\r\nFPSMode=30fps\r\nShowPlaceName=ON\r\n");
    return home;
  }

  struct Outcome {
    int status;
    std::string err;
  };
  // The program on the data with the script, its screenshots in the
  // script's folder.
  Outcome Play(const std::string& data, const std::string& home, const std::string& script,
               const std::string& folder) {
    scratch_.Write(folder + "/input.txt", script);
    ProgramRun run({"--headless", "--data", data, "--input",
                    scratch_.path() + "/" + folder + "/input.txt", "-WINDOW"},
                   home, scratch_.path() + "/" + folder + "/err");
    Outcome o{run.Status(), {}};
    o.err = run.Err();
    return o;
  }
  std::string Shot(const std::string& folder, const std::string& name) const {
    return testsupport::ReadText(scratch_.path() + "/" + folder + "/" + name);
  }

  testsupport::Tempfolder scratch_;
};

TEST_F(DemoPlay, APlayThroughGivesTheSameScreensEveryTime) {
  const Outcome first = Play(DemoFolder().string(), NewHome("home"), kToTheChoice, "first");
  ASSERT_EQ(first.status, 0) << first.err;
  const Outcome second = Play(DemoFolder().string(), NewHome("home2"), kToTheChoice, "second");
  ASSERT_EQ(second.status, 0) << second.err;

  const std::string header = "P6\n1024 576\n255\n";
  std::vector<std::string> shots;
  for (const char* name : {"title.ppm", "textwait.ppm", "choice.ppm"}) {
    const std::string a = Shot("first", name);
    ASSERT_EQ(a.size(), header.size() + 1024 * 576 * 3) << name;
    EXPECT_EQ(a.compare(0, header.size(), header), 0) << name;
    EXPECT_TRUE(a == Shot("second", name)) << name << " differs between two runs";
    shots.push_back(a);
  }
  // Three different screens.
  EXPECT_NE(shots[0], shots[1]);
  EXPECT_NE(shots[1], shots[2]);
}

TEST_F(DemoPlay, WhatWasReadIsKeptAndASecondGameSkipsIt) {
  const std::string home = NewHome("home");
  const Outcome first = Play(DemoFolder().string(), home, kToTheChoice, "first");
  ASSERT_EQ(first.status, 0) << first.err;
  // The settings went back with the place plate still on.
  const std::string ini = testsupport::ReadText(home + "/MIREZA/VeldaTrial/VeldaTrial.ini");
  EXPECT_NE(ini.find("ShowPlaceName=ON"), std::string::npos) << ini;
  // The system save reads whole and holds read marks.
  {
    gameform::ScopedEnv xdg("XDG_DATA_HOME", home);
    ASSERT_TRUE(LoadSystemData());
    EXPECT_GT(ReadMesTable.GetSize(), 8);
  }

  // A second game skips the texts the first one read, up to the choice; a
  // player who read nothing stops at the first text.
  const Outcome skipped = Play(DemoFolder().string(), home, kSkipToTheChoice, "skip");
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  const Outcome unread = Play(DemoFolder().string(), NewHome("home3"), kSkipToTheChoice, "unread");
  EXPECT_EQ(unread.status, 1) << unread.err;
  EXPECT_NE(unread.err.find("'scene.mode=8' did not hold"), std::string::npos) << unread.err;
}

TEST_F(DemoPlay, TheSecondAnswerSavedLoadedAndTheMusicTurnedDownPlaysTheSameEveryTime) {
  const std::string home = NewHome("home");
  const Outcome first = Play(DemoFolder().string(), home, LongPath(), "first");
  ASSERT_EQ(first.status, 0) << first.err;
  const Outcome second = Play(DemoFolder().string(), NewHome("home2"), LongPath(), "second");
  ASSERT_EQ(second.status, 0) << second.err;

  std::vector<std::string> shots;
  for (const char* name :
       {"answer.ppm", "resumed.ppm", "backlog.ppm", "closed.ppm", "options.ppm"}) {
    const std::string a = Shot("first", name);
    ASSERT_EQ(a.size(), std::string("P6\n1024 576\n255\n").size() + 1024 * 576 * 3) << name;
    EXPECT_TRUE(a == Shot("second", name)) << name << " differs between two runs";
    shots.push_back(a);
  }
  // The backlog covers the scene and closing it brings the scene back.
  EXPECT_NE(shots[1], shots[2]);
  EXPECT_NE(shots[2], shots[3]);
  // The quick save's slot and the first slot read whole, each with the
  // scene's thumbnail; the music is two steps down from its 60.
  {
    gameform::ScopedEnv xdg("XDG_DATA_HOME", home);
    testsupport::OwnMemMan memory;  // the extra block's buffer comes from it
    memory.Begin();
    for (int slot : {0, 1}) {
      auto info = std::make_unique<TSlotSaveInfo>();
      ASSERT_TRUE(ReadSlotSaveInfo(slot, info.get())) << "slot " << slot;
      ASSERT_TRUE(info->hasThumbnail) << "slot " << slot;
      EXPECT_TRUE(std::any_of(std::begin(info->thumbnail), std::end(info->thumbnail),
                              [](unsigned char c) { return c != 0; }))
          << "slot " << slot << " has a blank thumbnail";
    }
  }
  const std::string ini = testsupport::ReadText(home + "/MIREZA/VeldaTrial/VeldaTrial.ini");
  EXPECT_NE(ini.find("VolumeBGM=58\r\n"), std::string::npos) << ini;
}

// A copy of the demo to damage.
std::string CopyOfDemo(const testsupport::Tempfolder& scratch, const std::string& name) {
  const fs::path copy = fs::path(scratch.path()) / name;
  fs::copy(DemoFolder(), copy, fs::copy_options::recursive);
  return copy.string();
}

TEST_F(DemoPlay, AScriptArchiveCutShortStopsTheGameNamingIt) {
  const std::string data = CopyOfDemo(scratch_, "cut");
  const fs::path pack = fs::path(data) / "TrScr.pak";
  fs::resize_file(pack, fs::file_size(pack) / 2);
  const Outcome o =
      Play(data, NewHome("home"), "until screen=title\nkey RETURN\ntick 600\n", "cut");
  // The new game cannot start its scene: the normal stop, without a crash.
  EXPECT_TRUE(o.status == 0 || o.status == 1) << o.status << "\n" << o.err;
  EXPECT_NE(o.err.find(pack.string() + " cannot be read"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("did not end"), std::string::npos) << o.err;
}

TEST_F(DemoPlay, ADamagedBackgroundStopsTheGameNamingIt) {
  const std::string data = CopyOfDemo(scratch_, "bg");
  const fs::path unpacked = fs::path(scratch_.path()) / "EvBG";
  const std::string paktool = testsupport::Quote(testsupport::ToolPath("paktool").string());
  const std::string pack = testsupport::Quote(data + "/EvBG.pak");
  ASSERT_EQ(testsupport::RunCommand(
                paktool + " extract " + pack + " " + testsupport::Quote(unpacked.string()),
                scratch_.path())
                .status,
            0);
  // The second scene's background: its picture data turned to noise.
  std::string png = testsupport::ReadText(unpacked / "bg020.png");
  ASSERT_GT(png.size(), 100u);
  for (std::size_t i = 60; i + 20 < png.size(); ++i) png[i] = static_cast<char>(png[i] ^ 0xA5);
  testsupport::WriteText(unpacked / "bg020.png", png);
  ASSERT_EQ(testsupport::RunCommand(
                paktool + " create " + pack + " " + testsupport::Quote(unpacked.string()),
                scratch_.path())
                .status,
            0);
  std::string script = kToTheChoice;
  script.resize(script.find("until scene.mode=8"));
  script += "tick 60\n";
  const Outcome o = Play(data, NewHome("home"), script, "bg");
  EXPECT_TRUE(o.status == 0 || o.status == 1) << o.status << "\n" << o.err;
  EXPECT_NE(o.err.find("\"bg020.png\""), std::string::npos) << o.err;
}

}  // namespace
