// Blends between buffers. The frame (checks, clipping of every source and
// plane, locks, what is marked) is tested by comparing each call with the
// same call on the rectangle clipped by hand, on buffers whose rows lie in
// system memory, top-down and bottom-up between canaries; the arithmetic by
// the cases that pin it (ends of the alpha range, the half blend, copies
// through full and empty planes).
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

using pixtest::Bits;
using pixtest::FenceIntact;
using pixtest::MakePlane;
using pixtest::Mem;
using pixtest::MemName;
using pixtest::RefusingBits;
using Grid = std::vector<std::uint32_t>;

std::unique_ptr<Bits<>> MakeBits(Mem m, int w, int h, RvPixFormat f, std::uint32_t salt, bool mmx = true) {
  auto b = pixtest::MakeBuffer(m, w, h, f, mmx);
  pixtest::PaintHash(*b, salt);
  return b;
}

// The rectangles each change marks, as OnChange sees them.
struct Marks {
  std::vector<RvRect> rects;
  void Watch(TLuRGBBits& b) {
    b.SetOnChange(TNotifyEvent(this, [this, &b](TObject*) {
      RvRect r;
      b.GetModifiedRect(&r);
      rects.push_back(r);
    }));
  }
};

// ---- The frame ----------------------------------------------------------------

// The buffers one call works on: a destination and two sources, all in their
// own formats, and a plane (smaller than the sources, so that it cuts too).
struct Scene {
  std::unique_ptr<Bits<>> dst, s1, s2;
  std::unique_ptr<TLuAlpha> plane;
};

struct Op {
  const char* name;
  RvPixFormat dst, s1, s2;
  // The call with the destination at (x, y), s1 read at (sx, sy), and s2 and
  // the plane read at (sx + 1, sy + 1) where the call takes them.
  std::function<bool(Scene&, int x, int y, int sx, int sy, int w, int h)> call;
  // What is read: s1 at (sx, sy); s2 and the plane at (sx + 1, sy + 1).
  bool readsS2, readsPlane;
};

const std::vector<Op>& Ops() {
  static const std::vector<Op> ops = {
      {"ConvertCopy", pf32_888, pf16_565, pf16_565,
       [](Scene& s, int x, int y, int sx, int sy, int w, int h) { return s.dst->ConvertCopy(x, y, s.s1.get(), sx, sy, w, h); },
       false, false},
      {"AlphaBlend2", pf32_888, pf32_8888, pf32_888,
       [](Scene& s, int x, int y, int sx, int sy, int w, int h) {
         return s.dst->AlphaBlend(x, y, s.s1.get(), sx, sy, s.s2.get(), sx + 1, sy + 1, w, h, 37);
       },
       true, false},
      {"AlphaBlendHalf16", pf16_555, pf16_5551, pf16_555,
       [](Scene& s, int x, int y, int sx, int sy, int w, int h) {
         return s.dst->AlphaBlend(x, y, s.s1.get(), sx, sy, s.s2.get(), sx + 1, sy + 1, w, h, 64);
       },
       true, false},
      {"AlphaBlendOnto", pf24_888, pf24_888, pf24_888,
       [](Scene& s, int x, int y, int sx, int sy, int w, int h) { return s.dst->AlphaBlend(x, y, s.s1.get(), sx, sy, w, h, 100); },
       false, false},
      {"SaturationAdd", pf24_888, pf24_888, pf24_888,
       [](Scene& s, int x, int y, int sx, int sy, int w, int h) { return s.dst->SaturationAdd(x, y, s.s1.get(), sx, sy, w, h); },
       false, false},
      {"SaturationSub", pf16_4444, pf16_4444, pf16_4444,
       [](Scene& s, int x, int y, int sx, int sy, int w, int h) { return s.dst->SaturationSub(x, y, s.s1.get(), sx, sy, w, h); },
       false, false},
      {"AlphaMaskPlane", pf16_565, pf24_888, pf24_888,
       [](Scene& s, int x, int y, int sx, int sy, int w, int h) {
         // The plane is read where the source is: give it the source's place.
         return s.dst->DrawAlphaMask(x, y, s.s2.get(), sx + 1, sy + 1, w, h, s.plane.get());
       },
       true, true},
      {"AlphaMaskOwn", pf24_888, pf32_8888, pf32_8888,
       [](Scene& s, int x, int y, int sx, int sy, int w, int h) { return s.dst->DrawAlphaMask(x, y, s.s1.get(), sx, sy, w, h); },
       false, false},
      {"AlphaMaskTwo", pf32_888, pf32_888, pf32_8888,
       [](Scene& s, int x, int y, int sx, int sy, int w, int h) {
         return s.dst->DrawAlphaMask(x, y, s.s1.get(), sx, sy, s.s2.get(), sx + 1, sy + 1, w, h, s.plane.get());
       },
       true, true},
      {"AlphaMaskTwo16", pf24_888, pf16_565, pf16_565,
       [](Scene& s, int x, int y, int sx, int sy, int w, int h) {
         return s.dst->DrawAlphaMask(x, y, s.s1.get(), sx, sy, s.s2.get(), sx + 1, sy + 1, w, h, s.plane.get());
       },
       true, true},
      {"DoubleAlphaMask", pf32_888, pf32_8888, pf32_8888,
       [](Scene& s, int x, int y, int sx, int sy, int w, int h) {
         return s.dst->DrawDoubleAlphaMask(x, y, s.s2.get(), sx + 1, sy + 1, w, h, s.plane.get(), 77);
       },
       true, true},
  };
  return ops;
}

struct Rect {
  int x, y, sx, sy, w, h;
};

// Sources are 9 x 7 and the plane 8 x 6 (read one pixel in), so every side
// of every reader is reached by some case.
const std::vector<Rect> kRects = {
    {2, 1, 1, 1, 5, 4},      // inside everything
    {0, 0, -3, 0, 6, 4},     // left of the sources
    {3, 2, 0, -2, 6, 5},     // above the sources
    {1, 1, 4, 2, 8, 8},      // past the right and bottom of the sources
    {7, 5, 0, 0, 8, 7},      // past the destination's right and bottom
    {-4, -2, 0, 0, 9, 7},    // left of and above the destination
    {0, 0, 12, 0, 4, 4},     // wholly outside the sources
    {0, 0, -5, 0, 5, 5},     // ends just where the sources begin
    {0, 0, 0, 0, 0, 5},      // empty
    {0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {INT_MAX - 3, 0, 0, 0, 9, 7},
    {INT_MIN, 0, 0, 0, 9, 7},
};

// The rectangle clipped by hand: every reader's rectangle against its bounds.
bool ClipByHand(const Op& op, Rect r, Rect& out) {
  long long l = 0, t = 0, rr = 0, b = 0;
  auto against = [&](long long px, long long py, long long bw, long long bh) {
    l = std::max(l, -px);
    t = std::max(t, -py);
    rr = std::max(rr, px + r.w - bw);
    b = std::max(b, py + r.h - bh);
  };
  const bool s1Read = std::string(op.name) != "AlphaMaskPlane" && std::string(op.name) != "DoubleAlphaMask";
  if (s1Read) against(r.sx, r.sy, 9, 7);
  if (op.readsS2) against(static_cast<long long>(r.sx) + 1, static_cast<long long>(r.sy) + 1, 9, 7);
  if (op.readsPlane) against(static_cast<long long>(r.sx) + 1, static_cast<long long>(r.sy) + 1, 8, 6);
  if (std::string(op.name) == "AlphaBlendOnto") against(r.x, r.y, 11, 8);  // the destination is the first source
  const long long w = r.w - l - rr, h = r.h - t - b, x = r.x + l, y = r.y + t;
  if (w < 1 || h < 1 || x > INT_MAX || y > INT_MAX) return false;
  out = Rect{static_cast<int>(x), static_cast<int>(y), static_cast<int>(r.sx + l), static_cast<int>(r.sy + t),
             static_cast<int>(w), static_cast<int>(h)};
  return true;
}

Scene MakeScene(const Op& op, Mem m, bool mmx) {
  Scene s;
  s.dst = MakeBits(m, 11, 8, op.dst, 1, mmx);
  s.s1 = MakeBits(m == Mem::System ? Mem::BottomUp : m, 9, 7, op.s1, 2);
  s.s2 = MakeBits(m == Mem::BottomUp ? Mem::TopDown : Mem::BottomUp, 9, 7, op.s2, 3);
  s.plane = MakePlane(8, 6, [](int x, int y) { return (x * 61 + y * 97) & 0xFF; });
  return s;
}

class BlendFrame : public ::testing::TestWithParam<Mem> {};

INSTANTIATE_TEST_SUITE_P(Memory, BlendFrame, ::testing::Values(Mem::System, Mem::TopDown, Mem::BottomUp),
                         [](const auto& info) { return std::string(MemName(info.param)); });

TEST_P(BlendFrame, EachCallEqualsTheCallOnItsClippedRectangle) {
  for (bool mmx : {true, false}) {
    for (const Op& op : Ops()) {
      for (const Rect& r : kRects) {
        SCOPED_TRACE(std::string(op.name) + " at " + std::to_string(r.x) + "," + std::to_string(r.y) + " from " +
                     std::to_string(r.sx) + "," + std::to_string(r.sy) + " size " + std::to_string(r.w) + "x" +
                     std::to_string(r.h) + (mmx ? " mmx" : " plain"));
        Scene a = MakeScene(op, GetParam(), mmx);
        Scene b = MakeScene(op, Mem::System, mmx);
        Marks marks;
        marks.Watch(*a.dst);
        ASSERT_TRUE(op.call(a, r.x, r.y, r.sx, r.sy, r.w, r.h));
        Rect c;
        std::vector<RvRect> want;
        if (ClipByHand(op, r, c)) {
          ASSERT_TRUE(op.call(b, c.x, c.y, c.sx, c.sy, c.w, c.h));
          const RvRect inBuffer = RvIntersectRect(
              RvRect(c.x, c.y, static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(c.x) + c.w)),
                     c.y + c.h),
              RvRect(0, 0, 11, 8));
          if (!inBuffer.IsRectEmpty()) want.push_back(inBuffer);
        }
        EXPECT_EQ(pixtest::Pixels(*a.dst), pixtest::Pixels(*b.dst));
        EXPECT_TRUE(FenceIntact(*a.dst));
        EXPECT_FALSE(a.s1->Locked());
        EXPECT_FALSE(a.s2->Locked());
        EXPECT_FALSE(a.dst->Locked());
        if (want.empty()) {
          // Nothing drawn: nothing (or only an empty rectangle) is announced.
          for (const RvRect& m : marks.rects) EXPECT_TRUE(m.IsRectEmpty());
        } else {
          ASSERT_EQ(marks.rects.size(), 1u);
          EXPECT_EQ(marks.rects[0], want[0]);
        }
      }
    }
  }
}

TEST_P(BlendFrame, RefusedLocksDrawNothingAndLeaveNothingLocked) {
  for (const Op& op : Ops()) {
    for (int refused : {1, 2}) {
      if (refused == 2 && !op.readsS2) continue;
      SCOPED_TRACE(std::string(op.name) + " refused by source " + std::to_string(refused));
      Scene s = MakeScene(op, GetParam(), true);
      auto r1 = std::make_unique<RefusingBits>();
      auto r2 = std::make_unique<RefusingBits>();
      for (auto* r : {r1.get(), r2.get()}) pixtest::Make(*r, 9, 7, r == r1.get() ? op.s1 : op.s2);
      (refused == 1 ? r1 : r2)->refuse = true;
      // The refusing buffers become the scene's sources.
      s.s1.reset(r1.release());
      s.s2.reset(r2.release());
      const Grid before = pixtest::Pixels(*s.dst);
      Marks marks;
      marks.Watch(*s.dst);
      const bool ok = op.call(s, 1, 1, 1, 1, 4, 4);
      const bool readsRefused = refused == 2 || (std::string(op.name) != "AlphaMaskPlane" && std::string(op.name) != "DoubleAlphaMask");
      if (!readsRefused) continue;
      EXPECT_FALSE(ok);
      EXPECT_EQ(pixtest::Pixels(*s.dst), before);
      EXPECT_TRUE(marks.rects.empty());
      EXPECT_FALSE(s.s1->Locked());
      EXPECT_FALSE(s.s2->Locked());
    }
  }
  // A refused destination lock.
  RefusingBits dst;
  pixtest::Make(dst, 4, 4, pf24_888);
  auto src = MakeBits(GetParam(), 4, 4, pf24_888, 5);
  dst.refuse = true;
  EXPECT_FALSE(dst.SaturationAdd(0, 0, src.get(), 0, 0, 4, 4));
  EXPECT_FALSE(src->Locked());
}

// ---- Checks and arithmetic ---------------------------------------------------------

TEST(Blends, BuffersPlanesAndFormatsAreChecked) {
  auto d32 = MakeBits(Mem::System, 6, 4, pf32_888, 1);
  auto s32 = MakeBits(Mem::TopDown, 6, 4, pf32_8888, 2);
  auto s24 = MakeBits(Mem::BottomUp, 6, 4, pf24_888, 3);
  auto s16 = MakeBits(Mem::System, 6, 4, pf16_565, 4);
  auto plane = MakePlane(6, 4, [](int, int) { return 128; });
  TLuRGBBits none(nullptr);
  TLuAlpha noPlane(nullptr);
  const Grid before = pixtest::Pixels(*d32);

  EXPECT_FALSE(d32->SaturationAdd(0, 0, s24.get(), 0, 0, 6, 4));  // 24 into 32: not compatible
  EXPECT_FALSE(d32->SaturationSub(0, 0, s16.get(), 0, 0, 6, 4));
  EXPECT_FALSE(d32->AlphaBlend(0, 0, s32.get(), 0, 0, s24.get(), 0, 0, 6, 4, 10));
  EXPECT_FALSE(d32->AlphaBlend(0, 0, s24.get(), 0, 0, 6, 4, 10));
  EXPECT_FALSE(d32->AlphaBlend(0, 0, s32.get(), 0, 0, 6, 4, 200));
  EXPECT_FALSE(d32->AlphaBlend(0, 0, s32.get(), 0, 0, 6, 4, -1));
  EXPECT_FALSE(d32->AlphaBlend(0, 0, s32.get(), 0, 0, s32.get(), 0, 0, 6, 4, 129));
  EXPECT_FALSE(d32->ConvertCopy(0, 0, &none, 0, 0, 6, 4));
  EXPECT_FALSE(d32->ConvertCopy(0, 0, nullptr, 0, 0, 6, 4));
  EXPECT_FALSE(d32->DrawAlphaMask(0, 0, s24.get(), 0, 0, 6, 4, &noPlane));
  EXPECT_FALSE(d32->DrawAlphaMask(0, 0, s24.get(), 0, 0, 6, 4, nullptr));
  EXPECT_FALSE(d32->DrawAlphaMask(0, 0, &none, 0, 0, 6, 4));
  EXPECT_FALSE(d32->DrawDoubleAlphaMask(0, 0, s24.get(), 0, 0, 6, 4, &noPlane, 0));
  EXPECT_FALSE(d32->DrawDoubleAlphaMask(0, 0, s24.get(), 0, 0, 6, 4, plane.get(), 129));
  EXPECT_FALSE(d32->DrawDoubleAlphaMask(0, 0, s24.get(), 0, 0, 6, 4, plane.get(), -5));
  // The second source of the two-source mask is read in the first one's
  // format: a narrower one would be read past its rows.
  EXPECT_FALSE(d32->DrawAlphaMask(0, 0, s32.get(), 0, 0, s24.get(), 0, 0, 6, 4, plane.get()));
  EXPECT_FALSE(d32->DrawAlphaMask(0, 0, s24.get(), 0, 0, s32.get(), 0, 0, 6, 4, plane.get()));
  EXPECT_FALSE(d32->DrawAlphaMask(0, 0, s32.get(), 0, 0, s32.get(), 0, 0, 6, 4, &noPlane));
  EXPECT_EQ(pixtest::Pixels(*d32), before);
  EXPECT_TRUE(d32->DrawAlphaMask(0, 0, d32.get(), 0, 0, s32.get(), 0, 0, 6, 4, plane.get()));  // 888 with 8888
  EXPECT_FALSE(none.ConvertCopy(0, 0, s32.get(), 0, 0, 6, 4));
  EXPECT_FALSE(none.DrawAlphaMask(0, 0, s32.get(), 0, 0, 6, 4));

  std::vector<unsigned char> indices(24, 1);
  RGBQUAD palette[256] = {};
  EXPECT_FALSE(d32->IndexColorCopy(0, 0, nullptr, palette, 0, 0, 6, 4, 6));
  EXPECT_FALSE(d32->IndexColorCopy(0, 0, indices.data(), nullptr, 0, 0, 6, 4, 6));
  EXPECT_FALSE(none.IndexColorCopy(0, 0, indices.data(), palette, 0, 0, 6, 4, 6));
}

TEST(Blends, ConstantAlphaEnds) {
  for (Mem m : {Mem::System, Mem::BottomUp}) {
    auto d = MakeBits(m, 6, 4, pf32_888, 1);
    auto s = MakeBits(Mem::TopDown, 6, 4, pf32_888, 2);
    auto drawn = MakeBits(Mem::System, 6, 4, pf32_888, 1);
    ASSERT_TRUE(drawn->Draw(1, 1, s.get(), 0, 0, 4, 3));
    const Grid before = pixtest::Pixels(*d);
    EXPECT_TRUE(d->AlphaBlend(1, 1, s.get(), 0, 0, 4, 3, 0));
    EXPECT_EQ(pixtest::Pixels(*d), before);
    EXPECT_TRUE(d->AlphaBlend(1, 1, s.get(), 0, 0, 4, 3, 128));
    EXPECT_EQ(pixtest::Pixels(*d), pixtest::Pixels(*drawn));
    EXPECT_FALSE(d->AlphaBlend(1, 1, s.get(), 0, 0, 4, 3, 200));
    EXPECT_EQ(pixtest::Pixels(*d), pixtest::Pixels(*drawn));

    // The two-source ends are Draw of either source, which refuses a
    // rectangle outside its source.
    auto t = MakeBits(Mem::System, 6, 4, pf32_888, 3);
    ASSERT_TRUE(d->AlphaBlend(0, 0, s.get(), 0, 0, t.get(), 0, 0, 6, 4, 0));
    EXPECT_EQ(pixtest::Pixels(*d), pixtest::Pixels(*s));
    ASSERT_TRUE(d->AlphaBlend(0, 0, s.get(), 0, 0, t.get(), 0, 0, 6, 4, 128));
    EXPECT_EQ(pixtest::Pixels(*d), pixtest::Pixels(*t));
    EXPECT_FALSE(d->AlphaBlend(0, 0, s.get(), 1, 0, t.get(), 0, 0, 6, 4, 0));

    // 64 is the per-channel floor of the average, by the half kernel.
    ASSERT_TRUE(d->AlphaBlend(0, 0, s.get(), 0, 0, t.get(), 0, 0, 6, 4, 64));
    const Grid a = pixtest::Pixels(*s), b = pixtest::Pixels(*t), r = pixtest::Pixels(*d);
    for (size_t i = 0; i < r.size(); ++i)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ((r[i] >> (8 * c)) & 0xFF, (((a[i] >> (8 * c)) & 0xFF) + ((b[i] >> (8 * c)) & 0xFF)) / 2);
  }
}

TEST(Blends, ConvertCopyConvertsEveryPixelAndCutsTheLeft) {
  auto src = MakeBits(Mem::BottomUp, 16, 3, pf16_565, 7);
  auto dst = MakeBits(Mem::TopDown, 20, 3, pf32_888, 0);
  pixtest::Paint(*dst, [](int, int) { return 0x00ABCDEFu; });
  ASSERT_TRUE(dst->ConvertCopy(0, 0, src.get(), -10, 0, 16, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) {
      const std::uint32_t want = x >= 10 && x < 16 ? RGBfrom16_565(src->PGet(x - 10, y)) : 0x00ABCDEFu;
      EXPECT_EQ(dst->PGet(x, y), want) << x << "," << y;
    }
  EXPECT_TRUE(FenceIntact(*dst));
}

TEST(Blends, AlphaMaskThroughPlanesAndOwnAlpha) {
  for (bool mmx : {true, false}) {
    SCOPED_TRACE(mmx ? "mmx" : "plain");
    auto src = MakeBits(Mem::BottomUp, 8, 6, pf24_888, 2);
    // A plane of 255 copies the source converted; a plane of 0 keeps the
    // destination; only the part the plane covers is drawn.
    auto full = MakePlane(5, 4, [](int, int) { return 255; });
    auto d = MakeBits(Mem::TopDown, 8, 6, pf16_565, 1, mmx);
    auto want = MakeBits(Mem::System, 8, 6, pf16_565, 1, mmx);
    ASSERT_TRUE(d->DrawAlphaMask(0, 0, src.get(), 0, 0, 8, 6, full.get()));
    ASSERT_TRUE(want->ConvertCopy(0, 0, src.get(), 0, 0, 5, 4));
    EXPECT_EQ(pixtest::Pixels(*d), pixtest::Pixels(*want));
    auto empty = MakePlane(8, 6, [](int, int) { return 0; });
    ASSERT_TRUE(d->DrawAlphaMask(0, 0, src.get(), 0, 0, 8, 6, empty.get()));
    EXPECT_EQ(pixtest::Pixels(*d), pixtest::Pixels(*want));

    // The own-alpha form of a source without alpha is ConvertCopy.
    auto d2 = MakeBits(Mem::BottomUp, 8, 6, pf32_888, 4, mmx);
    auto w2 = MakeBits(Mem::System, 8, 6, pf32_888, 4, mmx);
    ASSERT_TRUE(d2->DrawAlphaMask(-1, 2, src.get(), 0, 0, 8, 6));
    ASSERT_TRUE(w2->ConvertCopy(-1, 2, src.get(), 0, 0, 8, 6));
    EXPECT_EQ(pixtest::Pixels(*d2), pixtest::Pixels(*w2));

    // A pf32_8888 source blends by its own alpha byte: 255 takes, 0 keeps.
    auto own = MakeBits(Mem::TopDown, 3, 1, pf32_8888, 0);
    own->PSet(0, 0, 0xFF102030);
    own->PSet(1, 0, 0x00102030);
    own->PSet(2, 0, 0xFF000000 | 0x00C0C0C0);
    auto d3 = MakeBits(Mem::BottomUp, 3, 1, pf24_888, 0, mmx);
    pixtest::Paint(*d3, [](int, int) { return 0x00404040u; });
    ASSERT_TRUE(d3->DrawAlphaMask(0, 0, own.get(), 0, 0, 3, 1));
    EXPECT_EQ(d3->PGet(0, 0), 0x00102030u);
    EXPECT_EQ(d3->PGet(1, 0), 0x00404040u);
    EXPECT_EQ(d3->PGet(2, 0), 0x00C0C0C0u);

    // The two-source form: plane 0 gives s1, 255 gives s2, read at s2's place.
    auto s1 = MakeBits(Mem::System, 6, 2, pf32_888, 11);
    auto s2 = MakeBits(Mem::BottomUp, 7, 2, pf32_8888, 12);
    auto rule = MakePlane(7, 2, [](int x, int) { return x < 4 ? 0 : 255; });
    auto d4 = MakeBits(Mem::TopDown, 6, 2, pf32_888, 13, mmx);
    ASSERT_TRUE(d4->DrawAlphaMask(0, 0, s1.get(), 0, 0, s2.get(), 1, 0, 6, 2, rule.get()));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x) {
        const std::uint32_t w = x + 1 < 4 ? s1->PGet(x, y) : s2->PGet(x + 1, y);
        // Byte 3 of the destination is the first source's.
        EXPECT_EQ(d4->PGet(x, y) & 0xFFFFFF, w & 0xFFFFFF) << x;
      }
  }
}

TEST(Blends, DoubleAlphaMaskEnds) {
  auto src = MakeBits(Mem::TopDown, 6, 4, pf32_8888, 2);
  auto plane = MakePlane(6, 4, [](int x, int y) { return x * 50 + y; });
  auto d = MakeBits(Mem::BottomUp, 6, 4, pf32_888, 1);
  auto want = MakeBits(Mem::System, 6, 4, pf32_888, 1);
  const Grid before = pixtest::Pixels(*d);
  Marks marks;
  marks.Watch(*d);
  EXPECT_TRUE(d->DrawDoubleAlphaMask(0, 0, src.get(), 0, 0, 6, 4, plane.get(), 0));
  EXPECT_EQ(pixtest::Pixels(*d), before);
  EXPECT_TRUE(marks.rects.empty());
  ASSERT_TRUE(d->DrawDoubleAlphaMask(0, 0, src.get(), 0, 0, 6, 4, plane.get(), 128));
  ASSERT_TRUE(want->DrawAlphaMask(0, 0, src.get(), 0, 0, 6, 4, plane.get()));
  EXPECT_EQ(pixtest::Pixels(*d), pixtest::Pixels(*want));
  // In between, each alpha counts as a * rate / 255 out of 128: a plane of
  // 255 at rate 64 halves the difference.
  auto full = MakePlane(6, 4, [](int, int) { return 255; });
  auto d2 = MakeBits(Mem::TopDown, 6, 4, pf24_888, 0);
  pixtest::Paint(*d2, [](int, int) { return 0x00000000u; });
  auto white = MakeBits(Mem::System, 6, 4, pf24_888, 0);
  pixtest::Paint(*white, [](int, int) { return 0x00FEFEFEu; });
  ASSERT_TRUE(d2->DrawDoubleAlphaMask(0, 0, white.get(), 0, 0, 6, 4, full.get(), 64));
  EXPECT_EQ(d2->PGet(3, 2), 0x007F7F7Fu);
}

TEST(Blends, IndexColorCopy) {
  RGBQUAD palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = RGBQUAD{static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 7, 0};
  std::vector<unsigned char> indices(10 * 4);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<unsigned char>(i * 3);
  auto d = MakeBits(Mem::BottomUp, 5, 3, pf24_888, 0);
  Marks marks;
  marks.Watch(*d);
  ASSERT_TRUE(d->IndexColorCopy(1, 0, indices.data(), palette, 2, 1, 3, 2, 10));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const RGBQUAD q = palette[indices[static_cast<size_t>((y + 1) * 10 + x + 2)]];
      EXPECT_EQ(d->PGet(x + 1, y), RvRGB(q).ToDWORD());
    }
  ASSERT_EQ(marks.rects.size(), 1u);
  EXPECT_EQ(marks.rects[0], RvRect(1, 0, 4, 2));
  EXPECT_TRUE(FenceIntact(*d));
}

}  // namespace
