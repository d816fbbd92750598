// Making and releasing many live objects through the tracking manager, oldest
// first (FIFO) and newest first (LIFO), against plain new and delete.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/Rvmemman.h"

namespace {

// Two ints and a pointer, small and cheap to construct, so the time measured is mostly the
// bookkeeping around each object.
struct Obj {
  int a = 0;
  int b = 0;
  void* c = nullptr;
};

void BM_MemManFifo(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  // One manager serves all iterations; each round deletes everything it created, so the number of
  // live objects peaks at n and never accumulates.
  RvMemMan m;
  std::vector<Obj*> objects(n);
  for (auto _ : state) {
    for (auto& p : objects) p = m.Create<Obj>();
    for (auto& p : objects) m.Delete(p);
  }
  // One item is a create and delete pair: 10 iterations at n = 1000 count as 10,000, which makes
  // rates comparable across sizes.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MemManFifo)->Arg(1000)->Arg(10000);

void BM_MemManLifo(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  RvMemMan m;
  std::vector<Obj*> objects(n);
  for (auto _ : state) {
    for (auto& p : objects) p = m.Create<Obj>();
    // The test precedes the decrement, so for n = 1000 the body sees 999 down to 0 and the
    // unsigned index is never used wrapped.
    for (size_t i = n; i-- > 0;) m.Delete(objects[i]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MemManLifo)->Arg(1000)->Arg(10000);

void BM_NewDeleteFifo(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<Obj*> objects(n);
  for (auto _ : state) {
    for (auto& p : objects) p = new Obj();
    for (auto& p : objects) delete p;
    // A compiler barrier: memory counts as read and written here, which limits optimisation across
    // rounds.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_NewDeleteFifo)->Arg(1000)->Arg(10000);

void BM_NewDeleteLifo(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<Obj*> objects(n);
  for (auto _ : state) {
    for (auto& p : objects) p = new Obj();
    for (size_t i = n; i-- > 0;) delete objects[i];
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_NewDeleteLifo)->Arg(1000)->Arg(10000);

void BM_MemManAllocFree(benchmark::State& state) {
  RvMemMan m;
  for (auto _ : state) {
    // Only one block is live at a time, unlike the runs above.
    unsigned char* p = m.Alloc<unsigned char>(64);
    m.Free(p);
  }
}
BENCHMARK(BM_MemManAllocFree);

}  // namespace
