// The confirmation box on the headless main window: answers by keys and
// mouse per mode, the four-update fades, the draw states it can be shown in,
// and the order of its closing event and the hooks it gives back.
#include "screens/Udialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "graphics/Lurgbbits.h"
#include "platform/Keystate.h"
#include "support/PanelFixture.h"
#include "support/TitleFixture.h"

namespace {

using platform::VK_F3;
using platform::VK_LEFT;
using platform::VK_RIGHT;

// The frame's place on the picture, with the button row's offset inside it. A button at offset 228
// is clicked at x = 248 + 228 + 10 = 486 and y = 195 + 104 + 10 = 309.
constexpr int kFrameX = 248;
constexpr int kFrameY = 195;
constexpr int kButtonY = 104;

// Puts counting hooks under the box before it is shown. The counters then tell whether the screen
// below ran while the box was up, and the update hook can be compared once the box has gone.
class Dialog : public titletest::TitleScreenTest {
 public:
  void SetUp() override {
    TitleScreenTest::SetUp();
    dlg_ = MemMan->CreateVCL<TDlgUnit>(GameForm);
    ASSERT_TRUE(dlg_->Init(FileMan));
    // The hooks of the screen below, to see them given back.
    thread_->SetUpdateHook(RvMethodCallback1<Dialog, void, int>(this, &Dialog::BelowUpdate));
    thread_->SetInputHook(
        RvMethodCallback2<Dialog, void, int, TDInputUnit*>(this, &Dialog::BelowInput));
  }
  // The pointer stays null when the base set-up stops early, so it is checked before use. The box
  // is released and deleted before the base class takes down what it was created on.
  void TearDown() override {
    if (dlg_) {
      dlg_->Release();
      MemMan->Delete(dlg_);
    }
    TitleScreenTest::TearDown();
  }

  void BelowUpdate(int) { ++belowUpdates_; }
  void BelowInput(int, TDInputUnit*) { ++belowInputs_; }
  // The order matters. The hook is compared first, before Hide can touch it. onClosed_ runs last
  // because it may show the box again: a Hide or an emptied callback after it would undo that
  // second opening.
  bool OnEvent(int code) {
    events_.push_back(code);
    if (code == seClosed) {
      hooksBackAtEvent_ = thread_->GetUpdateHook() == belowHook();
      dlg_->Hide();
      dlg_->SetCallback(TScreenCallback());
      if (onClosed_) onClosed_();
    }
    return true;
  }
  // Builds a new callback at each call, so the tests rely on two callbacks with the same object
  // and method comparing equal.
  TUpdateHook belowHook() {
    return RvMethodCallback1<Dialog, void, int>(this, &Dialog::BelowUpdate);
  }

  // Shown in mode with message 0, through the four fade-in updates.
  void Open(int mode) {
    dlg_->Setup(mode, 0);
    // Set at every opening, because OnEvent empties the callback when the box closes.
    dlg_->SetCallback(RvMethodCallback1<Dialog, bool, int>(this, &Dialog::OnEvent));
    dlg_->Show();
    Updates(TDlgUnit::kFadeSteps);
    // A failed assertion here leaves only Open, so the calling test still goes on.
    ASSERT_EQ(dlg_->State(), wsActive);
  }
  void Updates(int n, int ticks = 1) {
    for (int i = 0; i < n; ++i) thread_->RunUpdateHook(ticks);
  }
  // Runs the input hook with the keys down and then with none. Without the second call a key would
  // still count as held when the next Press begins.
  void Press(std::initializer_list<int> keys) {
    thread_->RunInputHook(1, Keys(keys));
    thread_->RunInputHook(1, Keys({}));
  }
  // The button's centre on the picture.
  static int ButtonX(int offset) { return kFrameX + offset + 10; }

  TDlgUnit* dlg_ = nullptr;
  std::vector<int> events_;
  int belowUpdates_ = 0;
  int belowInputs_ = 0;
  bool hooksBackAtEvent_ = false;
  std::function<void()> onClosed_;
};

TEST_F(Dialog, KeysAndClicksAnswerByMode) {
  GameForm->EnterPanelState();
  struct Case {
    const char* name;
    int mode;
    std::function<void(Dialog&)> act;
    // -1 when act already answers the box. Otherwise it is the focus expected while the box stays
    // open; the loop then closes it with Z, so result must be false in such a row.
    int focusAfterAct;
    bool result;
  };
  const int yesAlone = ButtonX(228);
  const int yesPair = ButtonX(120);
  const int no = ButtonX(300);
  const int by = kFrameY + kButtonY + 10;
  const Case cases[] = {
      {"mode 0: button 0", 0, [](Dialog& t) { t.Press({'X'}); }, -1, true},
      {"mode 0: directions do nothing", 0,
       [](Dialog& t) {
         t.Press({VK_RIGHT});
         t.Press({VK_LEFT});
       },
       0, false},
      {"mode 0: button 1", 0, [](Dialog& t) { t.Press({'Z'}); }, -1, false},
      {"mode 0: button 8", 0, [](Dialog& t) { t.Press({VK_F3 + 2}); }, -1, false},
      {"mode 0: right click", 0, [](Dialog& t) { t.Click(20, 20, mbRight); }, -1, false},
      {"mode 0: click Yes at 228", 0, [=](Dialog& t) { t.Click(yesAlone, by); }, -1, true},
      {"mode 1: right then button 0", 1,
       [](Dialog& t) {
         t.Press({VK_RIGHT});
         t.Press({'X'});
       },
       -1, false},
      {"mode 1: button 0 on Yes", 1, [](Dialog& t) { t.Press({'X'}); }, -1, true},
      {"mode 2: button 0 right after the fade", 2, [](Dialog& t) { t.Press({'X'}); }, -1, false},
      {"mode 2: left then button 0", 2,
       [](Dialog& t) {
         t.Press({VK_LEFT});
         t.Press({'X'});
       },
       -1, true},
      {"mode 1: click No", 1, [=](Dialog& t) { t.Click(no, by); }, -1, false},
      {"mode 2: click Yes at 120", 2, [=](Dialog& t) { t.Click(yesPair, by); }, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    Open(c.mode);
    // Focus 0 is Yes and 1 is No. Mode 2 starts on No, which is why X alone gives false there and
    // needs a left press first to give true.
    EXPECT_EQ(dlg_->Focus(), c.mode == 2 ? 1 : 0);
    EXPECT_EQ(dlg_->DlgNo->GetVisible(), c.mode != 0);
    EXPECT_EQ(dlg_->DlgYes->GetOffsetX(), c.mode == 0 ? 228 : 120);
    c.act(*this);
    if (c.focusAfterAct >= 0) {
      // Nothing was answered: the box is still up with its focus.
      EXPECT_EQ(dlg_->State(), wsActive);
      EXPECT_EQ(dlg_->Focus(), c.focusAfterAct);
      Press({'Z'});
    }
    // An answer only starts the fade-out; the closing event comes with the last of the updates
    // that follow.
    ASSERT_EQ(dlg_->State(), wsClosing);
    Updates(TDlgUnit::kFadeSteps);
    EXPECT_EQ(events_, std::vector<int>{seClosed});
    EXPECT_EQ(dlg_->GetResult(), c.result);
    EXPECT_FALSE(dlg_->IsActive());
    EXPECT_EQ(dlg_->DlgWin->GetParent(), nullptr);
  }
  // Every key press went through the thread's input hook, so zero means the box held that hook
  // from Show until its event, including the key releases that came after an answer.
  EXPECT_EQ(belowInputs_, 0);
  EXPECT_EQ(GameForm->GetCursorDepth(), 0);
}

TEST_F(Dialog, AFadeTakesFourUpdatesWhateverTheTicksAndIgnoresInput) {
  GameForm->EnterPanelState();
  dlg_->Setup(1, 4);
  dlg_->SetCallback(RvMethodCallback1<Dialog, bool, int>(this, &Dialog::OnEvent));
  dlg_->Show();
  // Sampled before any update, so the lists hold five values for four steps: the tone falls by 16
  // from 128 to 64 while the opacity rises by 32 from 0 to 128.
  std::vector<int> tones{dlg_->CoverTone()}, opacities{dlg_->FrameOpacity()};
  for (int i = 0; i < TDlgUnit::kFadeSteps; ++i) {
    Press({'X'});  // ignored until the box is shown
    Updates(1, 50);
    tones.push_back(dlg_->CoverTone());
    opacities.push_back(dlg_->FrameOpacity());
  }
  EXPECT_EQ(tones, (std::vector<int>{128, 112, 96, 80, 64}));
  EXPECT_EQ(opacities, (std::vector<int>{0, 32, 64, 96, 128}));
  EXPECT_EQ(dlg_->State(), wsActive);
  // The box's update hook replaces the one below and does not pass updates on to it.
  EXPECT_EQ(belowUpdates_, 0);

  // The cover tones what lies under it.
  auto bits = paneltest::MakeBits(8, 8, 0x808080u);
  dlg_->DlgWinDraw(dlg_->DlgWin, bits.get(), 0, 0, 0, 0, 8, 8);
  // A tone of 128 leaves a colour as it is, so 64 halves it: 0x80 * 64 / 128 = 0x40.
  EXPECT_EQ(bits->PGet(3, 3) & 0xFFFFFFu, 0x404040u);

  Press({'X'});
  // Starts the lists again with the values right after the answer. They are still 64 and 128,
  // since the key press itself moves no fade step.
  tones.assign(1, dlg_->CoverTone());
  opacities.assign(1, dlg_->FrameOpacity());
  // Stops one update short, because the fourth sends the closing event and OnEvent then hides the
  // box.
  for (int i = 0; i < TDlgUnit::kFadeSteps - 1; ++i) {
    Updates(1, 0);
    tones.push_back(dlg_->CoverTone());
    opacities.push_back(dlg_->FrameOpacity());
  }
  EXPECT_EQ(tones, (std::vector<int>{64, 80, 96, 112}));
  EXPECT_EQ(opacities, (std::vector<int>{128, 96, 64, 32}));
  EXPECT_TRUE(events_.empty());
  Updates(1);
  EXPECT_EQ(events_, std::vector<int>{seClosed});
  EXPECT_TRUE(dlg_->GetResult());
}

TEST_F(Dialog, ItIsShownOverPanelsSceneLoadingAndBusyAndGivesTheStateBack) {
  struct Case {
    TDrawState state;
    void (TGameForm::*enter)();
    // Whether the cover paints plain black instead of toning the picture below. Toned white comes
    // out as 0xFF * 64 / 128 = 0x7F in each channel.
    bool black;
  };
  const Case cases[] = {
      {dsPanel, &TGameForm::EnterPanelState, false},
      {dsScene, &TGameForm::EnterSceneState, false},
      {dsLoading, &TGameForm::EnterLoadingState, true},
      {dsBusy, &TGameForm::EnterBusyState, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    (GameForm->*c.enter)();
    ASSERT_EQ(GameForm->GetDrawState(), c.state);
    events_.clear();
    Open(0);
    // While the box is up the form draws as a panel, whichever state was entered; the former state
    // is back after the closing event.
    EXPECT_EQ(GameForm->GetDrawState(), dsPanel);
    auto bits = paneltest::MakeBits(4, 4, 0xFFFFFFu);
    dlg_->DlgWinDraw(dlg_->DlgWin, bits.get(), 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(bits->PGet(1, 1) & 0xFFFFFFu, c.black ? 0u : 0x7F7F7Fu);
    Press({'X'});
    Updates(TDlgUnit::kFadeSteps);
    EXPECT_EQ(events_, std::vector<int>{seClosed});
    EXPECT_EQ(GameForm->GetDrawState(), c.state);
  }
}

TEST_F(Dialog, AMovieOrATransitionBelowRaises) {
  GameForm->EnterMovieState();
  ASSERT_EQ(GameForm->GetDrawState(), dsMovie);
  dlg_->Setup(0, 0);
  EXPECT_THROW(dlg_->Show(), EGameErr);
  // Hiding after a Show that threw must leave the hook of the screen below in place.
  dlg_->Hide();
  EXPECT_EQ(thread_->GetUpdateHook(), belowHook());
  // The state is set directly here, under the form's state lock, instead of through one of the
  // Enter methods.
  GameForm->GetStateLock()->Lock();
  GameForm->SetDrawState(dsTransition);
  GameForm->GetStateLock()->Unlock();
  EXPECT_THROW(dlg_->Show(), EGameErr);
  dlg_->Hide();
  EXPECT_EQ(GameForm->GetCursorDepth(), 0);
  EXPECT_EQ(thread_->GetUpdateHook(), belowHook());
}

TEST_F(Dialog, TheClosingEventComesAfterTheHooksAreBackSoASecondBoxCanOpen) {
  GameForm->EnterSceneState();
  // Runs inside the first box's closing event, so the same object is set up and shown again before
  // the update that closed it has returned.
  onClosed_ = [this] {
    onClosed_ = nullptr;
    dlg_->Setup(0, 5);
    dlg_->SetCallback(RvMethodCallback1<Dialog, bool, int>(this, &Dialog::OnEvent));
    dlg_->Show();
  };
  Open(1);
  Press({'X'});
  Updates(TDlgUnit::kFadeSteps);
  EXPECT_TRUE(hooksBackAtEvent_);
  // The second box is opening with its own hooks.
  EXPECT_EQ(dlg_->State(), wsOpening);
  // Mode 0 tells the second box from the first, which was opened in mode 1.
  EXPECT_EQ(dlg_->GetMode(), 0);
  Updates(TDlgUnit::kFadeSteps);
  Press({'Z'});
  Updates(TDlgUnit::kFadeSteps);
  EXPECT_EQ(events_, (std::vector<int>{seClosed, seClosed}));
  // The result belongs to the second box, answered with Z; the first was answered Yes by X.
  EXPECT_FALSE(dlg_->GetResult());
  // The second box was shown from within the first one's event, yet closing it still leads back to
  // the scene and to the hook below.
  EXPECT_EQ(GameForm->GetDrawState(), dsScene);
  EXPECT_EQ(thread_->GetUpdateHook(), belowHook());
  EXPECT_EQ(GameForm->GetCursorDepth(), 0);
}

TEST_F(Dialog, SetupOnAHiddenBoxLeavesTheCursorAndAMissingMessageShowsNothing) {
  GameForm->SetCursorKind(5);
  // Setup alone, without Show, must change neither the cursor's kind nor its depth. Message 9 has
  // no picture, so the image is null, and the next Setup with message 3 fills it on the same box.
  dlg_->Setup(1, 9);
  EXPECT_EQ(GameForm->GetCursorKind(), 5);
  EXPECT_EQ(GameForm->GetCursorDepth(), 0);
  EXPECT_EQ(dlg_->DlgMes->GetImage(), nullptr);
  dlg_->Setup(1, 3);
  EXPECT_NE(dlg_->DlgMes->GetImage(), nullptr);
}

}  // namespace
