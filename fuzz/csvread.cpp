// Marked comma tables and line files from game data: any bytes must read as
// a table or fail, and every cell of a table that reads must be reachable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/Rvcsvread.h"
#include "foundation/Rvstream.h"
#include "foundation/Rvstrlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RvMemoryStream stream(data, static_cast<int>(size));
  RvCsvRead csv;
  if (csv.Read(&stream)) {
    char buffer[16];
    for (int y = -1; y <= csv.GetSizeY(); ++y) {
      csv.SetPos(-1, y);
      for (int x = -1; x <= csv.GetSizeX(); ++x) {
        csv.GetValue();
        csv.GetText(x, y, buffer, static_cast<int>(sizeof buffer));
        csv.GetRvString(x, y);
      }
    }
  }
  // The same bytes as a line file, every line cut into cells.
  stream.Reset();
  RvStringList list;
  list.LoadFromStream(&stream);
  for (int i = 0; i < list.GetCount(); ++i) {
    const RvString line = list.GetString(i);
    for (int p = 1; p != 0; p = RvCsvRead::NextCell(line, p)) RvCsvRead::CutCell(line, p);
  }
  return 0;
}
