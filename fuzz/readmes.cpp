// A stored read-message table from any bytes, then marks, looks and script
// changes on it: the loader takes only whole, consistent tables, the table
// stays one its loader accepts whatever is done to it, and a message marked
// while there is room reads as read.
//
// Input: a 16-bit little-endian length, that many bytes of table image, then
// the operations, a byte each with their arguments.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/support/FuzzInput.h"
#include "game/Gamedata.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in{data, size};
  const size_t length = in.Byte() | (static_cast<size_t>(in.Byte()) << 8);
  const size_t taken = length < in.n ? length : in.n;
  std::vector<unsigned char> image(in.p, in.p + taken);
  in.p += taken;
  in.n -= taken;

  static TReadMesTable table;  // one buffer for the whole run, as in the game
  const bool loaded = table.Load(image.data(), static_cast<int>(image.size()));
  if (!loaded) {
    static const unsigned char empty[8] = {8, 0, 0, 0, 0, 0, 0, 0};
    Check(table.Load(empty, 8));
  } else {
    Check(table.GetSize() == static_cast<int>(image.size()) &&
          std::memcmp(table.GetData(), image.data(), image.size()) == 0);
  }

  for (int step = 0; in.n > 0 && step < 4000; ++step) {
    const int op = in.Byte() % 4;
    const int script = in.Byte() % 8;
    const int id = in.Byte() | (in.Byte() << 8);
    const int key = ReadMesKey(script, id);
    switch (op) {
      case 0:
        table.SelectScript(script, in.Byte() % 3);
        break;
      case 1: {
        // Room for a record and a range: the message must read as read.
        const int before = table.GetSize();
        table.SelectScript(script, -1);
        table.MarkRead(key);
        if (before + 16 < TReadMesTable::BufferSize) Check(table.IsRead(key));
        break;
      }
      case 2:
        table.MarkRead(key);
        break;
      default:
        table.IsRead(key);
    }
    Check(table.GetSize() >= 8 && table.GetSize() < TReadMesTable::BufferSize);
  }
  // Whatever happened, the table is one its own loader takes.
  static TReadMesTable copy;
  Check(copy.Load(table.GetData(), table.GetSize()));
  return 0;
}
