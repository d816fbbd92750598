// The opening movie on the whole game thread: after a declined exit the
// title's idle time asks for it, it plays with its sound in the sound
// device's manual-clock mixer, a skip ends it and the title comes back
// without the logo.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/Gamedef.h"
#include "platform/Audioout.h"
#include "platform/Keystate.h"
#include "platform/Moviedec.h"
#include "platform/Movieenc.h"
#include "screens/Umovie.h"
#include "support/TitleGame.h"

namespace {

using Names = std::vector<std::string>;

class GameMovie : public titlegame::TitleGameTest {
 protected:
  void SetUp() override {
    TitleGameTest::SetUp();
    platform::QuietMovieLogForTesting();
  }
  void TearDown() override {
    platform::ResetKeyStateForTesting();
    TitleGameTest::TearDown();
  }
};

constexpr int kMovieFrames = 90;  // 3 s at 30 a second
constexpr int kSkipAt = 45;       // movie frame steps before the skip; past the skip delay

TEST_F(GameMovie, TheIdleTitlePlaysTheOpeningMovieWithItsSoundAndASkipLeadsBack) {
  platform::MovieSpec spec;
  spec.width = 1024;
  spec.height = 576;
  spec.frames = kMovieFrames;
  std::string why;
  std::filesystem::create_directories(folder_.path() + "/Movie");
  ASSERT_TRUE(platform::WriteMovieFile(folder_.path() + "/Movie/" + OpeningMovieName, spec, &why))
      << why;

  // The exit asked for and declined: the idle count starts.
  At("title", [] {
    TitleMenu->SetFocus(TTitleMenu::kExit);
    TitleMenu->BtnExitClick(TitleMenu->BtnExit);
  });
  EveryFrame([] {
    if (!DlgUnit || DlgUnit->State() != wsActive) return false;
    DlgUnit->DlgNoClick(DlgUnit->DlgNo);
    return true;
  });

  // While the movie plays, each frame step renders a frame step's worth of
  // the mixer; past the skip delay, button 0 is pushed for one step.
  std::atomic<int> movieSteps{0};
  std::atomic<int> peak{0};
  std::atomic<bool> opened{false};
  std::atomic<bool> skipped{false};
  OnEveryFrame([&] {
    if (movieSteps > kSkipAt) platform::ScriptKey(platform::VK_RETURN, false);
    if (!MovieUnit || !MovieUnit->IsPlaying()) return;
    opened = true;
    auto* mixer = dynamic_cast<platform::ManualAudioOutput*>(
        GameForm->GetDSound() ? GameForm->GetDSound()->GetOutput() : nullptr);
    if (!mixer) return;
    MovieUnit->GetPlayer().WaitCaughtUpForTesting(std::chrono::seconds(20));
    const int rate = static_cast<int>(mixer->Format().rate);
    int high = peak;
    for (std::int16_t v : mixer->Advance(rate / 30)) high = std::max(high, std::abs(int{v}));
    peak = high;
    if (++movieSteps == kSkipAt) {
      platform::ScriptKey(platform::VK_RETURN, true);
      skipped = true;
    }
  });
  // The title after the movie ends the program.
  EveryFrame([&skipped] {
    if (!skipped || titlegame::TitleGameTest::WaitingIn() != "title") return false;
    EndMainWait(trExit);
    return true;
  });

  ASSERT_TRUE(Run(60));
  EXPECT_TRUE(opened);
  EXPECT_GT(peak.load(), 8000) << "the movie's tone never reached the mixer";
  EXPECT_TRUE(skipped);
  // The skip ended it well before its last frame.
  EXPECT_LE(movieSteps.load(), kSkipAt + 3);
  EXPECT_EQ(Screens(), (Names{"logo", "title", "dialog", "title", "title"}));
  EXPECT_EQ(MovieUnit, nullptr);
}

}  // namespace
