// The whole game thread on the headless main window: the window is shown
// with the game's thread hooks, and every frame step (on whichever thread
// pumps it) first plays its wait on the scripted clock and then looks at
// which screen the game thread is waiting in. A frame inside the game
// thread's wait names the screen whose hooks are installed; the test keeps
// the sequence of those names and a script of actions, each run inside the
// first frame of its screen's wait on the game thread, as a handler would.
// The writes of the system save and the settings file are recorded in order
// (inotify: each write renames a temporary file onto the name).
#pragma once

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Maint.h"
#include "screens/Gamet.h"
#include "screens/Ualbummenu.h"
#include "screens/Uavg.h"
#include "screens/Ubonusmenu.h"
#include "screens/Uconfigmenu.h"
#include "screens/Udialog.h"
#include "screens/Udict.h"
#include "screens/Ulogounit.h"
#include "screens/Usavemenu.h"
#include "screens/Uscreen.h"
#include "screens/Usoundmenu.h"
#include "screens/Utitlemenu.h"
#include "support/ConfigData.h"
#include "support/ExtrasData.h"
#include "support/GameFormFixture.h"
#include "support/SavemenuSlots.h"
#include "support/StageData.h"
#include "support/SubwinData.h"
#include "support/TitleData.h"
#include "tools/scrasm/Assembler.h"

namespace titlegame {

class TitleGameTest : public gameform::GameFormTest {
 public:
  using Action = std::function<void()>;

  void SetUp() override {
    GameFormTest::SetUp();
    titledata::Write(folder_.path() + "/Trial_Pak");
    configdata::Write(folder_.path() + "/Trial_Pak");
    subwindata::Write(folder_.path() + "/Trial_Pak");
    testsupport::WriteSaveMenuPictures(folder_.path() + "/Trial_Pak");
    extrasdata::Write(folder_.path() + "/Trial_Pak");
    extrasdata::WriteDictPictures(folder_.path() + "/Trial_Pak");
    extrasdata::WriteBonusPictures(folder_.path() + "/Trial_Pak");
    stagedata::Folders stage(folder_.path());
    std::filesystem::create_directories(folder_.path() + "/TrScr_Pak");
    WriteIni("[Game]\r\nFPSMode=30fps\r\n");
    SystemStat = TSystemStat();
    UserConfig = TUserConfig();
    watch_ = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch_, 0);
    ASSERT_GE(inotify_add_watch(watch_, (folder_.path() + "/home/MIREZA/VeldaTrial").c_str(),
                                IN_MOVED_TO | IN_CLOSE_WRITE),
              0);
    SetGameThreadHooks(GameThreadHooks());
  }
  void TearDown() override {
    SetGameThreadHooks({});
    form_.reset();
    if (watch_ >= 0) close(watch_);
    SystemStat = TSystemStat();
    UserConfig = TUserConfig();
    GameFormTest::TearDown();
  }

  // The story's sources assembled into the script folder.
  void Story(const std::string& source) {
    const scrasm::Result r = scrasm::Assemble({{"story.vs", source}});
    std::string messages;
    for (const auto& d : r.diagnostics)
      if (!d.warning) messages += d.Format() + "\n";
    ASSERT_TRUE(r.ok) << messages;
    std::string error;
    ASSERT_TRUE(scrasm::WriteOutput(r.output, folder_.path(), &error)) << error;
  }

  // At the first frame of screen's next wait, run action.
  void At(const std::string& screen, Action action) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.emplace_back(screen, std::move(action));
  }

  // In every frame of a wait of the game thread until it answers true.
  void EveryFrame(std::function<bool()> step) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(std::move(step));
  }

  // In every frame step's wait, whatever the screen (set before Run): for
  // work the clock drives, such as rendering the manual mixer.
  void OnEveryFrame(std::function<void()> work) { everyFrame_ = std::move(work); }

  // Shows the window and lets the game run until the program's loop ends;
  // false when it did not end within the time.
  bool Run(int seconds = 20) {
    TGameForm& f = MakeForm();
    f.SetFrameWaitForTesting([this](int mode) {
      PlayWait(mode);
      if (everyFrame_) everyFrame_();
      Observe();
    });
    ShowMadeForm();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!Application->Terminated() && std::chrono::steady_clock::now() < deadline)
      Application->HandleMessage(1);
    return Application->Terminated();
  }

  std::vector<std::string> Screens() {
    std::lock_guard<std::mutex> lock(mutex_);
    return screens_;
  }

  // The files written since the start, in order: "sav" and "ini".
  std::vector<std::string> Writes() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(watch_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string name = e->len ? e->name : "";
        if (name == "VeldaTrial.sav") writes_.push_back("sav");
        if (name == "VeldaTrial.ini") writes_.push_back("ini");
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return writes_;
  }

  // The name of the screen whose wait this frame runs in; empty outside a
  // wait of the game thread.
  static std::string WaitingIn() {
    if (!MainThread || !GameForm || GameForm->GetHooksSuspended()) return {};
    const TDrawState state = GameForm->GetDrawState();
    if (state == dsLoading || state == dsBusy || state == dsTransition) return {};
    const TUpdateHook update = MainThread->GetUpdateHook();
    const TInputHook input = MainThread->GetInputHook();
    if (DlgUnit && update == UpdateHookOf(DlgUnit)) return "dialog";
    if (AvgUnit && update == UpdateHookOf(AvgUnit)) return "scene";
    if (LogoUnit && update == UpdateHookOf(LogoUnit)) return "logo";
    if (TitleMenu && input == InputHookOf(TitleMenu)) return "title";
    if (ConfigMenu && input == InputHookOf(ConfigMenu)) return "options";
    if (SaveMenu && input == InputHookOf(SaveMenu)) return "load";
    if (AlbumMenu && input == InputHookOf(AlbumMenu)) return "album";
    if (SoundMenu && input == InputHookOf(SoundMenu)) return "sound";
    if (BonusMenu && input == InputHookOf(BonusMenu)) return "bonus";
    if (DictUnit && input == InputHookOf(DictUnit)) return "dict";
    return {};
  }

 private:
  void Observe() {
    const std::string screen = WaitingIn();
    if (screen.empty()) {
      last_.clear();
      return;
    }
    RunSteps();
    Action action;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (screen == last_) return;
      last_ = screen;
      screens_.push_back(screen);
      if (!script_.empty() && script_.front().first == screen) {
        action = std::move(script_.front().second);
        script_.pop_front();
      }
    }
    if (!action) return;
    action();
    // The action ended this wait: the next one is a new showing, even of
    // the same screen.
    std::lock_guard<std::mutex> lock(mutex_);
    last_.clear();
  }

  void RunSteps() {
    std::vector<std::function<bool()>> steps;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      steps.swap(steps_);
    }
    std::vector<std::function<bool()>> left;
    for (auto& step : steps)
      if (!step()) left.push_back(std::move(step));
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& step : left) steps_.push_back(std::move(step));
  }

  int watch_ = -1;
  std::function<void()> everyFrame_;
  std::vector<std::function<bool()>> steps_;
  std::mutex mutex_;
  std::deque<std::pair<std::string, Action>> script_;
  std::vector<std::string> screens_;
  std::string last_;
  std::vector<std::string> writes_;
};

}  // namespace titlegame
