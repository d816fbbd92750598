// The message window under the headless main window: typed over frame
// steps onto the presented page, and reporting the mouse records the
// window's thread queues.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/Gamedef.h"
#include "screens/Usubwin.h"
#include "support/GlyphStub.h"
#include "support/ScreenFixture.h"
#include "support/SubwinFixture.h"

namespace {

const RvString kThree("\x82\xa0\x82\xa2\x82\xa4");  // "あいう"

// Where the first column of MesText lies on the page: MesWin (0, 332),
// MesBack (69, 37) in it, MesText (18, 8) in that.
constexpr int kTextX = 0 + 69 + 18;
constexpr int kTextY = 332 + 37 + 8;

std::vector<int> g_sounds;
void RecordSound(int index) {
  g_sounds.push_back(index);
}

class MesWinScreenTest : public screentest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    g_sounds.clear();
    SetSystemSePlayer(&RecordSound);
  }
  void TearDown() override {
    unit_.reset();  // before the window and its memory manager
    SetSystemSePlayer(nullptr);
    ScreenTest::TearDown();
  }

  // The window shown, the unit made on its data with stub glyphs, the
  // message window attached under the root panel and shown, and the update
  // hook driving it as the scene does.
  TSubWinUnit& Attach() {
    TGameForm& f = ShowScreen();
    unit_ = std::make_unique<TSubWinUnit>(&f);
    EXPECT_TRUE(unit_->Init(FileMan));
    unit_->SetGlyphMakersForTesting(glyphs_.Makers());
    unit_->AttachMesWin(f.GetRootPanel());
    unit_->ShowMesWin(true);
    unit_->SetMesWinCallback(
        RvMethodCallback1<MesWinScreenTest, bool, int>(this, &MesWinScreenTest::Event));
    f.SetUpdateHook(
        RvMethodCallback1<MesWinScreenTest, void, int>(this, &MesWinScreenTest::Update));
    return *unit_;
  }
  void Update(int ticks) { unit_->MesWinUpdate(ticks, false); }
  bool Event(int code) {
    events.push_back(code);
    return true;
  }

  // Column c of the message line is white on the page.
  bool ColumnOnPage(const platform::ShownImage& img, int c) {
    return PagePixel(img, kTextX + 32 * c + 16, kTextY + 16) == 0xFFFFFFu;
  }

  std::vector<int> events;
  std::unique_ptr<TSubWinUnit> unit_;
  glyphtest::StubGlyphSet glyphs_;
};

TEST_F(MesWinScreenTest, ALineTypedOverFrameStepsReachesThePage) {
  TSubWinUnit& u = Attach();
  Steps(2);
  EXPECT_FALSE(ColumnOnPage(Shown(), 0));

  ASSERT_TRUE(u.AddMesText(100, kThree));  // one character a tick
  bool sawOne = false;
  for (int step = 0; step < 400 && u.IsMesWinBusy(); ++step) {
    Step();
    if (subwintest::InkedColumns(u.MesTextPlane(), 0) == 1 && !sawOne) {
      sawOne = true;
      const platform::ShownImage img = Shown();
      EXPECT_TRUE(ColumnOnPage(img, 0));
      EXPECT_FALSE(ColumnOnPage(img, 1));
    }
  }
  EXPECT_TRUE(sawOne);
  ASSERT_FALSE(u.IsMesWinBusy());
  Steps(1);
  const platform::ShownImage img = Shown();
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(ColumnOnPage(img, c)) << c;
  EXPECT_FALSE(ColumnOnPage(img, 3));
  // The black shadow shows 2 pixels right of and below the glyph's box.
  EXPECT_EQ(PagePixel(img, kTextX + 32 * 2 + 30, kTextY + 30), 0u);
  form_->SetUpdateHook({});
}

TEST_F(MesWinScreenTest, QueuedMouseRecordsBecomeEventCodes) {
  Attach();
  Steps(1);
  QueueClick(10, 400);  // MesWin itself
  QueueClick(80, 380);  // inside the back and the frame
  QueueClick(80, 380, mbRight);
  QueueClick(80, 380, mbMiddle);
  QueueClick(941, 393);  // MesAuto at (47 + 874, 332 + 41)
  QueueClick(941, 393, mbRight);
  QueueClick(941, 393, mbMiddle);
  QueueClick(941, 353);                       // MesLook
  QueueClick(941, 433);                       // MesSkip
  QueueClick(941 - 60 + 20, 332 + 202 + 20);  // MesSave at (891, 534)
  Steps(2);
  EXPECT_EQ(events,
            (std::vector<int>{seLeftClick, seLeftClick, seRightClick, seMiddleClick, seMesAuto,
                              seRightClick, seMiddleClick, seMesLook, seMesSkip, seMesSave}));
  EXPECT_EQ(g_sounds, (std::vector<int>{0, 0, 0, 0}));

  // Without a callback the records are dropped quietly.
  unit_->SetMesWinCallback({});
  QueueClick(80, 380);
  Steps(1);
  EXPECT_EQ(events.size(), 10u);
}

}  // namespace
