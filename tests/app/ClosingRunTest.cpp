// The whole program, headless, on the real clock: the program's own entry
// (app::RunProgram) with "--headless --data <folder> -WINDOW", the folder
// holding the demo game's archives with a short story of its own. A player at the keys, played from
// the frames of the game's waits: at the title Return starts a new game; in the scene Ctrl skips
// and Return answers every wait and the choice; when the story has ended and the title is back, the
// window's close button asks "ゲームを終了しますか？", the answer is yes and the program stops with
// status 0, its settings and the system save written.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Startup.h"
#include "game/Gamedata.h"
#include "game/Gamef.h"
#include "platform/Application.h"
#include "platform/Audioout.h"
#include "platform/Keystate.h"
#include "support/Envvar.h"
#include "support/Files.h"
#include "support/Tempfolder.h"
#include "support/TitleGame.h"
#include "tools/scrasm/Assembler.h"

namespace {

// What the player does, one frame of a wait at a time. Frame waits run one
// after the other inside the frame lock, on whichever thread pumps frames,
// so the player's state needs no lock of its own; the test reads it once
// the program has ended.
struct Player {
  enum Phase { kToTitle, kInStory, kBackAtTitle, kClosed };
  Phase phase = kToTitle;
  int frame = 0;
  std::vector<std::string> screens;  // each change of the waiting screen

  void Press(int key, bool down) { platform::ScriptKey(key, down); }

  void Step() {
    const std::string screen = titlegame::TitleGameTest::WaitingIn();
    if (!screen.empty() && (screens.empty() || screens.back() != screen)) screens.push_back(screen);
    // The keys count only while the application is active, as a player's
    // window is when they type.
    if (frame++ == 0) platform::ScriptWindowEvent(platform::InputEventKind::FocusGained);
    const bool pulse = frame % 4 < 2;
    switch (phase) {
      case kToTitle:
        if (screen == "title") {
          Press(platform::VK_RETURN, pulse);
        } else if (screen == "scene") {
          Press(platform::VK_RETURN, false);
          phase = kInStory;
        }
        break;
      case kInStory:
        if (screen == "title") {
          Press(platform::VK_RETURN, false);
          Press(platform::VK_CONTROL, false);
          phase = kBackAtTitle;
        } else if (screen == "scene") {
          Press(platform::VK_CONTROL, true);
          Press(platform::VK_RETURN, pulse);
        }
        break;
      case kBackAtTitle:
        platform::ScriptWindowEvent(platform::InputEventKind::Close);
        phase = kClosed;
        break;
      case kClosed:
        break;
    }
  }
};

Player* g_player = nullptr;

// The headless sound device plays only what is pulled from it: the frames
// pull what the time since the last frame played, so that voices end as
// they would on a sound card (the title waits for its voice).
void PlaySound() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last = Clock::now();
  const Clock::time_point now = Clock::now();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
  last = now;
  if (auto* out = dynamic_cast<platform::ManualAudioOutput*>(platform::ActiveAudioOutput()))
    out->Advance(static_cast<int>(std::min<long long>(us, 200000) * 44100 / 1000000));
}

TThread* MakeObservedGameThread() {
  GameForm->SetFrameWaitForTesting([](int) {
    g_player->Step();
    PlaySound();
    // The timer runs on the real clock: a short sleep lets its ticks come.
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  });
  return CreateGameThread();
}

void WatchTheGameThread() {
  TGameThreadHooks hooks = GetGameThreadHooks();
  hooks.createGameThread = &MakeObservedGameThread;
  SetGameThreadHooks(hooks);
}

std::filesystem::path DemoFolder() {
  return VN_DEMO_DIR;
}

// A story of one page, with a voice, that sets the two system flags the
// demo's end sets.
constexpr const char* kStory = R"(.script 1
.block GameStart
 Voice 1001
 Text "【リルセン】\nようこそ。"
 KeyWait
 SETSF 63 1
 SETSF 49 1
 EXIT
.scene GameStart GameStart
)";

// The demo's archives and folders, linked, with the story above in place of
// the demo's script archive.
void MakeDataFolder(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(DemoFolder()))
    if (entry.path().filename() != "TrScr.pak")
      std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
  const scrasm::Result r = scrasm::Assemble({{"story.vs", kStory}});
  ASSERT_TRUE(r.ok);
  std::string error;
  ASSERT_TRUE(scrasm::WriteOutput(r.output, folder.string(), &error)) << error;
}

TEST(ClosingRun, TheDemoFromTheLogoThroughItsStoryBackToTheTitleAndOutThroughTheConfirmation) {
  ASSERT_TRUE(std::filesystem::exists(DemoFolder() / "Trial.pak")) << DemoFolder();
  testsupport::Tempfolder home;
  testsupport::Tempfolder data;
  ASSERT_NO_FATAL_FAILURE(MakeDataFolder(data.path()));
  testsupport::EnvVar xdg("XDG_DATA_HOME", home.path());
  testsupport::EnvVar trace("VN_TRACE_STEPS", std::nullopt);
  Player player;
  g_player = &player;
  app::SetAfterInstallForTesting(&WatchTheGameThread);

  // Should the game stop answering, the close button ends the run (twice
  // the expected time, also under the sanitizers) and the test fails.
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::atomic<bool> timedOut{false};
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!ended.wait_for(lock, std::chrono::seconds(120), [&] { return done; })) {
      timedOut = true;
      platform::ScriptWindowEvent(platform::InputEventKind::Close);
    }
  });

  const char* argv[] = {"veldatrial", "--headless", "--data", data.path().c_str(), "-WINDOW"};
  const int status = app::RunProgram(5, const_cast<char**>(argv));
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ended.notify_all();
  watchdog.join();
  app::SetAfterInstallForTesting(nullptr);
  g_player = nullptr;

  EXPECT_FALSE(timedOut) << "the game did not come back to the title in time";
  EXPECT_EQ(status, 0);
  // The logo's wait may pass within the frame it begins in.
  std::vector<std::string> screens = player.screens;
  if (!screens.empty() && screens.front() == "logo") screens.erase(screens.begin());
  const std::vector<std::string> expected = {"title", "scene", "title"};
  EXPECT_EQ(screens, expected);
  EXPECT_EQ(player.phase, Player::kClosed);
  // The confirmation was asked, and answered yes.
  bool asked = false;
  for (const auto& box : platform::MessageBoxLogForTesting())
    asked = asked || box.text == "ゲームを終了しますか？";
  EXPECT_TRUE(asked);
  // The story's end set its two system flags, and the stop saved them with
  // the settings.
  EXPECT_TRUE(SystemStat.GetFlag(63));
  EXPECT_TRUE(SystemStat.GetFlag(49));
  const std::string folder = home.path() + "/MIREZA/VeldaTrial/";
  EXPECT_TRUE(std::filesystem::exists(folder + "VeldaTrial.sav"));
  const std::string ini = testsupport::ReadText(folder + "VeldaTrial.ini");
  EXPECT_NE(ini.find("WindowMode=ON"), std::string::npos) << ini;
}

}  // namespace
