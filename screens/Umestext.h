// The text engine of the adventure scene's text windows: lines of text in
// fixed cells, rendered a line at a time into alpha planes through glyph
// makers, ruby over base characters, and the outline shadow.
//
// A cell holds one line: 26 columns of one double-byte character (two bytes
// of code page 932) each and a terminating NUL, 53 bytes in all (the game
// state's TTextCell). Every full-width character of the windows' fixed-pitch
// faces is exactly one column of the font size wide, so a column is always
// size pixels and a line of 26 columns is 26 x size pixels.
//
// Text comes from scripts and from saves: nothing here reads or writes
// outside a cell or a plane, whatever the bytes, positions and widths.
#pragma once

#include <cstddef>

#include "foundation/Rvstring.h"

class TLuAlpha;
class TLuRGBText;

// ---- Cells and lines ------------------------------------------------------

inline constexpr int kTextCellColumns = 26;
inline constexpr int kTextCellLastByte = 2 * kTextCellColumns;  // 52, where the NUL goes
inline constexpr int kTextCellBytes = kTextCellLastByte + 1;    // 53
// The most of a ruby text that is read: its slot holds 32 bytes and a NUL.
inline constexpr int kRubyMaxBytes = 32;

// True when the two bytes at p are one of the 18 characters that may stand
// in a line's last column ("。", "、", "」", small kana and the like).
bool IsLineEndChar(const char* p);

// Line `line` of an array of cells of lastByte + 1 bytes.
char* TextCell(char* cells, int lastByte, int line);

// Appends the double-byte characters of text to the cell from `column` on
// and returns the column after the last one placed. Single-byte characters
// are skipped; a lead byte without its trail byte is not placed; the last
// column (limit - 1) takes only a line-end character, and any other
// character there ends the line: what does not fit is dropped. The limit is
// at most the cell's 26 columns; a negative column places nothing.
int FillLine(char* cell, int column, int limit, const RvString& text);

// ---- Glyph makers ---------------------------------------------------------

// Renders a line of text into an alpha plane of its own: the coverage of the
// text's glyphs from (0, 0), one column of the maker's size a double-byte
// character. The plane is the maker's and stays valid until the next Render.
class TGlyphMaker {
 public:
  virtual ~TGlyphMaker() = default;
  // text[0..length) in code page 932; null when the maker has no plane.
  virtual TLuAlpha* Render(const char* text, int length) = 0;
};

// The glyph maker over an antialiased text label (the sub-window unit's
// makers), whose own alpha plane receives the text once its buffer is made.
class TTextGlyphMaker : public TGlyphMaker {
 public:
  explicit TTextGlyphMaker(TLuRGBText* label) : label_(label) {}
  TLuAlpha* Render(const char* text, int length) override;

 private:
  TLuRGBText* label_;
};

// The makers of the three line fonts (0 Gothic 32 for the message window and
// choices, 1 Mincho 32 for the novel window, 2 Gothic 24 for the backlog)
// and of ruby (Mincho 10). Not owned; any may be missing.
struct TGlyphMakers {
  TGlyphMaker* line[3] = {nullptr, nullptr, nullptr};
  TGlyphMaker* ruby = nullptr;
};

// Pixels a column of the line font, 0 for a font that does not exist.
int GlyphSize(int font);
inline constexpr int kRubySize = 10;

// ---- Rendering ------------------------------------------------------------

// Clears the box of `columns` columns at (x, y) of dest and renders the cell
// into it with the font's maker. At most 52 bytes of the cell are read, up to
// its first NUL, and a lead byte cut off by that end is left out. An unknown
// font does nothing at all; columns are clamped to the cell's 26.
void DrawTextLine(const TGlyphMakers& makers, const char* text, int columns, TLuAlpha* dest, int x,
                  int y, int font);

// Clears the ruby box, `width` pixels by 10 at (x, y), and adds the ruby's
// characters (two bytes each, at most kRubyMaxBytes read) spread over it:
// one character centred, several with equal gaps that may be negative, so
// that the characters overlap. The additions are clipped to dest. A base of
// 10 pixels or less draws nothing.
void DrawRubyText(const TGlyphMakers& makers, const char* ruby, TLuAlpha* dest, int x, int y,
                  int width);

// Where ruby character i of n starts over a base `width` pixels wide.
int RubyOffset(int i, int n, int width);

// The outline plane of src into dst: every value of dst is the largest value
// of src within the diamond |dx| + |dy| <= 2 around it, leaving out src's
// two-pixel border. dst is cleared first; where the two planes differ in
// size, the part they share is used.
void MakeShadow(TLuAlpha* src, TLuAlpha* dst);
// The values of MakeShadow inside the box [x0, x1) x [y0, y1) alone (clipped
// to the planes), the rest of dst left as it is. After src changed inside a
// box, the box grown by 2 pixels is all of the outline that changes, so an
// outline kept this way stays byte-equal to MakeShadow of the whole plane.
void MakeShadowBox(TLuAlpha* src, TLuAlpha* dst, int x0, int y0, int x1, int y1);
// The same computed pixel by pixel as the diamond is described, the
// reference that MakeShadow equals byte for byte.
void MakeShadowPlain(TLuAlpha* src, TLuAlpha* dst);
