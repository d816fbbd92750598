/*
 * Checks a list of text lines through whole-text access, editing, streams and files. In memory
 * each line ends with a single LF, whatever line end SetText met, while saving writes CR LF. Line
 * indexes are 0-based, and the adding calls return the new line count. A stream or file load goes
 * through the same splitting as SetText. The Lines helper reads a list back line by line, so that
 * the tests compare content and count together.
 */
#include "foundation/Rvstrlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/Rvstream.h"
#include "support/Files.h"
#include "support/Tempfolder.h"

namespace {

// A stream that claims a size and a position, and delivers `data` or less.
class ClaimingStream : public RvStream {
 public:
  ClaimingStream(std::int64_t size, std::int64_t position, std::string data)
      : size_(size), position_(position), data_(std::move(data)) {}
  bool IsOpen() override { return true; }
  bool IsSeekable() override { return true; }
  // Delivers the start of data_ on every call, as the position never moves, and no more than data_
  // holds however large the claimed size is. The call count shows whether a load was refused
  // before it read.
  int Read(void* buffer, int count) override {
    ++reads;
    const int n = std::min(count, static_cast<int>(data_.size()));
    std::memcpy(buffer, data_.data(), static_cast<std::size_t>(n));
    return n;
  }
  int Write(const void*, int) override { return 0; }
  std::int64_t Seek(std::int64_t, RvSeekWhence) override { return -1; }
  std::int64_t GetSize() override { return size_; }
  bool SetSize(std::int64_t) override { return false; }
  std::int64_t GetPosition() override { return position_; }
  bool Reset() override { return false; }

  int reads = 0;

 private:
  std::int64_t size_;
  std::int64_t position_;
  std::string data_;
};

using testsupport::ReadText;

std::vector<std::string> Lines(const RvStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetString(i).GetConstStr());
  return lines;
}

using Strings = std::vector<std::string>;

// LF, CR and the pair CR LF each end one line. In "a\r\r\nb" the first CR ends "a" and the CR LF
// after it ends an empty line. GetText gives every line an LF, even a last line that came without
// one.
TEST(RvStringListTest, SetTextSplitsAtEveryKindOfLineEnd) {
  struct Case {
    std::string text;
    Strings lines;
  };
  const Case cases[] = {
      {"a\r\nb\re\nd", {"a", "b", "e", "d"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"", {}},
      {"\n", {""}},
      {"\r", {""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: an empty line between them
      {"a\r\r\nb\r\n\r\n", {"a", "", "b", ""}},
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},  // a NUL ends the text
      {"\x82\xa0\r\n\x95\\\n", {"\x82\xa0", "\x95\\"}},  // double-byte characters pass through
  };
  for (const Case& c : cases) {
    RvStringList list;
    list.SetText(c.text.c_str());
    EXPECT_EQ(Lines(list), c.lines) << testing::PrintToString(c.text);
    std::string joined;
    for (const auto& line : c.lines) joined += line + "\n";
    EXPECT_EQ(list.GetText(), joined);
  }
}

TEST(RvStringListTest, GetStringPosAndGetStringOutsideTheList) {
  RvStringList list;
  list.SetText("ab\ncde\n");
  int start = -1;
  int length = -1;
  ASSERT_TRUE(list.GetStringPos(1, start, length));
  // Offsets count into the joined text "ab\ncde\n": 'c' stands at 3, and the length leaves out the
  // line feed.
  EXPECT_EQ(start, 3);
  EXPECT_EQ(length, 3);
  EXPECT_FALSE(list.GetStringPos(2, start, length));
  EXPECT_FALSE(list.GetStringPos(-1, start, length));
  EXPECT_EQ(list.GetString(-1).GetConstStr(), "");
  EXPECT_EQ(list.GetString(2).GetConstStr(), "");
}

// Unlike SetText, Add splits at line feeds only. Insert moves an index outside the list to the
// nearer end, so 99 appends and -3 goes to the front, whereas Delete ignores such an index.
TEST(RvStringListTest, AddInsertAndDelete) {
  RvStringList list;
  EXPECT_EQ(list.Add("one"), 1);
  EXPECT_EQ(list.Add(""), 2);
  EXPECT_EQ(list.Add("p\nq"), 4);        // line feeds make several lines
  EXPECT_EQ(list.Add("r\n"), 5);         // an ending line feed is not doubled
  EXPECT_EQ(list.Add("s\rt"), 6);        // a CR stays an ordinary byte
  EXPECT_EQ(Lines(list), (Strings{"one", "", "p", "q", "r", "s\rt"}));

  list.Insert(99, "end");
  list.Insert(-3, "first");
  list.Insert(2, "mid");
  EXPECT_EQ(Lines(list), (Strings{"first", "one", "mid", "", "p", "q", "r", "s\rt", "end"}));

  list.Delete(list.GetCount() - 1);
  list.Delete(0);
  list.Delete(99);
  list.Delete(-1);
  EXPECT_EQ(Lines(list), (Strings{"one", "mid", "", "p", "q", "r", "s\rt"}));
  EXPECT_EQ(list.GetText(), std::string("one\nmid\n\np\nq\nr\ns\rt\n"));
}

TEST(RvStringListTest, AddStringsCopiesEveryLine) {
  RvStringList a;
  RvStringList b;
  EXPECT_EQ(a.AddStrings(&b), 0);
  a.SetText("x\ny\n");
  b.SetText("z\n\n");
  EXPECT_EQ(a.AddStrings(&b), 4);
  // The source grows while it is being read, so the four lines present at the start set the limit;
  // following the live count would never end.
  EXPECT_EQ(a.AddStrings(&a), 8);  // its own lines, once
  EXPECT_EQ(Lines(a), (Strings{"x", "y", "z", "", "x", "y", "z", ""}));
}

// Reserve changes no lines, and negative sizes are accepted without effect. After Clear the text
// must be an empty string and not null, and counting starts again at 1.
TEST(RvStringListTest, ClearAndReserveKeepTheListConsistent) {
  RvStringList list;
  list.Reserve(1000, 50);
  EXPECT_EQ(list.GetCount(), 0);
  list.SetText("a\nb");
  list.Reserve(-1, -1);
  EXPECT_EQ(list.GetCount(), 2);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_STREQ(list.GetText(), "");
  EXPECT_EQ(list.Add("c"), 1);
}

// Loading starts at the stream's position, here just after "skip\n", and replaces the old lines.
// At the end of the stream there is nothing to read, which still clears the list.
TEST(RvStringListTest, LoadsTheRestOfAStream) {
  const std::string text = "skip\nfirst\r\nsecond";
  RvMemoryStream stream(text.data(), static_cast<int>(text.size()));
  RvStringList list;
  list.SetText("old\n");
  ASSERT_TRUE(stream.SetPosition(5));
  list.LoadFromStream(&stream);
  EXPECT_EQ(Lines(list), (Strings{"first", "second"}));
  list.LoadFromStream(&stream);  // at its end now
  EXPECT_EQ(list.GetCount(), 0);
}

// The old line goes in each case, though only the short read gets as far as Read: 10 bytes are
// claimed and 9 arrive. The other sizes must be refused in 64-bit arithmetic first, since 2^32 cut
// to 32 bits would be 0.
TEST(RvStringListTest, ShortReadsAndImpossibleSizesLeaveTheListEmpty) {
  struct Case {
    std::int64_t size;
    std::int64_t position;
    std::string data;
    bool reads;
  };
  const Case cases[] = {
      {10, 0, "only five", true},                   // short read
      {std::int64_t{1} << 32, 0, "x", false},      // would wrap in 32 bits
      {std::int64_t{INT_MAX}, 0, "x", false},      // no room for the NUL
      {std::int64_t{INT_MAX} + 6, 5, "x", false},  // the rest is INT_MAX + 1
      {5, 9, "x", false},                           // position beyond the size
  };
  for (const Case& c : cases) {
    ClaimingStream stream(c.size, c.position, c.data);
    RvStringList list;
    list.SetText("old\n");
    list.LoadFromStream(&stream);
    EXPECT_EQ(list.GetCount(), 0) << c.size;
    EXPECT_EQ(stream.reads, c.reads ? 1 : 0) << c.size;
  }
}

TEST(RvStringListTest, SavesEveryLineWithCrLf) {
  RvStringList list;
  list.SetText("a\nb\n\nc");
  RvMemoryStream stream;
  list.SaveToStream(&stream);
  const std::string expected = "a\r\nb\r\n\r\nc\r\n";
  ASSERT_EQ(stream.GetSize(), static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(std::memcmp(stream.GetMemory(), expected.data(), expected.size()), 0);
}

TEST(RvStringListTest, FilesRoundTripAndAMissingFileChangesNothing) {
  testsupport::Tempfolder dir;
  const std::string path = dir.path() + "/lines.txt";
  RvStringList list;
  list.SetText("one\n\x82\xa0two\n");
  list.SaveToFile(RvString(path.c_str()));
  EXPECT_EQ(ReadText(path), "one\r\n\x82\xa0two\r\n");
  RvStringList read;
  read.LoadFromFile(RvString(path.c_str()));
  EXPECT_EQ(Lines(read), (Strings{"one", "\x82\xa0two"}));
  // A file that cannot be opened leaves the two lines alone, unlike a stream with nothing left to
  // read.
  read.LoadFromFile(RvString((dir.path() + "/missing.txt").c_str()));
  EXPECT_EQ(read.GetCount(), 2);
  // A file that cannot be made: nothing is written, no folder made, the list kept.
  list.SaveToFile(RvString((dir.path() + "/missing/x.txt").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/missing"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(Lines(list), (Strings{"one", "\x82\xa0two"}));
}

}  // namespace
