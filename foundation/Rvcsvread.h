// The reader of marked comma tables. Header cells whose mark is '#' are the
// data columns and a '!' ends the header; lines whose mark is '#' are the data
// rows and a '!' line ends the table. The first cell of every line is its
// mark. Cells are found when the table is read and cut only when asked for.
#pragma once

#include <memory>
#include <vector>

#include "foundation/Rvstring.h"
#include "foundation/Rvstrlist.h"

class RvStream;

class RvCsvRead {
 public:
  RvCsvRead() = default;
  ~RvCsvRead();
  RvCsvRead(const RvCsvRead&) = delete;
  RvCsvRead& operator=(const RvCsvRead&) = delete;

  // Loads and indexes a table from the stream's position; false (and nothing
  // held) for fewer than two lines, no data column, no data row, or a table
  // too large to index.
  bool Read(RvStream* stream);

  int GetSizeX() const { return sizeX_; }
  int GetSizeY() const { return sizeY_; }

  // x is the column, y the row. Out of range or missing: 0, false (buffer
  // untouched) or empty.
  int GetValue(int x, int y) const;
  // Copies the cell's text with a NUL, at most size bytes in all.
  bool GetText(int x, int y, char* buffer, int size) const;
  RvString GetRvString(int x, int y) const;

  // The cursor forms read at the cursor and then move it one column on.
  void SetPos(int x, int y);
  int GetValue();
  bool GetText(char* buffer, int size);
  RvString GetRvString();

  // The 1-based start of the cell after the one at position, or 0.
  static int NextCell(const RvString& line, int position);
  // The text of the cell that starts at position, one pair of enclosing
  // quotes removed.
  static RvString CutCell(const RvString& line, int position);

 private:
  struct Cell {
    int position;  // 1-based start in its line; 0: no cell
    int line;      // index of the line in the list; 0: no cell
  };

  void Release();
  // Indexes a loaded table and keeps it; false when it is not one.
  bool Index(std::unique_ptr<RvStringList> list);
  // The cell's text, or false when out of range or missing.
  bool CellText(int x, int y, RvString& text) const;
  void StepCursor();

  std::unique_ptr<RvStringList> list_;
  std::vector<Cell> cells_;
  int sizeX_ = 0;
  int sizeY_ = 0;
  int cursorX_ = 0;
  int cursorY_ = 0;
};
