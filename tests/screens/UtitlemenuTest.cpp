// The title screen on the headless main window: the keyboard focus over the
// enabled buttons, the requests of the buttons, the exit confirmation and
// the idle count it starts, the title music after the title voice, and the
// answers to the screens opened over the title.
#include "screens/Utitlemenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "platform/Audioout.h"
#include "platform/Keystate.h"
#include "screens/Utitlemenu.h"
#include "screens/Udialog.h"
#include "support/OggMaker.h"
#include "support/TitleFixture.h"

namespace {

using platform::VK_DOWN;
using platform::VK_UP;

class Title : public titletest::TitleScreenTest {
 public:
  void SetUp() override {
    TitleScreenTest::SetUp();
    SystemStat = TSystemStat();
    UserConfig = TUserConfig();
    DlgUnit = MemMan->CreateVCL<TDlgUnit>(GameForm);
    ASSERT_TRUE(DlgUnit->Init(FileMan));
    TitleMenu = MemMan->CreateVCL<TTitleMenu>(GameForm);
    ASSERT_TRUE(TitleMenu->Init(FileMan));
    GameForm->AttachPanel(TitleMenu->TitleMenuPanel);
    GameForm->EnterPanelState();
  }
  void TearDown() override {
    if (TitleMenu) {
      TitleMenu->Release();
      MemMan->Delete(TitleMenu);
    }
    if (DlgUnit) {
      DlgUnit->Release();
      MemMan->Delete(DlgUnit);
    }
    SystemStat = TSystemStat();
    UserConfig = TUserConfig();
    TitleScreenTest::TearDown();
  }

  void Open(bool extras) {
    SystemStat.SetFlag(TTitleMenu::kExtrasFlag, extras);
    TitleMenu->Open();
  }
  void Press(std::initializer_list<int> keys) {
    thread_->RunInputHook(1, Keys(keys));
    thread_->RunInputHook(1, Keys({}));
  }
  // The title's input hook, as the title sequence installs it.
  void Hook() { thread_->SetInputHook(InputHookOf(TitleMenu)); }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) TitleMenu->TitleMenuPanel->Anime();
  }
  // A fresh wait, as the title sequence's next one.
  void NextWait() {
    thread_->SetRequest(-1);
    GameForm->SetHooksSuspended(false);
  }
};

TEST_F(Title, TheFocusWalksOverTheEnabledButtonsOnly) {
  struct Case {
    bool extras;
    int from;
    int key;
    int to;
  };
  const Case cases[] = {
      {false, 1, VK_DOWN, 5},  // Load down skips Album, Sound and Bonus
      {false, 5, VK_UP, 1},    // and Dict up comes back to Load
      {false, 0, VK_UP, 7},    // Start up wraps to Exit
      {false, 7, VK_DOWN, 0},  // Exit down wraps to Start
      {true, 1, VK_DOWN, 2},  {true, 5, VK_UP, 4},
      {true, -1, VK_UP, 0},  // without a focus any direction takes Start
  };
  Hook();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.extras << " " << c.from << " " << c.key);
    Open(c.extras);
    TitleMenu->SetFocus(c.from);
    titletest::PlayedSe().clear();
    Press({c.key});
    EXPECT_EQ(TitleMenu->Focus(), c.to);
    EXPECT_EQ(titletest::PlayedSe(), std::vector<int>{3});
    for (int i = 0; i < TTitleMenu::kButtons; ++i)
      EXPECT_EQ(TitleMenu->Button(i)->GetFocus(), i == c.to) << i;
  }
  // The pointer does not focus a disabled button.
  Open(false);
  TitleMenu->BtnMouseEnter(TitleMenu->BtnAlbum);
  EXPECT_EQ(TitleMenu->Focus(), 0);
  TitleMenu->BtnMouseEnter(TitleMenu->BtnDict);
  EXPECT_EQ(TitleMenu->Focus(), 5);
}

TEST_F(Title, ButtonZeroRunsTheFocusedButtonsRequest) {
  const int requests[TTitleMenu::kButtons] = {1, 2, 4, 5, 6, 7, 3};
  Hook();
  for (int i = 0; i < TTitleMenu::kExit; ++i) {
    SCOPED_TRACE(i);
    Open(true);
    TitleMenu->SetFocus(i);
    NextWait();
    titletest::PlayedSe().clear();
    Press({'X'});
    EXPECT_TRUE(WaitEnded());
    EXPECT_EQ(Request(), requests[i]);
    EXPECT_EQ(titletest::PlayedSe(), std::vector<int>{0});
  }
  // Nothing without a focus.
  Open(true);
  TitleMenu->SetFocus(-1);
  NextWait();
  Press({'X'});
  EXPECT_EQ(Request(), -1);
}

TEST_F(Title, ExitAsksWhenTheSettingsWantItAndANoStartsTheIdleCount) {
  Hook();
  Open(false);
  UserConfig.ExitConfirm = 0;
  TitleMenu->SetFocus(TTitleMenu::kExit);
  NextWait();
  Press({'X'});
  EXPECT_EQ(Request(), trExit);

  UserConfig.ExitConfirm = 1;
  NextWait();
  Press({'X'});
  ASSERT_TRUE(DlgUnit->IsActive());
  EXPECT_EQ(DlgUnit->GetMode(), TDlgUnit::kModeNoFocus);
  EXPECT_EQ(TitleMenu->GetIdleCount(), -1);
  TitleMenu->BtnExitClick(TitleMenu->BtnExit);  // a second press while it is up does nothing
  for (int i = 0; i < TDlgUnit::kFadeSteps; ++i) thread_->RunUpdateHook(1);
  Press({'X'});  // No is focused
  for (int i = 0; i < TDlgUnit::kFadeSteps; ++i) thread_->RunUpdateHook(1);
  EXPECT_FALSE(DlgUnit->IsActive());
  EXPECT_EQ(Request(), -1);
  EXPECT_EQ(TitleMenu->Focus(), TTitleMenu::kExit);
  EXPECT_EQ(TitleMenu->GetIdleCount(), 0);
  // The title's own hook is back, and 900 ticks ask for the opening movie.
  Ticks(TTitleMenu::kIdleTicks - 1);
  EXPECT_EQ(Request(), -1);
  Ticks(1);
  EXPECT_EQ(Request(), trOpening);
  EXPECT_EQ(TitleMenu->GetIdleCount(), -1);

  // A Yes ends the program.
  NextWait();
  Press({'X'});
  for (int i = 0; i < TDlgUnit::kFadeSteps; ++i) thread_->RunUpdateHook(1);
  Press({platform::VK_LEFT});
  Press({'X'});
  for (int i = 0; i < TDlgUnit::kFadeSteps; ++i) thread_->RunUpdateHook(1);
  EXPECT_EQ(Request(), trExit);
}

// With a short voice and the title track in the data.
class TitleMusic : public Title {
 public:
  void WriteMoreData() override {
    const auto voice = testsound::MakeOgg(2, 48000, 0.1);
    folder_.Write("Trial_Pak/TitleVoiceTest.ogg", std::string(voice.begin(), voice.end()));
    const auto track = testsound::MakeOgg(2, 48000, 1.0);
    folder_.Write("BGM/Track13.bgm", std::string(track.begin(), track.end()));
  }
};

TEST_F(TitleMusic, StartsOnTheFirstTickAfterTheVoiceEnds) {
  auto* clock = dynamic_cast<platform::ManualAudioOutput*>(GameForm->GetDSound()->GetOutput());
  ASSERT_NE(clock, nullptr);

  Open(false);
  ASSERT_TRUE(GameForm->PlayVoice(0, FileMan, "TitleVoiceTest"));
  ASSERT_TRUE(GameForm->IsVoicePlaying(0));
  TitleMenu->SetBgmPending(true);
  Ticks(3);
  EXPECT_TRUE(GameForm->IsVoicePlaying(0));
  EXPECT_EQ(GameForm->GetBgmTrack(0), 0);
  for (int i = 0; i < 100 && GameForm->IsVoicePlaying(0); ++i) clock->Advance(480);
  ASSERT_FALSE(GameForm->IsVoicePlaying(0));
  Ticks(1);
  EXPECT_EQ(GameForm->GetBgmTrack(0), TTitleMenu::kTitleTrack);
  EXPECT_FALSE(TitleMenu->GetBgmPending());
}

TEST_F(Title, TheScreensOverTheTitleAreAnswered) {
  struct Case {
    bool config;
    int code;
    int request;  // -1: ignored
  };
  const Case cases[] = {
      {true, 6, 0},   {true, 12, 0},  {true, 10, 2},   {true, 13, 9},   {true, 9, -1},
      {true, 11, -1}, {true, 5, -1},  {false, 5, 2},   {false, 6, 0},   {false, 12, 0},
      {false, 13, 9}, {false, 9, -1}, {false, 11, -1}, {false, 10, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.config ? "options " : "load ") << c.code);
    NextWait();
    EXPECT_TRUE(c.config ? TitleMenu->ConfigMenuEvent(c.code) : TitleMenu->SaveMenuEvent(c.code));
    EXPECT_EQ(Request(), c.request);
  }
}

}  // namespace
