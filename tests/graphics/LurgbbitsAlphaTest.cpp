// The alpha plane: memory and guard, points, corner forms, raw rows in and
// out, plane-to-plane blends and the rule wipe, loading from bitmaps, and the
// composition of two planes. The drawing operations run on system memory and
// on bitmap memory in both row orders, against a model of the values.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "graphics/Lurgbdib.h"
#include "platform/Component.h"
#include "support/BmpFixture.h"
#include "support/PictureStreams.h"

namespace {

using Values = std::vector<unsigned char>;

// A plane whose kernel family the test chooses.
template <class Base>
class Plane : public Base {
 public:
  Plane() : Base(nullptr) {}
  // Base is a template parameter, so the inherited member is found only when named through this.
  void SetMMX(bool on) { this->mmx_ = on; }
};

// Goes through PGet row by row from the top, so the result does not depend on pitch or on the
// order of rows in memory. That lets one model serve every kind of plane.
Values Read(const TLuAlpha& a) {
  Values v;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) v.push_back(a.PGet(x, y));
  return v;
}

// Writes f(x, y) into every value.
void Paint(TLuAlpha& a, const std::function<int(int, int)>& f) {
  // The cast keeps the low 8 bits of f, so a pattern may run past 255.
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) a.PSet(x, y, static_cast<unsigned char>(f(x, y)));
}

// The values of a plane as a model the tests change alongside it.
struct Model {
  int w, h;
  Values v;
  // Does no range check of its own; callers ask in() first.
  unsigned char& at(int x, int y) { return v[static_cast<size_t>(y * w + x)]; }
  bool in(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

Model ModelOf(const TLuAlpha& a) { return Model{a.Width(), a.Height(), Read(a)}; }

// Bitmap rows are padded to 4 bytes: the padding stays 0 whatever is drawn.
bool PaddingIntact(const TLuAlpha& a) {
  // A system-memory plane, or a bitmap plane without a section, has no padding to check and counts
  // as intact.
  auto* dib = dynamic_cast<const TLuAlphaDib*>(&a);
  if (!dib || !dib->Section()) return true;
  const TLuDibSection& s = *dib->Section();
  // A row 19 wide takes 20 bytes, so one padding byte is checked per row. The loop walks rows in
  // memory order, which is fine for both directions because it visits them all.
  for (int r = 0; r < a.Height(); ++r)
    for (int i = a.Width(); i < s.RowBytes(); ++i)
      if (s.Memory()[static_cast<size_t>(r) * s.RowBytes() + i] != 0) return false;
  return true;
}

// ---- Memory, guard, points ----------------------------------------------------

TEST(AlphaPlane, CreateResizeAndRelease) {
  // Before Create the plane has a size but no memory: reads give 0 and writes are refused.
  TLuAlpha a(nullptr);
  EXPECT_FALSE(a.Created());
  EXPECT_EQ(a.Width(), 640);
  EXPECT_EQ(a.Height(), 480);
  EXPECT_EQ(a.PGet(0, 0), 0);
  EXPECT_FALSE(a.PSet(0, 0, 1));
  ASSERT_TRUE(a.Create());
  EXPECT_EQ(a.Pitch(), 640);
  EXPECT_FALSE(a.Create());
  EXPECT_EQ(Read(a), Values(640 * 480, 255));
  // The guard lies right behind the last row.
  for (size_t i = 0; i < TLuAlpha::kGuardBytes; ++i) EXPECT_EQ(a.Bits()[640 * 480 + i], 0x55);

  EXPECT_FALSE(a.Resize(0, 10));
  EXPECT_FALSE(a.Resize(10, -1));
  // Resizing a created plane does not keep its contents; the 9s are replaced by the initial 255.
  a.Fill(9);
  ASSERT_TRUE(a.Resize(20, 10));
  EXPECT_EQ(Read(a), Values(200, 255));
  a.Release();
  EXPECT_FALSE(a.Created());
  EXPECT_EQ(a.Width(), 20);
  a.Release();  // nothing
  ASSERT_TRUE(a.Resize(7, 3));  // not created: only the size
  EXPECT_FALSE(a.Created());
  EXPECT_EQ(a.Width() * a.Height(), 21);

  // The pointer is preset to a known address, so the refused GetDC can be seen to leave it
  // untouched.
  void* dc = &a;
  EXPECT_FALSE(a.GetDC(&dc));
  EXPECT_EQ(dc, &a);
  EXPECT_TRUE(a.ReleaseDC(nullptr));
  a.SetID("0123456789abcdefXYZ");
  // An ID is exactly 16 characters: longer text is cut and shorter text filled with zeros. The
  // explicit length is needed because the expected strings hold embedded zeros.
  EXPECT_EQ(a.GetID(), AnsiString("0123456789abcdef", 16));
  a.SetID("ab");
  EXPECT_EQ(a.GetID(), AnsiString("ab\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST(AlphaPlane, ChangedGuardIsReportedOnceAndTheMemoryStillFreed) {
  std::vector<TObject*> senders;
  // The handler keeps a reference to the local senders, so it has to be removed before this test
  // returns.
  SetOnAlphaBufferOverRun(TNotifyEvent(nullptr, [&](TObject* s) { senders.push_back(s); }));
  // Both ways of giving up the old memory, Release and Resize, must look at the guard.
  for (bool resize : {false, true}) {
    senders.clear();
    TLuAlpha a(nullptr);
    a.SetWidth(4);
    a.SetHeight(3);
    ASSERT_TRUE(a.Create());
    EXPECT_FALSE(a.CheckBufferOverRun());
    // 4 * 3 values occupy bytes 0 to 11, so byte 12 is the first one of the guard.
    a.Bits()[12] = 0;  // the byte just past the last row
    if (resize)
      EXPECT_TRUE(a.Resize(5, 5));
    else
      a.Release();
    // The finding outlives the damaged memory: it is still true after that block has been released
    // or replaced.
    EXPECT_TRUE(a.CheckBufferOverRun());
    EXPECT_EQ(senders, std::vector<TObject*>{&a});
    // Releasing again, which after a resize frees the new block, must not report a second time.
    a.Release();
    EXPECT_EQ(senders.size(), 1u);
  }
  SetOnAlphaBufferOverRun(TNotifyEvent());
}

TEST(AlphaPlane, PointsOutsideAreRefused) {
  TLuAlpha a(nullptr);
  a.SetWidth(5);
  a.SetHeight(4);
  ASSERT_TRUE(a.Create());
  EXPECT_EQ(a.PGet(-1, 0), 0);
  EXPECT_EQ(a.PGet(0, 4), 0);
  // x equal to the width is the first column outside; (4, 3) below is the last point inside.
  EXPECT_FALSE(a.PSet(a.Width(), 0, 7));
  EXPECT_FALSE(a.PSet(0, -1, 7));
  EXPECT_TRUE(a.PSet(4, 3, 7));
  EXPECT_EQ(a.PGet(4, 3), 7);
}

TEST(AlphaPlane, PublishesItsSize) {
  const platform::TClassInfo* info = platform::FindClass("TLuAlpha");
  ASSERT_NE(info, nullptr);
  TComponent owner(nullptr);
  // The plane is made by class name with owner as its owner, so the test does not delete it
  // itself.
  auto* a = dynamic_cast<TLuAlpha*>(info->Create(&owner));
  ASSERT_NE(a, nullptr);
  // Sizes are written through the published property and read back both by the accessor and by the
  // property, so the two must reach the same value.
  info->FindProperty("Width")->setInt(a, 33);
  info->FindProperty("Height")->setInt(a, 7);
  EXPECT_EQ(a->Width(), 33);
  EXPECT_EQ(info->FindProperty("Height")->getInt(a), 7);
  ASSERT_NE(platform::FindClass("TLuAlphaDib"), nullptr);
  EXPECT_TRUE(platform::FindClass("TLuAlphaDib")->InheritsFrom(info));
}

// ---- Drawing on every kind of memory -------------------------------------------

enum class Kind { System, BottomUp, TopDown };

// Returns a created plane with a known pattern, or null if Create fails, which callers have to
// check. The kernel choice and the row direction are set before the memory is made.
std::unique_ptr<TLuAlpha> MakePlane(Kind kind, int w, int h, bool mmx = true) {
  std::unique_ptr<TLuAlpha> a;
  if (kind == Kind::System) {
    auto p = std::make_unique<Plane<TLuAlpha>>();
    p->SetMMX(mmx);
    a = std::move(p);
  } else {
    auto p = std::make_unique<Plane<TLuAlphaDib>>();
    p->SetMMX(mmx);
    p->SetDirection(kind == Kind::TopDown ? ddTopDown : ddBottomUp);
    a = std::move(p);
  }
  a->SetWidth(w);
  a->SetHeight(h);
  if (!a->Create()) return nullptr;
  // Neighbours differ in both directions: (0, 0) is 3, (1, 0) is 40 and (0, 1) is 14. A result
  // shifted by one row or column therefore does not match.
  Paint(*a, [](int x, int y) { return (x * 37 + y * 11 + 3) & 0xFF; });
  return a;
}

class PlaneDraw : public ::testing::TestWithParam<Kind> {};

// Runs each PlaneDraw test three times, once per kind of memory.
INSTANTIATE_TEST_SUITE_P(Memory, PlaneDraw, ::testing::Values(Kind::System, Kind::BottomUp, Kind::TopDown));

TEST_P(PlaneDraw, BoxesTonesAndLines) {
  auto a = MakePlane(GetParam(), 19, 13);
  ASSERT_TRUE(a);
  Model m = ModelOf(*a);
  // Corners in any order, clipped to the plane; a box wholly outside is no failure.
  struct Box {
    // Both corners belong to the box.
    int x1, y1, x2, y2;
  };
  for (Box b : {Box{10, 10, 5, 5}, Box{-4, 11, 2, 40}, Box{18, -3, 30, 0}, Box{-50, -50, -1, 5}, Box{19, 0, 40, 12},
                Box{INT_MIN, INT_MIN, INT_MAX, 0}}) {
    ASSERT_TRUE(a->BoxFill(b.x1, b.y1, b.x2, b.y2, 0));
    // Starting at -1 at the earliest keeps the loop short for INT_MIN, and stopping at the plane's
    // edge does the same for INT_MAX. The extra row and column at -1 are dropped by in().
    for (int y = std::max(std::min(b.y1, b.y2), -1); y <= std::max(b.y1, b.y2) && y < 13; ++y)
      for (int x = std::max(std::min(b.x1, b.x2), -1); x <= std::max(b.x1, b.x2) && x < 19; ++x)
        if (m.in(x, y)) m.at(x, y) = 0;
    ASSERT_EQ(Read(*a), m.v) << b.x1 << "," << b.y1 << " " << b.x2 << "," << b.y2;
  }
  // BoxFill(10, 10, 5, 5) cleared the 6 x 6 square at (5, 5) and nothing beside it.
  EXPECT_EQ(a->PGet(5, 5), 0);
  EXPECT_EQ(a->PGet(10, 10), 0);
  // This point still holds its painted value: 11 * 37 + 10 * 11 + 3 = 520, whose low byte is 8.
  EXPECT_NE(a->PGet(11, 10), 0);

  a->BoxFill(0, 0, 18, 0, 255);
  a->PSet(1, 0, 1);
  a->PSet(2, 0, 200);
  // Each value becomes value * 64 / 128, rounded down: 255 gives 127, 1 gives 0 and 200 gives 100.
  // Column 3 is outside the box and stays 255.
  ASSERT_TRUE(a->ToneDown(0, 0, 2, 0, 64));
  EXPECT_EQ(a->PGet(0, 0), 127);
  EXPECT_EQ(a->PGet(1, 0), 0);
  EXPECT_EQ(a->PGet(2, 0), 100);
  EXPECT_EQ(a->PGet(3, 0), 255);
  // Levels run from 0 to 128; a level outside that is refused, while a box outside the plane, as
  // below, succeeds without drawing.
  EXPECT_FALSE(a->ToneDown(0, 0, 5, 5, 129));
  EXPECT_FALSE(a->ToneDown(0, 0, 5, 5, -1));
  EXPECT_TRUE(a->ToneDown(40, 40, 50, 50, 0));

  m = ModelOf(*a);
  // The line is wider than it is high, so it must set exactly one point in each of its ten
  // columns.
  ASSERT_TRUE(a->Line(0, 2, 9, 5, 77));
  int set = 0;
  for (int x = 0; x < 10; ++x) {
    int inColumn = 0;
    // A point counts only if it was not 77 beforehand, so the background cannot pass for part of
    // the line.
    for (int y = 2; y <= 5; ++y) inColumn += a->PGet(x, y) == 77 && m.at(x, y) != 77;
    EXPECT_EQ(inColumn, 1) << x;
    set += inColumn;
  }
  EXPECT_EQ(set, 10);
  EXPECT_EQ(a->PGet(0, 2), 77);
  EXPECT_EQ(a->PGet(9, 5), 77);
  m = ModelOf(*a);
  EXPECT_TRUE(a->Line(-5, -1, -30, -9, 1));
  // These coordinates lie beyond 32,767, so narrowing them to 16 bits signed could bring the line
  // back into view.
  EXPECT_TRUE(a->Line(40000, 3, 60000, 3, 1));
  EXPECT_EQ(Read(*a), m.v);
  EXPECT_TRUE(PaddingIntact(*a));
}

TEST_P(PlaneDraw, PutAndGetClipToThePlane) {
  auto a = MakePlane(GetParam(), 9, 7);
  ASSERT_TRUE(a);
  Model m = ModelOf(*a);
  // The value at row r, column c is r * 4 + c + 1, which makes it easy to tell which part of the
  // array survived the clipping.
  const Values src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Put {
    int x, y;
  };
  // The places cover each side and corner overlap, then two positions wholly outside, which still
  // succeed.
  for (Put p : {Put{-2, -2}, Put{7, 5}, Put{3, -3}, Put{-3, 4}, Put{20, 0}, Put{0, -4}}) {
    ASSERT_TRUE(a->PutAlpha(p.x, p.y, 4, 4, src.data()));
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        if (m.in(p.x + c, p.y + r)) m.at(p.x + c, p.y + r) = src[static_cast<size_t>(r * 4 + c)];
    ASSERT_EQ(Read(*a), m.v) << p.x << "," << p.y;
  }
  // A 4 x 4 array at (-2, -2) leaves its lower-right 2 x 2 at (0, 0).
  EXPECT_EQ(a->PGet(0, 0), 11);
  EXPECT_EQ(a->PGet(1, 1), 16);

  // A pitch of its own, and a rectangle wholly outside.
  const Values wide = {9, 9, 9, 40, 41, 9, 9, 9, 42, 43};
  // Starting at offset 3 with pitch 5, the rows are 40, 41 and 42, 43. The 9s lie between the rows
  // and must not be copied.
  ASSERT_TRUE(a->PutAlphaPitch(4, 3, 2, 2, wide.data() + 3, 5));
  EXPECT_EQ(a->PGet(4, 3), 40);
  EXPECT_EQ(a->PGet(5, 4), 43);
  m = ModelOf(*a);
  EXPECT_TRUE(a->PutAlphaPitch(-100, 2, 4, 2, wide.data(), 5));
  // A negative width counts as nothing to draw, not as an error.
  EXPECT_TRUE(a->PutAlphaPitch(2, 2, INT_MIN, 2, wide.data(), 5));
  EXPECT_EQ(Read(*a), m.v);

  // Past the right edge: the outside part of dst stays, and its rows keep
  // the pitch w that was asked for.
  Values out(4 * 3, 0xEE);
  // On a 9 x 7 plane only columns 7 and 8 of rows 5 and 6 exist. The 0xEE filler shows which
  // values of dst were left alone.
  ASSERT_TRUE(a->GetAlpha(7, 5, 4, 3, out.data()));
  const Values want = {m.at(7, 5), m.at(8, 5), 0xEE, 0xEE, m.at(7, 6), m.at(8, 6), 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(out, want);
  Values left(3 * 2, 0xEE);
  // Only the second row has points inside, and it starts one value in, so the two values land at
  // the end of the array.
  ASSERT_TRUE(a->GetAlpha(-1, -1, 3, 2, left.data()));
  EXPECT_EQ(left, (Values{0xEE, 0xEE, 0xEE, 0xEE, m.at(0, 0), m.at(1, 0)}));
  EXPECT_TRUE(PaddingIntact(*a));

  TLuAlpha none(nullptr);
  EXPECT_FALSE(none.PutAlpha(0, 0, 4, 4, src.data()));
  EXPECT_FALSE(none.GetAlpha(0, 0, 4, 4, out.data()));
}

// Every plane-to-plane form against a per-value formula, with source
// rectangles inside, reaching out on each side, and wholly outside.
TEST_P(PlaneDraw, PlaneToPlaneFormsFollowTheirFormulas) {
  struct Case {
    std::string name;
    // The call; and the value it writes from (dst, s1, s2) for the non-Draw forms.
    std::function<bool(TLuAlpha&, TLuAlpha&, TLuAlpha&, int, int, int, int, int, int)> call;
    // Takes the old destination value and both source values, and returns what the destination
    // should hold.
    std::function<int(int, int, int)> value;
    bool clips;  // clips its source rectangle (else refuses one not inside)
  };
  const std::vector<Case> cases = {
      {"Draw", [](TLuAlpha& d, TLuAlpha& s, TLuAlpha&, int x, int y, int sx, int sy, int w, int h) {
         return d.Draw(x, y, &s, sx, sy, w, h);
       }, [](int, int s, int) { return s; }, false},
      {"Blend40", [](TLuAlpha& d, TLuAlpha& s, TLuAlpha& t, int x, int y, int sx, int sy, int w, int h) {
         // The formula rounds down, whereas C++ division rounds toward zero, so it takes off 1
         // when the remainder is negative. With s = 10 and t = 7, -120 / 128 is 0 with remainder
         // -120, and the result is 9.
         return d.AlphaBlend(x, y, &s, sx, sy, &t, sx + 1, sy, w, h, 40);
       }, [](int, int s, int t) { return s + (t - s) * 40 / 128 - ((t - s) * 40 % 128 < 0); }, true},
      {"Blend64", [](TLuAlpha& d, TLuAlpha& s, TLuAlpha& t, int x, int y, int sx, int sy, int w, int h) {
         return d.AlphaBlend(x, y, &s, sx, sy, &t, sx + 1, sy, w, h, 64);
       }, [](int, int s, int t) { return (s + t) / 2; }, true},
      {"BlendOnto64", [](TLuAlpha& d, TLuAlpha& s, TLuAlpha&, int x, int y, int sx, int sy, int w, int h) {
         // With one source, the destination's old value takes the place of the first source.
         return d.AlphaBlend(x, y, &s, sx, sy, w, h, 64);
       }, [](int dv, int s, int) { return (dv + s) / 2; }, true},
      {"Add", [](TLuAlpha& d, TLuAlpha& s, TLuAlpha&, int x, int y, int sx, int sy, int w, int h) {
         return d.SaturationAdd(x, y, &s, sx, sy, w, h);
       }, [](int dv, int s, int) { return std::min(255, dv + s); }, true},
      {"Sub", [](TLuAlpha& d, TLuAlpha& s, TLuAlpha&, int x, int y, int sx, int sy, int w, int h) {
         return d.SaturationSub(x, y, &s, sx, sy, w, h);
       }, [](int dv, int s, int) { return std::max(0, dv - s); }, true},
      {"Extract", [](TLuAlpha& d, TLuAlpha& s, TLuAlpha&, int x, int y, int sx, int sy, int w, int h) {
         // Sums below 240 give 0, and each step above adds 17: s = 225 gives 245, so 5 * 17 = 85,
         // and a sum of 255 or more gives 255.
         return d.Extract(x, y, &s, sx, sy, w, h, 20);
       }, [](int, int s, int) { return s + 20 >= 240 ? (std::min(255, s + 20) - 240) * 17 : 0; }, false},
      {"SAdd", [](TLuAlpha& d, TLuAlpha& s, TLuAlpha&, int x, int y, int sx, int sy, int w, int h) {
         // Unlike SaturationAdd, this form ignores the destination's old value and refuses a
         // source rectangle that is not inside.
         return d.SAdd(x, y, &s, sx, sy, w, h, 100);
       }, [](int, int s, int) { return std::min(255, s + 100); }, false},
      {"SSub", [](TLuAlpha& d, TLuAlpha& s, TLuAlpha&, int x, int y, int sx, int sy, int w, int h) {
         return d.SSub(x, y, &s, sx, sy, w, h, 100);
       }, [](int, int s, int) { return std::max(0, s - 100); }, false},
  };
  struct Rect {
    // x and y are in the destination, sx and sy in the source. In the list below, {1, 1, 3, 3, 6,
    // 6} leaves the source on the right and bottom, {0, 0, -9, 0, 5, 5} misses it entirely, and
    // the INT_MAX entry would overflow if x + w were computed in int.
    int x, y, sx, sy, w, h;
  };
  // Sources are 8 x 6 (the second source is read one column further right).
  const std::vector<Rect> rects = {{2, 1, 1, 1, 5, 4}, {-2, 3, 0, 2, 6, 4}, {4, -1, 2, -2, 4, 5},
                                   {1, 1, 3, 3, 6, 6}, {6, 6, 0, 0, 7, 5},  {0, 0, -9, 0, 5, 5},
                                   {INT_MAX - 2, 0, 0, 0, 5, 5}};
  for (bool mmx : {true, false}) {
    for (const Case& k : cases) {
      for (const Rect& r : rects) {
        // New planes for every rectangle keep one case's output from becoming the next one's
        // input.
        auto d = MakePlane(GetParam(), 10, 8, mmx);
        auto s1 = MakePlane(Kind::System, 8, 6);
        // One column wider than the first source, because it is read at sx + 1: column 7 of s1
        // pairs with column 8 here.
        auto s2 = MakePlane(Kind::BottomUp, 9, 6);
        ASSERT_TRUE(d && s1 && s2);
        Paint(*s1, [](int x, int y) { return (x * 53 + y * 29 + 200) & 0xFF; });
        Paint(*s2, [](int x, int y) { return (x * 71 + y * 13 + 7) & 0xFF; });
        Model m = ModelOf(*d);
        const bool inside = r.sx >= 0 && r.sy >= 0 && r.sx + r.w <= 8 && r.sy + r.h <= 6;
        const bool ok = k.call(*d, *s1, *s2, r.x, r.y, r.sx, r.sy, r.w, r.h);
        SCOPED_TRACE(k.name + " at " + std::to_string(r.x) + "," + std::to_string(r.y) + " from " +
                     std::to_string(r.sx) + "," + std::to_string(r.sy) + (mmx ? " mmx" : ""));
        // A refusal has to leave the destination as it was, with no partial drawing.
        if (!k.clips && !inside) {
          EXPECT_FALSE(ok);
          EXPECT_EQ(Read(*d), m.v);
          continue;
        }
        ASSERT_TRUE(ok);
        for (int j = 0; j < r.h; ++j)
          for (int i = 0; i < r.w; ++i) {
            // Widened to 64 bits because INT_MAX - 2 plus an offset of 3 no longer fits an int.
            const long long x = static_cast<long long>(r.x) + i, y = r.y + j;
            const int sx = r.sx + i, sy = r.sy + j;
            // Points outside the source or the destination are skipped, so the model clips against
            // both planes at once.
            if (sx < 0 || sy < 0 || sx >= 8 || sy >= 6 || x >= 10 || y >= 8 || x < 0 || y < 0) continue;
            unsigned char& v = m.at(static_cast<int>(x), static_cast<int>(y));
            v = static_cast<unsigned char>(k.value(v, s1->PGet(sx, sy), s2->PGet(sx + 1, sy)));
          }
        ASSERT_EQ(Read(*d), m.v);
        EXPECT_TRUE(PaddingIntact(*d));
      }
    }
  }
}

TEST(AlphaPlane, ConstantBlendEnds) {
  auto d = MakePlane(Kind::System, 6, 4);
  auto s = MakePlane(Kind::TopDown, 6, 4);
  Paint(*s, [](int x, int y) { return 250 - x * 9 - y; });
  const Values before = Read(*d);
  // Constant 0 keeps the destination and 128 replaces it with the source; values outside 0 to 128
  // are refused without a change.
  EXPECT_TRUE(d->AlphaBlend(0, 0, s.get(), 0, 0, 6, 4, 0));
  EXPECT_EQ(Read(*d), before);
  EXPECT_FALSE(d->AlphaBlend(0, 0, s.get(), 0, 0, 6, 4, 129));
  EXPECT_FALSE(d->AlphaBlend(0, 0, s.get(), 0, 0, 6, 4, -1));
  EXPECT_EQ(Read(*d), before);
  EXPECT_TRUE(d->AlphaBlend(0, 0, s.get(), 0, 0, 6, 4, 128));
  EXPECT_EQ(Read(*d), Read(*s));
  // The two-source ends are Draw: they refuse what Draw refuses.
  EXPECT_FALSE(d->AlphaBlend(0, 0, s.get(), 1, 0, s.get(), 0, 0, 6, 4, 0));
  // At 128 the result is the second source alone. The destination may itself be named as the first
  // source.
  EXPECT_TRUE(d->AlphaBlend(0, 0, d.get(), 0, 0, s.get(), 0, 0, 6, 4, 128));
  TLuAlpha none(nullptr);
  // A plane without memory is refused as a source and as a destination.
  EXPECT_FALSE(d->AlphaBlend(0, 0, &none, 0, 0, s.get(), 0, 0, 6, 4, 10));
  EXPECT_FALSE(d->SaturationAdd(0, 0, &none, 0, 0, 6, 4));
  EXPECT_FALSE(none.SaturationAdd(0, 0, s.get(), 0, 0, 6, 4));
  EXPECT_FALSE(d->Extract(0, 0, &none, 0, 0, 6, 4, 0));
}

// The rule wipe: each value switches from 0 to 255 within 16 steps of the
// offset, bright rule values first; offsets beyond 0..255 count as their bound.
TEST(AlphaPlane, RuleWipeTable) {
  struct Row {
    int rule, offset, alpha;
  };
  // alpha follows from the sum of rule and bounded offset, capped at 255: up to 240 gives 0, then
  // 17 per step. Rule 230 with offset 13 is 243, so 3 * 17 = 51; rule 200 with offset -5 counts as
  // 200 + 0 and stays 0.
  const std::vector<Row> table = {
      {0, 0, 0},     {239, 0, 0},     {240, 0, 0},    {241, 0, 17},  {247, 0, 119},  {254, 0, 238},
      {255, 0, 255}, {100, 139, 0},   {100, 140, 0},  {100, 141, 17}, {100, 155, 255}, {100, 200, 255},
      {0, 255, 255}, {0, 240, 0},     {0, 247, 119},  {200, -5, 0},   {255, -5, 255}, {0, 300, 255},
      {10, 1000, 255}, {230, 13, 51}, {128, 127, 255}, {128, 112, 0},
  };
  for (bool mmx : {true, false}) {
    auto rule = MakePlane(Kind::System, static_cast<int>(table.size()), 1);
    auto work = MakePlane(Kind::BottomUp, static_cast<int>(table.size()), 1, mmx);
    // The rule values lie side by side in one row, one column per table entry.
    for (size_t i = 0; i < table.size(); ++i) rule->PSet(static_cast<int>(i), 0, static_cast<unsigned char>(table[i].rule));
    for (size_t i = 0; i < table.size(); ++i) {
      // Each call handles a single value, so every column can have its own offset.
      ASSERT_TRUE(work->Extract(static_cast<int>(i), 0, rule.get(), static_cast<int>(i), 0, 1, 1, table[i].offset));
      EXPECT_EQ(work->PGet(static_cast<int>(i), 0), table[i].alpha)
          << "rule " << table[i].rule << " offset " << table[i].offset << (mmx ? " mmx" : "");
    }
    // Source values 240..255 at offset 0 give 0, 17, ..., 255 across a row.
    auto ramp = MakePlane(Kind::TopDown, 16, 1);
    Paint(*ramp, [](int x, int) { return 240 + x; });
    ASSERT_TRUE(work->Extract(0, 0, ramp.get(), 0, 0, 16, 1, 0));
    for (int x = 0; x < 16; ++x) EXPECT_EQ(work->PGet(x, 0), x * 17);
  }
}

// ---- Loading --------------------------------------------------------------------

TEST(AlphaPlane, LoadsBitmapsAsGreyOrIndices) {
  testbmp::Spec spec;
  spec.width = 100;
  spec.height = 50;
  spec.bitCount = 8;
  // Each pixel's index is x + y, at most 99 + 49 = 148, so the position of any loaded value can be
  // read off directly.
  const testbmp::Bytes file = testbmp::Make(spec, [](int x, int y, int) { return static_cast<unsigned char>(x + y); });
  auto grey = [](int i) {
    unsigned char e[4];
    testbmp::PaletteEntry(i, e);
    // The expected grey is the mean of the entry's first three bytes, rounded down.
    return (e[0] + e[1] + e[2]) / 3;
  };
  {
    TLuAlpha a(nullptr);
    auto s = testpic::StreamOf(file);
    // A plane without memory is sized to hold the picture at the given place: 10 + 100 by 20 + 50.
    // What the picture does not cover keeps the initial 255.
    ASSERT_TRUE(a.LoadAlphaStream(s.get(), 10, 20));
    ASSERT_TRUE(a.Created());
    EXPECT_EQ(a.Width(), 110);
    EXPECT_EQ(a.Height(), 70);
    EXPECT_EQ(a.PGet(9, 20), 255);
    EXPECT_EQ(a.PGet(50, 19), 255);
    EXPECT_EQ(a.PGet(10, 20), grey(0));
    EXPECT_EQ(a.PGet(109, 69), grey(99 + 49));
    // Into a created plane: put at the place, clipped.
    auto again = testpic::StreamOf(file);
    // At x = -90 only picture columns 90 to 99 remain, landing in columns 0 to 9. Column 10 is
    // untouched and the plane keeps its size.
    ASSERT_TRUE(a.LoadIndexStream(again.get(), -90, 0));
    EXPECT_EQ(a.PGet(0, 0), 90);
    EXPECT_EQ(a.PGet(9, 49), 99 + 49);
    EXPECT_EQ(a.PGet(10, 0), 255);
    EXPECT_EQ(a.Width(), 110);
  }
  {
    // A DIB-backed plane is made by the same path (and reads 0 around the picture).
    TLuAlphaDib a(nullptr);
    auto s = testpic::StreamOf(file);
    ASSERT_TRUE(a.LoadIndexStream(s.get(), 0, 1));
    EXPECT_EQ(a.Height(), 51);
    EXPECT_EQ(a.PGet(3, 0), 0);
    EXPECT_EQ(a.PGet(3, 1), 3);
  }
  {
    // Through a class-library stream, which stays the caller's.
    TLuAlpha a(nullptr);
    RvMemoryStream memory(file.data(), static_cast<int>(file.size()));
    Rv2TStream stream(&memory);
    ASSERT_TRUE(a.LoadIndexStream(static_cast<TStream*>(&stream), 0, 0));
    EXPECT_EQ(a.PGet(99, 49), 148);
    // The first load has read from the stream, so it is rewound before the same file is loaded
    // again.
    stream.SetPosition(0);
    ASSERT_TRUE(a.LoadAlphaStream(static_cast<TStream*>(&stream), 0, 0));
    EXPECT_EQ(a.PGet(99, 49), grey(148));
  }
  // Damaged, of another kind, or a plane that cannot be made: false, nothing changes.
  TLuAlpha a(nullptr);
  // The picture has 100 * 50 = 5,000 one-byte pixels, so 600 bytes cannot hold it.
  testbmp::Bytes cut(file.begin(), file.begin() + 600);
  auto s1 = testpic::StreamOf(cut);
  EXPECT_FALSE(a.LoadAlphaStream(s1.get(), 0, 0));
  // A 24-bit bitmap stores colours rather than palette indices, so there is nothing for the index
  // form to load.
  spec.bitCount = 24;
  auto s2 = testpic::StreamOf(testbmp::Make(spec));
  EXPECT_FALSE(a.LoadIndexStream(s2.get(), 0, 0));
  auto s3 = testpic::StreamOf(file);
  EXPECT_FALSE(a.LoadAlphaStream(s3.get(), -100, 0));  // would be 0 wide
  auto s4 = testpic::StreamOf(file);
  // The width would be INT_MAX - 10 + 100, which does not fit an int.
  EXPECT_FALSE(a.LoadAlphaStream(s4.get(), INT_MAX - 10, 0));
  EXPECT_FALSE(a.Created());
  // The cast is needed because a bare nullptr would match both stream overloads.
  EXPECT_FALSE(a.LoadAlphaStream(static_cast<RvStream*>(nullptr), 0, 0));
}

// ---- Composition ------------------------------------------------------------------

TEST(AlphaPlane, ComposeAlphaChannel) {
  auto result = MakePlane(Kind::System, 6, 4);
  auto weight = MakePlane(Kind::System, 6, 4);
  auto under = MakePlane(Kind::BottomUp, 6, 4);
  auto over = MakePlane(Kind::TopDown, 6, 4);
  Paint(*under, [](int x, int y) { return x * 40 + y; });
  Paint(*over, [](int x, int y) { return 250 - x * 30 - y; });
  // At constant 0 the second plane has no share, so the result is under unchanged.
  ASSERT_TRUE(ComposeAlphaChannel(result.get(), 0, 0, weight.get(), under.get(), 0, 0, over.get(), 0, 0, 6, 4, 0));
  EXPECT_EQ(Read(*result), Read(*under));

  under->Fill(0);
  over->Fill(200);
  // At 128 the result is over alone, and the weight is over * 128 / result = 200 * 128 / 200 =
  // 128.
  ASSERT_TRUE(ComposeAlphaChannel(result.get(), 0, 0, weight.get(), under.get(), 0, 0, over.get(), 0, 0, 6, 4, 128));
  EXPECT_EQ(Read(*result), Values(24, 200));
  EXPECT_EQ(Read(*weight), Values(24, 128));

  // Shifted, with parts outside under and over counting as 0; weight is
  // written only at over's points.
  Paint(*under, [](int x, int) { return 100 + x; });
  over->Fill(50);
  result->Fill(1);
  weight->Fill(1);
  ASSERT_TRUE(
      ComposeAlphaChannel(result.get(), -1, 0, weight.get(), under.get(), 2, 0, over.get(), -2, 0, 6, 1, 64));
  // Result column c comes from under (3 + c) and over (c - 1).
  for (int c = 0; c < 5; ++c) {
    // The step that would land in column -1 is clipped, so result columns 0 to 4 are written.
    // Under ends after column 5, so from c = 3 on it counts as 0.
    const int u = 3 + c < 6 ? 100 + 3 + c : 0, o = c >= 1 ? 50 : 0;
    // For c = 1, 104 + (50 - 104) * 64 / 128 = 77, and the weight is 50 * 64 / 77 = 41. For c = 3,
    // where under is 0, the result is 25 and the weight 128.
    const int v = u + (o - u) * 64 / 128;
    EXPECT_EQ(result->PGet(c, 0), v) << c;
    if (c >= 1) {
      // Where the result is 0 the weight is 0 too, which avoids dividing by it.
      EXPECT_EQ(weight->PGet(c - 1, 0), v > 0 ? o * 64 / v : 0) << c;
    }
  }
  // Column 5 lies past the written part of both planes and keeps the 1 it was filled with.
  EXPECT_EQ(result->PGet(5, 0), 1);
  EXPECT_EQ(weight->PGet(5, 0), 1);

  EXPECT_FALSE(ComposeAlphaChannel(result.get(), 0, 0, weight.get(), under.get(), 0, 0, over.get(), 0, 0, 6, 4, 129));
  auto small = MakePlane(Kind::System, 5, 4);
  // The weight plane is 5 wide while the area of over is 6, so the call is refused.
  EXPECT_FALSE(ComposeAlphaChannel(result.get(), 0, 0, small.get(), under.get(), 0, 0, over.get(), 0, 0, 6, 4, 10));
  // Column 6 is just past the result's right edge: nothing is left to write, and that counts as
  // success.
  EXPECT_TRUE(ComposeAlphaChannel(result.get(), 6, 0, weight.get(), under.get(), 0, 0, over.get(), 0, 0, 6, 4, 10));
}

}  // namespace
