// The tracking memory manager. Objects and work buffers are made and released
// through its member templates; it keeps a record of every live block with
// its kind and the code address of the call that asked for it, refuses to
// release what it does not hold (or holds as another kind), sets the caller's
// pointer to null after a release, and reports failures, refused releases and
// blocks still live at its end through optional callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "foundation/Rvcallback.h"
#include "foundation/Rvstring.h"
#include "platform/Component.h"

// One tracked block.
struct RvMemPointer {
  std::uint8_t Type;  // 0 adopted (AddPtr), 1 object (Create, CreateVCL), 3 block (Alloc)
  void* Pointer;
  // Code address of the registering call (of the releasing call in a release
  // request); 0 when not captured. Addresses are 64-bit here.
  std::uintptr_t CallAddress;
  std::uint32_t Size;  // bytes of an Alloc block, sizeof(T) for objects, 0 when adopted
};

class RvMemMan;

namespace rv_memman_testing {
// The heap the blocks of Alloc come from (calloc by default); tests put in a
// failing one. Null restores the default.
using BlockAllocator = void* (*)(std::size_t count, std::size_t size);
void SetBlockAllocator(BlockAllocator allocator);
}  // namespace rv_memman_testing

class RvMemMan {
 public:
  enum : std::uint8_t { kAdopted = 0, kObject = 1, kBlock = 3 };

  RvMemMan();
  ~RvMemMan();
  RvMemMan(const RvMemMan&) = delete;
  RvMemMan& operator=(const RvMemMan&) = delete;

  bool AddPointerList(RvMemPointer record);
  bool DelPointerList(RvMemPointer request);

  // A zero-filled block of count elements, or null. A count whose size in
  // bytes does not fit the record's 32-bit size is refused like a failed
  // allocation.
  template <class T>
  __attribute__((noinline)) T* Alloc(unsigned long count) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    const std::uintptr_t site = CallSite(__builtin_return_address(0));
    std::size_t bytes = 0;
    void* p = nullptr;
    if (!__builtin_mul_overflow(static_cast<std::size_t>(count), sizeof(T), &bytes) &&
        bytes <= std::numeric_limits<std::uint32_t>::max()) {
      p = AllocBlock(bytes);
    }
    if (!p) {
      Report("AllocErr Call(%08lx)", site);
      return nullptr;
    }
    AddPointerList({kBlock, p, site, static_cast<std::uint32_t>(bytes)});
    return static_cast<T*>(p);
  }

  template <class T>
  __attribute__((noinline)) void Free(T*& p) {
    const std::uintptr_t site = CallSite(__builtin_return_address(0));
    if (!p) return;
    if (!DelPointerList({kBlock, Untyped(p), site, SizeOf<T>()})) return;
    std::free(Untyped(p));
    p = nullptr;
  }

  // A new T made with its default constructor, or null when the allocation
  // yields none; exceptions of new and of the constructor pass through.
  template <class T>
  __attribute__((noinline)) T* Create() {
    const std::uintptr_t site = CallSite(__builtin_return_address(0));
    T* p = new T();
    if (!p) {
      Report("CreateErr Call(%08lx)", site);
      return nullptr;
    }
    AddPointerList({kObject, Untyped(p), site, SizeOf<T>()});
    return p;
  }

  // A new component made with its owner constructor (owner may be null).
  template <class T>
  __attribute__((noinline)) T* CreateVCL(TComponent* owner) {
    const std::uintptr_t site = CallSite(__builtin_return_address(0));
    T* p = new T(owner);
    if (!p) {
      Report("CreateVCLErr Call(%08lx)", site);
      return nullptr;
    }
    AddPointerList({kObject, Untyped(p), site, SizeOf<T>()});
    return p;
  }

  template <class T>
  __attribute__((noinline)) void Delete(T*& p) {
    const std::uintptr_t site = CallSite(__builtin_return_address(0));
    if (!p) return;
    if (!DelPointerList({kObject, Untyped(p), site, SizeOf<T>()})) return;
    delete p;
    p = nullptr;
  }

  // Adopts an object that another class's factory made; Delete destroys it.
  template <class T>
  __attribute__((noinline)) void AddPtr(T* p) {
    const std::uintptr_t site = CallSite(__builtin_return_address(0));
    if (!p) return;
    AddPointerList({kAdopted, Untyped(p), site, 0});
  }

  RvBaseCallback2<void, void*, RvString> OnError;
  RvBaseCallback2<void, RvMemMan*, RvMemPointer> OnAdd;
  RvBaseCallback2<void, RvMemMan*, RvMemPointer> OnNotRelease;

 private:
  // A record in the order of registration, and in the chain of the records
  // of the same pointer, oldest first.
  struct Entry {
    RvMemPointer record;
    Entry* older;
    Entry* newer;
    Entry* next_same;
  };

  std::uintptr_t CallSite(const void* return_address) const {
    // The return address minus the length of a near call: the call itself.
    return OnError.IsValid() ? reinterpret_cast<std::uintptr_t>(return_address) - 5 : 0;
  }
  template <class T>
  static void* Untyped(T* p) {
    return const_cast<void*>(static_cast<const volatile void*>(p));
  }
  template <class T>
  static std::uint32_t SizeOf() {
    return sizeof(T) <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(sizeof(T))
                                                                  : std::numeric_limits<std::uint32_t>::max();
  }
  // The index by address: open addressing with linear probing; a slot
  // whose `oldest` is null is free.
  struct Slot {
    const void* key;
    Entry* oldest;
  };

  static void* AllocBlock(std::size_t bytes);
  void Report(const char* format, std::uintptr_t site);
  void Unlink(Entry* e);
  Entry* NewEntry();
  void FreeEntry(Entry* e);
  std::size_t Home(const void* key) const;
  Slot* FindSlot(const void* key);
  void Index(Entry* e);  // may raise std::bad_alloc, changing nothing
  void EraseSlot(Slot* slot);

  std::recursive_mutex lock_;
  // PointerList: the live records, oldest first, with an index by address
  // so that a release does not search the whole list.
  Entry* oldest_ = nullptr;
  Entry* newest_ = nullptr;
  std::vector<Slot> slots_;  // a power of two in size, at most half used
  std::size_t used_ = 0;
  Entry* spare_ = nullptr;  // released records kept for reuse
  std::size_t spare_count_ = 0;
};

// The game's manager; null until the main window makes it and after it is gone.
extern RvMemMan* MemMan;

template <class T>
T* RvMemAlloc(RvMemMan* m, unsigned long count) {
  return m->Alloc<T>(count);
}
inline unsigned char* RvMemAllocZero(RvMemMan* m, unsigned long count) {
  unsigned char* p = m->Alloc<unsigned char>(count);
  if (p) std::memset(p, 0, count);
  return p;
}
template <class T>
T* RvMemCreate(RvMemMan* m) {
  return m->Create<T>();
}
template <class T>
T* RvMemCreateVCL(RvMemMan* m, TComponent* owner) {
  return m->CreateVCL<T>(owner);
}
template <class T>
void RvMemDelete(RvMemMan* m, T*& p) {
  if (p) m->Delete<T>(p);
}
template <class T>
void RvMemFree(RvMemMan* m, T*& p) {
  if (p) m->Free<T>(p);
}
