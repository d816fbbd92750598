// The tables of the album, the sound room and the glossary, in the main
// archive. The comma tables are marked: "#" heads the data columns and the
// data rows. Text files are code page 932 with CRLF line ends.
#include <string>

#include "tools/mkdemo/Demodata.h"

namespace mkdemo {

bool WriteTables(const fs::path& root) {
  const fs::path data = root / kData;
  // The sound room lists every track of the music folder.
  std::string sound = "Tbl,#Track\r\n";
  for (int track : {2, 3, 13, 21, 22, 23, 24, 25, 26, 27})
    sound += "#," + std::to_string(track) + "\r\n";
  // Album entry 0 is the evening picture, entry 1 the opening movie.
  const std::string album =
      "Tbl,#E,#I1,#I2\r\n"
      "#,0,500,0\r\n"
      "#,1,680,0\r\n";
  const std::string dict = Cp932(
      "0:星見堂\r\n"
      "霧雨通りの奥にある古書店。\r\n"
      "日が沈んでから夜明けまでしか開いていない。\r\n"
      "店主のトヴァンヌは、本より客の話を好む。\r\n");
  const std::string sort = "0\r\n";
  return !dict.empty() && WriteFile(data / "SoundTbl.csv", sound) &&
         WriteFile(data / "AlbumTbl.csv", album) && WriteFile(data / "Dict.txt", dict) &&
         WriteFile(data / "DictSort.txt", sort);
}

}  // namespace mkdemo
