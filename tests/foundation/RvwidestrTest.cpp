/*
 * Checks a string class of 16-bit units: surrogates, searching, case, formatting, number text,
 * conversion, editing and shared records. Many tests run a table of inputs and expected results,
 * and Units turns a string into a standard one for comparison. Positions count from 1 and in
 * units, so a surrogate pair takes two. The last two tests read process-wide record counters, so
 * they take a baseline first and let their strings die in an inner block before comparing again.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Rvstring.h"
#include "platform/Codepage.h"
#include "support/ErrorText.h"

namespace {

// The result keeps its length, so a NUL inside the text takes part in a comparison, as the
// SetLength check relies on.
std::u16string Units(const RvWideStr& s) { return s.GetConstStr(); }

using testsupport::ErrorText;

const std::u16string kPair = u"\U0001F600";  // one character, two units

RvWideStr W(const std::u16string& s) { return RvWideStr(s.data(), static_cast<unsigned>(s.size())); }

TEST(RvWideStr, KnowsSurrogatesByTheirValue) {
  struct Case {
    std::u16string text;
    int index;
    int code_type;
  };
  // The codes are 1 for a high surrogate, 2 for a low one and 0 for the rest. A surrogate without
  // a partner is still classed by its value, and an index outside the text gives 0 and no error.
  const Case cases[] = {
      {std::u16string(1, u'\xDC00'), 1, 2},         // lone low surrogate first
      {u"a" + std::u16string(1, u'\xD800'), 2, 1},  // lone high surrogate last
      {kPair, 1, 1},
      {kPair, 2, 2},
      {u"a\\", 2, 0},
      {u"abc", 0, 0},
      {u"abc", 4, 0},
      {u"abc", INT_MIN, 0},
  };
  for (const Case& c : cases) {
    const RvWideStr s(c.text.data(), static_cast<unsigned>(c.text.size()));
    EXPECT_EQ(s.CodeType(c.index), c.code_type) << c.index;
    EXPECT_EQ(s.IsHighCode(c.index), c.code_type == 1);
    EXPECT_EQ(s.IsLowCode(c.index), c.code_type == 2);
  }
  // A delimiter test is false on any surrogate unit.
  const std::u16string with_low = u"a" + std::u16string(1, u'\xDC5C');
  const RvWideStr s(with_low.data(), 2u);
  // The delimiter is the very unit found at position 2, so a plain comparison would match. Its low
  // byte is also that of a backslash.
  const RvWideStr delimiters(with_low.data() + 1, 1u);
  EXPECT_FALSE(s.IsDelimiter(delimiters, 2));
  // Only the backslash separates paths here; the slash does not.
  EXPECT_TRUE(RvWideStr(u"a\\").IsPathDelimiter(2));
  EXPECT_FALSE(RvWideStr(u"a/").IsPathDelimiter(2));
  EXPECT_TRUE(RvWideStr(u"a,b").IsDelimiter(RvWideStr(u";,"), 2));
}

TEST(RvWideStr, WalksByCharactersOverSurrogatePairs) {
  const RvWideStr path = W(kPair + u"\\x");
  // The pair fills positions 1 and 2, so the backslash is at 3.
  EXPECT_EQ(path.LastDelimiter(RvWideStr(u"\\")), 3);
  EXPECT_EQ(RvLastDelimiterW(RvWideStr(u"\\/"), W(u"a/b\\" + kPair)), 4);

  const RvWideStr ends_in_pair = W(u"ab" + kPair);
  // The last character starts at its high half, offset 2, and not at the final unit, offset 3.
  EXPECT_EQ(ends_in_pair.SrgtLastChar(), ends_in_pair.c_wstr() + 2);
  const RvWideStr plain(u"abc");
  EXPECT_EQ(plain.SrgtLastChar(), plain.c_wstr() + 2);
  // A low surrogate with nothing before it counts as a character of its own, so the search must
  // not step back past the start.
  const RvWideStr lone_low(std::u16string(1, u'\xDC00').c_str());
  EXPECT_EQ(lone_low.SrgtLastChar(), lone_low.c_wstr());
  EXPECT_EQ(ErrorText([] { RvWideStr().SrgtLastChar(); }), "SrgtLastChar error");

  // The low half of a pair is not a character start.
  const RvWideStr low(kPair.data() + 1, 1u);
  // Pos compares units and finds the low half at 2. SrgtPos steps from character to character and
  // does not stop there.
  EXPECT_EQ(W(kPair).Pos(low), 2);
  EXPECT_EQ(W(kPair).SrgtPos(low), 0);
  // The result is still in units: x is 1, the pair 2 and 3, y 4.
  EXPECT_EQ(W(u"x" + kPair + u"y").SrgtPos(RvWideStr(u"y")), 4);
  // The two searches differ on an empty needle: SrgtPos reports nothing found, Pos reports the
  // start.
  EXPECT_EQ(RvWideStr(u"abc").SrgtPos(RvWideStr()), 0);
  EXPECT_EQ(RvWideStr(u"abc").Pos(RvWideStr()), 1);
}

TEST(RvWideStr, CaseChangesTouchOnlyAsciiLetters) {
  // The full-width letter in the middle has a capital form but stays as it is.
  EXPECT_EQ(Units(RvWideStr(u"a\uFF41z").UpperCase()), u"A\uFF41Z");
  EXPECT_EQ(Units(RvWideStr(u"A\uFF21Z").LowerCase()), u"a\uFF21z");
  EXPECT_EQ(Units(RvWideStr(u"\xD800" "a").UpperCase()), u"\xD800" "A");  // nothing skipped
}

TEST(RvWideStr, FormattingKeepsAtMost1024Units) {
  struct Case {
    int length;
    int kept;
    int result;
  };
  // The result is the number of units kept plus one, so 1500 units give 1025, the same as 1024 do.
  // A caller cannot tell from 1025 alone whether text was cut.
  for (const Case c : {Case{0, 0, 1}, Case{1023, 1023, 1024}, Case{1024, 1024, 1025},
                       Case{1500, 1024, 1025}}) {
    const std::u16string text(static_cast<size_t>(c.length), u'w');
    RvWideStr s(u"old");
    EXPECT_EQ(s.wprintf(u"%s", text.c_str()), c.result) << c.length;
    EXPECT_EQ(Units(s), text.substr(0, static_cast<size_t>(c.kept))) << c.length;
  }
  // The cut counts units, so it may fall inside a surrogate pair.
  RvWideStr s;
  const std::u16string a1023(1023, u'a');
  // The 1023 letters leave room for one unit, so only the high half of the pair is kept.
  EXPECT_EQ(s.wprintf(u"%s%s", a1023.c_str(), kPair.c_str()), 1025);
  EXPECT_EQ(Units(s), a1023 + kPair.substr(0, 1));
  // Padding far beyond the limit is counted, not written out.
  EXPECT_EQ(s.wprintf(u"%*d", 100000000, 5), 1025);
  // The digit would stand at the far end of the padding, past the cut, so only spaces remain.
  EXPECT_EQ(Units(s), std::u16string(1024, u' '));
  // A zero character ends the text at once, so nothing is kept and the result is 0 + 1.
  EXPECT_EQ(s.wprintf(u"%c%s", 0, u"abc"), 1);
}

TEST(RvWideStr, FormatsPrintfConversionsWithUtf16Texts) {
  struct Case {
    std::u16string got;
    std::u16string want;
  };
  // Each call formats into a fresh string, so no case depends on the one before. Unlike wprintf,
  // swprintf returns the string and not a count.
  auto f = [](const char16_t* format, auto... args) {
    RvWideStr s;
    return Units(s.swprintf(format, args...));
  };
  // Length prefixes cut the argument as in C: 70000 as a short is 70000 - 65536 = 4464, and 257 as
  // an unsigned char is 1. A negative width taken from an argument means left alignment, so -3
  // gives the digit and two spaces. %hs and %S take code page bytes, while %s takes 16-bit text.
  const Case cases[] = {
      {f(u"Velda%02d.sav", 7), u"Velda07.sav"},
      {f(u"Snap%03d.png", 1234), u"Snap1234.png"},
      {f(u"[%5d|%-5d|%+d]", 42, 42, 42), u"[   42|42   |+42]"},
      {f(u"%x %X %#o %u", 255, 255, 8, 4294967295u), u"ff FF 010 4294967295"},
      {f(u"%hd %hhu", 70000, 257), u"4464 1"},
      {f(u"%lld %llX", LLONG_MIN, 0xABCDEF0123ULL), u"-9223372036854775808 ABCDEF0123"},
      {f(u"%I64d %zu %ld", 5LL, static_cast<size_t>(6), 7L), u"5 6 7"},
      {f(u"%.2f %e", 3.14159, 1.0), u"3.14 1.000000e+00"},
      {f(u"%s\\%s", u"Save", u"\u30BB\u30FC\u30D6"), u"Save\\\u30BB\u30FC\u30D6"},
      {f(u"[%5s|%-4s|%.2s]", u"ab", u"c", u"xyz"), u"[   ab|c   |xy]"},
      {f(u"%hs/%S", "\x82\xA0" "a", "b"), u"\u3042a/b"},
      {f(u"%c%lc%hc", u'\u3042', u'b', 'c'), u"\u3042bc"},
      {f(u"%*d|%-*d|", -3, 1, 3, 2), u"1  |2  |"},
      {f(u"%.*s", 1, u"abc"), u"a"},
      {f(u"100%%"), u"100%"},
      {f(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
      {f(u"a%yb"), u"a%yb"},  // not a conversion: copied as it stands
      {f(u"end%"), u"end%"},
      {f(u"%s", kPair.c_str()), kPair},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  int written = 0;
  EXPECT_EQ(f(u"ab%ncd", &written), u"abcd");
  EXPECT_EQ(written, 0);  // %n never writes
}

TEST(RvWideStr, NumbersAndCharactersFormatAsDecimalText) {
  // The argument type picks the meaning: integer types become decimal digits, while char16_t
  // becomes that one character, and a zero character gives an empty string.
  EXPECT_EQ(Units(RvWideStr(static_cast<short>(-5))), u"-5");
  EXPECT_EQ(Units(RvWideStr(static_cast<unsigned short>(65535))), u"65535");
  EXPECT_EQ(Units(RvWideStr(INT_MIN)), u"-2147483648");
  EXPECT_EQ(Units(RvWideStr(UINT_MAX)), u"4294967295");
  EXPECT_EQ(Units(RvWideStr(-7L)), u"-7");
  EXPECT_EQ(Units(RvWideStr(7UL)), u"7");
  EXPECT_EQ(Units(RvWideStr(LLONG_MIN)), u"-9223372036854775808");
  EXPECT_EQ(Units(RvWideStr(ULLONG_MAX)), u"18446744073709551615");
  EXPECT_EQ(Units(RvWideStr(u'\u3042')), u"\u3042");
  EXPECT_TRUE(RvWideStr(u'\0').IsEmpty());
  EXPECT_EQ(Units(RvIntToStrW(-42)), u"-42");
  EXPECT_EQ(Units(RvIntToStrW(LLONG_MAX)), u"9223372036854775807");
  // The second argument is a minimum: 255 is filled up to four digits, while 0x12345 keeps all
  // five although two were asked for.
  EXPECT_EQ(Units(RvIntToHexW(255, 4)), u"00FF");
  EXPECT_EQ(Units(RvIntToHexW(0x12345, 2)), u"12345");
  // A negative value shows the bits of its own type, eight digits for an int and sixteen for a
  // long long.
  EXPECT_EQ(Units(RvIntToHexW(-1, 0)), u"FFFFFFFF");
  EXPECT_EQ(Units(RvIntToHexW(-1LL, 2)), u"FFFFFFFFFFFFFFFF");
}

TEST(RvWideStr, ConvertsFromAndToTheCodePage) {
  EXPECT_TRUE(RvWideStr(RvString()).IsEmpty());
  EXPECT_EQ(RvWideStr(RvString()).GetData(), nullptr);
  EXPECT_EQ(Units(RvWideStr("abc")), u"abc");
  // The second byte of the first character has the value of a backslash, but it belongs to the
  // character and must not be converted alone.
  EXPECT_EQ(Units(RvWideStr(RvString("\x95\x5C\x82\xA0"))), u"\u8868\u3042");
  // Undefined bytes do not make the conversion fail.
  EXPECT_EQ(Units(RvWideStr("a\x85\x40z")), std::u16string({u'a', platform::kCp932Replacement, u'z'}));
  // A lead byte cut off by the end becomes one replacement character.
  EXPECT_EQ(Units(RvWideStr("a\x82")), std::u16string({u'a', platform::kCp932Replacement}));

  RvWideStr w(u"keep");
  // A null pointer is refused and the text stays, whereas assigning an empty string further down
  // clears it to null data.
  EXPECT_FALSE(w.SetMultiByte(nullptr));
  EXPECT_EQ(Units(w), u"keep");
  w = RvString("\x82\xA0");
  EXPECT_EQ(Units(w), u"\u3042");
  w = RvString();
  EXPECT_EQ(w.GetData(), nullptr);

  // Back to the code page: a character without a code page form empties.
  EXPECT_EQ(RvString(RvWideStr(u"\u3042")).GetConstStr(), "\x82\xA0");
  // The whole result is empty, including the a that could have been converted.
  EXPECT_TRUE(RvString(RvWideStr(u"a\u00E9")).IsEmpty());
  RvString s("keep");
  s = RvWideStr(u"\U0001F600");
  // The old text is gone too; a failed conversion does not leave it in place.
  EXPECT_EQ(s.GetData(), nullptr);
  s = RvWideStr(u"ok");
  EXPECT_EQ(s.GetConstStr(), "ok");
  s = RvWideStr();
  EXPECT_TRUE(s.IsEmpty());
}

TEST(RvWideStr, ConvertsToAndFromWideStringUpToTheFirstNul) {
  // The length is passed because the literal has a NUL in the middle, where a plain pointer would
  // already end the text.
  const WideString ws(std::u16string(u"ab\0cd", 5));
  EXPECT_EQ(Units(RvWideStr(ws)), u"ab");
  RvWideStr w(u"x");
  w = ws;
  EXPECT_EQ(Units(w), u"ab");
  w = WideString();
  EXPECT_EQ(w.GetData(), nullptr);
  const WideString back = RvWideStr(u"\u3042z");
  EXPECT_EQ(back.str(), u"\u3042z");
}

TEST(RvWideStr, SharesTheEditingRulesOfTheByteString) {
  struct Case {
    int index;
    int count;
    const char16_t* sub;
    const char16_t* deleted;
  };
  // The range is cut to the text: index 0 with count 3 covers positions 0 to 2, so two units
  // remain. INT_MIN with INT_MAX ends before position 1 and touches nothing. Index 2 with INT_MAX
  // must reach the end although the sum does not fit an int.
  for (const Case c : {Case{0, 3, u"ab", u"cdef"}, Case{5, 10, u"ef", u"abcd"}, Case{7, 1, u"", u"abcdef"},
                       Case{INT_MIN, INT_MAX, u"", u"abcdef"}, Case{2, INT_MAX, u"bcdef", u"a"}}) {
    const RvWideStr s(u"abcdef");
    EXPECT_EQ(Units(s.SubString(c.index, c.count)), c.sub);
    RvWideStr d(u"abcdef");
    d.Delete(c.index, c.count);
    EXPECT_EQ(Units(d), c.deleted);
  }
  RvWideStr b(u"abc");
  RvWideStr a = b;
  a += RvWideStr(u"d");
  // Appending to the copy must leave the string it was copied from alone.
  EXPECT_EQ(Units(b), u"abc");
  // After the write the record names a as its owner.
  EXPECT_EQ(a.GetData()->owner.load(), static_cast<const void*>(&a));
  // The text goes in before position 2.
  a.Insert(RvWideStr(u"-"), 2);
  EXPECT_EQ(Units(a), u"a-bcd");
  EXPECT_EQ(Units(RvWideStr(u" \t\u3000x \r\n").Trim()), u"\u3000x");  // ideographic space stays
  EXPECT_EQ(RvWideStr(u"-12").ToInt(), -12);
  EXPECT_EQ(RvWideStr(u"\uFF11").ToIntDef(9), 9);  // full-width digits are no number
  // A leading plus is refused, although the minus above is accepted.
  EXPECT_EQ(ErrorText([] { RvWideStr(u"+1").ToInt(); }), "ToInt error");
  EXPECT_EQ(ErrorText([] { RvWideStr(u"a")[2]; }), "Index is out of range");
  EXPECT_TRUE(RvWideStr(u"\uFFFF") > RvWideStr(u"a"));  // unsigned 16-bit order
  EXPECT_TRUE(RvWideStr(u"ab") < RvWideStr(u"abc"));
  EXPECT_TRUE(RvWideStr(u"ab") == u"ab");
  EXPECT_EQ(Units(u"x" + RvWideStr(u"y") + u"z"), u"xyz");
  EXPECT_EQ(Units(RvWideStr::StringOfChar(u'\u3042', 2)), u"\u3042\u3042");
  RvWideStr n(u"ab");
  n.SetLength(3);
  // The added third unit is a NUL, and the length given here makes the comparison include it.
  EXPECT_EQ(Units(n), std::u16string(u"ab\0", 3));
}

TEST(RvWideStr, RegistryCountsWideRecordsApart) {
  const int base_w = _RVDBG_GetStrSizeW();
  const int base_a = _RVDBG_GetStrSizeA();
  {
    RvWideStr a(u"wide-marker");
    RvWideStr b = a;
    // Two strings add one record, because the copy shares it. The byte string counter below must
    // not move.
    EXPECT_EQ(_RVDBG_GetStrSizeW(), base_w + 1);
    EXPECT_EQ(_RVDBG_GetStrSizeA(), base_a);
    std::vector<const std::u16string*> list(static_cast<size_t>(base_w + 1));
    ASSERT_EQ(_RVDBG_GetStrListW(list.data(), base_w + 1), base_w + 1);
    int seen = 0;
    for (const std::u16string* t : list) seen += *t == u"wide-marker";
    // The shared text is listed once and not once for each string.
    EXPECT_EQ(seen, 1);
  }
  EXPECT_EQ(_RVDBG_GetStrSizeW(), base_w);
}

TEST(RvWideStr, CopiesAndFormatsOnSeveralThreads) {
  const int base = _RVDBG_GetStrSizeW();
  {
    const RvWideStr shared(u"shared wide text");
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read after the joins, so plain ints
    // are enough.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t) {
      // t is captured by value, since the loop changes it while the threads run.
      threads.emplace_back([&, t] {
        for (int i = 0; i < 5000; ++i) {
          RvWideStr copy = shared;
          RvWideStr f;
          // i stays below 5000, so no two threads format the same number, and text that strayed
          // between them would show.
          f.swprintf(u"%s#%d", copy.c_wstr(), t * 100000 + i);
          const std::string want = "#" + std::to_string(t * 100000 + i);
          if (Units(f) != u"shared wide text" + std::u16string(want.begin(), want.end())) ++bad[t];
        }
      });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(bad[t], 0);
  }
  // A reference lost or kept by the concurrent copies would leave this count off the baseline.
  EXPECT_EQ(_RVDBG_GetStrSizeW(), base);
}

}  // namespace
