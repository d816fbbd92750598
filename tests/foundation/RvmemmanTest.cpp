/*
 * Tests a memory manager that makes objects, components and zero-filled blocks, keeps a record of
 * what it hands out, and releases a pointer only when a record of the fitting kind exists.
 * Recorder binds to the manager's callbacks and collects what they report, while the probe classes
 * count live instances to show whether constructors and destructors really ran. Those counters are
 * shared by the tests and compared with absolute numbers, so a test has to bring them back to 0
 * before it ends. The last test replays random registrations on a plain list and expects the same
 * answers.
 */
#include "foundation/Rvmemman.h"

#include <gtest/gtest.h>

#include <climits>
#include <atomic>
#include <cctype>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The counter is atomic because the thread test makes and deletes probes from four threads at
// once.
struct Probe {
  static std::atomic<int> live;
  Probe() { ++live; }
  ~Probe() { --live; }
  int value = 5;
};
std::atomic<int> Probe::live{0};

class VclProbe : public TComponent {
 public:
  static int live;
  explicit VclProbe(TComponent* owner) : TComponent(owner) { ++live; }
  ~VclProbe() override { --live; }
};
int VclProbe::live = 0;

// Its own `live` hides the one of the base class. Deleting through a VclProbe pointer must lower
// both counters, which happens only if the virtual destructor of the derived class runs.
class VclDerived : public VclProbe {
 public:
  static int live;
  explicit VclDerived(TComponent* owner) : VclProbe(owner) { ++live; }
  ~VclDerived() override { --live; }
};
int VclDerived::live = 0;

// A class whose allocation yields no object.
struct NoMemory {
  // Being noexcept, this operator may return null; the new expression then skips the constructor
  // and gives a null pointer instead of throwing.
  static void* operator new(std::size_t) noexcept { return nullptr; }
  static void operator delete(void*) noexcept {}
};
class NoMemoryVcl : public TComponent {
 public:
  explicit NoMemoryVcl(TComponent* owner) : TComponent(owner) {}
  static void* operator new(std::size_t) noexcept { return nullptr; }
  static void operator delete(void*) noexcept {}
};

struct Throws {
  Throws() { throw std::runtime_error("constructor failed"); }
};

// Collects every report of a manager.
struct Recorder {
  void Error(void* sender, RvString text) {
    senders.push_back(sender);
    errors.push_back(text.c_str());
  }
  void Add(RvMemMan*, RvMemPointer r) { added.push_back(r); }
  void NotRelease(RvMemMan*, RvMemPointer r) { left.push_back(r); }

  // Binding OnError also turns on the capture of call addresses, so tests that look at CallAddress
  // depend on when this runs. The manager's destructor reports remaining records through these
  // callbacks, so a recorder declared after its manager is gone by then, and such a test must
  // release everything first.
  void BindAll(RvMemMan& m) {
    m.OnError = RvMethodCallback2<Recorder, void, void*, RvString>(this, &Recorder::Error);
    m.OnAdd = RvMethodCallback2<Recorder, void, RvMemMan*, RvMemPointer>(this, &Recorder::Add);
    m.OnNotRelease = RvMethodCallback2<Recorder, void, RvMemMan*, RvMemPointer>(this, &Recorder::NotRelease);
  }

  std::vector<void*> senders;
  std::vector<std::string> errors;
  std::vector<RvMemPointer> added;
  std::vector<RvMemPointer> left;
};

// The text with every run of eight or more lower-case hexadecimal digits
// (the "%08x" fields) written as '#'.
std::string Shape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j])) && !std::isupper(static_cast<unsigned char>(text[j]))) ++j;
    if (j - i >= 8) {
      out += '#';
      i = j;
    } else {
      // A short run is copied one character at a time and scanned again from the next one. The
      // rest of it is shorter still, so it cannot turn into a '#'; letters such as the "e" in
      // "Delete" survive this way.
      out += text[i++];
    }
  }
  return out;
}

TEST(RvMemMan, NullReleasesDoNothingAndSendNothing) {
  RvMemMan m;
  Recorder r;
  r.BindAll(m);
  // Typed variables are needed because the release calls set the caller's pointer to null and so
  // cannot take a literal. AddPtr names its type, since none can be deduced from nullptr.
  Probe* p = nullptr;
  int* block = nullptr;
  m.Delete(p);
  m.Free(block);
  RvMemDelete(&m, p);
  RvMemFree(&m, block);
  m.AddPtr<Probe>(nullptr);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.added.empty());
}

TEST(RvMemMan, ObjectsAreMadeTrackedAndDestroyed) {
  RvMemMan m;
  Recorder r;
  r.BindAll(m);
  Probe* p = m.Create<Probe>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Probe::live, 1);
  ASSERT_EQ(r.added.size(), 1u);
  // Type 1 is the record of an object the manager made itself. The tests below expect 0 for an
  // adopted object and 3 for a block.
  EXPECT_EQ(r.added[0].Type, 1);
  EXPECT_EQ(r.added[0].Pointer, p);
  EXPECT_EQ(r.added[0].Size, sizeof(Probe));
  EXPECT_NE(r.added[0].CallAddress, 0u);
  m.Delete(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Probe::live, 0);
  m.Delete(p);  // through the same variable: nothing
  EXPECT_TRUE(r.errors.empty());

  // Components through their virtual destructor, with or without an owner.
  VclProbe* base = m.CreateVCL<VclDerived>(nullptr);
  EXPECT_EQ(VclDerived::live, 1);
  // The static type is the base class, so the counters of both classes reach 0 only through the
  // virtual destructor.
  m.Delete(base);
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(VclDerived::live, 0);
  EXPECT_EQ(VclProbe::live, 0);
  EXPECT_TRUE(r.errors.empty());
}

TEST(RvMemMan, UnknownPointersAreNotReleased) {
  RvMemMan m;
  Recorder r;
  r.BindAll(m);
  Probe stack_probe;
  Probe* p = &stack_probe;
  // The probe lives on the stack and was not registered. The manager must refuse it by looking at
  // its records alone and leave the variable unchanged, because nulling is the sign of a release
  // that took place.
  m.Delete(p);
  EXPECT_EQ(p, &stack_probe);
  EXPECT_EQ(Probe::live, 1);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_TRUE(Shape(r.errors[0]) == "Pointer is not found Delete(#)") << r.errors[0];
  EXPECT_EQ(r.senders[0], &m);

  // Released already through another copy of the pointer.
  Probe* q = m.Create<Probe>();
  Probe* copy = q;
  m.Delete(q);
  // `copy` still holds the old address after q was released. The record went with the first
  // Delete, so the second finds nothing, reports it and keeps the pointer as it is.
  m.Delete(copy);
  EXPECT_NE(copy, nullptr);
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_TRUE(Shape(r.errors[1]) == "Pointer is not found Delete(#)");
}

// An object is passed to Free and a block to Delete. Both are refused with a TypeDiffers report,
// both variables keep their value and the probe stays alive, so each can still be released
// properly at the end.
TEST(RvMemMan, ReleasesOfTheWrongKindAreRefused) {
  RvMemMan m;
  Recorder r;
  r.BindAll(m);
  Probe* object = m.Create<Probe>();
  int* block = m.Alloc<int>(4);
  auto* object_as_block = reinterpret_cast<int*>(object);
  auto* block_as_object = reinterpret_cast<Probe*>(block);
  m.Free(object_as_block);
  m.Delete(block_as_object);
  EXPECT_NE(object_as_block, nullptr);
  EXPECT_NE(block_as_object, nullptr);
  EXPECT_EQ(Probe::live, 1);
  ASSERT_EQ(r.errors.size(), 2u);
  char ptr[32];
  std::snprintf(ptr, sizeof ptr, "%08lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(object)));
  // rfind with position 0 tests whether the text starts with the prefix. The first field is the
  // pointer itself; the other two are the addresses of its creation and of the refused release.
  EXPECT_EQ(r.errors[0].rfind(std::string("TypeDiffers ") + ptr + ":Create(", 0), 0u) << r.errors[0];
  EXPECT_EQ(Shape(r.errors[0]), "TypeDiffers #:Create(#) Delete(#)");
  EXPECT_TRUE(Shape(r.errors[1]) == "TypeDiffers #:Create(#) Delete(#)");
  // The kind is what counts, not the class named.
  auto* other_type = reinterpret_cast<unsigned char*>(block);
  m.Free(other_type);
  EXPECT_EQ(other_type, nullptr);
  m.Delete(object);
  EXPECT_EQ(Probe::live, 0);
}

TEST(RvMemMan, AdoptedObjectsAreReleasedOnlyByDelete) {
  RvMemMan m;
  Recorder r;
  r.BindAll(m);
  VclProbe* made_elsewhere = new VclProbe(nullptr);
  m.AddPtr(made_elsewhere);
  ASSERT_EQ(r.added.size(), 1u);
  EXPECT_EQ(r.added[0].Type, 0);
  // The size of an adopted object is recorded as 0, as the manager did not allocate it.
  EXPECT_EQ(r.added[0].Size, 0u);

  // Free would hand a new'd object to the block heap: refused.
  auto* as_block = reinterpret_cast<unsigned char*>(made_elsewhere);
  m.Free(as_block);
  EXPECT_NE(as_block, nullptr);
  EXPECT_EQ(VclProbe::live, 1);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_TRUE(Shape(r.errors[0]) == "TypeDiffers #:Create(#) Delete(#)");

  // An adopted record is released by a request of the object kind, which runs the destructor. The
  // refused Free before it left the record in place, otherwise this would report an unknown
  // pointer.
  m.Delete(made_elsewhere);
  EXPECT_EQ(made_elsewhere, nullptr);
  EXPECT_EQ(VclProbe::live, 0);
}

// Two records share one address: first a block, then an object. The oldest one alone decides, so
// an object request fails until the block record is gone, and from then on a block request fails.
// These list calls deal with records and do not free the memory, so the address of a local
// variable will do.
TEST(RvMemMan, APointerRegisteredTwiceIsReleasedOldestRecordFirst) {
  RvMemMan m;
  Recorder r;
  r.BindAll(m);
  int token = 0;
  m.AddPointerList({RvMemMan::kBlock, &token, 0x100, 4});
  m.AddPointerList({RvMemMan::kObject, &token, 0x200, 4});
  EXPECT_FALSE(m.DelPointerList({RvMemMan::kObject, &token, 0x300, 4}));  // the older is a block
  char ptr[32];
  std::snprintf(ptr, sizeof ptr, "%08lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&token)));
  // The report names the creation address of the record that refused, 0x100, and not that of the
  // younger record whose kind would have matched.
  EXPECT_EQ(r.errors.back(), std::string("TypeDiffers ") + ptr + ":Create(00000100) Delete(00000300)");
  EXPECT_TRUE(m.DelPointerList({RvMemMan::kBlock, &token, 0, 4}));
  EXPECT_FALSE(m.DelPointerList({RvMemMan::kBlock, &token, 0, 4}));  // the newer is an object
  EXPECT_TRUE(m.DelPointerList({RvMemMan::kObject, &token, 0, 4}));
  EXPECT_FALSE(m.DelPointerList({RvMemMan::kObject, &token, 0x400, 4}));
  EXPECT_EQ(r.errors.back(), "Pointer is not found Delete(00000400)");
}

TEST(RvMemMan, AllocHandsOutZeroFilledBlocks) {
  RvMemMan m;
  Recorder r;
  r.BindAll(m);
  int* p = m.Alloc<int>(1000);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0);
  ASSERT_EQ(r.added.size(), 1u);
  EXPECT_EQ(r.added[0].Type, 3);
  // Size is in bytes and not in elements: 1000 ints of 4 bytes give 4000.
  EXPECT_EQ(r.added[0].Size, 4000u);
  unsigned char* z = RvMemAllocZero(&m, 17);
  for (int i = 0; i < 17; ++i) ASSERT_EQ(z[i], 0);
  unsigned long* w = RvMemAlloc<unsigned long>(&m, 3);
  ASSERT_NE(w, nullptr);
  m.Free(p);
  RvMemFree(&m, z);
  RvMemFree(&m, w);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(z, nullptr);
  EXPECT_EQ(w, nullptr);
  EXPECT_TRUE(r.errors.empty());
}

// Counts the calls of both replacement allocators, and has to be set to 0 before each group of
// checks.
int g_alloc_calls = 0;
void* FailingAllocator(std::size_t, std::size_t) {
  ++g_alloc_calls;
  return nullptr;
}
// Hands out real zero-filled memory from calloc, so that the block made through it can be used and
// given back with Free like any other.
void* CountingAllocator(std::size_t n, std::size_t size) {
  ++g_alloc_calls;
  return std::calloc(n, size);
}

TEST(RvMemMan, FailedAndOversizedAllocationsReportAllocErrAndRegisterNothing) {
  RvMemMan m;
  Recorder r;
  r.BindAll(m);
  g_alloc_calls = 0;
  rv_memman_testing::SetBlockAllocator(&FailingAllocator);
  EXPECT_EQ(m.Alloc<int>(10), nullptr);
  EXPECT_EQ(RvMemAllocZero(&m, 10), nullptr);
  EXPECT_EQ(g_alloc_calls, 2);

  // Sizes whose byte count overflows never reach the heap.
  rv_memman_testing::SetBlockAllocator(&CountingAllocator);
  g_alloc_calls = 0;
  // The byte counts are 8 * (ULONG_MAX / 4) and 4 * ULONG_MAX, which overflow, and then twice
  // exactly 0x100000000, one more than a 32-bit size can hold. The call counter staying at 0 shows
  // that they are refused before the allocator is asked.
  EXPECT_EQ(m.Alloc<std::uint64_t>(ULONG_MAX / 4), nullptr);
  EXPECT_EQ(m.Alloc<int>(ULONG_MAX), nullptr);
  EXPECT_EQ(m.Alloc<unsigned char>(0x100000000UL), nullptr);  // beyond the 32-bit size
  EXPECT_EQ(m.Alloc<int>(0x40000000UL), nullptr);
  EXPECT_EQ(g_alloc_calls, 0);
  int* ok = m.Alloc<int>(2);
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(g_alloc_calls, 1);
  // The allocator is a global setting, so it must be put back here or later tests would allocate
  // through the counting one.
  rv_memman_testing::SetBlockAllocator(nullptr);

  // Two failures came from the allocator and four from the size check, and they are reported
  // alike. Only the successful block was added.
  ASSERT_EQ(r.errors.size(), 6u);
  for (const std::string& e : r.errors) EXPECT_TRUE(Shape(e) == "AllocErr Call(#)") << e;
  EXPECT_EQ(r.added.size(), 1u);
  m.Free(ok);
}

TEST(RvMemMan, CreateFailuresReturnNullOrPassTheExceptionOn) {
  RvMemMan m;
  Recorder r;
  r.BindAll(m);
  // Both classes give a null allocation, so no constructor runs and nothing is recorded; the two
  // ways of creating differ only in the text of the report.
  EXPECT_EQ(m.Create<NoMemory>(), nullptr);
  EXPECT_EQ(RvMemCreateVCL<NoMemoryVcl>(&m, nullptr), nullptr);
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_TRUE(Shape(r.errors[0]) == "CreateErr Call(#)");
  EXPECT_TRUE(Shape(r.errors[1]) == "CreateVCLErr Call(#)");
  // An exception from the constructor reaches the caller unchanged, and no record is left of an
  // object that was never finished.
  EXPECT_THROW(m.Create<Throws>(), std::runtime_error);
  EXPECT_TRUE(r.added.empty());
}

TEST(RvMemMan, CallSitesAreCapturedOnlyWhileOnErrorIsSet) {
  // Declared outside the inner block so that it outlives the manager, whose destructor still
  // writes to it.
  Recorder r;
  Probe* quiet = nullptr;
  std::vector<void*> order;
  {
    RvMemMan m;
    m.OnAdd = RvMethodCallback2<Recorder, void, RvMemMan*, RvMemPointer>(&r, &Recorder::Add);
    quiet = RvMemCreate<Probe>(&m);
    int* block = m.Alloc<int>(1);
    // From here on OnError is set. The two records made earlier keep the call address 0, and the
    // two made later get addresses that differ because the calls stand in different places.
    r.BindAll(m);
    Probe* loud = m.Create<Probe>();
    Probe* loud2 = m.Create<Probe>();
    ASSERT_EQ(r.added.size(), 4u);
    EXPECT_EQ(r.added[0].CallAddress, 0u);
    EXPECT_EQ(r.added[1].CallAddress, 0u);
    EXPECT_NE(r.added[2].CallAddress, 0u);
    EXPECT_NE(r.added[2].CallAddress, r.added[3].CallAddress);  // two call sites
    order = {quiet, block, loud, loud2};
    // Released behind the manager's back, so the records remain while the memory is gone. The
    // destructor may therefore report these pointers but must not follow or free them.
    delete loud;
    delete loud2;
    std::free(block);
    r.errors.clear();
  }
  // The destructor reported what was left, newest first, and freed nothing.
  ASSERT_EQ(r.left.size(), 4u);
  ASSERT_EQ(r.errors.size(), 4u);
  // The records were made as quiet, block, loud, loud2, so left[0] is loud2 and left[3] is quiet.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.left[i].Pointer, order[3 - i]);
  EXPECT_TRUE(Shape(r.errors[0]) == "NotRelease #:Call(#)");
  EXPECT_EQ(Shape(r.errors[3]), "NotRelease #:Call(#)");
  // The last report belongs to `quiet`. The 15 characters are the colon, "Call", two brackets and
  // eight zeros.
  EXPECT_EQ(r.errors[3].substr(r.errors[3].size() - 15), ":Call(00000000)") << r.errors[3];
  EXPECT_EQ(Probe::live, 1);
  delete quiet;
}

TEST(RvMemMan, DestroyingWithoutCallbacksReportsAndFreesNothing) {
  Probe* p = nullptr;
  Probe* adopted = new Probe;
  {
    RvMemMan m;
    p = m.Create<Probe>();
    m.AddPtr(adopted);
  }
  // Neither the created nor the adopted object goes down with its manager, so both have to be
  // deleted by hand here.
  EXPECT_EQ(Probe::live, 2);
  delete p;
  delete adopted;
}

struct Raiser {
  void NotRelease(RvMemMan*, RvMemPointer r) {
    ++calls;
    // Size 7 marks the record that raises. It is the middle one of three, so a count of 3 calls
    // shows that the walk went on after the exception.
    if (r.Size == 7) throw std::runtime_error("host failed");
  }
  void Add(RvMemMan*, RvMemPointer) { throw std::length_error("no room"); }
  int calls = 0;
};

TEST(RvMemMan, ExceptionsOfCallbacksAreAbsorbed) {
  Raiser raiser;
  int a = 0, b = 0, c = 0;
  {
    RvMemMan m;
    m.OnNotRelease = RvMethodCallback2<Raiser, void, RvMemMan*, RvMemPointer>(&raiser, &Raiser::NotRelease);
    m.AddPointerList({RvMemMan::kBlock, &a, 0, 1});
    m.AddPointerList({RvMemMan::kBlock, &b, 0, 7});
    m.AddPointerList({RvMemMan::kBlock, &c, 0, 1});
  }
  EXPECT_EQ(raiser.calls, 3);

  RvMemMan m;
  m.OnAdd = RvMethodCallback2<Raiser, void, RvMemMan*, RvMemPointer>(&raiser, &Raiser::Add);
  // The return value tells that the callback failed, not that the record is missing: the release
  // right after it succeeds.
  EXPECT_FALSE(m.AddPointerList({RvMemMan::kBlock, &a, 0, 1}));  // stored all the same
  EXPECT_TRUE(m.DelPointerList({RvMemMan::kBlock, &a, 0, 1}));
  Probe* p = m.Create<Probe>();
  m.Delete(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Probe::live, 0);
}

// A callback may call the manager again: the lock is recursive.
struct Reentrant {
  void Add(RvMemMan* m, RvMemPointer r) {
    // The test on Size ends the recursion: the outer block of 1 byte triggers an allocation of 2
    // bytes, whose own report comes back here and does nothing.
    if (r.Size == 1) {
      inner = m->Alloc<unsigned char>(2);
    }
  }
  unsigned char* inner = nullptr;
};

TEST(RvMemMan, CallbacksMayCallTheManager) {
  RvMemMan m;
  Reentrant re;
  m.OnAdd = RvMethodCallback2<Reentrant, void, RvMemMan*, RvMemPointer>(&re, &Reentrant::Add);
  unsigned char* outer = m.Alloc<unsigned char>(1);
  ASSERT_NE(re.inner, nullptr);
  m.Free(re.inner);
  m.Free(outer);
  EXPECT_EQ(re.inner, nullptr);
  EXPECT_EQ(outer, nullptr);
}

TEST(RvMemMan, ThreadsMakeAndReleaseAtOnce) {
  RvMemMan m;
  Recorder r;
  m.OnNotRelease = RvMethodCallback2<Recorder, void, RvMemMan*, RvMemPointer>(&r, &Recorder::NotRelease);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&m] {
      std::vector<Probe*> objects;
      std::vector<int*> blocks;
      for (int i = 0; i < 2000; ++i) {
        objects.push_back(m.Create<Probe>());
        blocks.push_back(m.Alloc<int>(3));
        // Every third round gives back the oldest object and the newest block, so releases mix
        // with creations. That happens 666 times in 2000 rounds, which leaves 1334 of each for the
        // loops at the end.
        if (i % 3 == 2) {
          m.Delete(objects.front());
          objects.erase(objects.begin());
          m.Free(blocks.back());
          blocks.pop_back();
        }
      }
      for (Probe*& p : objects) m.Delete(p);
      for (int*& b : blocks) m.Free(b);
    });
  }
  // The threads must have finished before the counter is read and before the manager they use goes
  // out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(Probe::live, 0);
}

TEST(RvMemMan, ManyLiveObjectsReleaseInEitherOrder) {
  RvMemMan m;
  std::vector<Probe*> objects;
  for (int i = 0; i < 5000; ++i) objects.push_back(m.Create<Probe>());
  for (size_t i = 0; i < objects.size(); i += 2) m.Delete(objects[i]);          // oldest first
  // Starts at 4999 and takes the odd indices, the even ones being gone already. After index 1 the
  // unsigned subtraction wraps to a huge value, which the test i < size() turns into the end of
  // the loop.
  for (size_t i = objects.size() - 1; i < objects.size(); i -= 2) m.Delete(objects[i]);  // newest first
  for (Probe* p : objects) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Probe::live, 0);
}

}  // namespace

namespace {

// The release rules on a plain list, searched from the oldest record: what
// the manager's address index must agree with.
struct ListModel {
  std::vector<RvMemPointer> records;
  bool Del(const RvMemPointer& request) {
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].Pointer != request.Pointer) continue;
      const std::uint8_t t = records[i].Type;
      // The first record with this address decides and a mismatch ends the search, even if a
      // younger one would fit. An adopted record accepts only an object request; the other kinds
      // must match exactly.
      if (t == RvMemMan::kAdopted ? request.Type != RvMemMan::kObject : t != request.Type) return false;
      records.erase(records.begin() + static_cast<long>(i));
      return true;
    }
    return false;
  }
};

TEST(RvMemMan, AgreesWithAPlainListOnRandomRegistrations) {
  static int slots[300];
  const std::uint8_t kinds[] = {RvMemMan::kAdopted, RvMemMan::kObject, RvMemMan::kBlock};
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    // The fixed seed repeats the same steps in each run. The low 8 bits are dropped because in a
    // generator of this form the lowest bits repeat after very few steps.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  Recorder r;
  ListModel model;
  {
    RvMemMan m;
    m.OnNotRelease = RvMethodCallback2<Recorder, void, RvMemMan*, RvMemPointer>(&r, &Recorder::NotRelease);
    for (int step = 0; step < 40000; ++step) {
      // Only 300 addresses serve 40000 steps, so many of them carry several records at once. The
      // step number stands in for the call address and so tells records of the same slot apart in
      // the final comparison.
      RvMemPointer rec{kinds[next() % 3], &slots[next() % 300], static_cast<std::uintptr_t>(step), 0};
      // Slightly more additions than removals are asked for, and some removals are refused, so
      // records are left for the destructor to report.
      if (next() % 100 < 52) {
        ASSERT_TRUE(m.AddPointerList(rec));
        model.records.push_back(rec);
      } else {
        rec.Type = next() % 2 ? RvMemMan::kObject : RvMemMan::kBlock;
        ASSERT_EQ(m.DelPointerList(rec), model.Del(rec)) << step;
      }
    }
  }
  // What is left comes out newest first, in registration order.
  ASSERT_EQ(r.left.size(), model.records.size());
  for (size_t i = 0; i < r.left.size(); ++i) {
    const RvMemPointer& want = model.records[model.records.size() - 1 - i];
    EXPECT_EQ(r.left[i].Pointer, want.Pointer);
    EXPECT_EQ(r.left[i].CallAddress, want.CallAddress);
    EXPECT_EQ(r.left[i].Type, want.Type);
  }
}

}  // namespace
