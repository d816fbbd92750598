// The movie screen on the headless main window, driven by frame steps at one
// tick each: the skip delay and the ways to skip, the end and its request,
// a movie that does not open, both ways of showing the picture, and the
// sound reaching the sound device's mixer.
#include "screens/Umovie.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/Maint.h"
#include "platform/Audioout.h"
#include "platform/Keystate.h"
#include "platform/Movieenc.h"
#include "support/FormDump.h"
#include "support/ScreenFixture.h"

namespace {

using namespace std::chrono_literals;
using platform::MovieSpec;
using screentest::ScreenTest;

constexpr auto kCatchUp = 20s;  // only reached when something hangs

// The index a 160 x 90 movie frame at (x, y) of the screen shows.
int IndexAt(const platform::ShownImage& img, int x, int y) {
  const auto* at = reinterpret_cast<const std::uint8_t*>(&img.pixels[y * img.width + x]);
  return platform::ReadMovieFrameIndex(at, img.width * 4, 4, 160, 90);
}

// One way of asking to skip: a mouse button on the screen or a logical
// button's key.
struct Skip {
  const char* what;
  bool mouse;
  TMouseButton button;
  int key;
};
const Skip kSkips[] = {
    {"left click", true, mbLeft, 0},
    {"right click", true, mbRight, 0},
    {"middle click", true, mbMiddle, 0},
    {"button 0 (Return)", false, mbLeft, platform::VK_RETURN},
    {"button 1 (Escape)", false, mbLeft, platform::VK_ESCAPE},
    {"button 8 (F5)", false, mbLeft, platform::VK_F3 + 2},
};

// A game thread whose body the test gives.
class BodyThread : public TMainThread {
 public:
  explicit BodyThread(std::function<void(BodyThread&)> body) : body_(std::move(body)) {}
  ~BodyThread() override { WaitFor(); }

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(BodyThread&)> body_;
};

class MovieUnitTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    platform::QuietMovieLogForTesting();
    NewGameThread();
    WriteIni("[Game]\r\nFPSMode=30fps\r\n");  // one tick a frame step
    MovieSpec spec;
    spec.frames = 60;
    spec.toneSeconds = 0;  // the tick count is the clock
    WriteMovie("Movie/Clip.mpg", spec);
  }

  void TearDown() override {
    if (form_) {
      form_->SetUpdateHook(TUpdateHook());
      form_->SetInputHook(TInputHook());
    }
    unit_.reset();
    MovieUnit = nullptr;
    MainThread = nullptr;
    game_.reset();
    platform::ResetKeyStateForTesting();
    ScreenTest::TearDown();
  }

  void WriteMovie(const std::string& name, const MovieSpec& spec) {
    std::string why;
    auto bytes = platform::EncodeMovie(spec, &why);
    ASSERT_TRUE(bytes) << why;
    folder_.Write(name, std::string(bytes->begin(), bytes->end()));
  }

  // The game thread's part: the screen made and set up, the movie opened,
  // shown, hooked and playing.
  TMovieUnit& Start(bool toPanel, int endRequest, const char* name = "clip.MPG") {
    if (!form_) ShowForm();
    TGameForm& f = *form_;
    f.SetCursorKind(-1);
    unit_ = std::make_unique<TMovieUnit>(nullptr);
    MovieUnit = unit_.get();
    TMovieUnit& u = *unit_;
    EXPECT_TRUE(u.Init(nullptr, toPanel, endRequest));
    EXPECT_TRUE(u.Open(name));
    u.Show(f);
    f.SetUpdateHook(RvMethodCallback1<TMovieUnit, void, int>(&u, &TMovieUnit::UpdateProc));
    f.SetInputHook(
        RvMethodCallback2<TMovieUnit, void, int, TDInputUnit*>(&u, &TMovieUnit::InputProc));
    u.Play();
    if (toPanel)
      f.EnterPanelState();
    else
      f.EnterMovieState();
    f.ResetTicks();
    f.SetHooksSuspended(false);
    return u;
  }

  // One frame step (one tick), with the decoder caught up first.
  void Frame() {
    ASSERT_TRUE(unit_->GetPlayer().WaitCaughtUpForTesting(kCatchUp));
    Step();
  }

  // Asks to skip: the mouse record or the key goes in now, the frame step
  // that follows sees it, and the key is let go after it.
  void Press(const Skip& s) {
    if (s.mouse) {
      QueueMouse(TMesQueue::kMouseDown, 500, 300, s.button);
      Frame();
      QueueMouse(TMesQueue::kMouseUp, 500, 300, s.button);
    } else {
      platform::ScriptKey(s.key, true);
      Frame();
      platform::ScriptKey(s.key, false);
    }
  }

  // The game thread as the screen sees it: a wait that a request ends. It
  // never runs.
  void NewGameThread() {
    MainThread = nullptr;
    game_ = std::make_unique<TMainThread>();
    MainThread = game_.get();
  }
  // The request that ended the wait, if any.
  std::vector<int> Posted() const {
    return game_->GetWaitEnded() ? std::vector<int>{game_->GetRequest()} : std::vector<int>{};
  }

  std::unique_ptr<TMovieUnit> unit_;
  std::unique_ptr<TMainThread> game_;
};

// One panel, 16 x 16 until a movie sizes it, that takes the clicks.
TEST_F(MovieUnitTest, TheDefinitionHoldsOnePanel) {
  TMovieUnit unit(nullptr);
  EXPECT_EQ(formtest::ChangedProperties(&unit),
            "MoviePanel: TLuRGBPanel SizeX=16 SizeY=16 OnMouseDown=MoviePanelMouseDown\n");
  EXPECT_TRUE(unit.GetSkippable());
  EXPECT_FALSE(unit.IsOpen());
  EXPECT_FALSE(unit.IsPlaying());
}

// A skip asked for in the first 30 ticks of playback does nothing; after
// them any mouse button on the screen, or button 0, 1 or 8, stops the movie
// and posts the end request, and the movie stays open until Close.
TEST_F(MovieUnitTest, ASkipIsTakenOnlyAfterThirtyTicks) {
  for (const Skip& s : kSkips) {
    SCOPED_TRACE(s.what);
    NewGameThread();
    TMovieUnit& u = Start(false, 0);
    ASSERT_TRUE(u.IsOpen());
    EXPECT_EQ(u.GetSkipDelay(), TMovieUnit::kSkipDelay);
    int ticks = 0;
    while (u.GetSkipDelay() > 2) {
      Frame();
      ASSERT_LT(++ticks, 40);
    }
    EXPECT_EQ(ticks, 28);
    Press(s);  // tick 29
    EXPECT_TRUE(u.IsPlaying());
    EXPECT_FALSE(u.IsSkipAllowed());
    Frame();  // tick 30
    EXPECT_TRUE(u.IsSkipAllowed());
    EXPECT_TRUE(Posted().empty());
    Press(s);
    EXPECT_FALSE(u.IsPlaying());
    EXPECT_FALSE(u.IsSkipAllowed());
    EXPECT_TRUE(u.IsOpen());
    EXPECT_EQ(Posted(), std::vector<int>{0});
    EXPECT_TRUE(form_->GetHooksSuspended());
    u.Close();
    EXPECT_FALSE(u.IsOpen());
    unit_.reset();
  }
}

// Not skippable: nothing but the end stops it; the end request comes then.
// An end request of -1 ends the movie without posting anything.
TEST_F(MovieUnitTest, WithoutSkippingOnlyTheEndStopsIt) {
  for (const int request : {3, -1}) {
    SCOPED_TRACE(request);
    NewGameThread();
    TMovieUnit& u = Start(true, request);
    u.SetSkippable(false);
    int ticks = 0;
    while (u.GetSkipDelay() > 0) {
      Frame();
      ASSERT_LT(++ticks, 40);
    }
    for (const Skip& s : kSkips) {
      Press(s);
      ++ticks;
    }
    EXPECT_TRUE(u.IsPlaying());
    while (u.IsPlaying()) {
      Frame();
      ASSERT_LT(++ticks, 200) << "the movie never ended";
    }
    // 60 frames at 30 a second: about 2 s of ticks.
    EXPECT_NEAR(ticks, 60, 3);
    EXPECT_TRUE(u.IsOpen());
    EXPECT_EQ(Posted(), request < 0 ? std::vector<int>{} : std::vector<int>{request});
    unit_.reset();
  }
}

// A name that does not open (missing, or not a movie) still answers true,
// leaves the screen closed and never playing, and its hooks do nothing.
TEST_F(MovieUnitTest, ANameThatDoesNotOpenAnswersTrueAndNeverPlays) {
  folder_.Write("Movie/notes.mpg", "#EXTM3U\nclip.mpg\n");
  for (const char* name : {"missing.mpg", "notes.mpg", "..\\Movie\\clip.mpg"}) {
    SCOPED_TRACE(name);
    NewGameThread();
    TMovieUnit& u = Start(false, 0, name);
    EXPECT_FALSE(u.IsOpen());
    EXPECT_FALSE(u.IsPlaying());
    EXPECT_EQ(u.GetSkipDelay(), 0);
    for (int i = 0; i < 40; ++i) Step();
    Press(kSkips[0]);
    EXPECT_TRUE(Posted().empty());
    u.Close();
    unit_.reset();
  }
  // Also after a movie that did open.
  TMovieUnit& u = Start(false, 0);
  ASSERT_TRUE(u.IsOpen());
  EXPECT_TRUE(u.Open("missing.mpg"));
  EXPECT_FALSE(u.IsOpen());
  EXPECT_FALSE(u.IsPlaying());
  u.Play();
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_TRUE(Posted().empty());
}

// In panel mode the panel takes the movie's size and shows it through the
// panel tree; in draw-hook mode the panel covers the picture and the frame
// goes onto the screen by the movie draw hook, which Release takes back.
TEST_F(MovieUnitTest, ThePictureGoesToThePanelOrThroughTheDrawHook) {
  for (const bool toPanel : {true, false}) {
    SCOPED_TRACE(toPanel ? "panel" : "draw hook");
    TMovieUnit& u = Start(toPanel, -1);
    EXPECT_EQ(u.MoviePanel->GetSizeX(), toPanel ? 160 : 1024);
    EXPECT_EQ(u.MoviePanel->GetSizeY(), toPanel ? 90 : 576);
    EXPECT_EQ(form_->GetDrawState(), toPanel ? dsPanel : dsMovie);
    for (int i = 0; i < 30; ++i) Frame();
    platform::StepHeadlessVBlank();
    EXPECT_NEAR(IndexAt(Shown(), 0, 0), 30, 2);
    // The game thread empties its hooks, then the screen goes.
    form_->SetUpdateHook(TUpdateHook());
    form_->SetInputHook(TInputHook());
    u.Release();
    EXPECT_FALSE(u.IsOpen());
    EXPECT_FALSE(u.IsMade());
    unit_.reset();
    // The movie draw hook went with it: further movie frames draw nothing
    // of it (ASan would see a call into the freed module).
    for (int i = 0; i < 3; ++i) Step();
  }
}

// The movie's sound plays through the sound device's mixer, and the
// pictures follow what the mixer consumed.
TEST_F(MovieUnitTest, TheSoundReachesTheMixer) {
  MovieSpec spec;
  spec.frames = 60;
  WriteMovie("Movie/tone.mpg", spec);
  ShowForm();
  auto* mixer = dynamic_cast<platform::ManualAudioOutput*>(
      form_->GetDSound() ? form_->GetDSound()->GetOutput() : nullptr);
  ASSERT_NE(mixer, nullptr);
  TMovieUnit& u = Start(false, 0, "TONE.mpg");
  ASSERT_TRUE(u.GetPlayer().IsOpen());
  int peak = 0;
  const int rate = static_cast<int>(mixer->Format().rate);
  for (int step = 0; step < 30; ++step) {
    ASSERT_TRUE(u.GetPlayer().WaitCaughtUpForTesting(kCatchUp));
    for (std::int16_t v : mixer->Advance(rate / 30)) peak = std::max(peak, std::abs(int{v}));
    Frame();
  }
  EXPECT_GT(peak, 8000);  // the tone's level is 0.3 of full scale
  platform::StepHeadlessVBlank();
  EXPECT_NEAR(IndexAt(Shown(), 0, 0), 30, 2);
  u.Close();
  // The voice has left the mixer: silence.
  peak = 0;
  for (std::int16_t v : mixer->Advance(rate / 10)) peak = std::max(peak, std::abs(int{v}));
  EXPECT_EQ(peak, 0);
}

// The game thread's own run: it opens the movie holding the state lock,
// waits, and the wait ends with the end request once the movie has played
// out; the hooks and the movie frames ran inside the wait, where the frame
// work takes the state lock that the wait gave back.
TEST_F(MovieUnitTest, TheGameThreadsWaitEndsWithTheMovie) {
  TGameForm& f = ShowForm();
  f.SetCursorKind(-1);
  unit_ = std::make_unique<TMovieUnit>(nullptr);
  TMovieUnit& u = *unit_;
  bool played = false;
  int request = -1;
  BodyThread game([&](BodyThread& t) {
    RvMutex* lock = f.GetStateLock();
    lock->Lock();
    try {
      EXPECT_TRUE(u.Init(nullptr, false, 0));
      t.SetRequest(7);
      u.Open("clip.mpg");
      u.Show(f);
      f.SetUpdateHook(UpdateHookOf(&u));
      f.SetInputHook(InputHookOf(&u));
      u.Play();
      played = u.IsPlaying();
      f.EnterMovieState();
      f.ResetTicks();
      t.Wait();
      request = t.GetRequest();
    } catch (const EGameEnd&) {
      ADD_FAILURE() << "the wait was cut short";
    }
    f.SetUpdateHook(TUpdateHook());
    f.SetInputHook(TInputHook());
    u.Close();
    u.Release();
    lock->Unlock();
  });
  MainThread = &game;
  game.Resume();
  // Only reached when something hangs: the movie lasts 60 frame steps.
  for (int i = 0; i < 2000 && !game.Finished(); ++i) std::this_thread::sleep_for(10ms);
  if (!game.Finished()) game.Terminate();
  game.WaitFor();
  MainThread = nullptr;
  EXPECT_TRUE(played);
  EXPECT_EQ(request, 0);
  EXPECT_FALSE(u.IsMade());
}

}  // namespace
