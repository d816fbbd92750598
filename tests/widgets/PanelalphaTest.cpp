// Panels that put their pictures through an alpha plane or the picture's own
// alpha, and whose planes decide where the pointer passes through.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/Lurgbbits.h"
#include "support/PanelFixture.h"
#include "widgets/Lurgbpanel.h"

namespace {

using paneltest::EventLog;
using paneltest::MakeBits;

std::unique_ptr<TLuAlpha> MakePlane(int w, int h, unsigned char v) {
  auto a = std::make_unique<TLuAlpha>(nullptr);
  a->SetWidth(w);
  a->SetHeight(h);
  if (!a->Create()) return nullptr;
  a->Fill(v);
  return a;
}

class PanelAlpha : public paneltest::DrawScene {};

TEST_F(PanelAlpha, DrawsThroughThePlaneOfTheDrawnBlock) {
  // A strip of two blocks of 10 x 10, and a plane laid out the same way:
  // block 0 opaque on its left half, block 1 opaque on its bottom half.
  auto strip = MakeBits(10, 20, 0x00C08040);
  auto plane = MakePlane(10, 20, 0);
  plane->BoxFill(0, 0, 4, 9, 255);
  plane->BoxFill(0, 15, 9, 19, 255);
  plane->BoxFill(9, 0, 9, 0, 128);  // one half-covered pixel
  TLuRGBPanel* a = Make("A", root, 5, 5, 10, 10);
  a->SetImage(strip.get());
  a->SetNumBlock(2);
  a->SetAlpha(plane.get());
  a->SetMaskMode(mmAlpha);
  ASSERT_TRUE(root->AllCreate());
  ASSERT_TRUE(root->Draw(dest.get()));
  EXPECT_EQ(At(5, 5), 0x00C08040u);
  EXPECT_EQ(At(9, 14), 0x00C08040u);
  EXPECT_EQ(At(10, 5), 0x00101010u);  // alpha 0: the root shows
  EXPECT_EQ(At(14, 14), 0x00101010u);
  const std::uint32_t half = At(14, 5);  // between the root and the picture, channel by channel
  for (int c = 0; c < 3; ++c) {
    const unsigned v = (half >> (8 * c)) & 0xFF, lo = 0x10, hi = (0x00C08040u >> (8 * c)) & 0xFF;
    EXPECT_GT(v, std::min(lo, hi));
    EXPECT_LT(v, std::max(lo, hi));
  }

  // The second block is read from the plane's second block.
  a->SetBlockIndex(1);
  EXPECT_TRUE(root->Update(dest.get()));
  EXPECT_EQ(At(5, 5), 0x00101010u);
  EXPECT_EQ(At(14, 9), 0x00101010u);
  EXPECT_EQ(At(5, 10), 0x00C08040u);
  EXPECT_EQ(At(14, 14), 0x00C08040u);

  // A plane that is not made makes the blend and so the draw fail; the rest
  // of the tree is still drawn.
  TLuAlpha none(nullptr);
  a->SetAlpha(&none);
  dest->LuBoxFill(0, 0, 39, 29, 0x00EEEEEE);
  EXPECT_FALSE(root->Draw(dest.get()));
  EXPECT_EQ(At(0, 0), 0x00101010u);
}

TEST_F(PanelAlpha, APictureWithItsOwnAlphaNeedsNoPlane) {
  TLuRGBBits sprite(nullptr);
  sprite.SetPixFormat(pf32_8888);
  sprite.SetWidth(4);
  sprite.SetHeight(2);
  ASSERT_TRUE(sprite.Create());
  sprite.LuBoxFill(0, 0, 1, 1, 0xFF2040C0);  // left half opaque
  sprite.LuBoxFill(2, 0, 3, 1, 0x002040C0);  // right half clear
  TLuRGBPanel* a = Make("A", root, 1, 1, 4, 2);
  a->SetImage(&sprite);
  a->SetMaskMode(mmAlpha);
  ASSERT_TRUE(root->AllCreate());
  ASSERT_TRUE(root->Draw(dest.get()));
  EXPECT_EQ(At(1, 1), 0x002040C0u);
  EXPECT_EQ(At(4, 2), 0x00101010u);
  // A plane, once set, takes over from the picture's own alpha.
  auto plane = MakePlane(4, 2, 255);
  a->SetAlpha(plane.get());
  ASSERT_TRUE(root->Update(dest.get()));
  EXPECT_EQ(At(4, 2), 0x002040C0u);
}

TEST_F(PanelAlpha, ThePlaneDecidesWherePressesPassThrough) {
  TLuRGBPanel* under = Make("U", root, 0, 0, 40, 30);
  TLuRGBPanel* a = Make("A", root, 10, 10, 20, 10);
  auto strip = MakeBits(10, 20, 0x00336699);
  auto plane = MakePlane(10, 20, 255);
  plane->BoxFill(0, 0, 4, 9, 0);  // block 0: left half clear
  plane->BoxFill(5, 10, 9, 19, 0);  // block 1: right half clear
  a->SetImage(strip.get());
  a->SetNumBlock(2);
  a->SetAlpha(plane.get());
  a->SetMaskMode(mmAlpha);
  a->SetMouseTrans(true);
  ASSERT_TRUE(root->AllCreate());
  EventLog log;
  for (TLuRGBPanel* p : {root, under, a}) log.Attach(p);

  EXPECT_TRUE(a->PosIsTrans(2, 5));
  EXPECT_FALSE(a->PosIsTrans(7, 5));
  EXPECT_TRUE(a->PosIsTrans(15, 5));  // outside the plane reads 0
  // Which panel takes a press (and the click of its release).
  auto press = [&](int x, int y) {
    root->MouseDown(mbLeft, {}, x, y);
    root->MouseUp(mbLeft, {}, x, y);
    std::string clicks;
    for (const std::string& e : log.entries)
      if (e.rfind("Click(", 0) == 0) clicks += e;
    log.entries.clear();
    return clicks;
  };
  EXPECT_EQ(press(12, 15), "Click(U)");
  EXPECT_EQ(press(17, 15), "Click(A)");

  // The drawn block decides, and mmCustom tests the plane as well.
  a->SetBlockIndex(1);
  EXPECT_FALSE(a->PosIsTrans(2, 5));
  EXPECT_TRUE(a->PosIsTrans(7, 5));
  EXPECT_EQ(press(17, 15), "Click(U)");
  a->SetMaskMode(mmCustom);
  EXPECT_TRUE(a->PosIsTrans(7, 5));
  // Without MouseTrans, or without a plane, nothing is transparent there.
  a->SetAlpha(nullptr);
  EXPECT_FALSE(a->PosIsTrans(7, 5));
  a->SetAlpha(plane.get());
  EXPECT_EQ(press(12, 15), "Click(A)");
  a->SetMouseTrans(false);
  EXPECT_FALSE(a->PosIsTrans(7, 5));
  EXPECT_EQ(press(17, 15), "Click(A)");
}

}  // namespace
