/*
 * Reads and writes an archive made of a header, a data area, an entry table behind the data and,
 * from version 0x300 on, a closing CRC. Loading checks that the file can hold what its header
 * promises, widens older tables to the newest record form and builds a hash index for lookups by
 * name. Entries are read raw from the shared archive stream or decoded whole, with the codecs
 * reaching their streams through codecSrc_ and codecDst_. The first change copies header and data
 * to a temporary file beside the target. Added entries go behind that data, and EndPack writes
 * table and CRC and then swaps the file in; AbortPack drops it instead.
 */
#include "archive/Rvpack.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "archive/Rvpavolin.h"
#include "archive/Rvtessary.h"
#include "foundation/Rvstd.h"
#include "platform/Codepage.h"
#include "platform/Fileio.h"
#include "platform/Fileops.h"
#include "platform/Pathmap.h"

namespace {

// The archive's messages, in code page 932.
// "Packﾌｧｲﾙが壊れています。"
const char kPackBroken[] =
    "Pack\xCC\xA7\xB2\xD9\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42";
// "ファイル名" ... "が不正です。"
const char kBadNameHead[] = "\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC";
const char kBadNameTail[] = "\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7\x81\x42";
// "ファイル" ... "が開けません。"
const char kFileHead[] = "\x83\x74\x83\x40\x83\x43\x83\x8B";
const char kCannotOpenTail[] = "\x82\xAA\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x81\x42";
// "テンポラリファイルが作れません。"
const char kNoTempFile[] =
    "\x83\x65\x83\x93\x83\x7C\x83\x89\x83\x8A\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8D\xEC\x82"
    "\xEA"
    "\x82\xDC\x82\xB9\x82\xF1\x81\x42";
// "ファイル" ... "が大きすぎます。"
const char kTooLargeTail[] = "\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81\x42";
// "ファイル" ... "の読み込みに失敗しました。"
const char kReadFailedTail[] =
    "\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82"
    "\xBD"
    "\x81\x42";
// "ファイル" ... "の書き込みに失敗しました。"
const char kWriteFailedTail[] =
    "\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82"
    "\xBD"
    "\x81\x42";

// The time of every entry of the old versions: 1989-12-31 15:00 UTC.
constexpr std::uint32_t kOldTimeLow = 0xA8EE9800u;
constexpr std::uint32_t kOldTimeHigh = 0x01B41DDEu;

constexpr int kCopyPiece = 32768;
constexpr int kBigPiece = 1048576;
// Offsets and the data size are 32-bit fields, so an archive, its table and CRC included, must end
// within 4 GiB. FitsArchive holds additions to this.
constexpr std::int64_t kMaxArchiveEnd = 0xFFFFFFFFll;
// Memory set aside for a decoded entry before its decoder runs: its size,
// but no more than its stored bytes could plausibly unpack to, so that a
// damaged size cannot make a tiny entry claim gigabytes up front. Larger
// results still come out, the stream then grows as they do.
constexpr std::int64_t kPresizeRatio = 256;
constexpr std::int64_t kPresizeSlack = 1 << 20;

// Counts as done only when the stream lands exactly on the asked position, so a seek that stops
// short is a failure too.
bool SeekTo(RvStream* s, std::int64_t position) {
  return s->Seek(position, RvSeekBegin) == position;
}

// The parts stay in code page 932 here; RvPackReport turns the finished text into UTF-8.
RvString Message(const char* head, const RvString& middle, const char* tail) {
  return RvString(head) + middle + RvString(tail);
}

// The bytes of a field up to its first zero.
std::size_t FieldLength(const char* field, std::size_t width) {
  // A field filled to its last byte has no closing zero, so its length is then the full width.
  // String functions that expect a terminator must not be used on these fields.
  const void* zero = std::memchr(field, 0, width);
  return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : width;
}

// The full name of an entry: base, then "." and the extension when it has
// one. At most 25 bytes; out holds 26.
std::size_t FullName(const RvFileTable3& e, char* out) {
  std::size_t n = FieldLength(e.name, sizeof(e.name));
  std::memcpy(out, e.name, n);
  // An empty name gives length 0 even if the extension has bytes. Deleted entries rely on this to
  // drop out of the index.
  if (n > 0 && e.ext[0] != 0) {
    const std::size_t x = FieldLength(e.ext, sizeof(e.ext));
    out[n++] = '.';
    std::memcpy(out + n, e.ext, x);
    n += x;
  }
  out[n] = 0;
  return n;
}

// Upper-cases ASCII letters; a code page 932 lead byte takes the next byte
// with it unchanged.
void UpperInPlace(char* text, std::size_t n) {
  // The second byte of a two-byte character can have the same value as an ASCII letter, so
  // changing it would turn the character into another. A lead byte in last place just ends the
  // loop.
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (platform::IsCp932LeadByte(b)) {
      ++i;
    } else if (b >= 'a' && b <= 'z') {
      text[i] = static_cast<char>(b - 'a' + 'A');
    }
  }
}

// The first bytes of text, at most limit, cut only between characters.
std::size_t CharCut(const char* text, std::size_t n, std::size_t limit) {
  // With two two-byte characters and a limit of 3, i reaches 2, the next step would make 4, and
  // the result is 2. A lead byte with nothing after it counts as one byte.
  std::size_t i = 0;
  while (i < n) {
    const std::size_t step = platform::IsCp932LeadByte(text[i]) && i + 1 < n ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

// Runs `run` with a fresh encoder of the kind the number names: 0 Tessary,
// 1 Pavolin, 2 its LE form, any other its mini form.
template <typename Run>
void WithEncoder(int kind, Run&& run) {
  // The encoder lives only while run is working, so results such as OutSize have to be fetched
  // inside run.
  switch (kind) {
    case 0: {
      RvTessaryEncode codec;
      run(codec);
      break;
    }
    case 1: {
      RvPavolinEncode codec;
      run(codec);
      break;
    }
    case 2: {
      RvPavolinLEEncode codec;
      run(codec);
      break;
    }
    default: {
      RvPavolinMiniEncode codec;
      run(codec);
      break;
    }
  }
}

// The first 32 bytes are laid out alike in the three record versions: 21 bytes of name, 3 of
// extension, then offset and size in little-endian order. Name and extension are copied as raw
// fields, without a terminator.
void ParseCommon(const unsigned char* p, char* name, char* ext, std::uint32_t* offset,
                 std::uint32_t* size) {
  std::memcpy(name, p, 21);
  std::memcpy(ext, p + 21, 3);
  *offset = RvGetLE32(p + 24);
  *size = RvGetLE32(p + 28);
}

// The callbacks for reading and writing take no stream. They find it in codecSrc_ and codecDst_,
// so both must be set before a codec runs and cleared afterwards.
class StreamCallbacks {
 public:
  static RvCodecCallback Read(RvPack* pack) {
    return RvMethodCallback2<RvPack, int, void*, int>(pack, &RvPack::CallbackRead);
  }
  static RvCodecCallback Write(RvPack* pack) {
    return RvMethodCallback2<RvPack, int, void*, int>(pack, &RvPack::CallbackWrite);
  }
  static RvCodecProgress Progress(RvPack* pack) {
    return RvMethodCallback1<RvPack, bool, int>(pack, &RvPack::CallbackProgress);
  }
};

// An empty path stays empty because an empty targetPath_ marks a pack that cannot be changed. If
// the path cannot be made absolute, it is used as given.
std::string AbsoluteNative(const std::string& native) {
  if (native.empty()) return native;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(native, ec);
  return ec ? native : p.lexically_normal().string();
}

}  // namespace

// Follows a chain of records while a decoder reads them. Each starts with four bytes: a 16-bit
// size that includes these four, and a 16-bit amount added to total_. The bytes 0A 00 20 00 mean
// size 10, so 6 body bytes are skipped, and total_ grows by 32. State is kept between calls, so a
// header or body may be split over several reads.
void RvPavolinRecordWalk::Feed(const unsigned char* bytes, int n) {
  if (n <= 0) return;
  passed_ += n;
  for (int i = 0; i < n;) {
    // Body bytes are skipped in one step, and only when no header is half gathered.
    if (fill_ == 0 && left_ > 0) {
      const int k = static_cast<int>(std::min<std::int64_t>(left_, n - i));
      left_ -= k;
      i += k;
      continue;
    }
    header_[fill_++] = bytes[i++];
    if (fill_ == 4) {
      const unsigned size = RvGetLE16(header_);
      // A size below 4 cannot even cover its own header. The walk is marked bad, and left_ becomes
      // 0 instead of wrapping to a huge number.
      if (size < 4) bad_ = true;
      total_ += RvGetLE16(header_ + 2);
      left_ = size < 4 ? 0 : size - 4;
      fill_ = 0;
    }
  }
}

namespace {
// Guards g_reporter, which can be set and used from different threads.
std::mutex g_reporterLock;
RvPackReporter g_reporter;
}  // namespace

RvPackReporter RvSetPackReporter(RvPackReporter reporter) {
  std::lock_guard<std::mutex> hold(g_reporterLock);
  // After the swap the parameter holds the former reporter, which goes back to the caller so that
  // it can be restored later.
  std::swap(g_reporter, reporter);
  return reporter;
}

void RvPackReport(const RvString& text) {
  const std::string utf8 = platform::Cp932ToUtf8(std::string_view(text.c_str(), text.Length()));
  RvPackReporter reporter;
  {
    // The reporter is copied under the lock and called after its release. It may therefore call
    // RvSetPackReporter itself without blocking on a mutex its own thread holds.
    std::lock_guard<std::mutex> hold(g_reporterLock);
    reporter = g_reporter;
  }
  if (reporter) {
    reporter(utf8);
    return;
  }
  const std::string line = utf8 + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// ---- CRC --------------------------------------------------------------------

void RvCrcCheck::MakeCrcTable() {
  // Table 0 holds the CRC step for a single byte, lowest bit first. With 0xC001, byte 1 goes
  // through 0xC001, 0xA001, 0x9001 and so on to 0x8081. Any type other than RvCrcC001 uses 0x8408.
  const unsigned poly = type_ == RvCrcC001 ? 0xC001u : 0x8408u;
  for (unsigned b = 0; b < 256; ++b) {
    unsigned v = b;
    for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ poly : v >> 1;
    table_[0][b] = static_cast<unsigned short>(v);
  }
  // Table k gives the effect of a byte that is followed by k zero bytes, each built from the table
  // before it. UpDateCrc needs these to take eight bytes in one step.
  for (int k = 1; k < 8; ++k) {
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned prev = table_[k - 1][b];
      table_[k][b] = static_cast<unsigned short>((prev >> 8) ^ table_[0][prev & 0xFF]);
    }
  }
}

// Continues from the crc passed in, so a range may be fed in pieces of any length with the same
// result. Callers start with 0xFFFF and use the value as it comes out, with no final inversion.
// With n of zero or less, crc comes back unchanged.
unsigned short RvCrcCheck::UpDateCrc(unsigned short crc, const unsigned char* data, int n) const {
  unsigned c = crc;
  while (n >= 8) {
    // The CRC has 16 bits, so only the first two of the eight bytes mix with it; the other six
    // index their tables directly. The first byte has seven more behind it and therefore uses
    // table 7.
    const unsigned x = c ^ (data[0] | (data[1] << 8));
    c = table_[7][x & 0xFF] ^ table_[6][x >> 8] ^ table_[5][data[2]] ^ table_[4][data[3]] ^
        table_[3][data[4]] ^ table_[2][data[5]] ^ table_[1][data[6]] ^ table_[0][data[7]];
    data += 8;
    n -= 8;
  }
  while (n-- > 0) c = table_[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
  return static_cast<unsigned short>(c);
}

// ---- shared steps -----------------------------------------------------------

bool RvPack::StreamRead(RvStream* s, void* buffer, unsigned* done, int n) {
  // True means that the full n bytes arrived. A short read, a null stream, a negative n or an
  // exception from the stream gives false, so callers need no handlers of their own. The real
  // count goes to transfer_ and, if wanted, to done; reading 0 bytes from a stream succeeds.
  unsigned got = 0;
  if (s != nullptr && n > 0) {
    try {
      const int r = s->Read(buffer, n);
      got = r > 0 ? static_cast<unsigned>(r) : 0;
    } catch (const std::exception&) {
      got = 0;
    }
  }
  transfer_ = got;
  if (done) *done = got;
  return s != nullptr && n >= 0 && got == static_cast<unsigned>(n);
}

// Follows the same rules as StreamRead and shares transfer_ with it, so that field speaks only of
// the latest transfer in either direction.
bool RvPack::StreamWrite(RvStream* s, const void* buffer, unsigned* done, int n) {
  unsigned put = 0;
  if (s != nullptr && n > 0) {
    try {
      const int r = s->Write(buffer, n);
      put = r > 0 ? static_cast<unsigned>(r) : 0;
    } catch (const std::exception&) {
      put = 0;
    }
  }
  transfer_ = put;
  if (done) *done = put;
  return s != nullptr && n >= 0 && put == static_cast<unsigned>(n);
}

// The value is left untouched when the two bytes cannot be read.
bool RvPack::WordRead(RvStream* s, unsigned short* value) {
  unsigned char b[2];
  if (!StreamRead(s, b, nullptr, 2)) return false;
  *value = RvGetLE16(b);
  return true;
}

bool RvPack::WordWrite(RvStream* s, const unsigned short* value) {
  unsigned char b[2];
  RvPutLE16(b, *value);
  return StreamWrite(s, b, nullptr, 2);
}

// Fields are picked from the bytes one by one, so padding in RvPackHed and the byte order of the
// machine do not matter. PackHedWrite must keep the same positions.
bool RvPack::PackHedRead(RvStream* s, RvPackHed* h) {
  unsigned char b[kHeaderSize];
  if (!StreamRead(s, b, nullptr, kHeaderSize)) return false;
  std::memcpy(h->magic, b, 6);
  h->version = RvGetLE16(b + 6);
  h->dataSize = RvGetLE32(b + 8);
  h->count = static_cast<std::int32_t>(RvGetLE32(b + 12));
  return true;
}

bool RvPack::PackHedWrite(RvStream* s, const RvPackHed* h) {
  unsigned char b[kHeaderSize];
  std::memcpy(b, h->magic, 6);
  RvPutLE16(b + 6, h->version);
  RvPutLE32(b + 8, h->dataSize);
  RvPutLE32(b + 12, static_cast<std::uint32_t>(h->count));
  return StreamWrite(s, b, nullptr, kHeaderSize);
}

namespace {

// Reads count records of `width` bytes in pieces and hands each to parse.
template <class Parse>
bool ReadRecords(RvPack& pack, RvStream* s, int count, int width, Parse parse) {
  // Large tables are read in pieces to keep the buffer small: 5000 records come as 4096 and then
  // 904. The index handed to parse counts from the start of the table, not of the piece.
  constexpr int kPerPiece = 4096;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min(count, kPerPiece)) * width);
  for (int done = 0; done < count;) {
    const int n = std::min(count - done, kPerPiece);
    if (!pack.StreamRead(s, buffer.data(), nullptr, n * width)) return false;
    for (int i = 0; i < n; ++i)
      parse(done + i, buffer.data() + static_cast<std::size_t>(i) * width);
    done += n;
  }
  return true;
}

}  // namespace

bool RvPack::FileTable1Read(RvStream* s, RvFileTable1* t, int count) {
  return ReadRecords(*this, s, count, 32, [t](int i, const unsigned char* p) {
    ParseCommon(p, t[i].name, t[i].ext, &t[i].offset, &t[i].size);
  });
}

// A 40-byte record adds the stored size, a kind byte and three further bytes to the common 32.
bool RvPack::FileTable2Read(RvStream* s, RvFileTable2* t, int count) {
  return ReadRecords(*this, s, count, 40, [t](int i, const unsigned char* p) {
    ParseCommon(p, t[i].name, t[i].ext, &t[i].offset, &t[i].size);
    t[i].storedSize = RvGetLE32(p + 32);
    t[i].kind = p[36];
    std::memcpy(t[i].unused, p + 37, 3);
  });
}

// A 48-byte record also has a CRC flag, a 16-bit CRC and a time in two halves. FileTable3Write
// puts out the same layout, so a change to one needs the same change in the other.
bool RvPack::FileTable3Read(RvStream* s, RvFileTable3* t, int count) {
  return ReadRecords(*this, s, count, 48, [t](int i, const unsigned char* p) {
    ParseCommon(p, t[i].name, t[i].ext, &t[i].offset, &t[i].size);
    t[i].storedSize = RvGetLE32(p + 32);
    t[i].kind = p[36];
    t[i].hasCrc = p[37];
    t[i].crc = RvGetLE16(p + 38);
    t[i].timeLow = RvGetLE32(p + 40);
    t[i].timeHigh = RvGetLE32(p + 44);
  });
}

bool RvPack::FileTable3Write(RvStream* s, const RvFileTable3* t, int count) {
  constexpr int kPerPiece = 4096;
  // A negative count is raised to 0 for the buffer size; otherwise the conversion to an unsigned
  // type would ask for an enormous buffer. The loop then writes nothing and the call succeeds.
  std::vector<unsigned char> buffer(
      static_cast<std::size_t>(std::min(std::max(count, 0), kPerPiece)) * kRecordSize);
  for (int done = 0; done < count;) {
    const int n = std::min(count - done, kPerPiece);
    for (int i = 0; i < n; ++i) {
      const RvFileTable3& e = t[done + i];
      unsigned char* p = buffer.data() + static_cast<std::size_t>(i) * kRecordSize;
      std::memcpy(p, e.name, 21);
      std::memcpy(p + 21, e.ext, 3);
      RvPutLE32(p + 24, e.offset);
      RvPutLE32(p + 28, e.size);
      RvPutLE32(p + 32, e.storedSize);
      p[36] = e.kind;
      p[37] = e.hasCrc;
      RvPutLE16(p + 38, e.crc);
      RvPutLE32(p + 40, e.timeLow);
      RvPutLE32(p + 44, e.timeHigh);
    }
    if (!StreamWrite(s, buffer.data(), nullptr, n * kRecordSize)) return false;
    done += n;
  }
  return true;
}

// Flips every bit, so the same call packs and unpacks: 0x4C becomes 0xB3 and then 0x4C again.
void RvPack::NotCoding(void* p, int n) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(~b[i]);
}

void RvPack::Report(int percent) {
  if (OnProgress.IsValid()) CallbackProgress(percent);
}

// Answers true whatever the handler does, so a handler has no way to stop a codec through this
// call.
bool RvPack::CallbackProgress(int percent) {
  if (OnProgress.IsValid()) {
    lastPercent_ = percent;
    OnProgress(percent);
  }
  return true;
}

// During a Pavolin decode the bytes also pass through records_, which lets FileDecode check the
// record chain without reading the input twice.
int RvPack::CallbackRead(void* buffer, int n) {
  if (codecSrc_ == nullptr || n <= 0) return 0;
  const int got = codecSrc_->Read(buffer, n);
  if (walkRecords_) records_.Feed(static_cast<const unsigned char*>(buffer), got);
  return got;
}

// With feedCrc_ set, the CRC runs over the encoded bytes as they are written, so AddSource need
// not read them back. Only bytes the stream accepted are counted.
int RvPack::CallbackWrite(void* buffer, int n) {
  if (codecDst_ == nullptr || n <= 0) return 0;
  const int put = codecDst_->Write(buffer, n);
  if (feedCrc_ && put > 0)
    writeCrc_ = crc_.UpDateCrc(writeCrc_, static_cast<const unsigned char*>(buffer), put);
  return put;
}

// The CRC is taken after complementing, over the bytes as written. When packing, that is the
// stored form an entry's CRC covers; when unpacking, it is the plain content, and those callers
// ignore it.
bool RvPack::FileCopy(RvStream* dst, RvStream* src, bool complement, int n, unsigned short* crc) {
  // Tells AddSource which side failed, so that its message names the source or the archive.
  copyReadFailed_ = false;
  Report(0);
  if (n < 0) return false;
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(std::min(std::max(n, 1), kCopyPiece)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  unsigned short c = 0xFFFF;
  int done = 0;
  while (done < n) {
    const int piece = std::min(n - done, kCopyPiece);
    if (!StreamRead(src, buffer.data(), nullptr, piece)) {
      copyReadFailed_ = true;
      return false;
    }
    done += piece;
    // A full piece reports its share and a shorter last piece reports 100. For 81920 bytes the
    // reports are 40, 80 and 100. The product is formed in 64 bits because done * 100 can exceed
    // an int.
    Report(piece == kCopyPiece ? static_cast<int>(static_cast<std::int64_t>(done) * 100 / n) : 100);
    if (complement) NotCoding(buffer.data(), piece);
    if (!StreamWrite(dst, buffer.data(), nullptr, piece)) return false;
    c = crc_.UpDateCrc(c, buffer.data(), piece);
  }
  if (crc) *crc = c;
  return true;
}

// Decoder 0 is Tessary, any other number Pavolin. These are not the kinds stored in the table:
// callers turn kind 1 into 0 and kind 2 into 1. Success needs exactly dstSize bytes of output, so
// damaged data that decodes to another length is refused.
bool RvPack::FileDecode(RvStream* dst, RvStream* src, int decoder, int srcSize, int dstSize) {
  Report(0);
  codecSrc_ = src;
  codecDst_ = dst;
  bool ok = false;
  int out = -1;
  try {
    if (decoder == 0) {
      RvTessaryDecode codec;
      ok = codec.Decode(srcSize, dstSize, StreamCallbacks::Read(this), StreamCallbacks::Write(this),
                        StreamCallbacks::Progress(this));
      out = codec.OutSize();
    } else {
      RvPavolinDecode codec;
      records_.Reset();
      walkRecords_ = true;
      ok = codec.Decode(srcSize, dstSize, StreamCallbacks::Read(this), StreamCallbacks::Write(this),
                        StreamCallbacks::Progress(this));
      out = codec.OutSize();
      // A decoder that is content is not enough: the records read must also agree with both sizes.
      // For an empty result this check is left out.
      ok = ok && (dstSize == 0 || records_.Complete(srcSize, dstSize));
    }
  } catch (const std::exception&) {
    ok = false;
  }
  // Reached after an exception too, so no later codec call finds stale stream pointers or an
  // active record walk.
  walkRecords_ = false;
  codecSrc_ = nullptr;
  codecDst_ = nullptr;
  return ok && out == dstSize;
}

int RvPack::FileEncode(RvStream* dst, RvStream* src, int encoder, int n, int dstMax) {
  Report(0);
  // A negative limit means twice the input, capped to fit an int: 1,500,000,000 bytes would give
  // 3,000,000,000 and get 2,147,483,647.
  if (dstMax < 0) dstMax = static_cast<int>(std::min<std::int64_t>(std::int64_t{2} * n, INT_MAX));
  codecSrc_ = src;
  codecDst_ = dst;
  bool ok = false;
  int out = 0;
  try {
    WithEncoder(encoder, [&](auto& codec) {
      ok = codec.Encode(n, dstMax, StreamCallbacks::Read(this), StreamCallbacks::Write(this),
                        StreamCallbacks::Progress(this));
      out = codec.OutSize();
    });
  } catch (const std::exception&) {
    ok = false;
  }
  codecSrc_ = nullptr;
  codecDst_ = nullptr;
  // A failure gives 0, just as an empty result would, so callers treat only values above 0 as
  // encoded.
  return ok ? out : 0;
}

// ---- archive ----------------------------------------------------------------

RvPack::~RvPack() {
  // Destroying a changed pack saves it, and the result of that save is lost. Call EndPack first to
  // learn of a failure, or AbortPack to drop the changes.
  EndPack();
}

bool RvPack::OpenPack(const char* path) {
  if (path == nullptr || path[0] == 0) {
    EndPack();
    return true;
  }
  return LoadPack(path);
}

bool RvPack::LoadPack(const char* path) {
  // The pack already open is finished first and stays closed even if the new one cannot be loaded.
  EndPack();
  if (path == nullptr) return false;
  auto* s = new RvFileStream(path, readOnly_ ? RvFileRead : RvFileReadWrite);
  if (s->IsOpen()) {
    stream_ = s;
    external_ = false;
    if (LoadMain()) {
      packName_ = path;
      // Where a changed archive goes, fixed now against later changes of
      // the working folder.
      if (!readOnly_) targetPath_ = AbsoluteNative(platform::PathFromCp932(path).value_or(""));
      return true;
    }
  }
  // LoadMain works on stream_, so the member may already point at s. It is cleared before s is
  // deleted so that it does not dangle.
  stream_ = nullptr;
  delete s;
  return false;
}

// Takes streams for read-only packs alone. The caller keeps ownership: external_ stops
// CloseArchive from deleting the stream, which must stay alive until the pack is closed.
bool RvPack::LoadPackStream(RvStream* stream) {
  EndPack();
  if (!readOnly_ || stream == nullptr) return false;
  stream_ = stream;
  external_ = true;
  if (LoadMain()) {
    packName_.Clear();
    return true;
  }
  stream_ = nullptr;
  external_ = false;
  return false;
}

bool RvPack::ReadTable(int version, std::int64_t count) {
  const int n = static_cast<int>(count);
  // Entries start out zeroed. Those from old versions thus keep hasCrc at 0 and are passed over by
  // the per-entry CRC checks.
  table_.assign(static_cast<std::size_t>(n), RvFileTable3{});
  if (n == 0) return true;
  if (!SeekTo(stream_, TableStart())) return false;
  if (version == 0x100 || version == 0x200) {
    auto widen = [this](int i, const char* name, const char* ext, std::uint32_t offset,
                        std::uint32_t size, std::uint32_t stored, unsigned char kind) {
      RvFileTable3& e = table_[static_cast<std::size_t>(i)];
      std::memcpy(e.name, name, 21);
      std::memcpy(e.ext, ext, 3);
      e.offset = offset;
      e.size = size;
      e.storedSize = stored;
      e.kind = kind;
      e.timeLow = kOldTimeLow;
      e.timeHigh = kOldTimeHigh;
    };
    if (version == 0x100) {
      std::vector<RvFileTable1> old(static_cast<std::size_t>(n));
      if (!FileTable1Read(stream_, old.data(), n)) return false;
      // Version 0x100 has no stored size or kind. Its entries are plain, so the size serves for
      // both.
      for (int i = 0; i < n; ++i)
        widen(i, old[i].name, old[i].ext, old[i].offset, old[i].size, old[i].size, 0);
    } else {
      std::vector<RvFileTable2> old(static_cast<std::size_t>(n));
      if (!FileTable2Read(stream_, old.data(), n)) return false;
      for (int i = 0; i < n; ++i)
        widen(i, old[i].name, old[i].ext, old[i].offset, old[i].size, old[i].storedSize,
              old[i].kind);
    }
    return true;
  }
  return FileTable3Read(stream_, table_.data(), n);
}

bool RvPack::LoadMain() {
  if (stream_ == nullptr) return false;
  table_.clear();
  indexValid_ = false;
  try {
    RvPackHed h{};
    if (!SeekTo(stream_, 0) || !PackHedRead(stream_, &h)) return false;
    int width;
    switch (h.version) {
      case 0x100:
        width = 32;
        break;
      case 0x200:
        width = 40;
        break;
      case 0x300:
      case 0x301:
        width = kRecordSize;
        break;
      default:
        return false;
    }
    const bool hasCrc = h.version >= 0x300;
    // A negative count is read as an empty table.
    const std::int64_t count = std::max<std::int32_t>(h.count, 0);
    // Everything the header promises must be in the file.
    const std::int64_t tableStart = kHeaderSize + static_cast<std::int64_t>(h.dataSize);
    // Checked before the table gets its memory, so a damaged count cannot ask for more records
    // than the file could hold. Ten entries of version 0x200 need 400 bytes behind the data and no
    // CRC; later versions need 2 bytes more for it.
    const std::int64_t end = tableStart + width * count + (hasCrc ? 2 : 0);
    if (end > stream_->GetSize()) return false;
    header_ = h;
    header_.count = static_cast<std::int32_t>(count);
    if (!ReadTable(h.version, count)) {
      table_.clear();
      return false;
    }
    // The stored CRC covers header, data and table. CheckArchiveCrc leaves the stream just behind
    // them, where the stored word lies, so WordRead needs no seek.
    if (hasCrc && CrcMode == 1) {
      unsigned short computed = 0;
      unsigned short stored = 0;
      if (!CheckArchiveCrc(tableStart + kRecordSize * count, &computed) ||
          !WordRead(stream_, &stored) || stored != computed) {
        table_.clear();
        RvPackReport(kPackBroken);
        return false;
      }
    }
  } catch (const std::bad_alloc&) {
    table_.clear();
    return false;
  }
  // The table in memory now has the newest form, so a changed pack is saved in that form whatever
  // version it was read from. ReadTable must therefore be given the version from h, before this
  // line.
  header_.version = 0x301;
  modified_ = false;
  RebuildIndex();
  return true;
}

// Runs from the start of the stream and stops at total. LoadMain reads and FinishBuild writes the
// CRC word at that spot without seeking, so the final position is part of what this method
// promises.
bool RvPack::CheckArchiveCrc(std::int64_t total, unsigned short* crc) {
  Report(0);
  if (!SeekTo(stream_, 0)) return false;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(
      std::min<std::int64_t>(std::max<std::int64_t>(total, 1), kBigPiece)));
  unsigned short c = 0xFFFF;
  std::int64_t remaining = total;
  while (remaining > 0) {
    const int piece = static_cast<int>(std::min<std::int64_t>(remaining, kBigPiece));
    Report(piece == kBigPiece ? static_cast<int>((total - remaining + kBigPiece) * 100 / total)
                              : 100);
    if (!StreamRead(stream_, buffer.data(), nullptr, piece)) return false;
    c = crc_.UpDateCrc(c, buffer.data(), piece);
    remaining -= piece;
  }
  *crc = c;
  return true;
}

// Runs over the bytes as stored, with no decoding, since that is what an entry's CRC covers. The
// piece argument caps the buffer; an empty range gives 0xFFFF.
bool RvPack::CrcOfRange(std::int64_t position, std::int64_t n, unsigned short* crc, int piece) {
  if (!SeekTo(stream_, position)) return false;
  std::vector<unsigned char> buffer(
      static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(n, 1), piece)));
  unsigned short c = 0xFFFF;
  while (n > 0) {
    const int k = static_cast<int>(std::min<std::int64_t>(n, piece));
    if (!StreamRead(stream_, buffer.data(), nullptr, k)) return false;
    c = crc_.UpDateCrc(c, buffer.data(), k);
    n -= k;
  }
  *crc = c;
  return true;
}

// Frees and resets without saving anything, so a running build has to be finished or discarded
// first. After a successful FinishBuild stream_ is already null, and original_, if there was one,
// is deleted here.
void RvPack::CloseArchive() {
  table_.clear();
  table_.shrink_to_fit();
  slots_.clear();
  indexValid_ = false;
  if (!external_) delete stream_;
  stream_ = nullptr;
  delete original_;
  original_ = nullptr;
  external_ = false;
  building_ = false;
  buildPath_.clear();
  targetPath_.clear();
  modified_ = false;
  packName_.Clear();
}

bool RvPack::EndPack() {
  if (stream_ == nullptr) return true;
  // The file held by OpenFile belongs to the pack and goes with it.
  CloseFile();
  bool ok = true;
  if (modified_) {
    ok = FinishBuild();
  } else if (building_) {
    DiscardBuild();
  }
  CloseArchive();
  // The pack is closed even when saving failed, so a second call returns true and does not repeat
  // the error.
  return ok;
}

void RvPack::AbortPack() {
  if (stream_ == nullptr) return;
  CloseFile();
  DiscardBuild();
  CloseArchive();
}

// The buffer must hold 26 bytes. A deleted entry gives an empty name and still returns true.
bool RvPack::GetFileName(int index, char* out) const {
  if (stream_ == nullptr || index < 0 || index >= static_cast<int>(table_.size()) || out == nullptr)
    return false;
  FullName(table_[static_cast<std::size_t>(index)], out);
  return true;
}

const RvFileTable3* RvPack::GetFileEntry(int index) const {
  if (stream_ == nullptr || index < 0 || index >= static_cast<int>(table_.size())) return nullptr;
  // Points into table_, so adding an entry or closing the pack can leave the pointer dangling.
  return &table_[static_cast<std::size_t>(index)];
}

int RvPack::GetFileSize(int index) const {
  const RvFileTable3* e = GetFileEntry(index);
  return e && e->name[0] != 0 ? static_cast<int>(e->size) : 0;
}

int RvPack::GetFileComp(int index) const {
  const RvFileTable3* e = GetFileEntry(index);
  return e && e->name[0] != 0 ? e->kind : 0;
}

bool RvPack::GetFileTime(int index, FILETIME* out) const {
  const RvFileTable3* e = GetFileEntry(index);
  if (e == nullptr || e->name[0] == 0) return false;
  if (out) *out = FILETIME{e->timeLow, e->timeHigh};
  // The out pointer may be null when only the presence of the entry matters.
  return true;
}

// ---- lookup -----------------------------------------------------------------

// Upper-cases the ASCII letters of the key; names without any byte above
// 0x7F (nearly all) go eight bytes at a time.
void RvPack::MakeKey(const char* text, std::size_t n, NameKey* key) {
  // All 32 bytes are cleared first because keys are compared and hashed as whole words. The caller
  // must keep n within kMaxName.
  key->words[0] = key->words[1] = key->words[2] = key->words[3] = 0;
  std::memcpy(key->words, text, n);
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  if (((key->words[0] | key->words[1] | key->words[2] | key->words[3]) & kHigh) == 0) {
    for (std::uint64_t& v : key->words) {
      // Bytes are below 0x80 here, so no sum carries into its neighbour. For 'a' (0x61), adding
      // 0x1F gives 0x80 with the high bit set, and adding 5 gives 0x66 without it, which marks a
      // lower-case letter. The mark 0x80 shifted right by 2 is 0x20, and 0x61 ^ 0x20 is 'A'. For
      // '{' (0x7B) the second sum is 0x80, so it stays.
      const std::uint64_t lower =
          (v + kOnes * (0x80 - 'a')) & ~(v + kOnes * (0x80 - 'z' - 1)) & kHigh;
      v ^= lower >> 2;
    }
  } else {
    UpperInPlace(reinterpret_cast<char*>(key->words), n);
  }
  // The length goes into the top byte of the last word, which the name does not reach. A length of
  // 0 there is how IndexInsert knows a deleted entry.
  key->words[3] |= static_cast<std::uint64_t>(n) << 56;
}

RvPack::NameKey RvPack::KeyOf(const RvFileTable3& entry) {
  char full[kMaxName + 1];
  NameKey key;
  MakeKey(full, FullName(entry, full), &key);
  return key;
}

bool RvPack::KeyOfName(const char* name, NameKey* key) {
  if (name == nullptr) return false;
  // Looks at no more than one byte past the limit. A longer name cannot belong to an entry and is
  // refused rather than cut, since a cut name might match the wrong one.
  const std::size_t n = strnlen(name, kMaxName + 1);
  if (n == 0 || n > kMaxName) return false;
  MakeKey(name, n, key);
  return true;
}

void RvPack::IndexInsert(int index) const {
  const NameKey key = KeyOf(table_[static_cast<std::size_t>(index)]);
  if ((key.words[3] >> 56) == 0) return;  // deleted
  // The mask works because the slot count is a power of two. A taken slot sends the search to the
  // next one, wrapping at the end, and the loop needs at least one empty slot to stop.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = HashKey(key) & mask;; s = (s + 1) & mask) {
    Slot& slot = slots_[s];
    if (slot.entry == 0) {
      slot.key = key;
      // Stored as index + 1, so that 0 can mean an empty slot.
      slot.entry = index + 1;
      return;
    }
    if (slot.key == key) return;  // the first of a name wins
  }
}

void RvPack::RebuildIndex() const {
  // The slots are kept at no less than twice the entries, so probing meets empty slots soon. A
  // table of 100 entries gets 256.
  std::size_t slots = 16;
  while (slots < table_.size() * 2) slots <<= 1;
  slots_.assign(slots, Slot{});
  for (std::size_t i = 0; i < table_.size(); ++i) IndexInsert(static_cast<int>(i));
  indexValid_ = true;
}

int RvPack::CheckFileName(const char* name) const {
  if (stream_ == nullptr) return -1;
  NameKey key;
  if (!KeyOfName(name, &key)) return -1;
  // The index is rebuilt on the first lookup after a deletion. A const lookup may thus write to
  // slots_, so it needs the same protection between threads as a change.
  if (!indexValid_) RebuildIndex();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = HashKey(key) & mask;; s = (s + 1) & mask) {
    const Slot& slot = slots_[s];
    // An empty slot ends the chain: had the name been inserted, it would have taken this slot or
    // an earlier one.
    if (slot.entry == 0) return -1;
    if (slot.key == key) return slot.entry - 1;
  }
}

// ---- entries ----------------------------------------------------------------

std::int64_t RvPack::ViewLength(const RvFILE* f) const {
  // The length a reader sees: the content size for decoded or plain entries, the stored size for
  // packed ones opened raw. Seeking and reading are held to this range.
  if (f->decoded != nullptr || f->kind == 0) return f->size;
  return f->storedSize;
}

RvFILE* RvPack::OpenRecord(const char* name, bool decode) {
  if (stream_ == nullptr) return nullptr;
  const int index = CheckFileName(name);
  if (index < 0) return nullptr;
  const RvFileTable3& e = table_[static_cast<std::size_t>(index)];
  // Handles keep sizes and positions as int, so larger entries cannot be opened.
  if (e.size > INT32_MAX || e.storedSize > INT32_MAX) return nullptr;
  // No decoder exists for kinds above 3, but such an entry can still be opened raw.
  if (decode && e.kind > 3) return nullptr;
  // Plain and complemented entries hold their content byte for byte, so
  // the two sizes agree; the bytes must lie in the data area.
  if ((e.kind == 0 || e.kind == 3) && e.size != e.storedSize) return nullptr;
  // Entry offsets count from the end of the header, not from the start of the file.
  const std::int64_t dataPos = kHeaderSize + static_cast<std::int64_t>(e.offset);
  if (dataPos + e.storedSize > TableStart()) return nullptr;
  // Mode 2 checks an entry each time it is opened, while mode 1 checks the whole archive once
  // while loading.
  if (CrcMode == 2 && e.hasCrc) {
    unsigned short c = 0;
    if (!CrcOfRange(dataPos, e.storedSize, &c, kCopyPiece) || c != e.crc) {
      RvPackReport(kPackBroken);
      return nullptr;
    }
  }
  auto* f = new (std::nothrow) RvFILE{};
  if (f == nullptr) return nullptr;
  f->index = index;
  f->dataPos = dataPos;
  f->size = static_cast<int>(e.size);
  f->storedSize = static_cast<int>(e.storedSize);
  f->kind = e.kind;
  f->decoded = nullptr;
  f->pos = 0;
  return f;
}

// Packed entries are decoded whole into memory at opening, which lets later seeks and reads move
// freely. Plain and raw entries have no such copy and are read from the archive on demand.
RvFILE* RvPack::RvfopenComp(const char* name, bool decode) {
  RvFILE* f = OpenRecord(name, decode);
  if (f == nullptr || !decode || f->kind == 0) return f;
  bool ok = false;
  auto* decoded = new (std::nothrow) RvMemoryStream();
  if (decoded != nullptr) {
    // An entry of 100 stored bytes that claims 500,000,000 gets 1,074,176 bytes at first: 100 *
    // 256 + 1,048,576. Complemented entries were already checked to have equal sizes, so theirs is
    // taken as it is.
    const std::int64_t presize =
        f->kind == 3
            ? f->size
            : std::min<std::int64_t>(f->size, f->storedSize * kPresizeRatio + kPresizeSlack);
    if (decoded->SetMemorySize(static_cast<int>(presize)) && SeekTo(stream_, f->dataPos)) {
      if (f->kind == 3) {
        unsigned short c;
        ok = FileCopy(decoded, stream_, true, f->size, &c);
      } else {
        ok = FileDecode(decoded, stream_, f->kind == 1 ? 0 : 1, f->storedSize, f->size);
      }
      ok = ok && decoded->GetSize() == f->size;
    }
  }
  if (!ok) {
    delete decoded;
    delete f;
    return nullptr;
  }
  decoded->Seek(0, RvSeekBegin);
  f->decoded = decoded;
  return f;
}

// Does not touch the archive stream, so a handle can still be freed after its pack has been
// closed, and must be.
bool RvPack::Rvfclose(RvFILE* f) {
  if (f == nullptr) return false;
  delete f->decoded;
  delete f;
  return true;
}

bool RvPack::Rvfseek(RvFILE* f, int offset, int origin) {
  if (stream_ == nullptr || f == nullptr) return false;
  const std::int64_t length = ViewLength(f);
  std::int64_t p = f->pos;
  switch (origin) {
    case 0:
      p = offset;
      break;
    case 1:
      p += offset;
      break;
    case 2:
      p = length + offset;
      break;
    default:
      break;
  }
  // Positions outside the view are moved to its nearest end. At position 90 of 100, a move of 20
  // from the current place gives 100. An unknown origin keeps the position.
  f->pos = static_cast<int>(std::clamp<std::int64_t>(p, 0, length));
  return true;
}

int RvPack::Rvfread(void* buffer, unsigned size, unsigned count, RvFILE* f) {
  if (stream_ == nullptr || f == nullptr || size == 0) return 0;
  const std::int64_t length = ViewLength(f);
  const std::int64_t pos = std::clamp<std::int64_t>(f->pos, 0, length);
  // Works in whole items, as fread does. At position 75 of 100, five items of 10 bytes do not fit,
  // so count becomes 25 / 10 = 2. The sum is formed in 64 bits so that large arguments cannot
  // wrap.
  if (static_cast<std::uint64_t>(pos) + static_cast<std::uint64_t>(size) * count >
      static_cast<std::uint64_t>(length))
    count = static_cast<unsigned>(static_cast<std::uint64_t>(length - pos) / size);
  if (count == 0) return 0;
  const std::int64_t bytes =
      static_cast<std::int64_t>(size) * count;  // within the view, so below 2^31
  RvStream* s = f->decoded ? static_cast<RvStream*>(f->decoded) : stream_;
  const std::int64_t at = f->decoded ? pos : f->dataPos + pos;
  // Handles without a decoded copy share one archive stream, so its position may have been moved
  // by another and is set before each read.
  const bool ok = SeekTo(s, at) && StreamRead(s, buffer, nullptr, static_cast<int>(bytes));
  // The position moves on even if the read failed.
  f->pos = static_cast<int>(pos + bytes);
  return ok ? static_cast<int>(count) : 0;
}

RvMemoryStream* RvPack::RvMakeStream(const char* name) {
  RvFILE* f = RvfopenComp(name, true);
  if (f == nullptr) return nullptr;
  if (f->decoded != nullptr) {
    RvMemoryStream* s = f->decoded;
    // The decoded stream passes to the caller. Clearing the handle's pointer first keeps Rvfclose
    // from deleting it.
    f->decoded = nullptr;
    Rvfclose(f);
    return s;
  }
  auto* s = new (std::nothrow) RvMemoryStream();
  bool ok = s != nullptr;
  // An empty entry skips the read, because Rvfread returns 0 for a size of 0 and that would look
  // like a failure here.
  if (ok && f->size > 0) {
    ok = s->SetMemorySize(f->size) &&
         Rvfread(s->GetMemory(), static_cast<unsigned>(f->size), 1, f) == 1;
  }
  Rvfclose(f);
  if (!ok) {
    delete s;
    return nullptr;
  }
  s->Seek(0, RvSeekBegin);
  return s;
}

bool RvPack::Rvfgetpos(RvFILE* f, int* pos) const {
  if (stream_ == nullptr || f == nullptr || pos == nullptr) return false;
  *pos = f->pos;
  return true;
}

bool RvPack::Rvfsetpos(RvFILE* f, const int* pos) {
  if (stream_ == nullptr || f == nullptr || pos == nullptr) return false;
  // A saved position may come from a handle with a longer view, so it is clamped again.
  f->pos = static_cast<int>(std::clamp<std::int64_t>(*pos, 0, ViewLength(f)));
  return true;
}

bool RvPack::RvIsCrc(RvFILE* f) const {
  const RvFileTable3* e = f ? GetFileEntry(f->index) : nullptr;
  return e != nullptr && e->hasCrc == 1;
}

unsigned short RvPack::RvGetCrc(RvFILE* f) const {
  const RvFileTable3* e = f ? GetFileEntry(f->index) : nullptr;
  // Gives 0 both for a missing entry and for a CRC that happens to be 0, so ask RvIsCrc first.
  return e ? e->crc : 0;
}

bool RvPack::RvGetFileTime(RvFILE* f, FILETIME* out) const {
  const RvFileTable3* e = f ? GetFileEntry(f->index) : nullptr;
  if (e == nullptr) return false;
  if (out) *out = FILETIME{e->timeLow, e->timeHigh};
  return true;
}

// ---- extraction -------------------------------------------------------------

bool RvPack::RvfopenToStream(RvStream* dst, const char* name, bool decode) {
  RvFILE* f = OpenRecord(name, decode);
  if (f == nullptr) return false;
  bool ok = dst != nullptr && SeekTo(dst, 0);
  // Packed entries are decoded straight into dst, without the memory copy RvfopenComp would make.
  if (ok && decode && (f->kind == 1 || f->kind == 2)) {
    ok = SeekTo(stream_, f->dataPos) &&
         FileDecode(dst, stream_, f->kind == 1 ? 0 : 1, f->storedSize, f->size);
  } else if (ok && decode && f->kind == 3) {
    unsigned short c;
    ok = SeekTo(stream_, f->dataPos) && FileCopy(dst, stream_, true, f->size, &c);
  } else if (ok) {
    Report(0);
    const std::int64_t length = ViewLength(f);
    std::vector<unsigned char> buffer;
    try {
      buffer.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(length, 1, kBigPiece)));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    // Plain entries and raw reads go through Rvfread in pieces, so a large entry needs no more
    // than kBigPiece bytes of buffer.
    std::int64_t remaining = length;
    while (ok && remaining > 0) {
      const int piece = static_cast<int>(std::min<std::int64_t>(remaining, kBigPiece));
      ok = Rvfread(buffer.data(), static_cast<unsigned>(piece), 1, f) == 1 &&
           StreamWrite(dst, buffer.data(), nullptr, piece);
      remaining -= piece;
      Report(remaining > 0 ? static_cast<int>((length - remaining) * 100 / length) : 100);
    }
  }
  if (ok) SeekTo(dst, 0);
  Rvfclose(f);
  return ok;
}

bool RvPack::GetFile(const char* dstPath, const char* name) {
  // The name is looked up before the destination is created, so asking for an unknown entry does
  // not overwrite an existing file.
  if (stream_ == nullptr || dstPath == nullptr || CheckFileName(name) < 0) return false;
  const std::optional<std::string> native = platform::PathFromCp932(dstPath);
  if (!native) return false;
  FILETIME time{};
  GetFileTime(CheckFileName(name), &time);
  auto* s = new RvNativeFileStream(*native, RvFileCreate);
  const bool opened = s->IsOpen();
  const bool ok = opened && RvfopenToStream(s, name, true);
  // The stream is closed before the time is set, since a later write or close could change the
  // file's time again. It must also be closed before a failed result is removed.
  delete s;
  if (!ok) {
    // What a damaged entry left behind is no copy of it.
    if (opened) platform::RemoveFile(*native);
    return false;
  }
  return platform::SetLastWriteTime(*native, time);
}

bool RvPack::OpenFile(const char* name) {
  // The former file is closed in any case, so an empty name serves to close it without opening
  // another.
  CloseFile();
  if (name == nullptr || name[0] == 0) return true;
  RvMemoryStream* s = RvMakeStream(name);
  if (s == nullptr) return false;
  currentFile_ = s;
  currentName_ = name;
  return true;
}

void RvPack::CloseFile() {
  delete currentFile_;
  currentFile_ = nullptr;
  currentName_.Clear();
}

// ---- writing ----------------------------------------------------------------

bool RvPack::MakeTempFile(std::string& out) {
  // The temporary file is made beside the target, so the final replacement stays within one
  // folder. Without a target path the pack cannot be changed.
  if (targetPath_.empty()) return false;
  const std::optional<std::string> made = platform::MakeFileBeside(targetPath_);
  if (!made) return false;
  out = *made;
  return true;
}

void RvPack::DiscardBuild() {
  if (!building_) return;
  // The build stream is closed before its file is removed. What remains is the original stream, or
  // null for a new pack. Table and header keep their changes, so the archive has to be closed
  // after this.
  if (stream_ != nullptr && !external_) delete stream_;
  stream_ = original_;
  original_ = nullptr;
  platform::RemoveFile(buildPath_);
  buildPath_.clear();
  building_ = false;
}

bool RvPack::BeginChange() {
  // The copy is made once; later changes go on in the same file.
  if (building_) return true;
  if (targetPath_.empty()) return false;
  std::string build;
  if (!MakeTempFile(build)) return false;
  auto* s = new RvNativeFileStream(build, RvFileReadWrite);
  // The new file starts as a copy of the header and data area; the table
  // and CRC are written behind the data when the pack is closed.
  bool ok = s->IsOpen() && SeekTo(stream_, 0);
  // Stops where the old table begins. New data will take that place, and the table is written anew
  // from memory.
  std::int64_t remaining = TableStart();
  std::vector<unsigned char> buffer(
      static_cast<std::size_t>(std::min<std::int64_t>(remaining, kBigPiece)));
  while (ok && remaining > 0) {
    const int piece = static_cast<int>(std::min<std::int64_t>(remaining, kBigPiece));
    ok = StreamRead(stream_, buffer.data(), nullptr, piece) &&
         StreamWrite(s, buffer.data(), nullptr, piece);
    remaining -= piece;
  }
  if (!ok) {
    delete s;
    platform::RemoveFile(build);
    return false;
  }
  // The original stays open and unchanged so that DiscardBuild can return to it.
  original_ = stream_;
  stream_ = s;
  buildPath_ = build;
  building_ = true;
  return true;
}

bool RvPack::FinishBuild() {
  bool ok = building_;
  const std::int64_t tableStart = TableStart();
  const std::int64_t total = tableStart + kRecordSize * static_cast<std::int64_t>(table_.size());
  header_.count = static_cast<std::int32_t>(table_.size());
  ok = ok && SeekTo(stream_, 0) && PackHedWrite(stream_, &header_);
  if (ok && !table_.empty())
    ok = SeekTo(stream_, tableStart) &&
         FileTable3Write(stream_, table_.data(), static_cast<int>(table_.size()));
  unsigned short c = 0;
  // The order matters. The CRC is read back from the file, so header and table must be in it
  // already, and the word then goes exactly behind them. Setting the size last cuts off anything
  // left beyond, such as the tail of an encoding that was not kept.
  ok = ok && CheckArchiveCrc(total, &c) && WordWrite(stream_, &c) && stream_->SetSize(total + 2);
  if (ok) {
    // The file is closed before it replaces the target, as its contents must be written out by
    // then.
    delete stream_;
    stream_ = nullptr;
    ok = platform::ReplaceFileWith(buildPath_, targetPath_);
    if (!ok) platform::RemoveFile(buildPath_);
    buildPath_.clear();
    building_ = false;
  } else {
    DiscardBuild();
  }
  if (!ok) RvPackReport(Message(kFileHead, packName_, kWriteFailedTail));
  return ok;
}

bool RvPack::NewPack(const char* path) {
  if (readOnly_) return false;
  EndPack();
  if (path == nullptr || path[0] == 0) return false;
  const std::optional<std::string> native = platform::PathFromCp932(path);
  if (!native || platform::PathIsFolder(*native)) return false;
  targetPath_ = AbsoluteNative(*native);
  std::string build;
  if (!MakeTempFile(build)) {
    targetPath_.clear();
    return false;
  }
  auto* s = new RvNativeFileStream(build, RvFileReadWrite);
  RvPackHed h{};
  std::memcpy(h.magic, "LuPack", 6);
  h.version = 0x300;
  if (!s->IsOpen() || !SeekTo(s, 0) || !PackHedWrite(s, &h)) {
    delete s;
    platform::RemoveFile(build);
    targetPath_.clear();
    return false;
  }
  header_ = h;
  table_.clear();
  RebuildIndex();
  stream_ = s;
  external_ = false;
  building_ = true;
  buildPath_ = build;
  // Marked as changed from the start, so that even a new pack without entries is written on
  // closing. Until then the target path is not touched.
  modified_ = true;
  packName_ = path;
  return true;
}

void RvPack::MakeFTName(RvFileTable3& entry, const char* name) {
  std::memset(entry.name, 0, sizeof(entry.name));
  std::memset(entry.ext, 0, sizeof(entry.ext));
  if (name == nullptr) return;
  const std::size_t n = std::strlen(name);
  // The position counts from 1, with 0 for no dot. For "a.tar.gz" it is 6, which gives the name
  // "a.tar" and the extension "gz". A dot in first place does not split: ".cfg" is a name without
  // extension.
  const int p = RvString(name).LastDelimiter(".");
  if (p <= 1) {
    std::memcpy(entry.name, name, CharCut(name, n, sizeof(entry.name)));
    return;
  }
  const std::size_t dot = static_cast<std::size_t>(p - 1);
  std::memcpy(entry.name, name, CharCut(name, dot, sizeof(entry.name)));
  std::memcpy(entry.ext, name + dot + 1, CharCut(name + dot + 1, n - dot - 1, sizeof(entry.ext)));
}

// A name is taken only when it is stored whole (no field cuts it short) and
// no entry has it yet, compared as lookups compare.
bool RvPack::CheckNewName(const char* name, RvFileTable3& entry) const {
  if (name == nullptr || name[0] == 0 || std::strlen(name) > kMaxName) return false;
  MakeFTName(entry, name);
  char stored[kMaxName + 1];
  FullName(entry, stored);
  // The name is put together again from its fields and compared. "page.html" comes back as
  // "page.htm" and is refused, and so is "page.", whose dot would be lost.
  return std::strcmp(stored, name) == 0 && CheckFileName(stored) < 0;
}

bool RvPack::FitsArchive(std::int64_t storedSize) const {
  // Data is padded to a multiple of 16, so 100 bytes take 112. The sum also counts the new entry's
  // record and the 2 bytes of CRC.
  const std::int64_t padded = (storedSize + 15) & ~std::int64_t{15};
  const std::int64_t end =
      TableStart() + padded + kRecordSize * (static_cast<std::int64_t>(table_.size()) + 1) + 2;
  return end <= kMaxArchiveEnd;
}

bool RvPack::WriteZeros(int n) {
  static const unsigned char kZeros[16] = {};
  // The block has 16 bytes, so n must not exceed that. Padding to a multiple of 16 needs at most
  // 15.
  return n <= 0 || StreamWrite(stream_, kZeros, nullptr, n);
}

void RvPack::AppendEntry(const RvFileTable3& entry, std::int64_t padded) {
  table_.push_back(entry);
  // Moving the end of the data area is what makes an addition count, so this comes after its bytes
  // are written. If an addition fails earlier, TableStart is unchanged and the next one writes
  // over the remains.
  header_.dataSize = static_cast<std::uint32_t>(header_.dataSize + padded);
  header_.count = static_cast<std::int32_t>(table_.size());
  modified_ = true;
  // The index grows before it is more than half full; otherwise one insertion is enough.
  if (!indexValid_ || slots_.size() < table_.size() * 2) {
    RebuildIndex();
  } else {
    IndexInsert(static_cast<int>(table_.size() - 1));
  }
}

bool RvPack::AddSource(RvFileTable3 entry, RvStream* src, std::int64_t size, int mode,
                       bool onlyIfSmaller, const RvString& srcLabel) {
  if (size > kMaxSource)
    throw std::runtime_error(Message(kFileHead, srcLabel, kTooLargeTail).c_str());
  const int n = static_cast<int>(size);
  // An empty source has nothing to encode and is stored as a plain entry.
  if (n == 0) mode = 0;
  // Tested with the plain size before anything is written. An encoded result can be longer than
  // its source, so the test is repeated once the stored size is known.
  if (!FitsArchive(n))
    throw std::runtime_error(Message(kFileHead, packName_, kTooLargeTail).c_str());
  if (!BeginChange()) throw std::runtime_error(kNoTempFile);
  const std::int64_t start = TableStart();
  if (!SeekTo(stream_, start))
    throw std::runtime_error(Message(kFileHead, packName_, kWriteFailedTail).c_str());

  entry.offset = header_.dataSize;
  entry.size = static_cast<std::uint32_t>(n);
  entry.hasCrc = 1;
  entry.kind = mode == 3 ? 3 : 0;
  std::int64_t stored = n;
  unsigned short crc = 0xFFFF;
  bool copied = false;
  const int codec = kCodecOfKind[mode];
  if (codec >= 0) {
    // Encoded straight into the archive; when the result is not kept the
    // plain bytes overwrite it.
    feedCrc_ = true;
    writeCrc_ = 0xFFFF;
    // With onlyIfSmaller the encoder may write at most n - 1 bytes, so a result of equal length
    // fails and the plain form is kept.
    const int encoded = FileEncode(stream_, src, codec, n, onlyIfSmaller ? n - 1 : -1);
    feedCrc_ = false;
    if (encoded > 0) {
      // Every codec mode except 1 is stored as kind 2, because one Pavolin decoder reads them all.
      entry.kind = mode == 1 ? 1 : 2;
      stored = encoded;
      crc = writeCrc_;
      // Both streams return to where they began, so that the copy below replaces the encoded
      // attempt.
      copied = true;
    } else if (!SeekTo(stream_, start) || !SeekTo(src, 0)) {
      throw std::runtime_error(Message(kFileHead, srcLabel, kReadFailedTail).c_str());
    }
  }
  if (!copied && !FileCopy(stream_, src, mode == 3, n, &crc)) {
    throw std::runtime_error(copyReadFailed_
                                 ? Message(kFileHead, srcLabel, kReadFailedTail).c_str()
                                 : Message(kFileHead, packName_, kWriteFailedTail).c_str());
  }
  if (!FitsArchive(stored))
    throw std::runtime_error(Message(kFileHead, packName_, kTooLargeTail).c_str());
  entry.storedSize = static_cast<std::uint32_t>(stored);
  entry.crc = crc;
  const std::int64_t padded = (stored + 15) & ~std::int64_t{15};
  if (!WriteZeros(static_cast<int>(padded - stored)))
    throw std::runtime_error(Message(kFileHead, packName_, kWriteFailedTail).c_str());
  AppendEntry(entry, padded);
  return true;
}

bool RvPack::AddFile(const char* name, const char* srcPath, int mode, bool onlyIfSmaller) {
  if (readOnly_ || stream_ == nullptr || mode < 0 || mode > 5) return false;
  feedCrc_ = false;
  try {
    RvFileTable3 entry{};
    if (!CheckNewName(name, entry))
      throw std::invalid_argument(Message(kBadNameHead, name ? name : "", kBadNameTail).c_str());
    const RvString label(srcPath ? srcPath : "");
    const std::optional<std::string> native =
        srcPath ? platform::PathFromCp932(srcPath) : std::nullopt;
    if (!native) throw std::runtime_error(Message(kFileHead, label, kCannotOpenTail).c_str());
    RvNativeFileStream src(*native, RvFileRead);
    if (!src.IsOpen()) throw std::runtime_error(Message(kFileHead, label, kCannotOpenTail).c_str());
    FILETIME time{};
    platform::LastWriteTime(*native, &time);
    entry.timeLow = time.dwLowDateTime;
    entry.timeHigh = time.dwHighDateTime;
    return AddSource(entry, &src, src.GetSize(), mode, onlyIfSmaller, label);
  } catch (const std::exception& e) {
    // The source stream was a local of the try block and is gone by now, so the codec pointers
    // must not keep its address.
    feedCrc_ = false;
    codecSrc_ = codecDst_ = nullptr;
    RvPackReport(e.what());
    return false;
  }
}

// Copies from the current position of f, which has to be opened raw for the stored bytes to come
// across. The CRC is computed anew, so AddPack can compare it with the one in the source table.
bool RvPack::PackCopy(RvStream* dst, RvPack* src, int n, RvFILE* f, unsigned short* crc) {
  if (src == nullptr || f == nullptr || n < 0) return false;
  Report(0);
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(std::clamp(n, 1, kCopyPiece)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  unsigned short c = 0xFFFF;
  int done = 0;
  while (done < n) {
    const int piece = std::min(n - done, kCopyPiece);
    if (src->Rvfread(buffer.data(), static_cast<unsigned>(piece), 1, f) != 1) return false;
    done += piece;
    Report(piece == kCopyPiece ? static_cast<int>(static_cast<std::int64_t>(done) * 100 / n) : 100);
    if (!StreamWrite(dst, buffer.data(), nullptr, piece)) return false;
    c = crc_.UpDateCrc(c, buffer.data(), piece);
  }
  if (crc) *crc = c;
  return true;
}

bool RvPack::AddPack(const char* name, RvPack* src, const char* srcName) {
  // A pack copying from itself would read and write through one stream.
  if (readOnly_ || stream_ == nullptr || src == nullptr || src == this) return false;
  RvFileTable3 entry{};
  if (!CheckNewName(name, entry)) return false;
  // Opened without decoding: the stored form is taken over as it is, together with its kind, and
  // nothing is packed again.
  RvFILE* f = src->RvfopenComp(srcName, false);
  if (f == nullptr) return false;
  const RvFileTable3* from = src->GetFileEntry(f->index);
  bool ok = from != nullptr && FitsArchive(f->storedSize) && BeginChange();
  // Taken after BeginChange, though the start of the table does not move: the bytes before it are
  // copied unchanged.
  const std::int64_t start = TableStart();
  unsigned short crc = 0;
  ok = ok && src->Rvfseek(f, 0, 0) && SeekTo(stream_, start) &&
       PackCopy(stream_, src, f->storedSize, f, &crc);
  // A copy never gives a damaged entry a fresh CRC.
  ok = ok && !(from->hasCrc == 1 && from->crc != crc);
  const std::int64_t padded = (static_cast<std::int64_t>(f->storedSize) + 15) & ~std::int64_t{15};
  ok = ok && WriteZeros(static_cast<int>(padded - f->storedSize));
  if (ok) {
    entry.offset = header_.dataSize;
    entry.size = static_cast<std::uint32_t>(f->size);
    entry.storedSize = static_cast<std::uint32_t>(f->storedSize);
    entry.kind = static_cast<unsigned char>(f->kind);
    entry.hasCrc = 1;
    entry.crc = crc;
    entry.timeLow = from->timeLow;
    entry.timeHigh = from->timeHigh;
    AppendEntry(entry, padded);
  }
  src->Rvfclose(f);
  return ok;
}

bool RvPack::DelFile(const char* name) {
  if (readOnly_ || stream_ == nullptr) return false;
  const int index = CheckFileName(name);
  if (index < 0 || !BeginChange()) return false;
  RvFileTable3& e = table_[static_cast<std::size_t>(index)];
  // An empty name marks the entry as deleted. Its record and data stay, so the indexes of other
  // entries do not shift and the file does not get smaller.
  std::memset(e.name, 0, sizeof(e.name));
  std::memset(e.ext, 0, sizeof(e.ext));
  modified_ = true;
  // Emptying a single slot could break a probe chain that runs through it, so the next lookup
  // rebuilds the index. A later entry of the same name, hidden until then, can now be found.
  indexValid_ = false;
  return true;
}

bool RvPack::VerifyFileCrc(int index) {
  const RvFileTable3* e = GetFileEntry(index);
  // Entries with nothing to check against count as good: unknown indexes, deleted entries and
  // those without a CRC.
  if (e == nullptr || e->name[0] == 0 || e->hasCrc != 1) return true;
  const std::int64_t dataPos = kHeaderSize + static_cast<std::int64_t>(e->offset);
  if (e->storedSize > INT32_MAX || dataPos + e->storedSize > TableStart()) return false;
  unsigned short c = 0;
  return CrcOfRange(dataPos, e->storedSize, &c, kCopyPiece) && c == e->crc;
}

// ---- free functions ---------------------------------------------------------

bool RvCrcStream(RvStream* s, int n, unsigned short* out) {
  if (s == nullptr || n < 0) return false;
  // The tables are built once and then only read, so calls can share them.
  static const RvCrcCheck engine;
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(kCopyPiece);
  } catch (const std::bad_alloc&) {
    return false;
  }
  unsigned short c = 0xFFFF;
  bool whole = true;
  try {
    for (int done = 0; done < n;) {
      const int piece = std::min(n - done, kCopyPiece);
      const int got = s->Read(buffer.data(), piece);
      // A short read makes the whole result invalid, and out is then left as it was.
      if (got != piece) whole = false;
      if (got > 0) c = engine.UpDateCrc(c, buffer.data(), got);
      done += piece;
    }
  } catch (const std::exception&) {
    return false;
  }
  if (!whole) return false;
  if (out) *out = c;
  return true;
}

int RvCompStream::CallbackRead(void* buffer, int n) {
  const int got = in_ && n > 0 ? in_->Read(buffer, n) : 0;
  // Lets DecodeBuffer check the record chain as it is read, just as RvPack does.
  if (walkRecords_) records_.Feed(static_cast<const unsigned char*>(buffer), got);
  return got;
}

int RvCompStream::CallbackWrite(void* buffer, int n) {
  return out_ && n > 0 ? out_->Write(buffer, n) : 0;
}

bool RvCompStream::EncodeBuffer(RvStream* in, int n, RvStream* out, int* outSize, int type) {
  if (n <= 0) return false;
  // Set to 0 first, so a failed encoding does not leave an old size behind. With n of zero or less
  // the call returns before this and does not touch it.
  if (outSize) *outSize = 0;
  in_ = in;
  out_ = out;
  const int dstMax = static_cast<int>(std::min<std::int64_t>(std::int64_t{2} * n, INT_MAX));
  const RvCodecCallback read =
      RvMethodCallback2<RvCompStream, int, void*, int>(this, &RvCompStream::CallbackRead);
  const RvCodecCallback write =
      RvMethodCallback2<RvCompStream, int, void*, int>(this, &RvCompStream::CallbackWrite);
  bool ok = false;
  int size = 0;
  try {
    WithEncoder(type, [&](auto& codec) {
      ok = codec.Encode(n, dstMax, read, write, RvCodecProgress());
      size = codec.OutSize();
    });
  } catch (const std::exception&) {
    ok = false;
  }
  in_ = out_ = nullptr;
  if (ok && outSize) *outSize = size;
  return ok;
}

// The caller must know the exact unpacked size, because any other length is a failure. Type 0 is
// Tessary, and every other type goes to the one Pavolin decoder.
bool RvCompStream::DecodeBuffer(RvStream* in, int n, RvStream* out, int outSize, int type) {
  if (n <= 0 || outSize <= 0) return false;
  in_ = in;
  out_ = out;
  const RvCodecCallback read =
      RvMethodCallback2<RvCompStream, int, void*, int>(this, &RvCompStream::CallbackRead);
  const RvCodecCallback write =
      RvMethodCallback2<RvCompStream, int, void*, int>(this, &RvCompStream::CallbackWrite);
  bool ok = false;
  int size = -1;
  try {
    if (type == 0) {
      RvTessaryDecode codec;
      ok = codec.Decode(n, outSize, read, write, RvCodecProgress());
      size = codec.OutSize();
    } else {
      RvPavolinDecode codec;
      records_.Reset();
      walkRecords_ = true;
      ok = codec.Decode(n, outSize, read, write, RvCodecProgress());
      size = codec.OutSize();
      ok = ok && records_.Complete(n, outSize);
    }
  } catch (const std::exception&) {
    ok = false;
  }
  // The streams belong to the caller and are forgotten on failure too, so the object can be used
  // again.
  walkRecords_ = false;
  in_ = out_ = nullptr;
  return ok && size == outSize;
}
