/*
 * Computes byte hashes and keeps a name table built on one of them. In the table, offsets_ maps an
 * id to the byte offset of its entry in buffer_, or to -1 when the id is free, and buckets_ holds
 * the first id of each chain. SetData appends an entry at the end of the buffer and links it to
 * its chain's tail; ClrData unlinks it and closes the gap. Links are ids, not addresses, so moving
 * entries or the buffer only needs new offsets.
 */
#include "foundation/Rvhash.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "foundation/Rvstd.h"

namespace {

// For "AB" this gives 65 * 137 + 66 = 8971, which is 186 modulo 251 and stays 8971 modulo 65521.
std::uint32_t MulHash(const unsigned char* p, std::size_t n) {
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < n; ++i) h = h * 137u + p[i];
  return h;
}

// A negative length counts as zero instead of turning into a huge unsigned one.
std::size_t Span(int length) { return length > 0 ? static_cast<std::size_t>(length) : 0; }

// Hashes modulo 251 reach 0 to 250, so the buckets from 251 on stay empty.
constexpr int kBuckets = 256;
constexpr int kFirstBuffer = 256;

}  // namespace

std::uint8_t RvCalcHashSum8(const void* bytes, int length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  unsigned sum = 0;
  for (std::size_t i = 0; i < Span(length); ++i) sum += p[i];
  return static_cast<std::uint8_t>(sum);
}
std::uint8_t RvCalcHashSum8(const char* text) {
  return RvCalcHashSum8(text, static_cast<int>(std::strlen(text)));
}

std::uint8_t RvCalcHashMul8(const void* bytes, int length) {
  return static_cast<std::uint8_t>(MulHash(static_cast<const unsigned char*>(bytes), Span(length)) % 251);
}
std::uint8_t RvCalcHashMul8(const char* text) {
  return static_cast<std::uint8_t>(
      MulHash(reinterpret_cast<const unsigned char*>(text), std::strlen(text)) % 251);
}

std::uint16_t RvCalcHashMul16(const void* bytes, int length) {
  return static_cast<std::uint16_t>(MulHash(static_cast<const unsigned char*>(bytes), Span(length)) % 65521);
}
std::uint16_t RvCalcHashMul16(const char* text) {
  return static_cast<std::uint16_t>(
      MulHash(reinterpret_cast<const unsigned char*>(text), std::strlen(text)) % 65521);
}

RvHashTable::RvHashTable() {
  buckets_ = static_cast<std::uint16_t*>(std::malloc(kBuckets * sizeof(std::uint16_t)));
  buffer_ = static_cast<unsigned char*>(std::malloc(kFirstBuffer));
  if (buckets_ == nullptr || buffer_ == nullptr) {
    // The destructor does not run when this constructor throws, so whichever block was obtained is
    // freed here; free accepts null.
    std::free(buckets_);
    std::free(buffer_);
    throw std::runtime_error("RvHashTable Create Error");
  }
  // Two bytes of 0xFF make 0xFFFF, which is kEnd, so every chain starts empty.
  std::memset(buckets_, 0xFF, kBuckets * sizeof(std::uint16_t));
  capacity_ = kFirstBuffer;
}

// The delegated constructor has finished by then, so the destructor frees the blocks if Alloc
// throws.
RvHashTable::RvHashTable(int n) : RvHashTable() { Alloc(n); }

RvHashTable::~RvHashTable() {
  std::free(offsets_);
  std::free(buckets_);
  std::free(buffer_);
}

void RvHashTable::Alloc(int n) {
  if (n > kMaxIds) n = kMaxIds;
  if (n <= count_) return;
  // When realloc fails the old block stays valid and offsets_ still points to it, so the table is
  // unchanged.
  auto* grown = static_cast<std::int32_t*>(std::realloc(offsets_, n * sizeof(std::int32_t)));
  if (grown == nullptr) throw std::runtime_error("RvHashTable Alloc Error");
  offsets_ = grown;
  for (int i = count_; i < n; ++i) offsets_[i] = -1;
  count_ = n;
}

std::uint16_t RvHashTable::NextOf(const unsigned char* entry) { return RvGetLE16(entry + 2); }
void RvHashTable::SetNext(unsigned char* entry, std::uint16_t next) { RvPutLE16(entry + 2, next); }

// Raised when a chain leads to an id that is out of range or free, meaning links and offsets no
// longer agree.
void RvHashTable::Damaged() { throw std::logic_error("RvHashTable Data Incorrect"); }

bool RvHashTable::SetData(int id, const char* name, unsigned long param) {
  if (id < 0 || id >= count_ || name == nullptr) return false;
  const std::size_t length = std::strlen(name);
  if (length >= static_cast<std::size_t>(kMaxNameLength)) return false;
  // A name taken from this table (GetString) moves when entries do.
  std::string own;
  if (name >= reinterpret_cast<const char*>(buffer_) &&
      name < reinterpret_cast<const char*>(buffer_) + capacity_) {
    own.assign(name, length);
    name = own.c_str();
  }
  // Clearing first frees the old entry's bytes for the new one. If the buffer then cannot grow,
  // the id is left free.
  ClrData(id);

  const int n = static_cast<int>(length);
  const std::uint8_t h = RvCalcHashMul8(name, n);
  // A name of 3 bytes takes 10 + 3 + 1 = 14 bytes, padded to 16.
  const int size = EntrySize(n);
  if (static_cast<long long>(used_) + size > capacity_) {
    // Rounds up to a multiple of 256: with 252 bytes used and 16 more needed, 268 becomes 512. The
    // limit below keeps the capacity within an int.
    long long want = (static_cast<long long>(used_) + size + 255) / 256 * 256;
    if (want > 0x7FFFFF00LL) throw std::runtime_error("RvHashTable Buffer Realloc Error");
    auto* grown = static_cast<unsigned char*>(std::realloc(buffer_, static_cast<std::size_t>(want)));
    if (grown == nullptr) throw std::runtime_error("RvHashTable Buffer Realloc Error");
    buffer_ = grown;
    capacity_ = static_cast<int>(want);
  }

  unsigned char* e = buffer_ + used_;
  RvPutLE16(e, static_cast<unsigned short>(id));
  RvPutLE16(e + 2, kEnd);
  RvPutLE32(e + 4, static_cast<std::uint32_t>(param));
  RvPutLE16(e + 8, static_cast<unsigned short>(n));
  std::memcpy(e + kHeadSize, name, length + 1);
  std::memset(e + kHeadSize + n + 1, 0, size - (kHeadSize + n + 1));
  offsets_[id] = used_;
  used_ += size;

  if (buckets_[h] == kEnd) {
    buckets_[h] = static_cast<std::uint16_t>(id);
    return true;
  }
  int at = buckets_[h];
  for (;;) {
    // The id was cleared above, so meeting it in the chain means damage. Its offset is already
    // set, so the test for a free id would not catch that.
    if (at == id || at >= count_ || offsets_[at] < 0) Damaged();
    unsigned char* link = Entry(at);
    std::uint16_t next = NextOf(link);
    if (next == kEnd) {
      // Linked at the tail, so of several ids with the same name Search returns the one linked
      // first.
      SetNext(link, static_cast<std::uint16_t>(id));
      return true;
    }
    at = next;
  }
}

int RvHashTable::AddData(const char* name, unsigned long param) {
  if (name == nullptr || std::strlen(name) >= static_cast<std::size_t>(kMaxNameLength)) return -1;
  for (int id = 0; id < count_; ++id) {
    if (offsets_[id] < 0) return SetData(id, name, param) ? id : -1;
  }
  return -1;
}

void RvHashTable::ClrData(int id) {
  if (!IsValid(id)) return;
  const int offset = offsets_[id];
  unsigned char* e = buffer_ + offset;
  const int n = RvGetLE16(e + 8);
  const std::uint8_t h = RvCalcHashMul8(e + kHeadSize, n);
  // Read before the memmove below overwrites the entry.
  const std::uint16_t next = NextOf(e);

  if (buckets_[h] == id) {
    buckets_[h] = next;
  } else {
    // Chains run one way only, so the predecessor is found by walking from the bucket. Reaching
    // the end without it is damage, as a valid id must be in its chain.
    int at = buckets_[h];
    for (;;) {
      if (at == kEnd || at >= count_ || offsets_[at] < 0) Damaged();
      unsigned char* link = Entry(at);
      if (NextOf(link) == id) {
        SetNext(link, next);
        break;
      }
      at = NextOf(link);
    }
  }

  const int size = EntrySize(n);
  // Entries of 16, 20 and 16 bytes lie at 0, 16 and 36. Clearing the second moves the third to 16
  // and takes used_ from 52 to 32.
  std::memmove(e, e + size, used_ - offset - size);
  used_ -= size;
  for (int i = 0; i < count_; ++i) {
    if (offsets_[i] > offset) offsets_[i] -= size;
  }
  offsets_[id] = -1;
}

void RvHashTable::AllClear() {
  // Allocated before the old buffer is freed, so a failure leaves the table as it was.
  auto* fresh = static_cast<unsigned char*>(std::malloc(kFirstBuffer));
  if (fresh == nullptr) throw std::runtime_error("RvHashTable Create Error");
  std::free(buffer_);
  buffer_ = fresh;
  capacity_ = kFirstBuffer;
  used_ = 0;
  for (int i = 0; i < count_; ++i) offsets_[i] = -1;
  std::memset(buckets_, 0xFF, kBuckets * sizeof(std::uint16_t));
}

int RvHashTable::Search(const char* name) const {
  if (name == nullptr) return -1;
  for (int at = buckets_[RvCalcHashMul8(name)]; at != kEnd;) {
    if (at >= count_ || offsets_[at] < 0) Damaged();
    const unsigned char* e = Entry(at);
    if (std::strcmp(reinterpret_cast<const char*>(e + kHeadSize), name) == 0) return at;
    at = NextOf(e);
  }
  return -1;
}

const char* RvHashTable::GetString(int id) const {
  return IsValid(id) ? reinterpret_cast<const char*>(Entry(id) + kHeadSize) : nullptr;
}

// Gives 0 for a free or out-of-range id, which looks the same as a stored 0; IsValid tells them
// apart.
unsigned long RvHashTable::GetParam(int id) const { return IsValid(id) ? RvGetLE32(Entry(id) + 4) : 0; }

bool RvHashTable::SetParam(int id, unsigned long value) {
  if (!IsValid(id)) return false;
  RvPutLE32(Entry(id) + 4, static_cast<std::uint32_t>(value));
  return true;
}

bool RvHashTable::IsValid(int id) const { return id >= 0 && id < count_ && offsets_[id] >= 0; }
