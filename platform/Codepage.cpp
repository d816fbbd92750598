/*
 * Converts text between code page 932, UTF-16 and UTF-8. The code page 932 side goes through
 * iconv, with one descriptor per direction and thread that is reset each time it is fetched; the
 * UTF-8 side is plain bit arithmetic. UTF-16 is the hub, so the routes between code page 932 and
 * UTF-8 chain two conversions through it. Input that cannot be converted gives nullopt or a
 * replacement, depending on the function called.
 */
#include "platform/Codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace platform {
namespace {

// One converter per direction and thread: iconv descriptors carry state and
// must not be shared, and opening one per call is slow.
class Converter {
 public:
  // Throwing here means the destructor does not run, so iconv_close is not handed the failed
  // descriptor.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv_open failed: ") + from + " -> " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The reset matters because the previous conversion may have stopped partway, as a strict decode
  // does at its first bad sequence. The converter keeps ownership: callers must not close the
  // descriptor.
  iconv_t get() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return cd_;
  }

 private:
  iconv_t cd_;
};

iconv_t Cp932Decoder() {
  thread_local Converter c("UTF-16LE", "CP932");
  return c.get();
}

iconv_t Cp932Encoder() {
  thread_local Converter c("CP932", "UTF-16LE");
  return c.get();
}

// Decodes code page 932; an undefined or cut-off sequence ends a strict
// decode with nullopt and becomes one replacement otherwise.
std::optional<std::u16string> DecodeCp932(std::string_view bytes, bool strict) {
  std::u16string out;
  // Enough for the whole result: one or two bytes decode to one UTF-16 unit.
  out.reserve(bytes.size());
  iconv_t cd = Cp932Decoder();
  char16_t chunk[256];
  size_t pos = 0;
  while (pos < bytes.size()) {
    char* in = const_cast<char*>(bytes.data() + pos);
    size_t in_left = bytes.size() - pos;
    char* o = reinterpret_cast<char*>(chunk);
    size_t o_left = sizeof(chunk);
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    int err = (r == static_cast<size_t>(-1)) ? errno : 0;
    out.append(chunk, reinterpret_cast<char16_t*>(o) - chunk);
    // iconv leaves its input at the start of the sequence it could not convert, so after an error
    // pos is the index of the offending byte.
    pos = bytes.size() - in_left;
    // E2BIG means the chunk filled up; it has just been drained into out, so the loop carries on
    // from pos.
    if (err == E2BIG || err == 0) continue;
    if (strict) return std::nullopt;
    // One replacement for the character, which spans two bytes when it
    // starts with a lead byte.
    out.push_back(kCp932Replacement);
    bool lead = IsCp932LeadByte(bytes[pos]);
    // The bounds check covers a lead byte cut off by the end: a final 0x81 advances pos by 1,
    // giving one replacement and ending the loop.
    pos += (lead && pos + 1 < bytes.size()) ? 2 : 1;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

std::u16string Cp932ToUtf16(std::string_view bytes) {
  // The dereference holds because nullopt is returned in strict mode alone.
  return *DecodeCp932(bytes, false);
}

std::optional<std::u16string> Cp932ToUtf16Strict(std::string_view bytes) {
  return DecodeCp932(bytes, true);
}

std::optional<std::string> Utf16ToCp932(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  iconv_t cd = Cp932Encoder();
  char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  size_t in_left = text.size() * sizeof(char16_t);
  char chunk[512];
  while (in_left > 0) {
    char* o = chunk;
    size_t o_left = sizeof(chunk);
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(chunk, o - chunk);
    // A full chunk just goes round again; other errors, such as an unmappable character or a high
    // surrogate at the end, reject the whole text.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) return std::nullopt;
  }
  char* o = chunk;
  size_t o_left = sizeof(chunk);
  // A null input asks iconv to write whatever is needed to finish in the initial state.
  iconv(cd, nullptr, nullptr, &o, &o_left);
  out.append(chunk, o - chunk);
  return out;
}

std::string Utf16ToCp932Lossy(std::u16string_view text) {
  // Text that converts whole takes this path; the character-by-character loop runs after a
  // failure.
  if (std::optional<std::string> all = Utf16ToCp932(text)) return *all;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // Keeping a pair together yields one '?' instead of two: 0041 D83D DE00 is converted as units
    // 0, then 1 and 2, giving "A?".
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    const size_t n = pair ? 2 : 1;
    std::optional<std::string> one = Utf16ToCp932(text.substr(i, n));
    out += one ? *one : std::string("?");
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  auto put = [&out](uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which put writes as F0 9F 98 80.
      put(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  // Testing k < n first keeps a sequence cut off by the end from being read past it.
  auto cont = [&](size_t k) {
    return k < n && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
  };
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // These defaults stand when no branch below matches: one bad byte becomes one U+FFFD and
    // decoding resumes at the next byte.
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
      cp = ((b & 0x1Fu) << 6) | (text[i + 1] & 0x3F);
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
      cp = ((b & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3F);
      len = 3;
      // Rejects overlong forms and encoded surrogates. len stays 3, so ED A0 80 (0xD800) becomes a
      // single U+FFFD.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((b & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
           (text[i + 3] & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      // For 0x1F600 the offset is 0xF600: its top bits 0x3D give D83D and its low ten bits 0x200
      // give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Cp932ToUtf8(std::string_view bytes) {
  return Utf16ToUtf8(Cp932ToUtf16(bytes));
}

std::optional<std::string> Utf8ToCp932(std::string_view text) {
  return Utf16ToCp932(Utf8ToUtf16(text));
}

}  // namespace platform
