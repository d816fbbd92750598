// The save files in the per-user folder: the system save "VeldaTrial.sav",
// which keeps SystemStat and ReadMesTable across games, and the slot saves
// "Velda%02d.sav" (00 the quick save, 01..72 the save screen's slots), each
// holding GameStat, GameStatBackup and an extra block (the save screen's
// thumbnail). Both are a plain header and the range-coded image of fixed
// records.
//
// System save: "VLNX" 00 02 00 00, i32 R = 104 + the table's used bytes,
// then the coded R raw bytes (the TSystemStat record, then the used part of
// the read-message table). Slot save: "VXLN" 00 02 00 00, then the coded
// 176,716-byte block: state at 0, snapshot at 61,868, i32 extra size E at
// 123,736, E extra bytes at 123,740 and zeros after them.
//
// Every reader takes an image only when it is whole: the size between the
// header and the largest image, the magic and version, R and E in range, a
// decode of exactly the raw length, a read-message table its loader accepts,
// and both game-state records passing TGameStat::Validate. Outputs and the
// globals change only when every check passed.
//
// Every writer builds the image in memory and replaces the file through a
// fresh file beside it (fsync, rename), so a crash or a full disk leaves the
// old file or the new one. Before it writes, it removes fresh files that a
// killed save of the same name left behind, and an existing file that does
// not read whole is first renamed to its name + ".bad" (an older one of that
// name is replaced), so a damaged save is never lost by saving over it.
//
// Buffers handed to the caller come from MemMan and go back through it;
// without MemMan the functions that hand out buffers fail. Game thread only.
#pragma once

#include <cstdint>

#include "foundation/Rvstring.h"
#include "game/Gamedata.h"
#include "graphics/Luscale.h"

class TLuRGBBits;

// ---- Formats ------------------------------------------------------------------

inline constexpr int SystemSaveHeaderSize = 12;
inline constexpr int SystemRecordSize = 104;  // the TSystemStat record leads the raw bytes
inline constexpr int SystemSaveMinRaw = SystemRecordSize;
inline constexpr int SystemSaveMaxRaw = SystemRecordSize + TReadMesTable::BufferSize - 1;  // 65,639
inline constexpr int SystemSaveCodedMax = 131280;
inline constexpr int SystemSaveImageSize = SystemSaveHeaderSize + SystemSaveCodedMax;  // 131,292

inline constexpr int SlotSaveHeaderSize = 8;
inline constexpr int SlotStateOffset = 0;
inline constexpr int SlotSnapshotOffset = 61868;
inline constexpr int SlotExtraSizeOffset = 123736;
inline constexpr int SlotExtraOffset = 123740;
inline constexpr int SlotExtraMax = 52976;
inline constexpr int SlotBlockSize = SlotExtraOffset + SlotExtraMax;  // 176,716
inline constexpr int SlotSaveCodedMax = 353432;
inline constexpr int SlotSaveImageSize = SlotSaveHeaderSize + SlotSaveCodedMax;  // 353,440

// The save screen's slots are the files 1..72; 0 is the quick save.
inline constexpr int QuickSaveSlot = 0;
inline constexpr int SaveSlotCount = 72;

static_assert(sizeof(TSystemStat) == SystemRecordSize);
static_assert(sizeof(TGameStat) == SlotSnapshotOffset);
static_assert(SlotSnapshotOffset + sizeof(TGameStat) == SlotExtraSizeOffset);
static_assert(SlotExtraSizeOffset + 4 == SlotExtraOffset);
static_assert(SlotBlockSize == 176716 && SlotSaveImageSize == 353440);
static_assert(SystemSaveMaxRaw == 65639 && SystemSaveImageSize == 131292);
// The thumbnail, 154 x 86 pixels of 4 bytes, fills the extra block exactly.
static_assert(kThumbnailWidth * kThumbnailHeight * 4 == SlotExtraMax);

// ---- Images in memory ---------------------------------------------------------

// The system save image of SystemStat and ReadMesTable in a new buffer of
// SystemSaveImageSize bytes from MemMan; *size is the image's length. False
// (nothing allocated) when a buffer or the coder cannot be had.
bool MakeSystemSaveData(unsigned char** data, int* size);
// Checks a system save image and, when it is whole, takes it into
// SystemStat and ReadMesTable; otherwise false and both stay as they were.
bool ReadSystemSaveData(const void* data, int size);

// A slot image in a new buffer of SlotSaveImageSize bytes from MemMan. An
// extra size above SlotExtraMax gives false at once; a null extra with a
// size stores that many zero bytes. Both records must be given.
bool MakeSlotSaveData(const TGameStat* state, const TGameStat* snapshot, const void* extra,
                      unsigned extraSize, unsigned char** data, int* size);
// Checks a slot image and, when it is whole, fills the outputs given: the
// two records, and, when both extra outputs are given, the extra block in a
// new buffer from MemMan (null and 0 for an empty one). Otherwise false and
// no output is touched.
bool ReadSlotSaveData(TGameStat* state, TGameStat* snapshot, unsigned char** extra, int* extraSize,
                      const void* data, int size);

// ---- Files -------------------------------------------------------------------

// The files' full names in the per-user folder; empty for a negative slot.
RvWideStr GetSystemSaveFileName();
RvWideStr GetSlotSaveFileName(int slot);

bool SaveSystemData();
// False when the file is missing or does not read whole; SystemStat and
// ReadMesTable then keep what they held.
bool LoadSystemData();

// A negative slot gives false.
bool WriteSlotSaveFile(int slot, const TGameStat* state, const TGameStat* snapshot,
                       const void* extra, unsigned extraSize);
bool ReadSlotSaveFile(int slot, TGameStat* state, TGameStat* snapshot, unsigned char** extra,
                      int* extraSize);

// GameStat and GameStatBackup, without an extra block or with one.
bool SaveGame(int slot);
bool SaveGame(int slot, const void* extra, int size);
// With the save screen's thumbnail as the extra block: its 154 x 86 32-bit
// pixels row by row without the pitch. Without a thumbnail of that size and
// depth the block is 52,976 zero bytes.
bool SaveGame(int slot, TLuRGBBits* thumbnail);
// Replaces GameStat and GameStatBackup from the slot, only when it reads
// whole.
bool LoadGame(int slot);

// ---- What the save screen shows of a slot ------------------------------------

// The date of a save: the local last-write time of its file, seconds
// dropped, as the save screen shows it.
struct TSaveDate {
  int year;
  int month;
  int day;
  int hour;
  int minute;
};
// False for a missing file, and for a time outside the years 1980..2107 that
// the screen's date fields hold.
bool GetSaveFileDate(const RvWideStr& fileName, TSaveDate* date);

struct TSlotSaveInfo {
  bool found;     // a file is there, whole or damaged (saving over it asks first)
  bool readable;  // it reads whole: the slot shows it and can be loaded
  bool dated;     // date holds the file's time
  TSaveDate date;
  std::int32_t stage;  // the saved state's FStage, whose scene title the screen shows
  bool hasThumbnail;   // the extra block was exactly one thumbnail
  unsigned char thumbnail[SlotExtraMax];  // 154 x 86 x 4 bytes; zero without one
};
// Fills info for the file of the slot, clearing it first, so that a slot
// read again never keeps a title or picture of an earlier file. False when
// the slot does not read whole.
bool ReadSlotSaveInfo(int slot, TSlotSaveInfo* info);
