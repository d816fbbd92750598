// The archive tool as an author runs it: the program built beside this test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "archive/Rvpack.h"
#include "platform/Fileops.h"
#include "support/CodecData.h"
#include "support/Tempfolder.h"
#include "support/Toolrun.h"

namespace {

namespace fs = std::filesystem;

fs::path Tool() { return testsupport::ToolPath("paktool"); }

using testsupport::Quote;
using testsupport::ReadText;
using Outcome = testsupport::ToolOutcome;

// Gives each test a fresh folder with nine source files under data. Tests run the tool through
// Exec, name paths with P, and judge it by its status, its messages and the files it leaves.
class PaktoolRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(Tool())) << Tool() << " is not built";
    // A folder of the kinds of file a game carries.
    auto put = [&](const std::string& rel, const codecdata::Bytes& b) {
      // The string is built from the byte range, so zero bytes in the data are kept.
      const std::string path = dir.Write("data/" + rel, std::string(b.begin(), b.end()));
      // Sets a fixed time derived from the length of the name: "Story.txt" has 9 characters and
      // gets 0x5A5A0009 as its low half. As this is not the time of the run, an extract that did
      // not restore times would fail the comparison in ExpectSameFiles.
      platform::SetLastWriteTime(
          path, FILETIME{0x5A5A0000u + static_cast<std::uint32_t>(rel.size()), 0x01D70000u});
    };
    put("Story.txt", codecdata::EnglishText(40000));
    put("speak.csv", codecdata::Cp932Text(12000));
    put("bg01.raw", codecdata::GradientPixels(70000));
    put("voice.ogg", codecdata::Random(20000));
    put("solid.raw", codecdata::Periodic(33000, 4));
    // The two smallest sizes, none and one byte, go through every codec as well.
    put("empty.dat", {});
    put("one.bin", {0x42});
    // In code page 932 the second byte of 表 is 0x5C, the backslash, which also separates folders
    // in entry names. Handling the name byte by byte would split it there.
    put("\xE8\xA1\xA8\xE7\xA4\xBA.txt", codecdata::Cp932Text(500, 7));  // 表示.txt
    put("se/Click.wav", codecdata::Random(3000, 11));
  }

  // Takes the command line as it is, so callers quote their paths with P, while options such as
  // "--block 32k" are left bare to become separate arguments.
  Outcome Exec(const std::string& args) { return testsupport::RunTool("paktool", args, dir.path()); }

  std::string P(const std::string& rel) const { return Quote(dir.path() + "/" + rel); }

  // Every file of a below b with the same bytes and last-write time.
  void ExpectSameFiles(const fs::path& a, const fs::path& b) {
    // Counted so that an empty or missing set of files cannot pass. The 9 must follow the number
    // of put calls in SetUp, as must the "9 entries" expected from list.
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(a)) {
      if (!e.is_regular_file()) continue;
      const fs::path other = b / fs::relative(e.path(), a);
      // A fatal check, since the next two lines read the file.
      ASSERT_TRUE(fs::exists(other)) << other;
      EXPECT_EQ(ReadText(e.path()), ReadText(other)) << other;
      EXPECT_EQ(fs::last_write_time(e.path()), fs::last_write_time(other)) << other;
      ++n;
    }
    EXPECT_EQ(n, 9);
  }

  testsupport::Tempfolder dir;
};

TEST_F(PaktoolRun, CreateVerifyAndExtractRoundTripWithEveryCodec) {
  for (const char* codec : {"stored", "tessary", "pavolin --block 32k", "pavolin --block 8k",
                            "pavolin --block=1k", "best"}) {
    SCOPED_TRACE(codec);
    // Clears the previous round's output, which could otherwise stand in for files this round
    // failed to write. Game.pak is left, so from the second round on create also replaces an
    // existing archive.
    fs::remove_all(dir.path() + "/out");
    Outcome r = Exec("create " + P("Game.pak") + " " + P("data") + " --codec " + codec);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Exec("verify " + P("Game.pak"));
    ASSERT_EQ(r.status, 0) << r.err;
    r = Exec("list " + P("Game.pak"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("se\\Click.wav"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("9 entries"), std::string::npos) << r.out;
    r = Exec("extract " + P("Game.pak") + " " + P("out"));
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectSameFiles(dir.path() + "/data", dir.path() + "/out");
  }
  // The archive is what the game reads.
  RvPack pack;
  ASSERT_TRUE(pack.OpenPack((dir.path() + "/Game.pak").c_str()));
  // The entry was packed as se\Click.wav, so this also shows that the lookup ignores case. The
  // archive read here is the one from the last round, "best".
  EXPECT_GE(pack.CheckFileName("SE\\click.WAV"), 0);
  EXPECT_EQ(fs::directory_iterator(dir.path()) == fs::directory_iterator(), false);
}

TEST_F(PaktoolRun, AddExtractByNameAndRawCodecStreams) {
  // Names are relative to the folder given, so packing data/se yields the entry Click.wav without
  // a "se" part.
  ASSERT_EQ(Exec("create " + P("Game.pak") + " " + P("data/se")).status, 0);
  dir.Write("extra/new.txt", "brand new");
  // One new file and one already present, to show that an add is all or nothing. The next add of
  // new.txt succeeds, which it could not if this run had kept it.
  Outcome r = Exec("add " + P("Game.pak") + " " + P("extra/new.txt") + " " + P("data/se"));
  EXPECT_EQ(r.status, 1);  // Click.wav is in already: nothing is added
  EXPECT_NE(r.err.find("already"), std::string::npos) << r.err;
  r = Exec("add " + P("Game.pak") + " " + P("extra/new.txt") + " --codec pavolin");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Exec("extract " + P("Game.pak") + " " + P("one") + " NEW.TXT");
  ASSERT_EQ(r.status, 0) << r.err;
  // The file carries the spelling asked for, NEW.TXT, rather than the archive's new.txt.
  EXPECT_EQ(ReadText(dir.path() + "/one/NEW.TXT"), "brand new");
  EXPECT_FALSE(fs::exists(dir.path() + "/one/Click.wav"));
  EXPECT_EQ(Exec("extract " + P("Game.pak") + " " + P("one") + " missing.txt").status, 1);

  for (const char* codec : {"tessary", "pavolin", "pavolin --block 1k"}) {
    SCOPED_TRACE(codec);
    r = Exec(std::string("encode --codec ") + codec + " " + P("data/Story.txt") + " " +
             P("story.enc"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The size is passed in every round because a Tessary stream cannot be decoded without it, as
    // the last check of this test shows.
    const std::string size = std::to_string(fs::file_size(dir.path() + "/data/Story.txt"));
    // Both codec names have seven letters, so this cuts "pavolin --block 1k" down to "pavolin".
    // The block size is given only when encoding.
    const std::string decoder = std::string(codec).substr(0, 7);
    r = Exec("decode --codec " + decoder + " --size " + size + " " + P("story.enc") + " " +
             P("story.dec"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText(dir.path() + "/story.dec"), ReadText(dir.path() + "/data/Story.txt"));
  }
  // Pavolin records carry their lengths; a wrong size is refused.
  ASSERT_EQ(Exec("decode --codec pavolin " + P("story.enc") + " " + P("story.dec")).status, 0);
  // story.enc still holds the stream from the last round, Pavolin with 1k blocks, and its real
  // length is far from 5.
  EXPECT_EQ(Exec("decode --codec pavolin --size 5 " + P("story.enc") + " " + P("bad.dec")).status,
            1);
  EXPECT_FALSE(fs::exists(dir.path() + "/bad.dec"));
  // Leaving out --size for Tessary is a mistake in the command line, hence 2, where the wrong size
  // above gives 1.
  EXPECT_EQ(Exec("decode --codec tessary " + P("story.enc") + " " + P("bad.dec")).status, 2);
}

TEST_F(PaktoolRun, FailuresAreReportedAndNothingLeavesTheFolder) {
  // An archive whose names reach outside any folder.
  RvPack pack;
  // The library builds this archive because AddFile takes the entry name apart from the source
  // path, so names can be stored that no file below a folder would have.
  pack.SetReadOnly(false);
  ASSERT_TRUE(pack.NewPack((dir.path() + "/Evil.pak").c_str()));
  ASSERT_TRUE(pack.AddFile("..\\escape.txt", (dir.path() + "/data/one.bin").c_str(), 0, false));
  ASSERT_TRUE(pack.AddFile("\\tmp\\abs.txt", (dir.path() + "/data/one.bin").c_str(), 0, false));
  ASSERT_TRUE(pack.AddFile("fine.txt", (dir.path() + "/data/one.bin").c_str(), 0, false));
  ASSERT_TRUE(pack.EndPack());
  // Two levels deep on purpose: "..\escape.txt" would then land in x, still inside the temporary
  // folder, where the test can look for it.
  Outcome r = Exec("extract " + P("Evil.pak") + " " + P("x/y"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::exists(dir.path() + "/x/y/fine.txt"));
  EXPECT_FALSE(fs::exists(dir.path() + "/x/escape.txt"));
  // Only fine.txt may be there. This also rules out a refused entry written under a changed name,
  // or a tmp folder made for the second one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() + "/x/y"), fs::directory_iterator()),
            1);

  // Damage found by verify.
  ASSERT_EQ(Exec("create " + P("Game.pak") + " " + P("data") + " --codec pavolin").status, 0);
  std::string bytes = ReadText(dir.path() + "/Game.pak");
  // Flips one bit beyond the 16-byte header and keeps the file's length, so the archive still
  // opens and the CRC has to reveal the damage.
  bytes[100] = static_cast<char>(bytes[100] ^ 0x10);
  // The unnamed stream is closed at the end of the statement, so the bytes are on file before
  // verify starts.
  std::ofstream(dir.path() + "/Game.pak", std::ios::binary) << bytes;
  r = Exec("verify " + P("Game.pak"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("CRC"), std::string::npos) << r.err;

  // A name the archive cannot hold: the old archive stays.
  const std::string before = ReadText(dir.path() + "/Game.pak");
  dir.Write("long/a_name_much_too_long_for_it.txt", "x");
  r = Exec("create " + P("Game.pak") + " " + P("long"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too long"), std::string::npos) << r.err;
  // The archive was damaged above, which does not matter here: it only has to be byte for byte
  // what it was before the refused create.
  EXPECT_EQ(ReadText(dir.path() + "/Game.pak"), before);

  EXPECT_EQ(Exec("list " + P("missing.pak")).status, 1);
  // A missing folder, a surplus argument and an unknown codec are faults of the command line and
  // give 2, while the missing archive above gives 1.
  EXPECT_EQ(Exec("create " + P("x.pak")).status, 2);
  EXPECT_EQ(Exec("list a b").status, 2);
  EXPECT_EQ(Exec("create " + P("x.pak") + " " + P("data") + " --codec zip").status, 2);
  r = Exec("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("paktool create OUT.pak DIR..."), std::string::npos);
}

}  // namespace
