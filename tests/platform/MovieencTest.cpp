/*
 * Checks that the test-movie encoder is repeatable and that a frame's number can be recovered from
 * its pixels. The first test encodes each movie twice and compares the bytes. The second paints
 * its frames by hand, so the reader sees exact pixels with no codec in between.
 */
#include "platform/Movieenc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using platform::MovieSpec;

TEST(MovieencTest, TheSameSpecGivesTheSameBytes) {
  MovieSpec spec;
  spec.frames = 12;
  MovieSpec detail = spec;
  detail.detail = true;
  MovieSpec raw = spec;
  raw.rawVideo = true;
  for (const MovieSpec& s : {spec, detail, raw}) {
    const auto a = platform::EncodeMovie(s);
    const auto b = platform::EncodeMovie(s);
    ASSERT_TRUE(a && b);
    EXPECT_GT(a->size(), 1000u);
    EXPECT_EQ(*a, *b);
  }
  EXPECT_NE(*platform::EncodeMovie(spec), *platform::EncodeMovie(detail));
}

// The reader takes the counter and checks it against the colour; a frame
// whose two marks disagree, or that is too small to carry them, reads -1.
TEST(MovieencTest, TheFrameIndexIsReadFromCounterAndColour) {
  constexpr int kW = 160, kH = 40, kBpp = 4, kPitch = kW * kBpp;
  const auto paint = [&](int counter, int colourOf) {
    std::vector<std::uint8_t> px(kPitch * kH);
    const std::uint32_t rgb = platform::MovieFrameColour(colourOf);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        std::uint8_t* p = &px[y * kPitch + x * kBpp];
        // The lowest bit is leftmost: 345 is 256 + 64 + 16 + 8 + 1, so blocks 0, 3, 4, 6 and 8 are
        // bright.
        const int bit = x / platform::kMovieCounterBlock;
        if (y < platform::kMovieCounterBlock) {
          const std::uint8_t v = (counter >> bit) & 1 ? 250 : 5;
          p[0] = p[1] = p[2] = v;
        } else {
          p[0] = rgb & 0xFF;
          p[1] = (rgb >> 8) & 0xFF;
          p[2] = (rgb >> 16) & 0xFF;
        }
      }
    }
    return px;
  };
  for (const int index : {0, 1, 7, 345, 1023}) {
    const auto px = paint(index, index);
    EXPECT_EQ(platform::ReadMovieFrameIndex(px.data(), kPitch, kBpp, kW, kH), index);
  }
  // Each mark is well formed by itself, so only comparing the two can reject this frame.
  const auto wrong = paint(345, 346);
  EXPECT_EQ(platform::ReadMovieFrameIndex(wrong.data(), kPitch, kBpp, kW, kH), -1);
  const auto ok = paint(3, 3);
  // The pixels and pitch stay valid and only the stated width, then height, shrinks.
  EXPECT_EQ(platform::ReadMovieFrameIndex(ok.data(), kPitch, kBpp, kW - 1, kH), -1);
  EXPECT_EQ(platform::ReadMovieFrameIndex(ok.data(), kPitch, kBpp, kW, 31), -1);
}

}  // namespace
