/*
 * Tests integer rectangles with exclusive right and bottom edges, and an ordered set of disjoint
 * rectangles built on them. Fixed tables give the expected result of single operations, including
 * the order of the members. ReferenceSet then repeats the set's union as a plain walk, and random
 * additions must give the same members at each setting of the SIMD limit. A last test paints the
 * rectangles onto a 64 x 64 grid of cells and checks that the set covers the right ones without
 * overlap.
 */
#include "foundation/Rvrect.h"

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <climits>
#include <ostream>
#include <random>
#include <vector>

// GoogleTest finds this through the namespace of RvRect, which is the global one, so it must stay
// outside the unnamed namespace below for failures to show coordinates.
static void PrintTo(const RvRect& r, std::ostream* os) {
  *os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

using Rects = std::vector<RvRect>;

Rects Members(const RvRectSet& s) {
  return Rects(s.begin(), s.end());
}

// Builds the set by repeated union, so neighbours sharing a whole side would merge and overlapping
// ones would be cut into bands. Tests that expect the given list back must pass rectangles that do
// neither.
RvRectSet SetOf(const Rects& rects) {
  RvRectSet s;
  for (const RvRect& r : rects) s.UnionRect(r);
  return s;
}

TEST(RvRect, PredicatesAndInPlaceOperations) {
  const RvRect r(0, 0, 10, 10);
  EXPECT_TRUE(r.InRect(0, 0));
  EXPECT_TRUE(r.InRect(9, 9));
  EXPECT_FALSE(r.InRect(10, 10));  // right and bottom are exclusive
  EXPECT_FALSE(r.InRect(10, 5));
  EXPECT_TRUE(r.InRect(RvRect(2, 2, 10, 10)));
  EXPECT_FALSE(r.InRect(RvRect(2, 2, 11, 10)));
  EXPECT_TRUE(r.InRect(RvRect(5, 5, 5, 5)));       // an empty rectangle counts by its coordinates
  EXPECT_FALSE(r.IsCross(RvRect(10, 0, 20, 10)));  // only an edge in common
  EXPECT_TRUE(r.IsCross(RvRect(9, 9, 20, 20)));
  EXPECT_TRUE(RvRect(3, 3, 3, 8).IsRectEmpty());
  EXPECT_TRUE(RvRect(5, 0, 1, 8).IsRectEmpty());

  RvRect a(1, 2, 3, 4);
  // Inflating by 1 and 2 moves both sides outwards, so (1,2,3,4) becomes (0,0,4,6). The flips
  // further down negate the two coordinates and swap them, which keeps left below right: -1 and 3
  // become -3 and 1.
  EXPECT_TRUE(a.InflateRect(1, 2));
  EXPECT_EQ(a, RvRect(0, 0, 4, 6));
  EXPECT_TRUE(a.OffsetRect(-1, 3));
  EXPECT_EQ(a, RvRect(-1, 3, 3, 9));
  a.FlipX();
  EXPECT_EQ(a, RvRect(-3, 3, 1, 9));
  a.FlipY();
  EXPECT_EQ(a, RvRect(-3, -9, 1, -3));
  EXPECT_TRUE(a.SetRectEmpty());
  EXPECT_EQ(a, RvRect());

  RvRect b(0, 0, 10, 10);
  EXPECT_FALSE(b.IntersectRect(RvRect(10, 0, 20, 10)));
  EXPECT_EQ(b, RvRect());  // an empty result is all zero
  // b is empty at this point and so does not count in the union; otherwise the result would begin
  // at (0,0).
  EXPECT_TRUE(b.UnionRect(RvRect(5, 5, 6, 6)));
  EXPECT_EQ(b, RvRect(5, 5, 6, 6));
  EXPECT_TRUE(b.SubtractRect(RvRect(0, 0, 10, 10)));  // returns true even when emptied
  EXPECT_EQ(b, RvRect());
}

TEST(RvRect, FreeFunctions) {
  struct Case {
    RvRect a, b, intersect, unite;
  };
  // Both functions are called with the arguments in either order. An empty operand, whether of
  // zero width or with left beyond right as in (7,7,2,9), leaves the other one as the union, and
  // two empty ones give all zeros.
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, {0, 0, 15, 15}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {}, {0, 0, 20, 10}},
      {{0, 0, 10, 10}, {3, 3, 3, 3}, {}, {0, 0, 10, 10}},
      {{7, 7, 2, 9}, {1, 1, 4, 4}, {}, {1, 1, 4, 4}},
      {{7, 7, 2, 9}, {9, 9, 9, 9}, {}, {}},
      {{-5, -5, 5, 5}, {-2, 0, 2, 9}, {-2, 0, 2, 5}, {-5, -5, 5, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RvIntersectRect(c.a, c.b), c.intersect);
    EXPECT_EQ(RvIntersectRect(c.b, c.a), c.intersect);
    EXPECT_EQ(RvUnionRect(c.a, c.b), c.unite);
    EXPECT_EQ(RvUnionRect(c.b, c.a), c.unite);
  }
}

// The result is a single rectangle, so a cut is possible only where b spans the full width or
// height of a and also reaches one of its edges. A corner or a middle band would leave a shape
// that one rectangle cannot describe, and a stays whole.
TEST(RvRect, SubtractCutsOnlyAlongWholeSides) {
  struct Case {
    RvRect b, result;
  };
  const RvRect a(0, 0, 10, 10);
  const Case cases[] = {
      {{0, 0, 10, 4}, {0, 4, 10, 10}},    // cuts the top
      {{-1, 6, 11, 20}, {0, 0, 10, 6}},   // cuts the bottom
      {{0, 3, 10, 6}, {0, 0, 10, 10}},    // a middle band leaves a whole
      {{-5, -5, 20, 20}, {}},             // covers a
      {{5, 5, 20, 20}, {0, 0, 10, 10}},   // a corner
      {{0, 0, 3, 10}, {3, 0, 10, 10}},    // cuts the left
      {{8, -1, 12, 10}, {0, 0, 8, 10}},   // cuts the right
      {{4, 0, 6, 10}, {0, 0, 10, 10}},    // a middle column
      {{20, 0, 30, 10}, {0, 0, 10, 10}},  // misses
      {{0, 10, 10, 20}, {0, 0, 10, 10}},  // only touches
  };
  for (const Case& c : cases) EXPECT_EQ(RvSubtractRect(a, c.b), c.result);
}

TEST(RvRectSet, UnionTable) {
  struct Case {
    Rects start;
    RvRect add;
    Rects members;
  };
  // Overlap cuts both rectangles into bands: (0,0,10,10) and (5,5,15,15) share the rows 5 to 10.
  // Above them remains (0,0,10,5), the shared rows widen to (0,5,15,10), and (5,10,15,15) is left
  // below.
  const Case cases[] = {
      {{{0, 0, 10, 10}}, {3, 3, 3, 9}, {{0, 0, 10, 10}}},  // empty adds nothing
      {{{0, 0, 100, 100}}, {0, 0, 10, 10}, {{0, 0, 100, 100}}},
      {{{10, 10, 20, 20}, {30, 30, 40, 40}}, {0, 0, 100, 100}, {{0, 0, 100, 100}}},
      {{{0, 0, 10, 10}}, {5, 5, 15, 15}, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
      {{{0, 0, 10, 10}}, {0, 10, 10, 20}, {{0, 0, 10, 20}}},                   // below
      {{{0, 10, 10, 20}}, {0, 0, 10, 10}, {{0, 0, 10, 20}}},                   // above
      {{{0, 0, 10, 20}}, {10, 0, 20, 10}, {{0, 0, 10, 20}, {10, 0, 20, 10}}},  // heights differ
      {{{0, 0, 10, 10}}, {10, 0, 20, 10}, {{0, 0, 20, 10}}},                   // right
      {{{10, 0, 20, 10}}, {0, 0, 10, 10}, {{0, 0, 20, 10}}},                   // left
      // A grown rectangle is not merged again with members already passed.
      {{{0, 0, 10, 20}, {10, 10, 20, 20}}, {10, 0, 20, 10}, {{0, 0, 10, 20}, {10, 0, 20, 20}}},
      // Merging removes the member; the walk looks at its successor next.
      {{{20, 0, 30, 10}, {0, 0, 10, 10}}, {10, 0, 20, 10}, {{0, 0, 30, 10}}},
  };
  for (const Case& c : cases) {
    RvRectSet s;
    for (const RvRect& r : c.start) s.UnionRect(r);
    // Confirms that building the start set did not already merge or cut its rectangles, or the
    // case would test something else.
    ASSERT_EQ(Members(s), c.start);
    s.UnionRect(c.add);
    EXPECT_EQ(Members(s), c.members);
  }
}

TEST(RvRectSet, SetOperations) {
  RvRectSet s = SetOf({{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}});
  RvRectSet copy;
  copy = s;
  EXPECT_EQ(Members(copy), Members(s));
  EXPECT_EQ(s.AllUnionRect(), RvRect(0, 0, 50, 10));
  EXPECT_EQ(static_cast<RvRect>(RvRectSet()), RvRect());

  // Each member is clipped on its own: the first two keep the parts from 5 to 10 and from 20 to
  // 25, and the third lies outside and is dropped.
  EXPECT_TRUE(s.IntersectRect(RvRect(5, 2, 25, 8)));
  EXPECT_EQ(Members(s), (Rects{{5, 2, 10, 8}, {20, 2, 25, 8}}));
  EXPECT_FALSE(s.IntersectRect(RvRect(100, 100, 200, 200)));
  EXPECT_TRUE(s.IsRectEmpty());

  RvRectSet t = SetOf({{0, 0, 10, 10}, {20, 0, 30, 10}});
  EXPECT_TRUE(t.SubtractRect(RvRect(0, 0, 10, 4)));
  EXPECT_EQ(Members(t), (Rects{{0, 4, 10, 10}, {20, 0, 30, 10}}));
  // The first rectangle removes (0,4,10,10) entirely, and the second takes the left half of
  // (20,0,30,10).
  EXPECT_TRUE(t.SubtractRectSet(SetOf({{-1, -1, 11, 11}, {20, 0, 25, 10}})));
  EXPECT_EQ(Members(t), (Rects{{25, 0, 30, 10}}));
  EXPECT_FALSE(t.IsRectEmpty());
  EXPECT_TRUE(t.SubtractRect(RvRect(0, 0, 100, 100)));
  EXPECT_TRUE(t.IsRectEmpty());
  EXPECT_TRUE(t.empty());

  RvRectSet u = SetOf({{0, 0, 10, 10}});
  EXPECT_TRUE(u.OffsetRect(5, -5));
  EXPECT_EQ(Members(u), (Rects{{5, -5, 15, 5}}));
  // (15,-5,20,5) shares the whole right side of the existing member and merges with it, while
  // (0,20,4,24) touches nothing and is appended.
  EXPECT_TRUE(u.UnionRectSet(SetOf({{15, -5, 20, 5}, {0, 20, 4, 24}})));
  EXPECT_EQ(Members(u), (Rects{{5, -5, 20, 5}, {0, 20, 4, 24}}));
  EXPECT_TRUE(u.SetRectEmpty());
  EXPECT_FALSE(u.UnionRectSet(RvRectSet()));
}

TEST(RvRectSet, IntersectWithASetKeepsTheCommonArea) {
  RvRectSet s = SetOf({{0, 0, 30, 10}});
  // Clipping by each member in turn would leave nothing of two disjoint members.
  EXPECT_TRUE(s.IntersectRectSet(SetOf({{0, 0, 5, 5}, {20, 0, 40, 20}})));
  EXPECT_EQ(Members(s), (Rects{{0, 0, 5, 5}, {20, 0, 30, 10}}));
  EXPECT_FALSE(s.IntersectRectSet(RvRectSet()));
}

// The set's union as it was before its search was vectorised, kept as the
// reference the set must match member for member: a walk over the members
// that skips those apart from the new rectangle four at a time.
class ReferenceSet {
 public:
  const Rects& Members() const { return rects_; }
  void Assign(const Rects& rects) { rects_ = rects; }

  void UnionRect(const RvRect& r) {
    if (r.IsRectEmpty()) return;
    std::vector<RvRect> pending;
    UnionOne(r, pending);
    // The bands of an overlap are themselves united with the set, since they may meet further
    // members. The list is used as a stack: upper is pushed last and handled first, together with
    // any bands it causes, before middle and lower get their turn.
    while (!pending.empty()) {
      const RvRect band = pending.back();
      pending.pop_back();
      if (!band.IsRectEmpty()) UnionOne(band, pending);
    }
  }

 private:
  // Returns 1 when a gap separates the two. The comparisons are strict, so rectangles with a
  // common edge do not count as apart; the walk needs to see them because they may merge.
  static unsigned Apart(const RvRect& m, const RvRect& n) {
    return static_cast<unsigned>(m.left > n.right) | static_cast<unsigned>(n.left > m.right) |
           static_cast<unsigned>(m.top > n.bottom) | static_cast<unsigned>(n.top > m.bottom);
  }

  static std::size_t FindTouching(const RvRect* v, std::size_t from, std::size_t count,
                                  const RvRect& n) {
    std::size_t i = from;
    for (; i + 4 <= count; i += 4) {
      // Stays 1 only if all four members are apart from n. At 0 at least one of them touches, and
      // the simple loop below finds which one; that loop also handles the last members when fewer
      // than four remain. The result equals count if nothing touches.
      const unsigned apart =
          Apart(v[i], n) & Apart(v[i + 1], n) & Apart(v[i + 2], n) & Apart(v[i + 3], n);
      if (apart == 0) break;
    }
    for (; i < count; ++i)
      if (!Apart(v[i], n)) break;
    return i;
  }

  void UnionOne(RvRect n, std::vector<RvRect>& pending) {
    RvRect* v = rects_.data();
    const std::size_t count = rects_.size();
    std::size_t i = FindTouching(v, 0, count, n);
    // i reads and w writes, so the members kept so far lie in [0, w) and the removed ones are
    // closed over in place. v stays valid throughout because the vector only shrinks until the
    // final push_back.
    std::size_t w = i;
    while (i < count) {
      const RvRect m = v[i];
      // n adds nothing new. Members it absorbed earlier in the walk stay removed, as they lie
      // within n and so within m. The tail is moved down from m onwards, and n itself is not
      // appended.
      if (m.InRect(n)) {
        if (w != i) std::copy(v + i, v + count, v + w);
        rects_.resize(w + (count - i));
        return;
      }
      bool removed = false;
      if (n.InRect(m)) {
        removed = true;
      } else if (const RvRect in = RvIntersectRect(m, n); !in.IsRectEmpty()) {
        // Takes m out of the set and does not add n; the three bands on the pending list replace
        // both. A band that is not needed stays an empty rectangle, which UnionRect drops.
        std::copy(v + i + 1, v + count, v + w);
        rects_.resize(w + (count - i - 1));
        const RvRect middle(std::min(n.left, m.left), in.top, std::max(n.right, m.right),
                            in.bottom);
        RvRect upper;
        // in.top is the larger of the two tops, so at most one of the rectangles begins above it
        // and owns the upper band. The lower band follows the same rule with the bottoms.
        if (n.top < in.top) {
          upper = RvRect(n.left, n.top, n.right, in.top);
        } else if (m.top < in.top) {
          upper = RvRect(m.left, m.top, m.right, in.top);
        }
        RvRect lower;
        if (in.bottom < n.bottom) {
          lower = RvRect(n.left, in.bottom, n.right, n.bottom);
        } else if (in.bottom < m.bottom) {
          lower = RvRect(m.left, in.bottom, m.right, m.bottom);
        }
        pending.push_back(lower);
        pending.push_back(middle);
        pending.push_back(upper);
        // With equal left and right sides and a common edge, the two form one rectangle: n grows
        // over m and m is removed. The next branch does the same for neighbours side by side.
        return;
      } else if (n.left == m.left && n.right == m.right) {
        if (n.top == m.bottom) {
          n.top = m.top;
          removed = true;
        } else if (n.bottom == m.top) {
          n.bottom = m.bottom;
          removed = true;
        }
      } else if (n.top == m.top && n.bottom == m.bottom) {
        if (n.left == m.right) {
          n.left = m.left;
          removed = true;
        } else if (n.right == m.left) {
          n.right = m.right;
          removed = true;
        }
      }
      // Members that touch n only at a corner or along part of a side are kept as they are.
      if (!removed) v[w++] = m;
      // Searches with n as it is now, perhaps grown by a merge, but only among the members after
      // i. Those already passed are not looked at again, which the union table also expects of the
      // set.
      const std::size_t next = FindTouching(v, i + 1, count, n);
      if (w != i + 1) std::copy(v + i + 1, v + next, v + w);
      w += next - (i + 1);
      i = next;
    }
    rects_.resize(w);
    rects_.push_back(n);
  }

  Rects rects_;
};

// Every form of the search (AVX2, SSE2, none) makes the reference's set from
// the same additions: small squares far apart as the display's dirty frames
// make them, rectangles on a coarse grid that meet, overlap and merge, and
// rectangles anywhere in the coordinate range; between them the set's other
// operations, and whole sets united at once.
TEST(RvRectSet, UnionMatchesTheReferenceWalk) {
  // Puts the limit back to 2 on leaving the test, also when an ASSERT returns early, so later
  // tests are not held to a slower form.
  struct Restore {
    ~Restore() { RvRectSetSimdLimitForTesting(2); }
  } restore;
  std::mt19937 rng(77);
  auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto random_rect = [&](int kind) {
    switch (kind) {
      case 0: {  // a small square somewhere on a screen
        const int x = coord(0, 1023), y = coord(0, 575), side = coord(1, 24);
        return RvRect(x, y, x + side, y + side);
      }
      case 1: {  // on a grid of 8, so that edges meet
        const int x = 8 * coord(0, 12), y = 8 * coord(0, 12);
        // Width and height can be 0 here, so empty rectangles, which must change nothing, are part
        // of the sequence.
        return RvRect(x, y, x + 8 * coord(0, 4), y + 8 * coord(0, 4));
      }
      default: {  // anywhere, ends of the range included
        // The two x ends can be INT_MIN and INT_MAX, whose difference does not fit an int, so a
        // search that compares by subtracting would fail. c is at most INT_MAX / 2, so adding up
        // to 1000 to it cannot overflow.
        const int a = coord(0, 3) == 0 ? INT_MIN : coord(INT_MIN / 2, INT_MAX / 2);
        const int b = coord(0, 3) == 0 ? INT_MAX : coord(INT_MIN / 2, INT_MAX / 2);
        const int c = coord(INT_MIN / 2, INT_MAX / 2),
                  d = coord(0, 5) == 0 ? INT_MAX : c + coord(0, 1000);
        return RvRect(std::min(a, b), c, std::max(a, b), d);
      }
    }
  };
  for (int level = 2; level >= 0; --level) {
    RvRectSetSimdLimitForTesting(level);
    for (int round = 0; round < 120; ++round) {
      const int kind = round % 3;
      RvRectSet s;
      ReferenceSet ref;
      // The random number of steps gives sets of many sizes, so searches end at different places
      // within a group of members.
      const int steps = coord(1, 260);
      for (int step = 0; step < steps; ++step) {
        const int op = coord(0, 39);
        if (op == 0) {
          s.IntersectRect(random_rect(kind));
          // The reference models only the union, so after an intersection or subtraction it takes
          // over the members of the set and goes on from there.
          ref.Assign(Members(s));
        } else if (op == 1) {
          s.SubtractRect(random_rect(kind));
          ref.Assign(Members(s));
        } else if (op == 2) {
          RvRectSet more;
          for (int k = coord(1, 12); k > 0; --k) more.UnionRect(random_rect(kind));
          s.UnionRectSet(more);
          // Uniting a whole set has to give the same members as uniting its rectangles one by one
          // in their order.
          for (const RvRect& r : more) ref.UnionRect(r);
        } else {
          const RvRect r = random_rect(kind);
          s.UnionRect(r);
          ref.UnionRect(r);
        }
        ASSERT_EQ(Members(s), ref.Members())
            << "level " << level << " round " << round << " step " << step;
      }
    }
  }
}

// Random rectangles on a 64 x 64 grid, united, intersected and subtracted:
// members stay disjoint and non-empty and cover exactly the expected cells.
TEST(RvRectSet, RandomOperationsKeepTheInvariant) {
  static constexpr int kSize = 64;
  using Cells = std::bitset<kSize * kSize>;
  // Marks cell y * 64 + x for the points inside the rectangle. Parts beyond the grid are cut off,
  // so coordinates below 0 do not index outside the bitset.
  auto cover = [](const RvRect& r) {
    Cells c;
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, kSize); ++y)
      for (int x = std::max(r.left, 0); x < std::min(r.right, kSize); ++x) c.set(y * kSize + x);
    return c;
  };
  std::mt19937 rng(20240611);
  auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto random_rect = [&] {
    const int x = coord(-2, kSize - 1), y = coord(-2, kSize - 1);
    // One rectangle in ten may be as large as the grid and the others have sides of at most 12. A
    // side of 0 is possible as well and gives an empty rectangle.
    const int big = coord(0, 9) == 0 ? kSize : 12;
    return RvRect(x, y, x + coord(0, big), y + coord(0, big));
  };
  for (int round = 0; round < 400; ++round) {
    RvRectSet s;
    Cells expected;
    const int adds = coord(1, 60);
    for (int i = 0; i < adds; ++i) {
      const RvRect r = random_rect();
      const int op = coord(0, 19);
      if (op == 0) {
        s.IntersectRect(r);
        expected &= cover(r);
      } else if (op == 1) {
        // The platform rule removes no more than r covers.
        s.SubtractRect(r);
        Cells left;
        for (const RvRect& m : s) left |= cover(m);
        // Subtraction may leave cells that r covers, so the result is bounded from both sides: no
        // cell may appear that was not there before, and no cell outside r may be lost. The actual
        // cells then become the expectation for the next step.
        ASSERT_EQ(left & ~expected, Cells());
        ASSERT_EQ(expected & ~cover(r) & ~left, Cells());
        expected = left;
      } else {
        // Keep inside the grid so that the cell model is exact.
        const RvRect clipped = RvIntersectRect(r, RvRect(0, 0, kSize, kSize));
        s.UnionRect(clipped);
        expected |= cover(clipped);
      }
      Cells seen;
      for (std::size_t a = 0; a < s.size(); ++a) {
        ASSERT_FALSE(s[a].IsRectEmpty());
        // The bitset cannot show that two members cover the same cell, so overlap is checked pair
        // by pair.
        for (std::size_t b = a + 1; b < s.size(); ++b) ASSERT_FALSE(s[a].IsCross(s[b]));
        seen |= cover(s[a]);
      }
      ASSERT_EQ(seen, expected) << "round " << round << " step " << i;
    }
    // Starts empty and grows by one cell at a time, since a union ignores an empty rectangle. For
    // a set with no cells it stays all zero, which is also the bound expected of an empty set.
    RvRect bound;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (expected.test(y * kSize + x)) bound = RvUnionRect(bound, RvRect(x, y, x + 1, y + 1));
    EXPECT_EQ(s.AllUnionRect(), bound);
  }
}

}  // namespace
