// Small hash functions over byte texts, and RvHashTable, which maps names
// (NUL-terminated byte texts) to small integer ids that each carry one 32-bit
// parameter. All names lie packed in one growing buffer and each of 251
// buckets chains its ids through the entries, so a table costs a few
// allocations however many names it holds.
#pragma once

#include <cstdint>

// The sum of the bytes modulo 256.
std::uint8_t RvCalcHashSum8(const char* text);
std::uint8_t RvCalcHashSum8(const void* bytes, int length);
// h = h * 137 + byte over the bytes (unsigned 32-bit, wrapping), modulo 251.
std::uint8_t RvCalcHashMul8(const char* text);
std::uint8_t RvCalcHashMul8(const void* bytes, int length);
// The same h, modulo 65521.
std::uint16_t RvCalcHashMul16(const char* text);
std::uint16_t RvCalcHashMul16(const void* bytes, int length);

class RvHashTable {
 public:
  // Ids run from 0 to at most 65534: 0xFFFF ends a chain.
  static constexpr int kMaxIds = 65535;
  // Names of this many bytes or more are refused: an entry records its
  // length in 16 bits.
  static constexpr int kMaxNameLength = 65535;

  // No ids, every bucket empty, a name buffer of 256 bytes. Raises
  // std::runtime_error("RvHashTable Create Error") without memory.
  RvHashTable();
  // The same, then Alloc(n).
  explicit RvHashTable(int n);
  ~RvHashTable();
  RvHashTable(const RvHashTable&) = delete;
  RvHashTable& operator=(const RvHashTable&) = delete;

  // Room for n ids (at most kMaxIds); never shrinks. New ids are free.
  // Raises std::runtime_error("RvHashTable Alloc Error") without memory.
  void Alloc(int n);
  int GetSize() const { return count_; }

  // Stores the name under the id, replacing what the id held. False for an
  // id out of range, a null name or one of kMaxNameLength bytes or more.
  bool SetData(int id, const char* name, unsigned long param = 0);
  // Stores the name under the lowest free id and returns it; -1 when no id
  // is free (the table does not grow by itself) or the name is refused.
  int AddData(const char* name, unsigned long param = 0);
  void ClrData(int id);
  // Frees every id (the size stays) and starts a new 256-byte buffer.
  void AllClear();

  // The id of the first entry of the name's chain with exactly this name;
  // -1 when none.
  int Search(const char* name) const;
  // The stored name, valid until the table next changes; null for a free or
  // out-of-range id.
  const char* GetString(int id) const;
  unsigned long GetParam(int id) const;
  bool SetParam(int id, unsigned long value);
  bool IsValid(int id) const;

  // The name buffer's size and the bytes of it in use.
  int GetCapacity() const { return capacity_; }
  int GetUsed() const { return used_; }

 private:
  // An entry: id, next id of the chain, parameter, name length, the name and
  // its NUL, padded to 4 bytes.
  static constexpr int kHeadSize = 10;
  static constexpr std::uint16_t kEnd = 0xFFFF;

  unsigned char* Entry(int id) const { return buffer_ + offsets_[id]; }
  static std::uint16_t NextOf(const unsigned char* entry);
  static void SetNext(unsigned char* entry, std::uint16_t next);
  static int EntrySize(int name_length) { return (kHeadSize + name_length + 1 + 3) & ~3; }
  [[noreturn]] static void Damaged();

  int count_ = 0;
  std::int32_t* offsets_ = nullptr;
  std::uint16_t* buckets_ = nullptr;
  int capacity_ = 0;
  int used_ = 0;
  unsigned char* buffer_ = nullptr;
};
