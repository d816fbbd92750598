// The glossary's tables, read from its two text files (code page 932, any
// line ends): "Dict.txt" gives each term a title and up to five lines of
// explanation under a head line "N:title" (N 0..159), and "DictSort.txt"
// gives the entry shown at each list position, one number a line.
//
// Both files are outside data: whatever their bytes, every entry and every
// position read here lies in 0..159 and every line index inside the lines.
#pragma once

#include <cstdint>

#include "foundation/Rvstring.h"
#include "foundation/Rvstrlist.h"

namespace dict {

inline constexpr int kEntries = 160;
// A title and at most five lines of explanation.
inline constexpr int kEntryLines = 6;
// Bytes of a line that are kept: far more than a 900-pixel row shows, so that
// nothing visible is cut, while a line of megabytes never reaches the text
// renderer.
inline constexpr int kMaxLineBytes = 256;

struct TDictEntry {
  std::int32_t first = -1;  // the title's index in the lines, -1 none
  std::int32_t count = 0;   // lines, the title included
};

struct TDictTable {
  // The kept lines of all entries, each entry's lines in a row.
  RvStringList lines;
  TDictEntry entries[kEntries];
  // The entry at each list position.
  std::int32_t order[kEntries];
  // The highest entry number read plus 1.
  std::int32_t count = 0;

  TDictTable();
  // No entries, each position its own number.
  void Clear();
  // Reads "Dict.txt" (replacing what was read before).
  void ReadText(const RvStringList& source);
  // Reads "DictSort.txt" over the order.
  void ReadSort(const RvStringList& source);
  // Line `line` of entry e (0 the title), empty when there is none.
  RvString Line(int e, int line) const;
};

// A head line starts with a decimal digit and holds ":": its number
// (saturated: a huge number stays above 159) and the byte index after the
// first ":". False for any other line.
bool ParseHead(const char* text, int length, std::int64_t& number, int& titleStart);

// At most `limit` bytes of text, cut at a character boundary.
int CutAtCharacter(const char* text, int length, int limit);

}  // namespace dict
