/*
 * Keeps a record of each registered pointer in two structures at once: a linked list in order of
 * registration, and a hash table by address whose slots head a chain of records for the same
 * pointer. AddPointerList enters a record in both; DelPointerList looks it up, checks its kind and
 * unlinks it, and its result tells the header's templates whether to release the memory. Both hold
 * one recursive mutex even while callbacks run, so a callback may call them again on the same
 * thread.
 */
#include "foundation/Rvmemman.h"

#include <algorithm>
#include <atomic>
#include <exception>

RvMemMan* MemMan = nullptr;

namespace {

// Relaxed order is enough, since only the pointer itself passes between threads.
std::atomic<rv_memman_testing::BlockAllocator> g_block_allocator{nullptr};

}  // namespace

void rv_memman_testing::SetBlockAllocator(BlockAllocator allocator) {
  g_block_allocator.store(allocator, std::memory_order_relaxed);
}

void* RvMemMan::AllocBlock(std::size_t bytes) {
  const rv_memman_testing::BlockAllocator alloc = g_block_allocator.load(std::memory_order_relaxed);
  // calloc hands out zero-filled memory.
  return alloc ? alloc(1, bytes) : std::calloc(1, bytes);
}

RvMemMan::RvMemMan() = default;

RvMemMan::~RvMemMan() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (OnError.IsValid() || OnNotRelease.IsValid()) {
    // Newest first; a callback that raises loses only its own record.
    while (newest_) {
      Entry* e = newest_;
      try {
        if (OnError.IsValid()) {
          RvString text;
          text.sprintf("NotRelease %08lx:Call(%08lx)", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(e->record.Pointer)),
                       static_cast<unsigned long>(e->record.CallAddress));
          OnError(this, text);
        }
        if (OnNotRelease.IsValid()) OnNotRelease(this, e->record);
      } catch (const std::exception&) {
      }
      // Stands outside the try, so the walk moves on even after a callback raised.
      Unlink(e);
    }
  }
  // The blocks themselves stay allocated: only the records go.
  for (Entry* list : {oldest_, spare_}) {
    // Live and spare records are both chained through newer, so one loop frees either list.
    for (Entry* e = list; e;) {
      Entry* next = e->newer;
      delete e;
      e = next;
    }
  }
}

// The format must take exactly one unsigned long.
void RvMemMan::Report(const char* format, std::uintptr_t site) {
  if (!OnError.IsValid()) return;
  try {
    RvString text;
    text.sprintf(format, static_cast<unsigned long>(site));
    OnError(this, text);
  } catch (const std::exception&) {
  }
}

bool RvMemMan::AddPointerList(RvMemPointer record) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    Entry* e = NewEntry();
    *e = Entry{record, newest_, nullptr, nullptr};
    try {
      // Index comes before the list links: if growing the table raises, the entry goes back to the
      // spares and the list is untouched.
      Index(e);
    } catch (...) {
      FreeEntry(e);
      throw;
    }
    (newest_ ? newest_->newer : oldest_) = e;
    newest_ = e;
    if (OnAdd.IsValid()) OnAdd(this, record);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool RvMemMan::DelPointerList(RvMemPointer request) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    Slot* slot = FindSlot(request.Pointer);
    if (!slot) {
      if (OnError.IsValid()) {
        RvString text;
        text.sprintf("Pointer is not found Delete(%08lx)", static_cast<unsigned long>(request.CallAddress));
        OnError(this, text);
      }
      return false;
    }
    Entry* e = slot->oldest;  // the oldest record of this pointer
    // An adopted object was made with new: only Delete may release it.
    const bool kind_ok =
        e->record.Type == kAdopted ? request.Type == kObject : e->record.Type == request.Type;
    // A refusal keeps the record, and the false result makes Free and Delete leave both memory and
    // pointer alone. For example, a kBlock request on an adopted record ends here.
    if (!kind_ok) {
      if (OnError.IsValid()) {
        RvString text;
        text.sprintf("TypeDiffers %08lx:Create(%08lx) Delete(%08lx)",
                     static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(e->record.Pointer)),
                     static_cast<unsigned long>(e->record.CallAddress),
                     static_cast<unsigned long>(request.CallAddress));
        OnError(this, text);
      }
      return false;
    }
    Unlink(e);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void RvMemMan::Unlink(Entry* e) {
  (e->older ? e->older->newer : oldest_) = e->newer;
  (e->newer ? e->newer->older : newest_) = e->older;
  // Releases take the oldest record of a pointer, the destructor's walk the
  // newest: take e out of its pointer's chain wherever it stands.
  if (Slot* slot = FindSlot(e->record.Pointer)) {
    if (slot->oldest == e) {
      if (e->next_same) {
        slot->oldest = e->next_same;
      } else {
        EraseSlot(slot);
      }
    } else {
      Entry* prev = slot->oldest;
      while (prev->next_same && prev->next_same != e) prev = prev->next_same;
      if (prev->next_same == e) prev->next_same = e->next_same;
    }
  }
  // Must come last, as FreeEntry overwrites newer or deletes the entry.
  FreeEntry(e);
}

// A reused entry still holds old values, so the caller must assign every field.
RvMemMan::Entry* RvMemMan::NewEntry() {
  if (!spare_) return new Entry;
  Entry* e = spare_;
  spare_ = e->newer;
  --spare_count_;
  return e;
}

void RvMemMan::FreeEntry(Entry* e) {
  // Caps the spares at 4096; beyond that, entries return to the heap.
  if (spare_count_ >= 4096) {
    delete e;
    return;
  }
  e->newer = spare_;
  spare_ = e;
  ++spare_count_;
}

// Needs a non-empty table whose size is a power of two. The last shift brings high product bits
// down to where the mask keeps them.
std::size_t RvMemMan::Home(const void* key) const {
  std::uint64_t h = reinterpret_cast<std::uintptr_t>(key);
  h ^= h >> 29;
  h *= 0x9E3779B97F4A7C15ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h) & (slots_.size() - 1);
}

// The probe ends because at least half the slots are free.
RvMemMan::Slot* RvMemMan::FindSlot(const void* key) {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = Home(key);; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (!slot.oldest) return nullptr;
    if (slot.key == key) return &slot;
  }
}

void RvMemMan::Index(Entry* e) {
  const void* key = e->record.Pointer;
  if (Slot* slot = FindSlot(key)) {
    Entry* last = slot->oldest;  // a pointer registered again: rare, walk its chain
    while (last->next_same) last = last->next_same;
    last->next_same = e;
    return;
  }
  // Growth starts at 64 slots and doubles before use passes half: with 64 slots, the 33rd distinct
  // pointer gives 66 > 64 and makes 128. The new vector is allocated before the swap, so a failure
  // changes nothing.
  if ((used_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> grown(std::max<std::size_t>(64, slots_.size() * 2), Slot{nullptr, nullptr});
    grown.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& old : grown) {
      if (!old.oldest) continue;
      // Homes depend on the table size, so each slot is placed afresh; its chain moves along with
      // the head.
      std::size_t i = Home(old.key);
      while (slots_[i].oldest) i = (i + 1) & mask;
      slots_[i] = old;
    }
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(key);
  while (slots_[i].oldest) i = (i + 1) & mask;
  slots_[i] = Slot{key, e};
  ++used_;
}

void RvMemMan::EraseSlot(Slot* slot) {
  // Backward-shift deletion: later slots of the same probe run move up, so
  // that no lookup meets a hole before its key.
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = static_cast<std::size_t>(slot - slots_.data());
  for (std::size_t j = (hole + 1) & mask; slots_[j].oldest; j = (j + 1) & mask) {
    const std::size_t home = Home(slots_[j].key);
    // The entry at j may fill the hole when its home does not lie in (hole, j].
    const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    // With homes 5, 5, 7 in slots 5, 6, 7, erasing slot 5 moves slot 6 into it; slot 7 stays,
    // being at its home, and slot 6 is cleared. The second arm of the test covers runs that wrap
    // past the table's end.
    if (!stays) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = Slot{nullptr, nullptr};
  --used_;
}
