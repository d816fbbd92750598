/*
 * Builds pictures in memory with testzbm::Make, loads them with LoadZbm and compares the pixels
 * with the BGR triples they were made from. LoadZbm is driven in its three modes: a null pointer
 * that it fills with memory of its own, a caller's array, and no pixel argument at all, which asks
 * for the size only. Refused input is checked for what it leaves behind as well as for the false
 * result.
 */
#include "graphics/Rvzbm.h"

#include <gtest/gtest.h>

#include "support/BmpFixture.h"
#include "support/PictureStreams.h"

namespace {

using testpic::Bytes;
using testpic::CallerArray;
using testpic::Owned;
using testpic::StreamOf;

// 41 is odd, so i * 41 + 3 takes all 256 byte values before it repeats, and a shifted or swapped
// byte shows up in the comparison.
Bytes Triples(int w, int h) {
  Bytes bgr(static_cast<size_t>(w * h * 3));
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<unsigned char>(i * 41 + 3);
  return bgr;
}

TEST(LoadZbm, DecodesInEveryFormat) {
  const Bytes key = testzbm::Key();
  for (auto [w, h] : {std::pair{2, 2}, {1, 1}, {100, 3}, {7, 40}}) {
    const Bytes bgr = Triples(w, h);
    const Bytes file = testzbm::Make(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bgr, key);
    for (RvPixFormat fmt : testpic::kAllFormats) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " format " << int{fmt});
      auto s = StreamOf(file);
      unsigned char* p = nullptr;
      int rw = 0, rh = 0;
      ASSERT_TRUE(LoadZbm(s.get(), &p, &rw, &rh, fmt, key.data()));
      Owned guard(p);
      EXPECT_EQ(rw, w);
      EXPECT_EQ(rh, h);
      const Bytes expected = testpic::FromTriples(bgr, fmt);
      EXPECT_EQ(Bytes(p, p + expected.size()), expected);
      // The stream must stop exactly behind the picture, with nothing read beyond it.
      EXPECT_EQ(s->GetPosition(), static_cast<long long>(file.size()));
    }
  }
}

TEST(LoadZbm, KeyRunsOnOverTheWholeFile) {
  Bytes key = testzbm::Key();
  const Bytes bgr = Triples(2, 2);
  const Bytes file = testzbm::Make(2, 2, bgr, key);
  ASSERT_EQ(file.size(), 8u + 12u);
  // The second row's first byte (file byte 14) is combined with key[14].
  key[14] ^= 0xFF;
  unsigned char* p = nullptr;
  int w = 0, h = 0;
  ASSERT_TRUE(LoadZbm(StreamOf(file).get(), &p, &w, &h, pf24_888, key.data()));
  Owned guard(p);
  Bytes expected = bgr;
  // File byte 14 less the 8 header bytes is pixel byte 6, the start of the second 6-byte row.
  // Flipping the key byte's bits flips the same bits of the output and touches no other byte.
  expected[6] ^= 0xFF;
  EXPECT_EQ(Bytes(p, p + 12), expected);
}

TEST(LoadZbm, SizeQueryReadsTheHeaderOnly) {
  const Bytes key = testzbm::Key();
  const Bytes file = testzbm::Make(30, 20, Triples(30, 20), key);
  auto s = StreamOf(file);
  int w = 0, h = 0;
  ASSERT_TRUE(LoadZbm(s.get(), nullptr, &w, &h, pf32_888, key.data()));
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(s->GetPosition(), 8);
  EXPECT_FALSE(LoadZbm(StreamOf(file).get(), nullptr, nullptr, &h, pf32_888, key.data()));
  EXPECT_FALSE(LoadZbm(StreamOf(file).get(), nullptr, &w, nullptr, pf32_888, key.data()));
}

TEST(LoadZbm, RefusedPictures) {
  const Bytes key = testzbm::Key();
  Bytes otherKey = key;
  // k * 3 + 1 equals k for no byte value, because 2k + 1 is odd and so never a multiple of 256;
  // the two keys differ at every position.
  for (auto& k : otherKey) k = static_cast<unsigned char>(k * 3 + 1);
  const Bytes good = testzbm::Make(16, 16, Triples(16, 16), key);
  const struct {
    const char* name;
    Bytes file;
  } refused[] = {
      {"another key", testzbm::Make(16, 16, Triples(16, 16), otherKey)},
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"header cut", Bytes(good.begin(), good.begin() + 7)},
      {"width 0", testzbm::Make(0, 16, {}, key)},
      {"height 0", testzbm::Make(16, 0, {}, key)},
      {"16385 wide", testzbm::Make(16385, 1, Triples(16385, 1), key)},
      {"huge, few bytes", testzbm::Make(0xFFFFFFFF, 0xFFFFFFFF, Triples(4, 4), key)},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    CallerArray pixels(16 * 16 * 4);
    unsigned char* p = pixels.ptr();
    int w = -1, h = -1;
    EXPECT_FALSE(LoadZbm(StreamOf(r.file).get(), &p, &w, &h, pf32_888, key.data()));
    EXPECT_TRUE(pixels.Untouched());
    EXPECT_EQ(w, -1);
    p = nullptr;
    EXPECT_FALSE(LoadZbm(StreamOf(r.file).get(), &p, &w, &h, pf32_888, key.data()));
    EXPECT_EQ(p, nullptr);
    // The size query refuses these too, even the file that lacks only its last byte, so a whole
    // header alone isn't enough.
    EXPECT_FALSE(LoadZbm(StreamOf(r.file).get(), nullptr, &w, &h, pf32_888, key.data()));
  }
  auto s = StreamOf(good);
  unsigned char* p = nullptr;
  int w = 0, h = 0;
  EXPECT_FALSE(LoadZbm(s.get(), &p, &w, &h, pfNone, key.data()));
  // An unusable format is refused before anything is read, which leaves the stream at its start
  // for the next call.
  EXPECT_EQ(s->GetPosition(), 0);
  EXPECT_FALSE(LoadZbm(s.get(), &p, &w, &h, pf24_888, nullptr));
}

TEST(LoadZbm, CallerArrayReceivesTheRows) {
  const Bytes key = testzbm::Key();
  const Bytes bgr = Triples(9, 4);
  CallerArray pixels(9 * 4 * 3);
  unsigned char* p = pixels.ptr();
  int w = 0, h = 0;
  ASSERT_TRUE(LoadZbm(StreamOf(testzbm::Make(9, 4, bgr, key)).get(), &p, &w, &h, pf24_888, key.data()));
  EXPECT_EQ(p, pixels.ptr());
  EXPECT_EQ(pixels.bytes, bgr);
}

}  // namespace
