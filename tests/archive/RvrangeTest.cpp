/*
 * Drives the range coder through round trips, exact byte checks and broken input, and checks its
 * symbol frequency model separately. Round trips pair a fresh encoder with a fresh decoder,
 * because both sides adapt their model as they go and agree only while they have seen the same
 * data in the same order. A coder must be created before use and keeps its adapted state between
 * calls until it is reset. Damaged input is judged against a reference decoder run on the same
 * bytes.
 */
#include "archive/Rvrange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "support/CodecData.h"
#include "support/CodecReference.h"

namespace {

using codecdata::Bytes;

// Takes the coder by reference so that a caller can run several inputs through one adapting model.
// Without dstMax the room is twice the source plus 64, so one byte gets 66, and the result is
// trimmed to OutSize.
Bytes Encode(RvRangeEncode& enc, const Bytes& src, int dstMax = -1) {
  Bytes dst(dstMax >= 0 ? dstMax : src.size() * 2 + 64);
  EXPECT_TRUE(enc.Encode(src.data(), dst.data(), static_cast<int>(src.size()),
                         static_cast<int>(dst.size())));
  dst.resize(enc.OutSize());
  return dst;
}

Bytes EncodeFresh(const Bytes& src) {
  RvRangeEncode enc;
  EXPECT_TRUE(enc.Create());
  return Encode(enc, src);
}

// Stands for move-to-front output: mostly small values.
Bytes MtfLike(size_t n, uint64_t seed) {
  codecdata::Prng r(seed);
  Bytes b(n);
  for (auto& c : b) {
    // Of 100 draws about 50 give 0, 25 give 1, 15 a value below 8 and 10 any byte, so the model
    // has a skew to learn but still meets rare symbols.
    uint32_t v = r.Below(100);
    c = static_cast<unsigned char>(v < 50 ? 0 : v < 75 ? 1 : v < 90 ? r.Below(8) : r.Below(256));
  }
  return b;
}

TEST(RvRange, EmptyInputGivesNothingBothWays) {
  RvRangeEncode enc;
  ASSERT_TRUE(enc.Create());
  // The fill exposes a stray write: for empty input not even the leading zero byte of a normal
  // stream may appear.
  unsigned char dst[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_TRUE(enc.Encode(nullptr, dst, 0, 4));
  EXPECT_EQ(enc.OutSize(), 0);
  EXPECT_EQ(dst[0], 0xAA);
  RvRangeDecode dec;
  ASSERT_TRUE(dec.Create());
  EXPECT_TRUE(dec.Decode(dst, dst, 0, 4));
  EXPECT_EQ(dec.OutSize(), 0);
}

TEST(RvRange, OneByteWithAFreshModel) {
  Bytes out = EncodeFresh({0x07});
  // In the start table symbol 7 begins at 2960 of 4096 with width 64, and the end symbol begins at
  // 4094 of 4096 inside that. The position is (2960 + 64 * 4094 / 4096) / 4096, which as a 24-bit
  // fraction is BC FF 80. A zero byte stands before it and the total length, 7, after it.
  EXPECT_EQ(out, (Bytes{0x00, 0xBC, 0xFF, 0x80, 0x00, 0x00, 0x07}));
  // Room for exactly one byte is enough, because the end symbol needs no place in the output; with
  // more room, it is the end symbol that stops the decoder.
  for (int dstMax : {1, 2, 100}) {
    RvRangeDecode dec;
    ASSERT_TRUE(dec.Create());
    Bytes back(dstMax, 0xEE);
    ASSERT_TRUE(dec.Decode(out.data(), back.data(), static_cast<int>(out.size()), dstMax));
    EXPECT_EQ(dec.OutSize(), 1);
    EXPECT_EQ(back[0], 0x07);
  }
}

TEST(RvRange, RoundTripsAndEndsWithItsOwnLength) {
  const std::vector<Bytes> inputs = {{0x00},
                                     {0xFF, 0xFF},
                                     MtfLike(1000, 1),
                                     MtfLike(100000, 2),
                                     codecdata::Random(5000, 3),
                                     Bytes(20000, 0x00),
                                     Bytes(3000, 0xFF),
                                     codecdata::EnglishText(30000),
                                     codecdata::Cp932Text(30000)};
  for (const Bytes& src : inputs) {
    Bytes enc = EncodeFresh(src);
    // Must abort the test on failure, since the length check below indexes back from the end.
    ASSERT_GE(enc.size(), 5u);
    EXPECT_EQ(enc[0], 0);
    const size_t n = enc.size();
    // The length is 24 bits, high byte first, and counts the whole stream including itself: 1000
    // bytes would end in 00 03 E8.
    EXPECT_EQ((size_t{enc[n - 3]} << 16) | (size_t{enc[n - 2]} << 8) | enc[n - 1], n);
    for (size_t extra : {size_t{0}, size_t{1}, size_t{64}}) {
      RvRangeDecode dec;
      ASSERT_TRUE(dec.Create());
      Bytes back(src.size() + extra);
      ASSERT_TRUE(
          dec.Decode(enc.data(), back.data(), static_cast<int>(n), static_cast<int>(back.size())));
      ASSERT_EQ(dec.OutSize(), static_cast<int>(src.size()));
      back.resize(src.size());
      ASSERT_EQ(back, src);
    }
  }
}

TEST(RvRange, ModelAdaptsAcrossCallsUntilReset) {
  const Bytes a = MtfLike(3000, 7);
  const Bytes b = MtfLike(2000, 8);
  RvRangeEncode enc;
  ASSERT_TRUE(enc.Create());
  Bytes first = Encode(enc, a);
  Bytes second = Encode(enc, b);
  EXPECT_NE(second, EncodeFresh(b));  // the second starts from the adapted model
  // Reset restores the start model without a new Create, so the same input gives the same bytes as
  // on the first call.
  ASSERT_TRUE(enc.Reset());
  EXPECT_EQ(Encode(enc, a), first);

  // A decoder that sees the same sequence stays in step.
  RvRangeDecode dec;
  // One decoder takes both streams in the order they were encoded; decoding the second alone would
  // start from the wrong frequencies.
  ASSERT_TRUE(dec.Create());
  Bytes back(a.size());
  ASSERT_TRUE(dec.Decode(first.data(), back.data(), static_cast<int>(first.size()),
                         static_cast<int>(back.size())));
  EXPECT_EQ(back, a);
  back.assign(b.size(), 0);
  ASSERT_TRUE(dec.Decode(second.data(), back.data(), static_cast<int>(second.size()),
                         static_cast<int>(back.size())));
  EXPECT_EQ(back, b);
}

TEST(RvRange, EncodeFailsWhenOneByteShort) {
  const Bytes src = MtfLike(4000, 9);
  Bytes full = EncodeFresh(src);
  RvRangeEncode enc;
  ASSERT_TRUE(enc.Create());
  Bytes dst(full.size() - 1);
  EXPECT_FALSE(enc.Encode(src.data(), dst.data(), static_cast<int>(src.size()),
                          static_cast<int>(dst.size())));
  EXPECT_EQ(enc.OutSize(), 0);
  // OutSize is 0 after the failure, yet the buffer has been filled with the correct bytes up to
  // its end, so a caller can't take an unchanged buffer for granted.
  EXPECT_TRUE(std::equal(dst.begin(), dst.end(), full.begin()));  // written up to dstMax
}

TEST(RvRange, DecodeFailsOnCutOrTinyInput) {
  const Bytes src = MtfLike(4000, 10);
  Bytes enc = EncodeFresh(src);
  Bytes back(src.size() + 10);
  // The last cut leaves a single byte. The output has 10 bytes to spare, so a refusal here comes
  // from the input running out and not from lack of room.
  for (size_t cut : {size_t{4}, size_t{5}, size_t{40}, enc.size() - 1}) {
    RvRangeDecode dec;
    ASSERT_TRUE(dec.Create());
    EXPECT_FALSE(dec.Decode(enc.data(), back.data(), static_cast<int>(enc.size() - cut),
                            static_cast<int>(back.size())))
        << "cut " << cut;
    EXPECT_EQ(dec.OutSize(), 0);
  }
  RvRangeDecode dec;
  ASSERT_TRUE(dec.Create());
  EXPECT_FALSE(dec.Decode(enc.data(), back.data(), 1, 10));
  RvRangeDecode none;  // not created
  EXPECT_FALSE(none.Decode(enc.data(), back.data(), static_cast<int>(enc.size()), 10));
  RvRangeEncode noEnc;
  EXPECT_FALSE(noEnc.Encode(src.data(), back.data(), 10, 10));
}

// A range coding holds no check of its own, so damage can decode to other
// bytes; what the decoder must not do is anything but what the plain
// reference decoder does with the same bytes, or write past dstMax.
TEST(RvRange, DamagedInputFailsOrDecodesAsTheReferenceDoes) {
  const Bytes src = MtfLike(2000, 11);
  const Bytes enc = EncodeFresh(src);
  const int n = static_cast<int>(src.size());
  constexpr unsigned char kGuard = 0xA5;
  codecdata::Prng r(12);
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    Bytes bad = enc;
    // Index 0 is spared, and the XOR value lies in 1..255, so the chosen byte really changes.
    bad[1 + r.Below(static_cast<uint32_t>(bad.size() - 1))] ^=
        static_cast<unsigned char>(1 + r.Below(255));
    // The new size lies between 1 and one less than the old, so at least one byte goes, possibly
    // the damaged one.
    if (i % 3 == 0) bad.resize(1 + r.Below(static_cast<uint32_t>(bad.size() - 1)));  // cut as well
    RvRangeDecode dec;
    codecref::RangeDecode reference;
    ASSERT_TRUE(dec.Create());
    ASSERT_TRUE(reference.Create());
    // Both decoders are told the room is n; the 16 guard bytes behind it reveal a write past that
    // limit.
    Bytes back(n + 16, kGuard);
    Bytes want(n + 16, kGuard);
    const bool ok = dec.Decode(bad.data(), back.data(), static_cast<int>(bad.size()), n);
    const bool wantOk = reference.Decode(bad.data(), want.data(), static_cast<int>(bad.size()), n);
    ASSERT_EQ(ok, wantOk) << "damage #" << i;
    if (!ok) {
      ++refused;
      EXPECT_EQ(dec.OutSize(), 0) << "damage #" << i;
    } else {
      ASSERT_EQ(dec.OutSize(), reference.OutSize()) << "damage #" << i;
      // Only the bytes counted by OutSize are compared; what lies between there and n is left
      // open.
      EXPECT_TRUE(std::equal(back.begin(), back.begin() + dec.OutSize(), want.begin()))
          << "damage #" << i;
    }
    EXPECT_TRUE(
        std::all_of(back.begin() + n, back.end(), [](unsigned char c) { return c == kGuard; }))
        << "damage #" << i << " wrote past dstMax";
  }
  EXPECT_GT(refused, 0);  // the cut inputs run out and are refused
}

TEST(RvQSModel, InitialTableAndUniformFallback) {
  RvQSModel m;
  std::vector<int> table(257, 2);
  // 514 is not the 4096 that 12 bits call for, so the table is replaced by an even split: 4096 =
  // 257 * 15 + 241, giving symbols 0 to 240 a width of 16 and the last 16 symbols 15.
  ASSERT_TRUE(m.InitQSModel(257, 12, 0, table.data(), 2000));  // sums to 514
  int sy;
  int lt;
  m.QSGetFreq(0, &sy, &lt);
  EXPECT_EQ(sy, 16);
  EXPECT_EQ(lt, 0);
  m.QSGetFreq(240, &sy, &lt);
  EXPECT_EQ(sy, 16);
  m.QSGetFreq(241, &sy, &lt);
  EXPECT_EQ(sy, 15);
  m.QSGetFreq(256, &sy, &lt);
  EXPECT_EQ(sy, 15);
  EXPECT_EQ(lt + sy, 4096);
  EXPECT_EQ(m.QSGetSym(0), 0);
  EXPECT_EQ(m.QSGetSym(16), 1);
  EXPECT_EQ(m.QSGetSym(4095), 256);

  // The coder's own table: 1400 for symbol 0, 2 for the end symbol.
  table.assign(257, 2);
  const int head[] = {1400, 640, 320, 240, 160, 120, 80, 64, 48, 40, 32, 24};
  std::copy(std::begin(head), std::end(head), table.begin());
  // Both bounds are inclusive. With these ranges the table sums to exactly 4096, so it is taken as
  // given and not evened out; changing one entry means balancing another.
  auto fill = [&](int a, int b, int v) { std::fill(table.begin() + a, table.begin() + b + 1, v); };
  fill(12, 15, 20);
  fill(16, 19, 16);
  fill(20, 25, 12);
  fill(26, 31, 8);
  fill(32, 47, 6);
  fill(48, 63, 5);
  fill(64, 95, 4);
  fill(96, 133, 3);
  // The model is set up again over the earlier one, without a delete in between.
  ASSERT_TRUE(m.InitQSModel(257, 12, 0, table.data(), 2000));
  m.QSGetFreq(0, &sy, &lt);
  EXPECT_EQ(sy, 1400);
  m.QSGetFreq(256, &sy, &lt);
  EXPECT_EQ(sy, 2);
  EXPECT_EQ(lt, 4094);
  m.DeleteQSModel();
  EXPECT_FALSE(m.IsCreated());
}

}  // namespace
