/*
 * Exercises a reference-counted byte string through its public calls and through the record behind
 * it, which GetData exposes. Handles share one record until a write, so the tests look at record
 * pointers, the share count and the owner as well as the text. Positions are 1-based, and the
 * character-aware calls read the text as code page 932, where a trail byte can have the value of a
 * backslash or a letter. Registry checks count from a base taken first, since other records may be
 * alive.
 */
#include "foundation/Rvstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ErrorText.h"

namespace {

using testsupport::ErrorText;

// Keeps the full length, so embedded and padding NUL bytes take part in the comparisons.
std::string Bytes(const RvString& s) { return s.GetConstStr(); }

// An empty text made by construction, SetLength(0), a full Delete or assignment drops its record.
// c_str() must still point at a readable NUL, so that is asserted before the byte is read.
TEST(RvString, EmptyTextsHoldNoRecordAndStillGiveANulByte) {
  RvString a("");
  RvString b("xyz", 0u);
  RvString c("abc");
  c.SetLength(0);
  RvString d("abc");
  d.Delete(1, 3);
  RvString e("abc");
  e = "";
  for (const RvString* s : {&a, &b, &c, &d, &e}) {
    EXPECT_EQ(s->GetData(), nullptr);
    EXPECT_TRUE(s->IsEmpty());
    ASSERT_NE(s->c_str(), nullptr);
    EXPECT_EQ(s->c_str()[0], '\0');
  }
  // Some operations keep a record with empty text; both forms compare alike.
  RvString f = RvString::StringOfChar('x', 0);
  EXPECT_NE(f.GetData(), nullptr);
  EXPECT_TRUE(f.IsEmpty());
  EXPECT_TRUE(f == a);
}

// The append gives a its own record and names a as owner; b keeps the old bytes, and its count
// falls from 2 to 1.
TEST(RvString, CopiesShareUntilOneChanges) {
  RvString b("abc");
  RvString a;
  a = b;
  EXPECT_EQ(a.GetData(), b.GetData());
  EXPECT_EQ(b.GetData()->count.load(), 2);
  a += RvString("d");
  EXPECT_EQ(Bytes(b), "abc");
  EXPECT_EQ(Bytes(a), "abcd");
  EXPECT_NE(a.GetData(), b.GetData());
  EXPECT_EQ(a.GetData()->owner.load(), static_cast<const void*>(&a));
  EXPECT_EQ(b.GetData()->count.load(), 1);

  // A reference from operator[] writes only into its own string.
  RvString c = b;
  // The non-const operator[] has to detach before it returns, because the write through its
  // reference happens after the call is over.
  c[1] = 'X';
  EXPECT_EQ(Bytes(c), "Xbc");
  EXPECT_EQ(Bytes(b), "abc");
}

// Deleting s clears the owner and leaves t as the single holder, so the append can claim the
// record and change it. The raw record pointer stays valid because t holds the record throughout.
TEST(RvString, CopyOfAStringWhoseOwnerIsGoneChangesInPlace) {
  auto* s = new RvString("abc");
  RvString t(*s);
  _StrDataA* record = t.GetData();
  EXPECT_EQ(record->owner.load(), static_cast<const void*>(s));
  delete s;
  EXPECT_EQ(record->owner.load(), nullptr);
  t += RvString("d");
  EXPECT_EQ(t.GetData(), record);  // no copy
  EXPECT_EQ(record->owner.load(), static_cast<const void*>(&t));
  EXPECT_EQ(Bytes(t), "abcd");
}

// The result is the kept length plus one: 1023 bytes give 1024, while 1025 and 1500 bytes are both
// cut to 1024 and give 1025.
TEST(RvString, FormattingKeepsAtMost1024Bytes) {
  struct Case {
    int length;
    int kept;
    int result;
  };
  for (const Case c : {Case{0, 0, 1}, Case{1, 1, 2}, Case{1023, 1023, 1024}, Case{1024, 1024, 1025},
                       Case{1025, 1024, 1025}, Case{1500, 1024, 1025}}) {
    RvString s("old");
    const int r = s.printf("%s", std::string(static_cast<size_t>(c.length), 'q').c_str());
    EXPECT_EQ(r, c.result) << c.length;
    EXPECT_EQ(Bytes(s), std::string(static_cast<size_t>(c.kept), 'q')) << c.length;
    EXPECT_NE(s.GetData(), nullptr);  // formatting keeps the record even when empty
  }
  // Output shorter than 1024 is read up to a NUL; 1024 or more is kept whole.
  RvString s;
  // The output is a NUL and "abc", 4 bytes, so nothing is kept and the result is 0 + 1. The next
  // call makes 1 + 1100 bytes, cut to 1024.
  EXPECT_EQ(s.printf("%c%s", 0, "abc"), 1);
  EXPECT_EQ(s.printf("%c%1100d", 0, 1), 1025);
  EXPECT_EQ(s.Length(), 1024);
  EXPECT_EQ(s.c_str()[0], '\0');
  EXPECT_EQ(Bytes(s.sprintf("%d-%s", 42, "x")), "42-x");
  EXPECT_EQ(Bytes(RvString(s)), "42-x");
}

TEST(RvString, FailedFormattingGivesTheEmptyText) {
  // In the C locale a wide character outside ASCII cannot be formatted.
  RvString s("keep");
  // The 1020 spaces come before the character that fails, so output may already exist by then;
  // none of it may stay in s.
  EXPECT_EQ(s.printf("%1020s%ls", "", L"\u3042"), 1);
  EXPECT_TRUE(s.IsEmpty());
}

// Widths run from 100 to 1600, so a buffer shared between calls would mix the threads' digits.
// With "t:" in front, threads 4 and 5 make 1302 and 1602 bytes and also meet the 1024 limit.
TEST(RvString, FormatsOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> bad(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        RvString s;
        s.sprintf("%d:%0*d", t, 100 + t * 300, i);
        const std::string want = std::to_string(t) + ":" + std::string(100 + t * 300 - std::to_string(i).size(), '0') + std::to_string(i);
        if (Bytes(s) != want.substr(0, 1024)) ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(bad[t], 0) << t;
}

// The selection runs from index up to, but not including, index + count, cut to 1..6. Index 0 with
// count 3 covers 0, 1 and 2 and gives "ab"; index -5 with count 7 reaches only position 1. Adding
// 2 and INT_MAX as plain ints would overflow.
TEST(RvString, SubStringAndDeleteClampWithoutOverflow) {
  struct Case {
    int index;
    int count;
    const char* sub;      // SubString of "abcdef"
    const char* deleted;  // "abcdef" after Delete
  };
  const Case cases[] = {
      {0, 3, "ab", "cdef"},
      {5, 10, "ef", "abcd"},
      {7, 1, "", "abcdef"},
      {1, 6, "abcdef", ""},
      {2, 0, "", "abcdef"},
      {2, -4, "", "abcdef"},
      {-5, 7, "a", "bcdef"},
      {2, INT_MAX, "bcdef", "a"},
      {INT_MAX, INT_MAX, "", "abcdef"},
      {INT_MIN, INT_MAX, "", "abcdef"},
      {INT_MIN, INT_MIN, "", "abcdef"},
      {1, INT_MIN, "", "abcdef"},
      {INT_MIN + 1, INT_MAX, "", "abcdef"},
  };
  for (const Case& c : cases) {
    const RvString s("abcdef");
    EXPECT_EQ(Bytes(s.SubString(c.index, c.count)), c.sub) << c.index << "," << c.count;
    RvString d("abcdef");
    d.Delete(c.index, c.count);
    EXPECT_EQ(Bytes(d), c.deleted) << c.index << "," << c.count;
    EXPECT_EQ(d.GetData() == nullptr, d.IsEmpty());
  }
  EXPECT_TRUE(RvString("abcdef").SubString(7, 1).GetData() == nullptr);
  // A NUL inside the selected part ends the result.
  EXPECT_EQ(Bytes(RvString("ab\0cd", 5u).SubString(1, 5)), "ab");
}

// Text goes in before the byte at index; values below 1 act as 1, and values above Length() + 1 as
// the end.
TEST(RvString, InsertClampsItsIndex) {
  struct Case {
    int index;
    const char* result;
  };
  for (const Case c : {Case{INT_MIN, "XYabc"}, Case{0, "XYabc"}, Case{1, "XYabc"}, Case{2, "aXYbc"},
                       Case{4, "abcXY"}, Case{5, "abcXY"}, Case{INT_MAX, "abcXY"}}) {
    RvString s("abc");
    s.Insert(RvString("XY"), c.index);
    EXPECT_EQ(Bytes(s), c.result) << c.index;
  }
  RvString self("ab");
  // Source and target are the same text, so its bytes must outlive the change: "a" + "ab" + "b".
  // The assignment below has the same need, with a pointer into the buffer it replaces.
  self.Insert(self, 2);
  EXPECT_EQ(Bytes(self), "aabb");
  self += self;
  EXPECT_EQ(Bytes(self), "aabbaabb");
  self = self.c_str() + 2;  // assignment from its own text
  EXPECT_EQ(Bytes(self), "bbaabb");
}

// Pos compares bytes, while AnsiPos accepts a match only where a character starts. For an empty
// pattern Pos gives 1 in a text that has bytes, and AnsiPos gives 0.
TEST(RvString, SearchesByBytesAndByCharacters) {
  EXPECT_EQ(RvString("abc").Pos(RvString()), 1);
  EXPECT_EQ(RvString().Pos(RvString()), 0);
  EXPECT_EQ(RvString("abc").AnsiPos(RvString()), 0);
  EXPECT_EQ(RvString("abcbc").Pos(RvString("bc")), 2);
  EXPECT_EQ(RvString("abc").Pos(RvString("abcd")), 0);
  // 0x82 0x61 is one character; only the 'a' after it starts a character.
  const RvString dbcs("\x82" "aa");
  EXPECT_EQ(dbcs.Pos(RvString("a")), 2);
  EXPECT_EQ(dbcs.AnsiPos(RvString("a")), 3);
  EXPECT_EQ(RvString("ab\x82").AnsiPos(RvString("\x82")), 3);  // lone lead byte at the end
  EXPECT_EQ(RvString("ab\x82").AnsiPos(RvString("\x82x")), 0);
}

// Type 0 is a single byte or an index outside the text, 1 a lead byte, 2 a trail byte. 0x82 can be
// either half, so pairs have to be counted from the start: in 82 82 82 5C the last byte is a trail
// byte, in 82 82 5C a real backslash.
TEST(RvString, KnowsTheDoubleByteCharactersOfCodePage932) {
  struct Case {
    std::string text;
    int index;
    int byte_type;
    bool path_delimiter;
  };
  const Case cases[] = {
      {"\x95\x5C", 1, 1, false},
      {"\x95\x5C", 2, 2, false},  // a trail byte with the value of '\'
      {"a\\", 2, 0, true},
      {"a/", 2, 0, false},        // only the backslash is a path delimiter
      {"\x82\x82\x82\x5C", 3, 1, false},
      {"\x82\x82\x82\x5C", 4, 2, false},
      {"\x82\x82\x5C", 3, 0, true},
      {"ab\x82", 3, 1, false},    // lone lead byte at the end
      {"\xA0\x5C", 2, 0, true},   // 0xA0 is no lead byte
      {"\xE0\x40", 2, 2, false},
      {"\xFD\x5C", 2, 0, true},
      {"abc", 0, 0, false},
      {"abc", 4, 0, false},
      {"abc", INT_MIN, 0, false},
  };
  for (const Case& c : cases) {
    const RvString s(c.text.data(), static_cast<unsigned>(c.text.size()));
    EXPECT_EQ(s.ByteType(c.index), c.byte_type) << c.text << "@" << c.index;
    EXPECT_EQ(s.IsLeadByte(c.index), c.byte_type == 1);
    EXPECT_EQ(s.IsTrailByte(c.index), c.byte_type == 2);
    EXPECT_EQ(s.IsPathDelimiter(c.index), c.path_delimiter) << c.text << "@" << c.index;
    // The range tests stand before the read of c.text because && stops at the first false operand;
    // index 0 or INT_MIN would otherwise read outside the row's text.
    EXPECT_EQ(s.IsDelimiter(RvString("\\/"), c.index),
              c.byte_type == 0 && c.index >= 1 && c.index <= s.Length() &&
                  (c.text[c.index - 1] == '\\' || c.text[c.index - 1] == '/'));
  }
  EXPECT_EQ(RvString("\x95\x5C").LastDelimiter(RvString("\\")), 0);
  EXPECT_EQ(RvString("a\\\x95\x5C").LastDelimiter(RvString("\\")), 2);
  EXPECT_EQ(RvString("a\\b/c").LastDelimiter(RvString("\\/")), 4);
  // Here the delimiters come first and the text second. Backslash values stand at 2, 4 and 5, but
  // 4 is a trail byte.
  EXPECT_EQ(RvLastDelimiterA(RvString("\\"), RvString("x\\\x95\x5C\\")), 5);
  EXPECT_EQ(RvString("ab\x82").LastDelimiter(RvString("\x82")), 3);
}

// The result points into the string's own buffer, at the first byte of the last character; an
// empty text has none and throws.
TEST(RvString, LastCharacterStepsBackOverATrailByte) {
  const RvString s("a\x82\xA0");
  EXPECT_EQ(s.AnsiLastChar(), s.c_str() + 1);
  const RvString t("a\x82\xA0z");
  EXPECT_EQ(t.AnsiLastChar(), t.c_str() + 3);
  const RvString lone("ab\x82");
  EXPECT_EQ(lone.AnsiLastChar(), lone.c_str() + 2);
  EXPECT_EQ(ErrorText([] { RvString().AnsiLastChar(); }), "AnsiLastChar error");
  EXPECT_THROW(RvString().AnsiLastChar(), std::out_of_range);
}

// 0x61 and 0x41 are the letters 'a' and 'A' only as single bytes; changed as trail bytes they
// would make another character.
TEST(RvString, CaseChangesSkipTheSecondByteOfAPair) {
  EXPECT_EQ(Bytes(RvString("\x82\x61").UpperCase()), "\x82\x61");
  EXPECT_EQ(Bytes(RvString("a\x82\x61z").UpperCase()), "A\x82\x61Z");
  // The literal is split because a hex escape takes in every hex digit that follows, and 'C' is
  // one.
  EXPECT_EQ(Bytes(RvString("AB\x82\x41" "C").LowerCase()), "ab\x82\x41" "c");
  EXPECT_EQ(Bytes(RvString("ab\x82").UpperCase()), "AB\x82");  // lone lead byte at the end
  EXPECT_EQ(Bytes(RvString("ab\0cd", 5u).UpperCase()), "AB");   // result ends at a NUL
  EXPECT_EQ(Bytes(RvString("Mixed 123").LowerCase()), "mixed 123");
}

TEST(RvString, TrimRemovesOnlySpaceTabAndLineEnds) {
  EXPECT_EQ(Bytes(RvString(" \t a b\r\n").Trim()), "a b");
  EXPECT_EQ(Bytes(RvString(" \t a b\r\n").TrimLeft()), "a b\r\n");
  EXPECT_EQ(Bytes(RvString(" \t a b\r\n").TrimRight()), " \t a b");
  EXPECT_EQ(Bytes(RvString("\x81\x40" "a").Trim()), "\x81\x40" "a");  // full-width space stays
  EXPECT_EQ(Bytes(RvString("\v a\f").Trim()), "\v a\f");
  EXPECT_EQ(RvString(" \r\n\t").Trim().GetData(), nullptr);
  EXPECT_EQ(RvString().Trim().GetData(), nullptr);
}

// Accepted text is an optional '-' and then digits, and a lone '-' counts as 0. A number that is
// too large keeps its low 32 bits and is no failure, even for ToIntDef: 4294967297 is 2^32 + 1 and
// gives 1.
TEST(RvString, ToIntReadsDecimalTextAndWrapsIn32Bits) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"-12", true, -12},
      {"-", true, 0},
      {"007", true, 7},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"2147483648", true, INT_MIN},
      {"4294967297", true, 1},
      {"99999999999999999999", true, 1661992959},
      {"", false, 0},
      {" 12", false, 0},
      {"+12", false, 0},
      {"12 ", false, 0},
      {"0x1F", false, 0},
      {"--1", false, 0},
      {"1-", false, 0},
  };
  for (const Case& c : cases) {
    const RvString s(c.text);
    if (c.ok) {
      EXPECT_EQ(s.ToInt(), c.value) << c.text;
      EXPECT_EQ(s.ToIntDef(7), c.value) << c.text;
    } else {
      EXPECT_EQ(ErrorText([&] { s.ToInt(); }), "ToInt error") << c.text;
      EXPECT_THROW(s.ToInt(), std::invalid_argument);
      EXPECT_EQ(s.ToIntDef(7), 7) << c.text;
    }
  }
}

TEST(RvString, NumbersAndCharactersFormatAsDecimalText) {
  EXPECT_EQ(Bytes(RvString(static_cast<short>(-5))), "-5");
  EXPECT_EQ(Bytes(RvString(static_cast<unsigned short>(65535))), "65535");
  EXPECT_EQ(Bytes(RvString(INT_MIN)), "-2147483648");
  EXPECT_EQ(Bytes(RvString(UINT_MAX)), "4294967295");
  EXPECT_EQ(Bytes(RvString(-7L)), "-7");
  EXPECT_EQ(Bytes(RvString(7UL)), "7");
  EXPECT_EQ(Bytes(RvString(LLONG_MIN)), "-9223372036854775808");
  EXPECT_EQ(Bytes(RvString(ULLONG_MAX)), "18446744073709551615");
  EXPECT_EQ(Bytes(RvString('x')), "x");
  EXPECT_TRUE(RvString('\0').IsEmpty());

  EXPECT_EQ(Bytes(RvIntToStrA(-42)), "-42");
  EXPECT_EQ(Bytes(RvIntToStrA(LLONG_MAX)), "9223372036854775807");
  // The second argument is a least number of digits: 255 is padded to 00FF, and 0x12345 is not cut
  // to 2. Negative values fill their type, 8 digits for int and 16 for long long.
  EXPECT_EQ(Bytes(RvIntToHexA(255, 4)), "00FF");
  EXPECT_EQ(Bytes(RvIntToHexA(0x12345, 2)), "12345");
  EXPECT_EQ(Bytes(RvIntToHexA(-1, 0)), "FFFFFFFF");
  EXPECT_EQ(Bytes(RvIntToHexA(0, -3)), "0");
  EXPECT_EQ(Bytes(RvIntToHexA(-1LL, 4)), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(Bytes(RvIntToHexA(0xABLL, 4)), "00AB");
}

// One character without a code page 932 form refuses the whole text. The constructor then gives
// the empty text, while SetWideChar returns false and keeps the former one.
TEST(RvString, ConvertsFromUtf16OnlyWhenEveryCharacterFits) {
  EXPECT_EQ(Bytes(RvString(u"\u3042a")), "\x82\xA0" "a");
  EXPECT_EQ(Bytes(RvString(u"\u8868")), "\x95\x5C");
  EXPECT_TRUE(RvString(u"a\u00E9").IsEmpty());  // no e-acute in the code page

  RvString s("keep");
  EXPECT_FALSE(s.SetWideChar(u"\U0001F600"));
  EXPECT_EQ(Bytes(s), "keep");
  EXPECT_FALSE(s.SetWideChar(nullptr));
  EXPECT_TRUE(s.SetWideChar(u"\uFF0D"));  // full-width minus, a code page 932 mapping
  EXPECT_EQ(Bytes(s), "\x81\x7C");
  EXPECT_TRUE(s.SetWideChar(u""));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(RvString, ConvertsToAndFromAnsiStringUpToTheFirstNul) {
  const AnsiString a(std::string("ab\0cd", 5));
  EXPECT_EQ(Bytes(RvString(a)), "ab");
  RvString s("x");
  s = a;
  EXPECT_EQ(Bytes(s), "ab");
  s = AnsiString();
  EXPECT_EQ(s.GetData(), nullptr);
  const AnsiString back = RvString("\x82\xA0z");
  EXPECT_STREQ(back.c_str(), "\x82\xA0z");
}

// Comparison goes past a NUL to the full length, and a text that is the start of another is the
// lesser. As a signed char 0x80 would be -128 and sort below 'a'.
TEST(RvString, ComparesBytesAsUnsignedThenLength) {
  const RvString a("a"), ab("ab"), abc("abc"), high("\x80");
  EXPECT_TRUE(ab < abc);
  EXPECT_TRUE(abc > ab);
  EXPECT_TRUE(high > a);  // 0x80 is above 'a'
  EXPECT_TRUE(a <= a);
  EXPECT_TRUE(a >= a);
  EXPECT_TRUE(RvString() < a);
  EXPECT_TRUE(RvString("ab\0c", 4u) != RvString("ab\0d", 4u));
  EXPECT_TRUE(RvString("ab\0c", 4u) != ab);
  EXPECT_TRUE(ab == "ab");
  EXPECT_TRUE("ab" == ab);
  EXPECT_EQ(Bytes("x" + ab), "xab");
  EXPECT_EQ(Bytes(ab + "x"), "abx");
  EXPECT_EQ(Bytes(ab + abc), "ababc");
}

TEST(RvString, IndexingChecksTheRange) {
  RvString s("ab");
  EXPECT_EQ(s[1], 'a');
  EXPECT_EQ(std::as_const(s)[2], 'b');
  for (int i : {0, 3, -1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(ErrorText([&] { s[i]; }), "Index is out of range") << i;
    EXPECT_THROW(std::as_const(s)[i], std::out_of_range);
    EXPECT_THROW(s.ThrowIfOutOfRange(i), std::out_of_range);
  }
  EXPECT_NO_THROW(s.ThrowIfOutOfRange(2));
  // The range check has to come before the detach that write access needs, or the refused call
  // would leave a record behind.
  RvString empty;
  EXPECT_THROW(empty[1], std::out_of_range);
  EXPECT_EQ(empty.GetData(), nullptr);  // a refused index does not make a record
}

// Growing adds NUL bytes that count as text; a negative length acts as 0 and drops the record.
TEST(RvString, SetLengthPadsWithNulBytesAndStringOfCharRepeats) {
  RvString s("ab");
  s.SetLength(4);
  EXPECT_EQ(Bytes(s), std::string("ab\0\0", 4));
  s.SetLength(1);
  EXPECT_EQ(Bytes(s), "a");
  s.SetLength(-3);
  EXPECT_EQ(s.GetData(), nullptr);
  EXPECT_EQ(Bytes(RvString::StringOfChar('*', 3)), "***");
  EXPECT_TRUE(RvString::StringOfChar('*', -3).IsEmpty());
  RvString t("abc");
  t.GetStr()[0] = 'X';
  EXPECT_EQ(Bytes(t), "Xbc");
}

TEST(RvString, RegistryCountsRecordsNotHandles) {
  const int base = _RVDBG_GetStrSizeA();
  {
    RvString a("registry-marker-1");
    RvString b("registry-marker-2");
    RvString c = a;
    RvString d;
    d = b;
    EXPECT_EQ(_RVDBG_GetStrSizeA(), base + 2);
    std::vector<const std::string*> list(static_cast<size_t>(base + 2));
    // The array receives pointers to the texts inside live records. The second argument caps how
    // many are written, and the result is the number written, 0 for a null array.
    EXPECT_EQ(_RVDBG_GetStrListA(list.data(), base + 2), base + 2);
    int seen = 0;
    for (const std::string* t : list) seen += (*t == "registry-marker-1" || *t == "registry-marker-2");
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(_RVDBG_GetStrListA(list.data(), 1), std::min(1, base + 2));
    EXPECT_EQ(_RVDBG_GetStrListA(list.data(), 0), 0);
    EXPECT_EQ(_RVDBG_GetStrListA(nullptr, 5), 0);
    c += RvString("!");  // copy on write makes one more record
    EXPECT_EQ(_RVDBG_GetStrSizeA(), base + 3);
    // A text that outgrows its buffer moves; its record stays registered.
    const char* before = c.c_str();
    c += RvString::StringOfChar('x', 5000);
    EXPECT_NE(c.c_str(), before);
    EXPECT_EQ(_RVDBG_GetStrSizeA(), base + 3);
    list.resize(static_cast<size_t>(base + 3));
    ASSERT_EQ(_RVDBG_GetStrListA(list.data(), base + 3), base + 3);
    EXPECT_EQ(std::count(list.begin(), list.end(), &c.GetConstStr()), 1);
  }
  EXPECT_EQ(_RVDBG_GetStrSizeA(), base);
}

// The threads raise and lower the count of one shared record at once. A lost update would leave
// the final count off 1 or upset the number of registered records.
TEST(RvString, CopiesAndDestroysOnSeveralThreads) {
  const int base = _RVDBG_GetStrSizeA();
  {
    const RvString shared("shared text that every thread copies");
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        std::vector<RvString> mine;
        for (int i = 0; i < 20000; ++i) {
          RvString copy = shared;
          mine.push_back(copy);
          if (i % 7 == 0) {
            RvString changed = mine.back();
            changed += RvString(t);
            if (Bytes(changed) != Bytes(shared) + std::to_string(t)) ++bad[t];
          }
          if (mine.size() > 50) mine.erase(mine.begin(), mine.begin() + 25);
          if (Bytes(copy) != "shared text that every thread copies") ++bad[t];
        }
      });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(bad[t], 0);
    EXPECT_EQ(shared.GetData()->count.load(), 1);
    EXPECT_EQ(Bytes(shared), "shared text that every thread copies");
  }
  EXPECT_EQ(_RVDBG_GetStrSizeA(), base);
}

}  // namespace
