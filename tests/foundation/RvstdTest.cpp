/*
 * Checks the byte-order helpers, the wrapping counter and the pseudo-random generator against
 * exact values. The byte-order tests look at single bytes in a buffer as well as reading back, so
 * a put and a get with the same mistake cannot cancel out. The generator tests compare objects
 * that begin in the same state, so both sides must draw equally often.
 */
#include "foundation/Rvstd.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(RvByteOrder, PutsAndGetsBothOrders) {
  std::array<unsigned char, 6> b{};
  RvPutLE16(b.data(), 258);
  EXPECT_EQ(b[0], 0x02);
  EXPECT_EQ(b[1], 0x01);
  RvPutBE16(b.data(), 258);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0x02);
  const unsigned char le[] = {0x02, 0x01};
  // The same two bytes read high byte first give 0x0201, which is 513; low byte first they give
  // 0x0102, which is 258.
  EXPECT_EQ(RvGetBE16(le), 513);
  EXPECT_EQ(RvGetLE16(le), 258);

  RvPutBE32(b.data(), 258);
  EXPECT_EQ((std::array<unsigned char, 4>{b[0], b[1], b[2], b[3]}),
            (std::array<unsigned char, 4>{0x00, 0x00, 0x01, 0x02}));
  // Odd address: no alignment is needed.
  RvPutLE32(b.data() + 1, 0x89ABCDEFu);
  EXPECT_EQ(b[1], 0xEF);
  EXPECT_EQ(b[4], 0x89);
  EXPECT_EQ(RvGetLE32(b.data() + 1), 0x89ABCDEFu);
  RvPutBE32(b.data() + 1, 0x89ABCDEFu);
  EXPECT_EQ(b[1], 0x89);
  EXPECT_EQ(RvGetBE32(b.data() + 1), 0x89ABCDEFu);
}

TEST(RvByteOrder, ValuesAreUnsigned) {
  const unsigned char ff[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(RvGetLE16(ff), 65535);
  EXPECT_EQ(RvGetBE16(ff), 65535);
  EXPECT_EQ(RvGetLE32(ff), 0xFFFFFFFFu);
}

TEST(RvCounter, ConstructorsBoundMaximumAndStep) {
  RvCounter d;
  EXPECT_EQ(d.GetMaxVal(), 9999);
  EXPECT_EQ(d.GetAddVal(), 1);
  EXPECT_EQ(d.GetCount(), 0);
  EXPECT_EQ(RvCounter(0).GetMaxVal(), 1);
  EXPECT_EQ(RvCounter(-5).GetMaxVal(), 1);
  // The step may not exceed the maximum, so 20 is cut to 10, and a negative step becomes 0.
  EXPECT_EQ(RvCounter(10, 20).GetAddVal(), 10);
  EXPECT_EQ(RvCounter(10, -1).GetAddVal(), 0);

  RvCounter c(10, 4);
  c.SetAddVal(-3);
  EXPECT_EQ(c.GetAddVal(), 0);
  c.SetAddVal(7);
  c.SetCount(50);
  EXPECT_EQ(c.GetCount(), 9);
  c.SetCount(-2);  // negative stays negative
  EXPECT_EQ(c.GetCount(), -2);
  c.SetCount(8);
  // Lowering the maximum pulls the other two values in: the step 7 drops to 5 and the count 8 to
  // 4, one below the new maximum.
  c.SetMaxVal(5);
  EXPECT_EQ(c.GetMaxVal(), 5);
  EXPECT_EQ(c.GetAddVal(), 5);
  EXPECT_EQ(c.GetCount(), 4);
  RvCounter copy = c;
  EXPECT_EQ(copy.GetCount(), 4);
  EXPECT_EQ(copy.GetAddVal(), 5);
}

TEST(RvCounter, AddWrapsOnceAndSubStopsAtZero) {
  RvCounter c(10);
  c.SetCount(8);
  EXPECT_TRUE(c.AddVal(3));
  EXPECT_EQ(c.GetCount(), 1);
  EXPECT_TRUE(c.SubVal(5));
  EXPECT_EQ(c.GetCount(), 0);
  EXPECT_TRUE(c.IsZero());
  EXPECT_FALSE(c.AddVal(9));
  EXPECT_EQ(c.GetCount(), 9);
  // Landing exactly on zero is not reported. SubVal answers true when it had to stop short, as
  // with 1 - 5 above.
  EXPECT_FALSE(c.SubVal(9));
  // A step past the maximum takes the maximum off once only.
  EXPECT_TRUE(c.AddVal(25));
  EXPECT_EQ(c.GetCount(), 15);

  RvCounter s(3, 2);
  EXPECT_FALSE(s.IncVal());
  EXPECT_TRUE(s.IncVal());
  EXPECT_EQ(s.GetCount(), 1);
  EXPECT_TRUE(s.DecVal());
  EXPECT_TRUE(s.IsZero());
}

TEST(RvRandom, FirstValuesOfTheStartState) {
  RvRandom r;
  EXPECT_EQ(r.Rnd(), 41491);
  EXPECT_EQ(r.Rnd(), 65347);
  EXPECT_EQ(r.Rnd(), 55669);
  EXPECT_EQ(r.Rnd(), 55480);
  EXPECT_EQ(r.Rnd(), 45613);
}

TEST(RvRandom, CopiesContinueTheSameSequence) {
  RvRandom a;
  for (int i = 0; i < 100; ++i) a.Rnd();
  RvRandom b;
  b = a;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(a.Rnd(), b.Rnd());
}

TEST(RvRandom, RandomMasksAndRedraws) {
  RvRandom r;
  EXPECT_EQ(r.Random(0), -1);
  EXPECT_EQ(r.Random(-4), -1);
  EXPECT_EQ(r.Random(1), 0);
  // Random(1) draws nothing: the next raw value is still the first one.
  EXPECT_EQ(r.Rnd(), 41491);

  // Random(6) masks with 7 and draws again on 6 and 7.
  RvRandom ref;
  RvRandom six;
  // Both skip the same first value and must stay in step: the loop below takes as many draws from
  // ref as Random(6) takes from six.
  ref.Rnd();
  six.Rnd();
  for (int i = 0; i < 200; ++i) {
    int expected;
    do expected = ref.Rnd() & 7;
    while (expected >= 6);
    ASSERT_EQ(six.Random(6), expected);
  }
  // Above 65536 only 16 bits take part.
  for (int i = 0; i < 100; ++i) {
    int v = r.Random(1 << 20);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 65536);
  }
}

TEST(RvRandom, NormalDistributionSumsThreeDraws) {
  RvRandom a;
  RvRandom b;
  // n = 1: Random(3) - 1, the two Random(1) draw nothing.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.NormalDistribution(1), b.Random(3) - 1);
  EXPECT_EQ(a.NormalDistribution(0), 0);
  EXPECT_EQ(a.NormalDistribution(65537), 0);

  std::vector<int> hist(21);
  for (int i = 0; i < 30000; ++i) {
    int v = a.NormalDistribution(10);
    ASSERT_GE(v, -10);
    ASSERT_LE(v, 10);
    ++hist[v + 10];
  }
  // A sum of three draws gathers near 0. An even spread would put about 30000 / 21, or 1430, in
  // each slot and fail both checks.
  EXPECT_GT(hist[10], hist[0] * 5);
  EXPECT_GT(hist[10], hist[20] * 5);
}

}  // namespace
