// The save screen's pictures, and slot files for its tests, written by the game's own
// SaveGame into the per-user folder of a SaveFolder, with fixed local write
// times: a save with a thumbnail of one colour, one with an extra block of
// the wrong size, and a file cut short.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "game/Gamedata.h"
#include "game/Gamesave.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Luscale.h"
#include "support/SubwinData.h"

namespace testsupport {

// The base pictures (flat grey 0x404040, so that blends over them can be
// told), the highlight, the page numbers and the three program buttons, in
// the folder standing in for the archive.
inline void WriteSaveMenuPictures(const std::filesystem::path& folder) {
  using namespace subwindata;
  for (const char* name : {"SaveBaseS.png", "SaveBaseL.png"}) {
    const Bytes b = PngBytes(1024, 576, [](int, int) { return 0x404040u; });
    WriteBytes(folder / name, b.data(), b.size());
  }
  for (const Picture& p :
       {Picture{"SaveSelect.png", 181, 114, 1, 8}, Picture{"SavePage.png", 40, 20, 9}}) {
    const Bytes b = PictureBytes(p);
    WriteBytes(folder / p.name, b.data(), b.size());
  }
  for (const char* base : {"CmExit", "SaveBtnLeft", "SaveBtnRight"}) {
    const Picture strip{std::string(base) + ".png", 60, 30, BlocksOf(Motion::Button)};
    const Bytes b = PictureBytes(strip);
    WriteBytes(folder / strip.name, b.data(), b.size());
    const std::string anm = AnimeBytes(Motion::Button);
    WriteBytes(folder / (std::string(base) + ".anm"), anm.data(), anm.size());
  }
}

// A 154 x 86 32-bit picture of one colour 0x00RRGGBB.
inline std::unique_ptr<TLuRGBBits> ThumbnailOf(std::uint32_t colour) {
  auto b = std::make_unique<TLuRGBBits>(nullptr);
  b->SetPixFormat(pf32_888);
  b->Resize(kThumbnailWidth, kThumbnailHeight);
  b->Create();
  b->BoxFill(0, 0, kThumbnailWidth - 1, kThumbnailHeight - 1, colour);
  return b;
}

// Sets the file's write time to this local time (seconds included).
inline bool DateFile(const std::string& path, int year, int month, int day, int hour, int minute,
                     int second = 30) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  const timespec times[2] = {{when, 0}, {when, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// GameStat and GameStatBackup in the scene of this stage, saved to the slot
// (1..72) with the thumbnail; GameStat is left as saved.
inline bool SaveSlotOfStage(int slot, int stage, TLuRGBBits* thumbnail) {
  GameStat.FStage = stage;
  GameStatBackup.FStage = stage;
  return SaveGame(slot, thumbnail);
}

// A save whose extra block is not one thumbnail.
inline bool SaveSlotWithOddExtra(int slot, int stage) {
  GameStat.FStage = stage;
  const unsigned char extra[100] = {1, 2, 3};
  return SaveGame(slot, extra, sizeof extra);
}

inline void CutFile(const std::string& path, std::uintmax_t size) {
  std::filesystem::resize_file(path, size);
}

}  // namespace testsupport
