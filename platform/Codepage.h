// Conversions between the system code page (code page 932, whatever the
// process locale), UTF-16 (char16_t) and UTF-8 (what Linux file names use).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What decoding puts in place of a byte sequence that code page 932 does not
// define (the katakana middle dot, as the Windows conversion does for an
// undefined double-byte character).
inline constexpr char16_t kCp932Replacement = u'\u30FB';

// Code page 932 lead bytes (0x81..0x9F, 0xE0..0xFC): each starts a
// double-byte character together with the byte after it.
constexpr bool IsCp932LeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool IsCp932LeadByte(char c) {
  return IsCp932LeadByte(static_cast<unsigned char>(c));
}

// Decodes code page 932 text. Never fails: undefined sequences become
// kCp932Replacement and the conversion goes on. A lead byte takes the next
// byte with it, whatever that byte is.
std::u16string Cp932ToUtf16(std::string_view bytes);

// The same decoding, but nullopt at the first sequence that code page 932
// does not define (or that the end cuts off), so that a replacement in the
// result is always a real middle dot.
std::optional<std::u16string> Cp932ToUtf16Strict(std::string_view bytes);

// Encodes UTF-16 text in code page 932; nullopt when some character has no
// code page 932 form (including unpaired surrogates).
std::optional<std::string> Utf16ToCp932(std::u16string_view text);
// The same, but every character without a code page 932 form (a surrogate
// pair, or an unpaired surrogate on its own) becomes one '?', as the
// system's conversion does for names in messages.
std::string Utf16ToCp932Lossy(std::u16string_view text);

std::string Cp932ToUtf8(std::string_view bytes);
std::optional<std::string> Utf8ToCp932(std::string_view text);

// UTF-16 <-> UTF-8. Unpaired surrogates and invalid UTF-8 become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace platform
