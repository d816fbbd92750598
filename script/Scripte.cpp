/*
 * Loads the scene table and one script at a time into buffers, and interprets the script's code as
 * a stack machine. LoadSceneTable must succeed first, because it allocates the buffers that every
 * later script is read into. StartScene or ResumeAfterLoad then picks the script and position, and
 * Run steps until the script ends, waits for a result or yields; SetResult answers a wait before
 * the next Run. Progress (pc, stack, call frames, script number and stamp) lives in the game
 * state, while the engine keeps only the loaded bytes. Changing script replaces code, call table
 * and texts together, so handlers copy what they need beforehand.
 */
#include "script/Scripte.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "archive/Rvfileman.h"
#include "foundation/Rvcsvread.h"
#include "foundation/Rvstream.h"
#include "foundation/Rvtext.h"
#include "game/Gamedef.h"
#include "game/Gamefunc.h"
#include "platform/Codepage.h"
#include "platform/Exception.h"
#include "script/Scripthost.h"

namespace {

// Four bytes of magic, the record area's size, the scene count and four maxima of four bytes each:
// 4 + 4 + 4 + 16 = 28.
constexpr int kTableHeaderBytes = 28;
// Within a record: its length at 0, the script number at 2, the label offset at 10 and four 16-bit
// date and time words at 14 to 21. The name starts right after, at 22.
constexpr int kSceneRecordHead = 22;
constexpr int kScriptHeaderBytes = 64;
// The block's size at 0 and the length of its name area at 4; the name starts at 10 and the code
// follows the name area.
constexpr int kBlockHeaderBytes = 10;
// The lower bound for each buffer, so a table that announces 0 still yields usable memory.
constexpr std::uint32_t kMinBuffer = 16;

// The loader's own texts; the caller sees EGameErr, the log sees these.
constexpr const char* kTableMissing = "Scene.tblが開けません。";
constexpr const char* kTableBad = "Scene.tblが不正です。";
constexpr const char* kNoBuffer = "バッファ取得に失敗しました。";
constexpr const char* kTableShort = "Scene.tblのシーン読込みに失敗しました。";

// Little-endian, put together byte by byte, so the address needs no alignment.
std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// The top byte is widened to unsigned before its shift; as an int, a byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
         static_cast<std::uint32_t>(p[3]) << 24;
}
std::int32_t GetI32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(Get32(p));
}

// Gives null instead of throwing when memory runs out, so callers must test it. Numeric elements
// start uninitialised.
template <class T>
std::unique_ptr<T[]> NewArray(std::size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// A stream handed out by a file manager, given back when it goes.
class OpenedFile {
 public:
  // The stream may be null, so users test get() first. The manager must outlive this object.
  OpenedFile(RvFileMan* manager, const RvString& name)
      : manager_(manager), stream_(manager->Open(name)) {}
  ~OpenedFile() { manager_->Close(stream_); }
  // A copy would give the same stream back twice.
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  RvStream* get() const { return stream_; }

 private:
  RvFileMan* manager_;
  RvStream* stream_;
};

// The same ownership as OpenedFile for the manager's Load and Release pair. What must outlast the
// object is copied out of the stream first.
class LoadedFile {
 public:
  LoadedFile(RvFileMan* manager, const RvString& name)
      : manager_(manager), stream_(manager->Load(name)) {}
  ~LoadedFile() { manager_->Release(stream_); }
  LoadedFile(const LoadedFile&) = delete;
  LoadedFile& operator=(const LoadedFile&) = delete;
  RvMemoryStream* get() const { return stream_; }

 private:
  RvFileMan* manager_;
  RvMemoryStream* stream_;
};

// Script 7 gives "scr00007.jvx".
RvString ScriptFileName(int script) {
  RvString name;
  name.sprintf("scr%05d.jvx", script);
  return name;
}

// Reads `size` bytes at `at`; false on a refused move or a short read.
bool ReadAt(RvStream* s, std::int32_t at, void* buffer, std::int32_t size) {
  // An empty section succeeds without touching the stream, since its position may be meaningless.
  return size == 0 || (s->SetPosition(at) && s->Read(buffer, size) == size);
}

}  // namespace

TScriptContext TScriptContext::Globals() {
  // The two file managers are copied as pointers at this moment; a manager installed later is not
  // seen by an engine built from this context.
  return {&GameStat, &GameStatBackup, &SystemStat, &ReadMesTable, ScriptFileMan, FileMan};
}

TScriptEngine::TScriptEngine(const TScriptContext& context, TScriptHost* host)
    : ctx_(context), host_(host), handlers_(&Handlers()), sceneNames_(kMaxScenes) {
  speakers_.fill(-1);
}

TScriptEngine::~TScriptEngine() {
  Release();
}

// Back to the state before any table was loaded. The error text is kept, so the detail of a
// failure can still be read afterwards.
void TScriptEngine::Release() {
  loaded_ = false;
  current_ = -1;
  sceneRecords_.reset();
  sceneBytes_ = 0;
  sceneNames_.AllClear();
  for (Buffer* b : {&code_, &calls_, &strings_}) *b = Buffer();
  stringOffsets_.reset();
  stringCount_ = stringCapacity_ = blockCount_ = 0;
  blockStarts_.reset();
  speakers_.fill(-1);
}

std::string TScriptEngine::GetErrorDetail() const {
  return lastError_;
}

// Never returns. The engine's text goes into lastError_ because EGameErr is thrown without one,
// and failed_ tells the handler catch in Step that the detail is already written. The place named
// is the instruction Step last began.
void TScriptEngine::Fail(const char* why) const {
  char where[96];
  std::snprintf(where, sizeof where, "script %d, pc 0x%04X, opcode 0x%02X: ", current_,
                static_cast<unsigned>(runPc_), runOp_);
  lastError_ = std::string(where) + why;
  failed_ = true;
  throw EGameErr();
}

// ---- Scene table ---------------------------------------------------------------

bool TScriptEngine::LoadSceneTable() {
  Release();
  try {
    LoadSceneTableOrRaise();
  } catch (const Exception& e) {
    // Drops whatever was half built, so a failed load leaves an empty engine rather than some
    // scenes without buffers.
    Release();
    lastError_ = e.Message();
    throw EGameErr();
  }
  loaded_ = true;
  return true;
}

// Checks and copies the record area, indexes the scenes by name, allocates the script buffers and
// reads the optional speaker table. It raises on failure and leaves the cleaning up to
// LoadSceneTable.
void TScriptEngine::LoadSceneTableOrRaise() {
  if (!ctx_.scripts) throw Exception(kTableMissing);
  const LoadedFile file(ctx_.scripts, "Scene.tbl");
  RvMemoryStream* s = file.get();
  if (!s) throw Exception(kTableMissing);
  const auto* p = static_cast<const std::uint8_t*>(s->GetMemory());
  const std::int64_t n = s->GetSize();
  // The size test comes first, so the comparison never reads past a file shorter than four bytes.
  if (n < 4 || !p || std::memcmp(p, "VLNX", 4) != 0 || n < kTableHeaderBytes) {
    throw Exception(kTableBad);
  }
  const std::int32_t area = GetI32(p + 4);
  const std::int32_t count = GetI32(p + 8);
  if (area < 0 || count < 0 || count > kMaxScenes) throw Exception(kTableBad);
  // The subtraction cannot go negative here: the file was just found to hold at least the header.
  if (area > n - kTableHeaderBytes) throw Exception(kTableShort);

  sceneRecords_ = NewArray<std::uint8_t>(static_cast<std::size_t>(area) + 1);
  if (!sceneRecords_) throw Exception(kNoBuffer);
  std::memcpy(sceneRecords_.get(), p + kTableHeaderBytes, static_cast<std::size_t>(area));
  sceneBytes_ = static_cast<std::uint32_t>(area);

  // Every record: its name ends inside it, and no name comes twice.
  std::uint32_t at = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    // `at` never passes sceneBytes_, so the unsigned difference cannot wrap. The smallest record
    // is 23 bytes, the head and the NUL of an empty name.
    if (sceneBytes_ - at < kSceneRecordHead + 1) throw Exception(kTableBad);
    const std::uint8_t* record = sceneRecords_.get() + at;
    const std::uint16_t length = Get16(record);
    // The lower bound also guarantees progress, and the upper one keeps `at` inside the area for
    // the next round.
    if (length < kSceneRecordHead + 1 || length > sceneBytes_ - at ||
        !std::memchr(record + kSceneRecordHead, 0, length - kSceneRecordHead)) {
      throw Exception(kTableBad);
    }
    const char* name = reinterpret_cast<const char*>(record + kSceneRecordHead);
    // The name is stored with its record's offset as parameter, which StartScene uses to find the
    // record again.
    if (sceneNames_.Search(name) >= 0 || sceneNames_.AddData(name, at) < 0) {
      throw Exception(kTableBad);
    }
    at += length;
  }

  // The buffers, once, at the largest sizes the table announces.
  std::uint32_t maxima[4];
  for (int i = 0; i < 4; ++i) maxima[i] = Get32(p + 12 + 4 * i);
  // An announced 0 becomes 16 and anything above the cap becomes the cap. A script larger than the
  // resulting buffer is refused when it is read, not here.
  const auto sized = [](std::uint32_t v, std::uint32_t cap) {
    return std::clamp(v, kMinBuffer, cap);
  };
  const std::uint32_t sizes[3] = {sized(maxima[0], kMaxSectionBytes),
                                  sized(maxima[1], kMaxSectionBytes),
                                  sized(maxima[2], kMaxSectionBytes)};
  Buffer* buffers[3] = {&code_, &calls_, &strings_};
  for (int i = 0; i < 3; ++i) {
    // One byte beyond the capacity, for the NUL that ReadScript puts behind a section that fills
    // the buffer.
    buffers[i]->bytes = NewArray<std::uint8_t>(sizes[i] + std::size_t{1});
    if (!buffers[i]->bytes) throw Exception(kNoBuffer);
    buffers[i]->capacity = sizes[i];
    buffers[i]->size = 0;
    buffers[i]->bytes[0] = 0;
  }
  stringCapacity_ = sized(maxima[3], kMaxStringCount);
  stringOffsets_ = NewArray<std::uint32_t>(stringCapacity_);
  // One bit for each code byte, 64 to a word. The extra word covers the remainder of the division:
  // 100 bytes need bits 0 to 99, and 100 / 64 + 1 gives two words.
  blockStarts_ = NewArray<std::uint64_t>(code_.capacity / 64 + 1);
  if (!stringOffsets_ || !blockStarts_) throw Exception(kNoBuffer);

  speakers_.fill(-1);
  if (ctx_.data) {
    // The speaker table is optional: without it, or if it cannot be parsed, every graphic keeps
    // the speaker -1.
    const LoadedFile table(ctx_.data, "SpeakTbl.csv");
    if (table.get()) {
      RvCsvRead csv;
      if (csv.Read(table.get())) {
        for (int y = 0; y < csv.GetSizeY(); ++y) {
          const int graphic = csv.GetValue(0, y);
          // Rows whose graphic number is out of range are skipped; of two rows for one graphic the
          // later wins.
          if (graphic >= 0 && graphic < kSpeakerCount) {
            speakers_[static_cast<std::size_t>(graphic)] = csv.GetValue(1, y);
          }
        }
      }
    }
  }
}

int TScriptEngine::GetSpeaker(int graphic) const {
  return graphic >= 0 && graphic < kSpeakerCount ? speakers_[static_cast<std::size_t>(graphic)]
                                                 : -1;
}

// ---- Scripts ---------------------------------------------------------------------

bool TScriptEngine::LoadScript(int script) {
  // Loading the current script again costs nothing, which lets OpRet call this for every return.
  // The sign test keeps -1 from matching "nothing loaded".
  if (script >= 0 && script == current_) return true;
  // Nothing counts as loaded while the buffers change.
  current_ = -1;
  if (!loaded_ || !ctx_.scripts || script < 0) return false;
  bool ok = false;
  // An exception from the stream counts the same as a malformed file: the caller only sees false.
  try {
    ok = ReadScript(script);
  } catch (...) {
    ok = false;
  }
  // The buffers stay allocated but count as empty. The script loaded before is not restored, since
  // its bytes may already be overwritten.
  if (!ok) {
    code_.size = calls_.size = strings_.size = 0;
    stringCount_ = blockCount_ = 0;
    return false;
  }
  current_ = script;
  if (ctx_.readMes) ctx_.readMes->SelectScript(script, GetI32(header_ + 12));
  return true;
}

// Reads and checks a whole script. The sizes are zero from the start and are set only after the
// last check, so a refusal halfway never exposes partial data.
bool TScriptEngine::ReadScript(int script) {
  code_.size = calls_.size = strings_.size = 0;
  stringCount_ = blockCount_ = 0;
  const OpenedFile file(ctx_.scripts, ScriptFileName(script));
  RvStream* s = file.get();
  // header_ outlives this call: the stamp at offset 12 is taken from it by LoadScript, StartScene,
  // OpCall and OpRet.
  if (!s || s->Read(header_, kScriptHeaderBytes) != kScriptHeaderBytes) return false;
  const std::int64_t fileSize = s->GetSize();

  // Every section inside the file and inside its buffer.
  struct Section {
    std::int32_t at, size;
  };
  const Section code{GetI32(header_ + 28), GetI32(header_ + 32)};
  const Section calls{GetI32(header_ + 40), GetI32(header_ + 44)};
  const Section strings{GetI32(header_ + 52), GetI32(header_ + 56)};
  const std::uint32_t blocks = Get32(header_ + 36);
  const std::uint32_t count = Get32(header_ + 60);
  // An empty section passes whatever its position. The end is summed in 64 bits, because a
  // position near the 32-bit limit plus a size would overflow.
  const auto fits = [&](const Section& c, const Buffer& b) {
    return c.size == 0 ||
           (c.at >= 0 && c.size > 0 && c.at + static_cast<std::int64_t>(c.size) <= fileSize &&
            static_cast<std::uint32_t>(c.size) <= b.capacity);
  };
  if (!fits(code, code_) || !fits(calls, calls_) || !fits(strings, strings_)) return false;
  // The count must fit stringOffsets_, which was allocated once from the scene table.
  if (count > stringCapacity_ || (strings.size == 0 && count != 0)) return false;

  // Label blocks: back to back from 0, each with room for its header and a
  // name ending inside its name area.
  if (!ReadAt(s, code.at, code_.bytes.get(), code.size)) return false;
  const auto codeSize = static_cast<std::uint32_t>(code.size);
  const std::uint8_t* c = code_.bytes.get();
  // A block takes at least 10 bytes, so 95 bytes of code can hold 9 blocks at most.
  if (blocks > codeSize / kBlockHeaderBytes) return false;
  // Clears the previous script's marks. Words past the new code size may stay stale, since
  // IsBlockStart tests the offset against the size first.
  std::memset(blockStarts_.get(), 0, (codeSize / 64 + 1) * sizeof(std::uint64_t));
  std::uint32_t at = 0;
  for (std::uint32_t k = 0; k < blocks; ++k) {
    if (codeSize - at < kBlockHeaderBytes) return false;
    const std::int32_t size = GetI32(c + at);
    const std::uint16_t area = Get16(c + at + 4);
    // A name area of 0 is refused too, as no NUL can be found in it. With an area of 6 the name
    // lies in bytes 10 to 15 and the block must be at least 16 bytes long.
    if (size < kBlockHeaderBytes + area || static_cast<std::uint32_t>(size) > codeSize - at ||
        !std::memchr(c + at + kBlockHeaderBytes, 0, area)) {
      return false;
    }
    // A block at 130 sets bit 2 of word 2.
    blockStarts_[at / 64] |= std::uint64_t{1} << (at % 64);
    at += static_cast<std::uint32_t>(size);
  }

  if (!ReadAt(s, calls.at, calls_.bytes.get(), calls.size)) return false;

  // Texts: each at least its length, one byte and a NUL, inside the section.
  if (!ReadAt(s, strings.at, strings_.bytes.get(), strings.size)) return false;
  const auto stringBytes = static_cast<std::uint32_t>(strings.size);
  const std::uint8_t* t = strings_.bytes.get();
  at = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (stringBytes - at < 3) return false;
    const std::uint16_t length = Get16(t + at);
    // The length counts its own two bytes, so a length of 3 is an empty text: the one byte left
    // has to be the NUL.
    if (length < 3 || length > stringBytes - at || !std::memchr(t + at + 2, 0, length - 2u))
      return false;
    // Points behind the length, straight at the text, so GetStringRef can use it as a C string.
    stringOffsets_[k] = at + 2;
    at += length;
  }

  code_.size = codeSize;
  code_.bytes[codeSize] = 0;
  calls_.size = static_cast<std::uint32_t>(calls.size);
  calls_.bytes[calls_.size] = 0;
  strings_.size = stringBytes;
  strings_.bytes[stringBytes] = 0;
  stringCount_ = count;
  blockCount_ = blocks;
  return true;
}

// A stamp of -1 looks the same as an unreadable script here; ResumeAfterLoad uses ReadStamp, which
// tells the two apart.
int TScriptEngine::GetScriptStamp(int script) {
  int stamp = -1;
  return ReadStamp(script, stamp) ? stamp : -1;
}

bool TScriptEngine::ReadStamp(int script, int& stamp) {
  if (!ctx_.scripts || script < 0) return false;
  // A local header, so asking about another script does not disturb header_ of the loaded one.
  std::uint8_t header[kScriptHeaderBytes];
  const OpenedFile file(ctx_.scripts, ScriptFileName(script));
  if (!file.get() || file.get()->Read(header, kScriptHeaderBytes) != kScriptHeaderBytes)
    return false;
  // The file must carry the number it was asked for. `stamp` is left alone on every failure.
  if (GetI32(header + 8) != script) return false;
  stamp = GetI32(header + 12);
  return true;
}

// Answers from the bitmap ReadScript filled, so an offset into the middle of a block is refused
// without walking the blocks.
bool TScriptEngine::IsBlockStart(std::int64_t offset) const {
  return offset >= 0 && offset < code_.size &&
         (blockStarts_[static_cast<std::size_t>(offset / 64)] >> (offset % 64) & 1) != 0;
}

// Skips the block header and name area: a block at 100 with an area of 6 starts running at 116.
// The -1 of FindLabel passes through as -1.
int TScriptEngine::LabelToPc(int offset) const {
  if (!IsBlockStart(offset)) return -1;
  return offset + kBlockHeaderBytes + Get16(code_.bytes.get() + offset + 4);
}

// Walks the blocks by their sizes and returns the offset of the first with this name, not its pc.
// ReadScript has already checked that each size and name stays inside the code.
int TScriptEngine::FindLabel(const RvString& name) const {
  const std::uint8_t* c = code_.bytes.get();
  std::uint32_t at = 0;
  for (std::uint32_t k = 0; k < blockCount_; ++k) {
    if (std::strcmp(reinterpret_cast<const char*>(c + at + kBlockHeaderBytes), name.c_str()) == 0) {
      return static_cast<int>(at);
    }
    at += Get32(c + at);
  }
  return -1;
}

// Splits "scr00012::start" into script 12 and label "start"; "::start" means the current script.
// The position found is 1-based, here 9, so the prefix is the first 8 bytes and the label starts
// at index 10.
bool TScriptEngine::ParseFarCall(const RvString& text, int& script, RvString& label) const {
  const int cut = text.AnsiPos("::");
  if (cut == 0) return false;
  const std::string& t = text.GetConstStr();
  const std::string prefix = t.substr(0, static_cast<std::size_t>(cut - 1));
  int number = current_;
  if (!prefix.empty()) {
    const auto lower = [](char ch) {
      return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch;
    };
    // Four characters at least, so "scr" without a digit is refused; the case of the letters does
    // not matter.
    if (prefix.size() < 4 || lower(prefix[0]) != 's' || lower(prefix[1]) != 'c' ||
        lower(prefix[2]) != 'r') {
      return false;
    }
    number = 0;
    for (std::size_t i = 3; i < prefix.size(); ++i) {
      if (prefix[i] < '0' || prefix[i] > '9') return false;
      // The cap keeps a long row of digits from overflowing, and still lies above the 65535 limit
      // tested below.
      number = std::min(number * 10 + (prefix[i] - '0'), 1000000);
    }
    if (number > 65535) return false;
  }
  script = number;
  label = RvString(t.c_str() + cut + 1);
  return true;
}

// A reference is 0 for no text, a game string slot when the top bit is set, or a 1-based index
// into the script's texts: 0x80000005 is slot 5, and 3 is stringOffsets_[2].
RvString TScriptEngine::GetStringRef(std::uint32_t ref) const {
  if (ref == 0) return RvString();
  if (ref & 0x80000000u) return ctx_.game->GetString(static_cast<int>(ref & 0x7FFFFFFFu));
  if (current_ < 0 || ref > stringCount_) Fail("a string reference past the script's texts");
  return RvString(reinterpret_cast<const char*>(strings_.bytes.get() + stringOffsets_[ref - 1]));
}

// Copies the text without blanks and line breaks and fills in the markers: %r the result, %v12
// variable 12, %s3 string slot 3. Inserted text is not expanded again. Any other '%' is dropped,
// so "%%r" loses the first sign and still expands the second.
RvString TScriptEngine::ExpandText(const RvString& text) const {
  const std::string& t = text.GetConstStr();
  const std::size_t n = t.size();
  std::string out;
  out.reserve(n);
  const auto digitAt = [&](std::size_t i) { return i < n && t[i] >= '0' && t[i] <= '9'; };
  for (std::size_t i = 0; i < n;) {
    const char c = t[i];
    // Double-byte characters go over whole: a trail byte can itself lie in the lead-byte range,
    // and taking bytes singly would lose step.
    if (platform::IsCp932LeadByte(c)) {
      // A lead byte with nothing after it is dropped: it would take the
      // terminator with it.
      if (i + 1 < n) out.append(t, i, 2);
      i += 2;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c != '%') {
      out += c;
      ++i;
    } else if (i + 1 == n) {
      ++i;
    } else if (t[i + 1] == 'r') {
      out += RvIntToWideStr(ctx_.game->GetResult(), 1).GetConstStr();
      i += 2;
    } else if ((t[i + 1] == 'v' || t[i + 1] == 's') && i + 2 < n) {
      // Without a digit the marker vanishes and scanning goes on behind it: "%vx" leaves "x".
      if (!digitAt(i + 2)) {
        i += 2;
        continue;
      }
      std::size_t j = i + 2;
      int index = 0;
      // Takes every digit that follows, capped so that the index cannot overflow.
      for (; digitAt(j); ++j) index = std::min(index * 10 + (t[j] - '0'), 1000000);
      out += t[i + 1] == 'v' ? RvIntToWideStr(ctx_.game->GetVar(index), 1).GetConstStr()
                             : ctx_.game->GetString(index).GetConstStr();
      i = j;
    } else {
      ++i;  // only the '%' goes
    }
  }
  return RvString(out.data(), static_cast<unsigned>(out.size()));
}

// ---- Scenes ------------------------------------------------------------------------

void TScriptEngine::ResetScene() {
  TGameStat& g = *ctx_.game;
  g.ClearPage();
  // A new line is started only if the last one holds text, so scenes that show nothing do not pile
  // up blank lines in the backlog.
  if (!g.GetBacklogLine(g.GetBacklogCount() - 1).IsEmpty()) {
    g.AddBacklogLine();
    g.AlignBacklog();
  }
  g.ResetStage();
}

bool TScriptEngine::StartScene(const RvString& name) {
  if (!loaded_) return false;
  // The backup is taken before anything changes, even if the scene then turns out to be missing.
  // ResumeAfterLoad restarts the scene from it. A failure below leaves the game state itself
  // unchanged, though the loaded script may be gone.
  TGameStat& g = *ctx_.game;
  *ctx_.backup = g;
  const int id = sceneNames_.Search(name.c_str());
  if (id < 0) return false;
  const std::uint8_t* record = sceneRecords_.get() + sceneNames_.GetParam(id);
  const std::int32_t script = GetI32(record + 2);
  if (script != current_ && !LoadScript(script)) return false;
  // The record stores a block offset, which must be the exact start of a label block in the script
  // just loaded.
  const int pc = LabelToPc(GetI32(record + 10));
  if (pc < 0) return false;

  g.SetSceneName(name);
  ResetScene();
  g.FScript = current_;
  g.FStamp = GetI32(header_ + 12);
  g.FPc = pc;
  g.FEnd = 0;
  g.FWaitResult = 0;
  const std::uint16_t date = Get16(record + 14);
  const std::uint16_t time = Get16(record + 16);
  const std::uint16_t limitDate = Get16(record + 18);
  const std::uint16_t limitTime = Get16(record + 20);
  // A date of 0 keeps the game's present date and time; the time word is then ignored.
  if (date != 0) {
    g.SetDate(date);
    g.SetTime(time);
  }
  // Here 0 means something else than above: the old limit is removed, not kept.
  if (limitDate == 0) {
    g.FLimitMonth = g.FLimitDay = g.FLimitHour = g.FLimitMinute = 0;
  } else {
    g.SetLimitDate(limitDate);
    g.SetLimitTime(limitTime);
  }
  // A scene starts with nothing to return to; the callers of the scene before are forgotten.
  g.ClearStack();
  g.ClearCallFrames();
  g.FResult = 0;
  g.FArg = 0;
  g.FWaitType = 0;
  return true;
}

// Only brings the script's bytes back for a state that already has its pc and stack.
bool TScriptEngine::ReloadScript() {
  const TGameStat& g = *ctx_.game;
  if (!loaded_ || g.FEnd) return false;
  return LoadScript(g.FScript);
}

// Continues at the saved instruction only if the running script and each script on the call frames
// still has the stamp saved with it. Otherwise the saved pcs may point anywhere, and the scene is
// begun again from the backup.
void TScriptEngine::ResumeAfterLoad() {
  TGameStat& g = *ctx_.game;
  const auto unchanged = [&](int script, int stamp) {
    int now = 0;
    return ReadStamp(script, now) && now == stamp;
  };
  // The frame count is checked for range before the loop uses it to index the frames.
  bool current =
      unchanged(g.FScript, g.FStamp) && g.FFrameCount >= 0 && g.FFrameCount <= TGameStat::MaxFrames;
  for (int i = 0; current && i < g.FFrameCount; ++i) {
    current = unchanged(g.FFrames[i].FScript, g.FFrames[i].FStamp);
  }
  if (current) {
    ReloadScript();
    return;
  }
  // Taken from the state before the next line overwrites it.
  const RvString name = g.GetSceneName();
  g = *ctx_.backup;
  // Without its scene the backup's pc means nothing: the script ends.
  if (!StartScene(name)) g.FEnd = 1;
}

// Answers a wait by pushing the value for the next instruction to find. Without a pending wait it
// does nothing, so a second answer cannot unbalance the stack.
void TScriptEngine::SetResult(int value) {
  TGameStat& g = *ctx_.game;
  if (!g.FWaitResult) return;
  g.Push(value);
  g.FWaitResult = 0;
}

// ---- Run loop ----------------------------------------------------------------------

bool TScriptEngine::Run() {
  TGameStat& g = *ctx_.game;
  // Returns true once the script has ended, and false when it waits for a result or yields. A wait
  // stays in force until SetResult clears it.
  if (g.FWaitResult) return false;
  g.FWaitType = 0;
  yield_ = false;
  lastRunSteps_ = 0;
  std::int64_t left = stepBudget_;
  try {
    while (!g.FEnd && !g.FWaitResult && !yield_) {
      // Guards against a script that loops forever: with a budget of 3, three steps run and the
      // fourth raises.
      if (--left < 0) {
        lastError_ = "script " + std::to_string(current_) + ": " + std::to_string(stepBudget_) +
                     " steps without showing anything or waiting";
        throw EGameErr();
      }
      // Pending message text is worked off first; the next instruction runs only when no text is
      // left.
      if (g.IsMessageEmpty()) {
        Step();
        if (g.FEnd) g.MarkMessageRead();
      } else {
        TextStep();
        if (g.IsMessageEmpty()) g.MarkMessageRead();
      }
    }
  } catch (const EGameErr&) {
    // The detail was written where this was thrown, so it must not be replaced by the general text
    // below.
    throw;
  } catch (...) {
    lastError_ = "script " + std::to_string(current_) + ": an unexpected failure while running";
    throw EGameErr();
  }
  lastRunSteps_ = stepBudget_ - left;
  return g.FEnd != 0;
}

// Runs one instruction. A pc at or past the end of the code ends the script normally, while a
// negative one is an error.
void TScriptEngine::Step() {
  TGameStat& g = *ctx_.game;
  if (g.FEnd || g.FWaitResult) return;
  const std::int32_t pc = g.FPc;
  if (current_ < 0 || (pc >= 0 && static_cast<std::uint32_t>(pc) >= code_.size)) {
    g.FEnd = 1;
    return;
  }
  // Set before decoding, so that an error names this instruction; the opcode is cleared lest the
  // previous one be reported.
  runPc_ = pc;
  runOp_ = 0;
  if (pc < 0) Fail("the program counter is negative");
  const std::uint16_t op = ReadOpcode(pc);
  runOp_ = op;
  // The default is the instruction behind this one. Handlers that jump, call or return overwrite
  // nextPc_, not FPc, because FPc is replaced by nextPc_ after the handler.
  nextPc_ = pc + InstrLength(op);
  const Handler handler = op < kHandlerSlots ? (*handlers_)[op] : nullptr;
  if (!handler) {
    g.FPc = nextPc_;
    Fail("no instruction or command has this code");
  }
  auto where = [this] {
    char text[96];
    std::snprintf(text, sizeof text, "script %d, pc 0x%04X, opcode 0x%02X: ", current_,
                  static_cast<unsigned>(runPc_), runOp_);
    return std::string(text);
  };
  try {
    (this->*handler)();
  } catch (const EResourceError& e) {
    // A picture or sound of the data that cannot be read: the player is
    // told which file it was before the game stops.
    g.FPc = nextPc_;
    failed_ = false;
    lastError_ = where() + e.Message() + ": \"" + e.Entry().c_str() + "\"";
    std::fprintf(stderr, "veldatrial: %s\n", lastError_.c_str());
    throw EGameErr();
  } catch (...) {
    g.FPc = nextPc_;
    // Without Fail's mark the exception came from something the handler called, such as a full
    // stack, and gets a general text.
    if (!failed_)
      lastError_ = where() + "a limit of the stack, the frames, a string or the scene name";
    failed_ = false;
    throw EGameErr();
  }
  g.FPc = nextPc_;
}

// Opcodes are two bytes; the end is computed in 64 bits, so a pc near the limit cannot wrap past
// the test.
std::uint16_t TScriptEngine::ReadOpcode(std::int32_t pc) const {
  if (current_ < 0 || pc < 0 || static_cast<std::int64_t>(pc) + 2 > code_.size) {
    Fail("an instruction runs past the end of the code");
  }
  return Get16(code_.bytes.get() + pc);
}

// The operand is the four bytes behind the opcode, pc + 2 to pc + 5.
std::int32_t TScriptEngine::ReadOperand(std::int32_t pc) const {
  if (current_ < 0 || pc < 0 || static_cast<std::int64_t>(pc) + 6 > code_.size) {
    Fail("an operand runs past the end of the code");
  }
  return GetI32(code_.bytes.get() + pc + 2);
}

// Targets count from the start of the jump itself, not from the instruction behind it: a jump at
// 0x20 with operand -0x10 goes to 0x10.
std::int32_t TScriptEngine::JumpTarget() const {
  const std::int64_t target = static_cast<std::int64_t>(runPc_) + ReadOperand(runPc_);
  if (target < 0) Fail("a jump before the start of the code");
  // Past the end the script simply ends.
  return static_cast<std::int32_t>(std::min<std::int64_t>(target, INT32_MAX));
}

// Returns the name at `at`, once a NUL is known to follow inside the table. The limit of 4 refuses
// negative entry offsets, since callers pass the entry plus 4. The pointer dies with the call
// table.
const char* TScriptEngine::CallEntryText(std::int64_t at) const {
  if (at < 4 || at > calls_.size ||
      !std::memchr(calls_.bytes.get() + at, 0, static_cast<std::size_t>(calls_.size - at))) {
    Fail("a call entry whose name runs past the call table");
  }
  return reinterpret_cast<const char*>(calls_.bytes.get() + at);
}

// Must run while nextPc_ and the script number are still the caller's, as they form the return
// address. The callee begins with result and argument 0; OpRet brings the old ones back.
void TScriptEngine::PushFrame() {
  TGameStat& g = *ctx_.game;
  g.PushFrame({g.FScript, g.FStamp, nextPc_, g.FStackBase, g.FStackTop, g.FResult, g.FArg});
  g.FResult = 0;
  g.FArg = 0;
}

// ---- Instructions --------------------------------------------------------------------

const TScriptEngine::HandlerTable& TScriptEngine::Handlers() {
  // Built once, on first use, and shared by all engines.
  static const HandlerTable table = [] {
    HandlerTable t{};
    AddInstructions(t);
    AddTextCommands(t);
    AddSoundCommands(t);
    AddStageCommands(t);
    return t;
  }();
  return table;
}

// Codes not filled in by any of the Add functions stay null, which Step reports as unknown.
void TScriptEngine::AddInstructions(HandlerTable& t) {
  t[0x00] = &TScriptEngine::OpNop;
  t[0x01] = &TScriptEngine::OpPush;
  t[0x02] = &TScriptEngine::OpPop;
  t[0x03] = &TScriptEngine::OpJmp;
  t[0x04] = &TScriptEngine::OpJz;
  t[0x05] = &TScriptEngine::OpJnz;
  t[0x06] = &TScriptEngine::OpCall;
  t[0x08] = &TScriptEngine::OpDup;
  t[0x09] = &TScriptEngine::OpSwap;
  t[0x0A] = &TScriptEngine::OpDup2;
  t[0x0B] = &TScriptEngine::OpSwap2;
  t[0x0E] = &TScriptEngine::OpRet;
  t[0x0F] = &TScriptEngine::OpExit;
  t[0x10] = &TScriptEngine::OpLnot;
  t[0x13] = &TScriptEngine::OpMul;
  t[0x14] = &TScriptEngine::OpDiv;
  t[0x15] = &TScriptEngine::OpRem;
  t[0x16] = &TScriptEngine::OpAdd;
  t[0x17] = &TScriptEngine::OpSub;
  t[0x18] = &TScriptEngine::OpLt;
  t[0x19] = &TScriptEngine::OpLe;
  t[0x1A] = &TScriptEngine::OpGt;
  t[0x1B] = &TScriptEngine::OpGe;
  t[0x1C] = &TScriptEngine::OpEq;
  t[0x1D] = &TScriptEngine::OpNe;
  t[0x1E] = &TScriptEngine::OpLand;
  t[0x1F] = &TScriptEngine::OpLor;
  t[0x20] = &TScriptEngine::OpSetf;
  t[0x21] = &TScriptEngine::OpGetf;
  t[0x22] = &TScriptEngine::OpSetsf;
  t[0x23] = &TScriptEngine::OpGetsf;
  t[0x24] = &TScriptEngine::OpSetv;
  t[0x25] = &TScriptEngine::OpGetv;
  t[0x26] = &TScriptEngine::OpSetsv;
  t[0x27] = &TScriptEngine::OpIncsv;
  t[0x28] = &TScriptEngine::OpSetstr;
  t[0x29] = &TScriptEngine::OpGetstr;
  t[0x2A] = &TScriptEngine::OpSetres;
  t[0x2B] = &TScriptEngine::OpGetres;
  t[0x2C] = &TScriptEngine::OpGetcf;
  t[0x2D] = &TScriptEngine::OpGetcv;
  t[0x2E] = &TScriptEngine::OpGetarg;
  t[0x30] = &TScriptEngine::OpScnchg;
}

void TScriptEngine::OpNop() {}
void TScriptEngine::OpPush() {
  ctx_.game->Push(ReadOperand(runPc_));
}
void TScriptEngine::OpPop() {
  ctx_.game->Pop();
}
void TScriptEngine::OpJmp() {
  nextPc_ = JumpTarget();
}
void TScriptEngine::OpJz() {
  // The value is popped either way, but the operand is read only when the jump is taken.
  if (ctx_.game->Pop() == 0) nextPc_ = JumpTarget();
}
void TScriptEngine::OpJnz() {
  if (ctx_.game->Pop() != 0) nextPc_ = JumpTarget();
}

// Pops the offset of a call entry, whose kind stands at 2. Kind 1 holds the offset of a label
// block in this script at 4; kind 2 holds a text such as "scr00012::start" there.
void TScriptEngine::OpCall() {
  TGameStat& g = *ctx_.game;
  const std::int64_t e = g.Pop();
  if (e < 0 || e + 4 > calls_.size) Fail("a call entry outside the call table");
  const std::uint8_t* entry = calls_.bytes.get() + e;
  const std::uint16_t kind = Get16(entry + 2);
  if (kind == 1) {
    if (e + 8 > calls_.size) Fail("a call entry outside the call table");
    // Resolved before the frame is pushed, so a bad label leaves the call frames as they were.
    const int pc = LabelToPc(GetI32(entry + 4));
    if (pc < 0) Fail("a local call to no label block");
    PushFrame();
    nextPc_ = pc;
    return;
  }
  if (kind != 2) Fail("a call entry of an unknown kind");
  // A copy: loading the other script replaces the call table.
  const RvString far(CallEntryText(e + 4));
  // Pushed before the script changes, to record the calling script and its stamp. A far call that
  // cannot be resolved ends the script instead of raising.
  PushFrame();
  int script = 0;
  RvString label;
  if (!ParseFarCall(far, script, label) || !LoadScript(script)) {
    g.FEnd = 1;
    return;
  }
  // The state has to name the script its pc belongs to, or a saved game would be checked against
  // the wrong stamp.
  g.FScript = current_;
  g.FStamp = GetI32(header_ + 12);
  const int pc = LabelToPc(FindLabel(label));
  if (pc < 0) {
    g.FEnd = 1;
    return;
  }
  nextPc_ = pc;
}

void TScriptEngine::OpRet() {
  TGameStat& g = *ctx_.game;
  // A return outside any call ends the script.
  if (g.FFrameCount == 0) {
    g.FEnd = 1;
    return;
  }
  const TScriptCallFrame frame = g.PopFrame();
  // The callee's value is whatever it left on top, or 0 if it left nothing. With the caller's top
  // at 5 and 7 entries now, one is popped, the other is dropped by restoring 5, and the push makes
  // 6.
  const int value = g.FStackTop > frame.FStackTop ? g.Pop() : 0;
  // A caller whose script no longer loads cannot go on.
  if (!LoadScript(frame.FScript)) {
    g.FEnd = 1;
    return;
  }
  g.FScript = current_;
  g.FStamp = GetI32(header_ + 12);
  nextPc_ = frame.FReturnPc;
  // These numbers become stack bounds, so they are checked before they are restored.
  if (frame.FStackBase < 0 || frame.FStackBase > frame.FStackTop ||
      frame.FStackTop > TGameStat::StackSize) {
    Fail("a call frame with a broken stack");
  }
  g.FStackBase = frame.FStackBase;
  g.FStackTop = frame.FStackTop;
  g.FResult = frame.FResult;
  g.FArg = frame.FArg;
  // Pushed last, on the restored stack, so every call leaves exactly one value.
  g.Push(value);
}

void TScriptEngine::OpExit() {
  ctx_.game->FEnd = 1;
}

void TScriptEngine::OpDup() {
  TGameStat& g = *ctx_.game;
  g.Push(g.Peek());
}
// Turns a b into b a, with the top on the right.
void TScriptEngine::OpSwap() {
  TGameStat& g = *ctx_.game;
  const int b = g.Pop();
  const int a = g.Pop();
  g.Push(b);
  g.Push(a);
}
// Doubles the value under the top: a b becomes a a b.
void TScriptEngine::OpDup2() {
  TGameStat& g = *ctx_.game;
  const int b = g.Pop();
  const int a = g.Peek();
  g.Push(a);
  g.Push(b);
}
// Swaps the two values under the top: a b c becomes b a c.
void TScriptEngine::OpSwap2() {
  TGameStat& g = *ctx_.game;
  const int c = g.Pop();
  const int b = g.Pop();
  const int a = g.Pop();
  g.Push(b);
  g.Push(a);
  g.Push(c);
}
void TScriptEngine::OpLnot() {
  TGameStat& g = *ctx_.game;
  g.Push(g.Pop() == 0 ? 1 : 0);
}

namespace {

// The two operands of a binary instruction, b on top.
struct Operands {
  int a, b;
};
// Popped one statement at a time to fix the order: the top is the right operand.
Operands PopTwo(TGameStat& g) {
  const int b = g.Pop();
  const int a = g.Pop();
  return {a, b};
}
// Wrapping arithmetic in 32 bits, as the scripts were written for.
int Wrap(std::uint32_t v) {
  // The callers compute in unsigned, where overflow is defined, and convert back: INT_MAX + 1
  // gives INT_MIN.
  return static_cast<int>(v);
}

}  // namespace

void TScriptEngine::OpMul() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  g.Push(Wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)));
}
void TScriptEngine::OpDiv() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  // Division by zero does not stop the script: 7 / 0 and 0 / 0 give -1, and -7 / 0 gives 0.
  if (b == 0) {
    g.Push(a >= 0 ? -1 : 0);
  } else if (a == INT_MIN && b == -1) {
    // The true quotient does not fit in 32 bits, and the plain division would be undefined.
    g.Push(INT_MIN);
  } else {
    g.Push(a / b);
  }
}
void TScriptEngine::OpRem() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  // A divisor of -1 leaves no remainder anyway; catching it avoids INT_MIN % -1, which is
  // undefined. Otherwise the sign follows the dividend: -7 and 3 give -1.
  g.Push(b == 0 || b == -1 ? 0 : a % b);
}
void TScriptEngine::OpAdd() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  g.Push(Wrap(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)));
}
void TScriptEngine::OpSub() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  g.Push(Wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)));
}
// Comparisons push 1 or 0, which OpJz and OpJnz can test directly.
void TScriptEngine::OpLt() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  g.Push(a < b);
}
void TScriptEngine::OpLe() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  g.Push(a <= b);
}
void TScriptEngine::OpGt() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  g.Push(a > b);
}
void TScriptEngine::OpGe() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  g.Push(a >= b);
}
void TScriptEngine::OpEq() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  g.Push(a == b);
}
void TScriptEngine::OpNe() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  g.Push(a != b);
}
// Both operands were already computed and are popped, so nothing is short-circuited.
void TScriptEngine::OpLand() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  g.Push(a != 0 && b != 0);
}
void TScriptEngine::OpLor() {
  TGameStat& g = *ctx_.game;
  const auto [a, b] = PopTwo(g);
  g.Push(a != 0 || b != 0);
}

// The script pushes the number first and the value second; any nonzero value sets the flag.
void TScriptEngine::OpSetf() {
  TGameStat& g = *ctx_.game;
  const auto [n, v] = PopTwo(g);
  g.SetFlag(n, v != 0);
}
void TScriptEngine::OpGetf() {
  TGameStat& g = *ctx_.game;
  g.Push(g.GetFlag(g.Pop()));
}
// The same order as OpSetf, but on the system state, which is separate from the game state and not
// part of the scene backup.
void TScriptEngine::OpSetsf() {
  TGameStat& g = *ctx_.game;
  const auto [n, v] = PopTwo(g);
  ctx_.system->SetFlag(n, v != 0);
}
void TScriptEngine::OpGetsf() {
  TGameStat& g = *ctx_.game;
  g.Push(ctx_.system->GetFlag(g.Pop()));
}
void TScriptEngine::OpSetv() {
  TGameStat& g = *ctx_.game;
  const auto [n, v] = PopTwo(g);
  g.SetVar(n, v);
}
void TScriptEngine::OpGetv() {
  TGameStat& g = *ctx_.game;
  g.Push(g.GetVar(g.Pop()));
}
void TScriptEngine::OpSetsv() {
  TGameStat& g = *ctx_.game;
  const auto [n, v] = PopTwo(g);
  ctx_.system->SetVar(n, v);
}
// Replaces the number on the stack with that system variable's value; the variable itself is not
// changed.
void TScriptEngine::OpIncsv() {
  TGameStat& g = *ctx_.game;
  g.Push(ctx_.system->GetVar(g.Pop()));
}
void TScriptEngine::OpSetstr() {
  TGameStat& g = *ctx_.game;
  const auto [n, ref] = PopTwo(g);
  const RvString text = GetStringRef(static_cast<std::uint32_t>(ref));
  // A text too long for a slot stops the script rather than being cut.
  if (text.Length() >= TGameStat::StringSize) Fail("a slot text of 128 bytes or more");
  g.SetString(n, text);
}
// Reads no text: it marks the slot number as a reference, so 5 becomes 0x80000005. The slot is
// looked up when the reference is used and shows what it holds then.
void TScriptEngine::OpGetstr() {
  TGameStat& g = *ctx_.game;
  g.Push(Wrap(static_cast<std::uint32_t>(g.Pop()) | 0x80000000u));
}
// The result belongs to the running call: PushFrame clears it and OpRet restores the caller's, so
// a callee hands values back on the stack instead.
void TScriptEngine::OpSetres() {
  TGameStat& g = *ctx_.game;
  g.FResult = g.Pop();
}
void TScriptEngine::OpGetres() {
  TGameStat& g = *ctx_.game;
  g.Push(g.FResult);
}
void TScriptEngine::OpGetcf() {
  TGameStat& g = *ctx_.game;
  g.Push(g.GetSystemFlag(g.Pop()));
}
void TScriptEngine::OpGetcv() {
  TGameStat& g = *ctx_.game;
  g.Push(g.GetSystemVar(g.Pop()));
}
void TScriptEngine::OpGetarg() {
  TGameStat& g = *ctx_.game;
  g.Push(g.FArg);
}

// Starts the scene named in a call entry, without a way back, as StartScene clears the stack and
// the frames. StartScene leaves the entry point in FPc, which Step would overwrite, so it is
// carried over into nextPc_.
void TScriptEngine::OpScnchg() {
  TGameStat& g = *ctx_.game;
  const std::int64_t e = g.Pop();
  // A copy: the scene may live in another script, which replaces the call
  // table.
  const RvString name(CallEntryText(e + 4));
  if (!StartScene(name)) {
    g.FEnd = 1;
    return;
  }
  // The scene's first instruction comes next whether or not the scene is
  // told.
  nextPc_ = g.FPc;
  // The host is told only after the state is complete, and not at all in silent running.
  if (!silent_ && host_) host_->SceneChanged();
}
