#include "platform/Classlib.h"

#include <cstdint>

int StrToIntDef(const AnsiString& text, int defaultValue) {
  const std::string& t = text.str();
  std::size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) i = 1;
  if (i == t.size()) return defaultValue;  // empty, or a sign alone
  // The magnitude in 64 bits, stopped as soon as it leaves what an int holds
  // (2^31 is allowed only after a minus), so no digit count can overflow it.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return defaultValue;
    v = v * 10 + (t[i] - '0');
    if (v > limit) return defaultValue;
  }
  return static_cast<int>(negative ? -v : v);
}

AnsiString IntToStr(int value) {
  return AnsiString(std::to_string(value));
}
