// Movies over the adventure scene on the headless main window: the script's
// movie command swaps the scene's panel for the movie screen's, the movie
// plays to its end (or a skip), and the scene comes back and the script goes
// on; a name that does not open is passed over at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Keystate.h"
#include "platform/Movieenc.h"
#include "screens/Umovie.h"
#include "support/AvgFixture.h"

namespace {

using avgtest::AvgTest;
using namespace std::chrono_literals;

constexpr auto kCatchUp = 20s;  // only reached when something hangs

// The index a 160 x 90 movie frame at (x, y) of the page shows.
int IndexAt(const platform::ShownImage& img, int x, int y) {
  const auto* at = reinterpret_cast<const std::uint8_t*>(&img.pixels[y * img.width + x]);
  return platform::ReadMovieFrameIndex(at, img.width * 4, 4, 160, 90);
}

class AvgMovie : public AvgTest {
 protected:
  void SetUp() override {
    AvgTest::SetUp();
    platform::QuietMovieLogForTesting();
    WriteIni("[Game]\r\nFPSMode=30fps\r\n");  // one tick a frame step
    platform::MovieSpec spec;
    spec.frames = 40;
    spec.toneSeconds = 0;  // the tick count is the clock
    std::string why;
    const auto bytes = platform::EncodeMovie(spec, &why);
    ASSERT_TRUE(bytes) << why;
    folder_.Write("Movie/Velda03.mpg", std::string(bytes->begin(), bytes->end()));
  }
  void TearDown() override {
    if (form_) {
      form_->SetUpdateHook({});
      form_->SetInputHook({});
    }
    // The scene first (it closes a movie still playing), then the movie
    // screen, while the window stands.
    if (scene_) {
      scene_->Release();
      RvMemDelete(MemMan, scene_);
      scene_ = nullptr;
    }
    movie_.reset();
    MovieUnit = nullptr;
    platform::ResetKeyStateForTesting();
    AvgTest::TearDown();
  }

  // The story's scene started with its hooks on the window, and the movie
  // screen made as the game thread makes it (drawing into its panel).
  TAvgUnit& Play(const std::string& body) {
    Story(".script 1\n.block GameStart\n" + body + " EXIT\n.scene GameStart GameStart\n");
    // A later run takes a new scene on the same window.
    TAvgUnit& s = scene_ ? (NewThread(), NewScene()) : Scene();
    GameForm->SetHooksSuspended(false);
    movie_ = std::make_unique<TMovieUnit>(nullptr);
    MovieUnit = movie_.get();
    EXPECT_TRUE(movie_->Init(nullptr, true, -1));
    GameForm->SetUpdateHook(UpdateHookOf(&s));
    GameForm->SetInputHook(InputHookOf(&s));
    s.StartScene("GameStart");
    return s;
  }
  // One frame step, the movie's decoder caught up first when it plays.
  void Frame() {
    if (movie_ && movie_->IsPlaying()) {
      ASSERT_TRUE(movie_->GetPlayer().WaitCaughtUpForTesting(kCatchUp));
    }
    Step();
  }
  // Frames while the scene runs, at most n; how many it took.
  int RunToEnd(int n) {
    int frames = 0;
    while (frames < n && scene_->IsRunning()) {
      Frame();
      ++frames;
    }
    return frames;
  }

  std::unique_ptr<TMovieUnit> movie_;
};

// The movie plays in the scene's place until its end; then the scene is
// back on the window and the script goes on to its end.
TEST_F(AvgMovie, AMoviePlaysOverTheSceneAndTheScriptGoesOnAfterItsEnd) {
  TAvgUnit& s = Play(" ShowMovie 3\n");
  Frame();
  ASSERT_EQ(s.GetMode(), avg::amMovie);
  EXPECT_TRUE(s.IsMoviePlaying());
  EXPECT_TRUE(movie_->IsPlaying());
  EXPECT_EQ(GameForm->GetDrawState(), dsScene);
  EXPECT_EQ(s.AvgPanel->GetParent(), nullptr);
  EXPECT_EQ(movie_->MoviePanel->GetParent(), GameForm->GetRootPanel());
  EXPECT_TRUE(movie_->GetSkippable());

  int frames = 0;
  while (frames < 20) {
    Frame();
    ++frames;
  }
  EXPECT_TRUE(s.IsRunning());
  platform::StepHeadlessVBlank();
  EXPECT_NEAR(IndexAt(Shown(), 0, 0), 20, 3);

  frames += RunToEnd(200);
  EXPECT_FALSE(s.IsRunning());
  // 40 frames at 30 a second: about 40 ticks.
  EXPECT_NEAR(frames, 40, 4);
  EXPECT_FALSE(s.IsMoviePlaying());
  EXPECT_FALSE(movie_->IsOpen());
  EXPECT_EQ(s.AvgPanel->GetParent(), GameForm->GetRootPanel());
  EXPECT_EQ(movie_->MoviePanel->GetParent(), nullptr);
  EXPECT_EQ(Request(), 0);
}

// A click after the skip delay ends the movie early; with skipping
// disabled by the script the clicks do nothing and only the end does.
TEST_F(AvgMovie, ASkipEndsTheMovieUnlessTheScriptDisabledSkipping) {
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "skip disabled" : "skippable");
    ResetRecords();
    TAvgUnit& s = Play(std::string(disabled ? " SkipDisable 1\n" : "") + " ShowMovie 3\n");
    Frame();
    ASSERT_EQ(s.GetMode(), avg::amMovie);
    EXPECT_EQ(movie_->GetSkippable(), !disabled);
    int frames = 1;
    for (; frames < TMovieUnit::kSkipDelay + 2; ++frames) Frame();
    platform::ScriptKey(platform::VK_RETURN, true);
    Frame();
    platform::ScriptKey(platform::VK_RETURN, false);
    QueueClick(80, 40);
    Frame();
    frames += 2;
    if (!disabled) {
      EXPECT_FALSE(s.IsMoviePlaying());
      frames += RunToEnd(5);
      EXPECT_FALSE(s.IsRunning());
      EXPECT_LT(frames, 38);
    } else {
      EXPECT_TRUE(s.IsMoviePlaying());
      frames += RunToEnd(200);
      EXPECT_FALSE(s.IsRunning());
      EXPECT_GE(frames, 38);
    }
    EXPECT_EQ(s.AvgPanel->GetParent(), GameForm->GetRootPanel());
    form_->SetUpdateHook({});
    form_->SetInputHook({});
    movie_.reset();
    MovieUnit = nullptr;
  }
}

// A movie name that does not open, or no movie screen at all, is passed
// over at once: the scene never leaves the window and the script ends in
// the frames it takes without the command.
TEST_F(AvgMovie, AMovieThatDoesNotOpenIsPassedOver) {
  for (const bool screen : {true, false}) {
    SCOPED_TRACE(screen ? "missing file" : "no movie screen");
    TAvgUnit& s = Play(" ShowMovie 4\n ShowOpening\n");
    if (!screen) {
      movie_.reset();
      MovieUnit = nullptr;
    }
    for (int i = 0; i < 10 && s.IsRunning(); ++i) {
      Frame();
      EXPECT_NE(s.GetMode(), avg::amMovie);
      EXPECT_EQ(s.AvgPanel->GetParent(), GameForm->GetRootPanel());
    }
    EXPECT_FALSE(s.IsRunning());
    EXPECT_FALSE(s.IsMoviePlaying());
    EXPECT_EQ(Request(), 0);
    form_->SetUpdateHook({});
    form_->SetInputHook({});
    movie_.reset();
    MovieUnit = nullptr;
  }
}

}  // namespace
