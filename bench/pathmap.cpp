// Resolving a name from data inside a folder-mode archive: the exact name
// costs one lstat, a name in another case a look-up in the folder's kept
// names (a scan of the folder the first time). Voice folders hold thousands
// of files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/Pathmap.h"

namespace {

// A folder of n files "ev00000.ogg".. made once per size, removed at exit.
class Folders {
 public:
  ~Folders() {
    std::error_code ec;
    for (auto& [n, path] : made_) std::filesystem::remove_all(path, ec);
  }
  const std::string& Get(int n) {
    auto it = made_.find(n);
    if (it != made_.end()) return it->second;
    std::string pattern = (std::filesystem::temp_directory_path() / "vnbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    for (int i = 0; i < n; ++i) std::ofstream(pattern + "/" + Name(i));
    // An archive folder has not changed for a while; its names may be kept.
    std::filesystem::last_write_time(
        pattern, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    return made_[n] = pattern;
  }
  static std::string Name(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "ev%05d.ogg", i);
    return buf;
  }

 private:
  std::map<int, std::string> made_;
};

Folders& TheFolders() {
  static Folders f;
  return f;
}

void BM_ResolveExactCase(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& folder = TheFolders().Get(n);
  const std::string name = Folders::Name(n / 2);
  for (auto _ : state) benchmark::DoNotOptimize(platform::ResolveDataName(folder, name));
}
BENCHMARK(BM_ResolveExactCase)->Arg(100)->Arg(5000);

void BM_ResolveOtherCase(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& folder = TheFolders().Get(n);
  const std::string name = "EV" + Folders::Name(n / 2).substr(2, 5) + ".OGG";
  for (auto _ : state) benchmark::DoNotOptimize(platform::ResolveDataName(folder, name));
}
BENCHMARK(BM_ResolveOtherCase)->Arg(100)->Arg(5000);

}  // namespace
