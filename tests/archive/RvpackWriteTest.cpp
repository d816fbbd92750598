// The archive writer, read back by the reader, and the extraction and
// stream utilities.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/Rvpack.h"
#include "platform/Fileops.h"
#include "support/CodecData.h"
#include "support/Packfixture.h"
#include "support/Tempfolder.h"

namespace {

using packfixture::Bytes;
namespace fs = std::filesystem;

std::string Str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// A file that can't be opened reads as empty bytes, so a missing archive shows up as a failed
// comparison.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives nullopt when there is no stream, so a missing entry can't pass for an empty one. The
// unique_ptr takes ownership of the stream.
std::optional<Bytes> Content(RvPack& pack, const char* name) {
  std::unique_ptr<RvMemoryStream> s(pack.RvMakeStream(name));
  if (!s) return std::nullopt;
  Bytes b(static_cast<std::size_t>(s->GetSize()));
  if (!b.empty()) s->Read(b.data(), static_cast<int>(b.size()));
  return b;
}

// The names in a folder, to see that no temporary file stays behind.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Both halves are non-zero and different, so a swapped or dropped half shows in the time checks.
const FILETIME kTime{0x12345600u, 0x01D9ABCDu};

// A source file with a known last-write time.
std::string Source(const testsupport::Tempfolder& dir, const std::string& name,
                   const Bytes& content) {
  const std::string path = dir.Write("src/" + name, Str(content));
  // Set after the content, since writing would move the time again.
  EXPECT_TRUE(platform::SetLastWriteTime(path, kTime));
  return path;
}

// Members are destroyed in reverse order, so pack goes first, while dir still exists.
class Writer : public testing::Test {
 protected:
  std::string PackPath() const { return dir.path() + "/out/Test.pak"; }
  // A pack starts out read-only and refuses NewPack until the flag is cleared.
  bool New() {
    fs::create_directories(dir.path() + "/out");
    pack.SetReadOnly(false);
    return pack.NewPack(PackPath().c_str());
  }
  // EndPack is what puts the archive at its path, so it must run before OpenPack. Its result is
  // dropped here, so a failed close shows only in what follows.
  bool Reopen(bool readOnly = true) {
    pack.EndPack();
    pack.SetReadOnly(readOnly);
    return pack.OpenPack(PackPath().c_str());
  }
  testsupport::Tempfolder dir;
  RvPack pack;
};

TEST_F(Writer, AnEmptyArchiveIsItsHeaderAndCrc) {
  ASSERT_TRUE(New());
  EXPECT_TRUE(pack.EndPack());
  // Bytes 6 and 7 hold the version, low byte first: 0x300 here, while the archives with entries
  // below carry 0x301. The last two bytes are the CRC 0xACA5, also low byte first, which the
  // extraction test computes again from the same 16 header bytes.
  EXPECT_EQ(ReadAll(PackPath()), (Bytes{0x4C, 0x75, 0x50, 0x61, 0x63, 0x6B, 0x00, 0x03, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA5, 0xAC}));
  EXPECT_EQ(Names(dir.path() + "/out"), std::vector<std::string>{"Test.pak"});
  // A read-only pack writes nothing.
  RvPack readOnly;
  EXPECT_FALSE(readOnly.NewPack((dir.path() + "/out/Other.pak").c_str()));
  ASSERT_TRUE(readOnly.OpenPack(PackPath().c_str()));
  EXPECT_FALSE(readOnly.AddFile("a", Source(dir, "a", {1}).c_str(), 0, false));
  EXPECT_FALSE(readOnly.DelFile("a"));
}

TEST_F(Writer, EveryModeStoresWhatItShouldAndReadsBack) {
  struct Case {
    const char* source;
    Bytes data;
    int mode;
    bool onlyIfSmaller;
    int kind;
  };
  const Bytes text = codecdata::EnglishText(20000);
  const Bytes noise = codecdata::Random(3000);
  const Bytes one{0x41};
  // Modes 0 to 3 ask for the kind of the same number, and in these cases modes 4 and 5 end as kind
  // 2. With onlyIfSmaller set, noise and a single byte drop to kind 0. Without it noise keeps a
  // coded kind, but one byte in mode 1 or 2 still becomes 0. Empty data is kind 0 in both modes
  // tried.
  const Case cases[] = {
      {"text", text, 0, true, 0},    {"text", text, 1, true, 1},    {"text", text, 2, true, 2},
      {"text", text, 3, true, 3},    {"text", text, 4, true, 2},    {"text", text, 5, false, 2},
      {"noise", noise, 1, true, 0},  {"noise", noise, 1, false, 1}, {"noise", noise, 2, true, 0},
      {"noise", noise, 4, false, 2}, {"one", one, 1, true, 0},      {"one", one, 1, false, 0},
      {"one", one, 2, false, 0},     {"one", one, 3, false, 3},     {"empty", {}, 1, false, 0},
      {"empty", {}, 3, false, 0},
  };
  ASSERT_TRUE(New());
  int n = 0;
  for (const Case& c : cases) {
    // The read loop rebuilds these names from its index, so it relies on the table keeping the
    // order of adding.
    const std::string name = "e" + std::to_string(n++) + ".bin";
    EXPECT_TRUE(
        pack.AddFile(name.c_str(), Source(dir, c.source, c.data).c_str(), c.mode, c.onlyIfSmaller))
        << name;
  }
  ASSERT_TRUE(Reopen());
  ASSERT_EQ(pack.GetFileNum(), n);
  EXPECT_EQ(pack.GetHeader().version, 0x301);
  std::uint32_t expectOffset = 0;
  for (int i = 0; i < n; ++i) {
    const Case& c = cases[i];
    const std::string name = "e" + std::to_string(i) + ".bin";
    const RvFileTable3* e = pack.GetFileEntry(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, c.kind) << name;
    EXPECT_EQ(e->offset, expectOffset) << name;
    // Offsets count from the end of the 16-byte header, and each entry is padded to a multiple of
    // 16: 3000 stored bytes take 3008, while 20000 is already a multiple. A stored size of 0 adds
    // nothing, so the next entry gets the same offset.
    expectOffset += (e->storedSize + 15) & ~15u;
    EXPECT_EQ(e->hasCrc, 1);
    EXPECT_TRUE(pack.VerifyFileCrc(i)) << name;
    EXPECT_EQ(e->timeLow, kTime.dwLowDateTime);
    EXPECT_EQ(e->timeHigh, kTime.dwHighDateTime);
    // Kinds 1 and 2 must come out strictly smaller when the flag is set. Kind 0 is the raw
    // fallback, and kind 3 is left out of this check.
    if (c.onlyIfSmaller && c.kind != 0 && c.kind != 3) {
      EXPECT_LT(e->storedSize, e->size) << name;
    }
    EXPECT_EQ(Content(pack, name.c_str()), c.data) << name;
  }
  EXPECT_EQ(pack.GetHeader().dataSize, expectOffset);
}

// The three-argument AddFile gets true in place of mode and flag, and the entry comes out as kind
// 1. Its 7 stored bytes round up to 16, where the next entry starts.
TEST_F(Writer, OneRepeatedByteTakesSevenBytesOfTessary) {
  ASSERT_TRUE(New());
  ASSERT_TRUE(pack.AddFile("run.dat", Source(dir, "run", Bytes(100, 0x33)).c_str(), true));
  ASSERT_TRUE(pack.AddFile("next.dat", Source(dir, "next", Bytes(5, 1)).c_str(), 0, false));
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(pack.GetFileEntry(0)->storedSize, 7u);
  EXPECT_EQ(pack.GetFileEntry(0)->kind, 1);
  EXPECT_EQ(pack.GetFileEntry(1)->offset, 16u);
  // The padding is zero bytes.
  const Bytes file = ReadAll(PackPath());
  // The first entry follows the 16-byte header, so its padding runs from byte 16 + 7 = 23 up to
  // 32, nine bytes.
  EXPECT_EQ(Bytes(file.begin() + 16 + 7, file.begin() + 32), Bytes(9, 0));
}

TEST_F(Writer, NamesAreTakenOnlyWholeAndNew) {
  ASSERT_TRUE(New());
  const std::string src = Source(dir, "x", Bytes{1, 2, 3});
  ASSERT_TRUE(pack.AddFile("readme.tex", src.c_str(), 0, false));
  ASSERT_TRUE(pack.AddFile(".hidden", src.c_str(), 0, false));
  ASSERT_TRUE(pack.AddFile("a.b.c", src.c_str(), 0, false));
  // ファイル名 ... が不正です。
  const std::string head = "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE5\x90\x8D";
  const std::string tail =
      "\xE3\x81\x8C\xE4\xB8\x8D\xE6\xAD\xA3\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\n";
  // README.TEX and a.b.C match a stored name once case is ignored. The extension text is over the
  // three bytes an entry keeps, and the two long names, 26 and 22 bytes, are over the 21 kept for
  // a base name. The others are empty or end in a bare dot.
  for (const char* bad : {"README.TEX", "readme.text", "abc.", "", "12345678901234567890123456",
                          "1234567890123456789012.x", "a.b.C"}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pack.AddFile(bad, src.c_str(), 0, false)) << bad;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), head + bad + tail) << bad;
  }
  EXPECT_EQ(pack.GetFileNum(), 3);
  // An installed reporter takes the text instead, without its line end.
  std::vector<std::string> reported;
  RvSetPackReporter([&](const std::string& text) { reported.push_back(text); });
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pack.AddFile("abc.", src.c_str(), 0, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The reporter is set through a free function, not on the pack, and its lambda refers to a local
  // vector. Left installed, it would add a later message to a destroyed vector.
  RvSetPackReporter(nullptr);
  EXPECT_EQ(reported, std::vector<std::string>{head + "abc." + tail.substr(0, tail.size() - 1)});
  RvPack other;
  EXPECT_FALSE(pack.AddPack("readme.tex", &other, "x"));

  // Cuts fall between characters: a double-byte character at bytes 21-22
  // stays out whole.
  RvFileTable3 e{};
  RvPack::MakeFTName(e, "12345678901234567890\x88\x9F.\x82\xA0\x82\xA2");
  // The base name has 22 bytes and 21 are kept, which would split the last character, so 20
  // remain. The 4-byte extension likewise keeps 2 bytes, not 3. strnlen bounds the read in case a
  // full field has no terminator.
  EXPECT_EQ(std::string(e.name, strnlen(e.name, 21)), "12345678901234567890");
  EXPECT_EQ(std::string(e.ext, strnlen(e.ext, 3)), "\x82\xA0");
  // This cut would turn readme.text into the name of another entry, which is why AddFile refuses
  // such names instead of shortening them.
  RvPack::MakeFTName(e, "readme.text");
  EXPECT_EQ(std::string(e.ext, strnlen(e.ext, 3)), "tex");
}

// A deleted entry is no longer found by name but keeps its table slot, so the new a.txt becomes
// entry 1 and the count is 2.
TEST_F(Writer, ADeletedNameIsFreeAgainAndItsBytesStay) {
  ASSERT_TRUE(New());
  ASSERT_TRUE(pack.AddFile("a.txt", Source(dir, "old", Bytes(40, 'o')).c_str(), 0, false));
  EXPECT_TRUE(pack.DelFile("A.TXT"));
  EXPECT_FALSE(pack.DelFile("a.txt"));
  ASSERT_TRUE(pack.AddFile("a.txt", Source(dir, "new", Bytes(20, 'n')).c_str(), 0, false));
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(pack.GetFileNum(), 2);
  EXPECT_EQ(Content(pack, "a.txt"), Bytes(20, 'n'));
  // The 40 deleted bytes still take up 48, so the new data starts there. Its 20 bytes take 32
  // more, 80 in all.
  EXPECT_EQ(pack.GetFileEntry(1)->offset, 48u);
  EXPECT_EQ(pack.GetHeader().dataSize, 80u);
}

TEST_F(Writer, ChangesReplaceTheArchiveOnlyWhenItCloses) {
  // An old archive, widened when it is rewritten.
  packfixture::Archive old;
  old.version = 0x100;
  old.entries.push_back(packfixture::Make("keep", "me", packfixture::ToBytes("kept bytes")));
  const Bytes before = packfixture::Build(old);
  fs::create_directories(dir.path() + "/out");
  dir.Write("out/Test.pak", Str(before));

  pack.SetReadOnly(false);
  ASSERT_TRUE(pack.OpenPack(PackPath().c_str()));
  const Bytes text = codecdata::EnglishText(9000);
  ASSERT_TRUE(pack.AddFile("story.txt", Source(dir, "story", text).c_str(), 2, true));
  ASSERT_TRUE(pack.AddFile("more.txt", Source(dir, "more", text).c_str(), 1, true));
  // The writing pack can read both the old entry and the ones just added before it closes.
  EXPECT_EQ(Content(pack, "keep.me"), packfixture::ToBytes("kept bytes"));
  EXPECT_EQ(Content(pack, "story.txt"), text);
  EXPECT_EQ(ReadAll(PackPath()), before);  // untouched while open
  EXPECT_TRUE(pack.EndPack());
  EXPECT_EQ(Names(dir.path() + "/out"), std::vector<std::string>{"Test.pak"});

  RvPack check;
  check.CrcMode = 1;
  ASSERT_TRUE(check.OpenPack(PackPath().c_str()));
  EXPECT_EQ(check.GetFileNum(), 3);
  EXPECT_EQ(Content(check, "keep.me"), packfixture::ToBytes("kept bytes"));
  EXPECT_EQ(Content(check, "more.txt"), text);
  const Bytes after = ReadAll(PackPath());
  EXPECT_EQ(after[6] | after[7] << 8, 0x301);
  // Header, data area, three 48-byte table entries and the 2-byte CRC account for the whole file.
  EXPECT_EQ(after.size(), 16 + check.GetHeader().dataSize + 3 * 48 + 2);

  // Opened for writing and closed unchanged: not a byte moves.
  check.EndPack();
  pack.SetReadOnly(false);
  ASSERT_TRUE(pack.OpenPack(PackPath().c_str()));
  EXPECT_TRUE(pack.EndPack());
  EXPECT_EQ(ReadAll(PackPath()), after);
}

// A refused add leaves no pending change, so the close has nothing to write and the file stays the
// same byte for byte. The causes tried are a source that can't be opened, one that is too large
// and an unknown mode.
TEST_F(Writer, AFailedAddLeavesTheArchiveAsItWas) {
  ASSERT_TRUE(New());
  ASSERT_TRUE(pack.AddFile("a.txt", Source(dir, "a", codecdata::EnglishText(3000)).c_str(), true));
  ASSERT_TRUE(pack.EndPack());
  const Bytes before = ReadAll(PackPath());

  pack.SetReadOnly(false);
  ASSERT_TRUE(pack.OpenPack(PackPath().c_str()));
  // ファイル ... が開けません。
  const std::string missing = dir.path() + "/src/missing";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pack.AddFile("b.txt", missing.c_str(), 1, true));
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB" + missing +
          "\xE3\x81\x8C\xE9\x96\x8B\xE3\x81\x91\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\n");
  // Above 1 GiB: refused before a byte is read (a sparse file costs nothing).
  const std::string huge = dir.Write("src/huge", "");
  fs::resize_file(huge, (std::uintmax_t{1} << 30) + 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pack.AddFile("c.bin", huge.c_str(), 0, false));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(huge), std::string::npos);
  EXPECT_FALSE(pack.AddFile("d.bin", Source(dir, "d", {1}).c_str(), 6, false));  // no such mode
  EXPECT_EQ(pack.GetFileNum(), 1);
  EXPECT_TRUE(pack.EndPack());
  EXPECT_EQ(ReadAll(PackPath()), before);
  EXPECT_EQ(Names(dir.path() + "/out"), std::vector<std::string>{"Test.pak"});
}

TEST_F(Writer, ADataAreaPastFourGibibytesIsRefused) {
  // A sparse archive whose data area nearly fills the 32-bit range.
  packfixture::Archive a;
  a.dataSize = 0xFFFFF000u;
  Bytes head = packfixture::Build(a);
  fs::create_directories(dir.path() + "/out");
  {
    // The inner scope closes the stream, so the header is in the file before its size is set.
    std::ofstream out(PackPath(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), 16);
  }
  // Header, claimed data area and 2 CRC bytes. There is no table because the archive has no
  // entries.
  fs::resize_file(PackPath(), 16 + std::uintmax_t{0xFFFFF000u} + 2);
  pack.SetReadOnly(false);
  ASSERT_TRUE(pack.OpenPack(PackPath().c_str()));
  testing::internal::CaptureStderr();
  // The data area ends 4096 bytes short of 4 GiB. Adding 5000 to 0xFFFFF000 gives 0x100000388,
  // which doesn't fit in 32 bits.
  EXPECT_FALSE(pack.AddFile("big.bin", Source(dir, "big", Bytes(5000, 7)).c_str(), 0, false));
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  EXPECT_TRUE(pack.EndPack());
}

// Until the close nothing stands under the final name, which is why a folder can be made there.
// EndPack then can't put the archive in place: it returns false, names the path in its message and
// leaves no temporary file, and the folder stays.
TEST_F(Writer, AFailedCloseKeepsTheOldArchive) {
  ASSERT_TRUE(New());
  ASSERT_TRUE(pack.AddFile("a.txt", Source(dir, "a", Bytes(10, 'a')).c_str(), 0, false));
  // Something took the archive's place while it was being built.
  fs::create_directories(PackPath());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pack.EndPack());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Test.pak"), std::string::npos);
  EXPECT_EQ(Names(dir.path() + "/out"), std::vector<std::string>{"Test.pak"});
  EXPECT_TRUE(fs::is_directory(PackPath()));
}

TEST_F(Writer, EntriesCopyBetweenPacksAsTheyAreStored) {
  const Bytes text = codecdata::EnglishText(6000);
  ASSERT_TRUE(New());
  ASSERT_TRUE(pack.AddFile("t.txt", Source(dir, "t", text).c_str(), 1, true));
  ASSERT_TRUE(pack.AddFile("p.txt", Source(dir, "p", text).c_str(), 4, true));
  ASSERT_TRUE(pack.AddFile("c.txt", Source(dir, "c", text).c_str(), 3, true));
  EXPECT_FALSE(pack.AddPack("self.txt", &pack, "t.txt"));  // one stream cannot be both ends
  ASSERT_TRUE(pack.EndPack());

  RvPack src;
  ASSERT_TRUE(src.OpenPack(PackPath().c_str()));
  RvPack dst;
  dst.SetReadOnly(false);
  const std::string copyPath = dir.path() + "/out/Copy.pak";
  ASSERT_TRUE(dst.NewPack(copyPath.c_str()));
  for (const char* name : {"t.txt", "p.txt", "c.txt"}) {
    const std::string renamed = std::string("copy_") + name;
    EXPECT_TRUE(dst.AddPack(renamed.c_str(), &src, name)) << name;
  }
  EXPECT_FALSE(dst.AddPack("x", &src, "missing"));
  ASSERT_TRUE(dst.EndPack());
  ASSERT_TRUE(dst.OpenPack(copyPath.c_str()));
  // Kind and CRC must equal the source's because the stored bytes are copied without being coded
  // again. One index serves both packs, as the entries were added in the same order.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dst.GetFileEntry(i)->kind, src.GetFileEntry(i)->kind);
    EXPECT_EQ(dst.GetFileEntry(i)->crc, src.GetFileEntry(i)->crc);
    EXPECT_EQ(dst.GetFileEntry(i)->timeLow, kTime.dwLowDateTime);
  }
  EXPECT_EQ(Content(dst, "copy_p.txt"), text);
  dst.EndPack();
  src.EndPack();

  // A damaged source entry is not copied under a fresh CRC.
  Bytes file = ReadAll(PackPath());
  // The data of t.txt starts right after the 16-byte header, so this flips one bit in its fourth
  // stored byte.
  file[16 + 3] ^= 0x40;
  dir.Write("out/Test.pak", Str(file));
  ASSERT_TRUE(src.OpenPack(PackPath().c_str()));
  EXPECT_FALSE(src.VerifyFileCrc(0));
  EXPECT_TRUE(src.VerifyFileCrc(1));
  // A true result therefore doesn't prove that the entry exists.
  EXPECT_TRUE(src.VerifyFileCrc(3));  // beyond the table
  dst.SetReadOnly(false);
  ASSERT_TRUE(dst.NewPack(copyPath.c_str()));
  // The check is made for the entry being copied, so the damage stops t.txt alone and p.txt from
  // the same archive still goes through.
  EXPECT_FALSE(dst.AddPack("t.txt", &src, "t.txt"));
  EXPECT_TRUE(dst.AddPack("p.txt", &src, "p.txt"));
}

// ---- extraction and stream utilities ----

TEST_F(Writer, ExtractionWritesTheDecodedEntryWithItsTime) {
  const Bytes pixels = codecdata::GradientPixels(50000);
  ASSERT_TRUE(New());
  ASSERT_TRUE(pack.AddFile("pic.raw", Source(dir, "pic", pixels).c_str(), 2, true));
  ASSERT_TRUE(
      pack.AddFile("tess.raw", Source(dir, "tess", codecdata::EnglishText(4000)).c_str(), 1, true));
  ASSERT_TRUE(Reopen());

  const std::string out = dir.path() + "/pic.out";
  // The entry was added as pic.raw; lookup ignores case.
  ASSERT_TRUE(pack.GetFile(out.c_str(), "PIC.RAW"));
  EXPECT_EQ(ReadAll(out), pixels);
  FILETIME t{};
  ASSERT_TRUE(platform::LastWriteTime(out, &t));
  EXPECT_EQ(t.dwHighDateTime, kTime.dwHighDateTime);
  EXPECT_EQ(t.dwLowDateTime, kTime.dwLowDateTime);
  EXPECT_FALSE(pack.GetFile(out.c_str(), "missing"));

  // Raw: the stored bytes, stored-size long.
  RvMemoryStream raw;
  // Passing false leaves out the decoding, and the stream comes back rewound to its start.
  ASSERT_TRUE(pack.RvfopenToStream(&raw, "tess.raw", false));
  EXPECT_EQ(raw.GetSize(), pack.GetFileEntry(1)->storedSize);
  EXPECT_EQ(raw.GetPosition(), 0);
  unsigned short crc = 0;
  // The match shows that the table's CRC covers the stored bytes, not the decoded ones.
  EXPECT_TRUE(RvCrcStream(&raw, static_cast<int>(raw.GetSize()), &crc));
  EXPECT_EQ(crc, pack.GetFileEntry(1)->crc);
  // Rewound so that the one extra byte asked for is the only reason to fail.
  raw.Seek(0, RvSeekBegin);
  EXPECT_FALSE(RvCrcStream(&raw, static_cast<int>(raw.GetSize()) + 1, &crc));

  // The header CRC of an empty archive is what closing it stored.
  pack.EndPack();
  const Bytes empty{0x4C, 0x75, 0x50, 0x61, 0x63, 0x6B, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0};
  RvMemoryStream head(empty.data(), 16);
  EXPECT_TRUE(RvCrcStream(&head, 16, &crc));
  EXPECT_EQ(crc, 0xACA5);
}

// The pack holds one current file, and each OpenFile call replaces it. An empty name clears it and
// counts as success, while a missing name clears it too but returns false.
TEST_F(Writer, TheCurrentFileFollowsOpenFile) {
  ASSERT_TRUE(New());
  ASSERT_TRUE(pack.AddFile("a.txt", Source(dir, "a", Bytes(30, 'a')).c_str(), 1, false));
  ASSERT_TRUE(Reopen());
  ASSERT_TRUE(pack.OpenFile("a.txt"));
  ASSERT_NE(pack.GetCurrentFile(), nullptr);
  EXPECT_EQ(pack.GetCurrentFile()->GetSize(), 30);
  EXPECT_EQ(pack.GetCurrentFileName(), RvString("a.txt"));
  EXPECT_TRUE(pack.OpenFile(""));
  EXPECT_EQ(pack.GetCurrentFile(), nullptr);
  // Sets a name first, so that the empty name at the end is the work of the failed OpenFile.
  ASSERT_TRUE(pack.SetFileName("a.txt"));
  EXPECT_FALSE(pack.OpenFile("missing"));
  EXPECT_EQ(pack.GetCurrentFile(), nullptr);
  EXPECT_TRUE(pack.GetCurrentFileName().IsEmpty());
}

TEST(RvCompStream, EveryTypeRoundTripsAndDamageIsRefused) {
  const Bytes data = codecdata::Cp932Text(40000);
  for (int type = 0; type < 4; ++type) {
    RvMemoryStream in(data.data(), static_cast<int>(data.size()));
    RvMemoryStream coded;
    // Starts at -1 so that a size never filled in can't match the coded length.
    int size = -1;
    RvCompStream comp;
    ASSERT_TRUE(comp.EncodeBuffer(&in, static_cast<int>(data.size()), &coded, &size, type)) << type;
    EXPECT_EQ(size, coded.GetSize());
    // Decoding reads from the current position, so the stream is rewound before every attempt.
    coded.Seek(0, RvSeekBegin);
    RvMemoryStream plain;
    // The last argument is 0 for type 0 and 1 for the rest, so the coded bytes themselves must
    // tell types 1 to 3 apart.
    ASSERT_TRUE(
        comp.DecodeBuffer(&coded, size, &plain, static_cast<int>(data.size()), type == 0 ? 0 : 1));
    Bytes back(data.size());
    plain.Seek(0, RvSeekBegin);
    plain.Read(back.data(), static_cast<int>(back.size()));
    EXPECT_EQ(back, data) << type;
    // One byte too many asked for: the stream ends first.
    coded.Seek(0, RvSeekBegin);
    RvMemoryStream more;
    EXPECT_FALSE(comp.DecodeBuffer(&coded, size, &more, static_cast<int>(data.size()) + 1,
                                   type == 0 ? 0 : 1));
    coded.Seek(0, RvSeekBegin);
    // An expected length of 0 is refused even though the stream is whole.
    EXPECT_FALSE(comp.DecodeBuffer(&coded, size, &more, 0, 1));
  }
  RvCompStream comp;
  RvMemoryStream in;
  int size = 5;
  EXPECT_FALSE(comp.EncodeBuffer(&in, 0, &in, &size, 0));
}

}  // namespace
