// The byte and wide strings' walks and clamps on arbitrary text and indexes,
// against simple reference walks. The first eight bytes give two indexes, the
// rest is the text (code page 932 bytes, and the same bytes as UTF-16 units).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Rvstring.h"
#include "fuzz/support/FuzzInput.h"

namespace {

using fuzzsupport::Check;

// Lead byte ranges of code page 932; 0xA1..0xDF between them are single-byte katakana.
bool IsLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Forward parse: 0 single, 1 lead, 2 trail for each byte.
std::vector<int> ByteTypes(const std::string& t) {
  std::vector<int> types(t.size(), 0);
  // A lead claims the next byte as its trail whatever its value, so the walk must start at the
  // front: 83 5C 41 gives 1, 2, 0. A lead at the very end stays 1 with no trail.
  for (size_t i = 0; i < t.size();) {
    if (IsLead(static_cast<unsigned char>(t[i]))) {
      types[i] = 1;
      if (i + 1 < t.size()) types[i + 1] = 2;
      i += 2;
    } else {
      ++i;
    }
  }
  return types;
}

// The clamped selection of Delete and SubString.
std::string Select(const std::string& t, int index, int count) {
  // Widened to 64 bits so that 1 - s cannot overflow for the lowest int index.
  int64_t s = index, c = count;
  // Positions before the first character use up the count: index -1 with count 4 becomes index 1
  // with count 2.
  if (s < 1) {
    c -= 1 - s;
    s = 1;
  }
  // An index past the end makes c zero or negative here, so substr never gets a start it would
  // throw on.
  if (c > static_cast<int64_t>(t.size()) - s + 1) c = static_cast<int64_t>(t.size()) - s + 1;
  if (c <= 0) return std::string();
  return t.substr(static_cast<size_t>(s - 1), static_cast<size_t>(c));
}

// Most results are dropped: these calls only have to survive any index, count or text.
template <class S>
void CommonOps(const S& s, int a, int b) {
  s.SubString(a, b);
  S d = s;
  d.Delete(a, b);
  S ins = s;
  ins.Insert(s.SubString(b, a), a);
  s.Trim();
  s.UpperCase();
  s.LowerCase();
  s.ToIntDef(0);
  s.IsDelimiter(s.SubString(1, 2), a);
  s.IsPathDelimiter(a);
  s.LastDelimiter(s.SubString(b, 3));
  s.Pos(s.SubString(a, b));
  S len = s;
  // The remainder bounds the allocation but keeps its sign, so negative lengths are tried too.
  len.SetLength(a % 4096);
  Check(!(s < s) && s == S(s));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  int32_t a, b;
  std::memcpy(&a, data, 4);
  std::memcpy(&b, data + 4, 4);
  const std::string bytes(reinterpret_cast<const char*>(data + 8), size - 8);
  const RvString s(bytes.data(), static_cast<unsigned>(bytes.size()));

  const std::vector<int> types = ByteTypes(bytes);
  // Runs past both ends, where the type must be 0.
  for (int i = -1; i <= static_cast<int>(bytes.size()) + 1; ++i) {
    const int want = (i >= 1 && i <= static_cast<int>(bytes.size())) ? types[static_cast<size_t>(i - 1)] : 0;
    Check(s.ByteType(i) == want);
  }
  Check(s.ByteType(a) == ((a >= 1 && a <= s.Length()) ? types[static_cast<size_t>(a - 1)] : 0));

  const std::string sub = Select(bytes, a, b);
  // The expected text is cut at its first NUL; without one, find gives npos and all of it is
  // compared.
  Check(s.SubString(a, b).GetConstStr() == sub.substr(0, sub.find('\0')));
  RvString d = s;
  d.Delete(a, b);
  // Length counts embedded NULs, so the uncut selection is used.
  Check(static_cast<size_t>(d.Length()) == bytes.size() - sub.size());

  const RvString needle = s.SubString(b, 2);
  const int at = s.AnsiPos(needle);
  // A match may not begin on a trail byte, even where the bytes agree.
  Check(at == 0 || (types[static_cast<size_t>(at - 1)] != 2 && bytes.compare(static_cast<size_t>(at - 1), needle.GetConstStr().size(), needle.GetConstStr()) == 0));
  if (!s.IsEmpty()) {
    const char* last = s.AnsiLastChar();
    Check(last >= s.c_str() && last < s.c_str() + s.Length());
  }
  const int delim = s.LastDelimiter(RvString("\\/:"));
  // A backslash, 0x5C, can also be a trail byte and must not count as a delimiter then.
  Check(delim == 0 || types[static_cast<size_t>(delim - 1)] != 2);
  CommonOps(s, a, b);
  RvWideStr from_bytes(s);  // decoding never fails
  Check(!from_bytes.IsEmpty() || s.IsEmpty() || bytes[0] == '\0');

  // The same bytes as UTF-16 units.
  std::u16string units(bytes.size() / 2, u'\0');
  // An odd last byte is left out.
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  const RvWideStr w(units.data(), static_cast<unsigned>(units.size()));
  for (int i = 0; i <= w.Length() + 1; ++i) {
    const char16_t u = (i >= 1 && i <= w.Length()) ? units[static_cast<size_t>(i - 1)] : 0;
    // Each surrogate is typed by its own value, paired or not, unlike the byte walk.
    const int want = (u >= 0xD800 && u <= 0xDBFF) ? 1 : (u >= 0xDC00 && u <= 0xDFFF) ? 2 : 0;
    Check(w.CodeType(i) == want);
  }
  w.SrgtPos(w.SubString(b, 2));
  if (!w.IsEmpty()) {
    const char16_t* last = w.SrgtLastChar();
    Check(last >= w.c_wstr() && last < w.c_wstr() + w.Length());
  }
  CommonOps(w, a, b);
  RvString back(w);  // may fail, never overruns
  return 0;
}
