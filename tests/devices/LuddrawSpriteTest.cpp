// The sprite layer: patterns on pages, sprites by priority and index, the
// software twin, and what the layer draws on the screen.
#include <gtest/gtest.h>

#include "DisplayFixture.h"
#include "devices/Luddraw.h"
#include "support/BmpFixture.h"

namespace {

using ddtest::Config;
using DirectX::TDDraw;
using DirectX::TDSurface;

// The background cannot pass for a pattern pixel: those carry at least 0x00100000 for their
// pattern, so a pixel from the wrong source is always told apart.
constexpr std::uint32_t kKey = 0x00FF00FF;
constexpr std::uint32_t kBackground = 0x00000010;

// Pattern k: 8 x 8 at (8k, 0) of page 0, each pixel telling its pattern and
// place, its top-left pixel the key colour.
std::uint32_t PatternPixel(int k, int x, int y) {
  // y takes the low four bits, x the next four and the pattern the bits from 20 up, so the fields
  // never overlap in an 8 x 8 pattern: pattern 1 at (3, 3) is 0x00200000 | 0x30 | 3 = 0x00200033.
  return (x == 0 && y == 0) ? kKey : 0x00100000u * (k + 1) | static_cast<std::uint32_t>(x) << 4 | y;
}

class Sprites : public ddtest::HeadlessDisplay {
 protected:
  // The sizes go in before Enable, since an enabled device ignores them. The pixels go onto page 0
  // before the patterns are defined, because the definition reads its key colour from the page.
  void SetUp() override {
    HeadlessDisplay::SetUp();
    dd_->SetScreenSize(ss320x240);
    dd_->SetSpWidth(64);
    dd_->SetSpHeight(64);
    dd_->SetSpritePage(4);
    ASSERT_TRUE(Enable(Config{}));
    ASSERT_EQ(dd_->SpritePage(), 4);
    TDSurface* page = dd_->GetSpSurface(0);
    ASSERT_NE(page, nullptr);
    for (int k = 0; k < 4; ++k) {
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) page->PSet(8 * k + x, y, PatternPixel(k, x, y));
      ASSERT_TRUE(dd_->SpSetPattern(k, 0, 8 * k, 0, 8, 8));  // keyed by the top-left pixel
    }
    // The twin takes its pages as a plain array. These pointers belong to the four pages made
    // here, so a test that changes the page count must not call Twin with them afterwards.
    for (int i = 0; i < 4; ++i) pages_[i] = dd_->GetSpSurface(i);
  }

  // The twin's drawing onto a w x h 32-bit buffer of the background colour.
  std::unique_ptr<TLuRGBBits> Twin(int w, int h) {
    auto target = std::make_unique<TLuRGBBits>(nullptr);
    target->SetBitDepth(bd32);
    target->SetPixFormat(pf32_888);
    target->SetWidth(w);
    target->SetHeight(h);
    EXPECT_TRUE(target->Create());
    target->BoxFill(0, 0, w - 1, h - 1, kBackground);
    EXPECT_TRUE(dd_->SpriteDraw(target.get(), pages_));
    return target;
  }

  void ClearSprites() {
    for (int i = 0; i < TDDraw::kSprites; ++i) dd_->SpClrSprite(i);
  }

  TLuRGBBits* pages_[TDDraw::kMaxSpritePages] = {};
};

TEST_F(Sprites, PriorityZeroAndThenTheLowerIndexEndOnTop) {
  struct Placed {
    int index, pattern, priority;
  };
  struct Case {
    const char* what;
    std::vector<Placed> sprites;
    int topPattern;  // at (3, 3); -1 for the background
  } cases[] = {
      {"equal priority: the lower index covers", {{5, 0, 3}, {2, 1, 3}}, 1},
      {"the same, added the other way round", {{2, 1, 3}, {5, 0, 3}}, 1},
      {"a lower priority covers both", {{5, 0, 3}, {2, 1, 3}, {9, 2, 2}}, 2},
      {"priority 0 covers 15 whatever the index", {{1, 0, 0}, {0, 1, 15}}, 0},
      {"none", {}, -1},
  };
  // The sprites of a case lie on one another at (0, 0), so the pixel at (3, 3) names the winner.
  // In the first case slots 5 and 2 share priority 3, slot 2 wins with pattern 1, and the pixel
  // reads 0x00200033.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearSprites();
    for (const Placed& p : c.sprites)
      ASSERT_TRUE(dd_->SpSetSprite(p.index, 0, 0, p.pattern, p.priority));
    auto target = Twin(16, 16);
    EXPECT_EQ(target->PGet(3, 3),
              c.topPattern < 0 ? kBackground : PatternPixel(c.topPattern, 3, 3));
    EXPECT_EQ(target->PGet(0, 0), kBackground) << "key pixels let everything under them through";
  }
}

TEST_F(Sprites, SpritesOffTheLeftAndTopEdgesAreCutWithTheirPattern) {
  struct Case {
    // A target pixel maps back to the pattern by subtracting the sprite's place: with the sprite
    // at (-3, -2), target (4, 5) shows pattern pixel (4 + 3, 5 + 2) = (7, 7). The last entry
    // checks the cut at the right and bottom of the 16 x 16 target.
    int x, y;
    int tx, ty;  // a target pixel
    int px, py;  // the pattern pixel expected there
  } cases[] = {
      {-3, -2, 0, 0, 3, 2}, {-3, -2, 4, 5, 7, 7},   {-7, 0, 0, 4, 7, 4},
      {0, -7, 5, 0, 5, 7},  {12, 12, 15, 15, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    ClearSprites();
    ASSERT_TRUE(dd_->SpSetSprite(0, c.x, c.y, 1, 0));
    auto target = Twin(16, 16);
    EXPECT_EQ(target->PGet(c.tx, c.ty), PatternPixel(1, c.px, c.py));
  }
  ClearSprites();
  ASSERT_TRUE(dd_->SpSetSprite(0, -8, -8, 1, 0));  // wholly off
  EXPECT_EQ(Twin(16, 16)->PGet(0, 0), kBackground);
}

TEST_F(Sprites, PatternsMustLieInsideTheirPage) {
  struct Case {
    // The pages are 64 x 64, so 56 + 8 = 64 just fits and 57 + 8 = 65 does not. In the last row x
    // + w passes the largest 32-bit int; a check that added them first could wrap to a negative
    // number and accept the rectangle.
    int page, x, y, w, h;
    bool ok;
  } cases[] = {
      {0, 56, 56, 8, 8, true},
      {0, 0, 0, 64, 64, true},
      {3, 0, 0, 1, 1, true},
      {0, 57, 56, 8, 8, false},
      {0, 56, 57, 8, 8, false},
      {0, 100, 0, 8, 8, false},  // inside the screen, not the page
      {0, 0, 0, 0, 8, false},
      {0, 0, 0, 8, -1, false},
      {0, -1, 0, 8, 8, false},
      {0, 0, -1, 8, 8, false},
      {4, 0, 0, 8, 8, false},
      {-1, 0, 0, 8, 8, false},
      {0, 0x7FFFFFF0, 0, 0x20, 8, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dd_->SpSetPattern(100, c.page, c.x, c.y, c.w, c.h, RvRGB(0u)), c.ok)
        << c.page << " " << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
  EXPECT_FALSE(dd_->SpSetPattern(1024, 0, 0, 0, 8, 8, RvRGB(0u)));
  EXPECT_FALSE(dd_->SpSetPattern(-1, 0, 0, 0, 8, 8, RvRGB(0u)));

  // A picture larger than the page defines nothing and leaves the page alone.
  testbmp::Spec big;
  big.width = 65;
  big.height = 4;
  ddtest::BytesStream bmp(testbmp::Make(big));
  EXPECT_FALSE(dd_->SpSetPatternBmp(100, 1, bmp.get(), 0, 0));
  EXPECT_EQ(dd_->GetSpSurface(1)->PGet(0, 0), 0u);
  testbmp::Spec fits;
  fits.width = 8;
  fits.height = 4;
  ddtest::BytesStream ok(testbmp::Make(fits));
  ASSERT_TRUE(dd_->SpSetPatternBmp(100, 1, ok.get(), 56, 60));
  const auto* p = dd_->Pattern(100);
  EXPECT_EQ(p->w, 8);
  EXPECT_EQ(p->h, 4);
  EXPECT_EQ(p->key.ToDWORD(), dd_->GetSpSurface(1)->PGet(56, 60) & 0xFFFFFF)
      << "keyed by its top-left pixel";
}

TEST_F(Sprites, FewerPagesForgetThePatternsOnThePagesGone) {
  for (int page = 0; page < 4; ++page) ASSERT_TRUE(dd_->SpSetPattern(200 + page, page, 0, 0, 4, 4));
  dd_->SetSpritePage(2);
  EXPECT_EQ(dd_->SpritePage(), 2);
  EXPECT_TRUE(dd_->Pattern(200)->used);
  EXPECT_TRUE(dd_->Pattern(201)->used);
  EXPECT_FALSE(dd_->Pattern(202)->used);
  EXPECT_FALSE(dd_->Pattern(203)->used);
  EXPECT_EQ(dd_->GetSpSurface(2), nullptr);
  dd_->SetSpritePage(17);
  EXPECT_EQ(dd_->SpritePage(), 2);
  dd_->SetSpritePage(3);
  EXPECT_NE(dd_->GetSpSurface(2), nullptr);
  // A page that cannot be made stops the count there.
  platform::SetDisplayFaultsForTesting({.refuseVideoMemory = true});
  // Three pages exist and the fourth is refused, so asking for six leaves three rather than none.
  dd_->SetSpritePage(6);
  EXPECT_EQ(dd_->SpritePage(), 3);
}

TEST_F(Sprites, AddingFindsTheFirstFreeSlotUntilThereIsNone) {
  ClearSprites();
  ASSERT_TRUE(dd_->SpSetSprite(0, 0, 0, 0, 0));
  EXPECT_EQ(dd_->SpAddSprite(1, 1, 0, 0), 1);
  dd_->SpClrSprite(0);
  EXPECT_EQ(dd_->SpAddSprite(1, 1, 0, 0), 0);
  EXPECT_EQ(dd_->SpAddSprite(1, 1, 0, 16), -1) << "priority out of range";
  // Fills the table. A refusal for another reason would end the loop too, so the next loop checks
  // that the slots really are full.
  while (dd_->SpAddSprite(0, 0, 0, 0) >= 0) {
  }
  for (int i = 0; i < TDDraw::kSprites; ++i) ASSERT_TRUE(dd_->Sprite(i)->used);
  EXPECT_EQ(dd_->SpAddSprite(0, 0, 0, 0), -1);
}

TEST_F(Sprites, TheScreenShowsWhatTheTwinDraws) {
  dd_->DrawingSurface()->BoxFill(0, 0, 319, 239, kBackground);
  // Sprites 3 and 1 overlap at equal priority, 9 lies beneath both, 7 is cut at the top left and 8
  // keeps 4 x 4 pixels at the bottom right, so order and clipping are compared in one picture.
  ASSERT_TRUE(dd_->SpSetSprite(3, 10, 10, 0, 5));
  ASSERT_TRUE(dd_->SpSetSprite(1, 14, 12, 1, 5));
  ASSERT_TRUE(dd_->SpSetSprite(7, -4, -4, 2, 1));
  ASSERT_TRUE(dd_->SpSetSprite(8, 316, 236, 3, 0));
  ASSERT_TRUE(dd_->SpSetSprite(9, 12, 11, 3, 9));
  dd_->SpriteShow();
  dd_->Flip();
  platform::StepHeadlessVBlank();
  platform::ShownImage shown;
  ASSERT_TRUE(platform::ReadShownImageForTesting(shown));
  auto twin = Twin(320, 240);
  int differing = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) differing += (twin->PGet(x, y) & 0xFFFFFF) != shown.At(x, y);
  EXPECT_EQ(differing, 0);
  // A fixed point, in case both pictures came out empty: (11, 11) is pixel (1, 1) of sprite 3 at
  // (10, 10), just left of where sprites 9 and 1 begin.
  EXPECT_EQ(shown.At(11, 11), PatternPixel(0, 1, 1));
}

TEST_F(Sprites, ShowingOrHidingPresentsTheWholeScreenInEveryBuffer) {
  ClearSprites();
  // A new device owes its three buffers the whole screen. Three empty presentations use that up,
  // so the copies counted below come from showing or hiding.
  for (int i = 0; i < 3; ++i) dd_->FlipModifyRect(RvRectSet());
  for (bool show : {true, false}) {
    platform::SetBlitLogForTesting(true);
    show ? dd_->SpriteShow() : dd_->SpriteHide();
    for (int i = 0; i < 4; ++i) {
      dd_->FlipModifyRect(RvRectSet());
      platform::StepHeadlessVBlank();
      const auto log = platform::BlitLogForTesting();
      platform::SetBlitLogForTesting(true);
      EXPECT_EQ(log.size(), i < 3 ? 1u : 0u) << (show ? "show " : "hide ") << i;
    }
  }
}

TEST_F(Sprites, MovingAShownSpriteMarksWhereItWasAndWhereItGoes) {
  dd_->SpriteShow();
  for (int i = 0; i < 3; ++i) dd_->FlipModifyRect(RvRectSet());
  ASSERT_TRUE(dd_->SpSetSprite(0, 20, 20, 0, 0));
  ASSERT_TRUE(dd_->SpMoveSprite(0, 100, 50));
  // The set of the buffer to be filled next holds 8 x 8 at (20, 20) and 8 x 8 at (100, 50), kept
  // as two rectangles; their union runs from (20, 20) to (108, 58).
  const RvRectSet& marked = dd_->DirtySet(dd_->BufferIndex());
  EXPECT_EQ(marked.AllUnionRect(), RvRect(20, 20, 108, 58));
  ASSERT_EQ(marked.size(), 2u);
}

TEST_F(Sprites, ALostPageIsRestoredAndItsOwnerToldBeforeDrawing) {
  std::vector<std::pair<TDSurface*, int>> told;
  dd_->SetOnSpriteRestore(
      DirectX::TSpriteRestoreEvent(nullptr, [&](TDSurface* s, int n) { told.emplace_back(s, n); }));
  // The restored page has undefined pixels, so the owner has to hear of it before the sprites are
  // drawn from it; the event carries the page and its number for that.
  dd_->GetSpSurface(2)->Surface()->SimulateLossForTesting();
  dd_->SpriteShow();
  dd_->FlipModifyRect(RvRectSet());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, dd_->GetSpSurface(2));
  EXPECT_EQ(told[0].second, 2);
  dd_->FlipModifyRect(RvRectSet());
  EXPECT_EQ(told.size(), 1u);
}

}  // namespace
