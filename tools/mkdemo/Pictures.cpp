// The demo's pictures: the screens' panels and program buttons (flat
// blocks, one colour a block, made by the tests' picture writers so that a
// test and the demo show the same layouts), the stage's rule images, water
// tables and halation pictures, the backgrounds and sprites of the story,
// and the game's cursor sheet and loading indicator.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Rvstream.h"
#include "graphics/Rvpng.h"
#include "support/SavemenuSlots.h"
#include "support/StageData.h"
#include "support/SubwinData.h"
#include "support/TitleData.h"
#include "support/TransitionData.h"
#include "tools/mkdemo/Demodata.h"

namespace mkdemo {

namespace {

constexpr int kCell = 32;
constexpr int kCells = 8;
constexpr int kWaitWidth = 189;
constexpr int kWaitHeight = 31;
constexpr int kWaitFrames = 12;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Inside the arrow whose tip is at (1, 1): a triangle with a short tail.
bool InArrow(double x, double y, double scale) {
  x = (x - 1) / scale;
  y = (y - 1) / scale;
  if (x < 0 || y < 0) return false;
  if (y <= 16 && x <= y * 0.62) return true;                        // the head
  if (y > 11 && y <= 22 && x >= y * 0.35 - 1 && x <= y * 0.35 + 3)  // the tail
    return true;
  return false;
}

// Cells 0..3: arrows (the hot spot at the top left) in four tints, the
// later ones for pressed and busy; cells 4..7: rings around (15, 15).
Rgba CursorPixel(int cell, int x, int y) {
  static const Rgba tints[4] = {
      {250, 250, 250, 255}, {255, 226, 150, 255}, {170, 220, 255, 255}, {200, 200, 200, 255}};
  if (cell < 4) {
    const bool inner = InArrow(x + 0.5, y + 0.5, 1.0);
    bool edge = false;
    for (int dy = -1; dy <= 1 && !inner && !edge; ++dy)
      for (int dx = -1; dx <= 1 && !edge; ++dx) edge = InArrow(x + dx + 0.5, y + dy + 0.5, 1.0);
    if (inner) return tints[cell];
    if (edge) return {30, 30, 40, 255};
    return {};
  }
  const double d = std::hypot(x - 15.0, y - 15.0);
  const double radius = 6.0 + (cell - 4) * 2.0;
  if (std::fabs(d - radius) < 1.2) return tints[cell - 4];
  if (std::fabs(d - radius) < 2.2) return {30, 30, 40, 200};
  if (d < 1.5) return {250, 250, 250, 255};
  return {};
}

bool WriteCursor(const std::filesystem::path& file) {
  const int w = kCell * kCells, h = kCell;
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
  std::vector<unsigned char> alpha(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba p = CursorPixel(x / kCell, x % kCell, y);
      unsigned char* px = &pixels[(static_cast<size_t>(y) * w + x) * 4];
      px[0] = p.b;  // pf32_888: least significant byte first
      px[1] = p.g;
      px[2] = p.r;
      px[3] = 0;
      alpha[static_cast<size_t>(y) * w + x] = p.a;
    }
  }
  RvFileStream out(file.string().c_str(), RvFileCreate);
  return SavePng(&out, pixels.data(), alpha.data(), w, h, pf32_888);
}

// Frame n: eight dots, the n-th lit, a tail fading behind it; over black,
// since the indicator is drawn over the black loading screen.
void WaitPixel(int frame, int x, int y, unsigned char* bgr) {
  bgr[0] = bgr[1] = bgr[2] = 0;
  for (int dot = 0; dot < 8; ++dot) {
    const double cx = 24 + dot * 20.0, cy = 15;
    const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
    if (d > 5) continue;
    const int age = ((frame * 8 / kWaitFrames) - dot + 8) % 8;
    const double level = age == 0 ? 1.0 : age < 4 ? 0.7 - age * 0.15 : 0.15;
    const double edge = std::min(1.0, 5 - d);
    bgr[0] = static_cast<unsigned char>(255 * level * edge);
    bgr[1] = static_cast<unsigned char>(210 * level * edge);
    bgr[2] = static_cast<unsigned char>(150 * level * edge);
  }
}

void Put16(std::string& b, unsigned v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

bool WriteWait(const std::filesystem::path& file) {
  const int w = kWaitWidth, h = kWaitHeight * kWaitFrames;
  const int row = (w * 3 + 3) / 4 * 4;
  std::string b = "BM";
  Put32(b, 54 + static_cast<std::uint32_t>(row) * h);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(w));
  Put32(b, static_cast<std::uint32_t>(h));  // bottom-up
  Put16(b, 1);
  Put16(b, 24);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  std::string line(static_cast<size_t>(row), '\0');
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x)
      WaitPixel(y / kWaitHeight, x, y % kWaitHeight,
                reinterpret_cast<unsigned char*>(&line[static_cast<size_t>(x) * 3]));
    b += line;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(b.data(), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

}  // namespace

namespace {

using subwindata::Motion;
using subwindata::Picture;
using subwindata::Program;

// Pictures of the screens that the tests' tables do not hold, at the sizes
// their layouts need.
const std::vector<Picture>& ScreenPictures() {
  static const std::vector<Picture> pictures = [] {
    std::vector<Picture> p = {
        {"MesWing.png", 89, 92, 4},          {"Logo01.png", 1024, 576, 1},
        {"Logo02.png", 1024, 576, 1},        {"SoundBG.png", 1024, 576, 1},
        {"SoundCursor.png", 450, 47, 1},     {"SoundModeIcon.png", 32, 32, 4},
        {"SoundTimeNum.png", 13, 19, 10},    {"CfgBase.png", 1024, 576, 1},
        {"CfgSlider.png", 17, 38, 1},        {"CfgNum.png", 10, 17, 10},
        {"CfgName.png", 80, 24, 8},          {"CfgMesBox.png", 600, 120, 1},
        {"AlbumBG.png", 1024, 576, 1},       {"AlbumNum.png", 40, 24, 5},
        {"AlbumSelect.png", 232, 152, 1, 6}, {"AlbumFrame.png", 184, 104, 1, 4},
        {"AlbumMov.png", 18, 18, 1, 3},      {"DictBase.png", 1024, 576, 1},
        {"DictScrollbar.png", 31, 260, 1},   {"DictSlider.png", 17, 38, 1},
        {"BonusBG.png", 1024, 576, 1},
    };
    // The album's thumbnails of its 65 pictures.
    for (int i = 0; i <= 64; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "album_ev%02d.png", i);
      p.push_back({name, 184, 104, 1});
    }
    return p;
  }();
  return pictures;
}

// Program buttons of every state: five blocks (normal, focus, selected,
// down, disabled) and the groups 0..6 over them, selected with focus and
// selected while down showing the selected and the down block.
struct StateButton {
  const char* base;
  int width;
  int blockHeight;
};

const std::vector<StateButton>& StateButtons() {
  static const std::vector<StateButton> buttons = {
      {"SoundFlag", 32, 35},      {"SoundBtnBack", 33, 33},      {"SoundBtnPlay", 33, 33},
      {"SoundBtnStop", 33, 33},   {"SoundBtnNext", 33, 33},      {"SoundBtnMode", 33, 33},
      {"CfgBtnReset", 120, 36},   {"CfgBtnL", 24, 36},           {"CfgBtnR", 24, 36},
      {"CfgBtnOnOff", 80, 36},    {"CfgBtnSkipReaded", 120, 36}, {"CfgBtnSkipAll", 120, 36},
      {"CfgBtnDictOff", 100, 36}, {"CfgBtnDictNew", 100, 36},    {"CfgBtnDictEvery", 100, 36},
      {"AlbumBtnL", 48, 48},      {"AlbumBtnR", 48, 48},         {"DictListBtn", 300, 30},
      {"DictTermBtn", 300, 30},   {"BonusRilsen", 250, 50},      {"BonusTovanne", 250, 50},
      {"BonusEbrika", 250, 50},   {"BonusMyrrel", 250, 50},      {"BonusQuilla", 250, 50},
      {"BonusZeth", 250, 50},     {"BonusParvine", 250, 50},
  };
  return buttons;
}

std::string StateAnime() {
  using animetest::Frame;
  return animetest::MakeAnm({{Frame{0, 0, 1}},
                             {Frame{0, 1, 1}},
                             {Frame{0, 2, 1}},
                             {Frame{0, 3, 1}},
                             {Frame{0, 4, 1}},
                             {Frame{0, 2, 1}},
                             {Frame{0, 3, 1}}});
}

bool Put(const fs::path& file, const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) {
    std::fprintf(stderr, "mkdemo: cannot make %s\n", file.string().c_str());
    return false;
  }
  return WriteFile(file, bytes.data(), bytes.size());
}

bool PutPicture(const fs::path& folder, const Picture& p) {
  return Put(folder / p.name, subwindata::PictureBytes(p));
}

// ---- The story's stage ------------------------------------------------------------

// A background: sky above a horizon, a floor below, in the picture's own hues.
std::uint32_t BackgroundPixel(std::uint32_t sky, std::uint32_t floor, int x, int y) {
  const int horizon = 330 + static_cast<int>(18 * std::sin(x / 90.0));
  const std::uint32_t base = y < horizon ? sky : floor;
  // A faint grid, so that a move or a quake can be seen.
  const bool line = x % 64 == 0 || y % 64 == 0;
  if (!line) return base;
  return ((base >> 1) & 0x7F7F7Fu) + 0x202020u;
}

bool WriteBackgrounds(const fs::path& root) {
  const stagedata::Folders stage(root);
  bool ok = true;
  // bg010: the street, with a rain mask that keeps the rain off the awning.
  ok &= Put(stage.BG("bg010.png"), stagedata::Png(1024, 576, [](int x, int y) {
              return BackgroundPixel(0x5A6E8Cu, 0x3C3C46u, x, y);
            }));
  ok &= Put(stage.BG("bg010a.bmp"), stagedata::Mask(1024, 576, [](int x, int y) {
              return static_cast<std::uint8_t>(y < 120 && x > 600 ? 0 : 255);
            }));
  // bg020: the room.
  ok &= Put(stage.BG("bg020.png"), stagedata::Png(1024, 576, [](int x, int y) {
              return BackgroundPixel(0xC8B496u, 0x6E5032u, x, y);
            }));
  // bg500: the evening picture the album keeps.
  ok &=
      Put(stage.BG("bg500.png"), stagedata::Png(1024, 576, [](int x, int y) {
            return BackgroundPixel(0xE07840u + static_cast<std::uint32_t>(y / 24), 0x283040u, x, y);
          }));
  return ok;
}

// A sprite sheet: the body on the left, beside it the two eye and the two
// mouth images; its definition file makes the eyes blink and the mouth move.
constexpr int kBodyWidth = 300;
constexpr int kBodyHeight = 520;
constexpr int kPartWidth = 60;
constexpr int kPartHeight = 20;

std::uint32_t SpritePixel(std::uint32_t body, std::uint32_t accent, int x, int y) {
  if (x >= kBodyWidth) {
    // Parts: 0 eyes open, 1 eyes shut, 2 mouth shut, 3 mouth open.
    const int part = y / kPartHeight;
    const int px = x - kBodyWidth, py = y % kPartHeight;
    const bool open = part == 0 || part == 3;
    const int half = open ? 8 : 2;
    const bool mark = std::abs(py - kPartHeight / 2) < half && (px % 30) > 6 && (px % 30) < 24;
    return mark ? 0x202020u : accent;
  }
  return y < 160 ? accent : body;
}

std::uint8_t SpriteAlpha(int x, int y) {
  if (x >= kBodyWidth) return y < 4 * kPartHeight ? 255 : 0;
  // A rounded figure: head above shoulders.
  const double head = std::hypot(x - 150.0, y - 90.0);
  if (head < 80) return 255;
  if (y > 160 && std::abs(x - 150) < 40 + (y - 160) / 4) return 255;
  return 0;
}

std::string SpriteIni() {
  return "[BASE]\r\nWIDTH=300\r\nHEIGHT=520\r\n"
         "[IMG]\r\nID=0\r\nPOSX=0\r\nPOSY=0\r\nWIDTH=300\r\nHEIGHT=520\r\n"
         "[IMG]\r\nID=1\r\nPOSX=300\r\nPOSY=0\r\nWIDTH=60\r\nHEIGHT=20\r\n"
         "[IMG]\r\nID=2\r\nPOSX=300\r\nPOSY=20\r\nWIDTH=60\r\nHEIGHT=20\r\n"
         "[IMG]\r\nID=3\r\nPOSX=300\r\nPOSY=40\r\nWIDTH=60\r\nHEIGHT=20\r\n"
         "[IMG]\r\nID=4\r\nPOSX=300\r\nPOSY=60\r\nWIDTH=60\r\nHEIGHT=20\r\n"
         "# the blink: shut for a moment, then open again\r\n"
         "[ANIM]\r\nID=0\r\nANIMATION=<2,4><1,1><END>\r\n"
         "# the mouth while the voice plays\r\n"
         "[ANIM]\r\nID=1\r\nANIMATION=<4,5><3,5><LOOP>\r\n"
         "[ENTRY]\r\nID=0\r\nIMG_ID=0\r\n"
         "[ENTRY]\r\nID=1\r\nPOSX=120\r\nPOSY=80\r\nIMG_ID=1\r\nANIM_ID=0\r\n"
         "[ENTRY]\r\nID=2\r\nPOSX=120\r\nPOSY=120\r\nIMG_ID=3\r\nANIM_ID=1\r\n";
}

bool WriteSprites(const fs::path& root) {
  const stagedata::Folders stage(root);
  struct Sprite {
    int id;
    std::uint32_t body, accent;
  };
  // Two characters, two expressions each (the accent colour is the face).
  const Sprite sprites[] = {
      {101, 0x3050A0u, 0xF0D0B0u},
      {102, 0x3050A0u, 0xF0B0A0u},
      {201, 0x8A3040u, 0xF8E0C8u},
      {202, 0x8A3040u, 0xE8C8E0u},
  };
  bool ok = true;
  for (const Sprite& s : sprites) {
    ok &= Put(stage.Char(stagedata::SpriteName(s.id)),
              stagedata::Png(
                  kBodyWidth + kPartWidth, kBodyHeight,
                  [&s](int x, int y) { return SpritePixel(s.body, s.accent, x, y); }, SpriteAlpha));
    char ini[32];
    std::snprintf(ini, sizeof ini, "chr%03d.ini", s.id);
    ok &= WriteFile(stage.Char(ini), SpriteIni());
  }
  return ok;
}

}  // namespace

bool WritePictures(const fs::path& root) {
  const fs::path data = root / kData;
  std::error_code error;
  fs::create_directories(data, error);
  if (error) {
    std::fprintf(stderr, "mkdemo: cannot make %s: %s\n", data.string().c_str(),
                 error.message().c_str());
    return false;
  }
  // The tests' tables first; the save screen's buttons come last, as the
  // game's tests write them (its close button is the backlog's strip too).
  titledata::Write(data);
  subwindata::Write(data);
  testsupport::WriteSaveMenuPictures(data);
  transitiondata::WriteTransitionData(data);
  bool ok = true;
  for (const Picture& p : ScreenPictures()) ok &= PutPicture(data, p);
  const std::string anime = StateAnime();
  for (const StateButton& b : StateButtons()) {
    ok &= PutPicture(data, Picture{std::string(b.base) + ".png", b.width, b.blockHeight, 5});
    ok &= WriteFile(data / (std::string(b.base) + ".anm"), anime);
  }
  ok &= WriteCursor(data / "Cursor.png") && WriteWait(data / "Wait.bmp");
  ok &= WriteBackgrounds(root) && WriteSprites(root);
  if (!ok) std::fprintf(stderr, "mkdemo: cannot write the pictures into %s\n", root.c_str());
  return ok;
}

}  // namespace mkdemo
