// The demo played end to end by the program itself: --headless on the demo
// data that the build's demo target makes, driven by an input script, with a
// fresh per-user folder whose settings turn the place plate on. The path:
// the title, a new game, every text read with a key up to the choice, then
// the window's close button and its question. Screenshots at the still
// points (the title, a text wait, the scene at the choice) are the same
// bytes on every run; the system save keeps the read marks, so that a second
// game skips on its own to the choice; the settings are written back.
// A longer path takes the second answer, hides the windows, saves to slot 1
// from the system menu, goes back to the title and loads the slot there,
// quick saves, opens the backlog and replays a voice from it, passes texts
// by the message window's skip and auto buttons, turns the music down in the
// options and ends from the title's Exit. Its still points (the title, the
// exit question over it, the stage alone, the save screen, a text wait and
// the question over it) equal references rendered here from the demo's own
// pictures (DemoReference.h), the text through the game's text layer;
// slot 1's picture is the game's thumbnail of that stage.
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

#include "app/DemoPath.h"
#include "app/DemoReference.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamesave.h"
#include "graphics/Luscale.h"
#include "support/Files.h"
#include "support/GameFormFixture.h"
#include "support/OwnMemMan.h"
#include "support/PixelBuffers.h"
#include "support/ProgramRun.h"
#include "support/Tempfolder.h"
#include "support/Toolrun.h"

namespace {

using demopath::kPastTheChoice;
using demopath::kSkipToTheChoice;
using demopath::kToTheChoice;
using demopath::LongPath;
using testsupport::ProgramRun;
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

// The shot equals the reference pixel for pixel; else how many pixels
// differ and the first of them.
::testing::AssertionResult SameScreen(const demoref::Screen& shot, const demoref::Screen& want) {
  if (shot.size() != want.size() || shot.empty())
    return ::testing::AssertionFailure() << "sizes " << shot.size() << " and " << want.size();
  int differ = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < shot.size(); i += 3) {
    if (shot[i] != want[i] || shot[i + 1] != want[i + 1] || shot[i + 2] != want[i + 2])
      if (differ++ == 0) first = i;
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  const std::size_t px = first / 3;
  auto rgb = [first](const demoref::Screen& s) {
    return std::to_string(s[first]) + "," + std::to_string(s[first + 1]) + "," +
           std::to_string(s[first + 2]);
  };
  return ::testing::AssertionFailure()
         << differ << " pixels differ, the first at (" << px % demoref::kWidth << ", "
         << px / demoref::kWidth << "): " << rgb(shot) << " against " << rgb(want);
}

// The evening's first text wait: its stage under the message window with
// its text, the pointer where it clicked the windows back, and with a
// message the question over it with No focused. The wait mark runs on its
// own: the shot must match it at one of its frames.
::testing::AssertionResult SameEveningWait(const std::string& ppm,
                                           const demoref::DemoPictures& demo, const char* message) {
  const demoref::Screen shot = demoref::FromPpm(ppm);
  ::testing::AssertionResult last = ::testing::AssertionFailure();
  for (int frame = 0; frame < 4; ++frame) {
    demoref::Screen want = demoref::Stage(demo, "bg500.png", {{102, 3, 1, 3}});
    demoref::MessageWindowOver(want, demo, frame);
    demoref::MessageTextOver(want, {"【リルセン】", "次の日の夕方。雨はすっかり上がっていた。"});
    if (message) demoref::DialogOver(want, demo, message, 1);
    demoref::Cursor(want, demo, 512, 100);
    last = SameScreen(shot, want);
    if (last) return last;
  }
  return last << " (at the wait mark's last frame)";
}

// The save thumbnail the game's own reduction makes of a screen (its 154 x
// 86 pixels of 4 bytes, row by row). MemMan must be set.
std::vector<unsigned char> ThumbnailOf(const demoref::Screen& screen) {
  pixtest::Bits<> bits;
  pixtest::Make(bits, demoref::kWidth, demoref::kHeight, pf32_888);
  pixtest::Paint(bits, [&screen](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * demoref::kWidth + x) * 3;
    return static_cast<std::uint32_t>(screen[i] << 16 | screen[i + 1] << 8 | screen[i + 2]);
  });
  TLuRGBBits* thumb = MakeThumbnail(&bits);
  std::vector<unsigned char> out;
  if (!thumb) return out;
  thumb->Lock();
  for (int y = 0; y < thumb->Height(); ++y) {
    const unsigned char* row = thumb->Bits() + static_cast<std::ptrdiff_t>(y) * thumb->Pitch();
    out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(thumb->Width()) * 4);
  }
  thumb->Unlock();
  RvMemDelete(MemMan, thumb);
  return out;
}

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
       {"answer.ppm", "resumed.ppm", "backlog.ppm", "closed.ppm", "options.ppm", "hidden.ppm",
        "savescreen.ppm", "scenedialog.ppm", "title2.ppm", "exitdialog.ppm"}) {
    const std::string a = Shot("first", name);
    ASSERT_EQ(a.size(), std::string("P6\n1024 576\n255\n").size() + 1024 * 576 * 3) << name;
    EXPECT_TRUE(a == Shot("second", name)) << name << " differs between two runs";
    shots.push_back(a);
  }
  // The backlog covers the scene and closing it brings the scene back.
  EXPECT_NE(shots[1], shots[2]);
  EXPECT_NE(shots[2], shots[3]);
  // The still points against the screens as they are meant to be put
  // together from the demo's pictures, the cursor where the pointer was.
  const demoref::DemoPictures demo(DemoFolder().string());
  demoref::Screen title = demoref::TitleAtRest(demo, 0, false);
  demoref::Cursor(title, demo, 0, 0);
  EXPECT_TRUE(SameScreen(demoref::FromPpm(Shot("first", "title.ppm")), title)) << "the title";
  // Back at the title the pointer stands where it last clicked, on the
  // options' music volume.
  demoref::Screen again = demoref::TitleAtRest(demo, 0, false);
  demoref::Cursor(again, demo, 227, 198);
  EXPECT_TRUE(SameScreen(demoref::FromPpm(Shot("first", "title2.ppm")), again))
      << "the title again";
  demoref::Screen exit = demoref::TitleAtRest(demo, 7, false);
  demoref::DialogOver(exit, demo, "DlgMesExit.png", 1);
  demoref::Cursor(exit, demo, 227, 198);
  EXPECT_TRUE(SameScreen(demoref::FromPpm(Shot("first", "exitdialog.ppm")), exit))
      << "the exit question over the title";
  // The text wait after the load, and the question "to the title?" over
  // the same wait before it.
  EXPECT_TRUE(SameEveningWait(Shot("first", "resumed.ppm"), demo, nullptr)) << "the text wait";
  EXPECT_TRUE(SameEveningWait(Shot("first", "scenedialog.ppm"), demo, "DlgMesTitle.png"))
      << "the question over the text wait";
  // The save screen as it opens, the pointer where it clicked the windows
  // back.
  demoref::Screen save = demoref::SaveScreenAtRest(demo, true);
  demoref::Cursor(save, demo, 512, 100);
  EXPECT_TRUE(SameScreen(demoref::FromPpm(Shot("first", "savescreen.ppm")), save))
      << "the save screen";
  // The evening: its background and the first character in the middle,
  // eyes open and mouth shut, the pointer off the picture.
  const demoref::Screen stage = demoref::Stage(demo, "bg500.png", {{102, 3, 1, 3}});
  EXPECT_TRUE(SameScreen(demoref::FromPpm(Shot("first", "hidden.ppm")), stage))
      << "the stage with the windows hidden";

  // The quick save's slot and the first slot read whole, each with the
  // scene's thumbnail, the first slot's that of the stage alone at the save;
  // the music is two steps down from its 60.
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
      if (slot == 1) {
        const std::vector<unsigned char> want = ThumbnailOf(stage);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(kThumbnailWidth) * kThumbnailHeight * 4);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), info->thumbnail))
            << "slot 1's picture is not the stage at the save";
      }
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
