// The pictures, animations and tables of the logo screen, the sound room and
// the album, made in code with the sub-window data's writers (flat-coloured
// blocks, program buttons with their .anm): Write() fills a folder standing
// in for the main archive ("Trial_Pak"). The logos and the album's
// thumbnails are flat pictures of known colours, so that a test can tell
// which one is shown; Table() writes a marked table as the game's tables
// are laid out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/SubwinData.h"

namespace extrasdata {

// The colours of the two logos and of album entry e's thumbnail.
inline constexpr std::uint32_t kLogo1 = 0x3060C0;
inline constexpr std::uint32_t kLogo2 = 0xC06030;
inline std::uint32_t ThumbColour(int entry) {
  return static_cast<std::uint32_t>(0x102030 + entry * 0x030201);
}

inline void WriteFlat(const std::filesystem::path& path, int w, int h, std::uint32_t colour) {
  const subwindata::Bytes b = subwindata::PngBytes(w, h, [colour](int, int) { return colour; });
  subwindata::WriteBytes(path, b.data(), b.size());
}

inline void WriteLogos(const std::filesystem::path& folder) {
  WriteFlat(folder / "Logo01.png", 1024, 576, kLogo1);
  WriteFlat(folder / "Logo02.png", 1024, 576, kLogo2);
}

inline void WritePrograms(const std::filesystem::path& folder,
                          const std::vector<subwindata::Program>& programs) {
  using namespace subwindata;
  for (const Program& p : programs) {
    const Picture strip{p.base + ".png", p.width, p.blockHeight, BlocksOf(p.motion)};
    const Bytes b = PictureBytes(strip);
    WriteBytes(folder / strip.name, b.data(), b.size());
    const std::string anm = AnimeBytes(p.motion);
    WriteBytes(folder / (p.base + ".anm"), anm.data(), anm.size());
  }
}

inline void WritePictures(const std::filesystem::path& folder,
                          const std::vector<subwindata::Picture>& pictures) {
  for (const subwindata::Picture& p : pictures) {
    const subwindata::Bytes b = subwindata::PictureBytes(p);
    subwindata::WriteBytes(folder / p.name, b.data(), b.size());
  }
}

inline void WriteSoundRoom(const std::filesystem::path& folder) {
  using subwindata::Motion;
  WritePictures(folder, {{"SoundBG.png", 1024, 576, 1},
                         {"SoundCursor.png", 450, 47, 1, 4},
                         {"SoundModeIcon.png", 40, 30, 4},
                         {"SoundTimeNum.png", 13, 19, 10}});
  WritePrograms(folder, {{"SoundFlag", 32, 35, Motion::Button},
                         {"SoundBtnBack", 33, 30, Motion::Button},
                         {"SoundBtnPlay", 33, 30, Motion::Button},
                         {"SoundBtnStop", 33, 30, Motion::Button},
                         {"SoundBtnNext", 33, 30, Motion::Button},
                         {"SoundBtnMode", 24, 24, Motion::Button},
                         {"CmExit", 120, 40, Motion::Button}});
}

inline void WriteAlbum(const std::filesystem::path& folder) {
  using subwindata::Motion;
  WritePictures(folder, {{"AlbumNum.png", 40, 20, 5},
                         {"AlbumSelect.png", 232, 152, 1, 6},
                         {"AlbumFrame.png", 184, 104, 1, 4},
                         {"AlbumMov.png", 18, 18, 1, 3}});
  WriteFlat(folder / "AlbumBG.png", 1024, 576, 0x202020);
  WritePrograms(folder, {{"AlbumBtnL", 16, 16, Motion::Button},
                         {"AlbumBtnR", 16, 16, Motion::Button},
                         {"CmExit", 120, 40, Motion::Button}});
}

// Entry e's thumbnail "album_ev%02d.png" (184 x 104).
inline void WriteThumb(const std::filesystem::path& folder, int entry) {
  char name[32];
  std::snprintf(name, sizeof name, "album_ev%02d.png", entry);
  WriteFlat(folder / name, 184, 104, ThumbColour(entry));
}

inline void Write(const std::filesystem::path& folder) {
  WriteLogos(folder);
  WriteSoundRoom(folder);
  WriteAlbum(folder);
}

// A marked table: the header "Tbl" with one "#" column a name, then one
// data row "#,..." a row.
inline std::string Table(const std::vector<std::string>& columns,
                         const std::vector<std::vector<long long>>& rows) {
  std::string t = "Tbl";
  for (const std::string& c : columns) t += ",#" + c;
  t += "\r\n";
  for (const auto& r : rows) {
    t += "#";
    for (long long v : r) t += "," + std::to_string(v);
    t += "\r\n";
  }
  return t;
}

}  // namespace extrasdata
