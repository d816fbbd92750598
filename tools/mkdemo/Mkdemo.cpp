// mkdemo: writes a data folder the program runs on, made from formulas, so
// that no game data needs to be committed: Trial_Pak/ with the game's mouse
// cursor sheet ("Cursor.png", eight 32 x 32 cells with alpha) and the
// loading indicator ("Wait.bmp", twelve frames of 189 x 31).
//
//   mkdemo OUTDIR      writes OUTDIR/Trial_Pak/
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Rvstream.h"
#include "graphics/Rvpng.h"

namespace {

constexpr const char* kUsage =
    "usage: mkdemo OUTDIR\n"
    "  writes a minimal data folder OUTDIR/Trial_Pak/ (Cursor.png, Wait.bmp)\n";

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

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("mkdemo %s\n", VN_TOOLS_VERSION);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::filesystem::path pak = std::filesystem::path(argv[1]) / "Trial_Pak";
  std::error_code error;
  std::filesystem::create_directories(pak, error);
  if (error) {
    std::fprintf(stderr, "mkdemo: cannot make %s: %s\n", pak.string().c_str(),
                 error.message().c_str());
    return 1;
  }
  if (!WriteCursor(pak / "Cursor.png") || !WriteWait(pak / "Wait.bmp")) {
    std::fprintf(stderr, "mkdemo: cannot write the pictures into %s\n", pak.string().c_str());
    return 1;
  }
  return 0;
}
