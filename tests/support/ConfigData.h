// The pictures and program buttons of the settings screen, made in code with
// the sub-window data's writers (flat-coloured blocks, one colour a block;
// program buttons with their .anm): Write() fills a folder standing in for
// the main archive ("Trial_Pak").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/SubwinData.h"

namespace configdata {

inline const std::vector<subwindata::Picture>& Pictures() {
  static const std::vector<subwindata::Picture> pictures = {
      {"CfgBase.png", 1024, 576, 1}, {"CfgSlider.png", 17, 19, 2},  {"CfgNum.png", 10, 17, 11},
      {"CfgName.png", 70, 14, 8},    {"CfgMesBox.png", 300, 60, 1},
  };
  return pictures;
}

inline const std::vector<subwindata::Program>& Programs() {
  using subwindata::Motion;
  static const std::vector<subwindata::Program> programs = {
      {"CfgBtnReset", 80, 30, Motion::Button},       {"CfgBtnL", 16, 16, Motion::Button},
      {"CfgBtnR", 16, 16, Motion::Button},           {"CfgBtnOnOff", 24, 24, Motion::Button},
      {"CfgBtnSkipReaded", 100, 30, Motion::Button}, {"CfgBtnSkipAll", 100, 30, Motion::Button},
      {"CfgBtnDictOff", 90, 30, Motion::Button},     {"CfgBtnDictNew", 90, 30, Motion::Button},
      {"CfgBtnDictEvery", 90, 30, Motion::Button},   {"CmExit", 120, 40, Motion::Button},
  };
  return programs;
}

inline void Write(const std::filesystem::path& folder) {
  subwindata::WritePictures(folder, Pictures());
  subwindata::WritePrograms(folder, Programs());
}

}  // namespace configdata
