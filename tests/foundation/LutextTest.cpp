/*
 * Feeds the same byte strings to the AnsiString helpers and to their Rv counterparts on RvString
 * and requires equal results; only the wildcard and field-copy checks at the end use fixed
 * expected values.
 */
#include "foundation/Lutext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Rvtext.h"

namespace {

// The class-library twins give what the foundation forms give.
TEST(Lutext, TwinsAgreeWithTheFoundationForms) {
  // The explicit length 4 keeps the zero byte inside the last text, where a plain literal would
  // stop at "a".
  const std::vector<std::string> texts = {
      "", "1f", "123456789", " \tab c\r", "\xB1x\x81\x40", "x\x82 ", "one\ntwo\n\nfour",
      std::string("a\0b\n", 4)};
  for (const std::string& t : texts) {
    const AnsiString a(t);
    const RvString r(t.data(), static_cast<unsigned int>(t.size()));
    EXPECT_EQ(HexToInt(a), RvHexToInt(r)) << t;
    EXPECT_EQ(LuTrim(a).str(), RvTrim(r).GetConstStr()) << t;
    EXPECT_EQ(LuTrimLeft(a).str(), RvTrimLeft(r).GetConstStr()) << t;
    EXPECT_EQ(LuTrimRight(a).str(), RvTrimRight(r).GetConstStr()) << t;
    // The counts cover a negative one, zero, cuts inside a text and one longer than any text here.
    for (int n : {-1, 0, 1, 3, 100}) {
      EXPECT_EQ(DivideFront(a, n).str(), RvDivideFront(r, n).GetConstStr()) << t << n;
      EXPECT_EQ(DivideRear(a, n).str(), RvDivideRear(r, n).GetConstStr()) << t << n;
    }
    AnsiString af[4];
    RvString rf[4];
    SeparateString(a, af, 4);
    RvSeparateString(r, rf, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(af[i].str(), rf[i].GetConstStr()) << t << i;
  }
  EXPECT_EQ(IntToWideStr(-42, 3).str(), RvIntToWideStr(-42, 3).GetConstStr());
  EXPECT_TRUE(WildCardCmp("*.PNG", "bg01.png"));
  EXPECT_FALSE(WildCardCmp("a?e", "ab.e"));
  char buf[8];
  EXPECT_STREQ(StrCopyField(buf, "ab,cd", 7, true), "ab");
}

}  // namespace
