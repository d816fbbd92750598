#include "foundation/Rvtext.h"

#include <cstdint>

#include "platform/Codepage.h"

namespace {

using Byte = unsigned char;

using platform::IsCp932LeadByte;

// The field copy's own lead-byte ranges.
bool IsFieldLead(Byte b) { return (b >= 0x80 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }

// A trail byte as the wildcard match reads one after a lead byte.
bool IsWildTrail(Byte b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

Byte Upper(Byte b) { return (b >= 'a' && b <= 'z') ? static_cast<Byte>(b - 0x20) : b; }

// The class of each byte: 0 single, 1 lead, 2 trail (as RvString::ByteType).
std::vector<uint8_t> ByteTypes(std::string_view text) {
  std::vector<uint8_t> types(text.size(), 0);
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsCp932LeadByte(text[i])) {
      types[i] = 1;
      if (i + 1 < text.size()) types[++i] = 2;
    }
  }
  return types;
}

RvString Make(std::string_view bytes) {
  return RvString(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

std::string_view View(const RvString& s) {
  const std::string& t = s.GetConstStr();
  return std::string_view(t.data(), t.size());
}

// Matches pattern[begin, end) (no '*' in it) at name + at. `last` means the
// pattern ends there, so the name must end too (a '.' may be left over).
// On success `*after` is the name position after the match.
bool MatchSegment(const Byte* pattern, size_t begin, size_t end, const Byte* name, size_t at,
                  bool last, size_t* after) {
  size_t i = begin;
  size_t n = at;
  while (i < end) {
    const Byte c = pattern[i];
    if (IsCp932LeadByte(c)) {
      if (name[n] != c) return false;
      ++i;
      ++n;
      if (i < end && IsWildTrail(pattern[i])) {
        if (name[n] != pattern[i]) return false;  // name[n] is NUL at its end
        ++i;
        ++n;
      }
    } else if (c == '?') {
      if (name[n] != 0 && name[n] != '.') ++n;
      ++i;
    } else {
      if (name[n] == 0 || Upper(name[n]) != Upper(c)) return false;
      ++i;
      ++n;
    }
  }
  if (last) {
    while (name[n] == '.') ++n;
    if (name[n] != 0) return false;
  }
  *after = n;
  return true;
}

}  // namespace

namespace rvtext {

std::vector<std::string_view> SeparateString(std::string_view text, int count) {
  std::vector<std::string_view> fields;
  for (int i = 0; i < count; ++i) {
    if (text.empty()) {
      fields.emplace_back();
      continue;
    }
    // The first line feed at a character start.
    size_t lf = std::string_view::npos;
    for (size_t k = 0; k < text.size(); k += IsCp932LeadByte(text[k]) ? 2 : 1) {
      if (text[k] == '\n') {
        lf = k;
        break;
      }
    }
    if (lf == std::string_view::npos) {
      fields.push_back(text);
      text = {};
    } else {
      fields.push_back(text.substr(0, lf));
      text.remove_prefix(lf + 1);
    }
  }
  return fields;
}

int HexToInt(std::string_view text) {
  // Upper-casing leaves trail bytes alone and ends at a NUL, as RvString's does.
  text = text.substr(0, text.find('\0'));
  const std::vector<uint8_t> types = ByteTypes(text.substr(0, 8));
  uint32_t value = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    Byte c = static_cast<Byte>(text[i]);
    if (types[i] != 2) c = Upper(c);
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    value = value * 16 + digit;  // eight digits fill 32 bits exactly
  }
  return static_cast<int>(value);
}

std::string_view DivideFront(std::string_view text, int count) {
  if (count <= 0) return {};
  return text.substr(0, static_cast<size_t>(count));
}

std::string_view DivideRear(std::string_view text, int position) {
  const size_t from = position < 1 ? 0 : static_cast<size_t>(position) - 1;
  if (from >= text.size()) return {};
  return text.substr(from);
}

std::string_view Trim(std::string_view text, bool left, bool right) {
  const std::vector<uint8_t> types = ByteTypes(text);
  auto droppable = [&](size_t i) { return types[i] == 0 && static_cast<signed char>(text[i]) <= 32; };
  size_t begin = 0;
  size_t end = text.size();
  if (right) {
    while (end > 0 && droppable(end - 1)) --end;
  }
  if (left) {
    while (begin < end && droppable(begin)) ++begin;
  }
  return text.substr(begin, end - begin);
}

std::string IntToWideStr(int value, int digits) {
  // The magnitude as unsigned 32 bits, so that the smallest int has one too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  digits = digits < 1 ? 1 : (digits > 10 ? 10 : digits);
  Byte d[10];
  for (int i = 9; i >= 0; --i) {
    d[i] = static_cast<Byte>(magnitude % 10);
    magnitude /= 10;
  }
  int start = 0;
  while (start < 10 - digits && d[start] == 0) ++start;
  std::string out;
  if (value < 0) out += "\x81\x7C";  // full-width minus
  for (int i = start; i < 10; ++i) {
    out += '\x82';
    out += static_cast<char>(0x4F + d[i]);  // 0x824F is the full-width zero
  }
  return out;
}

}  // namespace rvtext

char* RvStrCopyField(char* destination, const char* source, unsigned int limit, bool stopAtComma) {
  if (!destination) return destination;
  unsigned int n = 0;
  if (source) {
    const Byte* s = reinterpret_cast<const Byte*>(source);
    size_t i = 0;
    while (n < limit) {
      const Byte c = s[i];
      if (c == 0 || c == 13 || (stopAtComma && c == ',')) break;
      if (IsFieldLead(c)) {
        if (s[i + 1] == 0 || limit - n < 2) break;
        destination[n++] = static_cast<char>(c);
        destination[n++] = static_cast<char>(s[i + 1]);
        i += 2;
      } else {
        destination[n++] = static_cast<char>(c);
        ++i;
      }
    }
  }
  destination[n] = '\0';
  return destination;
}

void RvSeparateString(const RvString& text, RvString* fields, int count) {
  if (!fields || count <= 0) return;
  const RvString keep(text);  // a field may be the text itself
  const std::vector<std::string_view> parts = rvtext::SeparateString(View(keep), count);
  for (int i = 0; i < count; ++i) fields[i] = Make(parts[i]);
}

int RvHexToInt(const RvString& text) { return rvtext::HexToInt(View(text)); }

RvString RvDivideFront(const RvString& text, int count) {
  return Make(rvtext::DivideFront(View(text), count));
}

RvString RvDivideRear(const RvString& text, int position) {
  return Make(rvtext::DivideRear(View(text), position));
}

RvString RvTrim(const RvString& text) { return Make(rvtext::Trim(View(text), true, true)); }
RvString RvTrimRight(const RvString& text) { return Make(rvtext::Trim(View(text), false, true)); }
RvString RvTrimLeft(const RvString& text) { return Make(rvtext::Trim(View(text), true, false)); }

bool RvWildCardCmp(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  const Byte* p = reinterpret_cast<const Byte*>(pattern);
  const Byte* s = reinterpret_cast<const Byte*>(name);
  const size_t plen = std::char_traits<char>::length(pattern);
  size_t i = 0;  // start of the current segment
  size_t n = 0;  // place in the name
  bool first = true;
  for (;;) {
    size_t j = i;
    while (j < plen && p[j] != '*') ++j;
    const bool last = j == plen;
    if (first) {
      if (!MatchSegment(p, i, j, s, n, last, &n)) return false;
    } else {
      // The first place from the left where the segment matches; earlier
      // segments are not tried again.
      size_t at = n;
      size_t after = 0;
      for (;;) {
        if (MatchSegment(p, i, j, s, at, last, &after)) break;
        if (s[at] == 0) return false;
        ++at;
      }
      n = after;
    }
    if (last) return true;
    i = j;
    while (i < plen && p[i] == '*') ++i;
    if (i == plen) return true;  // a '*' at the end takes the rest
    first = false;
  }
}

RvString RvIntToWideStr(int value, int digits) { return Make(rvtext::IntToWideStr(value, digits)); }
