// The glossary's two files from arbitrary bytes: the input read as
// "Dict.txt" and as "DictSort.txt", as the screen reads them (the text ends
// at a NUL, as the string list reads it). Whatever the bytes, every entry's lines lie inside the
// kept lines, an entry holds at most its title and five lines, no kept line is longer than the cut,
// the entry count stays within the table, and every list position names an entry of the table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/Rvstrlist.h"
#include "fuzz/support/FuzzInput.h"
#include "screens/Udicttable.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static dict::TDictTable table;
  table.Clear();
  RvStringList source;
  source.SetText(text.c_str());
  table.ReadText(source);
  table.ReadSort(source);

  const int lines = table.lines.GetCount();
  Check(table.count >= 0 && table.count <= dict::kEntries);
  for (int e = 0; e < dict::kEntries; ++e) {
    const dict::TDictEntry& entry = table.entries[e];
    Check(entry.count >= 0 && entry.count <= dict::kEntryLines);
    if (entry.first < 0) {
      Check(entry.count == 0);
      continue;
    }
    Check(e < table.count);
    Check(entry.first + entry.count <= lines);
    for (int i = -1; i <= entry.count; ++i) Check(table.Line(e, i).Length() <= dict::kMaxLineBytes);
  }
  for (int i = 0; i < dict::kEntries; ++i)
    Check(table.order[i] >= 0 && table.order[i] < dict::kEntries);
  return 0;
}
