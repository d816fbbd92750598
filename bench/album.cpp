// The album's first showing of a page: its table read and sixteen
// "album_ev" thumbnails of 184 x 104 decoded from a folder into the page's
// pictures, against a bare libpng decode of the same sixteen files (read
// whole, then decoded into 32-bit pixels). Goal: within 1.3 x.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "platform/Exception.h"
#include "screens/Ualbummenu.h"
#include "support/ExtrasData.h"

namespace {

namespace fs = std::filesystem;

constexpr int kThumbs = 16;

std::string ThumbName(int e) {
  char name[32];
  std::snprintf(name, sizeof name, "album_ev%02d.png", e);
  return name;
}

// A folder beside the program with the album's pictures, sixteen grainy
// thumbnails (a flat one would decode faster than any real picture) and a
// table that unlocks one picture for each of entries 0..15.
class AlbumBench {
 public:
  AlbumBench() {
    std::string pattern =
        (fs::read_symlink("/proc/self/exe").parent_path() / "album-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    MemMan = &manager_;
    extrasdata::WriteAlbum(root_);
    std::string table = "Tbl,#E,#I1\r\n";
    for (int e = 0; e < kThumbs; ++e) {
      std::mt19937 rng(static_cast<std::uint32_t>(e));
      const subwindata::Bytes b = subwindata::PngBytes(184, 104, [&rng](int x, int y) {
        return static_cast<std::uint32_t>(((x * 2 + rng() % 16) & 0xFF) << 16 |
                                          ((y * 2 + rng() % 16) & 0xFF) << 8 | (rng() % 64));
      });
      subwindata::WriteBytes(fs::path(root_) / ThumbName(e), b.data(), b.size());
      table += "#," + std::to_string(e) + "," + std::to_string(500 + e) + "\r\n";
      SystemStat.SetAlbumFlag(e);
    }
    subwindata::WriteBytes(fs::path(root_) / "AlbumTbl.csv", table.data(), table.size());
  }
  ~AlbumBench() {
    MemMan = nullptr;
    SystemStat = TSystemStat();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
  RvMemMan manager_;
};

void BM_AlbumFirstShowingOfAPage(benchmark::State& state) {
  AlbumBench bench;
  if (bench.Root().empty()) return state.SkipWithError("no folder");
  RvFileMan files;
  files.InitDir(bench.Root().c_str());
  GameBitDepth = bd32;
  try {
    TAlbumMenu album(nullptr);
    if (!album.Init(&files)) return state.SkipWithError("no screen");
    for (auto _ : state) {
      album.Open();
      if (!album.GetLoaded(kThumbs - 1)) return state.SkipWithError("a thumbnail did not show");
    }
  } catch (const Exception& e) {
    state.SkipWithError(e.Message().c_str());
  }
  GameBitDepth = bdNone;
}

void BM_BareDecodeOfTheThumbnails(benchmark::State& state) {
  AlbumBench bench;
  if (bench.Root().empty()) return state.SkipWithError("no folder");
  std::vector<unsigned char> pixels(184 * 104 * 4);
  for (auto _ : state) {
    for (int e = 0; e < kThumbs; ++e) {
      const std::string path = (fs::path(bench.Root()) / ThumbName(e)).string();
      std::vector<unsigned char> bytes(fs::file_size(path));
      FILE* f = std::fopen(path.c_str(), "rb");
      const bool read = f && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
      if (f) std::fclose(f);
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      if (!read || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return state.SkipWithError("a thumbnail did not read");
      image.format = PNG_FORMAT_BGRA;
      if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return state.SkipWithError("a thumbnail did not decode");
      benchmark::DoNotOptimize(pixels.data());
    }
  }
}

BENCHMARK(BM_AlbumFirstShowingOfAPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDecodeOfTheThumbnails)->Unit(benchmark::kMillisecond);

}  // namespace
