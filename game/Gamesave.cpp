/*
 * Packs the game's records into range-coded save images, writes these to files and takes them back
 * once they prove whole. A save builds its image in memory, then WriteSaveFile looks at the file
 * already there before replacing it. A load reads the file into a work buffer, decodes and checks
 * it apart from the globals and copies into them last. The check of an existing file uses the same
 * decoders as a load and drops the result. Both directions share g_knownGood, so a save that
 * follows a load or save of the same unchanged file skips that check.
 */
#include "game/Gamesave.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "archive/Rvrange.h"
#include "foundation/Rvmemman.h"
#include "foundation/Rvstd.h"
#include "game/Gamedef.h"
#include "graphics/Lurgbbits.h"
#include "platform/Codepage.h"
#include "platform/Fileinfo.h"
#include "platform/Fileio.h"
#include "platform/Replacefile.h"

namespace {

// ---- Buffers ------------------------------------------------------------------

// A work buffer of our own; null when memory is short.
std::unique_ptr<unsigned char[]> WorkBuffer(std::size_t size) {
  // The bytes are not cleared, so a caller that needs zeros must set them itself, as
  // MakeSlotSaveData and the thumbnail SaveGame do.
  return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size]);
}

// A block from MemMan that goes back to it unless handed to the caller;
// none for a size of 0.
class MemBlock {
 public:
  // Without MemMan, or when the allocation gives null, get() is null; each user tests it before
  // writing.
  explicit MemBlock(unsigned long size)
      : bytes_(MemMan != nullptr && size > 0 ? RvMemAlloc<unsigned char>(MemMan, size) : nullptr) {}
  ~MemBlock() {
    if (bytes_ != nullptr && MemMan != nullptr) RvMemFree(MemMan, bytes_);
  }
  // A copy would give the same block back to MemMan twice.
  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;

  unsigned char* get() const { return bytes_; }
  // After this the destructor has nothing to free and the caller owes MemMan the block. The
  // functions here call it once no failure can follow, so an early return never leaks the buffer
  // or hands out a half-built one.
  unsigned char* release() {
    unsigned char* p = bytes_;
    bytes_ = nullptr;
    return p;
  }

 private:
  unsigned char* bytes_;
};

// The six bytes are the magic and the version, so an image of the other kind or of another version
// fails here, before any decoding.
bool HeaderIs(const unsigned char* data, const unsigned char (&header)[6]) {
  // Bytes 6 and 7 are not looked at: they may carry anything.
  return std::memcmp(data, header, sizeof header) == 0;
}

void PutHeader(unsigned char* data, const unsigned char (&header)[6]) {
  std::memcpy(data, header, sizeof header);
  data[6] = 0;
  data[7] = 0;
}

// Codes `size` raw bytes into dst; the coded length, or -1 when the coder
// cannot be had or the code does not fit.
int Encode(const unsigned char* raw, int size, unsigned char* dst, int capacity) {
  // Capacity is the room after the header, not the whole image buffer. A length of 0 or more is a
  // success, so callers test for a negative result.
  RvRangeEncode encoder;
  if (!encoder.Create() || !encoder.Encode(raw, dst, size, capacity)) return -1;
  return encoder.OutSize();
}

// Decodes exactly `want` bytes into dst, which has room for want + 1: a code
// that ends early, runs on past want or is damaged gives false. The decoder
// stops at its end symbol or at the capacity, so the one byte more is what
// tells a code longer than want from one of exactly want.
bool DecodeExactly(const unsigned char* src, int srcSize, unsigned char* dst, int want) {
  // With want = 104 the capacity is 105: a code of 104 bytes reports 104 and passes, while a
  // longer one either fails or reports 105 and is refused by the size comparison.
  RvRangeDecode decoder;
  return decoder.Create() && decoder.Decode(src, dst, srcSize, want + 1) &&
         decoder.OutSize() == want;
}

// ---- Checked images -------------------------------------------------------------

// The raw bytes of a whole system image, checked as far as they can be
// without a table to take them: header, R and the exact decode. rawSize is R.
std::unique_ptr<unsigned char[]> DecodeSystemImage(const void* data, int size, int* rawSize) {
  // The size counts the header too. An image of just the header passes this test and is left to
  // the decoder with 0 coded bytes.
  if (data == nullptr || size < SystemSaveHeaderSize || size > SystemSaveImageSize) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (!HeaderIs(bytes, SystemSaveHeader)) return nullptr;
  // A stored value of 0x80000000 or more turns negative in the cast and falls to the lower bound
  // below. R must be checked before it sizes the buffer, since it comes straight from the file.
  const int raw = static_cast<int>(RvGetLE32(bytes + 8));
  if (raw < SystemSaveMinRaw || raw > SystemSaveMaxRaw) return nullptr;
  // The one byte above R is the extra room DecodeExactly requires.
  auto work = WorkBuffer(static_cast<std::size_t>(raw) + 1);
  if (!work ||
      !DecodeExactly(bytes + SystemSaveHeaderSize, size - SystemSaveHeaderSize, work.get(), raw))
    return nullptr;
  *rawSize = raw;
  return work;
}

// A whole slot image, decoded and checked, with its records taken out.
struct SlotImage {
  // Keeps the whole decoded block alive, because ReadSlotSaveData copies the extra bytes out of it
  // after the checks.
  std::unique_ptr<unsigned char[]> block;
  std::unique_ptr<TGameStat> state;
  std::unique_ptr<TGameStat> snapshot;
  int extraSize = 0;
};

// On false the image may be partly filled, so callers use it only after true. Nothing outside it
// is written.
bool DecodeSlotImage(const void* data, int size, SlotImage* image) {
  if (data == nullptr || size < SlotSaveHeaderSize || size > SlotSaveImageSize) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (!HeaderIs(bytes, SlotSaveHeader)) return false;
  // One byte more than the block, for DecodeExactly; the buffer in MakeSlotSaveData needs no such
  // byte because it is only read by the coder.
  image->block = WorkBuffer(SlotBlockSize + 1);
  image->state.reset(new (std::nothrow) TGameStat);
  image->snapshot.reset(new (std::nothrow) TGameStat);
  if (!image->block || !image->state || !image->snapshot) return false;
  unsigned char* block = image->block.get();
  if (!DecodeExactly(bytes + SlotSaveHeaderSize, size - SlotSaveHeaderSize, block, SlotBlockSize))
    return false;
  // Read as signed, so a stored value with the top bit set is negative and refused. The upper
  // bound keeps later copies inside the block: 123,740 + 52,976 = 176,716, its full size.
  const int extraSize = static_cast<int>(RvGetLE32(block + SlotExtraSizeOffset));
  if (extraSize < 0 || extraSize > SlotExtraMax) return false;
  std::memcpy(static_cast<void*>(image->state.get()), block + SlotStateOffset, sizeof(TGameStat));
  std::memcpy(static_cast<void*>(image->snapshot.get()), block + SlotSnapshotOffset,
              sizeof(TGameStat));
  // The records are validated as separate copies, before a caller's record or a global sees a byte
  // of them.
  if (!image->state->Validate() || !image->snapshot->Validate()) return false;
  image->extraSize = extraSize;
  return true;
}

bool IsWholeSystemImage(const unsigned char* data, int size) {
  int raw = 0;
  const auto work = DecodeSystemImage(data, size, &raw);
  if (!work) return false;
  // Loading into a scratch table applies the loader's own rules without disturbing ReadMesTable,
  // which at this point holds the data about to be saved.
  const auto table = std::unique_ptr<TReadMesTable>(new (std::nothrow) TReadMesTable);
  return table && table->Load(work.get() + SystemRecordSize, raw - SystemRecordSize);
}

bool IsWholeSlotImage(const unsigned char* data, int size) {
  SlotImage image;
  return DecodeSlotImage(data, size, &image);
}

// ---- Files ----------------------------------------------------------------------

std::string NativePath(const RvWideStr& name) {
  // An empty name or one that cannot be converted gives an empty path. ReadSaveFile reports that
  // as missing and WriteSaveFile refuses it, so no caller has to test for it.
  if (name.IsEmpty()) return std::string();
  return platform::PathFromUtf16(name.c_wstr()).value_or(std::string());
}

std::string SlotFileName(int slot) {
  char name[32];
  std::snprintf(name, sizeof name, SlotSaveFileFormat, slot);
  return name;
}

// The version of each save file that this process last wrote or read whole.
// A file that still has that stamp needs no check before it is replaced.
class KnownGoodFiles {
 public:
  // No stamp means the file's version is unknown, so the entry is dropped and the next save checks
  // the file again.
  void Remember(const std::string& path, const std::optional<platform::FileStamp>& stamp) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stamp)
      files_[path] = *stamp;
    else
      files_.erase(path);
  }
  void Forget(const std::string& path) { Remember(path, std::nullopt); }
  bool Holds(const std::string& path, const platform::FileStamp& stamp) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = files_.find(path);
    // A file changed since by something else has another stamp and no longer matches, so it is
    // read and checked like an unknown one.
    return it != files_.end() && it->second == stamp;
  }

 private:
  std::mutex lock_;
  std::map<std::string, platform::FileStamp> files_;
};
// Starts empty in each process, so the first save over a file decodes it unless a load, or
// ReadSlotSaveInfo for a slot, has already read it whole.
KnownGoodFiles g_knownGood;

// kRefused covers a file that is there but cannot be opened, has a size out of range, finds no
// buffer or reads short. Callers go on only with kRead.
enum class FileState { kMissing, kRefused, kRead };

struct FileBytes {
  std::unique_ptr<unsigned char[]> bytes;
  int size = 0;
  std::optional<platform::FileStamp> stamp;
};

// Reads a whole save file. One shorter than its header or longer than the
// largest image is refused unread.
FileState ReadSaveFile(const std::string& path, int minSize, int maxSize, FileBytes* out) {
  if (path.empty() || !platform::StampOf(path)) return FileState::kMissing;
  const int fd =
      platform::FileOpen(path, platform::FileAccess::kRead, platform::FileShare::kReadWrite,
                         platform::FileCreate::kOpenExisting);
  if (fd < 0) return FileState::kRefused;
  FileState state = FileState::kRefused;
  // The size is compared as 64 bits before it is narrowed to int, so a huge file cannot wrap into
  // the accepted range. A negative size fails too, as the minimum is positive.
  const std::int64_t size = platform::FileSize(fd);
  if (size >= minSize && size <= maxSize) {
    out->bytes = WorkBuffer(static_cast<std::size_t>(size));
    out->size = static_cast<int>(size);
    if (out->bytes &&
        platform::FileRead(fd, out->bytes.get(), out->size) == static_cast<std::size_t>(size)) {
      // Stamped through the open descriptor rather than the path, so the stamp belongs to the file
      // these bytes came from even if another has since taken its name.
      out->stamp = platform::StampOf(fd);
      state = FileState::kRead;
    }
  }
  platform::FileClose(fd);
  return state;
}

using ImageCheck = bool (*)(const unsigned char* data, int size);

// An existing file at path that does not read whole goes to path + ".bad",
// in place of an older one, before anything is written over it. False when
// it should go but cannot.
bool SetAsideIfDamaged(const std::string& path, int minSize, int maxSize, ImageCheck isWhole) {
  // With no file at path there is nothing to keep, and the save may go on.
  const std::optional<platform::FileStamp> stamp = platform::StampOf(path);
  if (!stamp || g_knownGood.Holds(path, *stamp)) return true;
  FileBytes file;
  // Whatever else ReadSaveFile reports counts as not whole, as does an image that reads but fails
  // isWhole.
  if (ReadSaveFile(path, minSize, maxSize, &file) == FileState::kRead &&
      isWhole(file.bytes.get(), file.size)) {
    return true;
  }
  const std::string aside = path + ".bad";
  // When the rename fails the caller must not write, since replacing the file would destroy the
  // one copy of the damaged save.
  if (!platform::RenameFile(path, aside)) {
    std::fprintf(stderr,
                 "%s does not read as a save and cannot be set aside; it is kept as it is\n",
                 path.c_str());
    return false;
  }
  std::fprintf(stderr, "%s does not read as a save; it is kept as %s\n", path.c_str(),
               aside.c_str());
  return true;
}

// The order matters: the old file is judged while it is still in place, its entry is dropped
// before the replacement, and the new stamp is recorded only after the replacement succeeded. If
// that fails, the path stays unknown and the next save checks whatever is there.
bool WriteSaveFile(const std::string& path, const unsigned char* image, int size, int minSize,
                   int maxSize, ImageCheck isWhole) {
  if (path.empty()) return false;
  platform::RemoveLeftoverFiles(path);
  if (!SetAsideIfDamaged(path, minSize, maxSize, isWhole)) return false;
  g_knownGood.Forget(path);
  if (!platform::ReplaceFileContents(path, std::string_view(reinterpret_cast<const char*>(image),
                                                            static_cast<std::size_t>(size))))
    return false;
  g_knownGood.Remember(path, platform::StampOf(path));
  return true;
}

std::string SystemSavePath() {
  return NativePath(GetSystemSaveFileName());
}

std::string SlotSavePath(int slot) {
  return NativePath(GetSlotSaveFileName(slot));
}

}  // namespace

// ---- Images in memory -----------------------------------------------------------

bool MakeSystemSaveData(unsigned char** data, int* size) {
  // *data and *size are written only at the end, so on any failure the caller's variables are as
  // they were.
  if (data == nullptr || size == nullptr) return false;
  MemBlock out(SystemSaveImageSize);
  // Room for the record and a full table: 104 + 65,536 = 65,640 bytes.
  auto work = WorkBuffer(SystemSaveMaxRaw + 1);
  if (out.get() == nullptr || !work) return false;
  const int used = ReadMesTable.GetSize();
  // Only the used part of the table is stored. With 1,000 used bytes R is 1,104, and a reader
  // takes 104 off again to give the table its 1,000.
  const int raw = SystemRecordSize + used;
  PutHeader(out.get(), SystemSaveHeader);
  RvPutLE32(out.get() + 8, static_cast<std::uint32_t>(raw));
  SystemStat.CopyTo(work.get());
  std::memcpy(work.get() + SystemRecordSize, ReadMesTable.GetData(),
              static_cast<std::size_t>(used));
  // The limit of 131,280 is the image buffer less its 12-byte header, so the code cannot run past
  // the block.
  const int coded = Encode(work.get(), raw, out.get() + SystemSaveHeaderSize, SystemSaveCodedMax);
  if (coded < 0) return false;
  *size = SystemSaveHeaderSize + coded;
  *data = out.release();
  return true;
}

bool ReadSystemSaveData(const void* data, int size) {
  int raw = 0;
  // Everything up to here works on a private buffer; the globals are reached only through Load and
  // CopyFrom.
  const auto work = DecodeSystemImage(data, size, &raw);
  // The table is the one part that can still refuse; the record cannot.
  if (!work || !ReadMesTable.Load(work.get() + SystemRecordSize, raw - SystemRecordSize))
    return false;
  SystemStat.CopyFrom(work.get());
  return true;
}

bool MakeSlotSaveData(const TGameStat* state, const TGameStat* snapshot, const void* extra,
                      unsigned extraSize, unsigned char** data, int* size) {
  // This test must come before any copying: it keeps the extra bytes inside the block and the
  // stored size within what DecodeSlotImage accepts.
  if (extraSize > static_cast<unsigned>(SlotExtraMax) || state == nullptr || snapshot == nullptr ||
      data == nullptr || size == nullptr)
    return false;
  MemBlock out(SlotSaveImageSize);
  auto block = WorkBuffer(SlotBlockSize);
  if (out.get() == nullptr || !block) return false;
  PutHeader(out.get(), SlotSaveHeader);
  // Clears what the records and the extra data do not cover, so the bytes after a short extra
  // block are zeros rather than leftover memory.
  std::memset(block.get(), 0, SlotBlockSize);
  std::memcpy(block.get() + SlotStateOffset, state, sizeof(TGameStat));
  std::memcpy(block.get() + SlotSnapshotOffset, snapshot, sizeof(TGameStat));
  RvPutLE32(block.get() + SlotExtraSizeOffset, extraSize);
  // A null extra with a size stays the zeros the block already holds.
  if (extra != nullptr && extraSize != 0)
    std::memcpy(block.get() + SlotExtraOffset, extra, extraSize);
  // The whole block is coded whatever the extra size is, because the reader insists on decoding
  // exactly 176,716 bytes.
  const int coded =
      Encode(block.get(), SlotBlockSize, out.get() + SlotSaveHeaderSize, SlotSaveCodedMax);
  if (coded < 0) return false;
  *size = SlotSaveHeaderSize + coded;
  *data = out.release();
  return true;
}

bool ReadSlotSaveData(TGameStat* state, TGameStat* snapshot, unsigned char** extra, int* extraSize,
                      const void* data, int size) {
  SlotImage image;
  if (!DecodeSlotImage(data, size, &image)) return false;
  // With just one of the two outputs given, neither is written and the extra block is skipped.
  const bool wantsExtra = extra != nullptr && extraSize != nullptr;
  // Allocated before the first output is written, because this is the last step that can fail. An
  // empty extra block makes no allocation, and release() then hands out null with a size of 0.
  MemBlock extraBlock(wantsExtra && image.extraSize > 0 ? image.extraSize : 0);
  if (wantsExtra && image.extraSize > 0) {
    if (extraBlock.get() == nullptr) return false;
    std::memcpy(extraBlock.get(), image.block.get() + SlotExtraOffset,
                static_cast<std::size_t>(image.extraSize));
  }
  if (state != nullptr)
    std::memcpy(static_cast<void*>(state), image.state.get(), sizeof(TGameStat));
  if (snapshot != nullptr)
    std::memcpy(static_cast<void*>(snapshot), image.snapshot.get(), sizeof(TGameStat));
  if (wantsExtra) {
    *extra = extraBlock.release();
    *extraSize = image.extraSize;
  }
  return true;
}

// ---- Files ------------------------------------------------------------------------

RvWideStr GetSystemSaveFileName() {
  return GetUserFolder() + RvWideStr(SystemSaveFileName);
}

RvWideStr GetSlotSaveFileName(int slot) {
  // Stops a negative number before it is formatted into a file name.
  if (slot < 0) return RvWideStr();
  return GetUserFolder() + RvWideStr(SlotFileName(slot).c_str());
}

bool SaveSystemData() {
  unsigned char* image = nullptr;
  int size = 0;
  if (!MakeSystemSaveData(&image, &size)) return false;
  const bool ok = WriteSaveFile(SystemSavePath(), image, size, SystemSaveHeaderSize,
                                SystemSaveImageSize, IsWholeSystemImage);
  // The image is ours from MakeSystemSaveData on and goes back to MemMan whether or not the write
  // worked.
  RvMemFree(MemMan, image);
  return ok;
}

bool LoadSystemData() {
  const std::string path = SystemSavePath();
  FileBytes file;
  if (ReadSaveFile(path, SystemSaveHeaderSize, SystemSaveImageSize, &file) != FileState::kRead ||
      !ReadSystemSaveData(file.bytes.get(), file.size))
    return false;
  // Remembered only after the data was accepted, so that a damaged file is still found and set
  // aside by the next save.
  g_knownGood.Remember(path, file.stamp);
  return true;
}

bool WriteSlotSaveFile(int slot, const TGameStat* state, const TGameStat* snapshot,
                       const void* extra, unsigned extraSize) {
  if (slot < 0) return false;
  unsigned char* image = nullptr;
  int size = 0;
  if (!MakeSlotSaveData(state, snapshot, extra, extraSize, &image, &size)) return false;
  const bool ok = WriteSaveFile(SlotSavePath(slot), image, size, SlotSaveHeaderSize,
                                SlotSaveImageSize, IsWholeSlotImage);
  RvMemFree(MemMan, image);
  return ok;
}

bool ReadSlotSaveFile(int slot, TGameStat* state, TGameStat* snapshot, unsigned char** extra,
                      int* extraSize) {
  if (slot < 0) return false;
  const std::string path = SlotSavePath(slot);
  FileBytes file;
  // The outputs are filled straight from the file's bytes, and only once the whole image has
  // passed; a refused file leaves them alone.
  if (ReadSaveFile(path, SlotSaveHeaderSize, SlotSaveImageSize, &file) != FileState::kRead ||
      !ReadSlotSaveData(state, snapshot, extra, extraSize, file.bytes.get(), file.size))
    return false;
  g_knownGood.Remember(path, file.stamp);
  return true;
}

bool SaveGame(int slot) {
  return WriteSlotSaveFile(slot, &GameStat, &GameStatBackup, nullptr, 0);
}

bool SaveGame(int slot, const void* extra, int size) {
  // Caught while still signed, since the cast below would make -1 the value 4,294,967,295.
  if (size < 0) return false;
  return WriteSlotSaveFile(slot, &GameStat, &GameStatBackup, extra, static_cast<unsigned>(size));
}

bool SaveGame(int slot, TLuRGBBits* thumbnail) {
  auto pixels = WorkBuffer(SlotExtraMax);
  if (!pixels) return false;
  // These zeros are what gets stored when the thumbnail is missing, does not match or cannot be
  // locked; the save itself goes on.
  std::memset(pixels.get(), 0, SlotExtraMax);
  // 154 pixels of 4 bytes make 616 bytes a row, and 86 such rows fill the 52,976 bytes exactly.
  constexpr int kRowBytes = kThumbnailWidth * 4;
  // Lock comes last in the chain, so it is reached only for a matching buffer, and Unlock is
  // paired with a Lock that succeeded.
  if (thumbnail != nullptr && thumbnail->Created() && thumbnail->BitDepth() == bd32 &&
      thumbnail->Width() == kThumbnailWidth && thumbnail->Height() == kThumbnailHeight &&
      thumbnail->Lock()) {
    // Row by row: the buffer's pitch may hold more than the row.
    for (int y = 0; y < kThumbnailHeight; ++y) {
      std::memcpy(pixels.get() + y * kRowBytes,
                  thumbnail->Bits() + static_cast<std::ptrdiff_t>(y) * thumbnail->Pitch(),
                  kRowBytes);
    }
    thumbnail->Unlock();
  }
  // The extra block has full size even when it is blank, so ReadSlotSaveInfo reports a thumbnail
  // for such a save, but none for one made by SaveGame(slot).
  return SaveGame(slot, pixels.get(), SlotExtraMax);
}

bool LoadGame(int slot) {
  std::unique_ptr<TGameStat> state(new (std::nothrow) TGameStat);
  std::unique_ptr<TGameStat> snapshot(new (std::nothrow) TGameStat);
  // Reads into temporary records, with the null extra outputs leaving the thumbnail out. Both
  // globals are then replaced together or not at all.
  if (!state || !snapshot || !ReadSlotSaveFile(slot, state.get(), snapshot.get(), nullptr, nullptr))
    return false;
  std::memcpy(static_cast<void*>(&GameStat), state.get(), sizeof(TGameStat));
  std::memcpy(static_cast<void*>(&GameStatBackup), snapshot.get(), sizeof(TGameStat));
  return true;
}

// ---- What the save screen shows of a slot --------------------------------------

bool GetSaveFileDate(const RvWideStr& fileName, TSaveDate* date) {
  FILETIME written{};
  platform::LocalDateTime local{};
  if (!platform::LastWriteTime(NativePath(fileName), &written) ||
      !platform::FileTimeToLocal(written, &local))
    return false;
  // The screen's date is the DOS form of the time, whose years run 1980..2107.
  if (local.year < 1980 || local.year > 2107) return false;
  // A null date makes the call a plain test of whether the file has a date the screen can show.
  if (date != nullptr)
    *date = TSaveDate{local.year, local.month, local.day, local.hour, local.minute};
  return true;
}

bool ReadSlotSaveInfo(int slot, TSlotSaveInfo* info) {
  if (info == nullptr) return false;
  std::memset(static_cast<void*>(info), 0, sizeof *info);
  if (slot < 0) return false;
  const RvWideStr fileName = GetSlotSaveFileName(slot);
  // found and dated are set before the content is read and stay set when the function gives false,
  // so the screen can still tell a damaged save from an empty slot and show its date.
  info->found = platform::StampOf(NativePath(fileName)).has_value();
  if (!info->found) return false;
  info->dated = GetSaveFileDate(fileName, &info->date);
  std::unique_ptr<TGameStat> state(new (std::nothrow) TGameStat);
  unsigned char* extra = nullptr;
  int extraSize = 0;
  // The snapshot is not asked for, yet it is still validated, so readable means the same as for
  // LoadGame.
  if (!state || !ReadSlotSaveFile(slot, state.get(), nullptr, &extra, &extraSize)) return false;
  info->readable = true;
  info->stage = state->FStage;
  // Any other size is no thumbnail; the picture then keeps the zeros from the clearing above.
  if (extraSize == SlotExtraMax) {
    std::memcpy(info->thumbnail, extra, SlotExtraMax);
    info->hasThumbnail = true;
  }
  // The extra block came from MemMan for this call, and the picture has been copied out of it by
  // now.
  RvMemFree(MemMan, extra);
  return true;
}
