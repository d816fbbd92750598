// The main window's life: the display probe over the screens a player may
// have, the failures of start-up, the window-mode question, screen-mode
// requests and their listeners, closing with and without a game thread,
// the order of a whole run, and what the window owns when transitions are
// refused or finish.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Codepage.h"
#include "support/GameFormFixture.h"

namespace {

using gameform::GameFormTest;
using gameform::MakePumpThread;
using gameform::Mode;
using gameform::PumpThread;

std::vector<std::string> Boxes() {
  std::vector<std::string> out;
  for (const platform::MessageBoxRecord& r : platform::MessageBoxLogForTesting())
    out.push_back(r.caption + ": " + r.text);
  return out;
}

struct Listener {
  std::vector<std::string> calls;
  void Changed(DirectX::TDDraw* dd, int phase) {
    calls.push_back(std::to_string(phase) + (dd ? "" : " without a display"));
  }
  RvDDrawNotifyEvent Event() {
    return RvMethodCallback2<Listener, void, DirectX::TDDraw*, int>(this, &Listener::Changed);
  }
};

// A stand-in for the game thread: it sleeps until it is terminated, then
// takes the state lock once, as the real one does when its wait ends. With
// shutdownOnEnd it first closes the window, as the real one does, and
// sleeps until the window's hiding wakes it to see its end.
class FakeGameThread : public TThread {
 public:
  static inline std::atomic<int> finished{0};
  static inline std::atomic<bool> shutdownOnEnd{false};
  ~FakeGameThread() override {
    Terminate();
    Resume();
    WaitFor();
  }

 protected:
  void Execute() override {
    while (!Terminated()) Suspend();
    if (shutdownOnEnd && GameForm) {
      GameForm->Shutdown();
      Suspend();
    }
    if (GameForm && GameForm->GetStateLock()) {
      GameForm->GetStateLock()->Lock();
      GameForm->GetStateLock()->Unlock();
    }
    ++finished;
  }
  // Its waits see the termination at once.
  void TerminatedSet() override { Resume(); }
};

TThread* MakeFakeGameThread() {
  return new FakeGameThread;
}

class GameFormWindowTest : public GameFormTest {
 protected:
  void SetUp() override {
    GameFormTest::SetUp();
    FakeGameThread::finished = 0;
    FakeGameThread::shutdownOnEnd = false;
  }
};

TEST_F(GameFormWindowTest, TheProbeOverTheScreensAPlayerMayHave) {
  struct Case {
    const char* what;
    std::vector<platform::DisplayMode> modes;
    int height;            // [Fullscreen] Height
    unsigned char modeIn;  // ScreenMode from the settings
    RvBitDepth depth;      // FullScreenDepth
    bool has576, hasBox;
    unsigned char modeOut;
    int heightOut, offset;
  };
  const Case cases[] = {
      {"both sizes", {Mode(1024, 576), Mode(1024, 768)}, 768, 0, bd32, true, true, 1, 768, 96},
      {"576 only", {Mode(1024, 576)}, 768, 0, bd32, true, false, 0, 768, 96},
      {"768 only", {Mode(1024, 768)}, 768, 0, bd32, false, true, 1, 768, 96},
      {"none", {Mode(1920, 1080)}, 768, 0, bdNone, false, false, 2, 768, 96},
      {"16-bit only",
       {Mode(1024, 576, 16), Mode(1024, 768, 16)},
       768,
       0,
       bd16,
       true,
       true,
       1,
       768,
       96},
      {"deepest of either size",
       {Mode(1024, 576, 16), Mode(1024, 768)},
       768,
       0,
       bd32,
       false,
       true,
       1,
       768,
       96},
      {"height 900", {Mode(1024, 576), Mode(1024, 768)}, 900, 0, bd32, true, true, 1, 768, 96},
      {"height 576", {Mode(1024, 576), Mode(1024, 768)}, 576, 0, bd32, true, false, 0, 576, 0},
      {"window stays", {Mode(1024, 576), Mode(1024, 768)}, 768, 2, bd32, true, true, 2, 768, 96},
  };
  for (const Case& c : cases) {
    platform::SetHeadlessDisplayModes(c.modes);
    FullScreenHeight = c.height;
    ScreenMode = c.modeIn;
    MakeForm();
    EXPECT_EQ(FullScreenDepth, c.depth) << c.what;
    EXPECT_EQ(Has576Mode, c.has576) << c.what;
    EXPECT_EQ(HasLetterboxMode, c.hasBox) << c.what;
    EXPECT_EQ(ScreenMode, c.modeOut) << c.what;
    EXPECT_EQ(FullScreenHeight, c.heightOut) << c.what;
    EXPECT_EQ(LetterboxOffset, c.offset) << c.what;
    EXPECT_EQ(GameBitDepth, c.depth == bd16 ? bd24 : bd32) << c.what;
    form_.reset();
  }
}

TEST_F(GameFormWindowTest, EachStartUpFailureShowsItsOneMessage) {
  struct Case {
    const char* what;
    std::vector<platform::DisplayMode> modes;
    unsigned char mode;
    platform::DisplayFaults faults;
    std::string box;
  };
  const Case cases[] = {
      {"16-bit display",
       {Mode(1024, 576, 16)},
       0,
       {},
       "Error: 1024x576,32bitカラー以上の環境が必要です。"},
      {"no screen mode",
       {Mode(1024, 576)},
       0,
       {.refuseDisplayMode = true},
       "Error: DirectDrawの初期化に失敗しました。"},
  };
  for (const Case& c : cases) {
    platform::SetHeadlessDisplayModes(c.modes);
    platform::SetDisplayFaultsForTesting(c.faults);
    ScreenMode = c.mode;
    TGameForm& f = MakeForm();
    f.Show();
    Application->ProcessMessages();
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box}) << c.what;
    EXPECT_EQ(f.GetDrawState(), dsClose) << c.what;
    EXPECT_TRUE(Application->Terminated()) << c.what;
    // Hiding does nothing after a failed start.
    f.Hide();
    EXPECT_EQ(f.GetDrawState(), dsClose) << c.what;
    form_.reset();
    platform::SetDisplayFaultsForTesting({});
  }
}

TEST_F(GameFormWindowTest, TheWindowModeQuestion) {
  // A desktop no wider than the picture cannot hold the window.
  platform::SetHeadlessDesktop(Mode(1024, 768));
  const std::string question =
      "Error: ウィンドウモードでの初期化に失敗しました。\nフルスクリーンにしますか？";
  MakeForm();
  platform::ScriptMessageBoxAnswers({platform::IDCANCEL});
  ShowMadeForm();
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{question, "Error: DirectDrawの初期化に失敗しました。"}));
  EXPECT_EQ(form_->GetDrawState(), dsClose);
  ScreenMode = 2;
  MakeForm();
  platform::ScriptMessageBoxAnswers({platform::IDOK});
  TGameForm& f = ShowMadeForm();
  EXPECT_EQ(Boxes(), std::vector<std::string>{question});
  EXPECT_EQ(f.GetDrawState(), dsIdle);
  EXPECT_EQ(ScreenMode, 0);  // the 1024 x 576 mode is there
}

TEST_F(GameFormWindowTest, ScreenModeRequestsAndTheirListeners) {
  TGameForm& f = ShowForm();
  Listener a;
  f.AddDisplayListener(a.Event());
  f.AddDisplayListener(a.Event());
  f.AddDisplayListener(RvDDrawNotifyEvent());  // empty: never stored
  auto request = [&](std::uintptr_t mode) {
    f.PostMessage(platform::WM_USER, mode);
    Application->ProcessMessages();
  };
  request(5);
  request(2);  // the mode it is in
  EXPECT_TRUE(a.calls.empty());
  request(1);
  EXPECT_EQ(ScreenMode, 1);
  EXPECT_EQ(a.calls, (std::vector<std::string>{"1", "1", "0", "0"}));
  EXPECT_TRUE(f.GetDisplayReady());
  f.RemoveDisplayListener(a.Event());
  a.calls.clear();
  request(0x102);  // the low byte counts
  EXPECT_EQ(ScreenMode, 2);
  EXPECT_EQ(a.calls, (std::vector<std::string>{"1", "0"}));
  // The full-screen picture still reaches the screen after the switches.
  Step();
  EXPECT_EQ(f.GetDrawState(), dsIdle);
}

TEST_F(GameFormWindowTest, ClosingAsksOnlyInTheWindow) {
  SetGameThreadHooks({nullptr, &MakeFakeGameThread, nullptr});
  const std::string question = "Velda: ゲームを終了しますか？";
  TGameForm& f = ShowForm();
  ASSERT_NE(f.GetGameThread(), nullptr);
  platform::ScriptMessageBoxAnswers({platform::IDCANCEL});
  platform::ScriptWindowEvent(platform::InputEventKind::Close);
  Application->ProcessMessages();
  EXPECT_EQ(Boxes(), std::vector<std::string>{question});
  EXPECT_FALSE(f.GetGameThread()->Terminated());
  EXPECT_TRUE(f.Visible());
  platform::ScriptWindowEvent(platform::InputEventKind::Close);  // answered OK
  Application->ProcessMessages();
  EXPECT_TRUE(f.GetGameThread()->Terminated());
  EXPECT_TRUE(f.Visible());  // the game thread closes the window itself
  form_.reset();

  ScreenMode = 1;
  TGameForm& g = ShowForm();
  platform::ScriptWindowEvent(platform::InputEventKind::Close);
  Application->ProcessMessages();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(g.GetGameThread()->Terminated());
}

// Shown, frames pumped in state 3 by the frame-pump thread, Alt+Enter to
// full screen and back while it pumps, then closed: the threads end before
// what they use goes, and the program's loop ends.
TEST_F(GameFormWindowTest, AWholeRunShowsPumpsSwitchesAndClosesInOrder) {
  SetGameThreadHooks({&MakePumpThread, nullptr, nullptr});
  PumpThread::frames = 0;
  platform::SetHeadlessVBlankManual(false);  // the screen shows on its own clock
  TGameForm& f = MakeForm();
  f.SetFrameWaitForTesting(nullptr);
  platform::ScriptFocus(true);
  f.Show();
  ASSERT_TRUE(PumpThread::pumping || f.GetWaitThread());
  AddPanel(100, 100, 300, 200, 0x3366CC);
  f.EnterPanelState();
  Listener screen;
  f.AddDisplayListener(screen.Event());
  std::thread clock([&] {
    while (f.GetDrawState() != dsShutdown) {
      timer.Fire();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto framesAfter = [](int more) {
    const int target = PumpThread::frames + more;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (PumpThread::frames < target && std::chrono::steady_clock::now() < deadline)
      Application->ProcessMessages();
    return PumpThread::frames >= target;
  };
  EXPECT_TRUE(framesAfter(5));
  for (unsigned char expected : {1, 2}) {
    platform::ScriptKeyEvent(true, platform::VK_RETURN, {ssAlt});
    platform::ScriptKeyEvent(false, platform::VK_RETURN, {ssAlt});
    Application->ProcessMessages();
    EXPECT_EQ(ScreenMode, expected);
    EXPECT_TRUE(framesAfter(5)) << "mode " << int(expected);
  }
  EXPECT_EQ(screen.calls, (std::vector<std::string>{"1", "0", "1", "0"}));
  EXPECT_EQ(DisplayHost(), static_cast<TDisplayHost*>(&f));  // for the movie players
  EXPECT_EQ(f.QueuedInputCount(), 0);                        // the hot key reached no panel
  platform::ScriptWindowEvent(platform::InputEventKind::Close);
  Application->ProcessMessages();
  EXPECT_EQ(f.GetDrawState(), dsShutdown);
  EXPECT_EQ(f.GetWaitThread(), nullptr);  // joined and deleted by FormHide
  EXPECT_FALSE(PumpThread::pumping);
  EXPECT_FALSE(f.Visible());
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(f.GetDDraw()->Enabled(), false);
  EXPECT_EQ(DisplayHost(), nullptr);
  clock.join();
  form_.reset();
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(GameFormWindowTest, HidingJoinsTheGameThreadOutsideTheStateLock) {
  SetGameThreadHooks({nullptr, &MakeFakeGameThread, nullptr});
  FakeGameThread::shutdownOnEnd = true;
  TGameForm& f = ShowForm();
  f.Quit(false);  // no question: the game thread ends and closes the window
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Application->Terminated() && std::chrono::steady_clock::now() < deadline)
    Application->HandleMessage();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(FakeGameThread::finished, 1);
  EXPECT_EQ(f.GetGameThread(), nullptr);
  EXPECT_EQ(MainThread, nullptr);
}

TEST_F(GameFormWindowTest, DestroyingAShownWindowStopsItsThreadsFirst) {
  SetGameThreadHooks({nullptr, &MakeFakeGameThread, nullptr});
  ShowForm();
  ASSERT_EQ(FakeGameThread::finished, 0);
  form_.reset();  // without hiding: an error on the way out
  EXPECT_EQ(FakeGameThread::finished, 1);
  EXPECT_EQ(MemMan, nullptr);
  EXPECT_EQ(FileMan, nullptr);
}

// A frame the test can count the end of.
class CountedBits : public TLuRGBBits {
 public:
  static inline int gone = 0;
  explicit CountedBits(TComponent* owner) : TLuRGBBits(owner) {}
  ~CountedBits() override { ++gone; }
};

CountedBits* Frame(int w, int h) {
  auto* b = RvMemCreateVCL<CountedBits>(MemMan, nullptr);
  b->SetBitDepth(bd32);
  b->Resize(w, h);
  b->Create();
  return b;
}

struct EndedWaits {
  static inline std::vector<int> requests;
  static void End(int request) { requests.push_back(request); }
};

TEST_F(GameFormWindowTest, RefusedTransitionFramesAreFreedAndAFinishedOneEndsTheWait) {
  SetGameThreadHooks({nullptr, nullptr, &EndedWaits::End});
  EndedWaits::requests.clear();
  WriteIni("[Game]\r\nFPSMode=30fps\r\n");
  TGameForm& f = ShowForm();
  f.SetHooksSuspended(false);
  CountedBits::gone = 0;
  EXPECT_FALSE(f.PrepareTransition(etCrossFade, Frame(100, 100), Frame(1024, 576)));
  EXPECT_EQ(CountedBits::gone, 2);
  EXPECT_FALSE(f.StartTransition(etCrossFade, Frame(1024, 576), nullptr));
  EXPECT_EQ(CountedBits::gone, 3);
  EXPECT_EQ(f.GetDrawState(), dsIdle);

  ASSERT_TRUE(f.StartTransition(etCrossFadeFast, Frame(1024, 576), Frame(1024, 576)));
  EXPECT_EQ(f.GetDrawState(), dsTransition);
  for (int i = 0; i < 100 && EndedWaits::requests.empty(); ++i) Step();
  EXPECT_EQ(EndedWaits::requests, std::vector<int>{0});
  EXPECT_EQ(CountedBits::gone, 3);  // the window still owns both frames
  f.EndTransition();
  EXPECT_EQ(CountedBits::gone, 5);
  EXPECT_EQ(f.GetDrawState(), dsIdle);
}

}  // namespace
