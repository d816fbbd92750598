// The class library's font object: a face name, character set, height (or
// point size), pitch, style and colour, as screen definitions give them to
// the widgets (Font.Name = 'ＭＳ ゴシック', Font.Style = [fsBold]). It only
// describes a font; foundation/Rvfont makes fonts from it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/Classlib.h"
#include "platform/Component.h"

using TFontCharset = std::uint8_t;

// Character sets, as screen definitions name them.
inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;
inline constexpr TFontCharset SYMBOL_CHARSET = 2;
inline constexpr TFontCharset SHIFTJIS_CHARSET = 128;
inline constexpr TFontCharset OEM_CHARSET = 255;

enum TFontPitch : unsigned char { fpDefault, fpVariable, fpFixed };

enum TFontStyle : unsigned char { fsBold, fsItalic, fsUnderline, fsStrikeOut };

class TFontStyles {
 public:
  constexpr TFontStyles() = default;
  constexpr TFontStyles(std::initializer_list<TFontStyle> items) {
    for (TFontStyle s : items) bits_ |= Bit(s);
  }
  // Bit i for member i; bits beyond the four styles are dropped.
  static constexpr TFontStyles FromBits(unsigned bits) {
    TFontStyles s;
    s.bits_ = static_cast<std::uint8_t>(bits & 0x0F);
    return s;
  }
  constexpr unsigned Bits() const { return bits_; }
  constexpr bool Contains(TFontStyle s) const { return (bits_ & Bit(s)) != 0; }
  constexpr TFontStyles& operator<<(TFontStyle s) {
    bits_ |= Bit(s);
    return *this;
  }
  constexpr TFontStyles& operator>>(TFontStyle s) {
    bits_ &= static_cast<std::uint8_t>(~Bit(s));
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  friend constexpr bool operator==(TFontStyles a, TFontStyles b) { return a.bits_ == b.bits_; }

 private:
  static constexpr std::uint8_t Bit(TFontStyle s) { return static_cast<std::uint8_t>(1u << s); }
  std::uint8_t bits_ = 0;
};

// A colour as the class library gives it: 0x00BBGGRR, or a system colour
// (0x80000000 plus its index).
using TColor = std::int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);

class TFont : public TObject {
 public:
  // Sizes and heights convert at this many pixels per inch.
  static constexpr int kPixelsPerInch = 96;

  // The class library's default font: "ＭＳ Ｐゴシック" at 9 points (height
  // -12), the default character set, default pitch, no style, window text.
  TFont();

  static const platform::TClassInfo& StaticClass();

  // Takes over every setting of source (nothing for null or itself).
  void Assign(const TFont* source);

  // The face name, 8-bit text in code page 932.
  const AnsiString& GetName() const { return name_; }
  void SetName(const AnsiString& name) { name_ = name; }
  TFontCharset GetCharset() const { return charset_; }
  void SetCharset(TFontCharset charset) { charset_ = charset; }
  // Negative: the character height in pixels; positive: the cell height;
  // 0: the default size.
  int GetHeight() const { return height_; }
  void SetHeight(int height) { height_ = height; }
  // Points: -Height * 72 / kPixelsPerInch, rounded; setting it sets Height.
  int GetSize() const;
  void SetSize(int points);
  TFontPitch GetPitch() const { return pitch_; }
  void SetPitch(TFontPitch pitch) { pitch_ = pitch; }
  TFontStyles GetStyle() const { return style_; }
  void SetStyle(TFontStyles style) { style_ = style; }
  TColor GetColor() const { return color_; }
  void SetColor(TColor color) { color_ = color; }

 private:
  AnsiString name_;
  TFontCharset charset_ = DEFAULT_CHARSET;
  int height_ = -12;
  TFontPitch pitch_ = fpDefault;
  TFontStyles style_;
  TColor color_ = clWindowText;
};

// Spellings for screen definitions.
extern const platform::TEnumNames kFontCharsetNames;
extern const platform::TEnumNames kFontPitchNames;
extern const platform::TEnumNames kFontStyleNames;
extern const platform::TEnumNames kColorNames;
