// Text output on FreeType and fontconfig, shaped after the class library's
// font calls: a font is made from a description (em or cell height, weight,
// italic, underline, strike-out, quality, face name), selected into a drawing
// context, measured and drawn with the context's text colour and background
// mode, read back, and deleted.
//
// Text is 8-bit in code page 932. The Japanese face names the game asks for do
// not exist here; a fixed table maps them to the IPA fonts (fontconfig finds
// the files), and a name it cannot place falls back to IPAGothic with a
// warning. Fonts and their rendered glyphs are shared: one FreeType face per
// font file, guarded by its own lock, and one glyph cache per face and size.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Drawctx.h"

namespace platform {

// Weights.
inline constexpr int kFwNormal = 400;
inline constexpr int kFwBold = 700;
// From this weight on a face without a bold form is emboldened.
inline constexpr int kFwSynthBold = 600;

// Output qualities.
inline constexpr std::uint8_t kDefaultQuality = 0;
inline constexpr std::uint8_t kDraftQuality = 1;
inline constexpr std::uint8_t kProofQuality = 2;
inline constexpr std::uint8_t kNonAntialiasedQuality = 3;  // two colours only
inline constexpr std::uint8_t kAntialiasedQuality = 4;

// Pitch, the low two bits of LogFont::pitchAndFamily.
inline constexpr std::uint8_t kDefaultPitch = 0;
inline constexpr std::uint8_t kFixedPitch = 1;
inline constexpr std::uint8_t kVariablePitch = 2;

inline constexpr std::uint8_t kShiftJisCharset = 128;

// What a font is made from and what GetFontSpec gives back.
struct LogFont {
  // Negative: the em size in pixels; positive: the cell height (ascent plus
  // descent); 0: a default cell height of 16 pixels.
  int height = 0;
  int weight = kFwNormal;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::uint8_t charset = 0;
  std::uint8_t quality = kDefaultQuality;
  std::uint8_t pitchAndFamily = kDefaultPitch;
  char faceName[32] = {};  // code page 932, NUL-terminated
};

// A font's vertical metrics in pixels.
struct FontMetrics {
  int em = 0;       // pixels per em
  int ascent = 0;   // from the top of the cell to the baseline
  int descent = 0;  // from the baseline to the bottom of the cell
  int height = 0;   // ascent + descent
};

// Reads fontconfig's configuration and font list on a thread of its own, so
// that the first font made finds them ready instead of reading them then
// (tens of milliseconds). The program calls it early at start-up; a font
// made meanwhile waits for it. Later calls do nothing.
void PrepareFontLookups();

// Null when no font file can be had for the description (the IPA fonts
// missing) or a size beyond reason is asked for. Several fonts may share one
// face and glyph cache; each must be deleted once with DeleteFont.
Font* CreateFont(const LogFont& spec);
void DeleteFont(Font* font);

// The description the font was made from; false for a null font.
bool GetFontSpec(const Font* font, LogFont* spec);
bool GetFontMetrics(const Font* font, FontMetrics* metrics);
// The font family the font renders with, e.g. "IPAGothic".
std::string FontFamily(const Font* font);

// With the font selected into dc: the width (the sum of the characters'
// advances) and the cell height of text[0..length). False without a font in
// dc or for a negative length.
bool GetTextExtent(DrawContext* dc, const char* text, int length, int* cx, int* cy);

// Draws text[0..length) with the top of its cell at (x, y) in dc's text
// colour, clipped to dc; in BkMode::Opaque the cell is filled with the
// background colour first. Non-antialiased quality writes only the text
// colour; the others blend it by grey coverage. False without a font in dc
// or for a negative length.
bool TextOut(DrawContext* dc, int x, int y, const char* text, int length);

// Whether the font file keeps the columns that fixed-pitch text relies on:
// half an em for every single-byte character, a whole em for a double-byte
// one. Fixed-pitch faces are checked once when they are first loaded and
// refused when they fail; `why` says what broke.
bool KeepsColumns(const std::string& file, std::string* why);

}  // namespace platform
