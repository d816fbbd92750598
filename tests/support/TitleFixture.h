// The headless screen fixture with the dialog box's and the title's pictures
// in its data folder as well, a game thread object that is never started (so that
// MainThread holds the hooks and the requests while the test itself calls
// the hooks or steps the frames), and a record of the system sounds played.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "devices/Dinputu.h"
#include "foundation/Rvcallback.h"
#include "game/Gamedef.h"
#include "game/Maint.h"
#include "platform/Keystate.h"
#include "screens/Uscreen.h"
#include "support/ScreenFixture.h"
#include "support/TitleData.h"

namespace titletest {

// The system sounds played, in order.
inline std::vector<int>& PlayedSe() {
  static std::vector<int> played;
  return played;
}
inline void RecordSe(int index) {
  PlayedSe().push_back(index);
}

class TitleScreenTest : public screentest::ScreenTest {
 public:
  void SetUp() override {
    ScreenTest::SetUp();
    titledata::Write(DataFolder());
    WriteMoreData();
    ShowScreen();
    thread_ = std::make_unique<TMainThread>();
    MainThread = thread_.get();
    GameForm->SetUpdateHook(
        RvMethodCallback1<TMainThread, void, int>(thread_.get(), &TMainThread::RunUpdateHook));
    GameForm->SetInputHook(RvMethodCallback2<TMainThread, void, int, TDInputUnit*>(
        thread_.get(), &TMainThread::RunInputHook));
    GameForm->SetHooksSuspended(false);
    PlayedSe().clear();
    SetSystemSePlayer(&RecordSe);
    ASSERT_TRUE(input_.DInputCreate(nullptr));
  }

  // Files a test wants in the data folders before the window opens them.
  virtual void WriteMoreData() {}

  void TearDown() override {
    SetSystemSePlayer(nullptr);
    if (GameForm) {
      GameForm->SetUpdateHook(TUpdateHook());
      GameForm->SetInputHook(TInputHook());
    }
    MainThread = nullptr;
    thread_.reset();
    platform::ResetKeyStateForTesting();
    ScreenTest::TearDown();
  }

  // One update of the test's input device with exactly these keys held.
  TDInputUnit* Keys(std::initializer_list<int> keys) {
    for (int k = 1; k < 256; ++k) platform::ScriptKey(k, false);
    for (int k : keys) platform::ScriptKey(k, true);
    input_.Update(1);
    return &input_;
  }

  // The request of the last ended wait, and a fresh start for the next.
  int Request() const { return thread_->GetRequest(); }
  bool WaitEnded() const { return thread_->GetWaitEnded(); }

  // A press and release at a picture point, given to the panel tree as the
  // frame step gives it.
  void Click(int x, int y, TMouseButton button = mbLeft) {
    QueueClick(x, y, button);
    GameForm->DispatchInput();
  }

  std::unique_ptr<TMainThread> thread_;
  TDInputUnit input_;
};

}  // namespace titletest
