// The pictures and animations that the adventure scene's sub-window unit
// loads from the main archive, made in code: each picture a vertical strip of
// flat-coloured blocks (a different colour a block, so that the block shown
// can be told), at the sizes the windows' layout needs, written with the
// project's own PNG writer; each program button also gets its .anm file,
// whose groups name the blocks (0 normal, 1 focus, 2 selected, 3 down,
// 4 disabled). Write() fills a folder standing in for the archive ("Trial_Pak");
// tests remove or damage single files afterwards. The demo data reuses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Rvstream.h"
#include "graphics/Rvpng.h"
#include "support/AnimeFile.h"

namespace subwindata {

using Bytes = std::vector<unsigned char>;

// A PNG of w x h written by the program's own writer: colour(x, y) gives
// 0x00RRGGBB; with an alpha function the picture carries its alpha channel.
inline Bytes PngBytes(int w, int h, const std::function<std::uint32_t(int, int)>& colour,
                      const std::function<std::uint8_t(int, int)>& alpha = nullptr) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
  std::vector<unsigned char> values(alpha ? static_cast<std::size_t>(w) * h : 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const std::uint32_t c = colour(x, y);
      pixels[4 * i] = static_cast<unsigned char>(c);
      pixels[4 * i + 1] = static_cast<unsigned char>(c >> 8);
      pixels[4 * i + 2] = static_cast<unsigned char>(c >> 16);
      if (alpha) values[i] = alpha(x, y);
    }
  RvMemoryStream s;
  const bool ok = alpha ? SavePng(&s, pixels.data(), values.data(), w, h, pf32_888)
                        : SavePng(&s, pixels.data(), w, h, pf32_888);
  if (!ok) return {};
  const auto* p = static_cast<const unsigned char*>(s.GetMemory());
  return Bytes(p, p + s.GetSize());
}

// The flat colour of block `block` of the picture `name`: the same on every
// run, different from block to block.
inline std::uint32_t BlockColour(const std::string& name, int block) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return (h + static_cast<std::uint32_t>(block) * 0x3F1F0Fu) & 0xFFFFFFu;
}

// How a picture's alpha channel looks: none, or opaque but for the inside of
// a frame `border` pixels wide.
struct Picture {
  std::string name;
  int width;
  int blockHeight;
  int blocks;
  int frameBorder = -1;  // -1: no alpha channel
};

// The groups of a program button's animation.
enum class Motion {
  Button,  // groups 0..3: normal, focus, selected, down; one block each
  Menu,    // groups 0, 1 and 4: normal, focus, disabled
  Loop,    // group 0 steps through the blocks every 6 ticks and starts again
};

struct Program {
  std::string base;  // base + ".png" and base + ".anm"
  int width;
  int blockHeight;
  Motion motion;
};

inline int BlocksOf(Motion m) {
  return m == Motion::Loop ? 4 : m == Motion::Menu ? 3 : 4;
}

// Pictures loaded by panels of the form (their Text) and by Init by name,
// and the place plates the tests of the place plate show.
inline const std::vector<Picture>& Pictures() {
  static const std::vector<Picture> pictures = {
      {"MesBack.png", 875, 170, 1},         {"MesFrame.png", 918, 244, 1, 12},
      {"BacklogFrame.png", 664, 136, 2, 6}, {"CmExit.png", 120, 40, 4},
      {"BacklogBar.png", 24, 408, 1},       {"BacklogPos.png", 20, 20, 1},
      {"BacklogUp.png", 24, 24, 2},         {"BacklogDown.png", 24, 24, 2},
      {"BacklogVoice.png", 40, 40, 2},      {"CalDateNum.png", 26, 24, 10},
      {"CalSlash.png", 19, 26, 1},          {"CalTimeNum.png", 22, 26, 10},
      {"CalColon.png", 11, 21, 1},          {"SelFrame.png", 867, 239, 1, 10},
      {"AvgPlace01.png", 120, 48, 1},       {"AvgPlace123.png", 300, 48, 1},
  };
  return pictures;
}

inline const std::vector<Program>& Programs() {
  static const std::vector<Program> programs = [] {
    std::vector<Program> p = {
        {"MesWait", 32, 32, Motion::Loop},     {"MesPage", 32, 32, Motion::Loop},
        {"MesDictSign", 96, 32, Motion::Loop}, {"MesHide", 40, 40, Motion::Button},
        {"MesAuto", 40, 40, Motion::Button},   {"MesSkip", 40, 40, Motion::Button},
        {"MesJump", 40, 40, Motion::Button},   {"MesSetup", 40, 40, Motion::Button},
        {"MesDict", 40, 40, Motion::Button},   {"MesSave", 60, 40, Motion::Button},
        {"MesLoad", 60, 40, Motion::Button},
    };
    for (int i = 1; i <= 10; ++i)
      p.push_back({(i < 10 ? "Menu0" : "Menu") + std::to_string(i), 466, 50, Motion::Menu});
    return p;
  }();
  return programs;
}

inline Bytes PictureBytes(const Picture& p) {
  const int border = p.frameBorder;
  std::function<std::uint8_t(int, int)> alpha;
  if (border >= 0) {
    alpha = [&p, border](int x, int y) -> std::uint8_t {
      const int by = y % p.blockHeight;
      const bool edge =
          x < border || x >= p.width - border || by < border || by >= p.blockHeight - border;
      return edge ? 255 : 0;
    };
  }
  return PngBytes(
      p.width, p.blockHeight * p.blocks,
      [&p](int, int y) { return BlockColour(p.name, y / p.blockHeight); }, alpha);
}

inline std::string AnimeBytes(Motion m) {
  using animetest::Frame;
  using animetest::Group;
  switch (m) {
    case Motion::Button:
      return animetest::MakeAnm(
          {{Frame{0, 0, 1}}, {Frame{0, 1, 1}}, {Frame{0, 2, 1}}, {Frame{0, 3, 1}}});
    case Motion::Menu:
      return animetest::MakeAnm(
          {{Frame{0, 0, 1}}, {Frame{0, 1, 1}}, Group{}, Group{}, {Frame{0, 2, 1}}});
    case Motion::Loop:
      break;
  }
  return animetest::MakeAnm({{Frame{1, 0, 6}, Frame{1, 1, 6}, Frame{1, 2, 6}, Frame{3, 3, 6}}});
}

// Every file Write() makes.
inline std::vector<std::string> FileNames() {
  std::vector<std::string> names;
  for (const Picture& p : Pictures()) names.push_back(p.name);
  for (const Program& p : Programs()) {
    names.push_back(p.base + ".png");
    names.push_back(p.base + ".anm");
  }
  return names;
}

inline void WriteBytes(const std::filesystem::path& path, const void* bytes, std::size_t n) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
}

// Writes the pictures into folder.
inline void WritePictures(const std::filesystem::path& folder,
                          const std::vector<Picture>& pictures) {
  for (const Picture& p : pictures) {
    const Bytes b = PictureBytes(p);
    WriteBytes(folder / p.name, b.data(), b.size());
  }
}

// Writes each program's strip of blocks with its animation into folder.
inline void WritePrograms(const std::filesystem::path& folder,
                          const std::vector<Program>& programs) {
  for (const Program& p : programs) {
    WritePictures(folder, {{p.base + ".png", p.width, p.blockHeight, BlocksOf(p.motion)}});
    const std::string anm = AnimeBytes(p.motion);
    WriteBytes(folder / (p.base + ".anm"), anm.data(), anm.size());
  }
}

// Writes every picture and animation into folder.
inline void Write(const std::filesystem::path& folder) {
  WritePictures(folder, Pictures());
  WritePrograms(folder, Programs());
}

}  // namespace subwindata
