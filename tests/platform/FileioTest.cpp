/*
 * Checks the file layer against real pipes, folders and temporary files. Path conversion is tested
 * as pure string work. The other tests drive descriptors from FileOpen, which gives a negative
 * value on refusal, through FileRead, FileWrite, FileLastWriteTime and FileClose. Each test that
 * needs files builds them in its own temporary folder with the support helpers, so no state passes
 * from one test to the next.
 */
#include "platform/Fileio.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "support/Files.h"
#include "support/Tempfolder.h"

namespace {

using testsupport::ReadText;
using testsupport::WriteText;

using platform::FileAccess;
using platform::FileCreate;
using platform::FileShare;

TEST(Fileio, NamesBecomeUtf8WithForwardSlashes) {
  struct Case {
    std::string cp932;
    // nullopt means the whole name is refused; no partly converted path is accepted.
    std::optional<std::string> utf8;
  };
  const Case cases[] = {
      {"a\\b.txt", "a/b.txt"},
      {"Save\\\x95\x5C.sav", "Save/\xE8\xA1\xA8.sav"},  // a trail byte 0x5C is no separator
      {"/abs/x", "/abs/x"},
      {"\x82\xA0", "\xE3\x81\x82"},
      {"\x81\x45", "\xE3\x83\xBB"},  // the middle dot itself is a real character
      {"\xED\x40", "\xE7\xBA\x8A"},  // a code that encodes back to another one
      {"bad\x85\x40", std::nullopt},  // undefined in code page 932
      {"cut\x82", std::nullopt},      // lone lead byte
  };
  for (const Case& c : cases) EXPECT_EQ(platform::PathFromCp932(c.cp932), c.utf8) << c.cp932;
  EXPECT_EQ(platform::PathFromUtf16(u"dir\\\u8868"), std::optional<std::string>("dir/\xE8\xA1\xA8"));
  // This character is a surrogate pair in UTF-16, so the two units must join into one four-byte
  // sequence instead of becoming two three-byte ones.
  EXPECT_EQ(platform::PathFromUtf16(u"\U0001F600"), std::optional<std::string>("\xF0\x9F\x98\x80"));
  // A lone high surrogate has no UTF-8 form. It is built by count because the language forbids a
  // universal character name for a surrogate in a literal.
  EXPECT_EQ(platform::PathFromUtf16(std::u16string(1, u'\xD800')), std::nullopt);
}

TEST(Fileio, ReadsAndWritesLoopOverShortTransfers) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The thread owns the write end and closes it when done. That close is what lets the second read
  // below see the end of the data instead of blocking for more.
  std::thread writer([w = fds[1]] {
    platform::FileWrite(w, "abc", 3);
    // The pauses make it likely that the reader finds only 3 bytes at first. It must go on for the
    // next 7 to fill its request of 10, which leaves "k" for the following read.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    platform::FileWrite(w, "defghij", 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    platform::FileWrite(w, "k", 1);
    ::close(w);
  });
  char buffer[16] = {};
  EXPECT_EQ(platform::FileRead(fds[0], buffer, 10), 10u);  // one pipe read gives only "abc"
  EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
  EXPECT_EQ(platform::FileRead(fds[0], buffer, 10), 1u);  // then the end
  writer.join();
  ::close(fds[0]);
  // A bad descriptor reads as 0 bytes, the same result as the end of a file.
  EXPECT_EQ(platform::FileRead(-1, buffer, 4), 0u);
}

TEST(Fileio, ShareModesHoldBetweenTwoOpensInOneProcess) {
  testsupport::Tempfolder dir;
  const std::string path = (dir.path() + "/shared.bin");
  WriteText(path, "content");
  // The first open uses kOpenExisting in every row; only the second one varies how it creates.
  struct Case {
    FileAccess first_access;
    FileShare first_share;
    FileAccess second_access;
    FileShare second_share;
    FileCreate second_create;
    bool second_opens;
  };
  // The first open's share mode must admit the second's access. A first open that shares reading
  // lets another reader in but refuses a read-write open, and one that shares nothing refuses even
  // a reader that itself shares everything.
  const Case cases[] = {
      {FileAccess::kRead, FileShare::kRead, FileAccess::kRead, FileShare::kRead, FileCreate::kOpenExisting, true},
      {FileAccess::kRead, FileShare::kRead, FileAccess::kReadWrite, FileShare::kNone, FileCreate::kOpenExisting, false},
      {FileAccess::kRead, FileShare::kRead, FileAccess::kReadWrite, FileShare::kNone, FileCreate::kCreateAlways, false},
      {FileAccess::kReadWrite, FileShare::kNone, FileAccess::kRead, FileShare::kRead, FileCreate::kOpenExisting, false},
      {FileAccess::kReadWrite, FileShare::kNone, FileAccess::kRead, FileShare::kReadWrite, FileCreate::kOpenExisting, false},
      {FileAccess::kReadWrite, FileShare::kReadWrite, FileAccess::kRead, FileShare::kReadWrite, FileCreate::kOpenExisting, true},
  };
  for (const Case& c : cases) {
    const int first = platform::FileOpen(path, c.first_access, c.first_share, FileCreate::kOpenExisting);
    ASSERT_GE(first, 0);
    const int second = platform::FileOpen(path, c.second_access, c.second_share, c.second_create);
    EXPECT_EQ(second >= 0, c.second_opens);
    // In the refused rows this passes a negative value, so FileClose has to accept one. Both
    // descriptors are given up before the next row, as a share mode still held would change its
    // outcome.
    platform::FileClose(second);
    platform::FileClose(first);
    // A refused open never empties the file.
    EXPECT_EQ(ReadText(path), "content");
  }
  // Once the first is closed the exclusive open is granted and empties.
  const int again = platform::FileOpen(path, FileAccess::kReadWrite, FileShare::kNone, FileCreate::kCreateAlways);
  EXPECT_GE(again, 0);
  platform::FileClose(again);
  EXPECT_EQ(ReadText(path), "");
}

TEST(Fileio, OnlyRegularFilesOpen) {
  testsupport::Tempfolder dir;
  EXPECT_LT(platform::FileOpen(dir.path(), FileAccess::kRead, FileShare::kRead, FileCreate::kOpenExisting), 0);
  const std::string fifo = (dir.path() + "/fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Neither hangs waiting for the other end nor opens.
  EXPECT_LT(platform::FileOpen(fifo, FileAccess::kRead, FileShare::kRead, FileCreate::kOpenExisting), 0);
  EXPECT_LT(platform::FileOpen(fifo, FileAccess::kReadWrite, FileShare::kNone, FileCreate::kCreateAlways), 0);
  EXPECT_LT(platform::FileOpen((dir.path() + "/missing"), FileAccess::kRead, FileShare::kRead, FileCreate::kOpenExisting), 0);
  EXPECT_LT(platform::FileOpen("", FileAccess::kRead, FileShare::kRead, FileCreate::kOpenExisting), 0);
}

TEST(Fileio, LastWriteTimeIsInFileTimeUnits) {
  testsupport::Tempfolder dir;
  const std::string path = (dir.path() + "/t.txt");
  WriteText(path, "x");
  // The first entry is the access time and the second the write time. They differ, so returning
  // the wrong one fails the test.
  const struct timespec times[2] = {{0, 0}, {86400, 500}};  // one day after 1970, plus 500 ns
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // The count is in 100 ns steps from 1601: the first term reaches 1970, one day adds
  // 864000000000, and 500 ns adds 5, giving 116445600000000005.
  const std::uint64_t want = 116444736000000000ull + 86400ull * 10000000ull + 5;
  EXPECT_EQ(platform::FileLastWriteTime(path), std::optional<std::uint64_t>(want));
  const int fd = platform::FileOpen(path, FileAccess::kRead, FileShare::kRead, FileCreate::kOpenExisting);
  // The overload that takes a descriptor must agree with the one that takes a path.
  EXPECT_EQ(platform::FileLastWriteTime(fd), std::optional<std::uint64_t>(want));
  platform::FileClose(fd);
  EXPECT_EQ(platform::FileLastWriteTime((dir.path() + "/missing")), std::nullopt);
}

}  // namespace
