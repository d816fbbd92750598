/*
 * Checks the scaling routines, MakeThumbnail and the saturating line drawing against slow, plain
 * reimplementations. ReferenceZoom stands against the ZoomCopy and ZoomBlend routines,
 * ReferenceAreaAverage against AreaAverage32 and the thumbnail, and Walk lists the pixels a line
 * must touch. Sizes and pixels come from generators with fixed seeds, so a failing trial comes
 * back on the next run. The area reduction takes its work rows from the process-wide MemMan, so
 * the scaling tests install a manager first and put the old pointer back afterwards.
 */
#include "graphics/Luscale.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/Rvmemman.h"
#include "graphics/Lurgbdib.h"
#include "support/PixelBuffers.h"

namespace {

// The process-wide memory manager for the duration of a test.
class ScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = MemMan;
    MemMan = &manager_;
  }
  // Runs before manager_ is destroyed, so MemMan does not keep pointing at a dead object. It also
  // undoes a test that set MemMan to null.
  void TearDown() override { MemMan = saved_; }

 private:
  RvMemMan manager_;
  RvMemMan* saved_ = nullptr;
};

using Zoomer = void (*)(unsigned char*, int, int, int, unsigned char*, int, int, int);

// A picture of 3- or 4-byte pixels in rows padded to a multiple of 4 bytes.
struct Picture {
  // A row of 5 three-byte pixels has 15 bytes and gets a pitch of (15 + 3) & ~3 = 16. The pixels
  // and the padding start at 0.
  Picture(int w, int h, int bytes) : w(w), h(h), bytes(bytes), pitch((w * bytes + 3) & ~3) {
    data.assign(static_cast<std::size_t>(pitch) * h, 0);
  }
  // No range check: x and y must lie inside the picture.
  unsigned char* Px(int x, int y) { return data.data() + y * pitch + x * bytes; }
  // Fills the padding too, so a comparison of the whole data also catches a write past the end of
  // a row.
  void Fill(std::mt19937& rng) {
    for (auto& b : data) b = static_cast<unsigned char>(rng());
  }
  int w, h, bytes, pitch;
  std::vector<unsigned char> data;
};

TEST_F(ScaleTest, ZoomCopyShrinksToTheLastAndEnlargesByRepeating) {
  // Going from 4 pixels to 2, steps 0 and 1 both write destination pixel 0 and steps 2 and 3 write
  // pixel 1. The later write stays, which leaves 0x11 and 0x13.
  std::uint32_t four[4] = {0x10, 0x11, 0x12, 0x13}, two[2] = {0};
  ZoomCopy32(reinterpret_cast<unsigned char*>(four), 4, 1, 16, reinterpret_cast<unsigned char*>(two), 2, 1,
             8);
  EXPECT_EQ(two[0], 0x11u);
  EXPECT_EQ(two[1], 0x13u);
  std::uint32_t src[2] = {0xA0, 0xA1}, wide[4] = {0};
  ZoomCopy32(reinterpret_cast<unsigned char*>(src), 2, 1, 8, reinterpret_cast<unsigned char*>(wide), 4, 1, 16);
  EXPECT_EQ(std::vector<std::uint32_t>(wide, wide + 4), (std::vector<std::uint32_t>{0xA0, 0xA0, 0xA1, 0xA1}));
}

TEST_F(ScaleTest, ZoomBlendAppliesOncePerSourcePixel) {
  unsigned char src[6] = {100, 100, 100, 200, 200, 200}, dst[3] = {0, 0, 0};
  ZoomBlend24(src, 2, 1, 6, dst, 1, 1, 4);
  EXPECT_EQ(dst[0], 68);  // (0 * 3 + 100) >> 2 = 25, then (25 * 3 + 200) >> 2
  // Blue gives (12 + 8) >> 2 = 5 and red (12 + 32) >> 2 = 11. The fourth byte becomes 0, whatever
  // source and destination held there.
  unsigned char s32[4] = {8, 16, 32, 77}, d32[4] = {4, 4, 4, 99};
  ZoomBlend32(s32, 1, 1, 4, d32, 1, 1, 4);
  EXPECT_EQ(d32[0], (3 * 4 + 8) >> 2);
  EXPECT_EQ(d32[2], (3 * 4 + 32) >> 2);
  EXPECT_EQ(d32[3], 0);
}

// The walk of the routines written with divisions: at step t of n the source
// index is t * srcW / n and the destination index t * dstW / n, rows alike.
void ReferenceZoom(Picture& s, Picture& d, bool blend) {
  // The walk takes as many steps as the longer side has pixels, separately across and down. When
  // shrinking, several steps hit one destination pixel: a copy keeps the last, a blend builds up.
  // When enlarging, one source pixel serves several steps.
  const int n = std::max(s.w, d.w), m = std::max(s.h, d.h);
  for (int r = 0; r < m; ++r) {
    for (int t = 0; t < n; ++t) {
      unsigned char* sp = s.Px(t * s.w / n, r * s.h / m);
      unsigned char* dp = d.Px(t * d.w / n, r * d.h / m);
      for (int k = 0; k < s.bytes; ++k) {
        if (!blend) {
          dp[k] = sp[k];
        } else {
          // k reaches 3 only for 4-byte pixels, whose last byte is cleared. A blend reads what
          // earlier steps wrote, so the order of the steps affects the result.
          dp[k] = k == 3 ? 0 : static_cast<unsigned char>((3 * dp[k] + sp[k]) >> 2);
        }
      }
    }
  }
}

TEST_F(ScaleTest, ZoomFollowsTheSteppedWalk) {
  std::mt19937 rng(7);
  struct Kind {
    int bytes;
    bool blend;
    Zoomer zoom;
  } kinds[] = {{3, false, ZoomCopy24}, {4, false, ZoomCopy32}, {3, true, ZoomBlend24}, {4, true, ZoomBlend32}};
  for (const Kind& k : kinds) {
    for (int trial = 0; trial < 60; ++trial) {
      Picture s(1 + rng() % 23, 1 + rng() % 17, k.bytes), d(1 + rng() % 23, 1 + rng() % 17, k.bytes);
      s.Fill(rng);
      d.Fill(rng);
      // Starts as a copy of the destination, because a blend depends on the old pixels and the
      // padding must come out unchanged.
      Picture want = d;
      ReferenceZoom(s, want, k.blend);
      // Bottom-up destination memory: the top row last, a negative pitch.
      Picture flipped = d;
      for (int y = 0; y < d.h; ++y) std::copy_n(d.Px(0, y), d.pitch, flipped.Px(0, d.h - 1 - y));
      k.zoom(s.data.data(), s.w, s.h, s.pitch, d.data.data(), d.w, d.h, d.pitch);
      ASSERT_EQ(d.data, want.data) << s.w << "x" << s.h << " -> " << d.w << "x" << d.h;
      // Passes the address of the row that is last in memory, which holds the top row, and steps
      // back from there by the negative pitch.
      k.zoom(s.data.data(), s.w, s.h, s.pitch, flipped.Px(0, d.h - 1), d.w, d.h, -d.pitch);
      for (int y = 0; y < d.h; ++y) {
        // Row y of the upright result is compared with row d.h - 1 - y of the flipped one, pixels
        // only and not the padding.
        ASSERT_TRUE(std::equal(d.Px(0, y), d.Px(0, y) + d.w * d.bytes, flipped.Px(0, d.h - 1 - y)));
      }
    }
  }
  // With a source width of 0 there is nothing to step through, and the call must return without
  // writing.
  unsigned char untouched[4] = {1, 2, 3, 4};
  ZoomCopy32(untouched, 0, 1, 4, untouched, 1, 1, 4);
  EXPECT_EQ(untouched[0], 1);
}

TEST_F(ScaleTest, AreaAverageTables) {
  // Each destination pixel covers one and a half source pixels: (2 * 30 + 1 * 60) / 3 = 40 and (1
  // * 60 + 2 * 90) / 3 = 80. The fourth byte of an averaged pixel is 0, although the source has 5
  // there.
  unsigned char three[12] = {30, 30, 30, 5, 60, 60, 60, 5, 90, 90, 90, 5}, two[8] = {};
  AreaAverage32(three, 3, 1, 12, two, 2, 1, 8);
  EXPECT_EQ(std::vector<unsigned char>(two, two + 8),
            (std::vector<unsigned char>{40, 40, 40, 0, 80, 80, 80, 0}));
  // The first of the three boxes ends inside source pixel 0, so that pixel is copied whole, with
  // its 7. The middle one averages 10 and 20 to 15. The last ends exactly on a pixel edge, which
  // counts as averaging: the colour stays 20 but the fourth byte becomes 0, not 9.
  unsigned char pair[8] = {10, 10, 10, 7, 20, 20, 20, 9}, out[12] = {};
  AreaAverage32(pair, 2, 1, 8, out, 3, 1, 12);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 12),
            (std::vector<unsigned char>{10, 10, 10, 7, 15, 15, 15, 0, 20, 20, 20, 0}));
  // Rows likewise: 3 rows into 2.
  unsigned char column[12] = {30, 0, 0, 0, 60, 0, 0, 0, 90, 0, 0, 0}, down[8] = {};
  AreaAverage32(column, 1, 3, 4, down, 1, 2, 4);
  EXPECT_EQ(down[0], 40);
  EXPECT_EQ(down[4], 80);
}

// The mean of the source over each destination box with exact rational
// weights, in 64-bit integers.
TEST_F(ScaleTest, AreaAverageStaysWithinOneOfTheExactMean) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 200; ++trial) {
    Picture s(1 + rng() % 40, 1 + rng() % 30, 4), d(1 + rng() % 40, 1 + rng() % 30, 4);
    s.Fill(rng);
    AreaAverage32(s.data.data(), s.w, s.h, s.pitch, d.data.data(), d.w, d.h, d.pitch);
    for (int dy = 0; dy < d.h; ++dy) {
      for (int dx = 0; dx < d.w; ++dx) {
        for (int c = 0; c < 3; ++c) {
          // Summed over the whole source, the weights come to s.w * s.h, so the division below
          // never meets a zero.
          std::int64_t sum = 0, weight = 0;
          // Destination pixel dx spans source units [dx * s.w, (dx + 1) * s.w)
          // where each source pixel is d.w units wide.
          for (int sy = 0; sy < s.h; ++sy) {
            // The overlap of source row sy and destination row dy, in units where a source row is
            // d.h long and a destination row s.h. Going from 3 rows to 2, destination row 0 spans
            // [0, 3) and source row 1 spans [2, 4), which overlap by 1. Rows that do not meet give
            // a negative difference, which the max turns into 0.
            std::int64_t wy = std::max<std::int64_t>(
                0, std::min<std::int64_t>((sy + 1) * d.h, (dy + 1) * s.h) - std::max<std::int64_t>(sy * d.h, dy * s.h));
            if (wy == 0) continue;
            for (int sx = 0; sx < s.w; ++sx) {
              std::int64_t wx = std::max<std::int64_t>(
                  0, std::min<std::int64_t>((sx + 1) * d.w, (dx + 1) * s.w) - std::max<std::int64_t>(sx * d.w, dx * s.w));
              sum += wx * wy * s.Px(sx, sy)[c];
              weight += wx * wy;
            }
          }
          const std::int64_t exact = sum / weight;
          const int got = d.Px(dx, dy)[c];
          // Dividing once per row across and again down the rows drops a fraction each time. Each
          // loss is below 1, so the result can fall at most one level under the truncated exact
          // mean.
          ASSERT_LE(std::abs(got - exact), 1) << s.w << "x" << s.h << " -> " << d.w << "x" << d.h;
        }
      }
    }
  }
}

// The reduction step by step as written down for it: each row across, then
// the rows down, dividing at each stage.
void ReferenceRow(const unsigned char* src, int srcW, unsigned char* out, int dstW) {
  // j is the source pixel being used up and b the units of it already spent. A source pixel is
  // dstW units wide and a destination box srcW units, which keeps the arithmetic in whole numbers.
  int j = 0, b = 0;
  for (int o = 0; o < dstW; ++o) {
    // After the loop below, k is the source pixel in which this box ends and r how many units it
    // reaches into it.
    int r = b + srcW, k = j;
    while (r >= dstW) r -= dstW, ++k;
    // The box ends inside the pixel it began in, so there is nothing to average and all four bytes
    // are copied, the fourth included.
    if (k == j) {
      std::copy_n(src + j * 4, 4, out + o * 4);
      b = r;
      continue;
    }
    // d gathers the weights used and ends up as srcW.
    std::uint64_t sum[3] = {0, 0, 0}, d = 0;
    auto add = [&](std::uint64_t w) {
      for (int c = 0; c < 3; ++c) sum[c] += w * src[j * 4 + c];
      d += w;
    };
    // Takes what is left of a pixel the previous box had begun. For 3 pixels into 2, the first box
    // ends one unit into pixel 1, so the second begins with weight 2 - 1 = 1.
    if (b > 0) add(dstW - b), ++j, b = 0;
    while (j < k) add(dstW), ++j;
    // Pixel k is read only if the box reaches into it. The last box ends exactly at the end of the
    // row with r = 0, so no pixel past the row is read.
    if (r > 0) add(r), b = r;
    for (int c = 0; c < 3; ++c) out[o * 4 + c] = static_cast<unsigned char>(d ? sum[c] / d : sum[c]);
    out[o * 4 + 3] = 0;
  }
}

void ReferenceAreaAverage(Picture& s, Picture& d) {
  // row holds one source row already reduced across. acc holds the weighted sums of such rows for
  // the destination row in progress.
  std::vector<unsigned char> row(d.w * 4);
  std::vector<std::uint64_t> acc(d.w * 4);
  ReferenceRow(s.Px(0, 0), s.w, row.data(), d.w);
  // i and f do for rows what j and b do for pixels in ReferenceRow: the source row in hand and the
  // units of it already spent.
  int i = 0, f = 0;
  for (int n = 0; n < d.h; ++n) {
    // h is not a height here but the units by which this destination row reaches into source row
    // j.
    int h = f + s.h, j = i;
    while (h >= d.h) h -= d.h, ++j;
    if (j == i) {
      std::copy(row.begin(), row.end(), d.Px(0, n));
      f = h;
      continue;
    }
    std::fill(acc.begin(), acc.end(), 0);
    std::uint64_t total = 0;
    auto add = [&](std::uint64_t w) {
      for (std::size_t k = 0; k < acc.size(); ++k) acc[k] += w * row[k];
      total += w;
    };
    if (f > 0) {
      add(d.h - f), f = 0;
      // Moves on to the next source row, but not past the last: once i equals s.h there is nothing
      // left to reduce and row keeps its old content.
      if (++i < s.h) ReferenceRow(s.Px(0, i), s.w, row.data(), d.w);
    }
    while (i < j) {
      add(d.h);
      if (++i < s.h) ReferenceRow(s.Px(0, i), s.w, row.data(), d.w);
    }
    if (h > 0) add(h), f = h;
    // All four bytes are averaged down the rows. The fourth can therefore be other than 0 here,
    // but only where ReferenceRow copied a pixel whole.
    for (std::size_t k = 0; k < acc.size(); ++k) d.Px(0, n)[k] = static_cast<unsigned char>(acc[k] / total);
  }
}

TEST_F(ScaleTest, AreaAverageMatchesTheStepwiseReduction) {
  std::mt19937 rng(2024);
  // Source width and height, then destination width and height. They cover a strong reduction, a
  // reduction to a single row, an equal height (7 to 7) and a width that is enlarged while the
  // picture keeps or gains rows.
  const int sizes[][4] = {{1024, 576, 154, 86}, {1000, 3, 3, 2}, {513, 7, 2, 7}, {17, 300, 5, 1}, {3, 2, 1024, 3}};
  for (const auto& z : sizes) {
    Picture s(z[0], z[1], 4), d(z[2], z[3], 4), want(z[2], z[3], 4);
    s.Fill(rng);
    AreaAverage32(s.data.data(), s.w, s.h, s.pitch, d.data.data(), d.w, d.h, d.pitch);
    ReferenceAreaAverage(s, want);
    ASSERT_EQ(d.data, want.data) << z[0] << "x" << z[1] << " -> " << z[2] << "x" << z[3];
  }
  for (int trial = 0; trial < 300; ++trial) {
    Picture s(1 + rng() % 300, 1 + rng() % 20, 4), d(1 + rng() % 60, 1 + rng() % 20, 4);
    s.Fill(rng);
    Picture want = d;
    AreaAverage32(s.data.data(), s.w, s.h, s.pitch, d.data.data(), d.w, d.h, d.pitch);
    ReferenceAreaAverage(s, want);
    ASSERT_EQ(d.data, want.data) << s.w << "x" << s.h << " -> " << d.w << "x" << d.h;
  }
}

// Both vector widths, both pitch signs: every size reduces to the stepwise
// reference byte for byte. The sizes straddle the 8-pixel windows and the
// vector widths, divide by powers of two and not, and shrink by less than 2
// and by more than 8.
TEST_F(ScaleTest, AreaAverageFormsAgreeWithTheStepwiseReduction) {
  struct Size {
    int sw, sh, dw, dh;
  };
  // 64 to 8 shrinks by exactly 8, while 65 to 8 and 63 to 8 lie just on either side of it; 300 x
  // 201 to 299 x 199 barely shrinks at all.
  const Size sizes[] = {{1024, 576, 154, 86}, {1024, 576, 153, 85}, {800, 600, 154, 86}, {1023, 575, 154, 86},
                        {640, 480, 155, 87},  {37, 23, 20, 13},     {300, 201, 299, 199}, {1000, 9, 7, 1},
                        {257, 31, 31, 3},     {64, 5, 8, 1},        {65, 4, 8, 2},        {63, 7, 8, 3},
                        {9, 1, 8, 1},         {2, 5, 1, 2},         {5, 3, 9, 6},         {17, 2, 3, 1}};
  std::mt19937 rng(77);
  // A failed ASSERT_ leaves only this lambda, so the loops below go on to the remaining sizes.
  auto check = [&](const Size& z, bool wide) {
    Picture s(z.sw, z.sh, 4), want(z.dw, z.dh, 4);
    s.Fill(rng);
    ReferenceAreaAverage(s, want);
    Picture d(z.dw, z.dh, 4);
    AreaAverage32(s.data.data(), s.w, s.h, s.pitch, d.data.data(), d.w, d.h, d.pitch);
    ASSERT_EQ(d.data, want.data) << z.sw << "x" << z.sh << " -> " << z.dw << "x" << z.dh << " wide " << wide;
    // Bottom-up memory: the top rows are last, reached by negative pitches.
    Picture up(z.sw, z.sh, 4), out(z.dw, z.dh, 4);
    for (int y = 0; y < s.h; ++y) std::memcpy(up.Px(0, s.h - 1 - y), s.Px(0, y), static_cast<std::size_t>(s.pitch));
    // Source and destination are both bottom-up here, each passed as its last row in memory with a
    // negative pitch.
    AreaAverage32(up.Px(0, s.h - 1), s.w, s.h, -s.pitch, out.Px(0, d.h - 1), d.w, d.h, -d.pitch);
    for (int y = 0; y < d.h; ++y) {
      ASSERT_EQ(0, std::memcmp(out.Px(0, d.h - 1 - y), want.Px(0, y), static_cast<std::size_t>(d.pitch)))
          << z.sw << "x" << z.sh << " -> " << z.dw << "x" << z.dh << " bottom-up row " << y << " wide " << wide;
    }
  };
  for (const bool wide : {false, true}) {
    // The call answers with the form now in force, so a different answer means the requested one
    // is not available and its round is skipped.
    if (SetWideAreaAverage(wide) != wide) continue;  // no AVX2 here
    for (const Size& z : sizes) check(z, wide);
    for (int trial = 0; trial < 200; ++trial) {
      const Size z{1 + static_cast<int>(rng() % 400), 1 + static_cast<int>(rng() % 12),
                   1 + static_cast<int>(rng() % 80), 1 + static_cast<int>(rng() % 12)};
      check(z, wide);
    }
  }
  // The choice outlasts this test, so it is not left at whatever the last round set.
  SetWideAreaAverage(true);
}

// An allocator that always refuses, to be installed through SetBlockAllocator.
void* NoMemory(std::size_t, std::size_t) { return nullptr; }

TEST_F(ScaleTest, AreaAverageWithoutWorkRowsWritesNothing) {
  // The 0xEE bytes are a marker: the mean of the source's first channel would be (1 + 5 + 9 + 13)
  // / 4 = 7, so any write to the destination is visible.
  unsigned char src[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, dst[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  rv_memman_testing::SetBlockAllocator(&NoMemory);
  AreaAverage32(src, 2, 2, 8, dst, 1, 1, 4);
  // The hook is removed before the check, so the refusal covers nothing but the call under test.
  rv_memman_testing::SetBlockAllocator(nullptr);
  EXPECT_EQ(dst[0], 0xEE);
  // TearDown puts the saved manager back, so the null does not reach later tests.
  MemMan = nullptr;
  AreaAverage32(src, 2, 2, 8, dst, 1, 1, 4);
  EXPECT_EQ(dst[0], 0xEE);
}
// The live objects a manager still holds when it goes.
struct LiveCount {
  int objects = 0;
  // Counts objects alone; other kinds of entry the manager still lists are passed over.
  void NotRelease(RvMemMan*, RvMemPointer p) {
    if (p.Type == RvMemMan::kObject) ++objects;
  }
};

// The buffer's pixels as a top-down picture of 4-byte pixels.
Picture AsPicture(TLuRGBBits& b) {
  // The buffer must have 4-byte pixels. The row offset is computed as a signed ptrdiff_t, so a
  // buffer with a negative pitch is copied top row first as well.
  Picture p(b.Width(), b.Height(), 4);
  b.Lock();
  for (int y = 0; y < b.Height(); ++y)
    std::memcpy(p.Px(0, y), b.Bits() + static_cast<std::ptrdiff_t>(y) * b.Pitch(), static_cast<std::size_t>(b.Width()) * 4);
  b.Unlock();
  return p;
}

TEST_F(ScaleTest, ThumbnailIsTheAreaAverageOfTheSourceInAnyFormat) {
  std::mt19937 rng(154);
  for (RvPixFormat format : {pf16_565, pf16_555, pf24_888, pf32_888, pf32_8888}) {
    for (int sign : {1, -1}) {
      // The sign selects the direction of the source's rows; the thumbnail must come out the same
      // either way.
      pixtest::PitchedBits src(sign);
      pixtest::Make(src, 1024, 576, format);
      pixtest::Paint(src, [&](int, int) { return static_cast<std::uint32_t>(rng()); });
      TLuRGBBits* thumb = MakeThumbnail(&src);
      ASSERT_NE(thumb, nullptr) << format;
      EXPECT_TRUE(thumb->Created());
      EXPECT_EQ(thumb->Width(), 154);
      EXPECT_EQ(thumb->Height(), 86);
      EXPECT_EQ(thumb->BitDepth(), bd32);
      EXPECT_EQ(thumb->PixFormat(), pf32_888);
      // The expected picture takes two steps: the source is converted to pf32_888 at full size,
      // then reduced by the stepwise reference. This pins down that the conversion comes before
      // the averaging.
      pixtest::Bits<> wide;
      pixtest::Make(wide, 1024, 576, pf32_888);
      ASSERT_TRUE(wide.ConvertCopy(0, 0, &src, 0, 0, 1024, 576));
      Picture s = AsPicture(wide), want(154, 86, 4);
      ReferenceAreaAverage(s, want);
      ASSERT_EQ(AsPicture(*thumb).data, want.data) << format << " rows " << sign;
      // Checks that nothing was written around the source's pixels.
      ASSERT_TRUE(src.FenceIntact());
      // The caller owns the thumbnail and has to delete it through the manager.
      RvMemDelete(MemMan, thumb);
    }
  }
  EXPECT_EQ(MakeThumbnail(nullptr), nullptr);
}

// A source that reports a size no work buffer can take.
class Oversized : public TLuRGBBits {
 public:
  // Sets the width directly instead of going through Resize, so the object merely claims to be one
  // pixel wider than the limit.
  Oversized() : TLuRGBBits(nullptr) { width_ = kLuMaxSide + 1; }
};

TEST(Thumbnail, AnswersNullAndKeepsNothingWhenABufferCannotBeHad) {
  // Declared outside the block, because the manager reports what it still holds when it is
  // destroyed at the block's end, and the count is read after that.
  LiveCount live;
  {
    RvMemMan manager;
    manager.OnNotRelease = RvMethodCallback2<LiveCount, void, RvMemMan*, RvMemPointer>(&live, &LiveCount::NotRelease);
    RvMemMan* saved = MemMan;
    MemMan = &manager;
    pixtest::Bits<> src;
    // Made while memory can still be had, so the refusal that follows hits what MakeThumbnail
    // itself asks for.
    pixtest::Make(src, 64, 36, pf24_888);
    // The reduction's work rows cannot be had.
    rv_memman_testing::SetBlockAllocator(&NoMemory);
    EXPECT_EQ(MakeThumbnail(&src), nullptr);
    rv_memman_testing::SetBlockAllocator(nullptr);
    // The work buffer cannot take the source's size.
    Oversized huge;
    EXPECT_EQ(MakeThumbnail(&huge), nullptr);
    // A source without pixels cannot be converted.
    pixtest::Bits<> unmade;
    EXPECT_EQ(MakeThumbnail(&unmade), nullptr);
    // Without the process's manager nothing can be made.
    MemMan = nullptr;
    EXPECT_EQ(MakeThumbnail(&src), nullptr);
    // Put back before the block ends, so the process does not keep a pointer to the local manager.
    MemMan = saved;
  }
  EXPECT_EQ(live.objects, 0);
}

// The sanitizers reserve their shadow memory up front and cannot live under
// a capped address space.
#if defined(__SANITIZE_ADDRESS__)
#define VN_CAPPED_ADDRESS_SPACE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
// Tested in a nested #if, because a preprocessor that lacks __has_feature could not parse the call
// even behind a defined() check on the same line.
#define VN_CAPPED_ADDRESS_SPACE 0
#endif
#endif
#ifndef VN_CAPPED_ADDRESS_SPACE
#define VN_CAPPED_ADDRESS_SPACE 1
#endif

#if VN_CAPPED_ADDRESS_SPACE
// With the address space capped just above what the process holds, the
// work buffer's pixels cannot be allocated: Create fails, and the answer is
// null rather than a reduction through a null pixel pointer. Exits 0 then.
[[noreturn]] void ThumbnailUnderACappedAddressSpace() {
  RvMemMan manager;
  MemMan = &manager;
  pixtest::Bits<> src;
  pixtest::Make(src, 1024, 576, pf24_888);  // 24 bits: converted through a work buffer
  long pages = 0;
  // The first number in statm is the process's total address space in pages, the same quantity
  // RLIMIT_AS limits.
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  // Each way out has its own status: 2 if the size could not be read, 3 if the limit could not be
  // set, 1 if a thumbnail came back after all.
  if (pages == 0) std::_Exit(2);
  // The cap leaves 1 MiB of headroom. At 4 bytes a pixel the 1024 x 576 work buffer needs 2.25
  // MiB, so its allocation has to fail while small ones may still succeed.
  const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 20);
  struct rlimit limit;
  limit.rlim_cur = cap;
  limit.rlim_max = cap;
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  // _Exit skips destructors and exit handlers, so nothing else runs under the cap and the status
  // is the plain answer.
  std::_Exit(MakeThumbnail(&src) == nullptr ? 0 : 1);
}

TEST(ThumbnailDeathTest, AnswersNullWhenCreateRunsOutOfMemory) {
  // In this style the child starts the test binary afresh instead of going on from a bare fork, so
  // it does not depend on threads the parent may have.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ThumbnailUnderACappedAddressSpace(), ::testing::ExitedWithCode(0), "");
}
#endif


}  // namespace

namespace lines {

using pixtest::Make;
using pixtest::Pixels;

struct Point {
  int x, y;
  // Orders by row first and then by column. Touched lists its pixels in the same order, so a
  // sorted walk can be compared with it directly.
  bool operator<(const Point& o) const { return y != o.y ? y < o.y : x < o.x; }
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

// The whole line, pixel by pixel, after the clamping and the downward turn.
std::vector<Point> Walk(int x1, int y1, int x2, int y2) {
  auto clamp = [](int v) { return std::clamp(v, -32768, 32768); };
  x1 = clamp(x1), y1 = clamp(y1), x2 = clamp(x2), y2 = clamp(y2);
  // Lines are always walked downward. Swapping both ends together makes a line given upward yield
  // the same pixels.
  if (y2 < y1) std::swap(x1, x2), std::swap(y1, y2);
  // dx and dy count pixels, both ends included, so they are at least 1. A vertical line gets step
  // -1, but e then stays below dy and x never moves.
  const int dx = std::abs(x2 - x1) + 1, dy = y2 - y1 + 1, step = x2 > x1 ? 1 : -1;
  std::vector<Point> out{{x1, y1}};
  int x = x1, y = y1, e = 0;
  // The longer direction advances on every pass and e decides when the shorter one follows. Both
  // reach their ends on the same pass, which is what stops the loop. A single point never enters
  // it and leaves just the start.
  while (x != x2 || y != y2) {
    if (dx > dy) {
      e += dy;
      if (e >= dx) ++y, e -= dx;
      x += step;
    } else {
      e += dx;
      if (e >= dy) x += step, e -= dy;
      ++y;
    }
    out.push_back({x, y});
  }
  return out;
}

// The pixels whose blue byte is not 0.
std::vector<Point> Touched(TLuRGBBits& b) {
  // Works only for a buffer whose blue bytes were 0 before drawing and a colour with some blue in
  // it.
  std::vector<Point> out;
  std::vector<std::uint32_t> v = Pixels(b);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (v[y * b.Width() + x] & 0xFF) out.push_back({x, y});
  return out;
}

TEST(SaturationLine, TouchesTheWalkedPixels) {
  pixtest::Bits<> b;
  Make(b, 16, 8, pf32_888);
  ASSERT_TRUE(SaturationAddLine(&b, 0, 0, 9, 4, 0x000001, RvRect(0, 0, 16, 8)));
  // Here dx = 10 and dy = 5, so e reaches 10 on every second step and y moves down then: two
  // pixels to a row.
  EXPECT_EQ(Touched(b), (std::vector<Point>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 4}}));
  pixtest::Bits<> one;
  Make(one, 16, 8, pf24_888);
  ASSERT_TRUE(SaturationAddLine(&one, 5, 5, 5, 5, 0x000001, RvRect(0, 0, 16, 8)));
  EXPECT_EQ(Touched(one), (std::vector<Point>{{5, 5}}));
  // Given upward, the same pixels as given downward.
  pixtest::Bits<> up, down;
  Make(up, 16, 8, pf32_888);
  Make(down, 16, 8, pf32_888);
  SaturationAddLine(&up, 13, 7, 2, 1, 0x000001, RvRect(0, 0, 16, 8));
  SaturationAddLine(&down, 2, 1, 13, 7, 0x000001, RvRect(0, 0, 16, 8));
  EXPECT_EQ(Touched(up), Touched(down));
}

TEST(SaturationLine, AddsAndSubtractsWithSaturation) {
  pixtest::Bits<> b;
  Make(b, 4, 1, pf32_8888);
  pixtest::Paint(b, [](int, int) { return 0x7764C880u; });  // A 0x77, R 0x64, G 0xC8, B 0x80
  ASSERT_TRUE(SaturationAddLine(&b, 0, 0, 0, 0, 0xFF0000, RvRect(0, 0, 4, 1)));
  ASSERT_TRUE(SaturationAddLine(&b, 1, 0, 1, 0, 0x104070, RvRect(0, 0, 4, 1)));
  ASSERT_TRUE(SaturationSubLine(&b, 2, 0, 2, 0, 0x0000FF, RvRect(0, 0, 4, 1)));
  ASSERT_TRUE(SaturationSubLine(&b, 3, 0, 3, 0, 0x7000C8, RvRect(0, 0, 4, 1)));
  // Pixel 0 holds red at 0xFF. In pixel 1 red becomes 0x64 + 0x10 = 0x74, green 0xC8 + 0x40 stops
  // at 0xFF and blue becomes 0xF0. The subtractions stop at 0: blue in pixel 2, red and blue in
  // pixel 3. The top byte 0x77 is never touched.
  EXPECT_EQ(Pixels(b), (std::vector<std::uint32_t>{0x77FFC880u, 0x7774FFF0u, 0x7764C800u, 0x7700C800u}));
}

TEST(SaturationLine, RefusesUnsuitableBuffers) {
  pixtest::Bits<> sixteen, unmade;
  Make(sixteen, 8, 8, pf16_565);
  // The depth is one the routine accepts, so the refusal must come from the missing pixels.
  unmade.SetBitDepth(bd32);
  EXPECT_FALSE(SaturationAddLine(&sixteen, 0, 0, 7, 7, 0xFFFFFF, RvRect(0, 0, 8, 8)));
  EXPECT_FALSE(SaturationSubLine(&sixteen, 0, 0, 7, 7, 0xFFFFFF, RvRect(0, 0, 8, 8)));
  EXPECT_TRUE(Touched(sixteen).empty());
  EXPECT_FALSE(SaturationAddLine(&unmade, 0, 0, 7, 7, 0xFFFFFF, RvRect(0, 0, 8, 8)));
  EXPECT_FALSE(SaturationAddLine(nullptr, 0, 0, 7, 7, 0xFFFFFF, RvRect(0, 0, 8, 8)));
  pixtest::RefusingBits refusing;
  Make(refusing, 8, 8, pf32_888);
  // Set after Make, so the buffer exists and only the request for its pixels is turned down.
  refusing.refuse = true;
  EXPECT_FALSE(SaturationAddLine(&refusing, 0, 0, 7, 7, 0xFFFFFF, RvRect(0, 0, 8, 8)));
  // Wholly outside the clip: nothing to draw, which is no failure.
  EXPECT_TRUE(SaturationAddLine(&refusing, 0, 0, 7, 7, 0xFFFFFF, RvRect(20, 20, 30, 30)));
  refusing.refuse = false;
  EXPECT_TRUE(SaturationAddLine(&refusing, 0, 0, 7, 7, 0xFFFFFF, RvRect(0, 0, 8, 8)));
  // The successful draw must have released the lock it took.
  EXPECT_FALSE(refusing.Locked());
}

// A clipped line touches exactly the pixels of the whole line that lie in
// the clip and the buffer, whichever side it enters from.
TEST(SaturationLine, ClippedLinesKeepTheWholeLinesPixels) {
  std::mt19937 rng(31337);
  for (int sign : {1, -1}) {
    for (RvPixFormat format : {pf24_888, pf32_888}) {
      for (int trial = 0; trial < 400; ++trial) {
        pixtest::PitchedBits b(sign);
        Make(b, 40, 30, format);
        // Two times in twelve the coordinate lies near -40000 or 40000, beyond the clamp at 32768.
        // Otherwise it runs from -span to 2 * span - 1, for example -40 to 79, so lines start
        // inside the buffer and on either side of it.
        auto coord = [&](int span) {
          switch (rng() % 12) {
            case 0:
              return -40000 + static_cast<int>(rng() % 5);
            case 1:
              return 40000 - static_cast<int>(rng() % 5);
            default:
              return static_cast<int>(rng() % (3 * span)) - span;
          }
        };
        int x1 = coord(40), y1 = coord(30), x2 = coord(40), y2 = coord(30);
        int l = static_cast<int>(rng() % 50) - 5, t = static_cast<int>(rng() % 40) - 5;
        // The width or height can be 0 and the clip can stick out of the buffer, so some trials
        // have nothing to draw and must still return true.
        RvRect clip(l, t, l + static_cast<int>(rng() % 40), t + static_cast<int>(rng() % 30));
        if (std::abs(x1) > 1000 || std::abs(x2) > 1000 || std::abs(y1) > 1000 || std::abs(y2) > 1000) {
          // Long lines: keep the walk short enough to list.
          if (rng() % 2) y2 = y1 + static_cast<int>(rng() % 20);
        }
        ASSERT_TRUE(SaturationAddLine(&b, x1, y1, x2, y2, 0x010101, clip));
        RvRect inside = RvIntersectRect(clip, RvRect(0, 0, 40, 30));
        std::vector<Point> want;
        for (const Point& p : Walk(x1, y1, x2, y2))
          if (inside.InRect(p.x, p.y)) want.push_back(p);
        // Walk yields pixels in drawing order, which runs right to left for some lines, whereas
        // Touched reads each row left to right.
        std::sort(want.begin(), want.end());
        ASSERT_EQ(Touched(b), want) << x1 << "," << y1 << " - " << x2 << "," << y2 << " clip " << clip.left << ","
                                    << clip.top << "," << clip.right << "," << clip.bottom;
        ASSERT_TRUE(b.FenceIntact());
      }
    }
  }
}

TEST(SaturationLine, MaskWeighsTheColourByItsValueAtEachPixel) {
  pixtest::Bits<> b;
  Make(b, 8, 2, pf32_888);
  TLuAlpha mask(nullptr);
  mask.Resize(8, 2);
  ASSERT_TRUE(mask.Create());
  const unsigned char values[8] = {0, 1, 64, 128, 200, 255, 255, 7};
  mask.PutAlpha(0, 1, 8, 1, values);  // row 0 stays 255
  // Pixel 6 starts near the top at 0xF0 in each channel, so it is the one that has to saturate;
  // the others have room to show the exact sum.
  pixtest::Paint(b, [](int x, int) { return x == 6 ? 0x00F0F0F0u : 0x00000010u; });
  ASSERT_TRUE(SaturationAddLineMask(&b, 0, 1, 7, 1, 0xFF8040, RvRect(0, 0, 8, 2), &mask));
  // Each channel adds (colour * a) >> 8 and saturates: red 0xFF, green 0x80, blue 0x40.
  std::vector<std::uint32_t> want;
  // Row 0 is expected unchanged even though its mask is 255, because the line runs along row 1.
  for (int x = 0; x < 8; ++x) want.push_back(x == 6 ? 0x00F0F0F0u : 0x00000010u);
  // With a = 64 the blue 0x40 adds (64 * 64) >> 8 = 16. With a = 1 even a full channel adds 255 >>
  // 8 = 0.
  auto add = [](unsigned v, unsigned c, unsigned a) { return std::min(255u, v + ((c * a) >> 8)); };
  for (int x = 0; x < 8; ++x) {
    const std::uint32_t base = x == 6 ? 0x00F0F0F0u : 0x00000010u;
    const unsigned a = values[x];
    want.push_back(add(base >> 16 & 0xFF, 0xFF, a) << 16 | add(base >> 8 & 0xFF, 0x80, a) << 8 | add(base & 0xFF, 0x40, a));
  }
  EXPECT_EQ(Pixels(b), want);
  EXPECT_EQ(Pixels(b)[8 + 5], 0x00FE7F4Fu);  // at 255 a full channel adds 254
  EXPECT_EQ(Pixels(b)[8 + 0], 0x00000010u);  // at 0 nothing changes
}

TEST(SaturationLine, MaskOfADifferentLayoutIsReadAtTheSamePoint) {
  // A plane with rows bottom-up and padded: the value at (x, y) still weighs (x, y).
  pixtest::Bits<> b;
  // Smaller than the 6 x 7 mask, so the two also differ in row length and row count. Reading the
  // mask with the buffer's pitch would pick the wrong values.
  Make(b, 5, 5, pf24_888);
  TLuAlphaDib mask(nullptr);
  mask.Resize(6, 7);
  ASSERT_TRUE(mask.Create());
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 6; ++x) mask.PSet(x, y, static_cast<unsigned char>(x == y ? 255 : 0));
  ASSERT_TRUE(SaturationAddLineMask(&b, 0, 4, 4, 0, 0x0000FF, RvRect(0, 0, 5, 5), &mask));
  // The anti-diagonal crosses the diagonal only at (2, 2).
  EXPECT_EQ(Touched(b), (std::vector<Point>{{2, 2}}));
  // The mask is 255 there, and (255 * 255) >> 8 = 254 is added to a blue of 0.
  EXPECT_EQ(b.PGet(2, 2), 0x0000FEu);
}

TEST(SaturationLine, UnusableMaskDrawsThePlainLine) {
  // For the 16 x 8 buffer, narrow is one column short and low one row short. Both are filled with
  // 0, so a mask that was used after all would leave the line invisible.
  TLuAlpha unmade(nullptr), narrow(nullptr), low(nullptr);
  narrow.Resize(15, 8);
  narrow.Create();
  low.Resize(16, 7);
  low.Create();
  narrow.Fill(0);
  low.Fill(0);
  // The cast gives the braced list a single element type; a bare nullptr would keep it from being
  // deduced.
  for (TLuAlpha* mask : {static_cast<TLuAlpha*>(nullptr), &unmade, &narrow, &low}) {
    pixtest::Bits<> masked, plain;
    Make(masked, 16, 8, pf32_888);
    Make(plain, 16, 8, pf32_888);
    ASSERT_TRUE(SaturationAddLineMask(&masked, 1, 0, 14, 7, 0x202020, RvRect(2, 1, 12, 6), mask));
    ASSERT_TRUE(SaturationAddLine(&plain, 1, 0, 14, 7, 0x202020, RvRect(2, 1, 12, 6)));
    EXPECT_EQ(Pixels(masked), Pixels(plain));
    // Guards against two empty pictures passing as equal.
    EXPECT_FALSE(Touched(masked).empty());
  }
  pixtest::Bits<> sixteen;
  Make(sixteen, 8, 8, pf16_565);
  // This mask fits its buffer, so the two refusals below come from the 16-bit format and the null
  // buffer.
  TLuAlpha full(nullptr);
  full.Resize(8, 8);
  full.Create();
  EXPECT_FALSE(SaturationAddLineMask(&sixteen, 0, 0, 7, 7, 0xFFFFFF, RvRect(0, 0, 8, 8), &full));
  EXPECT_FALSE(SaturationAddLineMask(nullptr, 0, 0, 7, 7, 0xFFFFFF, RvRect(0, 0, 8, 8), &full));
}

}  // namespace lines
