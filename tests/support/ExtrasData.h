// The pictures and animations of the glossary and the bonus menu, made in
// code with the sub-window data's writers (flat-coloured blocks, program
// buttons with their .anm), into a folder standing in for the main archive
// ("Trial_Pak"); and the glossary's two text files from lines.
#pragma once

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
  using namespace subwindata;
  const Picture strip{base + ".png", width, blockHeight, BlocksOf(Motion::Button)};
  const Bytes b = PictureBytes(strip);
  WriteBytes(folder / strip.name, b.data(), b.size());
  const std::string anm = AnimeBytes(Motion::Button);
  WriteBytes(folder / (base + ".anm"), anm.data(), anm.size());
}

inline void WritePicture(const std::filesystem::path& folder, const subwindata::Picture& p) {
  const subwindata::Bytes b = subwindata::PictureBytes(p);
  subwindata::WriteBytes(folder / p.name, b.data(), b.size());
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

}  // namespace extrasdata
