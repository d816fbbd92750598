// Pack archives: one file holding many named entries, each stored plain,
// complemented, or compressed with the Tessary or the Pavolin codec.
//
// Layout (little-endian): a 16-byte header ("LuPack", u16 version, u32 data
// size, u32 entry count), the data area (every entry on a 16-byte boundary,
// zero-padded), the entry table at 16 + data size (32-, 40- or 48-byte
// records for versions 0x100, 0x200, 0x300/0x301), and for 0x300/0x301 a
// CRC-16 of everything before it.
//
// Everything taken from a file is distrusted: the table must lie inside the
// file, an entry's bytes inside the data area, and an entry is handed out
// only when its bytes could be read and decoded to exactly its size.
//
// Writing never touches the archive file in place: a new archive, and an
// existing one from its first change on, is built in a fresh file beside it
// that replaces it in one rename when the pack is closed (EndPack). A failed
// add, a crash or a full disk leave the old archive as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Rvcallback.h"
#include "foundation/Rvstream.h"
#include "foundation/Rvstring.h"
#include "platform/Fileinfo.h"

// ---- CRC-16 ---------------------------------------------------------------

// 0x8408 is the reflected CCITT polynomial (CRC-16/MCRF4XX from 0xFFFF, no
// final inversion), the one every archive uses; 0xC001 is kept for old tools.
enum RvCrcType : unsigned char { RvCrc8408 = 0, RvCrcC001 = 1 };

class RvCrcCheck {
 public:
  RvCrcCheck() { MakeCrcTable(); }

  void SetCrcType(RvCrcType type) {
    type_ = type;
    MakeCrcTable();
  }
  RvCrcType GetCrcType() const { return type_; }
  void MakeCrcTable();

  // n update steps from crc.
  unsigned short UpDateCrc(unsigned short crc, const unsigned char* data, int n) const;
  unsigned short Crc(const unsigned char* data, int n) const { return UpDateCrc(0xFFFF, data, n); }

 private:
  RvCrcType type_ = RvCrc8408;
  // table_[0] is the byte table; table_[k] a byte followed by k zero bytes,
  // so that eight bytes go in one step.
  unsigned short table_[8][256];
};

// ---- format records -------------------------------------------------------

struct RvPackHed {
  char magic[6];
  unsigned short version;
  std::uint32_t dataSize;
  std::int32_t count;
};

struct RvFileTable1 {
  char name[21];
  char ext[3];
  std::uint32_t offset;
  std::uint32_t size;
};

struct RvFileTable2 {
  char name[21];
  char ext[3];
  std::uint32_t offset;
  std::uint32_t size;
  std::uint32_t storedSize;
  unsigned char kind;
  unsigned char unused[3];
};

// The form every table is held in.
struct RvFileTable3 {
  char name[21];  // first byte 0: deleted
  char ext[3];
  std::uint32_t offset;  // from the end of the header
  std::uint32_t size;    // decoded
  std::uint32_t storedSize;
  unsigned char kind;  // 0 stored, 1 Tessary, 2 Pavolin, 3 complemented
  unsigned char hasCrc;
  unsigned short crc;
  std::uint32_t timeLow;
  std::uint32_t timeHigh;
};

// An open entry. Reads act on its view: the decoded stream when there is
// one, else the bytes in the archive (size long for kind 0, stored-size long
// otherwise).
struct RvFILE {
  int index;
  std::int64_t dataPos;  // file position of the stored bytes
  int size;
  int storedSize;
  int kind;
  RvMemoryStream* decoded;  // owned
  int pos;
};

// A file stream by a native path that the file boundary already resolved.
class RvNativeFileStream : public RvWinFileStream {
 public:
  RvNativeFileStream(const std::string& nativePath, RvFileMode mode) { OpenPath(nativePath, mode); }
};

// Follows the record headers of a Pavolin stream (u16 record size, u16
// block length) as its bytes pass on the way to the decoder. The decoder
// stops once it has the bytes asked for, so a length damaged to a smaller
// value would decode to a prefix; the walk shows it: a whole stream is used
// up and its blocks add up to exactly the length.
class RvPavolinRecordWalk {
 public:
  void Reset() { *this = RvPavolinRecordWalk(); }
  void Feed(const unsigned char* bytes, int n);
  bool Complete(std::int64_t streamSize, std::int64_t length) const {
    return !bad_ && fill_ == 0 && left_ == 0 && passed_ == streamSize && total_ == length;
  }

 private:
  unsigned char header_[4] = {};
  int fill_ = 0;           // header bytes collected
  std::int64_t left_ = 0;  // payload bytes of the current record still to come
  std::int64_t passed_ = 0;
  std::int64_t total_ = 0;  // block lengths so far
  bool bad_ = false;
};

// Writes a code page 932 text and a line end to the standard error output,
// or hands it (as UTF-8, without the line end) to the reporter installed.
void RvPackReport(const RvString& text);
// Installs where RvPackReport's texts go, for a program that reports them in
// its own way (a tool's prefixed messages); an empty one restores the
// standard error output. Returns the one before.
using RvPackReporter = std::function<void(const std::string& utf8)>;
RvPackReporter RvSetPackReporter(RvPackReporter reporter);

class RvPack {
 public:
  static constexpr int kHeaderSize = 16;
  static constexpr int kRecordSize = 48;
  static constexpr int kMaxName = 25;
  static constexpr std::int64_t kMaxSource = std::int64_t{1} << 30;

  RvPack() = default;
  ~RvPack();
  RvPack(const RvPack&) = delete;
  RvPack& operator=(const RvPack&) = delete;

  // 0 no CRC check, 1 the archive CRC at load, 2 an entry's CRC at each open.
  unsigned char CrcMode = 0;
  RvBaseCallback1<bool, int> OnProgress;

  // ---- archive ----
  void SetReadOnly(bool readOnly) {
    if (stream_ == nullptr) readOnly_ = readOnly;
  }
  bool GetReadOnly() const { return readOnly_; }
  bool IsOpen() const { return stream_ != nullptr; }

  bool OpenPack(const char* path);
  bool SetPackName(const char* path) { return OpenPack(path); }
  bool LoadPack(const char* path);
  bool LoadPackStream(RvStream* stream);
  bool LoadMain();
  void ClosePack() { EndPack(); }
  // Closes the archive; a changed one is finished (header, table, CRC) and
  // put in the old one's place. False when that failed: the old archive
  // then stays and the failure is on the standard error output.
  bool EndPack();
  // Closes without writing: a new or changed archive is dropped and the
  // old file stays as it was (for tools that give up half-way).
  void AbortPack();

  int GetFileNum() const { return stream_ ? static_cast<int>(table_.size()) : 0; }
  bool GetFileName(int index, char* out) const;  // out holds 26 bytes
  int GetFileSize(int index) const;
  int GetFileComp(int index) const;
  bool GetFileTime(int index, FILETIME* out) const;
  // The first entry in table order whose name equals name without regard
  // to the case of ASCII letters; -1 when none.
  int CheckFileName(const char* name) const;

  const RvPackHed& GetHeader() const { return header_; }
  // The entry's record, null outside the table.
  const RvFileTable3* GetFileEntry(int index) const;
  const RvString& GetPackName() const { return packName_; }

  // ---- entries ----
  RvFILE* Rvfopen(const char* name) { return RvfopenComp(name, true); }
  RvFILE* RvfopenComp(const char* name, bool decode);
  bool Rvfclose(RvFILE* f);
  bool Rvfseek(RvFILE* f, int offset, int origin);
  int Rvfread(void* buffer, unsigned size, unsigned count, RvFILE* f);
  RvMemoryStream* RvMakeStream(const char* name);

  int Rvfsize(RvFILE* f) const { return stream_ && f ? f->size : 0; }
  int Rvdsize(RvFILE* f) const { return stream_ && f ? f->storedSize : 0; }
  int RvIsComp(RvFILE* f) const { return stream_ && f ? f->kind : 0; }
  bool Rvfgetpos(RvFILE* f, int* pos) const;
  bool Rvfsetpos(RvFILE* f, const int* pos);
  bool RvIsCrc(RvFILE* f) const;
  unsigned short RvGetCrc(RvFILE* f) const;
  bool RvGetFileTime(RvFILE* f, FILETIME* out) const;

  // ---- extraction ----
  bool RvfopenToStream(RvStream* dst, const char* name, bool decode);
  bool GetFile(const char* dstPath, const char* name);
  bool OpenFile(const char* name);
  bool SetFileName(const char* name) { return OpenFile(name); }
  void CloseFile();
  const RvString& GetCurrentFileName() const { return currentName_; }
  RvMemoryStream* GetCurrentFile() const { return currentFile_; }

  // ---- writing ----
  bool NewPack(const char* path);
  // Modes: 0 stored, 1 Tessary, 2 Pavolin 32 KiB blocks, 3 complemented,
  // 4 Pavolin 8 KiB, 5 Pavolin 1 KiB. With onlyIfSmaller an encoding that
  // does not shrink the file is dropped for mode 0.
  bool AddFile(const char* name, const char* srcPath, int mode, bool onlyIfSmaller);
  bool AddFile(const char* name, const char* srcPath, bool onlyIfSmaller) {
    return AddFile(name, srcPath, 1, onlyIfSmaller);
  }
  bool AddPack(const char* name, RvPack* src, const char* srcName);
  bool DelFile(const char* name);
  bool VerifyFileCrc(int index);

  // ---- shared steps ----
  bool StreamRead(RvStream* s, void* buffer, unsigned* done, int n);
  bool StreamWrite(RvStream* s, const void* buffer, unsigned* done, int n);
  bool WordRead(RvStream* s, unsigned short* value);
  bool WordWrite(RvStream* s, const unsigned short* value);
  bool PackHedRead(RvStream* s, RvPackHed* header);
  bool PackHedWrite(RvStream* s, const RvPackHed* header);
  bool FileTable1Read(RvStream* s, RvFileTable1* table, int count);
  bool FileTable2Read(RvStream* s, RvFileTable2* table, int count);
  bool FileTable3Read(RvStream* s, RvFileTable3* table, int count);
  bool FileTable3Write(RvStream* s, const RvFileTable3* table, int count);
  static void NotCoding(void* p, int n);
  // Copies n bytes (inverted with complement); crc receives the CRC of the
  // bytes written. False on any short read or write.
  bool FileCopy(RvStream* dst, RvStream* src, bool complement, int n, unsigned short* crc);
  // True only when the decoder succeeded with exactly dstSize bytes.
  bool FileDecode(RvStream* dst, RvStream* src, int decoder, int srcSize, int dstSize);
  // The encoded size, 0 when the encoder failed (dstMax -1: twice n).
  int FileEncode(RvStream* dst, RvStream* src, int encoder, int n, int dstMax = -1);
  bool PackCopy(RvStream* dst, RvPack* src, int n, RvFILE* f, unsigned short* crc);
  // Splits a name into the record's fields, cut only between characters.
  static void MakeFTName(RvFileTable3& entry, const char* name);
  // Makes the fresh file a changed archive is built in (native path).
  bool MakeTempFile(std::string& out);

  int CallbackRead(void* buffer, int n);
  int CallbackWrite(void* buffer, int n);
  bool CallbackProgress(int percent);

  // The kind-to-codec table, indexed by kind or add mode (-1: no codec).
  static constexpr int kCodecOfKind[6] = {-1, 0, 1, -1, 2, 3};

 private:
  // An upper-cased full name in 32 zero-padded bytes, its length in the
  // last one, so that keys compare and hash a word at a time.
  struct NameKey {
    std::uint64_t words[4];
    bool operator==(const NameKey& o) const {
      return ((words[0] ^ o.words[0]) | (words[1] ^ o.words[1]) | (words[2] ^ o.words[2]) |
              (words[3] ^ o.words[3])) == 0;
    }
  };

  RvFILE* OpenRecord(const char* name, bool decode);
  std::int64_t TableStart() const {
    return kHeaderSize + static_cast<std::int64_t>(header_.dataSize);
  }
  std::int64_t ViewLength(const RvFILE* f) const;
  bool ReadTable(int version, std::int64_t count);
  bool CheckArchiveCrc(std::int64_t total, unsigned short* crc);
  bool CrcOfRange(std::int64_t position, std::int64_t n, unsigned short* crc, int piece);
  bool WriteZeros(int n);
  void Report(int percent);
  void CloseArchive();

  // Writing.
  bool BeginChange();
  bool FinishBuild();
  void DiscardBuild();
  bool CheckNewName(const char* name, RvFileTable3& entry) const;
  bool FitsArchive(std::int64_t storedSize) const;
  bool AddSource(RvFileTable3 entry, RvStream* src, std::int64_t size, int mode, bool onlyIfSmaller,
                 const RvString& srcLabel);
  void AppendEntry(const RvFileTable3& entry, std::int64_t padded);

  // Lookup: upper-cased full names and an open-addressed index of the first
  // entry of each name.
  static NameKey KeyOf(const RvFileTable3& entry);
  static bool KeyOfName(const char* name, NameKey* key);
  static std::uint32_t HashKey(const NameKey& key) {
    const std::uint64_t h =
        key.words[0] * 0x9E3779B97F4A7C15ull + key.words[1] * 0xC2B2AE3D27D4EB4Full +
        key.words[2] * 0x165667B19E3779F9ull + key.words[3] * 0xD6E8FEB86659FD93ull;
    return static_cast<std::uint32_t>((h ^ (h >> 29)) >> 16);
  }
  static void MakeKey(const char* text, std::size_t n, NameKey* key);
  void RebuildIndex() const;
  void IndexInsert(int index) const;

  bool readOnly_ = true;
  RvStream* stream_ = nullptr;
  RvPackHed header_{};
  std::vector<RvFileTable3> table_;
  bool modified_ = false;
  int lastPercent_ = 0;
  RvString packName_;
  RvString currentName_;
  RvMemoryStream* currentFile_ = nullptr;
  RvCrcCheck crc_;
  bool external_ = false;
  unsigned transfer_ = 0;
  RvStream* codecSrc_ = nullptr;
  RvStream* codecDst_ = nullptr;
  bool feedCrc_ = false;      // CallbackWrite feeds writeCrc_
  bool walkRecords_ = false;  // CallbackRead feeds records_
  RvPavolinRecordWalk records_;
  unsigned short writeCrc_ = 0xFFFF;
  bool copyReadFailed_ = false;

  bool building_ = false;
  RvStream* original_ = nullptr;  // the archive being rebuilt, held until the end
  std::string buildPath_;
  std::string targetPath_;

  struct Slot {
    NameKey key;
    int entry;  // index + 1, 0 empty
  };
  mutable std::vector<Slot> slots_;
  mutable bool indexValid_ = false;
};

// The CRC-16 (0x8408, from 0xFFFF) of n bytes from s's position, read in
// pieces of 32 KiB; false, out untouched, when a read came back short.
bool RvCrcStream(RvStream* s, int n, unsigned short* out);

// Runs a codec from one stream into another.
class RvCompStream {
 public:
  // type 0 Tessary, 1 Pavolin, 2 Pavolin 8 KiB, other Pavolin 1 KiB; the
  // output may reach twice n.
  bool EncodeBuffer(RvStream* in, int n, RvStream* out, int* outSize, int type);
  // type 0 Tessary, other Pavolin; true only for exactly outSize bytes.
  bool DecodeBuffer(RvStream* in, int n, RvStream* out, int outSize, int type);

  int CallbackRead(void* buffer, int n);
  int CallbackWrite(void* buffer, int n);

 private:
  RvStream* in_ = nullptr;
  RvStream* out_ = nullptr;
  bool walkRecords_ = false;
  RvPavolinRecordWalk records_;
};
