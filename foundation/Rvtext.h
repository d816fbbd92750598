// Small text functions over code page 932 strings: a bounded field copy,
// splitting at line feeds, hexadecimal parsing, cutting and trimming without
// breaking double-byte characters, a wildcard match for file names, and
// numbers in full-width digits. None of them raises; bad input gives the
// stated result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/Rvstring.h"

// Copies from source until a NUL, a CR, a ',' (when stopAtComma) or `limit`
// bytes; a double-byte character (lead 0x80..0x9F or 0xE0..0xEF) goes whole
// or not at all, and one cut off by the end of the source ends the copy.
// Always writes a NUL after the copied bytes: destination needs limit + 1.
char* RvStrCopyField(char* destination, const char* source, unsigned int limit, bool stopAtComma);

// Splits text at line feeds into fields[0..count-1]; missing fields are
// empty, text after the last field is dropped.
void RvSeparateString(const RvString& text, RvString* fields, int count);

// The first eight characters as hexadecimal digits; any other character
// counts as 0 but still shifts. No sign, no prefix.
int RvHexToInt(const RvString& text);

// The first `count` bytes (clamped; nothing for count <= 0).
RvString RvDivideFront(const RvString& text, int count);
// From byte `position` (below 1 counts as 1) to the end.
RvString RvDivideRear(const RvString& text, int position);

// Without leading and/or trailing single-byte characters whose value as a
// signed byte is at most 32 (control bytes, the space, and 0x80 upwards such
// as half-width katakana); stops at any double-byte character.
RvString RvTrim(const RvString& text);
RvString RvTrimRight(const RvString& text);
RvString RvTrimLeft(const RvString& text);

// True when name matches pattern ('*' any run, '?' one byte but never a '.'
// or the end; ASCII letters without regard to case; a '.' at the end of the
// name may be left over).
bool RvWildCardCmp(const char* pattern, const char* name);

// The value in full-width digits ("０".."９", "－" before a negative value),
// at least `digits` of them (1..10).
RvString RvIntToWideStr(int value, int digits);

// The algorithms over plain bytes, shared with the class-library twins.
namespace rvtext {

std::vector<std::string_view> SeparateString(std::string_view text, int count);
int HexToInt(std::string_view text);
std::string_view DivideFront(std::string_view text, int count);
std::string_view DivideRear(std::string_view text, int position);
std::string_view Trim(std::string_view text, bool left, bool right);
std::string IntToWideStr(int value, int digits);

}  // namespace rvtext
