// Copying and destroying string handles against shared_ptr copies, on one
// thread and on three threads that copy the same string at once.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "foundation/Rvstring.h"

namespace {

const RvString& SharedRv() {
  static const RvString s("a text that the game copies often");
  return s;
}

const std::shared_ptr<std::string>& SharedPtr() {
  static const auto p = std::make_shared<std::string>("a text that the game copies often");
  return p;
}

void BM_RvStringCopy(benchmark::State& state) {
  const RvString& s = SharedRv();
  for (auto _ : state) {
    RvString copy(s);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_RvStringCopy)->Threads(1)->Threads(3)->UseRealTime();

void BM_SharedPtrCopy(benchmark::State& state) {
  const std::shared_ptr<std::string>& p = SharedPtr();
  for (auto _ : state) {
    std::shared_ptr<std::string> copy(p);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SharedPtrCopy)->Threads(1)->Threads(3)->UseRealTime();

// Each thread copies a string of its own: no shared cache line.
void BM_RvStringCopyOwn(benchmark::State& state) {
  const RvString s("a text of this thread");
  for (auto _ : state) {
    RvString copy(s);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_RvStringCopyOwn)->Threads(1)->Threads(3)->UseRealTime();

void BM_SharedPtrCopyOwn(benchmark::State& state) {
  const auto p = std::make_shared<std::string>("a text of this thread");
  for (auto _ : state) {
    std::shared_ptr<std::string> copy(p);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SharedPtrCopyOwn)->Threads(1)->Threads(3)->UseRealTime();

// Making and freeing a record: what a changed copy or a new text costs.
void BM_RvStringCreate(benchmark::State& state) {
  for (auto _ : state) {
    RvString s("short text");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_RvStringCreate)->Threads(1)->Threads(3)->UseRealTime();

void BM_RvStringFormat(benchmark::State& state) {
  for (auto _ : state) {
    RvString s;
    s.sprintf("Velda%02d.sav", 7);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_RvStringFormat)->Threads(1)->Threads(3)->UseRealTime();

}  // namespace
