// The data files of the screen transitions, made from formulas: the three
// water tables, the glow pictures and the nineteen rule images, each written
// under its archive name into a folder (a "Trial_Pak" folder stands in for
// the main archive). Tests and the demo data use the same pictures.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace transitiondata {

using Bytes = std::vector<unsigned char>;

constexpr int kWidth = 1024;
constexpr int kHeight = 576;

inline void PutLE16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void PutLE32(Bytes& b, std::uint32_t v) {
  PutLE16(b, v & 0xFFFF);
  PutLE16(b, v >> 16);
}

// A bottom-up, uncompressed Windows bitmap with `bits` bits a pixel; row(y,
// out) fills picture row y (counted from the top) of rowBytes bytes.
inline Bytes Bitmap(int w, int h, int bits, const Bytes& palette,
                    const std::function<void(int y, unsigned char* out)>& row) {
  const std::uint32_t rowBytes = ((static_cast<std::uint32_t>(w) * bits + 31) / 32) * 4;
  const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size());
  Bytes b;
  b.reserve(offset + rowBytes * static_cast<std::uint32_t>(h));
  b.push_back('B');
  b.push_back('M');
  PutLE32(b, offset + rowBytes * static_cast<std::uint32_t>(h));
  PutLE32(b, 0);
  PutLE32(b, offset);
  PutLE32(b, 40);
  PutLE32(b, static_cast<std::uint32_t>(w));
  PutLE32(b, static_cast<std::uint32_t>(h));
  PutLE16(b, 1);
  PutLE16(b, static_cast<std::uint32_t>(bits));
  PutLE32(b, 0);
  PutLE32(b, rowBytes * static_cast<std::uint32_t>(h));
  PutLE32(b, 2835);
  PutLE32(b, 2835);
  PutLE32(b, static_cast<std::uint32_t>(palette.size() / 4));
  PutLE32(b, 0);
  b.insert(b.end(), palette.begin(), palette.end());
  Bytes line(rowBytes, 0);
  for (int r = h - 1; r >= 0; --r) {
    std::fill(line.begin(), line.end(), 0);
    row(r, line.data());
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// The palette of grey pictures: entry i is (i, i, i), so that the alpha
// loader reads each pixel's index back as its value.
inline Bytes GreyPalette() {
  Bytes palette;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<unsigned char>(i);
    palette.insert(palette.end(), {v, v, v, 0});
  }
  return palette;
}

// An 8-bit grey picture.
inline Bytes GreyBmp(int w, int h, const std::function<std::uint8_t(int x, int y)>& grey) {
  return Bitmap(w, h, 8, GreyPalette(), [&](int y, unsigned char* out) {
    for (int x = 0; x < w; ++x) out[x] = grey(x, y);
  });
}

// A 24-bit picture; colour(x, y) gives 0x00RRGGBB.
inline Bytes ColourBmp(int w, int h, const std::function<std::uint32_t(int x, int y)>& colour) {
  return Bitmap(w, h, 24, {}, [&](int y, unsigned char* out) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = colour(x, y);
      out[3 * x] = static_cast<unsigned char>(c);
      out[3 * x + 1] = static_cast<unsigned char>(c >> 8);
      out[3 * x + 2] = static_cast<unsigned char>(c >> 16);
    }
  });
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A fixed hash of integers, for noise that is the same on every machine.
inline std::uint32_t Hash(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0) {
  std::uint32_t h =
      a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

inline std::uint8_t ToByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// ---------------------------------------------------------------------------
// Water: the wave distance grows with the distance from the centre, so that
// rings travel outwards; one wave of 256 phase steps every 64 pixels.

// 288 rows of 512 little-endian u16: entry [r][q] for the pixel r rows and q
// columns from the centre.
inline Bytes WaterDistanceTable() {
  Bytes b;
  b.reserve(288 * 512 * 2);
  for (int r = 0; r < 288; ++r)
    for (int q = 0; q < 512; ++q)
      PutLE16(b, static_cast<std::uint32_t>(std::lround(std::hypot(r, q))));
  return b;
}

// 256 wave values around the rest value 127, one period of a sine.
inline Bytes WaterWaveTable() {
  Bytes b(256);
  for (int i = 0; i < 256; ++i) b[i] = ToByte(127 + 127 * std::sin(2 * std::numbers::pi * i / 256));
  return b;
}

// 32 rows of 255: 127 plus the displacement, up to 8 pixels at amplitude 31.
inline Bytes WaterAmplitudeTable() {
  Bytes b(32 * 255);
  for (int a = 0; a < 32; ++a)
    for (int w = 0; w < 255; ++w) b[a * 255 + w] = ToByte(127 + (w - 127) * a * 8.0 / (127 * 31));
  return b;
}

inline void WriteWaterTables(const std::filesystem::path& folder) {
  WriteFile(folder / "WaterDistTbl.bin", WaterDistanceTable());
  WriteFile(folder / "WaterSinTbl.bin", WaterWaveTable());
  WriteFile(folder / "WaterMultiTbl.bin", WaterAmplitudeTable());
}

// ---------------------------------------------------------------------------
// Halation: a dim warm background added over the darkened old screen, and
// five round glows of their colours, brightest at the centre.

inline Bytes HaloBack() {
  return ColourBmp(kWidth, kHeight, [](int x, int y) {
    const double d = std::hypot((x - 512) / 512.0, (y - 288) / 288.0);
    const double v = std::max(0.0, 1 - d / 1.5);
    return std::uint32_t{ToByte(96 * v)} << 16 | std::uint32_t{ToByte(80 * v)} << 8 |
           ToByte(48 * v);
  });
}

// A glow `size` pixels square of colour 0x00RRGGBB.
inline Bytes Glow(int size, std::uint32_t colour) {
  return ColourBmp(size, size, [=](int x, int y) {
    const double half = size / 2.0;
    const double d = std::hypot(x + 0.5 - half, y + 0.5 - half) / half;
    const double v = std::pow(std::max(0.0, 1 - d), 2);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
      out |= std::uint32_t{ToByte(((colour >> shift) & 255) * v)} << shift;
    return out;
  });
}

struct GlowPicture {
  const char* name;
  int size;
  std::uint32_t colour;
};
// In the order the engine reads them.
inline constexpr GlowPicture kGlows[5] = {
    {"HaloBlueB.bmp", 256, 0x4080FF},  {"HaloYellowB.bmp", 256, 0xFFE060},
    {"HaloYellowS.bmp", 96, 0xFFF0A0}, {"HaloBlueS.bmp", 96, 0x80C0FF},
    {"HaloGreen.bmp", 160, 0x60FF90},
};

inline void WriteHalationImages(const std::filesystem::path& folder) {
  WriteFile(folder / "HaloBack.bmp", HaloBack());
  for (const GlowPicture& g : kGlows) WriteFile(folder / g.name, Glow(g.size, g.colour));
}

// ---------------------------------------------------------------------------
// Rule images: 1024 x 576 grey values; brighter pixels change first.

inline constexpr const char* kRuleNames[19] = {
    "FadeMask00_BlindR.bmp",    "FadeMask01_BlindL.bmp",     "FadeMask02_SweepR.bmp",
    "FadeMask03_SweepL.bmp",    "FadeMask04_Circle.bmp",     "FadeMask05_CircleR.bmp",
    "FadeMask06_Clock.bmp",     "FadeMask07_Swirl.bmp",      "FadeMask08_Crystal.bmp",
    "FadeMask09_StripesB.bmp",  "FadeMask10_StripesN.bmp",   "FadeMask11_Star.bmp",
    "FadeMask12_Radiation.bmp", "FadeMask13_RadiationR.bmp", "FadeMask14_Windmill.bmp",
    "FadeMask15_Naruto.bmp",    "FadeMask16_Noise.bmp",      "FadeMask17_GhostD.bmp",
    "FadeMask18_GhostU.bmp",
};

// The value of rule image `index` (0..18, in the order of kRuleNames) at
// (x, y).
inline std::uint8_t RuleValue(int index, int x, int y) {
  constexpr double kPi = std::numbers::pi;
  const double dx = x + 0.5 - kWidth / 2.0, dy = y + 0.5 - kHeight / 2.0;
  const double radius = std::hypot(dx, dy), maxRadius = std::hypot(kWidth / 2.0, kHeight / 2.0);
  // The angle clockwise from twelve o'clock, 0..1.
  const double turn = std::fmod(std::atan2(dx, -dy) / (2 * kPi) + 1, 1);
  auto unit = [](double v) { return ToByte(255 * std::clamp(v, 0.0, 1.0)); };
  switch (index) {
    case 0:
      return unit(1 - (x % 64) / 63.0);  // blinds opening rightwards
    case 1:
      return unit((x % 64) / 63.0);  // and leftwards
    case 2:
      return unit(1 - x / (kWidth - 1.0));  // a sweep from the left
    case 3:
      return unit(x / (kWidth - 1.0));  // from the right
    case 4:
      return unit(1 - radius / maxRadius);  // a circle growing from the centre
    case 5:
      return unit(radius / maxRadius);  // closing onto it
    case 6:
      return unit(1 - turn);  // a clock hand
    case 7:
      return unit(1 - std::fmod(turn + radius / 300, 1));  // a swirl
    case 8: {                                              // crystals: cells of their own value
      const int cx = x / 48, cy = y / 48;
      return static_cast<std::uint8_t>(
          Hash(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy), 8));
    }
    case 9:
      return unit(1 - (y % 48) / 47.0);  // horizontal stripes, softly
    case 10:
      return static_cast<std::uint8_t>(
          Hash(static_cast<std::uint32_t>(x / 8), 10));  // narrow stripes
    case 11: {                                           // a five-pointed star
      const double star = radius / (maxRadius * (0.75 + 0.25 * std::cos(5 * 2 * kPi * turn)));
      return unit(1 - star);
    }
    case 12:
      return unit(1 - std::fmod(turn * 12, 1));  // rays turning clockwise
    case 13:
      return unit(std::fmod(turn * 12, 1));  // and back
    case 14:
      return unit(1 - std::fmod(turn * 4, 1));  // windmill blades
    case 15:
      return unit(1 - std::fmod(turn + radius / 120, 1));  // a whirlpool
    case 16:
      return static_cast<std::uint8_t>(
          Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 16));
    case 17:  // a ghostly fall from the top
      return unit(1 - y / (kHeight - 1.0) * 0.8 -
                  (Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 17) & 63) /
                      320.0);
    case 18:  // and a rise from the bottom
      return unit(y / (kHeight - 1.0) * 0.8 + 0.2 -
                  (Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 18) & 63) /
                      320.0);
    default:
      return 0;
  }
}

inline Bytes RuleImage(int index) {
  return GreyBmp(kWidth, kHeight, [index](int x, int y) { return RuleValue(index, x, y); });
}

inline void WriteRuleImage(const std::filesystem::path& folder, int index) {
  WriteFile(folder / kRuleNames[index], RuleImage(index));
}

inline void WriteRuleImages(const std::filesystem::path& folder) {
  for (int i = 0; i < 19; ++i) WriteRuleImage(folder, i);
}

// Everything the transitions read.
inline void WriteTransitionData(const std::filesystem::path& folder) {
  WriteWaterTables(folder);
  WriteHalationImages(folder);
  WriteRuleImages(folder);
}

}  // namespace transitiondata
