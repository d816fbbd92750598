// Integer points, rectangles and sets of disjoint rectangles, the
// dirty-region lists that panels, the display and the game frame pass to one
// another.
//
// A rectangle is (left, top, right, bottom) with right and bottom exclusive;
// it is empty unless left < right and top < bottom, and an empty result of an
// operation is written as all four fields 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A point of two signed 32-bit coordinates. The default constructor leaves
// both unset, as the records that embed points (stored byte for byte) set
// every field themselves.
struct RvPoint {
  std::int32_t x;
  std::int32_t y;

  RvPoint() = default;
  constexpr RvPoint(std::int32_t px, std::int32_t py) : x(px), y(py) {}

  friend constexpr bool operator==(const RvPoint& a, const RvPoint& b) {
    return a.x == b.x && a.y == b.y;
  }
};

struct RvRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  constexpr RvRect() = default;
  constexpr RvRect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b)
      : left(l), top(t), right(r), bottom(b) {}

  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }

  constexpr bool EqualRect(const RvRect& r) const {
    return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
  }
  bool InflateRect(int dx, int dy);
  bool IntersectRect(const RvRect& r);
  bool IntersectRect(const RvRect& a, const RvRect& b);
  constexpr bool IsRectEmpty() const { return !(left < right && top < bottom); }
  bool OffsetRect(int dx, int dy);
  bool SetRectEmpty();
  bool SubtractRect(const RvRect& r);
  bool SubtractRect(const RvRect& a, const RvRect& b);
  bool UnionRect(const RvRect& r);
  bool UnionRect(const RvRect& a, const RvRect& b);
  constexpr bool InRect(int x, int y) const {
    return left <= x && x < right && top <= y && y < bottom;
  }
  // r lies within this rectangle; an empty r counts by its coordinates.
  constexpr bool InRect(const RvRect& r) const {
    return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
  }
  // The two overlap with positive area.
  constexpr bool IsCross(const RvRect& r) const {
    return r.left < right && left < r.right && r.top < bottom && top < r.bottom;
  }
  void FlipX();
  void FlipY();

  friend constexpr bool operator==(const RvRect& a, const RvRect& b) { return a.EqualRect(b); }
};

RvRect RvIntersectRect(const RvRect& a, const RvRect& b);
RvRect RvUnionRect(const RvRect& a, const RvRect& b);
// a minus b by the platform's rule: a shrinks only when b spans a's whole
// width or whole height, and becomes empty when b covers it.
RvRect RvSubtractRect(const RvRect& a, const RvRect& b);

// A set of disjoint, non-empty rectangles in insertion order. Adding a
// rectangle that overlaps members splits the overlap into bands, so members
// never overlap; contained and edge-adjacent rectangles of equal span are
// absorbed to keep the list short.
class RvRectSet {
 public:
  using const_iterator = std::vector<RvRect>::const_iterator;

  RvRectSet() { rects_.reserve(16); }
  RvRectSet(const RvRectSet&) = default;
  RvRectSet& operator=(const RvRectSet&) = default;

  bool UnionRect(const RvRect& r);
  bool UnionRectSet(const RvRectSet& s);
  bool IntersectRect(const RvRect& r);
  // Keeps the area that this set shares with s.
  bool IntersectRectSet(const RvRectSet& s);
  bool SubtractRect(const RvRect& r);
  bool SubtractRectSet(const RvRectSet& s);
  bool OffsetRect(int dx, int dy);
  bool SetRectEmpty();
  bool IsRectEmpty() const;
  RvRect AllUnionRect() const;
  operator RvRect() const { return AllUnionRect(); }

  // Read access to the members.
  std::size_t size() const { return rects_.size(); }
  bool empty() const { return rects_.empty(); }
  const RvRect& operator[](std::size_t i) const { return rects_[i]; }
  const_iterator begin() const { return rects_.begin(); }
  const_iterator end() const { return rects_.end(); }

 private:
  class Pending;
  // Adds one non-empty rectangle; when it overlaps a member, the member is
  // removed and the bands that replace both are pushed onto `pending`, to be
  // added in the order top band, middle row, bottom band.
  void UnionOne(RvRect n, Pending& pending);
  // Adds r with its splits.
  void UnionAll(const RvRect& r, Pending& pending);

  std::vector<RvRect> rects_;
};

// Test hook: the widest instruction set the search of UnionRect may use (2:
// AVX2, 1: SSE2, 0: none; never more than the processor has), so that each
// form can be checked against the others on one machine.
void RvRectSetSimdLimitForTesting(int level);
