// Whole-area effects: tone, grey, sepia and negative in place over clipped
// corners, in every colour format, on system memory and on rows that lie
// top-down and bottom-up between canaries, against a per-pixel model; and the
// fills through an alpha plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "graphics/Rvrgbcopy.h"
#include "support/BufferKinds.h"

namespace {

using pixtest::FenceIntact;
using pixtest::Hash;
using pixtest::MakePlane;
using pixtest::Mem;
using pixtest::PixelMask;
using pixtest::RefusingBits;
using Grid = std::vector<std::uint32_t>;

auto MakeBits(Mem m, int w, int h, RvPixFormat f, bool mmx = true) { return pixtest::MakeBuffer(m, w, h, f, mmx); }

enum class Fx { Tone, Mono, Sepia, Negative };
constexpr std::uint32_t kTone = 0x12A04080;  // red 0xA0, green 0x40, blue 0x80, byte 3 0x12

// What one effect makes of one raw pixel: 16-bit pixels are widened to the
// three colour bytes, changed and narrowed back (their alpha bits become 0).
std::uint32_t Model(Fx fx, RvPixFormat f, bool mmx, std::uint32_t pixel) {
  const bool wide = f == pf24_888 || f == pf32_888 || f == pf32_8888;
  const std::uint32_t c = wide ? pixel : ConvertRGBfromProcTable[f](pixel);
  int ch[3] = {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)};
  std::uint32_t top = f == pf24_888 ? 0 : pixel & 0xFF000000u;
  switch (fx) {
    case Fx::Tone:
      for (int i = 0; i < 3; ++i) ch[i] = std::min(255, ch[i] * static_cast<int>((kTone >> (8 * i)) & 0xFF) / 128);
      if (mmx && FormatAndDepthTable[f] == 4)
        top = static_cast<std::uint32_t>(std::min(255u, (pixel >> 24) * (kTone >> 24) / 128)) << 24;
      break;
    case Fx::Mono: {
      const int g = (ch[0] + ch[1] + ch[2]) / 3;
      ch[0] = ch[1] = ch[2] = g;
      break;
    }
    case Fx::Sepia: {
      const int s = ch[0] + ch[1] + ch[2];
      ch[0] = (ch[0] + s) / 8;
      ch[1] = (ch[1] + s) / 5;
      ch[2] = (ch[2] + s) / 4;
      break;
    }
    case Fx::Negative:
      for (int& v : ch) v = 255 - v;
      break;
  }
  const std::uint32_t rgb = static_cast<std::uint32_t>(ch[0] | ch[1] << 8 | ch[2] << 16);
  if (wide) return rgb | top;
  return ConvertRGBtoProcTable[f](rgb) & 0xFFFF;
}

bool Apply(Fx fx, TLuRGBBits& b, int x1, int y1, int x2, int y2) {
  switch (fx) {
    case Fx::Tone: return b.ToneChange(x1, y1, x2, y2, kTone);
    case Fx::Mono: return b.Monochrome(x1, y1, x2, y2);
    case Fx::Sepia: return b.Sepia(x1, y1, x2, y2);
    case Fx::Negative: return b.Negative(x1, y1, x2, y2);
  }
  return false;
}

struct Corners {
  int x1, y1, x2, y2;
};

class Effects : public ::testing::TestWithParam<Mem> {};

INSTANTIATE_TEST_SUITE_P(Memory, Effects, ::testing::Values(Mem::System, Mem::TopDown, Mem::BottomUp));

// Each effect changes exactly the clipped inclusive rectangle by its formula
// and announces the whole buffer, also when nothing was left.
TEST_P(Effects, ChangeTheClippedCornersByTheirFormulas) {
  const std::vector<Corners> corners = {{1, 1, 5, 3},    {5, 3, 1, 1},     {-3, -2, 2, 1},       {4, 2, 40, 40},
                                        {0, 0, 8, 5},     {9, 0, 20, 5},    {-10, -10, -1, -1},   {3, 6, 3, 60},
                                        {2, 2, 2, 2},     {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {8, 5, 8, 5}};
  const RvPixFormat formats[] = {pf16_565, pf16_555, pf16_5551, pf16_4444, pf24_888, pf32_888, pf32_8888};
  for (bool mmx : {true, false})
    for (RvPixFormat f : formats)
      for (Fx fx : {Fx::Tone, Fx::Mono, Fx::Sepia, Fx::Negative})
        for (const Corners& c : corners) {
          SCOPED_TRACE("format " + std::to_string(f) + " effect " + std::to_string(static_cast<int>(fx)) + " corners " +
                       std::to_string(c.x1) + "," + std::to_string(c.y1) + " " + std::to_string(c.x2) + "," +
                       std::to_string(c.y2) + (mmx ? " mmx" : ""));
          auto b = MakeBits(GetParam(), 9, 6, f, mmx);
          const std::uint32_t mask = PixelMask(f);
          pixtest::Paint(*b, [&](int x, int y) { return Hash(x, y) & mask; });
          std::vector<RvRect> marks;
          b->SetOnChange(TNotifyEvent(nullptr, [&](TObject*) {
            RvRect r;
            b->GetModifiedRect(&r);
            marks.push_back(r);
          }));
          ASSERT_TRUE(Apply(fx, *b, c.x1, c.y1, c.x2, c.y2));
          const long long l = std::max(0, std::min(c.x1, c.x2)), r = std::min(8, std::max(c.x1, c.x2));
          const long long t = std::max(0, std::min(c.y1, c.y2)), bt = std::min(5, std::max(c.y1, c.y2));
          Grid want;
          for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) {
              const std::uint32_t p = Hash(x, y) & mask;
              want.push_back(x >= l && x <= r && y >= t && y <= bt ? Model(fx, f, mmx, p) : p);
            }
          ASSERT_EQ(pixtest::Pixels(*b), want);
          EXPECT_TRUE(FenceIntact(*b));
          EXPECT_FALSE(b->Locked());
          ASSERT_EQ(marks.size(), 1u);
          EXPECT_EQ(marks[0], RvRect(0, 0, 9, 6));
        }
}

TEST(Effect, EdgeValues) {
  auto b = MakeBits(Mem::BottomUp, 3, 1, pf24_888);
  b->PSet(0, 0, 0xFFFFFF);
  b->PSet(1, 0, 0x808080);
  b->PSet(2, 0, 0x000000);
  ASSERT_TRUE(b->Sepia(0, 0, 2, 0));
  EXPECT_EQ(b->PGet(0, 0), 0xFFCC7Fu);  // red 255, green 204, blue 127
  EXPECT_EQ(b->PGet(1, 0), 0x806640u);  // 128, 102, 64
  EXPECT_EQ(b->PGet(2, 0), 0u);

  auto m = MakeBits(Mem::TopDown, 1, 1, pf32_8888);
  m->PSet(0, 0, 0x7F1F140A);  // blue 10, green 20, red 31
  ASSERT_TRUE(m->Monochrome(0, 0, 0, 0));
  EXPECT_EQ(m->PGet(0, 0), 0x7F141414u);

  auto n = MakeBits(Mem::System, 2, 1, pf16_565);
  n->PSet(0, 0, 0xF800);
  n->PSet(1, 0, 0x1234);
  ASSERT_TRUE(n->Negative(0, 0, 1, 0));
  EXPECT_EQ(n->PGet(0, 0), 0x07FFu);
  EXPECT_EQ(n->PGet(1, 0), 0xEDCBu);
  for (RvPixFormat f : {pf24_888, pf32_888, pf32_8888}) {
    auto twice = MakeBits(Mem::BottomUp, 7, 3, f);
    pixtest::Paint(*twice, [&](int x, int y) { return Hash(x, y) & PixelMask(f); });
    const Grid before = pixtest::Pixels(*twice);
    ASSERT_TRUE(twice->Negative(0, 0, 6, 2));
    EXPECT_NE(pixtest::Pixels(*twice), before);
    ASSERT_TRUE(twice->Negative(6, 2, 0, 0));
    EXPECT_EQ(pixtest::Pixels(*twice), before);
  }

  // Byte 3 under the tone: scaled by the tone's byte 3 with the MMX flag (0
  // for the tones the game passes), kept without it.
  for (bool mmx : {true, false}) {
    auto t = MakeBits(Mem::TopDown, 2, 1, pf32_888, mmx);
    t->PSet(0, 0, 0xAAFFFFFF);
    t->PSet(1, 0, 0x55030201);
    ASSERT_TRUE(t->ToneChange(0, 0, 1, 0, 0x404040));
    EXPECT_EQ(t->PGet(0, 0), (mmx ? 0u : 0xAA000000u) | 0x7F7F7F);
    EXPECT_EQ(t->PGet(1, 0), (mmx ? 0u : 0x55000000u) | 0x010100);
  }
}

// Rows of every length up to a few vector widths, so that each step width
// and the single-pixel tail of the faster forms meet the formula.
TEST(Effect, EveryRowLengthFollowsTheFormula) {
  for (RvPixFormat f : {pf24_888, pf32_8888})
    for (Fx fx : {Fx::Sepia, Fx::Negative, Fx::Mono, Fx::Tone})
      for (int n = 1; n <= 40; ++n) {
        auto b = MakeBits(Mem::BottomUp, n + 2, 1, f);
        pixtest::Paint(*b, [&](int x, int y) { return Hash(x * 7 + n, y) & PixelMask(f); });
        ASSERT_TRUE(Apply(fx, *b, 1, 0, n, 0));
        for (int x = 0; x < n + 2; ++x) {
          const std::uint32_t p = Hash(x * 7 + n, 0) & PixelMask(f);
          ASSERT_EQ(b->PGet(x, 0), x >= 1 && x <= n ? Model(fx, f, true, p) : p) << "length " << n << " at " << x;
        }
        ASSERT_TRUE(FenceIntact(*b));
      }
}

TEST(Effect, FullScreenToneHalvesAndTheNeutralToneChangesNothing) {
  auto b = MakeBits(Mem::BottomUp, 1024, 576, pf24_888);
  pixtest::Paint(*b, [](int x, int y) { return Hash(x, y) & 0xFFFFFF; });
  int announced = 0;
  RvRect last;
  b->SetOnChange(TNotifyEvent(nullptr, [&](TObject*) {
    ++announced;
    b->GetModifiedRect(&last);
  }));
  const Grid before = pixtest::Pixels(*b);
  ASSERT_TRUE(b->ToneChange(0, 0, 1023, 575, 0x808080));
  EXPECT_EQ(pixtest::Pixels(*b), before);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(last, RvRect(0, 0, 1024, 576));
  ASSERT_TRUE(b->ToneChange(0, 0, 1023, 575, 0x404040));
  const Grid after = pixtest::Pixels(*b);
  for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], (before[i] >> 1) & 0x7F7F7F) << i;
  // Tone bytes above 0x80 brighten, saturating at 255.
  ASSERT_TRUE(b->ToneChange(0, 0, 0, 0, 0x00FF0100));
  const std::uint32_t p = after[0];
  EXPECT_EQ(b->PGet(0, 0), std::min(255u, ((p >> 16) & 0xFF) * 255 / 128) << 16 | (((p >> 8) & 0xFF) / 128) << 8);
}

TEST(Effect, RefusedBuffers) {
  TLuRGBBits none(nullptr);
  for (Fx fx : {Fx::Tone, Fx::Mono, Fx::Sepia, Fx::Negative}) EXPECT_FALSE(Apply(fx, none, 0, 0, 5, 5));
  // An 8-bit buffer has no colour format to work in.
  TLuRGBBits eight(nullptr);
  eight.SetBitDepth(bd8);
  eight.Create();
  for (Fx fx : {Fx::Tone, Fx::Mono, Fx::Sepia, Fx::Negative}) EXPECT_FALSE(Apply(fx, eight, 0, 0, 5, 5));
  RefusingBits locked;
  pixtest::Make(locked, 4, 4, pf24_888);
  locked.refuse = true;
  for (Fx fx : {Fx::Tone, Fx::Mono, Fx::Sepia, Fx::Negative}) EXPECT_FALSE(Apply(fx, locked, 0, 0, 3, 3));
}

// ---- Fills through a plane -------------------------------------------------------


TEST_P(Effects, AlphaFillLaysTheColourThroughThePlane) {
  for (RvPixFormat f : {pf16_565, pf24_888, pf32_8888}) {
    SCOPED_TRACE("format " + std::to_string(f));
    const std::uint32_t colour = f == pf16_565 ? 0xF81Fu : f == pf24_888 ? 0x00336699u : 0x80336699u;
    auto full = MakePlane(6, 4, [](int, int) { return 255; });
    auto b = MakeBits(GetParam(), 10, 6, f);
    pixtest::Paint(*b, [&](int x, int y) { return Hash(x, y) & PixelMask(f); });
    const Grid before = pixtest::Pixels(*b);
    std::vector<RvRect> marks;
    b->SetOnChange(TNotifyEvent(nullptr, [&](TObject*) {
      RvRect r;
      b->GetModifiedRect(&r);
      marks.push_back(r);
    }));
    // All 255: exactly the pixel value (its colour channels; byte 3 of a
    // pf32_8888 pixel is the buffer's). The plane is 6 x 4 and cuts the
    // 8 x 8 rectangle; (ax, ay) = (-5, 0) moves it 5 right and 5 narrower.
    ASSERT_TRUE(b->AlphaFill(1, 1, colour, -5, 0, 8, 8, full.get()));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        const std::uint32_t was = before[static_cast<size_t>(y * 10 + x)];
        const bool in = x >= 6 && x < 9 && y >= 1 && y < 5;
        const std::uint32_t keep = f == pf32_8888 ? 0xFF000000u : 0;
        EXPECT_EQ(b->PGet(x, y), in ? (colour & ~keep) | (was & keep) : was) << x << "," << y;
      }
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0], RvRect(6, 1, 9, 5));
    EXPECT_TRUE(FenceIntact(*b));

    // All 0: nothing changes, but the rectangle is still marked.
    const Grid filled = pixtest::Pixels(*b);
    auto empty = MakePlane(10, 6, [](int, int) { return 0; });
    marks.clear();
    ASSERT_TRUE(b->AlphaFill(0, 0, colour, 0, 0, 10, 6, empty.get()));
    EXPECT_EQ(pixtest::Pixels(*b), filled);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0], RvRect(0, 0, 10, 6));

    // The rate form: 0 changes nothing, 128 is AlphaFill, out of range fails.
    auto ramp = MakePlane(10, 6, [](int x, int y) { return x * 25 + y; });
    marks.clear();
    EXPECT_TRUE(b->AlphaFillRate(0, 0, colour, 0, 0, 10, 6, ramp.get(), 0));
    EXPECT_TRUE(marks.empty());
    EXPECT_FALSE(b->AlphaFillRate(0, 0, colour, 0, 0, 10, 6, ramp.get(), 200));
    EXPECT_FALSE(b->AlphaFillRate(0, 0, colour, 0, 0, 10, 6, ramp.get(), -1));
    EXPECT_EQ(pixtest::Pixels(*b), filled);
    auto twin = MakeBits(Mem::System, 10, 6, f);
    pixtest::Paint(*twin, [&](int x, int y) { return filled[static_cast<size_t>(y * 10 + x)]; });
    ASSERT_TRUE(b->AlphaFillRate(-2, 1, colour, 0, 0, 10, 6, ramp.get(), 128));
    ASSERT_TRUE(twin->AlphaFill(-2, 1, colour, 0, 0, 10, 6, ramp.get()));
    EXPECT_EQ(pixtest::Pixels(*b), pixtest::Pixels(*twin));
    // In between, a plane of 255 at rate 64 moves each channel half way.
    if (f == pf24_888) {
      auto black = MakeBits(GetParam(), 2, 1, f);
      ASSERT_TRUE(black->AlphaFillRate(0, 0, 0x00FEFEFE, 0, 0, 2, 1, full.get(), 64));
      EXPECT_EQ(black->PGet(1, 0), 0x007F7F7Fu);
    }
    // Wholly outside the plane or the buffer: true, nothing changes.
    ASSERT_TRUE(b->AlphaFill(0, 0, colour, 6, 0, 4, 4, full.get()));
    ASSERT_TRUE(b->AlphaFill(40, 0, colour, 0, 0, 4, 4, full.get()));
    ASSERT_TRUE(b->AlphaFill(0, 0, colour, INT_MIN, 0, INT_MAX, 4, full.get()));
    EXPECT_EQ(pixtest::Pixels(*b), pixtest::Pixels(*twin));
  }
  TLuRGBBits none(nullptr);
  TLuAlpha noPlane(nullptr);
  auto plane = MakePlane(2, 2, [](int, int) { return 9; });
  auto b = MakeBits(GetParam(), 2, 2, pf24_888);
  EXPECT_FALSE(none.AlphaFill(0, 0, 0, 0, 0, 2, 2, plane.get()));
  EXPECT_FALSE(b->AlphaFill(0, 0, 0, 0, 0, 2, 2, &noPlane));
  EXPECT_FALSE(b->AlphaFillRate(0, 0, 0, 0, 0, 2, 2, nullptr, 5));
}

}  // namespace
