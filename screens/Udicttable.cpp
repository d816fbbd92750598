#include "screens/Udicttable.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/Codepage.h"

namespace dict {

namespace {

constexpr std::int64_t kSaturated = INT64_C(1) << 40;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The whole line as a number with optional blanks around it and a sign;
// false for anything else.
bool ParseNumber(const char* p, int n, std::int64_t& value) {
  int i = 0;
  while (i < n && IsBlank(p[i])) ++i;
  bool negative = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
  if (i >= n || !IsDigit(p[i])) return false;
  std::int64_t v = 0;
  while (i < n && IsDigit(p[i])) {
    v = std::min(kSaturated, v * 10 + (p[i] - '0'));
    ++i;
  }
  while (i < n && IsBlank(p[i])) ++i;
  if (i != n) return false;
  value = negative ? -v : v;
  return true;
}

}  // namespace

bool ParseHead(const char* text, int length, std::int64_t& number, int& titleStart) {
  if (length <= 0 || !IsDigit(text[0])) return false;
  const char* colon =
      static_cast<const char*>(std::memchr(text, ':', static_cast<std::size_t>(length)));
  if (!colon) return false;
  std::int64_t v = 0;
  for (int i = 0; i < length && IsDigit(text[i]); ++i)
    v = std::min(kSaturated, v * 10 + (text[i] - '0'));
  number = v;
  titleStart = static_cast<int>(colon - text) + 1;
  return true;
}

int CutAtCharacter(const char* text, int length, int limit) {
  if (length <= limit) return length;
  int i = 0;
  while (i < limit) {
    const int step = platform::IsCp932LeadByte(text[i]) && i + 1 < length ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

TDictTable::TDictTable() {
  lines.Reserve(32768, 1280);
  Clear();
}

void TDictTable::Clear() {
  lines.Clear();
  for (TDictEntry& e : entries) e = TDictEntry();
  for (int i = 0; i < kEntries; ++i) order[i] = i;
  count = 0;
}

void TDictTable::ReadText(const RvStringList& source) {
  lines.Clear();
  for (TDictEntry& e : entries) e = TDictEntry();
  count = 0;
  const char* text = source.GetText();
  int open = -1;  // the entry taking lines, -1 none
  for (int i = 0; i < source.GetCount(); ++i) {
    int start = 0, length = 0;
    if (!source.GetStringPos(i, start, length)) break;
    const char* p = text + start;
    std::int64_t number = 0;
    int titleStart = 0;
    if (ParseHead(p, length, number, titleStart)) {
      open = number < kEntries ? static_cast<int>(number) : -1;
      if (open < 0) continue;
      // A second head of the same number starts the entry again.
      entries[open].first = lines.GetCount();
      entries[open].count = 0;
      p += titleStart;
      length -= titleStart;
      count = std::max(count, open + 1);
    } else if (open < 0 || entries[open].count >= kEntryLines) {
      continue;
    }
    // A line is added whole (its "\n" ends it), so one source line is one
    // kept line even when it holds other control bytes.
    const int kept = CutAtCharacter(p, length, kMaxLineBytes);
    lines.Add(RvString(p, static_cast<unsigned>(kept)));
    ++entries[open].count;
  }
}

void TDictTable::ReadSort(const RvStringList& source) {
  const char* text = source.GetText();
  const int n = std::min(source.GetCount(), kEntries);
  for (int i = 0; i < n; ++i) {
    int start = 0, length = 0;
    if (!source.GetStringPos(i, start, length) || length == 0) break;
    std::int64_t v = 0;
    const bool number = ParseNumber(text + start, length, v);
    // Anything but an entry number shows the position's own entry.
    order[i] = number && v >= 0 && v < kEntries ? static_cast<int>(v) : i;
  }
}

RvString TDictTable::Line(int e, int line) const {
  if (e < 0 || e >= kEntries) return RvString();
  const TDictEntry& entry = entries[e];
  if (entry.first < 0 || line < 0 || line >= entry.count) return RvString();
  return lines.GetString(entry.first + line);
}

}  // namespace dict
