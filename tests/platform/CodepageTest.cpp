/*
 * Checks conversion among code page 932, UTF-16 and UTF-8 on short literals whose expected bytes
 * or code units are written out. Plain decoding replaces what it cannot map and goes on, the
 * strict decoder returns no value instead, and encoding to cp932 fails as a whole on text it
 * cannot represent. The last test repeats conversions on four threads at once.
 */
#include "platform/Codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct DecodeCase {
  std::string bytes;
  std::u16string text;
};

TEST(Codepage, DecodesCp932IncludingWindowsOnlyMappings) {
  const std::vector<DecodeCase> cases = {
      {"", u""},
      {"abc", u"abc"},
      {"\\~", u"\\~"},                    // ASCII, not yen and overline
      {"\x81\x7C", u"\uFF0D"},            // the full-width minus SHIFT_JIS refuses
      {"\x95\x5C", u"\u8868"},            // a trail byte that looks like '\'
      {"\x82\xA0\x82\xA2", u"\u3042\u3044"},
      {"\xB1", u"\uFF71"},                // half-width katakana
      {"\x87\x40", u"\u2460"},            // NEC special row
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Cp932ToUtf16(c.bytes), c.text) << c.bytes;
  }
}

TEST(Codepage, UndefinedBytesBecomeReplacementAndDecodingGoesOn) {
  const char16_t r = platform::kCp932Replacement;
  EXPECT_EQ(platform::Cp932ToUtf16("a\x85\x40z"), std::u16string({u'a', r, u'z'}));
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xFF
  // escape.
  EXPECT_EQ(platform::Cp932ToUtf16("\xFF" "b"), std::u16string({r, u'b'}));
  EXPECT_EQ(platform::Cp932ToUtf16("b\x81"), std::u16string({u'b', r}));  // lead byte at the end
}

TEST(Codepage, StrictDecodeRefusesWhatTheOtherReplaces) {
  const std::string longText(600, 'a');  // more than one conversion chunk before the end
  for (const std::string& bad : std::vector<std::string>{"a\x85\x40z", "\xFF" "b", "b\x81", longText + "\x85\x40"})
    EXPECT_EQ(platform::Cp932ToUtf16Strict(bad), std::nullopt) << bad;
  // These two bytes are a valid character that decodes to the replacement's own code unit, so
  // finding that unit in the output does not prove the input bad.
  EXPECT_EQ(platform::Cp932ToUtf16Strict("\x81\x45"), std::u16string(1, platform::kCp932Replacement));
  EXPECT_EQ(platform::Cp932ToUtf16Strict(longText + "\x95\x5C"), platform::Cp932ToUtf16(longText + "\x95\x5C"));
}

TEST(Codepage, EncodeFailsOnUnrepresentableText) {
  EXPECT_EQ(platform::Utf16ToCp932(u"\u3042\uFF0D"), std::string("\x82\xA0\x81\x7C"));
  EXPECT_EQ(platform::Utf16ToCp932(u""), std::string());
  EXPECT_FALSE(platform::Utf16ToCp932(u"a\u00E9").has_value());  // no e-acute in cp932
  EXPECT_FALSE(platform::Utf16ToCp932(std::u16string(1, u'\xD800')).has_value());
}

TEST(Codepage, Utf8RoundTripsWithSurrogatesAndRepairsBadInput) {
  // U+1F600 takes a surrogate pair in UTF-16 and four bytes in UTF-8.
  const std::u16string text = u"a\u3042\U0001F600z";
  EXPECT_EQ(platform::Utf8ToUtf16(platform::Utf16ToUtf8(text)), text);
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
  EXPECT_EQ(platform::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong '/'
  EXPECT_EQ(platform::Cp932ToUtf8("\x95\x5C"), "\xE8\xA1\xA8");
  EXPECT_EQ(platform::Utf8ToCp932("\xE8\xA1\xA8"), std::string("\x95\x5C"));
}

TEST(Codepage, ConvertsOnSeveralThreadsAtOnce) {
  const std::string long_text(5000, '\x82');  // lead bytes pairing with each other
  std::vector<std::thread> threads;
  // Each thread writes its own int without a lock; the packed bits of a vector<bool> would share
  // memory and race.
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      bool all = true;
      for (int i = 0; i < 50; ++i) {
        auto round = platform::Utf16ToCp932(platform::Cp932ToUtf16("\x82\xA0xyz"));
        all = all && round == std::string("\x82\xA0xyz");
        // 5000 bytes make 2500 two-byte characters, so the count checks the pairing over the whole
        // input.
        all = all && platform::Cp932ToUtf16(long_text).size() == 2500;
      }
      ok[t] = all ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int b : ok) EXPECT_EQ(b, 1);
}

}  // namespace
