// The title menus' tables from arbitrary bytes, through the screens' own
// readers; the first byte chooses which: even the sound room's "SoundTbl.csv",
// odd the album's "AlbumTbl.csv" (read with the second byte choosing which
// album flags are set). Whatever the cells say, the sound room keeps its 18
// rows and the album holds only unlocked ids of 500..699, at most 25 an
// entry, with -1 past each count and the movie mark only where a movie id
// counted.
#include <cstddef>
#include <cstdint>

#include "foundation/Rvstream.h"
#include "fuzz/support/FuzzInput.h"
#include "game/Gamedata.h"
#include "screens/Ualbummenu.h"
#include "screens/Usoundmenu.h"

namespace {

using fuzzsupport::Check;

void SoundTable(const uint8_t* data, size_t size) {
  RvMemoryStream stream(data, static_cast<int>(size));
  struct {
    std::int32_t tracks[TSoundMenu::kRows];
    std::int32_t guard = 0x5A5A5A5A;
  } rows;
  TSoundMenu::ReadTable(&stream, rows.tracks);
  Check(rows.guard == 0x5A5A5A5A);
}

void AlbumTable(uint8_t flags, const uint8_t* data, size_t size) {
  TSystemStat system;
  for (int f = 0; f < 200; ++f)
    if ((flags >> (f % 8)) & 1) system.SetAlbumFlag(f);
  RvMemoryStream stream(data, static_cast<int>(size));
  TAlbumMenu::TTable t;
  TAlbumMenu::ReadTable(&stream, system, t);
  for (int e = 0; e < TAlbumMenu::kEntries; ++e) {
    Check(t.counts[e] >= 0 && t.counts[e] <= TAlbumMenu::kItems);
    bool movie = false;
    for (int k = 0; k < TAlbumMenu::kItems; ++k) {
      const int id = t.ids[e][k];
      if (k >= t.counts[e]) {
        Check(id == -1);
        continue;
      }
      Check(id >= 500 && id <= 699 && system.GetAlbumFlag(id - 500));
      movie = movie || id >= TAlbumMenu::kFirstMovie;
    }
    Check(t.hasMovie[e] == (movie ? 1 : 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  if (data[0] % 2 == 0)
    SoundTable(data + 1, size - 1);
  else
    AlbumTable(data[1], data + 2, size - 2);
  return 0;
}
