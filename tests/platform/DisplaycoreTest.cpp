// The display layer's own pieces: the compare-and-copy from a page into the
// mailbox, which reports where the screen changed, and the rectangle lists
// the pages keep.
#include "platform/Displaycore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using platform::DisplayRect;
using platform::display::CopyChanged;
using platform::display::RectList;

// Two pictures of w x h pixels of `bytes` bytes, rows `pitch` apart.
struct Pictures {
  Pictures(int w, int h, int b, int extra) : width(w), height(h), bytes(b), pitch(w * b + extra) {
    src.assign(static_cast<std::size_t>(pitch) * h, 0);
    dst.assign(src.size(), 0);
  }
  std::uint8_t* Src(int x, int y) { return src.data() + y * pitch + x * bytes; }
  std::uint8_t* Dst(int x, int y) { return dst.data() + y * pitch + x * bytes; }
  bool Differs(int x, int y) { return std::memcmp(Src(x, y), Dst(x, y), bytes) != 0; }

  int width, height, bytes, pitch;
  std::vector<std::uint8_t> src, dst;
};

// What CopyChanged must do with r: afterwards dst equals src inside r and is
// untouched outside; the rectangles reported lie in r, do not overlap, cover
// every pixel that differed, and each of their four edges holds one, so
// that a wide rectangle compared once never comes back as wide changes.
// With `exact`, they cover nothing else either.
::testing::AssertionResult CopiesAndReportsTightly(Pictures& p, const DisplayRect& r, bool exact) {
  std::vector<bool> differed(static_cast<std::size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) differed[y * p.width + x] = p.Differs(x, y);
  const std::vector<std::uint8_t> before = p.dst;
  RectList changed;
  CopyChanged(p.dst.data(), p.pitch, p.src.data(), p.pitch, r, p.bytes, changed);
  const auto inside = [](const DisplayRect& a, int x, int y) {
    return a.left <= x && x < a.right && a.top <= y && y < a.bottom;
  };
  const auto was = [&](int x, int y) { return differed[y * p.width + x]; };
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const bool in = inside(r, x, y);
      const std::uint8_t* want = in ? p.Src(x, y) : before.data() + (p.Dst(x, y) - p.dst.data());
      if (std::memcmp(p.Dst(x, y), want, p.bytes) != 0)
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " wrong";
      if (!in || !was(x, y)) continue;
      bool covered = false;
      for (const DisplayRect& c : changed.Rects()) covered = covered || inside(c, x, y);
      if (!covered)
        return ::testing::AssertionFailure() << "change at " << x << "," << y << " lost";
    }
  const auto& rects = changed.Rects();
  std::int64_t area = 0, differing = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) differing += was(x, y) ? 1 : 0;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const DisplayRect& c = rects[i];
    if (c.left < r.left || c.top < r.top || c.right > r.right || c.bottom > r.bottom || c.Empty())
      return ::testing::AssertionFailure() << "rectangle " << i << " outside";
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      const DisplayRect& o = rects[j];
      if (c.left < o.right && o.left < c.right && c.top < o.bottom && o.top < c.bottom)
        return ::testing::AssertionFailure() << "rectangles " << i << " and " << j << " overlap";
    }
    bool top = false, bottom = false, left = false, right = false;
    for (int x = c.left; x < c.right; ++x) {
      top = top || was(x, c.top);
      bottom = bottom || was(x, c.bottom - 1);
    }
    for (int y = c.top; y < c.bottom; ++y) {
      left = left || was(c.left, y);
      right = right || was(c.right - 1, y);
    }
    if (!(top && bottom && left && right))
      return ::testing::AssertionFailure()
             << "rectangle " << i << " (" << c.left << "," << c.top << "," << c.right << ","
             << c.bottom << ") wider than its changes";
    area += std::int64_t{c.Width()} * c.Height();
  }
  if (exact && area != differing)
    return ::testing::AssertionFailure() << area << " pixels reported for " << differing;
  return ::testing::AssertionSuccess();
}

TEST(CopyChanged, CopiesWhatDiffersAndReportsItTightly) {
  std::mt19937 rng(5);
  const auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // How the second picture differs from the first.
  enum Change { kNothing, kPixels, kSquaresInARow, kWholeRows, kEverything, kEveryStrip, kMixed };
  for (int round = 0; round < 400; ++round) {
    const int bytes = 1 + round % 4;
    const int w = any(1, 420), h = any(1, 24);
    Pictures p(w, h, bytes, any(0, 1) * 64 + any(0, 3));
    for (auto& v : p.dst) v = static_cast<std::uint8_t>(any(0, 255));
    p.src = p.dst;
    const auto change = [&](int x, int y) {
      std::uint8_t* s = p.Src(x, y);
      s[any(0, bytes - 1)] ^= static_cast<std::uint8_t>(any(1, 255));
    };
    switch (static_cast<Change>(round % 7)) {
      case kNothing:
        break;
      case kPixels:
        for (int k = any(1, 6); k > 0; --k) change(any(0, w - 1), any(0, h - 1));
        break;
      case kSquaresInARow:  // small squares two strips apart across the same rows
        for (int x = any(0, 9); x < w; x += any(130, 200))
          for (int y = std::min(h - 1, 2); y < std::min(h, 9); ++y)
            for (int dx = 0; dx < 7 && x + dx < w; ++dx) change(x + dx, y);
        break;
      case kWholeRows:
        for (int y = any(0, h - 1); y < h; y += any(1, 5))
          for (int x = 0; x < w; ++x) change(x, y);
        break;
      case kEverything:
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) change(x, y);
        break;
      case kEveryStrip:  // one pixel at the start of every strip of some rows
        for (int y = 0; y < h; y += 2)
          for (int x = 0; x < w; x += static_cast<int>(platform::display::kChangeStripPixels))
            change(x, y);
        break;
      case kMixed:
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (any(0, 40) == 0 || (y % 5 == 0 && x > w / 3)) change(x, y);
        break;
    }
    const int left = any(0, w - 1), top = any(0, h - 1);
    const DisplayRect r = any(0, 2) == 0
                              ? DisplayRect{0, 0, w, h}
                              : DisplayRect{left, top, any(left + 1, w), any(top + 1, h)};
    const bool exact = round % 7 == kSquaresInARow || round % 7 == kEverything;
    ASSERT_TRUE(CopiesAndReportsTightly(p, r, exact))
        << "round " << round << ", " << w << " x " << h << " of " << bytes << " bytes";
  }
}

// Adding a list at once is adding its members one by one, also where the
// shortcuts (an empty list takes a copy, an equal list adds nothing) apply.
TEST(RectList, AddingAListIsAddingItsMembers) {
  std::mt19937 rng(9);
  const auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto rect = [&] {
    const int x = 4 * any(0, 30), y = 4 * any(0, 30);
    return any(0, 60) == 0 ? DisplayRect{0, 0, 200, 200}
                           : DisplayRect{x, y, x + 4 * any(0, 8), y + 4 * any(0, 8)};
  };
  for (int round = 0; round < 300; ++round) {
    RectList a, b;
    for (int k = any(0, 3) == 0 ? 0 : any(1, 300); k > 0; --k) a.Add(rect());
    if (round % 3 == 1) b = a;
    for (int k = round % 3 == 2 ? any(1, 40) : 0; k > 0; --k) b.Add(rect());
    RectList one = b;
    for (const DisplayRect& r : a.Rects()) one.Add(r);
    b.AddAll(a);
    ASSERT_EQ(b.Rects(), one.Rects()) << "round " << round;
    ASSERT_EQ(b.Bounds(), one.Bounds());
    ASSERT_LE(b.Rects().size(), RectList::kMaxRects);
    // Whatever the path, later adds still find repeats.
    const std::size_t size = b.Rects().size();
    for (const DisplayRect& r : one.Rects()) b.Add(r);
    ASSERT_EQ(b.Rects().size(), size);
  }
}

}  // namespace
