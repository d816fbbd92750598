// Loading game data through the file manager: a file-backed archive of
// 5,000 entries against the same files in a folder. Lookups are measured
// against a std::unordered_map of the same names, stored loads against the
// folder, and decoded loads with and without the memory stream sized up
// front.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/Rvfileman.h"
#include "archive/Rvpack.h"
#include "tests/support/CodecData.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 5000;
constexpr int kTessary = 300;  // entries 0.. are Tessary, then Pavolin, then stored
constexpr int kPavolin = 150;

struct Big {
  const char* name;
  int size;
  int mode;
};
// Single entries of known size and kind for the load benchmarks.
const Big kBig[] = {
    {"stored4k.bin", 4096, 0},     {"stored64k.bin", 65536, 0},   {"stored1m.bin", 1 << 20, 0},
    {"tessary1m.txt", 1 << 20, 1}, {"pavolin1m.txt", 1 << 20, 2},
};

std::string EntryName(int i) {
  static const char* const kExt[] = {"png", "ogg", "csv", "dat", "txt"};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%04d.%s",
                i % 3 == 0   ? "Ev"
                : i % 3 == 1 ? "bg"
                             : "Chr",
                i, kExt[i % 5]);
  return buf;
}

// The archive and the folder, made once and removed at exit.
class Data {
 public:
  Data() {
    std::string pattern = (fs::temp_directory_path() / "vnbench-pack-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    folder_ = root_ + "/Data_Pak";
    fs::create_directories(folder_);
    codecdata::Prng r(7);
    for (int i = 0; i < kEntries; ++i) {
      const std::size_t n = 512 + r.Below(15 * 1024);
      const codecdata::Bytes b =
          i < kTessary + kPavolin ? codecdata::EnglishText(n, i) : codecdata::Random(n, i);
      Write(EntryName(i), b);
      names_.push_back(EntryName(i));
    }
    for (const Big& b : kBig) {
      Write(b.name,
            b.mode == 0 ? codecdata::Random(b.size, 99) : codecdata::EnglishText(b.size, 98));
    }
    RvPack pack;
    pack.SetReadOnly(false);
    pack_ = root_ + "/Data.pak";
    if (!pack.NewPack(pack_.c_str())) std::abort();
    for (int i = 0; i < kEntries; ++i) {
      const int mode = i < kTessary ? 1 : i < kTessary + kPavolin ? 2 : 0;
      if (!pack.AddFile(names_[i].c_str(), (folder_ + "/" + names_[i]).c_str(), mode, true))
        std::abort();
    }
    for (const Big& b : kBig) {
      if (!pack.AddFile(b.name, (folder_ + "/" + b.name).c_str(), b.mode, true)) std::abort();
    }
    if (!pack.EndPack()) std::abort();
    // An archive folder has not changed for a while; its names may be kept.
    fs::last_write_time(folder_, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  ~Data() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const std::string& pack() const { return pack_; }
  const std::string& folder() const { return folder_; }
  const std::vector<std::string>& names() const { return names_; }

 private:
  void Write(const std::string& name, const codecdata::Bytes& b) const {
    std::ofstream(folder_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  std::string root_;
  std::string folder_;
  std::string pack_;
  std::vector<std::string> names_;
};

Data& TheData() {
  static Data d;
  return d;
}

// The names in a shuffled order, asked for in another case half the time.
std::vector<std::string> Queries() {
  std::vector<std::string> q = TheData().names();
  std::mt19937 g(3);
  std::shuffle(q.begin(), q.end(), g);
  for (std::size_t i = 0; i < q.size(); i += 2) {
    for (char& c : q[i]) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return q;
}

void BM_PackLookup(benchmark::State& state) {
  RvPack pack;
  if (!pack.OpenPack(TheData().pack().c_str())) std::abort();
  const std::vector<std::string> q = Queries();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pack.CheckFileName(q[i].c_str()));
    if (++i == q.size()) i = 0;
  }
}
BENCHMARK(BM_PackLookup);

// The bar: an exact-case hash map of the same names (no case folding).
void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  const std::vector<std::string>& names = TheData().names();
  for (std::size_t n = 0; n < names.size(); ++n) map.emplace(names[n], static_cast<int>(n));
  std::vector<std::string> q = names;
  std::mt19937 g(3);
  std::shuffle(q.begin(), q.end(), g);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(q[i]));
    if (++i == q.size()) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapLookup);

void LoadLoop(benchmark::State& state, RvFileMan& fm, const char* name) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    RvMemoryStream* s = fm.Load(name);
    if (s == nullptr) std::abort();
    bytes += s->GetSize();
    fm.Release(s);
  }
  state.SetBytesProcessed(bytes);
}

void BM_PackLoad(benchmark::State& state) {
  RvFileMan fm;
  if (!fm.InitPack(RvString(TheData().pack().c_str()))) std::abort();
  LoadLoop(state, fm, kBig[state.range(0)].name);
}
void BM_FolderLoad(benchmark::State& state) {
  RvFileMan fm;
  fm.InitDir(RvString(TheData().folder().c_str()));
  LoadLoop(state, fm, kBig[state.range(0)].name);
}
// Stored 4 KiB, 64 KiB, 1 MiB; then the two coded 1 MiB entries.
BENCHMARK(BM_PackLoad)->DenseRange(0, 4)->ArgName("entry");
BENCHMARK(BM_FolderLoad)->DenseRange(0, 2)->ArgName("entry");

// Every entry once, in a shuffled order, round and round: lookup, read and
// decode as the game's loader sees them.
void LoadEveryEntry(benchmark::State& state, RvFileMan& fm) {
  const std::vector<std::string> q = Queries();
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    RvMemoryStream* s = fm.Load(q[i].c_str());
    if (s == nullptr) std::abort();
    bytes += s->GetSize();
    fm.Release(s);
    if (++i == q.size()) i = 0;
  }
  state.SetBytesProcessed(bytes);
}

void BM_PackLoadAll(benchmark::State& state) {
  RvFileMan fm;
  if (!fm.InitPack(RvString(TheData().pack().c_str()))) std::abort();
  LoadEveryEntry(state, fm);
}
BENCHMARK(BM_PackLoadAll);

void BM_FolderLoadAll(benchmark::State& state) {
  RvFileMan fm;
  fm.InitDir(RvString(TheData().folder().c_str()));
  LoadEveryEntry(state, fm);
}
BENCHMARK(BM_FolderLoadAll);

// A coded entry decoded into a memory stream that grows as the decoder
// writes (8 KiB steps), against the loader's stream sized up front.
void BM_DecodeIntoGrowingStream(benchmark::State& state) {
  RvPack pack;
  if (!pack.OpenPack(TheData().pack().c_str())) std::abort();
  const char* name = kBig[state.range(0)].name;
  RvMemoryStream raw;
  if (!pack.RvfopenToStream(&raw, name, false)) std::abort();
  const int size = pack.GetFileSize(pack.CheckFileName(name));
  const int type = pack.GetFileComp(pack.CheckFileName(name)) == 1 ? 0 : 1;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    raw.Seek(0, RvSeekBegin);
    RvMemoryStream out;
    RvCompStream comp;
    if (!comp.DecodeBuffer(&raw, static_cast<int>(raw.GetSize()), &out, size, type)) std::abort();
    bytes += size;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeIntoGrowingStream)->DenseRange(3, 4)->ArgName("entry");

}  // namespace
