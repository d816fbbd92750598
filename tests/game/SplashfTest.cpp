// The splash form on the headless backends: it makes the game window at the
// first idle moment, ends the loop for the system while no game window
// exists, ends the game without a question when it is closed from outside,
// and takes the game window with it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "game/Maint.h"
#include "game/Splashf.h"
#include "support/GameFormFixture.h"

namespace {

using gameform::GameFormTest;

class SplashFormTest : public GameFormTest {
 protected:
  void TearDown() override {
    splash_.reset();
    GameFormTest::TearDown();
  }
  TSplashForm& MakeSplash() {
    platform::ResetApplicationScriptForTesting();
    Application->Initialize();
    splash_ = std::make_unique<TSplashForm>(nullptr);
    Application->SetMainForm(splash_.get());
    return *splash_;
  }
  // The loop's first idle moment.
  void Idle() {
    bool done = true;
    ASSERT_TRUE(Application->OnIdle);
    Application->OnIdle(Application, done);
    Application->ProcessMessages();
  }
  std::unique_ptr<TSplashForm> splash_;
};

TEST_F(SplashFormTest, TheFirstIdleMomentMakesAndShowsTheGameWindowOnce) {
  TSplashForm& s = MakeSplash();
  EXPECT_EQ(GameForm, nullptr);
  Idle();
  ASSERT_NE(GameForm, nullptr);
  EXPECT_TRUE(GameForm->Visible());
  EXPECT_FALSE(s.Visible());
  EXPECT_FALSE(Application->OnIdle);  // it removed itself
  EXPECT_FALSE(s.StartFailed());
  splash_.reset();  // the game window goes with it
  EXPECT_EQ(GameForm, nullptr);
}

TEST_F(SplashFormTest, AGameWindowThatCannotStartEndsTheLoopAsAFailure) {
  std::filesystem::remove_all(folder_.path() + "/Trial_Pak");
  TSplashForm& s = MakeSplash();
  Idle();
  for (int i = 0; i < 10 && !Application->Terminated(); ++i) Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(s.StartFailed());
}

TEST_F(SplashFormTest, TheSystemsEndBeforeTheGameWindowEndsTheLoop) {
  TSplashForm& s = MakeSplash();
  platform::TMessage query;
  query.Msg = platform::WM_QUERYENDSESSION;
  s.Dispatch(query);
  EXPECT_EQ(query.Result, 1);
  platform::TMessage end;
  end.Msg = platform::WM_ENDSESSION;
  end.WParam = 0;  // not really ending
  s.Dispatch(end);
  Application->ProcessMessages();
  EXPECT_FALSE(Application->Terminated());
  s.PostMessage(WM_SIGNALENDSESSION, 1);
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(SplashFormTest, ASignalOrAnOutsideCloseEndsTheGameWithoutAQuestion) {
  SetGameThreadHooks(PlainGameThreadHooks());
  for (bool bySignal : {true, false}) {
    TSplashForm& s = MakeSplash();
    Idle();
    ASSERT_NE(GameForm, nullptr);
    TGameForm* game = GameForm;
    game->SetFrameWaitForTesting(
        [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    ASSERT_NE(game->GetGameThread(), nullptr);
    if (bySignal) {
      // The game window's own stop: it hides, then the loop ends.
      s.PostMessage(WM_SIGNALENDSESSION, 1);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!Application->Terminated() && std::chrono::steady_clock::now() < deadline)
        Application->HandleMessage(5);
      EXPECT_FALSE(game->Visible());
    } else {
      // The main form's close ends the loop at once; the game thread was
      // told to end and is joined when the game window goes.
      s.Close();
      EXPECT_TRUE(game->GetGameThread()->Terminated());
    }
    EXPECT_TRUE(Application->Terminated()) << bySignal;
    EXPECT_TRUE(platform::MessageBoxLogForTesting().empty()) << bySignal;
    splash_.reset();
    EXPECT_EQ(GameForm, nullptr);
  }
}

}  // namespace
