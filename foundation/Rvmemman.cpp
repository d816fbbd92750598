#include "foundation/Rvmemman.h"

#include <atomic>
#include <exception>

RvMemMan* MemMan = nullptr;

namespace {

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
      Unlink(e);
    }
  }
  // The blocks themselves stay allocated: only the records go.
  for (Entry* e = oldest_; e;) {
    Entry* next = e->newer;
    delete e;
    e = next;
  }
}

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
    Entry* e = new Entry{record, newest_, nullptr, nullptr};
    try {
      auto [it, inserted] = by_pointer_.try_emplace(record.Pointer, e);
      if (!inserted) {
        Entry* last = it->second;
        while (last->next_same) last = last->next_same;
        last->next_same = e;
      }
    } catch (...) {
      delete e;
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
    const auto it = by_pointer_.find(request.Pointer);
    if (it == by_pointer_.end()) {
      if (OnError.IsValid()) {
        RvString text;
        text.sprintf("Pointer is not found Delete(%08lx)", static_cast<unsigned long>(request.CallAddress));
        OnError(this, text);
      }
      return false;
    }
    Entry* e = it->second;  // the oldest record of this pointer
    // An adopted object was made with new: only Delete may release it.
    const bool kind_ok =
        e->record.Type == kAdopted ? request.Type == kObject : e->record.Type == request.Type;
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
  const auto it = by_pointer_.find(e->record.Pointer);
  if (it != by_pointer_.end()) {
    if (it->second == e) {
      if (e->next_same) {
        it->second = e->next_same;
      } else {
        by_pointer_.erase(it);
      }
    } else {
      Entry* prev = it->second;
      while (prev->next_same && prev->next_same != e) prev = prev->next_same;
      if (prev->next_same == e) prev->next_same = e->next_same;
    }
  }
  delete e;
}
