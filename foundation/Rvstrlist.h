// A text as numbered lines: one contiguous text in which every line ends with
// "\n", and the offset of each line's start. Reads any mix of CR, LF and CRLF
// line ends and writes CRLF. Text is 8-bit in the system code page.
#pragma once

#include <string>
#include <vector>

#include "foundation/Rvstring.h"

class RvStream;

class RvStringList {
 public:
  RvStringList() = default;
  RvStringList(const RvStringList&) = delete;
  RvStringList& operator=(const RvStringList&) = delete;

  // Room for that many text bytes and lines; the contents stay.
  void Reserve(int textBytes, int lines);
  // Replaces the list by the lines of a NUL-terminated text.
  void SetText(const char* text);
  // Every line followed by "\n".
  const char* GetText() const { return text_.c_str(); }
  // Rebuilds the line starts from the text.
  void ParseText();
  // False when index is outside 0 .. count - 1; else the line's offset in the
  // text and its length before the "\n".
  bool GetStringPos(int index, int& start, int& length) const;
  // Empties the list; its memory stays reserved.
  void Clear();
  // Appends the line (and "\n" unless it ends with one); a line with line
  // feeds in it becomes several lines. Returns the line count afterwards.
  int Add(const RvString& line);
  // Adds every line of the other list; the last Add's result, 0 when the
  // other list is empty.
  int AddStrings(const RvStringList* other);
  // Inserts before line index (clamped to 0 .. count; count appends).
  void Insert(int index, const RvString& line);
  // Removes line index with its "\n"; an index outside the list does nothing.
  void Delete(int index);
  int GetCount() const { return static_cast<int>(starts_.size()); }
  // The line without its "\n"; empty when index is outside the list.
  RvString GetString(int index) const;

  // Reads the file (opened for reading); a file that does not open leaves the
  // list as it was.
  void LoadFromFile(const RvString& path);
  // The rest of the stream from its position becomes the lines; a short read
  // leaves the list empty.
  void LoadFromStream(RvStream* stream);
  // Creates the file and writes the lines; nothing when it cannot be created.
  void SaveToFile(const RvString& path);
  // Writes every line followed by "\r\n".
  void SaveToStream(RvStream* stream);

 private:
  // Appends the line's bytes (up to a NUL) with the "\n" that ends it.
  static void AppendLine(std::string& to, const RvString& line);
  // Records the line starts from `offset` on (a line start); the text before
  // it is parsed already.
  void ParseFrom(std::size_t offset);

  std::string text_;
  std::vector<int> starts_;
};
