/*
 * Loads a marked comma table and answers lookups by column and row. Read fills a list of lines,
 * and Index scans it once and records where each data cell starts, in a row-major block. A lookup
 * goes through CellText, which finds the recorded start and lets CutCell extract the text from the
 * kept line. Positions are 1-based byte offsets, so 0 can mean that there is no cell.
 */
#include "foundation/Rvcsvread.h"

#include <climits>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Codepage.h"

namespace {

// A cell's or line's mark: its first byte, or its second when the first is a
// double quote and a second byte follows.
char MarkAt(const std::string& line, std::size_t index) {
  if (line[index] == '"' && index + 1 < line.size()) return line[index + 1];
  return line[index];
}

// The standard atol conversion, held to the int range as a 32-bit long is.
int ToValue(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value at INT_MAX + 1 keeps long digit runs from overflowing, yet leaves room for
    // INT_MIN: "-2147483648" converts exactly, and "99999999999" ends as INT_MAX.
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) value = static_cast<std::int64_t>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Where the last character of text[0, n) starts, walking characters from the
// start as the cell walk does: the byte after a lead byte belongs to it, so a
// comma or quote byte there is no comma or quote. n is at least 1.
std::size_t LastCharAt(const char* text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; i += platform::IsCp932LeadByte(text[i]) ? 2 : 1) at = i;
  return at;
}

}  // namespace

RvCsvRead::~RvCsvRead() = default;

void RvCsvRead::Release() {
  list_.reset();
  cells_.clear();
  cells_.shrink_to_fit();
  sizeX_ = 0;
  sizeY_ = 0;
}

// In a,b,c the starts are 1, 3 and 5, then 0. In "x,y",z the call from 1 skips the quoted comma
// and returns 7. An unclosed quote runs to the end of the line, and an empty cell after a final
// comma is not reported, so both give 0.
int RvCsvRead::NextCell(const RvString& line, int position) {
  if (position < 1) return 0;
  const std::string& s = line.GetConstStr();
  const std::int64_t length = static_cast<std::int64_t>(s.size());
  std::int64_t p = position;
  auto at = [&](std::int64_t i) { return s[static_cast<std::size_t>(i - 1)]; };
  while (p <= length && at(p) != ',') {
    const char c = at(p);
    if (platform::IsCp932LeadByte(c)) {
      p += 2;
      continue;
    }
    ++p;
    if (c == '"') {
      // A quoted stretch: commas inside it do not end the cell.
      while (p <= length && at(p) != '"') p += platform::IsCp932LeadByte(at(p)) ? 2 : 1;
      if (p <= length) ++p;
    }
  }
  if (p <= length) ++p;  // past the comma
  return p <= length ? static_cast<int>(p) : 0;
}

RvString RvCsvRead::CutCell(const RvString& line, int position) {
  const std::string& s = line.GetConstStr();
  const std::int64_t length = static_cast<std::int64_t>(s.size());
  if (position < 1 || position > length) return RvString();
  const int next = NextCell(line, position);
  const char* piece = s.data() + (position - 1);
  std::int64_t n;
  if (next == 0) {
    n = length - position + 1;
    // NextCell also returns 0 when the line ends in a comma, so that comma is dropped here: "a,"
    // cut at 1 gives "a".
    if (piece[LastCharAt(piece, static_cast<std::size_t>(n))] == ',') --n;
  } else {
    n = static_cast<std::int64_t>(next) - position - 1;
  }
  if (n <= 0) return RvString();
  if (piece[0] == '"' && piece[LastCharAt(piece, static_cast<std::size_t>(n))] == '"') {
    // Covers an empty pair of quotes and a single quote that is both first and last character.
    if (n <= 2) return RvString();
    return RvString(piece + 1, static_cast<unsigned int>(n - 2));
  }
  return RvString(piece, static_cast<unsigned int>(n));
}

bool RvCsvRead::Read(RvStream* stream) {
  // The old table goes first, so any failure below, a null stream included, leaves the reader
  // empty.
  Release();
  if (stream == nullptr) return false;
  std::unique_ptr<RvStringList> list(new (std::nothrow) RvStringList);
  if (!list) return false;
  list->LoadFromStream(stream);
  return Index(std::move(list));
}

bool RvCsvRead::Index(std::unique_ptr<RvStringList> list) {
  const int lineCount = list->GetCount();
  if (lineCount < 2) return false;

  // The header: which of its cells after the first are data columns.
  const RvString header = list->GetString(0);
  const std::string& headerText = header.GetConstStr();
  // Entry 0 stands for the header's second cell. For #,#id,memo,#name,! the entries are true,
  // false, true, and sizeX is 2.
  std::vector<bool> isColumn;
  int sizeX = 0;
  for (int p = NextCell(header, 1); p != 0; p = NextCell(header, p)) {
    const char mark = MarkAt(headerText, static_cast<std::size_t>(p - 1));
    if (mark == '!') break;
    isColumn.push_back(mark == '#');
    if (mark == '#') ++sizeX;
  }
  if (sizeX == 0) return false;

  std::vector<int> rows;
  for (int i = 1; i < lineCount; ++i) {
    const RvString line = list->GetString(i);
    // Skipped before MarkAt, which needs at least one byte.
    if (line.IsEmpty()) continue;
    const char mark = MarkAt(line.GetConstStr(), 0);
    if (mark == '!') break;
    if (mark == '#') rows.push_back(i);
  }
  const int sizeY = static_cast<int>(rows.size());
  if (sizeY == 0) return false;

  // Sizes come from the file, so the block's size is checked before it is
  // made.
  const std::uint64_t entries = static_cast<std::uint64_t>(sizeX) * static_cast<std::uint64_t>(sizeY);
  if (entries * sizeof(Cell) > static_cast<std::uint64_t>(INT_MAX)) return false;
  std::vector<Cell> cells;
  try {
    // Entries start as missing, so a row with too few cells keeps zeros in its remaining columns.
    cells.assign(static_cast<std::size_t>(entries), Cell{0, 0});
  } catch (const std::bad_alloc&) {
    return false;
  }

  for (int y = 0; y < sizeY; ++y) {
    const RvString line = list->GetString(rows[static_cast<std::size_t>(y)]);
    Cell* row = cells.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(sizeX);
    int filled = 0;
    std::size_t column = 0;
    for (int p = NextCell(line, 1); p != 0 && filled < sizeX && column < isColumn.size();
         p = NextCell(line, p), ++column) {
      // Cells under unmarked columns are passed over and the marked ones packed together, so x
      // counts data columns only.
      if (isColumn[column]) row[filled++] = Cell{p, rows[static_cast<std::size_t>(y)]};
    }
  }

  // Members change only after every check has passed. The cells hold positions into these lines,
  // so list and cells must be replaced together.
  list_ = std::move(list);
  cells_ = std::move(cells);
  sizeX_ = sizeX;
  sizeY_ = sizeY;
  cursorX_ = 0;
  cursorY_ = 0;
  return true;
}

bool RvCsvRead::CellText(int x, int y, RvString& text) const {
  if (x < 0 || x >= sizeX_ || y < 0 || y >= sizeY_ || !list_) return false;
  const Cell& cell =
      cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(sizeX_) + static_cast<std::size_t>(x)];
  if (cell.position == 0 || cell.line == 0) return false;
  text = CutCell(list_->GetString(cell.line), cell.position);
  return true;
}

int RvCsvRead::GetValue(int x, int y) const {
  RvString text;
  if (!CellText(x, y, text)) return 0;
  return ToValue(text.GetConstStr());
}

bool RvCsvRead::GetText(int x, int y, char* buffer, int size) const {
  if (buffer == nullptr || size < 1) return false;
  RvString text;
  if (!CellText(x, y, text)) return false;
  // One byte is reserved for the NUL: with size 4, "hello" is stored as "hel" and the call still
  // returns true.
  const std::size_t n = std::min(static_cast<std::size_t>(text.Length()), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text.GetConstStr().data(), n);
  buffer[n] = '\0';
  return true;
}

RvString RvCsvRead::GetRvString(int x, int y) const {
  RvString text;
  if (!CellText(x, y, text)) return RvString();
  return text;
}

// Accepts any values; the range is checked when a cell is read.
void RvCsvRead::SetPos(int x, int y) {
  cursorX_ = x;
  cursorY_ = y;
}

void RvCsvRead::StepCursor() {
  // Stops at INT_MAX instead of overflowing. The cursor does not wrap to the next row, so callers
  // use SetPos for that.
  if (cursorX_ < INT_MAX) ++cursorX_;
}

int RvCsvRead::GetValue() {
  const int value = GetValue(cursorX_, cursorY_);
  // Moves on even when the cell is missing, which keeps later reads lined up with their columns.
  StepCursor();
  return value;
}

bool RvCsvRead::GetText(char* buffer, int size) {
  const bool ok = GetText(cursorX_, cursorY_, buffer, size);
  StepCursor();
  return ok;
}

RvString RvCsvRead::GetRvString() {
  RvString text = GetRvString(cursorX_, cursorY_);
  StepCursor();
  return text;
}
