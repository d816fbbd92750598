#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "support/PanelFixture.h"
#include "widgets/Lurgbpanel.h"

namespace {

using paneltest::EventLog;

constexpr std::uint32_t kKey = 0x00FF00FF;

// R (200 x 100) holds, bottom to top:
//   A  (10,10) 50 x 30            a button
//   B  (100,10) 50 x 30           a button
//   C  (0,50) 200 x 50            MouseControl off, holding D (10,10) 30 x 30
//   E  (150,60) 40 x 30           MouseTrans, colour-keyed picture: left half key
class PanelInput : public ::testing::Test {
 protected:
  void SetUp() override { Build(); }

  // A fresh tree (a table of scripts rebuilds it for each script).
  void Build() {
    owner = std::make_unique<TComponent>(nullptr);
    log.entries.clear();
    log.wheelTaker.clear();
    R = Make("R", nullptr, 0, 0, 200, 100);
    A = Make("A", R, 10, 10, 50, 30);
    B = Make("B", R, 100, 10, 50, 30);
    C = Make("C", R, 0, 50, 200, 50);
    D = Make("D", C, 10, 10, 30, 30);
    E = Make("E", R, 150, 60, 40, 30);
    C->SetMouseControl(false);
    if (!picture) picture = paneltest::MakeBits(40, 30, 0x00336699);
    picture->LuBoxFill(0, 0, 19, 29, kKey);
    E->SetImage(picture.get());
    E->SetMaskMode(mmColorKey);
    E->SetColorKey(RvRGB(0xFF, 0x00, 0xFF));
    E->SetMouseTrans(true);
    ASSERT_TRUE(R->AllCreate());
    for (TLuRGBPanel* p : {R, A, B, C, D, E}) log.Attach(p);
  }

  TLuRGBPanel* Make(const char* name, TLuRGBPanel* parent, int x, int y, int w, int h) {
    return paneltest::MakePanel(owner.get(), name, parent, x, y, w, h);
  }

  TLuRGBPanel* Named(const std::string& name) {
    for (TLuRGBPanel* p : {R, A, B, C, D, E})
      if (p->Name() == name) return p;
    return nullptr;
  }

  // Runs "down 20,20; move 80,20; up 80,20; rdown ..; rup ..; enter x,y;
  // leave; wheel x,y; hide A; release A" against the root.
  std::string Run(const std::string& script) {
    std::stringstream ops(script);
    std::string op;
    while (std::getline(ops, op, ';')) {
      std::stringstream words(op);
      std::string verb, arg;
      words >> verb >> arg;
      int x = 0, y = 0;
      if (arg.find(',') != std::string::npos) {
        x = std::stoi(arg.substr(0, arg.find(',')));
        y = std::stoi(arg.substr(arg.find(',') + 1));
      }
      if (verb == "down") R->MouseDown(mbLeft, {}, x, y);
      if (verb == "up") R->MouseUp(mbLeft, {}, x, y);
      if (verb == "rdown") R->MouseDown(mbRight, {}, x, y);
      if (verb == "rup") R->MouseUp(mbRight, {}, x, y);
      if (verb == "move") R->MouseMove({}, x, y);
      if (verb == "enter") R->MouseEnter(x, y);
      if (verb == "leave") R->MouseLeave();
      if (verb == "wheel") {
        bool handled = false;
        R->MouseWheel({}, 120, TPoint{x, y}, handled);
      }
      if (verb == "hide") Named(arg)->Hide();
      if (verb == "release") Named(arg)->Release();
    }
    return log.Take();
  }

  // The pictures outlive the panels that show them.
  std::unique_ptr<TLuRGBBits> picture;
  std::unique_ptr<TComponent> owner;
  TLuRGBPanel *R, *A, *B, *C, *D, *E;
  EventLog log;
};

TEST_F(PanelInput, Scripts) {
  struct Case {
    const char* script;
    const char* events;
  };
  const Case cases[] = {
      // A click: the press captures, the release clicks, then the root's
      // re-issued move sets the hover.
      {"down 20,20; up 20,20", "Down(A 10,10) Up(A 10,10) Click(A) Enter(A) Move(A 10,10)"},
      // Dragging out: moves go to the captured button, outside its area too.
      {"down 20,20; move 80,20; up 80,20", "Down(A 10,10) Move(A 70,10) Up(A 70,10) Move(R 80,20)"},
      {"down 20,20; move 120,20; up 120,20",
       "Down(A 10,10) Move(A 110,10) Up(A 110,10) Enter(B) Move(B 20,10)"},
      // The right button captures and releases but never clicks.
      {"rdown 20,20; rup 20,20", "RDown(A 10,10) RUp(A 10,10) Enter(A) Move(A 10,10)"},
      // Any release ends a left press, with the click.
      {"down 20,20; rup 20,20", "Down(A 10,10) RUp(A 10,10) Click(A) Enter(A) Move(A 10,10)"},
      // A panel without MouseControl passes presses to its children, or else below.
      {"down 20,70; up 20,70", "Down(D 10,10) Up(D 10,10) Click(D) Move(R 20,70)"},
      {"down 100,70", "Down(R 100,70)"},
      // Key-coloured pixels of a MouseTrans picture let the press through.
      {"down 155,70", "Down(R 155,70)"},
      {"down 185,70; up 185,70", "Down(E 35,10) Up(E 35,10) Click(E) Enter(E) Move(E 35,10)"},
      // Hiding or releasing the pressed panel drops the capture: no click.
      {"down 20,20; hide A; up 20,20", "Down(A 10,10) Leave(A) Hide(A) Up(R 20,20)"},
      {"down 20,20; release A; up 20,20", "Down(A 10,10) Hide(A) Release(A) Up(R 20,20)"},
      // A press elsewhere moves the capture.
      {"down 20,20; down 120,20; up 120,20", "Down(A 10,10) Down(B 20,10) Up(B 20,10) Click(B) Enter(B) Move(B 20,10)"},
      // While a capture is held, entering and leaving do nothing.
      {"down 20,20; leave; enter 120,20; up 20,20", "Down(A 10,10) Up(A 10,10) Click(A) Enter(A) Move(A 10,10)"},
      // Hover moves from panel to panel; a move fires only in the deepest hit panel.
      {"move 20,20; move 25,20; move 120,20; move 80,20",
       "Enter(A) Move(A 10,10) Move(A 15,10) Leave(A) Enter(B) Move(B 20,10) Leave(B) Move(R 80,20)"},
      // Entering the window enters the chain of hit panels; leaving leaves it.
      {"enter 20,20; leave", "Enter(R) Enter(A) Leave(R) Leave(A)"},
      // Borders: x = SizeX lies outside, x = 0 inside.
      {"move 60,20; move 10,10", "Move(R 60,20) Enter(A) Move(A 0,0)"},
      // The hover stays over a click.
      {"move 20,20; down 20,20; move 20,20; up 20,20",
       "Enter(A) Move(A 10,10) Down(A 10,10) Move(A 10,10) Up(A 10,10) Click(A) Move(A 10,10)"},
  };
  for (const Case& c : cases) {
    Build();
    EXPECT_EQ(Run(c.script), c.events) << c.script;
  }
}

TEST_F(PanelInput, CaptureIsOneValueForTheWholeTree) {
  R->MouseDown(mbLeft, {}, 20, 70);
  for (TLuRGBPanel* p : {R, A, B, C, D, E}) EXPECT_EQ(p->GetMouseCapture(), D) << p->Name();
  EXPECT_TRUE(D->GetPressed());
  // A panel joining the tree is handed the capture.
  auto* late = new TLuRGBPanel(owner.get(), B);
  EXPECT_EQ(late->GetMouseCapture(), D);
  // Moving the captured panel's parent out of the tree releases the capture.
  C->SetParent(nullptr);
  for (TLuRGBPanel* p : {R, A, B, E, late}) EXPECT_EQ(p->GetMouseCapture(), nullptr) << p->Name();
  EXPECT_EQ(D->GetMouseCapture(), nullptr);
  EXPECT_FALSE(D->GetPressed());
}

TEST_F(PanelInput, DestroyingPanelsLeavesNoCaptureBehind) {
  R->MouseDown(mbLeft, {}, 20, 70);
  delete C;  // D becomes a root of its own
  for (TLuRGBPanel* p : {R, A, B, E}) EXPECT_EQ(p->GetMouseCapture(), nullptr) << p->Name();
  EXPECT_EQ(D->GetParent(), nullptr);
  log.Take();
  EXPECT_EQ(Run("move 30,30; up 30,30"), "Enter(A) Move(A 20,20) Up(A 20,20)");
  // The children of a destroyed root that held the capture must not keep it.
  R->MouseDown(mbLeft, {}, 100, 70);
  EXPECT_EQ(A->GetMouseCapture(), R);
  delete R;
  for (TLuRGBPanel* p : {A, B, E}) {
    EXPECT_EQ(p->GetParent(), nullptr);
    EXPECT_EQ(p->GetMouseCapture(), nullptr) << p->Name();
  }
  log.Take();
  EXPECT_TRUE(A->MouseMove({}, 5, 5));
  EXPECT_EQ(log.Take(), "Move(A 5,5)");
}

TEST_F(PanelInput, WheelIsOfferedDepthFirstTopmostFirstUntilHandled) {
  EXPECT_EQ(Run("wheel 0,0"), "Wheel(E) Wheel(D) Wheel(B) Wheel(A) Wheel(R)");
  log.wheelTaker = "B";
  EXPECT_EQ(Run("wheel 0,0"), "Wheel(E) Wheel(D) Wheel(B)");
  // Hidden and released panels are skipped, with their subtrees.
  log.wheelTaker.clear();
  B->Hide();
  C->Release();
  log.Take();
  EXPECT_EQ(Run("wheel 0,0"), "Wheel(E) Wheel(A) Wheel(R)");
}

TEST_F(PanelInput, KeysGoToTheDeepestKeyControlOfTheActiveChain) {
  // The chain is the last created visible child at each level: E.
  R->SetKeyControl(true);
  auto* E1 = new TLuRGBPanel(owner.get(), E);
  E1->SetName("E1");
  E1->SetKeyControl(true);
  log.Attach(E1);
  ASSERT_TRUE(E1->Create());
  log.Take();
  std::uint16_t key = 13;
  EXPECT_TRUE(R->KeyDown(key, {}));
  EXPECT_TRUE(R->KeyUp(key, {}));
  char ch = 'a';
  EXPECT_TRUE(R->KeyPress(ch));
  EXPECT_EQ(ch, 'b');  // handlers may change the key
  EXPECT_EQ(log.Take(), "KeyDown(E1) KeyUp(E1) KeyPress(E1)");
  E1->Hide();  // E has no KeyControl: the root takes it
  log.Take();
  EXPECT_TRUE(R->KeyDown(key, {}));
  EXPECT_EQ(log.Take(), "KeyDown(R)");
  R->SetKeyControl(false);
  EXPECT_FALSE(R->KeyDown(key, {}));
  EXPECT_EQ(log.Take(), "");
}

TEST_F(PanelInput, ColourKeyAndOpaqueTransparency) {
  // PosIsTrans is false without MouseTrans, whatever the picture shows.
  EXPECT_TRUE(E->PosIsTrans(5, 5));
  EXPECT_FALSE(E->PosIsTrans(25, 5));
  E->SetMouseTrans(false);
  EXPECT_FALSE(E->PosIsTrans(5, 5));
  EXPECT_EQ(Run("down 155,70"), "Down(E 5,10)");
  // MouseTrans without a picture lets every press through except onto children.
  C->SetMouseControl(true);
  C->SetMouseTrans(true);
  EXPECT_TRUE(C->PosIsTrans(100, 10));
  EXPECT_TRUE(C->PosInPanel(15, 15, true));   // D is hit there
  EXPECT_FALSE(C->PosInPanel(100, 5, true));  // nothing of C there
  R->MouseUp(mbLeft, {}, 0, 0);
  log.Take();
  EXPECT_EQ(Run("down 100,60; down 20,70"), "Down(R 100,60) Down(D 10,10)");
  // The block drawn decides: with two blocks, the second lies below the first.
  auto strip = paneltest::MakeBits(40, 60, kKey);
  strip->LuBoxFill(0, 30, 39, 59, 0x00123456);
  E->SetMouseTrans(true);
  E->SetImage(strip.get());
  E->SetNumBlock(2);
  EXPECT_TRUE(E->PosIsTrans(30, 5));
  E->SetBlockIndex(1);
  EXPECT_FALSE(E->PosIsTrans(30, 5));
  E->SetMaskMode(mmOpaque);
  E->SetBlockIndex(0);
  EXPECT_FALSE(E->PosIsTrans(30, 5));
}

}  // namespace
