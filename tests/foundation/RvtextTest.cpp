#include "foundation/Rvtext.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Str(const RvString& s) { return s.GetConstStr(); }

// Full-width digits and minus in code page 932.
std::string Wide(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    if (c == '-') {
      out += "\x81\x7C";
    } else {
      out += '\x82';
      out += static_cast<char>(0x4F + (c - '0'));
    }
  }
  return out;
}

TEST(Rvtext, StrCopyFieldStopsAtFieldEndsAndNeverSplitsACharacter) {
  struct Case {
    std::string source;
    unsigned int limit;
    bool comma;
    std::string copied;
  };
  const std::vector<Case> cases = {
      {"ab,cd", 100, true, "ab"},
      {"ab,cd", 100, false, "ab,cd"},
      {"a\x82\xA0" "b", 3, false, "a\x82\xA0"},
      {"a\x82\xA0" "b", 2, false, "a"},
      {"a\x82\xA0" "b", 0, false, ""},
      {"ab\rcd", 100, false, "ab"},
      {"ab\ncd", 100, false, "ab\ncd"},
      {"a\x81", 100, false, "a"},             // a lead byte cut off by the end
      {"\x80,x", 100, true, "\x80,x"},        // the comma is the trail byte
      {"\xE0\x0D" "x", 100, false, "\xE0\x0D" "x"},
      {"\xF0,x", 100, true, "\xF0"},          // 0xF0 is no lead byte here
      {"", 5, false, ""},
  };
  for (const auto& c : cases) {
    char buf[128];
    std::memset(buf, 0x7F, sizeof buf);
    EXPECT_EQ(RvStrCopyField(buf, c.source.c_str(), c.limit, c.comma), buf);
    EXPECT_EQ(std::string(buf), c.copied) << c.source << " limit " << c.limit;
    EXPECT_EQ(buf[c.copied.size() + 1], 0x7F) << "wrote past the NUL";
  }
  char buf[4] = "xyz";
  EXPECT_STREQ(RvStrCopyField(buf, nullptr, 3, false), "");
}

TEST(Rvtext, SeparateStringSplitsAtLineFeeds) {
  struct Case {
    std::string text;
    std::vector<std::string> fields;
  };
  const std::vector<Case> cases = {
      {"one\ntwo\n\nfour", {"one", "two", "", "four", ""}},
      {"a\nb\nc", {"a", "b"}},                 // the rest is dropped
      {"\na", {"", "a", ""}},
      {"", {"", ""}},
      {"\x82\nx\ny", {"\x82\nx", "y"}},       // a line feed after a lead byte is its trail byte
  };
  for (const auto& c : cases) {
    std::vector<RvString> fields(c.fields.size(), RvString("old"));
    RvSeparateString(RvString(c.text.data(), c.text.size()), fields.data(),
                     static_cast<int>(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(Str(fields[i]), c.fields[i]) << c.text << " field " << i;
    }
  }
  RvString f[2] = {RvString("x\ny"), RvString()};
  RvSeparateString(f[0], f, 2);  // the text may be one of the fields
  EXPECT_EQ(Str(f[0]), "x");
  EXPECT_EQ(Str(f[1]), "y");
  RvSeparateString(RvString("a"), nullptr, 3);
  RvSeparateString(RvString("a"), f, 0);
}

TEST(Rvtext, HexToIntReadsEightCharacters) {
  struct Case {
    std::string text;
    int value;
  };
  const std::vector<Case> cases = {
      {"1f", 31},
      {"123456789", 0x12345678},
      {"1G", 16},
      {"", 0},
      {"FFFFFFFF", -1},          // no signed overflow on the way
      {"ffffffff", -1},
      {"80000000", INT_MIN},
      {"-1", 1},                 // no sign
      {"0x10", 16},              // no prefix; 'x' still shifts
      {"1\x82" "a1", 0x1001},    // a trail byte is not upper-cased, so 'a' there is no digit
      {std::string("1\0" "2", 3), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RvHexToInt(RvString(c.text.data(), c.text.size())), c.value) << c.text;
  }
}

TEST(Rvtext, DivideCutsBytes) {
  const RvString abc("abc");
  EXPECT_EQ(Str(RvDivideRear(abc, 0)), "abc");
  EXPECT_EQ(Str(RvDivideRear(abc, INT_MIN)), "abc");
  EXPECT_EQ(Str(RvDivideRear(abc, 2)), "bc");
  EXPECT_EQ(Str(RvDivideRear(abc, 3)), "c");
  EXPECT_EQ(Str(RvDivideRear(abc, 4)), "");
  EXPECT_EQ(Str(RvDivideRear(abc, INT_MAX)), "");
  EXPECT_EQ(Str(RvDivideFront(abc, 5)), "abc");
  EXPECT_EQ(Str(RvDivideFront(abc, INT_MAX)), "abc");
  EXPECT_EQ(Str(RvDivideFront(abc, 2)), "ab");
  EXPECT_EQ(Str(RvDivideFront(abc, 0)), "");
  EXPECT_EQ(Str(RvDivideFront(abc, INT_MIN)), "");
  EXPECT_TRUE(RvDivideFront(abc, 0).GetData() == nullptr);
  EXPECT_EQ(Str(RvDivideFront(RvString("\x82\xA0" "b"), 1)), "\x82");  // bytes, not characters
}

TEST(Rvtext, TrimDropsLowSingleBytesButNoDoubleByteCharacter) {
  struct Case {
    std::string text, both, left, right;
  };
  const std::vector<Case> cases = {
      {"\tx \r", "x", "x \r", "\tx"},
      {"\xB1x\xDF", "x", "x\xDF", "\xB1x"},           // half-width katakana goes
      {"\x80\xFF" "x\xA0", "x", "x\xA0", "\x80\xFF" "x"},
      {"\x81\x40x\x81\x40", "\x81\x40x\x81\x40", "\x81\x40x\x81\x40", "\x81\x40x\x81\x40"},
      {"x\x82 ", "x\x82 ", "x\x82 ", "x\x82 "},       // the space is a trail byte
      {" x\x82", "x\x82", "x\x82", " x\x82"},         // a lead byte at the end stays
      {"\x7F" "a\x7F", "\x7F" "a\x7F", "\x7F" "a\x7F", "\x7F" "a\x7F"},
      {" \t\r\n", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    const RvString s(c.text.data(), c.text.size());
    EXPECT_EQ(Str(RvTrim(s)), c.both) << c.text;
    EXPECT_EQ(Str(RvTrimLeft(s)), c.left) << c.text;
    EXPECT_EQ(Str(RvTrimRight(s)), c.right) << c.text;
  }
}

TEST(Rvtext, WildCardCmp) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const std::vector<Case> cases = {
      {"*.PNG", "bg01.png", true},
      {"*.png", "bg01.jpg", false},
      {"a?e", "ab.e", false},
      {"a?e", "abe", true},
      {"abe?", "abe", true},
      {"abe", "abe.", true},
      {"abe", "abe..", true},
      {"abe", "abex", false},
      {"a*b*e", "axbxe", true},
      {"*b", "b.", true},
      {"a*b", "acbxb", true},       // the last segment is tried until it ends the name
      {"a**b", "ab", true},
      {"a*", "a", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"b*", "ab", false},          // the first segment starts the name
      {"*.*", "abc", false},        // no dot, no match
      {"A?C", "abc", true},
      {"?", "", true},
      {"\x95\x5C*", "\x95\x5C.txt", true},
      {"\x82\x60", "\x82\x81", false},   // the trail byte is compared exactly
      {"\x82\x61", "\x82\x41", false},
      {"a\x82", "a\x82", true},          // a lead byte that ends the pattern
      {"a\x82", "a", false},
      {"a\x82\x60", "a\x82", false},     // the name ends inside a character
      {"?\x60", "\x82\x60", true},       // '?' takes one byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RvWildCardCmp(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  }
  EXPECT_FALSE(RvWildCardCmp(nullptr, "a"));
  EXPECT_FALSE(RvWildCardCmp("a", nullptr));
}

TEST(Rvtext, IntToWideStrWritesFullWidthDigits) {
  struct Case {
    int value, digits;
    std::string text;  // in ASCII, widened
  };
  const std::vector<Case> cases = {
      {7, 3, "007"},
      {0, 0, "0"},
      {-42, 1, "-42"},
      {123, 1, "123"},
      {-1, 3, "-001"},
      {5, 11, "0000000005"},
      {INT_MAX, 0, "2147483647"},
      {INT_MIN, 1, "-2147483648"},  // its magnitude has no int, only an unsigned one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(RvIntToWideStr(c.value, c.digits)), Wide(c.text)) << c.value;
  }
  EXPECT_EQ(Str(RvIntToWideStr(7, 3)), "\x82\x4F\x82\x4F\x82\x56");
}

}  // namespace
