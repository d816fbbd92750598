/*
 * Checks a block-sorting transform and a move-to-front coder in both directions. Forward writes a
 * two-byte row index and then the last column, and Inverse takes that same layout back. Blocks of
 * up to 4200 bytes are also compared with a table of sorted rotations built here, while the large
 * ones are checked by round trip alone. The move-to-front coders work in place and carry their
 * order from one buffer to the next, so an encoder and its decoder must see the same data in the
 * same sequence.
 */
#include "archive/Rvbwt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "support/CodecData.h"

namespace {

using codecdata::Bytes;

Bytes FromText(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// The output is two bytes longer than the block, which leaves room for the index. A fresh encoder
// serves each call, so no block depends on an earlier one.
Bytes Forward(const Bytes& block) {
  RvBWTEncode enc;
  EXPECT_TRUE(enc.Create());
  Bytes out(block.size() + 2);
  EXPECT_TRUE(enc.Encode(block.data(), out.data(), static_cast<int>(block.size())));
  return out;
}

// Needs at least the two index bytes, because size() - 2 is unsigned and would wrap. The length
// given to Decode counts the index as well.
Bytes Inverse(const Bytes& sorted) {
  RvBWTDecode dec;
  EXPECT_TRUE(dec.Create());
  Bytes out(sorted.size() - 2);
  EXPECT_TRUE(dec.Decode(sorted.data(), out.data(), static_cast<int>(sorted.size())));
  return out;
}

// Low byte first: {3, 0} gives 3. Two bytes are enough for row 65535, the last row of a 65536-byte
// block.
int Primary(const Bytes& sorted) {
  return sorted[0] | sorted[1] << 8;
}
Bytes LastColumn(const Bytes& sorted) {
  return Bytes(sorted.begin() + 2, sorted.end());
}

// Rotation 2 of "banana" is "nana" followed by "ba", so "nanaba".
Bytes Rotation(const Bytes& b, size_t i) {
  Bytes r(b.begin() + static_cast<std::ptrdiff_t>(i), b.end());
  r.insert(r.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(i));
  return r;
}

// Checks a transform against plain sorting of the rotations: the same last
// column, and a primary index whose row equals rotation 0.
void ExpectMatchesReference(const Bytes& block) {
  const size_t n = block.size();
  std::vector<Bytes> rows;
  for (size_t i = 0; i < n; ++i) rows.push_back(Rotation(block, i));
  // Equal rotations are identical byte for byte, so an unstable sort cannot change the last
  // column.
  std::sort(rows.begin(), rows.end());
  Bytes last;
  for (const Bytes& r : rows) last.push_back(r.back());
  const Bytes out = Forward(block);
  ASSERT_EQ(LastColumn(out), last);
  ASSERT_LT(static_cast<size_t>(Primary(out)), n);
  // Compares the row and not its number, since a repeating block has several rows equal to
  // rotation 0.
  ASSERT_EQ(rows[Primary(out)], block);
  ASSERT_EQ(Inverse(out), block);
}

TEST(RvBWT, WorkedExamples) {
  // The sorted rotations are abanan, anaban, ananab, banana, nabana, nanaba. Their last letters
  // read nnbaaa, and the block itself is row 3.
  Bytes banana = Forward(FromText("banana"));
  EXPECT_EQ(Primary(banana), 3);
  EXPECT_EQ(LastColumn(banana), FromText("nnbaaa"));
  EXPECT_EQ(Inverse(banana), FromText("banana"));

  Bytes abc = Forward(FromText("abcabc"));
  EXPECT_EQ(LastColumn(abc), FromText("ccaabb"));
  EXPECT_EQ(Primary(abc), 0);  // equal rotations stand in start order
  // Rows 0 and 1 both read "abcabc", so either index must decode to the block.
  for (unsigned char index : {0, 1}) {
    abc[0] = index;
    EXPECT_EQ(Inverse(abc), FromText("abcabc"));
  }

  EXPECT_EQ(Forward({0x42}), (Bytes{0, 0, 0x42}));
  Bytes same(1000, 0x7E);
  Bytes out = Forward(same);
  EXPECT_EQ(Primary(out), 0);
  EXPECT_EQ(LastColumn(out), same);
  EXPECT_EQ(Inverse(out), same);
}

TEST(RvBWT, MatchesPlainRotationSorting) {
  codecdata::Prng r(20);
  for (int round = 0; round < 400; ++round) {
    const uint32_t n = 1 + r.Below(90);
    // Every third round draws from a smaller alphabet, which makes repeats and equal rotations
    // more likely.
    const uint32_t alphabet = 1 + r.Below(round % 3 == 0 ? 2 : 5);
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>('a' + r.Below(alphabet));
    ExpectMatchesReference(b);
  }
  // 84 is a multiple of each period, so a block that repeats with it has equal rotations.
  for (size_t period : {1, 2, 3, 4, 7}) ExpectMatchesReference(codecdata::Periodic(84, period));
  // The first block is its own smallest rotation and the second its own largest, so the index
  // lands on the first row and on the last.
  ExpectMatchesReference(FromText("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"));
  ExpectMatchesReference(FromText("baaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
  // Blocks of 4096 and more start from a two-byte radix pass.
  ExpectMatchesReference(codecdata::EnglishText(4096));
  ExpectMatchesReference(codecdata::Periodic(4200, 6));
}

TEST(RvBWT, LargeBlocksRoundTrip) {
  // Rotations 0 and 1 agree over 32766 bytes before the odd last byte tells them apart.
  Bytes almostRun(32768, 0x11);
  almostRun.back() = 0x12;
  const std::vector<Bytes> blocks = {
      almostRun,
      codecdata::Periodic(32768, 2),
      codecdata::Periodic(32768, 3),
      codecdata::Periodic(32768, 64),
      codecdata::Periodic(32767, 4),
      codecdata::EnglishText(32768),
      codecdata::Cp932Text(32768),
      codecdata::GradientPixels(32768),
      codecdata::Random(65536, 21),
  };
  for (const Bytes& b : blocks) {
    Bytes out = Forward(b);
    ASSERT_EQ(Inverse(out), b);
  }
}

TEST(RvBWT, RefusesWhatItCannotTake) {
  RvBWTEncode enc;
  // Sized for the refused 65537 plus the index, so the buffers cover each length tried.
  Bytes src(65537, 1);
  Bytes dst(65539);
  EXPECT_FALSE(enc.Encode(src.data(), dst.data(), 10));  // not created
  ASSERT_TRUE(enc.Create());
  EXPECT_FALSE(enc.Encode(src.data(), dst.data(), 0));
  EXPECT_FALSE(enc.Encode(src.data(), dst.data(), -1));
  EXPECT_FALSE(enc.Encode(src.data(), dst.data(), 65537));
  EXPECT_TRUE(enc.Encode(src.data(), dst.data(), 65536));

  RvBWTDecode dec;
  const Bytes banana = Forward(FromText("banana"));
  Bytes out(8);
  EXPECT_FALSE(dec.Decode(banana.data(), out.data(), 8));  // not created
  EXPECT_FALSE(dec.Create(65537));
  ASSERT_TRUE(dec.Create(5));
  EXPECT_FALSE(dec.Decode(banana.data(), out.data(), 8));  // n = 6 above the capacity
  ASSERT_TRUE(dec.Create(6));
  EXPECT_TRUE(dec.Decode(banana.data(), out.data(), 8));
  // Two bytes are an index with no block behind it.
  EXPECT_FALSE(dec.Decode(banana.data(), out.data(), 2));
  Bytes badIndex = banana;
  // Six rows are numbered 0 to 5, so 6 is the first index out of range.
  badIndex[0] = 6;
  EXPECT_FALSE(dec.Decode(badIndex.data(), out.data(), 8));
  // A last column whose rows do not form the cycle of any block: row 0 and
  // row 1 lead to each other, so no walk of 3 steps gives a block.
  const Bytes noBlock = {0, 0, 'b', 'a', 'c'};
  EXPECT_FALSE(dec.Decode(noBlock.data(), out.data(), 5));
  ASSERT_TRUE(dec.Create());
  EXPECT_EQ(dec.Capacity(), 65536);
}

TEST(RvMTF, CodesAndCarriesTheOrder) {
  Bytes b = {0x01, 0x01, 0x00};
  RvMTFEncode enc;
  // 0x01 starts at position 1 and moves to the front, so its repeat codes as 0; 0x00 has then
  // slipped to position 1.
  ASSERT_TRUE(enc.Encode(b.data(), 3));
  EXPECT_EQ(b, (Bytes{0x01, 0x00, 0x01}));
  RvMTFDecode dec;
  ASSERT_TRUE(dec.Decode(b.data(), 3));
  EXPECT_EQ(b, (Bytes{0x01, 0x01, 0x00}));

  // The order lives on: 0x00 is at the front after the first buffer.
  Bytes next = {0x00, 0xFF};
  ASSERT_TRUE(enc.Encode(next.data(), 2));
  EXPECT_EQ(next, (Bytes{0x00, 0xFF}));
  ASSERT_TRUE(dec.Decode(next.data(), 2));
  EXPECT_EQ(next, (Bytes{0x00, 0xFF}));
  // Without this, 0xFF would be in front and 0x01 would code as 2.
  enc.Initialize();
  Bytes again = {0x01};
  ASSERT_TRUE(enc.Encode(again.data(), 1));
  EXPECT_EQ(again[0], 0x01);
  EXPECT_TRUE(enc.Encode(nullptr, 0));
  EXPECT_TRUE(dec.Decode(nullptr, -3));

  // Every position, both sides of the 16 the wide move handles at once.
  Bytes all(2000);
  codecdata::Prng r(5);
  for (auto& c : all) c = static_cast<unsigned char>(r.Below(5) == 0 ? r.Next() : r.Below(20));
  // Any byte is a valid position, so arbitrary data can be decoded first and must come back when
  // encoded.
  Bytes allCoded = all;
  RvMTFDecode fresh;
  ASSERT_TRUE(fresh.Decode(allCoded.data(), 2000));
  RvMTFEncode freshEnc;
  ASSERT_TRUE(freshEnc.Encode(allCoded.data(), 2000));
  EXPECT_EQ(allCoded, all);

  const Bytes text = codecdata::EnglishText(5000);
  Bytes coded = text;
  RvMTFEncode e2;
  RvMTFDecode d2;
  // Coded in two halves but decoded in one call, which works only if the order survives the split.
  ASSERT_TRUE(e2.Encode(coded.data(), 2500));
  ASSERT_TRUE(e2.Encode(coded.data() + 2500, 2500));
  ASSERT_TRUE(d2.Decode(coded.data(), 5000));
  EXPECT_EQ(coded, text);
}

}  // namespace
