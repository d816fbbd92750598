// The application's event loop on the headless backend: posted messages
// from other threads, hot keys that never reach a form, the mouse records'
// shift state, closing, the end of a session, message boxes from any thread
// and the idle handler.
#include "platform/Application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/Backend.h"
#include "platform/Keystate.h"
#include "platform/Thread.h"

namespace {

using platform::InputEventKind;

// A form that writes down what reached it.
class LogForm : public TForm {
 public:
  explicit LogForm(TComponent* owner = nullptr) : TForm(owner) {}
  std::vector<std::string> log;
  bool allowClose = true;

  // Records the message before passing it on; TForm::Dispatch then does the default work, which is
  // how a posted WM_CLOSE leads to CloseQuery.
  void Dispatch(platform::TMessage& m) override {
    log.push_back("Msg " + std::to_string(m.Msg) + " " + std::to_string(m.WParam));
    TForm::Dispatch(m);
  }
  bool CloseQuery() override {
    log.push_back("CloseQuery");
    return allowClose;
  }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    log.push_back("Down" + std::to_string(b) + " " + At(x, y) + Shift(s));
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    log.push_back("Up" + std::to_string(b) + " " + At(x, y) + Shift(s));
  }
  void MouseMove(TShiftState s, int x, int y) override {
    log.push_back("Move " + At(x, y) + Shift(s));
  }
  // The shift state isn't logged here, nor in KeyUp, so the expected strings carry no letters for
  // those two.
  void MouseWheel(TShiftState, int delta, const TPoint& p) override {
    log.push_back("Wheel " + std::to_string(delta) + " " + At(p.x, p.y));
  }
  void KeyDown(std::uint16_t& k, TShiftState s) override {
    log.push_back("KeyDown " + std::to_string(k) + Shift(s));
  }
  void KeyUp(std::uint16_t& k, TShiftState) override {
    log.push_back("KeyUp " + std::to_string(k));
  }
  void KeyPress(char& c) override { log.push_back("Press " + std::string(1, c)); }

  // Joins the entries and empties the log, so each check covers only what came since the last one.
  std::string Take() {
    std::string out;
    for (const std::string& e : log) out += (out.empty() ? "" : " | ") + e;
    log.clear();
    return out;
  }

 private:
  static std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
  // Letters come out in the order of TShiftStateItem, whatever order the set was built in: {ssAlt,
  // ssCtrl} gives " AC". The names array must keep one entry for each item up to ssDouble.
  static std::string Shift(TShiftState s) {
    std::string out;
    const char* names[] = {"S", "A", "C", "L", "R", "M", "D"};
    for (int i = 0; i <= ssDouble; ++i)
      if (s.Contains(static_cast<TShiftStateItem>(i))) out += names[i];
    return out.empty() ? "" : " " + out;
  }
};

class ApplicationTest : public ::testing::Test {
 protected:
  // The headless backend is in place before Initialize runs. The script and the key state belong
  // to the process, not to one test, so leftovers are cleared first.
  void SetUp() override {
    platform::SelectBackends(platform::BackendKind::Headless);
    platform::ResetApplicationScriptForTesting();
    platform::ResetKeyStateForTesting();
    Application->Initialize();
  }
  // Application outlives each test, while its handlers capture a test's locals and its main form
  // may be one of them. Clearing them here keeps the next test from calling into dead objects; ids
  // 0 to 3 include the hot keys used.
  void TearDown() override {
    Application->OnMessage = nullptr;
    Application->OnIdle = nullptr;
    Application->SetMainForm(nullptr);
    for (int id = 0; id < 4; ++id) Application->UnregisterHotKey(id);
    platform::ResetApplicationScriptForTesting();
    platform::ResetKeyStateForTesting();
  }
};

TEST_F(ApplicationTest, PostedMessagesFromOtherThreadsReachTheirForm) {
  LogForm form;
  auto gone = std::make_unique<LogForm>();
  // Joining at once means that both messages are queued, and neither has been processed, when gone
  // is destroyed.
  std::thread([&] {
    EXPECT_TRUE(form.PostMessage(platform::WM_USER, 5));
    EXPECT_TRUE(gone->PostMessage(platform::WM_USER, 6));
  }).join();
  gone.reset();  // its message is dropped
  Application->ProcessMessages();
  EXPECT_EQ(form.Take(), "Msg 1024 5");
  std::thread([] { Application->PostQuitMessage(3); }).join();
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Application->ExitCode(), 3);
}

TEST_F(ApplicationTest, AHotKeyNeverReachesAForm) {
  LogForm form;
  form.Show();
  std::vector<std::string> hot;
  // Every message shown to this handler is marked as handled, yet the form still gets its key
  // calls below: those don't hang on the handler's answer.
  Application->OnMessage = TMessageEvent(
      nullptr, std::function<void(platform::TMessage&, bool&)>([&](platform::TMessage& m, bool& h) {
        if (m.Msg == platform::WM_HOTKEY) hot.push_back(std::to_string(m.WParam));
        h = true;
      }));
  ASSERT_TRUE(Application->RegisterHotKey(2, platform::MOD_ALT, platform::VK_RETURN));
  // Neither the same key and modifiers under a new id nor a second key under a used id is
  // accepted.
  EXPECT_FALSE(Application->RegisterHotKey(3, platform::MOD_ALT, platform::VK_RETURN));
  EXPECT_FALSE(Application->RegisterHotKey(2, 0, platform::VK_F1));
  // Only the first press fires. The repeat and the release are kept from the form as well, so its
  // log starts with the Alt+Ctrl press, which doesn't match MOD_ALT exactly.
  platform::ScriptKeyEvent(true, platform::VK_RETURN, {ssAlt});
  platform::ScriptKeyEvent(true, platform::VK_RETURN, {ssAlt});  // held: repeats
  platform::ScriptKeyEvent(false, platform::VK_RETURN, {ssAlt});
  platform::ScriptKeyEvent(true, platform::VK_RETURN, {ssAlt, ssCtrl});  // other modifiers
  platform::ScriptKeyEvent(false, platform::VK_RETURN);
  Application->ProcessMessages();
  EXPECT_EQ(hot, std::vector<std::string>{"2"});
  EXPECT_EQ(form.Take(), "KeyDown 13 AC | Press \r | KeyUp 13");
  // The key table sees the keys all the same, as the system's does.
  platform::ScriptKeyEvent(true, 'Q');
  Application->ProcessMessages();
  std::uint8_t keys[platform::kKeyTableSize];
  platform::GetKeyboardState(keys);
  EXPECT_TRUE(keys['Q'] & platform::kKeyHeld);
  EXPECT_EQ(form.Take(), "KeyDown 81 | Press q");
  EXPECT_TRUE(Application->UnregisterHotKey(2));
  platform::ScriptKeyEvent(true, platform::VK_RETURN, {ssAlt});
  Application->ProcessMessages();
  EXPECT_EQ(form.Take(), "KeyDown 13 A | Press \r");
}

TEST_F(ApplicationTest, MouseRecordsCarryTheButtonsHeldAndTheDoubleClick) {
  LogForm form;
  form.Show();
  platform::ScriptMouseButton(true, mbLeft, 10, 20);
  platform::ScriptMouseMove(30, 40);
  platform::ScriptMouseButton(true, mbRight, 30, 40, 2);
  // A release reports the buttons still held after it, so Up0 shows R alone.
  platform::ScriptMouseButton(false, mbLeft, 30, 40);
  platform::ScriptMouseButton(false, mbRight, 31, 41);
  // The wheel call brings no position, so the form gets the last one seen, 31,41; two notches make
  // a delta of 240.
  platform::ScriptMouseWheel(2);
  platform::ScriptWindowEvent(InputEventKind::FocusLost);
  Application->ProcessMessages();
  EXPECT_EQ(form.Take(),
            "Down0 10,20 L | Move 30,40 L | Down1 30,40 LRD | Up0 30,40 R | Up1 31,41 | Wheel 240 "
            "31,41");
  EXPECT_FALSE(platform::IsApplicationActive());
  int x = 0, y = 0;
  form.LastMousePos(x, y);
  EXPECT_EQ(x, 31);
  EXPECT_EQ(y, 41);
  // A move that brings the backend's button mask replaces what the loop
  // saw: a release outside the window ends the drag at the next move.
  platform::ScriptMouseButton(true, mbLeft, 5, 5);
  // ScriptMouseMove carries no mask and keeps the state known so far, so a record with buttons = 0
  // is built by hand. The later move to 7,7 then shows no L either.
  platform::InputEvent move;
  move.kind = InputEventKind::MouseMove;
  move.x = 6;
  move.y = 6;
  move.buttons = 0;
  platform::ScriptInputEvent(move);
  platform::ScriptMouseMove(7, 7);
  Application->ProcessMessages();
  EXPECT_EQ(form.Take(), "Down0 5,5 L | Move 6,6 | Move 7,7");
}

TEST_F(ApplicationTest, ClosingAsksTheFormAndTheMainFormEndsTheLoop) {
  LogForm form;
  form.Show();
  form.allowClose = false;
  // A Close window event reaches CloseQuery without passing through Dispatch, while a posted
  // WM_CLOSE goes through it; that is why the log holds a single Msg 16.
  platform::ScriptWindowEvent(InputEventKind::Close);
  Application->ProcessMessages();
  EXPECT_TRUE(form.Visible());
  form.allowClose = true;
  form.PostMessage(platform::WM_CLOSE);
  Application->ProcessMessages();
  EXPECT_FALSE(form.Visible());
  EXPECT_FALSE(Application->Terminated());
  EXPECT_EQ(form.Take(), "CloseQuery | Msg 16 0 | CloseQuery");
  // Only now does closing end the application: the same form closed above without being the main
  // form and left it running.
  Application->SetMainForm(&form);
  form.Show();
  form.Close();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(ApplicationTest, TheEndOfASessionReachesEveryForm) {
  {
    LogForm a, b;
    platform::ScriptWindowEvent(InputEventKind::EndSession);
    Application->ProcessMessages();
    EXPECT_EQ(a.Take(), "Msg 22 1");
    EXPECT_EQ(b.Take(), "Msg 22 1");
    // With forms alive, ending the loop is left to them.
    EXPECT_FALSE(Application->Terminated());
  }
  platform::ScriptWindowEvent(InputEventKind::EndSession);  // no form: the loop ends
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(ApplicationTest, MessageBoxesFromAnyThreadAreAnsweredFromTheScript) {
  // Answers are taken in order by the boxes that offer a choice: q1 gets IDCANCEL and q2 gets
  // IDOK. q3 finds the script used up and gets IDOK.
  platform::ScriptMessageBoxAnswers({platform::IDCANCEL, platform::IDOK});
  // A box with one button takes no scripted answer.
  EXPECT_EQ(Application->MessageBox("info", "A", platform::MB_OK), platform::IDOK);
  EXPECT_EQ(Application->MessageBox("q1", "B", platform::MB_OKCANCEL), platform::IDCANCEL);
  std::atomic<int> fromWorker{0};
  std::atomic<bool> done{false};
  // The worker's call returns only after this thread has handled the box, so joining before the
  // loop would hang.
  std::thread worker([&] {
    fromWorker = Application->MessageBox("q2", "C", platform::MB_OKCANCEL);
    done = true;
  });
  while (!done) Application->HandleMessage(5);  // the box is shown on this thread
  worker.join();
  EXPECT_EQ(fromWorker.load(), platform::IDOK);
  EXPECT_EQ(Application->MessageBox("q3", "D", platform::MB_OKCANCEL), platform::IDOK);
  std::vector<std::string> log;
  for (const platform::MessageBoxRecord& r : platform::MessageBoxLogForTesting())
    log.push_back(r.caption + ":" + r.text + "=" + std::to_string(r.answer));
  EXPECT_EQ(log, (std::vector<std::string>{"A:info=1", "B:q1=2", "C:q2=1", "D:q3=1"}));
}

TEST_F(ApplicationTest, TheIdleHandlerRunsWhenNothingIsLeft) {
  int calls = 0;
  Application->OnIdle =
      TIdleEvent(nullptr, std::function<void(TObject*, bool&)>([&](TObject*, bool& done) {
                   ++calls;
                   done = calls >= 3;  // asks twice to be called again at once
                 }));
  LogForm form;
  form.PostMessage(platform::WM_USER, 1);
  Application->HandleMessage(0);  // there was a message: no idle call
  EXPECT_EQ(calls, 0);
  // Each HandleMessage that finds no message makes one idle call, even when done stays false, so
  // three rounds give exactly 3.
  for (int i = 0; i < 3; ++i) Application->HandleMessage(0);
  EXPECT_EQ(calls, 3);
}

}  // namespace
