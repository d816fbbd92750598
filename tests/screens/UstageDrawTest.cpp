// The stage's composition: layer 1 drawn into the stage picture whole or by
// its dirty rectangles, checked against a picture the test composes itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "support/StageFixture.h"

namespace {

using stagetest::StageTest;

std::uint32_t BackColour(int x, int y) {
  return transitiondata::Hash(static_cast<std::uint32_t>(x / 4), static_cast<std::uint32_t>(y / 4),
                              7) &
         0xFFFFFF;
}

// Pixel by pixel, 32 bits a pixel.
std::vector<std::uint32_t> Pixels(TLuRGBBits* b) {
  std::vector<std::uint32_t> out;
  out.reserve(static_cast<std::size_t>(b->Width()) * b->Height());
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) out.push_back(b->PGet(x, y));
  return out;
}

// A composed picture against the expected one: where the expected pixel is
// a blend, each channel may be off by the kernels' rounding (they blend by
// alpha / 256 or by 7 bits of it, and round down).
::testing::AssertionResult SamePicture(const std::vector<std::uint32_t>& actual,
                                       const std::vector<std::uint32_t>& expected,
                                       const std::vector<bool>& blended) {
  int differ = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const int tolerance = blended[i] ? 2 : 0;
    if (!stagetest::Near(actual[i], expected[i], tolerance)) {
      if (differ++ == 0) first = i;
    }
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  char text[96];
  std::snprintf(text, sizeof text, "%d pixels differ, the first at %zu,%zu: 0x%06X for 0x%06X",
                differ, first % 1024, first / 1024, actual[first] & 0xFFFFFFu,
                expected[first] & 0xFFFFFFu);
  return ::testing::AssertionFailure() << text;
}

class UstageDraw : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    folders.WriteBG("bg040.png", stagedata::Png(1024, 576, BackColour));
  }
  void WriteSprite(int id, int w, int h) {
    folders.WriteChar(stagedata::SpriteName(id), stagedata::Sprite(id, w, h));
  }
};

// A background and three overlapping sprites in priority row 1 (slot 3 at
// the bottom, then slot 2, then slot 8): the stage equals the background
// with each sprite blended over it through its alpha, in that order.
TEST_F(UstageDraw, ChangeStageComposesBackgroundAndSpritesInPriorityOrder) {
  struct Placed {
    int slot, id, w, h;
  } const sprites[] = {{3, 2, 300, 400}, {2, 1, 400, 500}, {8, 3, 200, 300}};  // in row 1's order
  for (const Placed& p : sprites) WriteSprite(p.id, p.w, p.h);
  TStageUnit& s = Stage();
  s.SetBG(40);
  TAvgCharTable table;
  for (const Placed& p : sprites) table.FShowId[p.slot] = p.id;
  s.SetCharTable(&table);
  s.SetPriority(1);
  EXPECT_FALSE(s.ChangeStage(0));

  std::vector<std::uint32_t> expected(1024 * 576);
  std::vector<bool> blended(expected.size(), false);
  for (int y = 0; y < 576; ++y)
    for (int x = 0; x < 1024; ++x)
      expected[static_cast<std::size_t>(y) * 1024 + x] = BackColour(x, y);
  for (const Placed& p : sprites) {
    int cx = 0, cy = 0;
    GetStagePos(SlotPosition(p.slot), cx, cy);
    const int left = cx - p.w / 2, top = cy - p.h + 576;
    for (int sy = 0; sy < p.h; ++sy)
      for (int sx = 0; sx < p.w; ++sx) {
        const int x = left + sx, y = top + sy;
        if (x < 0 || x >= 1024 || y < 0 || y >= 576) continue;
        const std::size_t i = static_cast<std::size_t>(y) * 1024 + x;
        const int a = stagedata::SpriteAlpha(sx, sy);
        const std::uint32_t src = stagedata::SpriteColour(p.id, sx, sy), dst = expected[i];
        if (a == 0) continue;
        std::uint32_t out = 0;
        for (int c = 0; c < 24; c += 8) {
          const int d = static_cast<int>((dst >> c) & 255), v = static_cast<int>((src >> c) & 255);
          out |= static_cast<std::uint32_t>(d + std::floor((v - d) * a / 255.0)) << c;
        }
        expected[i] = out;
        blended[i] = blended[i] || a != 255;
      }
  }
  EXPECT_TRUE(SamePicture(Pixels(s.StageImage()), expected, blended));
  // The whole stage is there for the frame step to present.
  RvRectSet dirty;
  s.StagePanel->GetModifiedRectSet(&dirty);
  EXPECT_TRUE(dirty.AllUnionRect().EqualRect(RvRect(0, 0, 1024, 576)));
  EXPECT_FALSE(s.BGPanel->GetModified());
}

// When a part shows another image, only its rectangle is marked, redrawn
// and handed on as dirty, and the picture is what a whole redraw gives.
TEST_F(UstageDraw, RedrawStageRectRedrawsOnlyTheChangedPart) {
  WriteSprite(1, 200, 300);
  folders.WriteChar("chr001.ini",
                    "[BASE]\nWIDTH=200\nHEIGHT=300\n"
                    "[IMG]\nID=0\nWIDTH=200\nHEIGHT=300\n"
                    "[IMG]\nID=1\nPOSX=20\nPOSY=20\nWIDTH=30\nHEIGHT=20\n"
                    "[IMG]\nID=2\nPOSX=100\nPOSY=200\nWIDTH=30\nHEIGHT=20\n"
                    "[ENTRY]\nID=0\nIMG_ID=0\n"
                    "[ENTRY]\nID=2\nPOSX=80\nPOSY=60\nIMG_ID=1\n");
  TStageUnit& s = Stage();
  s.SetBG(40);
  TAvgCharTable table;
  table.FShowId[4] = 1;
  s.SetCharTable(&table);
  s.ChangeStage(0);
  s.StagePanel->ClrModifyToChild();

  TLuRGBBits* image = s.StageImage();
  const std::uint32_t marker = 0xFF00FF;
  image->PSet(0, 0, marker);
  image->PSet(640, 276 + 100, marker);  // inside the sprite, outside the part
  s.ModifyPart(0, 4, 2);
  s.Chars(0, 4).part[2].imgId = 2;
  s.ModifyPart(0, 4, 2);
  s.RedrawStageRect();

  // Slot 4 stands at x 640: the sprite's left edge is 540, its top 276.
  const RvRect part(540 + 80, 276 + 60, 540 + 110, 276 + 80);
  RvRectSet dirty;
  s.StagePanel->GetModifiedRectSet(&dirty);
  EXPECT_TRUE(dirty.AllUnionRect().EqualRect(part));
  EXPECT_FALSE(s.BGPanel->GetModified());
  EXPECT_EQ(image->PGet(0, 0), marker);
  EXPECT_EQ(image->PGet(640, 376), marker);
  EXPECT_EQ(image->PGet(part.left, part.top), stagedata::SpriteColour(1, 100, 200))
      << "the part shows image 2, opaque there";

  // The blend kernels take the last pixels of a span by a formula of their
  // own, so a span that ends elsewhere may round a blended pixel otherwise.
  std::vector<std::uint32_t> byRect = Pixels(image);
  s.RedrawStage();
  const std::vector<std::uint32_t> whole = Pixels(image);
  byRect[0] = whole[0];
  byRect[376 * 1024 + 640] = whole[376 * 1024 + 640];
  std::vector<bool> blended(whole.size(), false);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 200; ++x) {
      const int a = stagedata::SpriteAlpha(x, y);
      if (a != 0 && a != 255) blended[static_cast<std::size_t>(276 + y) * 1024 + 540 + x] = true;
    }
  EXPECT_TRUE(SamePicture(byRect, whole, blended));

  // Nothing dirty: nothing is redrawn or handed on.
  s.StagePanel->ClrModifyToChild();
  image->PSet(0, 0, marker);
  s.RedrawStageRect();
  EXPECT_EQ(image->PGet(0, 0), marker);
  EXPECT_FALSE(s.StagePanel->GetModified());
}

// Draw levels: 128 through the alpha plane, below it the plane scaled, a
// picture without plane blended by the level; 0 draws nothing.
TEST(UstageDrawPart, LevelsScaleTheAlphaOrBlend) {
  TCharStat r;
  TLuRGBBits image(nullptr);
  image.SetBitDepth(bd32);
  image.Resize(4, 1);
  ASSERT_TRUE(image.Create());
  image.BoxFill(0, 0, 3, 0, 0xC8C8C8);
  TLuAlpha alpha(nullptr);
  alpha.Resize(4, 1);
  ASSERT_TRUE(alpha.Create());
  alpha.PSet(1, 0, 0);
  r.image = &image;
  r.alpha = &alpha;
  r.img[0] = TCharImg{0, 0, 4, 1};
  r.part[0].imgId = 0;
  TLuRGBBits dest(nullptr);
  dest.SetBitDepth(bd32);
  dest.Resize(4, 1);
  ASSERT_TRUE(dest.Create());
  auto draw = [&](int level) {
    dest.BoxFill(0, 0, 3, 0, 0x404040);
    TStageUnit::DrawPart(&r, &dest, 0, 0, 0, 0, 4, 1, level);
    return std::vector<std::uint32_t>{dest.PGet(0, 0), dest.PGet(1, 0)};
  };
  EXPECT_EQ(draw(128), (std::vector<std::uint32_t>{0xC8C8C8, 0x404040}));
  EXPECT_TRUE(stagetest::Near(draw(64)[0], 0x848484, 2));
  EXPECT_EQ(draw(64)[1], 0x404040u);
  EXPECT_EQ(draw(0), (std::vector<std::uint32_t>{0x404040, 0x404040}));
  alpha.Release();  // a plane object without values: the picture has no alpha
  EXPECT_EQ(draw(128), (std::vector<std::uint32_t>{0xC8C8C8, 0xC8C8C8}));
  EXPECT_TRUE(stagetest::Near(draw(64)[1], 0x848484, 1));
  r.image = nullptr;
  r.alpha = nullptr;
}

// Leaving characters and the quake draw only during a move and a quake;
// until then their handlers let the panels be.
TEST_F(UstageDraw, OutCharAndStageHandlersAnswerFalseOutsideAMoveAndAQuake) {
  TStageUnit& s = Stage();
  TLuRGBBits* image = s.StageImage();
  for (int slot = 0; slot < kStageSlots; ++slot) {
    ASSERT_TRUE(s.OutPanel(slot)->OnDraw);
    EXPECT_FALSE(s.OutPanel(slot)->OnDraw(s.OutPanel(slot), image, 0, 0, 0, 0, 16, 16));
    EXPECT_TRUE(s.CharPanel(slot)->OnDraw(s.CharPanel(slot), image, 0, 0, 0, 0, 16, 16));
  }
  EXPECT_FALSE(s.StagePanel->OnDraw(s.StagePanel, image, 0, 0, 0, 0, 1024, 576));
  // The stage panel puts its own picture when it is drawn as part of a tree.
  ShowBG(40);
  TLuRGBBits screen(nullptr);
  screen.SetBitDepth(bd32);
  screen.Resize(1024, 576);
  ASSERT_TRUE(screen.Create());
  s.StagePanel->Draw(&screen, 0, 0);
  EXPECT_EQ(screen.PGet(500, 300), BackColour(500, 300));
}

}  // namespace
