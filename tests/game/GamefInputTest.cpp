// The input queue and the cursor: scripted window events reach the panels'
// handlers as the records say, cursor kinds and their stack, the mouse
// position per screen mode, and a handler that ends the wait mid-queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GameFormFixture.h"

namespace {

using gameform::GameFormTest;

// Gives one letter for each member of the set. The table has to keep the order of the enumeration,
// with ssDouble last; an empty set gives an empty string.
std::string Bits(TShiftState s) {
  std::string out;
  const char* names[] = {"S", "A", "C", "L", "R", "M", "D"};
  for (int i = 0; i <= ssDouble; ++i)
    if (s.Contains(static_cast<TShiftStateItem>(i))) out += names[i];
  return out;
}

// What the root panel's handlers saw, one entry per call.
struct PanelLog {
  std::vector<std::string> entries;
  // When set, the mouse-down handler suspends this form's hooks, which ends the wait from inside a
  // handler.
  TGameForm* suspendOnDown = nullptr;

  // The handlers keep a pointer to this log, so it must stay in place for as long as the panel can
  // call them.
  void Attach(TLuRGBPanel* root) {
    root->SetKeyControl(true);
    root->OnMouseMove = TMouseMoveEvent(this, [this](TObject*, TShiftState s, int x, int y) {
      Note("Move " + At(x, y) + Bits(s));
    });
    root->OnMouseDown =
        TMouseEvent(this, [this](TObject*, TMouseButton b, TShiftState s, int x, int y) {
          Note("Down" + std::to_string(b) + " " + At(x, y) + Bits(s));
          if (suspendOnDown) suspendOnDown->SetHooksSuspended(true);
        });
    root->OnMouseUp =
        TMouseEvent(this, [this](TObject*, TMouseButton b, TShiftState s, int x, int y) {
          Note("Up" + std::to_string(b) + " " + At(x, y) + Bits(s));
        });
    root->OnMouseWheel =
        TMouseWheelEvent(this, [this](TObject*, TShiftState, int delta, const TPoint& p, bool&) {
          Note("Wheel " + std::to_string(delta) + " " + At(p.x, p.y));
        });
    root->OnMouseEnter = TNotifyEvent(this, [this](TObject*) { Note("Enter"); });
    root->OnMouseLeave = TNotifyEvent(this, [this](TObject*) { Note("Leave"); });
    root->OnKeyDown = TKeyEvent(this, [this](TObject*, std::uint16_t& k, TShiftState s) {
      Note("KeyDown " + std::to_string(k) + Bits(s));
    });
    root->OnKeyUp = TKeyEvent(this, [this](TObject*, std::uint16_t& k, TShiftState) {
      Note("KeyUp " + std::to_string(k));
    });
    root->OnKeyPress = TKeyPressEvent(this, [this](TObject*, char& c) {
      // Goes through unsigned char so that a code above 127 is not written as a negative number.
      Note("Press " + std::to_string(static_cast<unsigned char>(c)));
    });
  }
  static std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
  void Note(const std::string& e) { entries.push_back(e); }
  std::string Take() {
    std::string out;
    for (const std::string& e : entries) out += (out.empty() ? "" : " | ") + e;
    entries.clear();
    return out;
  }
};

class GameFormInputTest : public GameFormTest {
 protected:
  TGameForm& Start() {
    TGameForm& f = ShowForm();
    f.EnterPanelState();
    f.SetHooksSuspended(false);  // as a wait of the game thread does
    log.Attach(f.GetRootPanel());
    return f;
  }
  // The GUI thread's part, then one frame.
  void Deliver() {
    // Processing the messages turns the scripted events into queued records; Step then hands these
    // to the panels. Tests that look at the queue itself call only the first half.
    Application->ProcessMessages();
    Step();
  }
  PanelLog log;
};

TEST_F(GameFormInputTest, WindowEventsReachThePanelsAsRecords) {
  Start();
  platform::ScriptMouseMove(100, 200);
  platform::ScriptWindowEvent(platform::InputEventKind::MouseEnter);
  platform::ScriptMouseButton(true, mbLeft, 100, 200);
  platform::ScriptMouseButton(false, mbLeft, 100, 200);
  // The last argument is the click count; 2 gives the D in the expected Down1 entry.
  platform::ScriptMouseButton(true, mbRight, 101, 201, 2);
  platform::ScriptMouseButton(false, mbRight, 101, 201);
  // A drag outside the window keeps its coordinates.
  platform::ScriptMouseMove(1100, -30);
  // The wheel at the mouse position, 120 a notch.
  platform::ScriptMouseWheel(-1);
  platform::ScriptKeyEvent(true, platform::VK_RETURN);
  platform::ScriptKeyEvent(false, platform::VK_RETURN);
  // With Shift the key press is 65, a capital A; the next key comes without it and gives 98, a
  // small b, though its key-down code is the capital's 66.
  platform::ScriptKeyEvent(true, 'A', {ssShift});
  platform::ScriptKeyEvent(true, 'B');
  // Print Screen, with or without Alt, never reaches the queue.
  platform::ScriptKeyEvent(true, platform::VK_SNAPSHOT);
  platform::ScriptKeyEvent(false, platform::VK_SNAPSHOT);
  platform::ScriptKeyEvent(true, platform::VK_SNAPSHOT, {ssAlt});
  platform::ScriptKeyEvent(false, platform::VK_SNAPSHOT, {ssAlt});
  platform::ScriptWindowEvent(platform::InputEventKind::MouseLeave);
  Deliver();
  EXPECT_EQ(log.Take(),
            "Move 100,200 | Enter | Down0 100,200L | Up0 100,200 | Down1 101,201RD | Up1 101,201 | "
            "Move 1100,-30 | Wheel -120 1100,-30 | KeyDown 13 | Press 13 | KeyUp 13 | "
            "KeyDown 65S | Press 65 | KeyDown 66 | Press 98 | Leave");
}

TEST_F(GameFormInputTest, FullScreenPositionsLoseTheBarAndStayInThePicture) {
  ScreenMode = 1;
  TGameForm& f = Start();
  // A click on the top bar gives a negative y.
  platform::ScriptMouseButton(true, mbLeft, 10, 50);
  Deliver();
  // The picture starts 96 rows down, so 50 becomes 50 - 96 = -46, and the record keeps that value.
  // GetMousePos below clamps instead: 900 - 96 = 804 becomes 575, and -50 becomes 0.
  EXPECT_EQ(log.Take(), "Down0 10,-46L");
  int x = 0, y = 0;
  platform::ScriptMouseMove(-50, 900);
  Application->ProcessMessages();
  f.GetMousePos(x, y);
  EXPECT_EQ(PanelLog::At(x, y), "0,575");
  // The old form goes before the mode changes, and f must not be used after this. In a window
  // there is no bar to subtract and no clamping.
  form_.reset();
  ScreenMode = 2;
  TGameForm& w = Start();
  platform::ScriptMouseMove(-50, 900);
  Application->ProcessMessages();
  w.GetMousePos(x, y);
  EXPECT_EQ(PanelLog::At(x, y), "-50,900");
}

TEST_F(GameFormInputTest, HiddenCursorKindsAndTheirMouseRecords) {
  TGameForm& f = Start();
  // Kind -2 drops mouse records but lets keys through. Kind -1 passes the mouse, so the release
  // further down arrives without its press.
  f.SetCursorKind(-2);
  platform::ScriptMouseButton(true, mbLeft, 5, 5);
  platform::ScriptKeyEvent(true, platform::VK_ESCAPE);
  Deliver();
  EXPECT_EQ(log.Take(), "KeyDown 27 | Press 27");  // the click is swallowed
  f.SetCursorKind(-1);
  platform::ScriptMouseButton(false, mbLeft, 5, 5);
  Deliver();
  EXPECT_EQ(log.Take(), "Up0 5,5");
  // Kinds run from -2 to 7; setting one outside that range ends with -1.
  for (int bad : {8, -3}) {
    f.SetCursorKind(bad);
    EXPECT_EQ(f.GetCursorKind(), -1);
  }
  f.SetCursorKind(5);
  EXPECT_EQ(f.GetCursorKind(), 5);
  // Called after the kind is set, since the kind decides the hot spot: 15 for kind 5, so 100 - 15
  // = 85, and 0 for kind 3.
  f.UpdateCursorPos(100, 100);
  EXPECT_EQ(PanelLog::At(f.GetCursorX(), f.GetCursorY()), "85,85");
  f.SetCursorKind(3);
  f.UpdateCursorPos(100, 100);
  EXPECT_EQ(PanelLog::At(f.GetCursorX(), f.GetCursorY()), "100,100");
}

TEST_F(GameFormInputTest, SeventeenPushesAndPops) {
  TGameForm& f = Start();
  for (int i = 0; i < 17; ++i) {
    f.SetCursorKind(i % 8);
    // The stack holds 16 kinds. The 17th push stores nothing but is still counted, so the first
    // pop answers it, returns false and leaves the kind alone. The 16 pops after it give the kinds
    // back in reverse, 15 % 8 = 7 first.
    EXPECT_EQ(f.PushCursor(), i < 16) << i;
  }
  f.SetCursorKind(-1);
  EXPECT_FALSE(f.PopCursor());  // the 17th push was not stored
  EXPECT_EQ(f.GetCursorKind(), -1);
  for (int i = 15; i >= 0; --i) {
    EXPECT_TRUE(f.PopCursor()) << i;
    EXPECT_EQ(f.GetCursorKind(), i % 8);
  }
  // A pop on an empty stack fails and does not take the depth below 0.
  EXPECT_FALSE(f.PopCursor());
  EXPECT_EQ(f.GetCursorDepth(), 0);
}

TEST_F(GameFormInputTest, AHandlerThatEndsTheWaitLeavesTheRestQueued) {
  TGameForm& f = Start();
  log.suspendOnDown = &f;
  platform::ScriptMouseButton(true, mbLeft, 7, 7);
  platform::ScriptMouseButton(false, mbLeft, 7, 7);
  platform::ScriptKeyEvent(true, platform::VK_SPACE);
  Deliver();
  EXPECT_EQ(log.Take(), "Down0 7,7L");
  // Dispatch stops right after the handler that suspended the hooks, and a further Step delivers
  // nothing until they are released.
  EXPECT_EQ(f.QueuedInputCount(), 3);  // up, key down, key press
  Step();
  EXPECT_EQ(log.Take(), "");
  log.suspendOnDown = nullptr;
  f.SetHooksSuspended(false);  // the next wait
  Step();
  EXPECT_EQ(log.Take(), "Up0 7,7 | KeyDown 32 | Press 32");
  // A change of draw state drops what is queued.
  platform::ScriptKeyEvent(true, platform::VK_SPACE);
  // Without a Step the records stay queued; this one key makes two, the key down and the press.
  Application->ProcessMessages();
  EXPECT_EQ(f.QueuedInputCount(), 2);
  f.EnterBusyState();
  EXPECT_EQ(f.QueuedInputCount(), 0);
}

}  // namespace
