/*
 * Checks the stream classes through their shared calls for reading, writing, seeking and resizing,
 * first over memory, then over embedded resources and real files, and last through adapters in
 * both directions. A stream carries a position that reads and writes move, so the order of
 * statements within a test matters, and Reset often comes before a read of the whole content. The
 * kinds differ on refused seeks: memory and resource streams answer -1, file streams 0. File tests
 * work in a temporary folder, and one adapter test uses a small fake stream that records the
 * requests it gets.
 */
#include "foundation/Rvstream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ErrorText.h"
#include "support/Files.h"
#include "support/Tempfolder.h"

namespace {

using testsupport::ErrorText;
using testsupport::ReadText;
using testsupport::Tempfolder;
using testsupport::WriteText;

// Collects from the current position to the end and leaves the stream there, so callers that want
// the whole content must start at 0. The 7-byte buffer makes longer content take several reads; a
// result of 0 or less ends the loop.
std::string ReadAll(RvStream& s) {
  std::string out;
  char buf[7];
  for (int n; (n = s.Read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// ---- memory stream --------------------------------------------------------------

TEST(RvMemoryStream, GrowsInStepsOf8192Bytes) {
  RvMemoryStream m;
  EXPECT_FALSE(m.IsOpen());
  EXPECT_FALSE(m.IsSeekable());
  EXPECT_EQ(m.Write("x", 1), 1);
  EXPECT_TRUE(m.IsOpen());
  EXPECT_EQ(m.GetCapacity(), 8192);
  EXPECT_EQ(m.GetSize(), 1);
  EXPECT_EQ(m.GetPosition(), 1);

  RvMemoryStream big;
  const std::vector<char> block(8192, 'b');
  EXPECT_EQ(big.Write(block.data(), 8192), 8192);
  EXPECT_EQ(big.GetCapacity(), 8192);
  EXPECT_EQ(big.Write("c", 1), 1);
  EXPECT_EQ(big.GetCapacity(), 16384);

  // Shrinking within a step keeps the block.
  void* before = big.GetMemory();
  EXPECT_TRUE(big.SetMemorySize(8193));
  EXPECT_EQ(big.GetMemory(), before);
  EXPECT_TRUE(big.SetSize(0));
  EXPECT_FALSE(big.IsOpen());
  EXPECT_EQ(big.GetCapacity(), 0);
}

TEST(RvMemoryStream, ConstructorsSizeAndFill) {
  RvMemoryStream zeros(3);
  EXPECT_EQ(zeros.GetSize(), 3);
  EXPECT_EQ(zeros.GetPosition(), 0);
  EXPECT_EQ(ReadAll(zeros), std::string(3, '\0'));
  RvMemoryStream copy("abcd", 4);
  EXPECT_EQ(ReadAll(copy), "abcd");
  RvMemoryStream none("abcd", 0);
  EXPECT_FALSE(none.IsOpen());
  RvMemoryStream negative(-5);  // refused: no block, size 0
  EXPECT_FALSE(negative.IsOpen());
  EXPECT_EQ(negative.GetSize(), 0);
  RvMemoryStream negative_copy("abcd", -1);
  EXPECT_FALSE(negative_copy.IsOpen());
}

TEST(RvMemoryStream, SeeksAreClampedToTheData) {
  struct Case {
    std::int64_t start;
    std::int64_t offset;
    RvSeekWhence whence;
    std::int64_t result;
    std::int64_t position;
  };
  // Offsets must fit a signed 32-bit integer, or Seek answers -1 and the position stays. INT32_MIN
  // still fits: 4 - 2147483648 falls below the start and is clamped to 0, whereas one less is
  // refused. An unknown whence moves nothing and answers the current position, here 4.
  const Case cases[] = {
      {4, 100, RvSeekBegin, 10, 10},
      {4, -5, RvSeekBegin, 0, 0},
      {4, 2147483648LL, RvSeekBegin, -1, 4},
      {4, -2147483649LL, RvSeekCurrent, -1, 4},
      {4, INT64_MIN, RvSeekEnd, -1, 4},
      {4, INT64_MAX, RvSeekCurrent, -1, 4},
      {4, 3, RvSeekCurrent, 7, 7},
      {4, 10, RvSeekCurrent, 10, 10},
      {4, -3, RvSeekEnd, 7, 7},
      {4, 3, RvSeekEnd, 10, 10},
      {4, INT32_MIN, RvSeekCurrent, 0, 0},
      {4, 1, static_cast<RvSeekWhence>(9), 4, 4},
  };
  for (const Case& c : cases) {
    RvMemoryStream m(10);
    m.Seek(c.start, RvSeekBegin);
    EXPECT_EQ(m.Seek(c.offset, c.whence), c.result) << c.offset;
    EXPECT_EQ(m.GetPosition(), c.position) << c.offset;
  }
  RvMemoryStream m(10);
  EXPECT_TRUE(m.SetPosition(100));  // succeeds at the nearest end
  EXPECT_EQ(m.GetPosition(), 10);
  EXPECT_FALSE(m.SetPosition(INT64_MAX));
}

TEST(RvMemoryStream, SetSizeZeroFillsAndPullsThePositionBack) {
  RvMemoryStream m("0123456789", 10);
  m.Seek(0, RvSeekEnd);
  EXPECT_TRUE(m.SetSize(20));
  EXPECT_EQ(m.GetPosition(), 10);
  EXPECT_EQ(std::memcmp(static_cast<char*>(m.GetMemory()) + 10, std::string(10, '\0').data(), 10), 0);
  // Growing left the position at 10, but cutting to 4 bytes would strand it past the end, so it
  // moves to 4.
  EXPECT_TRUE(m.SetSize(4));
  EXPECT_EQ(m.GetPosition(), 4);
  for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{INT_MAX} + 1, INT64_MIN}) {
    EXPECT_FALSE(m.SetSize(bad));
    EXPECT_EQ(m.GetSize(), 4);
  }
  EXPECT_FALSE(m.SetMemorySize(-5));
  EXPECT_FALSE(m.SetMemorySize(INT_MAX));  // its capacity would not fit an int
  EXPECT_EQ(m.GetSize(), 4);
  EXPECT_TRUE(m.Reset());
  EXPECT_EQ(ReadAll(m), "0123");

  // SetMemorySize leaves the position; reading there gives nothing and a
  // write there zero-fills the gap.
  m.Seek(0, RvSeekEnd);
  EXPECT_TRUE(m.SetMemorySize(2));
  char c;
  EXPECT_EQ(m.Read(&c, 1), 0);
  // The write lands at position 4 while only 2 bytes exist, so bytes 2 and 3 become zero and the
  // size becomes 5.
  EXPECT_EQ(m.Write("Z", 1), 1);
  m.Reset();
  EXPECT_EQ(ReadAll(m), std::string("01\0\0Z", 5));
}

TEST(RvMemoryStream, CountsOutsideTheContractMoveNothing) {
  RvMemoryStream m("abc", 3);
  char small[4] = {};
  EXPECT_EQ(m.Read(small, -1), 0);
  EXPECT_EQ(m.Read(small, INT_MIN), 0);
  EXPECT_EQ(m.Write(small, -7), 0);
  EXPECT_EQ(m.GetPosition(), 0);
  // Sizes past what an int holds are refused before the buffer is touched.
  m.Seek(1, RvSeekBegin);
  // From position 1 the end would be INT_MAX + 1. From 0, tried next, the end fits an int but the
  // rounded-up capacity does not. Either way a copy would run far past the 4 bytes of small.
  EXPECT_EQ(m.Write(small, INT_MAX), 0);
  m.Reset();
  EXPECT_EQ(m.Write(small, INT_MAX), 0);
  EXPECT_EQ(m.GetSize(), 3);
  EXPECT_EQ(ReadAll(m), "abc");

  EXPECT_EQ(ErrorText([&] { m.ReadBuffer(small, -1); }), "Read Error");
  EXPECT_EQ(ErrorText([&] { m.WriteBuffer(small, -1); }), "Write Error");
  EXPECT_EQ(m.ReadBuffer(small, 0), 0);
  EXPECT_EQ(m.WriteBuffer(small, 0), 0);
}

TEST(RvMemoryStream, ReadBufferRaisesAtTheEndButKeepsWhatItRead) {
  RvMemoryStream m("abc", 3);
  char buf[8] = {};
  m.Seek(1, RvSeekBegin);
  // Only 2 of the 5 bytes exist after position 1. They are copied and the position moves to 3
  // before the error is raised, so a caller that catches it must not assume an unchanged stream.
  EXPECT_EQ(ErrorText([&] { m.ReadBuffer(buf, 5); }), "Read Error");
  EXPECT_EQ(std::string(buf, 2), "bc");
  EXPECT_EQ(m.GetPosition(), 3);
  EXPECT_EQ(m.Read(buf, 1), 0);
  EXPECT_THROW(m.ReadBuffer(buf, 1), std::runtime_error);
  EXPECT_EQ(m.WriteBuffer("xy", 2), 2);
  m.Reset();
  EXPECT_EQ(m.ReadBuffer(buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "abcxy");
}

TEST(RvMemoryStream, IsFilledInPlaceThroughItsBlock) {
  RvMemoryStream m;
  // SetSize must come before the copy through GetMemory, as it makes the block. The position stays
  // 0, so the copied bytes are read from the start.
  ASSERT_TRUE(m.SetSize(5));
  std::memcpy(m.GetMemory(), "hello", 5);
  EXPECT_EQ(ReadAll(m), "hello");
  // Deleted through the base class, every destructor of the object runs.
  struct Watched : RvMemoryStream {
    explicit Watched(bool* gone) : RvMemoryStream("x", 1), gone_(gone) {}
    // Writes through the caller's pointer, so the flag has to outlive the object; gone is declared
    // before s and is therefore destroyed after it.
    ~Watched() override { *gone_ = true; }
    bool* gone_;
  };
  bool gone = false;
  std::unique_ptr<RvStream> s = std::make_unique<Watched>(&gone);
  EXPECT_TRUE(s->IsOpen());
  s.reset();
  EXPECT_TRUE(gone);
}

// ---- resource stream ------------------------------------------------------------

const unsigned char kLogo[] = {'P', 'N', 'G', '!', 0, 1};
const unsigned char kText[] = {'h', 'i'};
// An entry is matched by name or, when its name is null, by number. The length is stored because
// the bytes may contain zeros, as those of LOGO do.
const platform::Resource kEntries[] = {
    {"LOGO", 0, "RCDATA", kLogo, sizeof kLogo},
    {nullptr, 101, "RCDATA", kText, sizeof kText},
};
const platform::ResourceModule kModule = {kEntries, 2};

TEST(RvResourceStream, ReadsEmbeddedBytesByNameOrId) {
  RvResourceStream by_name(&kModule, "logo", "rcdata");  // names ignore case
  ASSERT_TRUE(by_name.IsOpen());
  EXPECT_EQ(by_name.GetSize(), 6);
  EXPECT_EQ(ReadAll(by_name), std::string("PNG!\0\1", 6));
  EXPECT_EQ(by_name.Write("x", 1), 0);
  EXPECT_FALSE(by_name.SetSize(1));
  EXPECT_EQ(by_name.Seek(-2, RvSeekEnd), 4);
  EXPECT_EQ(by_name.Seek(100, RvSeekCurrent), 6);
  EXPECT_EQ(by_name.Seek(1LL << 40, RvSeekBegin), -1);
  EXPECT_TRUE(by_name.Reset());

  RvResourceStream by_id(&kModule, 101, "RCDATA");
  EXPECT_EQ(ReadAll(by_id), "hi");
  RvResourceStream by_string(&kModule, RvString("LOGO"), "RCDATA");
  EXPECT_TRUE(by_string.IsOpen());

  // Initialize again does not reset the position.
  by_string.Seek(3, RvSeekBegin);
  EXPECT_TRUE(by_string.Initialize(&kModule, "LOGO", "RCDATA"));
  EXPECT_EQ(by_string.GetPosition(), 3);
  // A failed lookup keeps the resource that was loaded before, so IsOpen alone does not tell
  // whether the last Initialize worked.
  EXPECT_FALSE(by_string.Initialize(&kModule, "MISSING", "RCDATA"));
  EXPECT_TRUE(by_string.IsOpen());

  // Wrong type, unknown number and no module: each gives a closed stream that reads nothing, not
  // an exception. The list holds plain pointers, so the loop body deletes each one.
  for (RvResourceStream* missing : {new RvResourceStream(&kModule, "LOGO", "ICON"),
                                    new RvResourceStream(&kModule, 7, "RCDATA"),
                                    new RvResourceStream(nullptr, "LOGO", "RCDATA")}) {
    EXPECT_FALSE(missing->IsOpen());
    char c;
    EXPECT_EQ(missing->Read(&c, 1), 0);
    EXPECT_EQ(missing->GetSize(), 0);
    delete missing;
  }
}

// ---- file streams ---------------------------------------------------------------

TEST(RvFileStream, AMissingFileGivesAClosedStream) {
  Tempfolder dir;
  RvFileStream s(((dir.path() + "/missing.dat")).c_str(), RvFileRead);
  EXPECT_FALSE(s.IsOpen());
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Write("ab", 2), 0);
  // Seek answers 0 and Reset answers true on a closed stream, so neither result shows whether the
  // file opened. SetPosition does fail, even for position 0.
  EXPECT_EQ(s.Seek(5, RvSeekBegin), 0);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_TRUE(s.Reset());
  EXPECT_FALSE(s.SetSize(0));
  EXPECT_FALSE(s.SetPosition(0));
  EXPECT_FALSE(s.SetPosition(5));
  RvFileStream bad_mode(((dir.path() + "/x")).c_str(), static_cast<RvFileMode>(7));
  EXPECT_FALSE(bad_mode.IsOpen());
  RvFileStream folder(dir.path().c_str(), RvFileRead);
  EXPECT_FALSE(folder.IsOpen());
  RvFileStream null_name(static_cast<const char*>(nullptr), RvFileRead);
  EXPECT_FALSE(null_name.IsOpen());
}

TEST(RvFileStream, WritesReadsSeeksAndSizes) {
  Tempfolder dir;
  const std::string path = (dir.path() + "/data.bin");
  WriteText(path, "old content");
  {
    RvFileStream s(RvString(path.c_str()), RvFileCreate);  // empties the old file
    ASSERT_TRUE(s.IsOpen());
    EXPECT_TRUE(s.IsSeekable());
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.WriteBuffer("0123456789", 10), 10);
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.GetPosition(), 10);  // GetSize keeps the position
    EXPECT_EQ(s.Seek(-4, RvSeekEnd), 6);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    // SetSize on a file leaves the position at the new end, also when growing: from 4 to 6 here. A
    // memory stream stays where it was when it grows.
    EXPECT_TRUE(s.SetSize(4));
    EXPECT_EQ(s.GetPosition(), 4);
    EXPECT_TRUE(s.SetSize(6));
    EXPECT_EQ(s.GetPosition(), 6);
    // A negative size is refused and cuts nothing.
    EXPECT_FALSE(s.SetSize(-1));
    EXPECT_EQ(s.GetSize(), 6);
    EXPECT_TRUE(s.SetPosition(2));
    EXPECT_EQ(s.GetPosition(), 2);
    // A refused seek answers 0, and SetPosition does not call it success.
    EXPECT_EQ(s.Seek(-100, RvSeekCurrent), 0);
    EXPECT_EQ(s.GetPosition(), 2);
    EXPECT_FALSE(s.SetPosition(-5));
    EXPECT_EQ(s.GetPosition(), 2);
    EXPECT_TRUE(s.Reset());
    EXPECT_EQ(s.GetPosition(), 0);
  }
  // Read back only after the block above has closed the stream. Bytes 4 and 5 are the zeros from
  // growing 4 to 6.
  EXPECT_EQ(ReadText(path), std::string("0123\0\0", 6));
  RvFileStream again(path.c_str(), RvFileReadWrite);
  ASSERT_TRUE(again.IsOpen());
  EXPECT_EQ(ReadAll(again), std::string("0123\0\0", 6));
  EXPECT_EQ(again.Write("ab", 2), 2);
  EXPECT_EQ(again.Read(nullptr, -1), 0);
  EXPECT_EQ(again.Write(nullptr, -1), 0);
  EXPECT_EQ(ErrorText([&] { again.ReadBuffer(nullptr, -1); }), "Read Error");
}

TEST(RvFileStream, ShareModesBetweenTwoStreamsOfOneFile) {
  Tempfolder dir;
  const std::string path = (dir.path() + "/shared.sav");
  WriteText(path, "keep me");
  struct Case {
    RvFileMode first;
    RvFileMode second;
    bool second_opens;
  };
  // RvFileCreate is not tried as the first opener here because it would empty the file, and each
  // case expects the text to survive; it follows after the loop.
  const Case cases[] = {
      {RvFileRead, RvFileRead, true},        // readers share
      {RvFileRead, RvFileCreate, false},     // and keep writers out
      {RvFileRead, RvFileReadWrite, false},
      {RvFileReadWrite, RvFileRead, false},  // writers share nothing
      {RvFileReadWrite, RvFileReadWrite, false},
      {RvFileReadWrite, RvFileCreate, false},
  };
  for (const Case& c : cases) {
    {
      RvFileStream first(path.c_str(), c.first);
      ASSERT_TRUE(first.IsOpen());
      RvFileStream second(path.c_str(), c.second);
      EXPECT_EQ(second.IsOpen(), c.second_opens) << c.first << " then " << c.second;
    }
    EXPECT_EQ(ReadText(path), "keep me");  // a refused create empties nothing
  }
  {
    RvFileStream created(path.c_str(), RvFileCreate);
    ASSERT_TRUE(created.IsOpen());
    RvFileStream reader(path.c_str(), RvFileRead);
    EXPECT_FALSE(reader.IsOpen());
  }
  // The creating stream and the refused reader are closed by now, so the file can be opened again;
  // it is empty because of RvFileCreate.
  RvFileStream reader(path.c_str(), RvFileRead);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(reader.GetSize(), 0);
}

TEST(RvFileStream, NamesInTheCodePageAndInUtf16MeetOneFile) {
  Tempfolder dir;
  const std::string folder = dir.path();
  // 0x95 0x5C is one character; only the first backslash separates.
  const std::string cp932 = folder + "\\\x95\x5C.txt";
  {
    RvFileStream s(cp932.c_str(), RvFileCreate);
    ASSERT_TRUE(s.IsOpen());
    s.Write("hi", 2);
  }
  struct stat st;
  // The file on disk carries the UTF-8 form of the same character, U+8868, and the backslash
  // before it has become a folder separator.
  EXPECT_EQ(::stat((folder + "/\xE8\xA1\xA8.txt").c_str(), &st), 0);
  const std::u16string wide = std::u16string(folder.begin(), folder.end()) + u"\\\u8868.txt";
  RvFileStreamW w(wide.c_str(), RvFileRead);
  ASSERT_TRUE(w.IsOpen());
  EXPECT_EQ(ReadAll(w), "hi");
  RvFileStreamW w2(RvWideStr(wide.c_str()), RvFileRead);
  EXPECT_TRUE(w2.IsOpen());

  // Names that have no characters open nothing.
  RvFileStream undefined((folder + "\\\x85\x40").c_str(), RvFileCreate);
  EXPECT_FALSE(undefined.IsOpen());
  // A high surrogate without its low half is not a character, so there is no name to convert.
  const std::u16string lone = std::u16string(folder.begin(), folder.end()) + u"/" + std::u16string(1, u'\xD800');
  RvFileStreamW lone_surrogate(lone.c_str(), RvFileCreate);
  EXPECT_FALSE(lone_surrogate.IsOpen());
}

// ---- adapters ----------------------------------------------------------------------

// A class-library stream over a string that hands out at most `chunk` bytes a
// read and remembers what the adapter asked of it.
class FakeTStream : public TStream {
 public:
  explicit FakeTStream(std::string data, int chunk = 3) : data_(std::move(data)), chunk_(chunk) {}

  int Read(void* buffer, int count) override {
    // Gives the least of the count, the chunk and what is left, but not below 0: with 8 bytes
    // left, a count of 8 and a chunk of 3 it gives 3. A negative count or a position past the end
    // gives 0.
    const int n = std::max(0, std::min({count, chunk_, static_cast<int>(data_.size()) - static_cast<int>(pos_)}));
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int Write(const void* buffer, int count) override {
    if (pos_ + count > static_cast<std::int64_t>(data_.size())) data_.resize(static_cast<size_t>(pos_ + count));
    std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
    pos_ += count;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    last_offset = offset;
    const std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : static_cast<std::int64_t>(data_.size());
    if (base + offset < 0) return -1;
    pos_ = base + offset;
    return pos_;
  }
  // Counts the 32-bit calls, then lets the base class pass the move to the 64-bit overload above,
  // which does the work.
  int Seek(int offset, unsigned short origin) override {
    ++seeks32;
    return TStream::Seek(offset, origin);
  }
  void SetSize(std::int64_t size) override {
    // The limit lets a test provoke an exception and see the adapter turn it into a false result.
    if (size > 100) throw std::length_error("too big");
    data_.resize(static_cast<size_t>(size));
  }

  std::string data_;
  int chunk_;
  std::int64_t pos_ = 0;
  std::int64_t last_offset = 0;
  int seeks32 = 0;
};

TEST(T2RvStream, PassesShortReadsOnAndSeeksWith32Bits) {
  FakeTStream t("abcdefgh");
  T2RvStream s(&t);
  EXPECT_TRUE(s.IsOpen());
  EXPECT_TRUE(s.IsSeekable());
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 3);  // the wrapped stream's short count, as it is
  EXPECT_EQ(s.Read(buf, -2), 0);
  // ReadBuffer makes one read and does not loop: it gets 3 of 5 bytes, raises, and leaves the
  // position at 6.
  EXPECT_EQ(ErrorText([&] { s.ReadBuffer(buf, 5); }), "Read Error");
  EXPECT_EQ(std::string(buf, 3), "def");
  EXPECT_EQ(s.GetPosition(), 6);
  EXPECT_EQ(s.GetSize(), 8);

  EXPECT_EQ(s.Seek(0x100000002LL, RvSeekBegin), 2);  // the low 32 bits
  EXPECT_EQ(t.last_offset, 2);
  // 2 - 100 is below 0, so the fake refuses. Without the sign, -100 would become 4294967196 and
  // the seek would succeed.
  EXPECT_EQ(s.Seek(-100, RvSeekCurrent), -1);  // widened with its sign
  const int before = t.seeks32;
  EXPECT_TRUE(s.Reset());
  EXPECT_EQ(t.seeks32, before + 1);
  EXPECT_EQ(t.pos_, 0);

  EXPECT_EQ(s.Write("XY", 2), 2);
  EXPECT_EQ(t.data_, "XYcdefgh");
  EXPECT_TRUE(s.SetSize(4));
  EXPECT_EQ(t.data_, "XYcd");
  EXPECT_FALSE(s.SetSize(1000));  // the wrapped stream raised
}

TEST(Rv2TStream, AdaptersSharingOneStreamKeepTheirOwnPositions) {
  RvMemoryStream m("0123456789", 10);
  m.Seek(2, RvSeekBegin);
  Rv2TStream a(&m);
  Rv2TStream b(&m);
  EXPECT_EQ(a.GetRvStream(), &m);
  // An adapter starts at the position the shared stream has when it is made, then keeps its own: a
  // goes 2, 5, 7 while b goes 2, 4, 5, although their reads alternate.
  EXPECT_EQ(a.Position(), 2);
  char buf[4] = {};
  EXPECT_EQ(a.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "234");
  EXPECT_EQ(b.Read(buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "23");
  EXPECT_EQ(a.Read(buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "56");
  EXPECT_EQ(b.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], '4');

  // Seeks move only the adapter's own position, without clamping.
  EXPECT_EQ(a.Seek(std::int64_t{-3}, soEnd), 7);
  EXPECT_EQ(a.Seek(5, soFromCurrent), 12);  // the 32-bit seek forwards to the 64-bit one
  EXPECT_EQ(a.Size(), 10);
  // The shared stream still stands where b's last read ended; neither the seeks nor Size left it
  // elsewhere.
  EXPECT_EQ(m.GetPosition(), 5);
  EXPECT_EQ(a.Read(buf, 1), 0);  // the shared stream cannot stand at 12
  EXPECT_EQ(a.Seek(std::int64_t{-1}, soBeginning), -1);
  EXPECT_EQ(a.Read(buf, 1), 0);
  EXPECT_EQ(a.Seek(INT64_MAX, soBeginning), INT64_MAX);
  EXPECT_EQ(a.Seek(std::int64_t{1}, soCurrent), INT64_MAX);  // an overflowing move is not made

  a.SetPosition(10);
  EXPECT_EQ(a.Write("ab", 2), 2);
  EXPECT_EQ(a.Size(), 12);
  EXPECT_EQ(m.GetSize(), 12);
  EXPECT_EQ(a.Read(buf, -1), 0);
  EXPECT_EQ(a.Write(buf, -1), 0);
}

}  // namespace
