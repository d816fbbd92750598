// The pictures, animations and tables of the extras, made in code with the
// sub-window data's writers (flat-coloured blocks, program buttons with their
// .anm), into a folder standing in for the main archive ("Trial_Pak"):
// Write() makes the logo screen's, the sound room's and the album's; the
// glossary's and the bonus menu's have their own writers, and the glossary's
// two text files are made from lines. The logos and the album's thumbnails
// are flat pictures of known colours, so that a test can tell which one is
// shown; Table() writes a marked table as the game's tables are laid out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/SubwinData.h"

namespace extrasdata {

inline const char* const kBonusButtons[7] = {"BonusRilsen", "BonusTovanne", "BonusEbrika",
                                             "BonusMyrrel", "BonusQuilla",  "BonusZeth",
                                             "BonusParvine"};

inline void WriteProgram(const std::filesystem::path& folder, const std::string& base, int width,
                         int blockHeight) {
  subwindata::WritePrograms(folder, {{base, width, blockHeight, subwindata::Motion::Button}});
}

inline void WritePicture(const std::filesystem::path& folder, const subwindata::Picture& p) {
  subwindata::WritePictures(folder, {p});
}

// The exit button's picture is shared with other screens: a picture already
// there (with its four blocks) is kept and only its animation is added.
inline void WriteExitButton(const std::filesystem::path& folder) {
  if (std::filesystem::exists(folder / "CmExit.png")) {
    const std::string anm = subwindata::AnimeBytes(subwindata::Motion::Button);
    subwindata::WriteBytes(folder / "CmExit.anm", anm.data(), anm.size());
  } else {
    WriteProgram(folder, "CmExit", 120, 40);
  }
}

// The glossary's pictures (the two text files are the tests' own).
inline void WriteDictPictures(const std::filesystem::path& folder) {
  WritePicture(folder, {"DictBase.png", 1024, 576, 1});
  WritePicture(folder, {"DictScrollbar.png", 31, 260, 1});
  WritePicture(folder, {"DictSlider.png", 17, 38, 1});
  WriteProgram(folder, "DictListBtn", 120, 40);
  WriteProgram(folder, "DictTermBtn", 120, 40);
  WriteExitButton(folder);
}

inline void WriteBonusPictures(const std::filesystem::path& folder) {
  WritePicture(folder, {"BonusBG.png", 1024, 576, 1});
  for (const char* base : kBonusButtons) WriteProgram(folder, base, 200, 150);
  WriteExitButton(folder);
}

// Lines joined with CRLF, as a Windows editor writes them.
inline std::string TextFile(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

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

using subwindata::WritePictures;
using subwindata::WritePrograms;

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
