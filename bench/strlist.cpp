// Line lists and marked tables as the game loads them: appending many lines
// one by one (each Add keeps the line index whole), and reading a table of a
// thousand rows.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/Rvcsvread.h"
#include "foundation/Rvstream.h"
#include "foundation/Rvstrlist.h"

namespace {

void BM_StringListAdd(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const RvString line("\x82\xa0\x82\xa2 a line of a glossary entry");
  for (auto _ : state) {
    RvStringList list;
    for (int i = 0; i < lines; ++i) list.Add(line);
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_StringListAdd)->Arg(1000)->Arg(10000);

void BM_CsvRead(benchmark::State& state) {
  std::string table = "Name,#Id,#File,Note,#Size\r\n";
  for (int i = 0; i < 1000; ++i) {
    table += "#," + std::to_string(i) + ",\"pic" + std::to_string(i) + ",a.png\",note," +
             std::to_string(i * 7) + "\r\n";
  }
  for (auto _ : state) {
    RvMemoryStream stream(table.data(), static_cast<int>(table.size()));
    RvCsvRead csv;
    benchmark::DoNotOptimize(csv.Read(&stream));
    int sum = 0;
    for (int y = 0; y < csv.GetSizeY(); ++y) sum += csv.GetValue(2, y);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(table.size()));
}
BENCHMARK(BM_CsvRead);

}  // namespace
