// Save files from any bytes: the slot reader and the system reader take only
// whole images, fill nothing when they refuse one, and what they take is
// usable: records that pass Validate, an extra block of 0..52,976 bytes, a
// read-message table its own loader accepts again.
//
// Input: the bytes of a file, given to both readers (a slot image and a
// system image differ only in the header, so a mutated magic crosses over).
#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/Rvmemman.h"
#include "foundation/Rvstd.h"
#include "fuzz/support/FuzzInput.h"
#include "game/Gamesave.h"

using fuzzsupport::Check;

namespace {

RvMemMan& Manager() {
  static RvMemMan manager;
  MemMan = &manager;
  return manager;
}

void SlotReader(const uint8_t* data, int size) {
  auto state = std::make_unique<TGameStat>();
  auto snapshot = std::make_unique<TGameStat>();
  std::memset(static_cast<void*>(state.get()), 0x5A, sizeof(TGameStat));
  std::memset(static_cast<void*>(snapshot.get()), 0x5A, sizeof(TGameStat));
  unsigned char sentinel = 0;
  unsigned char* extra = &sentinel;
  int extraSize = -1;
  if (ReadSlotSaveData(state.get(), snapshot.get(), &extra, &extraSize, data, size)) {
    Check(state->Validate() && snapshot->Validate());
    Check(extraSize >= 0 && extraSize <= SlotExtraMax);
    Check((extraSize == 0) == (extra == nullptr));
    if (extra != nullptr) RvMemFree(MemMan, extra);
  } else {
    Check(extra == &sentinel && extraSize == -1);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(state.get());
    for (std::size_t i = 0; i < sizeof(TGameStat); ++i) Check(bytes[i] == 0x5A);
  }
}

void SystemReader(const uint8_t* data, int size) {
  static const unsigned char kEmpty[8] = {8, 0, 0, 0, 0, 0, 0, 0};
  Check(ReadMesTable.Load(kEmpty, 8));
  SystemStat.SetVar(3, 0x5A5A);
  if (ReadSystemSaveData(data, size)) {
    Check(ReadMesTable.GetSize() == static_cast<int>(RvGetLE32(data + 8)) - SystemRecordSize);
    static TReadMesTable copy;
    Check(copy.Load(ReadMesTable.GetData(), ReadMesTable.GetSize()));
  } else {
    Check(ReadMesTable.GetSize() == 8 && SystemStat.GetVar(3) == 0x5A5A);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RvMemMan& manager = Manager();
  (void)manager;
  const int n = size > static_cast<size_t>(SlotSaveImageSize) + 16 ? SlotSaveImageSize + 16
                                                                   : static_cast<int>(size);
  SlotReader(data, n);
  SystemReader(data, n);
  if (size >= sizeof(TGameStat)) {
    auto record = std::make_unique<TGameStat>();
    std::memcpy(static_cast<void*>(record.get()), data, sizeof(TGameStat));
    record->Validate();
  }
  return 0;
}
