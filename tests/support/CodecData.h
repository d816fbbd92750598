// Generated inputs for the codec tests, fuzz seeds and benchmarks: the
// classes of data the archives carry, made here rather than downloaded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace codecdata {

using Bytes = std::vector<unsigned char>;

// Small deterministic generator (xorshift), independent of the game's own.
class Prng {
 public:
  explicit Prng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return static_cast<std::uint32_t>(s_ >> 11);
  }
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }

 private:
  std::uint64_t s_;
};

inline Bytes Random(std::size_t n, std::uint64_t seed = 1) {
  Prng r(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(r.Next());
  return b;
}

// English-like text: words from a small vocabulary with Zipf-ish weights.
inline Bytes EnglishText(std::size_t n, std::uint64_t seed = 2) {
  static const char* const kWords[] = {
      "the",    "of",      "and",    "to",      "a",       "in",       "that",     "is",
      "was",    "he",      "for",    "it",      "with",    "as",       "his",      "on",
      "be",     "at",      "by",     "she",     "had",     "not",      "are",      "but",
      "from",   "or",      "have",   "an",      "they",    "which",    "one",      "you",
      "were",   "her",     "all",    "their",   "there",   "been",     "if",       "more",
      "when",   "will",    "would",  "who",     "so",      "no",       "night",    "castle",
      "letter", "window",  "silent", "garden",  "memory",  "promised", "morning",  "whisper",
      "trial",  "witness", "answer", "quietly", "between", "remember", "festival", "river"};
  constexpr std::size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  Prng r(seed);
  std::string s;
  std::size_t sentence = 0;
  while (s.size() < n) {
    std::uint32_t a = r.Below(kCount);
    std::uint32_t b = r.Below(kCount);
    std::string w = kWords[a < b ? a : b];
    if (sentence == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    s += w;
    if (++sentence > 6 + r.Below(10)) {
      s += r.Below(4) == 0 ? ".\r\n" : ". ";
      sentence = 0;
    } else {
      s += r.Below(12) == 0 ? ", " : " ";
    }
  }
  return Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

// Japanese-like text in code page 932: a vocabulary of words (hiragana
// runs, katakana names, kanji compounds) drawn with Zipf-like weights into
// lines with the punctuation of a script.
inline Bytes Cp932Text(std::size_t n, std::uint64_t seed = 3) {
  Prng r(seed);
  static const unsigned char kKanji[][2] = {
      {0x8E, 0x84}, {0x90, 0x6C}, {0x93, 0xFA}, {0x8C, 0x8E}, {0x8F, 0x97}, {0x90, 0xE6},
      {0x90, 0xB6}, {0x8A, 0x77}, {0x8D, 0x5A}, {0x8E, 0x9E}, {0x8A, 0xD4}, {0x95, 0x5C},
      {0x8C, 0xBE}, {0x97, 0x74}, {0x8B, 0x43}, {0x8E, 0x9D}, {0x90, 0x53}, {0x96, 0xE9},
      {0x8F, 0x40}, {0x96, 0xBC}, {0x8D, 0x91}, {0x89, 0xC6}, {0x8E, 0xE8}, {0x8B, 0xF3}};
  constexpr unsigned kKanjiCount = sizeof(kKanji) / sizeof(kKanji[0]);
  std::vector<Bytes> words;
  for (int w = 0; w < 400; ++w) {
    Bytes word;
    const std::uint32_t kind = r.Below(10);
    const std::uint32_t len = 1 + r.Below(kind < 5 ? 4 : 3);
    for (std::uint32_t i = 0; i < len; ++i) {
      if (kind < 5) {  // hiragana: particles, endings
        word.push_back(0x82);
        word.push_back(static_cast<unsigned char>(0x9F + r.Below(83)));
      } else if (kind < 7) {  // katakana
        word.push_back(0x83);
        word.push_back(static_cast<unsigned char>(0x40 + r.Below(54)));
      } else {
        const unsigned char* k = kKanji[r.Below(kKanjiCount)];
        word.push_back(k[0]);
        word.push_back(k[1]);
      }
    }
    words.push_back(word);
  }
  Bytes b;
  std::size_t inLine = 0;
  while (b.size() < n) {
    const std::uint32_t x = r.Below(static_cast<std::uint32_t>(words.size()));
    const std::uint32_t y = r.Below(static_cast<std::uint32_t>(words.size()));
    const std::uint32_t z = r.Below(static_cast<std::uint32_t>(words.size()));
    const Bytes& w = words[std::min({x, y, z})];
    b.insert(b.end(), w.begin(), w.end());
    if (++inLine > 8 + r.Below(12)) {
      b.push_back(0x81);
      b.push_back(0x42);  // ideographic full stop
      if (r.Below(2) == 0) {
        b.push_back('\r');
        b.push_back('\n');
      }
      inLine = 0;
    } else if (r.Below(8) == 0) {
      b.push_back(0x81);
      b.push_back(0x41);  // ideographic comma
    }
  }
  b.resize(n);
  return b;
}

// 24-bit pixels of a smooth two-way gradient with a little noise, as in raw
// picture data.
inline Bytes GradientPixels(std::size_t n, std::uint64_t seed = 4) {
  Prng r(seed);
  Bytes b(n);
  const std::size_t width = 256;
  for (std::size_t i = 0; i + 2 < n; i += 3) {
    std::size_t px = i / 3;
    std::size_t x = px % width;
    std::size_t y = px / width;
    b[i] = static_cast<unsigned char>(x + (r.Below(8) == 0 ? 1 : 0));
    b[i + 1] = static_cast<unsigned char>((x + y) / 2);
    b[i + 2] = static_cast<unsigned char>(y * 3);
  }
  return b;
}

// A short pattern repeated: a solid colour in raw pixels, a repeated sample.
inline Bytes Periodic(std::size_t n, std::size_t period, std::uint64_t seed = 5) {
  Bytes pattern = Random(period, seed);
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = pattern[i % period];
  return b;
}

}  // namespace codecdata
