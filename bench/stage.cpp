// The stage's two costly steps, each beside the work it cannot beat:
// - a whole redraw of a background with nine 400 x 500 sprites blended
//   through their alpha, beside memcpy of the same bytes (the background
//   once, each sprite's area once);
// - a change of tone (evening to night and back), which loads and bakes the
//   nine sprites anew, beside bare libpng decodes of the nine pictures;
// - a rain frame: a background, three 400 x 500 alpha sprites and rain at
//   level 4 (drops flickering every two ticks), stepped and then composed
//   by the rain's dirty rectangles, beside the same step composed whole,
//   and the whole frame beside memcpy of the bytes it touches.
// The stage reads generated data from a temporary folder, as the game reads
// its folders beside the program.
#include <benchmark/benchmark.h>

#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"
#include "screens/Ustage.h"
#include "support/StageData.h"

namespace {

double Least(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

constexpr int kSprites = 9;

// One memory manager for every scene; it outlives them.
RvMemMan& BenchMem() {
  static RvMemMan mem;
  return mem;
}
constexpr int kSpriteW = 400;
constexpr int kSpriteH = 500;

// The data folder, the game's memory manager and a stage showing a
// background and `sprites` sprites (in slots 0.., or 2, 3 and 4 for three)
// under `weather`; made once for the program.
class Scene {
 public:
  explicit Scene(int sprites = kSprites, int weather = 0) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    stagedata::Folders folders(root_);
    folders.WriteBG("bg040.png", stagedata::Png(1024, 576, [](int x, int y) {
                      return static_cast<std::uint32_t>(x * 3 + y) << 8 |
                             static_cast<std::uint32_t>(y);
                    }));
    for (int id = 1; id <= sprites; ++id) {
      pictures_.push_back(stagedata::Sprite(id, kSpriteW, kSpriteH));
      folders.WriteChar(stagedata::SpriteName(id), pictures_.back());
    }
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    MemMan = &BenchMem();
    GameBitDepth = bd32;
    data_.InitDir(folders.DataFolder().string().c_str());
    stage_ = std::make_unique<TStageUnit>(nullptr);
    if (!stage_->Init(&data_)) std::abort();
    stage_->Clear();
    TAvgCharTable table;
    const int first = sprites == 3 ? 2 : 0;
    for (int i = 0; i < sprites; ++i) table.FShowId[first + i] = i + 1;
    stage_->SetCharTable(&table);
    stage_->SetBG(40);
    stage_->SetDayTime(1);
    stage_->SetWeather(weather);
    stage_->SetRainLevel(4);
    stage_->ChangeStage(0);
  }
  ~Scene() {
    stage_.reset();
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
    std::filesystem::remove_all(root_, ec);
  }

  TStageUnit& Stage() { return *stage_; }
  const std::vector<stagedata::Bytes>& Pictures() const { return pictures_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path saved_;
  RvFileMan data_;
  std::unique_ptr<TStageUnit> stage_;
  std::vector<stagedata::Bytes> pictures_;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

Scene& RainScene() {
  static Scene scene(3, 2);
  return scene;
}

void BM_RedrawStage(benchmark::State& state) {
  TStageUnit& s = TheScene().Stage();
  for (auto _ : state) {
    s.RedrawStage();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (1024 * 576 + kSprites * kSpriteW * kSpriteH) * 4);
}
BENCHMARK(BM_RedrawStage)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

// The same bytes copied: the background once, each sprite's area once.
void BM_RedrawStageMemcpy(benchmark::State& state) {
  const std::size_t back = 1024 * 576 * 4, sprite = kSpriteW * kSpriteH * 4;
  std::vector<unsigned char> from(back + kSprites * sprite, 1), to(back + kSprites * sprite);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), back);
    for (int i = 0; i < kSprites; ++i)
      std::memcpy(to.data() + back + i * sprite, from.data() + back + i * sprite, sprite);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(to.size()));
}
BENCHMARK(BM_RedrawStageMemcpy)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

// Evening and night have other tones, so every change loads and bakes the
// nine sprites and redraws the stage.
void BM_ChangeStageTone(benchmark::State& state) {
  TStageUnit& s = TheScene().Stage();
  int dayTime = 1;
  for (auto _ : state) {
    dayTime = 3 - dayTime;
    s.SetDayTime(dayTime);
    s.ChangeStage(0);
  }
}
BENCHMARK(BM_ChangeStageTone)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

// libpng's simplified reader: the nine pictures into RGBA rows of their own.
void BM_ChangeStageBarePngDecodes(benchmark::State& state) {
  const std::vector<stagedata::Bytes>& pictures = TheScene().Pictures();
  for (auto _ : state) {
    for (const stagedata::Bytes& file : pictures) {
      png_image image;
      std::memset(&image, 0, sizeof image);
      image.version = PNG_IMAGE_VERSION;
      if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) std::abort();
      image.format = PNG_FORMAT_BGRA;
      std::unique_ptr<unsigned char[]> rows(new unsigned char[PNG_IMAGE_SIZE(image)]);
      if (!png_image_finish_read(&image, nullptr, rows.get(), 0, nullptr)) std::abort();
      benchmark::DoNotOptimize(rows.get());
    }
  }
}
BENCHMARK(BM_ChangeStageBarePngDecodes)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Least);

// One rain step (the drops placed anew), composed by the dirty rectangles
// of layer 1: the old and new boxes of each drawn drop. The counter
// area_share is the part of the stage those rectangles cover.
void BM_RainFrameRect(benchmark::State& state) {
  TStageUnit& s = RainScene().Stage();
  if (s.BG(0).weatherType != 1) {
    state.SkipWithError("no rain");
    return;
  }
  double area = 0;
  {
    s.StepWeather(2, 0);
    RvRectSet dirty;
    s.BGPanel->GetModifiedRectSet(&dirty);
    for (const RvRect& r : dirty) area += static_cast<double>(r.Width()) * r.Height();
    s.RedrawStageRect();
  }
  for (auto _ : state) {
    s.StepWeather(2, 0);
    s.RedrawStageRect();
    benchmark::ClobberMemory();
  }
  state.counters["area_share"] = area / (1024.0 * 576.0);
}
BENCHMARK(BM_RainFrameRect)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

// The same step composed whole.
void BM_RainFrameWhole(benchmark::State& state) {
  TStageUnit& s = RainScene().Stage();
  for (auto _ : state) {
    s.StepWeather(2, 0);
    s.RedrawStage();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 3 * 1024 * 576 * 4);
}
BENCHMARK(BM_RainFrameWhole)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

// What a whole frame cannot beat: three stage-sized copies.
void BM_RainFrameMemcpy(benchmark::State& state) {
  const std::size_t bytes = 1024 * 576 * 4;
  std::vector<unsigned char> from(3 * bytes, 1), to(3 * bytes);
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) std::memcpy(to.data() + i * bytes, from.data() + i * bytes, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(to.size()));
}
BENCHMARK(BM_RainFrameMemcpy)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

}  // namespace
