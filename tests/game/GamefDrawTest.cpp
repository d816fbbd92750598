// Frame drawing: what reaches the screen after every presentation, the
// exact dirty sets of the cursor and the meter, the loading indicator's
// timeline, and pictures smaller than what is drawn from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/GameFormFixture.h"

namespace {

using gameform::CursorColour;
using gameform::CursorOpaque;
using gameform::GameFormTest;
using gameform::Mode;
using gameform::WaitColour;

std::vector<RvRect> Rects(const RvRectSet& set) {
  return std::vector<RvRect>(set.begin(), set.end());
}

std::string Show(const std::vector<RvRect>& rects) {
  std::string s;
  for (const RvRect& r : rects)
    s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
  return s;
}

class GameFormDrawTest : public GameFormTest {
 protected:
  // The screen shows the panel tree with the cursor, at the letterbox
  // offset between black bars, and the drawing surface the tree alone.
  ::testing::AssertionResult ShowsPanelsWithCursor() {
    TGameForm& f = *form_;
    const int offset = f.PictureOffset();
    auto picture = paneltest::MakeBits(1024, 576);
    f.CapturePanels(picture.get());
    const platform::ShownImage img = Shown();
    if (img.width != 1024 || img.height != 576 + 2 * offset)
      return ::testing::AssertionFailure() << "shown " << img.width << "x" << img.height;
    const int kind = f.GetCursorKind();
    // The cursor's box on the surface; in mode 1 it may hang into a bar.
    const int cx = f.GetCursorX(), cy = f.GetCursorY() + offset;
    DirectX::TDSurface* s = f.DrawingSurface();
    picture->Lock();
    s->Lock();
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (int y = 0; y < img.height && result; ++y) {
      const int py = y - offset;
      const bool inPicture = py >= 0 && py < 576;
      const auto* pictureRow =
          inPicture
              ? reinterpret_cast<const std::uint32_t*>(picture->Bits() + py * picture->Pitch())
              : nullptr;
      const auto* surfaceRow = reinterpret_cast<const std::uint32_t*>(s->Bits() + y * s->Pitch());
      for (int x = 0; x < 1024; ++x) {
        const std::uint32_t alone = inPicture ? pictureRow[x] & 0xFFFFFF : 0;
        if ((surfaceRow[x] & 0xFFFFFF) != alone) {
          result = ::testing::AssertionFailure() << "surface differs at " << x << "," << y;
          break;
        }
        std::uint32_t want = alone;
        if (kind >= 0 && x >= cx && x < cx + 32 && y >= cy && y < cy + 32 &&
            CursorOpaque(x - cx, y - cy))
          want = CursorColour(kind);
        if (img.At(x, y) != want) {
          result = ::testing::AssertionFailure() << "shown differs at " << x << "," << y << ": "
                                                 << std::hex << img.At(x, y) << " for " << want;
          break;
        }
      }
    }
    s->Unlock();
    picture->Unlock();
    return result;
  }

  void MoveMouse(int x, int y) {
    platform::ScriptMouseMove(x, y);
    Application->ProcessMessages();
  }
};

TEST_F(GameFormDrawTest, EveryPresentationShowsThePanelsWithTheCursorInEachScreenMode) {
  struct Case {
    const char* what;
    unsigned char mode;
    bool only576;
  };
  const Case cases[] = {{"window", 2, false}, {"mode 0", 0, true}, {"mode 1", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.only576) platform::SetHeadlessDisplayModes({Mode(1920, 1080), Mode(1024, 576)});
    ScreenMode = c.mode;
    TGameForm& f = ShowForm();
    ASSERT_EQ(ScreenMode, c.mode);
    // A gradient behind everything, so that a stale rectangle shows.
    TLuRGBPanel* back = AddPanel(0, 0, 1024, 576, 0);
    TLuRGBBits* gradient = back->GetImage();
    for (int y = 0; y < 576; ++y)
      gradient->LuBoxFill(0, y, 1023, y, static_cast<std::uint32_t>((y & 0xFF) << 8 | 0x30));
    std::vector<TLuRGBPanel*> panels;
    for (int i = 0; i < 6; ++i)
      panels.push_back(AddPanel(60 * i, 40 * i, 90, 70, 0x00400000u + 0x1F0000u * i + 0x31u * i));
    f.EnterPanelState();
    platform::StepHeadlessVBlank();
    EXPECT_TRUE(ShowsPanelsWithCursor());
    std::mt19937 rng(7);
    for (int frame = 0; frame < 25; ++frame) {
      TLuRGBPanel* p = panels[rng() % panels.size()];
      switch (rng() % 5) {
        case 0:
          p->SetOffsetX(static_cast<int>(rng() % 1100) - 40);
          p->SetOffsetY(static_cast<int>(rng() % 640) - 30);
          break;
        case 1:
          p->GetImage()->LuBoxFill(0, 0, 89, 69, rng() & 0xFFFFFF);
          p->SetModify();
          break;
        case 2:
          p->SetVisible(!p->GetVisible());
          break;
        case 3:
          f.SetCursorKind(static_cast<int>(rng() % 9) - 1);
          break;
        default:
          break;
      }
      MoveMouse(static_cast<int>(rng() % 1120) - 50, static_cast<int>(rng() % 880) - 50);
      Step();
      ASSERT_TRUE(ShowsPanelsWithCursor()) << "frame " << frame;
    }
    owner_.reset();
    form_.reset();
    platform::ResetHeadlessDisplay();
    platform::SetHeadlessVBlankManual(true);
  }
}

TEST_F(GameFormDrawTest, ExactDirtySetsOfTheCursorAndTheMeter) {
  TGameForm& f = ShowForm();
  f.EnterPanelState();
  // At rest: the cursor's box, old and new alike, and nothing else.
  MoveMouse(100, 100);
  Step();
  Step();
  EXPECT_EQ(Show(Rects(f.LastDirtySetForTesting())), "(100,100,132,132)");
  // Partly off the left edge, clipped to the surface.
  MoveMouse(-20, 100);
  Step();
  Step();
  EXPECT_EQ(Show(Rects(f.LastDirtySetForTesting())), "(0,100,12,132)");
  // At -32 only the old box is left, then nothing.
  MoveMouse(-32, 100);
  Step();
  EXPECT_EQ(Show(Rects(f.LastDirtySetForTesting())), "(0,100,12,132)");
  Step();
  EXPECT_EQ(Show(Rects(f.LastDirtySetForTesting())), "");
  // The hot spot of kinds 4 to 7 moves the box by 15.
  f.SetCursorKind(5);
  MoveMouse(300, 200);
  Step();
  Step();
  EXPECT_EQ(Show(Rects(f.LastDirtySetForTesting())), "(285,185,317,217)");
}

TEST_F(GameFormDrawTest, ARestingCursorOverAStillPictureIsNotPresentedAgain) {
  TGameForm& f = ShowForm();
  f.EnterPanelState();
  MoveMouse(100, 100);
  Step();
  const platform::ShownImage before = Shown();
  platform::SetBlitLogForTesting(true);
  Step();
  Step();
  EXPECT_TRUE(platform::BlitLogForTesting().empty());
  EXPECT_EQ(Show(Rects(f.LastDirtySetForTesting())), "(100,100,132,132)");
  EXPECT_EQ(Shown().pixels, before.pixels);
  // A move, a new kind or a changed panel is drawn again.
  MoveMouse(101, 100);
  Step();
  EXPECT_FALSE(platform::BlitLogForTesting().empty());
  platform::SetBlitLogForTesting(true);
  f.SetCursorKind(2);
  Step();
  EXPECT_FALSE(platform::BlitLogForTesting().empty());
  platform::SetBlitLogForTesting(true);
  TLuRGBPanel* p = AddPanel(300, 300, 20, 20, 0x00FF00);
  Step();
  EXPECT_FALSE(platform::BlitLogForTesting().empty());
  EXPECT_EQ(Shown().At(305, 305), 0x00FF00u);
  p->GetImage()->LuBoxFill(0, 0, 19, 19, 0x0000FF);
  p->SetModify();
  Step();
  EXPECT_EQ(Shown().At(305, 305), 0x0000FFu);
  platform::SetBlitLogForTesting(false);
}

TEST(MergeForCopyTest, NeighboursMergeWhereOneCopyIsCheaper) {
  struct Case {
    const char* what;
    std::vector<RvRect> in;
    const char* out;  // the pieces, by left edge
  } cases[] = {
      {"nothing", {}, ""},
      {"streaks close together",
       {RvRect(10, 0, 11, 300), RvRect(20, 10, 21, 290), RvRect(30, 5, 31, 280)},
       "(10,0,31,300)"},
      {"boxes far apart",
       {RvRect(0, 0, 32, 32), RvRect(500, 300, 532, 332)},
       "(0,0,32,32)(500,300,532,332)"},
      {"a streak far from a cluster",
       {RvRect(10, 0, 11, 300), RvRect(14, 0, 15, 300), RvRect(900, 0, 901, 300)},
       "(10,0,15,300)(900,0,901,300)"},
  };
  for (const Case& c : cases) {
    RvRectSet set;
    for (const RvRect& r : c.in) set.UnionRect(r);
    const std::vector<RvRect> pieces = MergeForCopy(set);
    EXPECT_EQ(Show(pieces), c.out) << c.what;
    // Every pixel of the set lies in a piece.
    for (const RvRect& r : c.in) {
      RvRectSet left;
      left.UnionRect(r);
      for (const RvRect& p : pieces) left.SubtractRect(p);
      EXPECT_TRUE(left.IsRectEmpty()) << c.what;
    }
  }
}

TEST_F(GameFormDrawTest, InModeOneTheMeterBoxLiesInTheTopBar) {
  ScreenMode = 1;
  ShowFps = true;
  TGameForm& f = ShowForm();
  ASSERT_EQ(f.PictureOffset(), 96);
  TLuRGBPanel* p = AddPanel(10, 10, 40, 40, 0x123456);
  f.EnterPanelState();
  MoveMouse(100, 196);  // picture row 100
  Step();
  p->SetModify();
  Step();
  std::vector<RvRect> rects = Rects(f.LastDirtySetForTesting());
  std::sort(rects.begin(), rects.end(),
            [](const RvRect& a, const RvRect& b) { return a.left < b.left; });
  EXPECT_EQ(Show(rects), "(10,106,50,146)(100,196,132,228)(928,0,1024,26)");
  // The meter's text is drawn on a darkened box and taken away again.
  const platform::ShownImage img = Shown();
  bool text = false;
  for (int y = 0; y < 26; ++y)
    for (int x = 928; x < 1024; ++x) text = text || img.At(x, y) == 0xFFFFFF;
  EXPECT_TRUE(text);
  EXPECT_EQ(f.DrawingSurface()->PGet(1000, 10) & 0xFFFFFF, 0u);
  // A capture holds the picture without the bars.
  auto capture = paneltest::MakeBits(1024, 576);
  f.CaptureScreen(capture.get());
  EXPECT_EQ(capture->PGet(20, 20) & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(capture->PGet(20, 5) & 0xFFFFFF, 0u);
}

TEST(FpsMeterTest, ThirtyASecondThenAPause) {
  TFpsMeter m;
  m.Reset();
  std::uint32_t now = 5000;
  int rate = 0;
  for (int frame = 0; frame < 60; ++frame, now += 33) rate = m.Frame(now);
  EXPECT_GE(rate, 29);
  EXPECT_LE(rate, 31);
  // After more than a second without frames: 0 until a bucket is complete.
  now += 1500;
  EXPECT_EQ(m.Frame(now), 0);
  for (int frame = 0; frame < 7; ++frame) EXPECT_EQ(m.Frame(now += 33), 0) << frame;
  EXPECT_GT(m.Frame(now += 33), 0);
  EXPECT_EQ(m.GetFps(), m.Frame(now));
}

TEST_F(GameFormDrawTest, TheLoadingIndicatorShowsAfterFiveSecondsAndFadesIn) {
  WriteIni("[Game]\r\nFPSMode=30fps\r\n");
  TGameForm& f = ShowForm();
  f.SetCursorKind(-1);
  f.EnterLoadingState();
  ASSERT_EQ(f.GetDrawState(), dsLoading);
  auto at = [&] { return Shown().At(819 + 5, 529 + 5); };
  for (int redraw = 1; redraw <= 150; ++redraw) Step();
  EXPECT_EQ(at(), 0u);
  Step();  // the 151st: level 1 of 32
  const std::uint32_t faint = at();
  EXPECT_NE(faint, 0u);
  for (int shift : {0, 8, 16}) EXPECT_LE((faint >> shift) & 0xFF, 8u);
  for (int redraw = 152; redraw < 213; ++redraw) Step();
  EXPECT_NE(at(), 0u);
  Step();  // the 213th: fully opaque
  bool oneOfTheFrames = false;
  for (int n = 0; n < 12; ++n) oneOfTheFrames = oneOfTheFrames || at() == WaitColour(n);
  EXPECT_TRUE(oneOfTheFrames) << std::hex << at();
}

TEST_F(GameFormDrawTest, PicturesSmallerThanTheirCellsAndFramesDrawWhatTheyHold) {
  WritePictures(gameform::CursorPng(40, 20), gameform::WaitBmp(189, 40));
  WriteIni("[Game]\r\nFPSMode=30fps\r\n");
  TGameForm& f = ShowForm();
  AddPanel(0, 0, 1024, 576, 0x202020);
  f.EnterPanelState();
  MoveMouse(200, 200);
  struct Probe {
    int kind;
    int dx, dy;
    std::uint32_t want;
  };
  const Probe probes[] = {
      {0, 4, 4, CursorColour(0)},  // inside what the picture holds
      {0, 4, 22, 0x202020},        // below its 20 rows
      {1, 4, 4, CursorColour(1)},  // the 8 columns of cell 1
      {1, 10, 4, 0x202020},        // past them
      {3, 4, 4, 0x202020},         // a cell the picture does not reach
  };
  for (const Probe& p : probes) {
    f.SetCursorKind(p.kind);
    Step();
    Step();
    EXPECT_EQ(Shown().At(200 + p.dx, 200 + p.dy), p.want)
        << "kind " << p.kind << " +" << p.dx << "," << p.dy;
  }
  // The indicator turns through frames the picture lacks without harm.
  f.EnterLoadingState();
  for (int redraw = 0; redraw < 260; ++redraw) Step();
  const std::uint32_t px = Shown().At(819 + 5, 529 + 5);
  EXPECT_TRUE(px == WaitColour(0) || px == WaitColour(1) || px == 0) << std::hex << px;
}

}  // namespace
