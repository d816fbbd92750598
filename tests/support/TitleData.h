// The pictures and animations of the dialog box and the title screen, made
// in code with the sub-window data's writers (flat-coloured blocks, one
// colour a block; program buttons with their .anm): Write() fills a folder
// standing in for the main archive ("Trial_Pak").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/SubwinData.h"

namespace titledata {

inline const std::vector<subwindata::Picture>& Pictures() {
  static const std::vector<subwindata::Picture> pictures = {
      {"DlgBase.png", 528, 185, 1},        {"DlgMesExit.png", 512, 96, 1},
      {"DlgMesOverwrite.png", 512, 96, 1}, {"DlgMesTitle.png", 512, 96, 1},
      {"DlgMesReset.png", 512, 96, 1},     {"DlgMesAskJump.png", 512, 96, 1},
      {"DlgMesCantJump.png", 512, 96, 1},  {"TitleBG.png", 1024, 576, 1},
  };
  return pictures;
}

inline const std::vector<subwindata::Program>& Programs() {
  using subwindata::Motion;
  static const std::vector<subwindata::Program> programs = {
      {"DlgBtnYes", 72, 60, Motion::Button},  {"DlgBtnNo", 72, 60, Motion::Button},
      {"TitleStart", 200, 50, Motion::Menu},  {"TitleLoad", 200, 50, Motion::Menu},
      {"TitleAlbum", 200, 50, Motion::Menu},  {"TitleSound", 200, 50, Motion::Menu},
      {"TitleBonus", 200, 50, Motion::Menu},  {"TitleDict", 200, 50, Motion::Menu},
      {"TitleOption", 200, 50, Motion::Menu}, {"TitleExit", 200, 50, Motion::Menu},
  };
  return programs;
}

inline void Write(const std::filesystem::path& folder) {
  subwindata::WritePictures(folder, Pictures());
  subwindata::WritePrograms(folder, Programs());
}

}  // namespace titledata
