/*
 * Holds a font's description as plain settings and publishes them as named properties through
 * StaticClass, with the tables here giving the spellings of the enumerated ones. The height is the
 * one stored measure of size: GetSize derives points from it and SetSize overwrites it, both
 * through MulDiv. Size and Height therefore share a field, and whichever is set last wins.
 */
#include "platform/Tfont.h"

#include <cstdint>

const platform::TEnumNames kFontCharsetNames{{
    {"ANSI_CHARSET", 0},      {"DEFAULT_CHARSET", 1},    {"SYMBOL_CHARSET", 2},
    {"MAC_CHARSET", 77},      {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129},
    {"JOHAB_CHARSET", 130},   {"GB2312_CHARSET", 134},   {"CHINESEBIG5_CHARSET", 136},
    {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162},  {"VIETNAMESE_CHARSET", 163},
    {"HEBREW_CHARSET", 177},  {"ARABIC_CHARSET", 178},   {"BALTIC_CHARSET", 186},
    {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238},
    {"OEM_CHARSET", 255},
}};

const platform::TEnumNames kFontPitchNames{
    {{"fpDefault", fpDefault}, {"fpVariable", fpVariable}, {"fpFixed", fpFixed}}};

// The values are bit positions in TFontStyles, not masks: fsUnderline is 2 and stands for the mask
// 4.
const platform::TEnumNames kFontStyleNames{{{"fsBold", fsBold},
                                            {"fsItalic", fsItalic},
                                            {"fsUnderline", fsUnderline},
                                            {"fsStrikeOut", fsStrikeOut}}};

// The named colours definitions use; system colours are 0x80000000 plus
// their index.
const platform::TEnumNames kColorNames{{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clWindow", static_cast<int>(0x80000005u)},
    {"clWindowText", static_cast<int>(0x80000008u)},
    {"clBtnFace", static_cast<int>(0x8000000Fu)},
    {"clBtnText", static_cast<int>(0x80000012u)},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
}};

const platform::TClassInfo& TFont::StaticClass() {
  using T = TFont;
  // The class library's order; Size converts to Height, which definitions
  // normally give instead.
  static const platform::TClassInfo& info =
      platform::TClassBuilder<T>("TFont")
          .Enum("Charset", kFontCharsetNames, &T::GetCharset, &T::SetCharset)
          .Enum("Color", kColorNames, &T::GetColor, &T::SetColor)
          .Int("Height", &T::GetHeight, &T::SetHeight)
          .String(
              "Name", [](T* f) { return f->GetName().str(); },
              [](T* f, const std::string& s) { f->SetName(AnsiString(s)); })
          .Enum("Pitch", kFontPitchNames, &T::GetPitch, &T::SetPitch)
          .Int("Size", &T::GetSize, &T::SetSize)
          .Set(
              "Style", kFontStyleNames, [](T* f) { return f->GetStyle().Bits(); },
              [](T* f, unsigned bits) { f->SetStyle(TFontStyles::FromBits(bits)); })
          .Register();
  return info;
}
VN_REGISTER_CLASS(TFont)

namespace {

// a * b / c rounded to the nearest, halves away from zero.
int MulDiv(int a, int b, int c) {
  // Widened before multiplying, since a height may be any int and 72 times it can overflow one.
  const std::int64_t n = static_cast<std::int64_t>(a) * b;
  // Division truncates toward zero, so half of c is first added away from zero; c must be
  // positive. Size 10 gives (960 + 36) / 72 = 13, and so height -13.
  const std::int64_t q = (n < 0 ? n - c / 2 : n + c / 2) / c;
  return static_cast<int>(q);
}

}  // namespace

// Only the name is set here; the other defaults come from the member initialisers in the class.
TFont::TFont() : name_("\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E") {}

void TFont::Assign(const TFont* source) {
  if (source == nullptr || source == this) return;
  // A setting added to the class must be copied here too, or the target keeps its old value for
  // it.
  name_ = source->name_;
  charset_ = source->charset_;
  height_ = source->height_;
  pitch_ = source->pitch_;
  style_ = source->style_;
  color_ = source->color_;
}

int TFont::GetSize() const {
  // Rounding means a size does not always lead back to its height: -14 reads as 11 points, while
  // SetSize(11) stores -15.
  return -MulDiv(height_, 72, kPixelsPerInch);
}

void TFont::SetSize(int points) {
  // Held where the height still fits an int.
  if (points > 1000000) points = 1000000;
  if (points < -1000000) points = -1000000;
  height_ = -MulDiv(points, kPixelsPerInch, 72);
}
