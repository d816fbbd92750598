/*
 * Runs a table of strings through StrToIntDef with -7 as the default, a value that no accepted row
 * has, so a refusal cannot pass for a result, then prints two integers with IntToStr, INT_MIN
 * among them because its magnitude does not fit an int.
 */
#include "platform/Classlib.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ClasslibTest, StrToIntDefTakesASignAndDecimalDigitsOnly) {
  struct Case {
    const char* text;
    int value;  // -7 is the default
  };
  const Case cases[] = {
      {"0", 0},
      {"12", 12},
      {"+12", 12},
      {"-12", -12},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", -7},
      {"-2147483649", -7},
      {"99999999999999999999999", -7},
      {"", -7},
      {"-", -7},
      {"+", -7},
      {" 12", -7},
      {"12 ", -7},
      {"1e3", -7},
      {"0x10", -7},
      {"$10", -7},
      {"--1", -7},
      {"\x82\x50", -7},  // a full-width digit
  };
  for (const Case& c : cases) EXPECT_EQ(StrToIntDef(c.text, -7), c.value) << c.text;
  EXPECT_EQ(IntToStr(INT_MIN).str(), "-2147483648");
  EXPECT_EQ(IntToStr(42).str(), "42");
}

}  // namespace
