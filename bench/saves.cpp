// Saves, into a temporary folder beside this program (on the build disk, not
// in memory):
// - SaveGame with the save screen's thumbnail, end to end from a 1024 x 576
//   frame (thumbnail, image, fresh file, fsync, rename), against a bare
//   ReplaceFileContents of the same byte count into the same folder: the
//   disk's own part. Goals: under 30 ms, and under 3 ms above the bare
//   replace.
// - The first showing of a page of the save screen, 8 x ReadSlotSaveFile
//   with the thumbnails, against 8 bare decodes of the same images from
//   memory. Goal: within 1.3 x. Beside them, the save screen's own first
//   showing of that page (the eight files read, their dates, titles and
//   thumbnails put into the slot pictures and texts).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "archive/Rvrange.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"
#include "game/Gamesave.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Luscale.h"
#include "platform/Codepage.h"
#include "platform/Exception.h"
#include "platform/Replacefile.h"
#include "screens/Usavemenu.h"
#include "support/SavemenuSlots.h"

namespace {

namespace fs = std::filesystem;

// The per-user folder under a fresh folder beside the program, with the
// game's memory manager and a state in the middle of a game.
class SaveBench {
 public:
  SaveBench() {
    std::string pattern =
        (fs::read_symlink("/proc/self/exe").parent_path() / "saves-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    MemMan = &manager_;
    folder_ = platform::Utf16ToUtf8(GetUserFolder().c_wstr());
    GameStat = TGameStat();
    for (int i = 0; i < 64; ++i) GameStat.SetVar(i, i * 37);
    GameStat.SetSceneName("scene_04");
    for (int line = 0; line < 400; ++line) {
      GameStat.AppendPageText(
          ("backlog line " + std::to_string(line) + " of the story so far").c_str());
      GameStat.NewPageLine();
    }
    GameStatBackup = GameStat;
  }
  ~SaveBench() {
    MemMan = nullptr;
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  bool Ready() const { return !root_.empty() && !folder_.empty(); }
  const std::string& Folder() const { return folder_; }

 private:
  std::string root_;
  std::string folder_;
  RvMemMan manager_;
};

// A frame the way a scene looks to the coder: smooth shading with grain.
std::unique_ptr<TLuRGBBits> Frame(std::uint32_t seed) {
  auto b = std::make_unique<TLuRGBBits>(nullptr);
  b->SetPixFormat(pf32_888);
  b->Resize(1024, 576);
  b->Create();
  std::mt19937 rng(seed);
  b->Lock();
  for (int y = 0; y < 576; ++y) {
    unsigned char* row = b->Bits() + static_cast<std::ptrdiff_t>(y) * b->Pitch();
    for (int x = 0; x < 1024; ++x) {
      row[4 * x + 0] = static_cast<unsigned char>(x / 5 + rng() % 24);
      row[4 * x + 1] = static_cast<unsigned char>(y / 3 + rng() % 24);
      row[4 * x + 2] = static_cast<unsigned char>((x + y) / 7 + rng() % 24);
      row[4 * x + 3] = 0;
    }
  }
  b->Unlock();
  return b;
}

void BM_SaveGameFromFrame(benchmark::State& state) {
  SaveBench bench;
  if (!bench.Ready()) return state.SkipWithError("no folder for the saves");
  const auto frame = Frame(1);
  for (auto _ : state) {
    TLuRGBBits* thumbnail = MakeThumbnail(frame.get());
    const bool saved = SaveGame(1, thumbnail);
    RvMemDelete(MemMan, thumbnail);
    if (!saved) return state.SkipWithError("SaveGame failed");
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(bench.Folder() + "Velda01.sav"));
}

void BM_BareReplaceOfTheSameSize(benchmark::State& state) {
  SaveBench bench;
  if (!bench.Ready()) return state.SkipWithError("no folder for the saves");
  const auto frame = Frame(1);
  TLuRGBBits* thumbnail = MakeThumbnail(frame.get());
  const bool saved = SaveGame(1, thumbnail);
  RvMemDelete(MemMan, thumbnail);
  if (!saved) return state.SkipWithError("SaveGame failed");
  const std::string bytes(fs::file_size(bench.Folder() + "Velda01.sav"), 'x');
  const std::string path = bench.Folder() + "bare.bin";
  for (auto _ : state) {
    if (!platform::ReplaceFileContents(path, bytes)) return state.SkipWithError("replace failed");
  }
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

// Eight slots saved from different frames, as a page of the save screen.
bool SavePage() {
  for (int slot = 1; slot <= 8; ++slot) {
    const auto frame = Frame(static_cast<std::uint32_t>(slot));
    TLuRGBBits* thumbnail = MakeThumbnail(frame.get());
    const bool saved = SaveGame(slot, thumbnail);
    RvMemDelete(MemMan, thumbnail);
    if (!saved) return false;
  }
  return true;
}

void BM_ReadSlotPage(benchmark::State& state) {
  SaveBench bench;
  if (!bench.Ready() || !SavePage()) return state.SkipWithError("the page was not saved");
  auto record = std::make_unique<TGameStat>();
  for (auto _ : state) {
    for (int slot = 1; slot <= 8; ++slot) {
      unsigned char* extra = nullptr;
      int size = 0;
      if (!ReadSlotSaveFile(slot, record.get(), nullptr, &extra, &size))
        return state.SkipWithError("a slot did not read");
      benchmark::DoNotOptimize(extra);
      RvMemFree(MemMan, extra);
    }
  }
}

void BM_BareDecodeOfThePage(benchmark::State& state) {
  SaveBench bench;
  if (!bench.Ready() || !SavePage()) return state.SkipWithError("the page was not saved");
  std::vector<std::vector<unsigned char>> files;
  for (int slot = 1; slot <= 8; ++slot) {
    const std::string path = bench.Folder() + "Velda0" + std::to_string(slot) + ".sav";
    std::vector<unsigned char> bytes(fs::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
      return state.SkipWithError("a slot did not read");
    std::fclose(f);
    files.push_back(std::move(bytes));
  }
  std::vector<unsigned char> block(SlotBlockSize);
  for (auto _ : state) {
    for (const auto& file : files) {
      RvRangeDecode decoder;
      if (!decoder.Create() || !decoder.Decode(file.data() + 8, block.data(),
                                               static_cast<int>(file.size()) - 8, SlotBlockSize))
        return state.SkipWithError("a decode failed");
      benchmark::DoNotOptimize(block.data());
    }
  }
}

void BM_SaveScreenFirstShowingOfAPage(benchmark::State& state) {
  SaveBench bench;
  if (!bench.Ready() || !SavePage()) return state.SkipWithError("the page was not saved");
  const std::string pictures = bench.Folder() + "pictures";
  testsupport::WriteSaveMenuPictures(pictures);
  RvFileMan files;
  files.InitDir(pictures.c_str());
  GameBitDepth = bd32;
  TSaveMenu::ForgetPageForTesting();
  try {
    TSaveMenu menu(nullptr);
    if (!menu.Init(&files) || !menu.Open(1, nullptr)) return state.SkipWithError("no screen");
    menu.ShowPage(0);
    for (auto _ : state) {
      menu.ClearSlotInfo();
      menu.ShowPage(0);
      if (!menu.HasPicture(7)) return state.SkipWithError("a slot did not show");
    }
  } catch (const Exception& e) {
    state.SkipWithError(e.Message().c_str());
  }
  GameBitDepth = bdNone;
}

BENCHMARK(BM_SaveGameFromFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareReplaceOfTheSameSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadSlotPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDecodeOfThePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveScreenFirstShowingOfAPage)->Unit(benchmark::kMillisecond);

}  // namespace
