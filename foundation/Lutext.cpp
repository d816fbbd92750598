/*
 * Adapts the text functions of rvtext to AnsiString. Inputs are passed as their underlying string,
 * and results that are text go through Make, which copies the bytes into a new string. The
 * pointer-based functions simply forward their arguments.
 */
#include "foundation/Lutext.h"

#include <string>
#include <string_view>
#include <vector>

#include "foundation/Rvtext.h"

namespace {

AnsiString Make(std::string_view bytes) { return AnsiString(std::string(bytes)); }

}  // namespace

char* StrCopyField(char* destination, const char* source, unsigned int limit, bool stopAtComma) {
  return RvStrCopyField(destination, source, limit, stopAtComma);
}

void SeparateString(const AnsiString& text, AnsiString* fields, int count) {
  if (!fields || count <= 0) return;
  const std::string keep = text.str();  // a field may be the text itself
  const std::vector<std::string_view> parts = rvtext::SeparateString(keep, count);
  // Reads parts[0] to parts[count - 1], so it relies on the splitter returning at least count
  // pieces, even for a text with fewer fields.
  for (int i = 0; i < count; ++i) fields[i] = Make(parts[i]);
}

int HexToInt(const AnsiString& text) { return rvtext::HexToInt(text.str()); }

AnsiString DivideFront(const AnsiString& text, int count) {
  return Make(rvtext::DivideFront(text.str(), count));
}

AnsiString DivideRear(const AnsiString& text, int position) {
  return Make(rvtext::DivideRear(text.str(), position));
}

// The two flags choose the left and the right end, in that order.
AnsiString LuTrim(const AnsiString& text) { return Make(rvtext::Trim(text.str(), true, true)); }
AnsiString LuTrimRight(const AnsiString& text) { return Make(rvtext::Trim(text.str(), false, true)); }
AnsiString LuTrimLeft(const AnsiString& text) { return Make(rvtext::Trim(text.str(), true, false)); }

bool WildCardCmp(const char* pattern, const char* name) { return RvWildCardCmp(pattern, name); }

AnsiString IntToWideStr(int value, int digits) { return Make(rvtext::IntToWideStr(value, digits)); }
