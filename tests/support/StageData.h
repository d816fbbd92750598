// The stage's data made in code: the folders "EvBG_Pak" (backgrounds in every
// picture format the stage reads, 8-bit weather masks, animation
// descriptors) and "EvCG_Pak" (sprites with their alpha channel, with and
// without a definition file), and the main archive's "Snow.bmp". Pictures are
// small unless a test needs the full stage; each flat picture has a colour of
// its own, so that a test can tell which file the stage showed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/Gamefunc.h"
#include "support/BmpFixture.h"
#include "support/JpegFixture.h"
#include "support/SubwinData.h"
#include "support/TransitionData.h"

namespace stagedata {

using Bytes = std::vector<unsigned char>;
using ColourFn = std::function<std::uint32_t(int, int)>;
using AlphaFn = std::function<std::uint8_t(int, int)>;

inline constexpr const char* kBGFolder = "EvBG_Pak";
inline constexpr const char* kCharFolder = "EvCG_Pak";
inline constexpr const char* kDataFolder = "Trial_Pak";

// The colour a flat picture of this name is made in.
inline std::uint32_t ColourOf(const std::string& name) {
  return subwindata::BlockColour(name, 0);
}

inline Bytes Png(int w, int h, const ColourFn& colour, const AlphaFn& alpha = nullptr) {
  return subwindata::PngBytes(w, h, colour, alpha);
}

inline Bytes Bmp(int w, int h, const ColourFn& colour) {
  return transitiondata::ColourBmp(w, h, colour);
}

// A ZBM picture under the game's key table.
inline Bytes Zbm(int w, int h, const ColourFn& colour) {
  Bytes bgr;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = colour(x, y);
      bgr.push_back(static_cast<unsigned char>(c));
      bgr.push_back(static_cast<unsigned char>(c >> 8));
      bgr.push_back(static_cast<unsigned char>(c >> 16));
    }
  return testzbm::Make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), bgr,
                       std::vector<unsigned char>(ZbmKeyTable, ZbmKeyTable + 256));
}

// A JPEG of the JPEG fixture's pattern (its colours are not flat).
inline Bytes Jpeg(int w, int h) {
  testjpeg::Spec spec;
  spec.width = w;
  spec.height = h;
  return testjpeg::Make(spec);
}

// An 8-bit grey picture, as the weather masks are.
inline Bytes Mask(int w, int h, const AlphaFn& value) {
  return transitiondata::GreyBmp(w, h, value);
}

// A flat picture of the name's colour in the format its extension names,
// w x h (the stage's size unless given). A ".jpg" carries the JPEG
// fixture's pattern.
inline Bytes FlatPicture(const std::string& name, int w = 1024, int h = 576) {
  const std::uint32_t c = ColourOf(name);
  const ColourFn flat = [c](int, int) { return c; };
  const std::string ext = name.substr(name.rfind('.') + 1);
  if (ext == "jpg") return Jpeg(w, h);
  if (ext == "bmp") return Bmp(w, h, flat);
  if (ext == "lzh") return Zbm(w, h, flat);
  return Png(w, h, flat);
}

// The sprite pictures: colour and alpha of pixel (x, y) of sprite `id`,
// every alpha value from 0 to 255 present.
inline std::uint32_t SpriteColour(int id, int x, int y) {
  return transitiondata::Hash(static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(x / 8),
                              static_cast<std::uint32_t>(y / 8)) &
         0xFFFFFFu;
}
inline std::uint8_t SpriteAlpha(int x, int y) {
  // Transparent margins, an opaque middle and a band of every value between.
  const int band = (x + 2 * y) % 97;
  if (x < 6 || y < 6) return 0;
  return band < 64 ? 255 : static_cast<std::uint8_t>((band - 64) * 255 / 32);
}
inline Bytes Sprite(int id, int w, int h) {
  return Png(
      w, h, [id](int x, int y) { return SpriteColour(id, x, y); }, SpriteAlpha);
}

inline std::string SpriteName(int id) {
  char name[32];
  std::snprintf(name, sizeof name, "chr%03d.png", id);
  return name;
}

// The stage's three folders under root.
class Folders {
 public:
  explicit Folders(const std::filesystem::path& root) : root_(root) {
    std::filesystem::create_directories(root_ / kBGFolder);
    std::filesystem::create_directories(root_ / kCharFolder);
    std::filesystem::create_directories(root_ / kDataFolder);
    // Four flake cells of 14, 12, 10 and 8 pixels side by side.
    WriteData("Snow.bmp",
              Bmp(44, 14, [](int x, int y) { return (x + y) % 3 ? 0x404040u : 0xE0E0E0u; }));
  }
  std::filesystem::path BG(const std::string& name) const { return root_ / kBGFolder / name; }
  std::filesystem::path Char(const std::string& name) const { return root_ / kCharFolder / name; }
  std::filesystem::path Data(const std::string& name) const { return root_ / kDataFolder / name; }
  std::filesystem::path DataFolder() const { return root_ / kDataFolder; }

  void WriteBG(const std::string& name, const Bytes& b) const {
    transitiondata::WriteFile(BG(name), b);
  }
  void WriteBG(const std::string& name, const std::string& text) const {
    WriteBG(name, Bytes(text.begin(), text.end()));
  }
  void WriteChar(const std::string& name, const Bytes& b) const {
    transitiondata::WriteFile(Char(name), b);
  }
  void WriteChar(const std::string& name, const std::string& text) const {
    WriteChar(name, Bytes(text.begin(), text.end()));
  }
  void WriteData(const std::string& name, const Bytes& b) const {
    transitiondata::WriteFile(Data(name), b);
  }
  void RemoveBG(const std::string& name) const { std::filesystem::remove(BG(name)); }
  void RemoveChar(const std::string& name) const { std::filesystem::remove(Char(name)); }

 private:
  std::filesystem::path root_;
};

}  // namespace stagedata
