// What an author reads from the archive tool: for each way a run can go, its
// exit status and the messages on either output, from the program built
// beside this test.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "archive/Rvpack.h"
#include "foundation/Rvstd.h"
#include "support/Files.h"
#include "support/Tempfolder.h"
#include "support/Toolrun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::ReadText;
using testsupport::WriteText;

// One row of the table: what to run and what must come of it. The texts are fragments searched for
// anywhere in the output, so a row fixes wording but not order. An empty list checks nothing, and
// the last two have defaults so that a row may end after err.
struct Case {
  const char* name;
  // Run splits this at white space, so a single argument here cannot contain a space.
  std::string args;  // "@" stands for the test's folder
  int status;
  std::vector<std::string> out;           // each must appear on the standard output
  std::vector<std::string> err;           // each must appear on the standard error output
  std::vector<std::string> absent = {};   // files (under the folder) the run must not leave
  std::vector<std::string> present = {};  // files it must leave
};

class PaktoolMessages : public testing::Test {
 protected:
  // Runs before each test, so both start from the same files. Good.pak comes from the tool itself
  // and Bad.pak is a damaged copy of it. Short.pak, Random.pak, Version.pak and Table.pak are
  // written by hand, each to fail at a different check when opened.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testsupport::ToolPath("paktool")));
    dir.Write("data/Story.txt", "Once upon a time there was a story that went on and on.");
    dir.Write("data/se/Click.wav", "click");
    dir.Write("one/x.txt", "x");
    // Everything in names goes into one create run, which must report 4 problems: a.txt against
    // A.TXT, the four-letter extension, the 27 bytes before the dot, and the name with no code
    // page 932 spelling. The pair needs a file system that tells upper from lower case. A file
    // added here may change that count.
    dir.Write("names/a.txt", "a");
    dir.Write("names/A.TXT", "A");
    dir.Write("names/picture.jpeg", "j");
    dir.Write("names/a_name_much_too_long_for_it.txt", "l");
    dir.Write("names/\xF0\x9F\x98\x80.txt", "e");             // no code page 932 spelling
    // The counterexample: a name outside ASCII that code page 932 can spell, so it must not add a
    // fifth problem.
    dir.Write("names/\xE8\xA1\xA8\xE7\xA4\xBA.txt", "fine");  // 表示.txt
    // A folder with an archive's name, used both as an archive to list and as one to create.
    dir.Mkdir("folder.pak");
    dir.Mkdir("run");
    // A file too large for an entry, made sparse.
    fs::resize_file(dir.Write("big.bin", ""), RvPack::kMaxSource + 1);

    // The stored codec keeps the text readable in the archive. With a packing codec the search for
    // "Once upon" below could find nothing.
    ASSERT_EQ(Run("create @/Good.pak @/data --codec stored").status, 0);
    std::string bytes = ReadText(dir.path() + "/Good.pak");
    const std::size_t story = bytes.find("Once upon");
    ASSERT_NE(story, std::string::npos);
    // Turns 'O' (0x4F) into 'o' (0x6F). The length stays the same, so the entry table still fits
    // and only the CRCs disagree.
    bytes[story] ^= 0x20;
    WriteText(dir.path() + "/Bad.pak", bytes);
    WriteText(dir.path() + "/Short.pak", "abc");
    // Forty bytes are enough to get past the length check that stops Short.pak, so this one fails
    // on its content.
    WriteText(dir.path() + "/Random.pak", std::string(40, '\x5A'));
    // The lengths are given because these strings hold zero bytes, at which a plain literal would
    // end. The version is stored low byte first: 0x99 0x09 reads as 0x999.
    WriteText(dir.path() + "/Version.pak", std::string("LuPack\x99\x09", 8) + std::string(8, '\0'));
    // Version 0x300, 16 bytes of data, 5 entries: the table would pass the end.
    WriteText(dir.path() + "/Table.pak",
              std::string("LuPack\x00\x03\x10\x00\x00\x00\x05\x00\x00\x00", 16));
  }

  // Builds the command line word by word and runs the tool. Empty args give an empty command line,
  // which is the row that expects the usage.
  testsupport::ToolOutcome Run(const std::string& args) {
    std::string expanded;
    std::istringstream words(args);
    // Splitting comes before "@" is replaced, so a temporary path with spaces in it still ends up
    // inside one quoted argument.
    for (std::string w; words >> w;) {
      std::size_t at;
      while ((at = w.find('@')) != std::string::npos) w.replace(at, 1, dir.path());
      expanded += " " + Quote(w);
    }
    return testsupport::RunTool("paktool", expanded, dir.path() + "/run");
  }

  testsupport::Tempfolder dir;
};

// The rows share one folder and run in order. Good.pak has 2 entries when listed, the refused adds
// must leave it so, "adding one file" makes it 3, and the last verify counts 3. Moving or
// inserting a row that changes Good.pak breaks the later counts.
TEST_F(PaktoolMessages, EachRunSaysWhatHappenedAndWhy) {
  // Status 0 is success, 1 a run that failed on its files or archives, and 2 a command line the
  // tool does not accept.
  const Case cases[] = {
      {"no arguments show the usage", "", 2, {}, {"Usage:", "paktool decode"}},
      {"version", "--version", 0, {"paktool 1.0", "0x100, 0x200, 0x300 and 0x301"}, {}},
      {"help lists every command",
       "--help",
       0,
       {"paktool add", "paktool encode", "paktool decode"},
       {}},
      {"unknown command", "frob", 2, {}, {"unknown command 'frob'", "Try 'paktool --help'"}},
      {"no such archive",
       "list @/missing.pak",
       1,
       {},
       {"cannot open", "missing.pak': no such file"}},
      {"a folder is no archive", "list @/folder.pak", 1, {}, {"folder.pak': not a file"}},
      {"too short", "list @/Short.pak", 1, {}, {"too short to be a pack archive (3 bytes"}},
      {"not a pack archive", "list @/Random.pak", 1, {}, {"not a pack archive"}},
      {"unknown version", "list @/Version.pak", 1, {}, {"unknown version 0x999"}},
      {"damaged table",
       "list @/Table.pak",
       1,
       {},
       {"damaged: its table of 5 entries", "past the end"}},
      {"list counts its entries", "list @/Good.pak", 0, {"se\\Click.wav", "2 entries"}, {}},
      {"one file, one entry",
       "create @/One.pak @/one",
       0,
       {"packed 1 file: ", "holds 1 entry, 1 byte"},
       {}},
      {"every refused name at once",
       "create @/Names.pak @/names",
       1,
       {},
       {"code page 932 cannot spell", "would have the same entry name",
        "too long for an entry name: 27 bytes before the last dot",
        "its extension is too long: 4 bytes", "4 problems; nothing was written"},
       {"Names.pak"}},
      {"a folder as the archive", "create @/folder.pak @/one", 1, {}, {"it is a folder"}},
      {"a missing folder to pack",
       "create @/X.pak @/nowhere",
       1,
       {},
       {"nowhere': no such folder"},
       {"X.pak"}},
      {"adding a missing file",
       "add @/Good.pak @/missing.txt",
       1,
       {},
       {"cannot add", "missing.txt': no such file"}},
      {"adding a file too large",
       "add @/Good.pak @/big.bin",
       1,
       {},
       {"big.bin': too large: 1073741825 bytes"}},
      {"adding a name already there",
       "add @/Good.pak @/data/Story.txt",
       1,
       {},
       {"the archive already holds an entry 'Story.txt'"}},
      {"adding to a missing archive",
       "add @/missing.pak @/one/x.txt",
       1,
       {},
       {"missing.pak': no such file"}},
      {"adding one file",
       "add @/Good.pak @/one/x.txt",
       0,
       {"added 1 file: ", "holds 3 entries"},
       {}},
      {"a damaged entry is named, the others extracted",
       "extract @/Bad.pak @/out",
       1,
       {"extracted 1 entry into"},
       {"'Story.txt': damaged: its stored bytes do not match their CRC; not extracted",
        "1 entry of "},
       {"out/Story.txt"},
       {"out/se/Click.wav"}},
      {"verify names the archive CRC and the entry, in the tool's words",
       "verify @/Bad.pak",
       1,
       {},
       {"the archive CRC does not match", "'Story.txt': damaged: its stored bytes do not match",
        "2 problems"}},
      {"verify of a sound archive", "verify @/Good.pak", 0, {"3 entries checked, all sound"}, {}},
  };
  for (const Case& c : cases) {
    // The checks below do not stop the loop, so a failure needs the row's name to be traced back.
    SCOPED_TRACE(c.name);
    const testsupport::ToolOutcome r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& text : c.out)
      EXPECT_NE(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
    for (const std::string& text : c.err)
      EXPECT_NE(r.err.find(text), std::string::npos) << text << " in\n" << r.err;
    // Rows with status 2 are left out, since their output may be the usage text.
    if (c.status == 1) {
      // Every message, the archive library's among them, comes once and
      // prefixed with the tool's name.
      std::istringstream lines(r.err);
      // rfind with position 0 can match only at the start of the line, so this is a "starts with"
      // test. An empty line fails it too.
      for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("paktool: ", 0), 0u) << line;
      EXPECT_EQ(r.err.find("\xEF\xBE\x8C"), std::string::npos)
          << "the library's own text: " << r.err;
    }
    for (const std::string& f : c.absent) EXPECT_FALSE(fs::exists(dir.path() + "/" + f)) << f;
    for (const std::string& f : c.present) EXPECT_TRUE(fs::exists(dir.path() + "/" + f)) << f;
  }
}

// An entry whose CRC holds but whose coding does not decode leaves neither a
// half-written file nor a changed older one.
TEST_F(PaktoolMessages, AnEntryThatDoesNotDecodeLeavesTheOlderFile) {
  std::string story;
  // 40 times 55 bytes makes 2200, the size the message below must quote. This replaces the single
  // sentence written by SetUp.
  for (int i = 0; i < 40; ++i) story += "Once upon a time there was a story that went on and on.";
  dir.Write("data/Story.txt", story);  // bytes that Tessary shrinks
  ASSERT_EQ(Run("create @/Packed.pak @/data --codec tessary").status, 0);
  std::string bytes = ReadText(dir.path() + "/Packed.pak");
  // The first entry's stored bytes (at 16), damaged, and its CRC made to fit.
  RvPack pack;
  ASSERT_TRUE(pack.OpenPack((dir.path() + "/Packed.pak").c_str()));
  const int index = pack.CheckFileName("Story.txt");
  ASSERT_GE(index, 0);
  // Copied by value, so that nothing below relies on the pointer once the pack is closed.
  const RvFileTable3 entry = *pack.GetFileEntry(index);
  // The table follows the 16-byte header and the data.
  const std::size_t tableAt = 16 + pack.GetHeader().dataSize;
  // Closed before the file is rewritten below.
  pack.EndPack();
  // The entry has to be a coded one. If it were kept plain, the 0xFF bytes would just be its new
  // content and no decoding could fail.
  ASSERT_EQ(entry.kind, 1);
  auto* stored = reinterpret_cast<unsigned char*>(&bytes[16 + entry.offset]);
  // Overwrites exactly the stored bytes, so offsets and sizes in the table stay true.
  for (std::uint32_t i = 0; i < entry.storedSize; ++i) stored[i] = 0xFF;
  // Without a matching CRC the entry would be turned away for that, as Story.txt in Bad.pak is,
  // and the decoder's failure would go untested.
  RvCrcCheck crc;
  const unsigned short fixed = crc.Crc(stored, static_cast<int>(entry.storedSize));
  // Table records are 48 bytes long with the CRC at byte 38, so for index 1 it lies at tableAt +
  // 86. The CRC of the whole archive is left unmended: extract still works entry by entry then, as
  // the Bad.pak row shows.
  RvPutLE16(
      reinterpret_cast<unsigned char*>(&bytes[tableAt + 48 * static_cast<std::size_t>(index) + 38]),
      fixed);
  WriteText(dir.path() + "/Packed.pak", bytes);

  // Put in place before the run, so a tool that opened the target before decoding would be caught
  // by the changed text.
  dir.Write("out/Story.txt", "the older copy");
  const testsupport::ToolOutcome r = Run("extract @/Packed.pak @/out");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'Story.txt': damaged: it does not decode to its " +
                       std::to_string(story.size()) + " bytes; not extracted"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadText(dir.path() + "/out/Story.txt"), "the older copy");
  // The sound entry must still come out after the failed one.
  EXPECT_EQ(ReadText(dir.path() + "/out/se/Click.wav"), "click");
  int files = 0;
  // Folders add 0. The two files are Story.txt and se/Click.wav, so a leftover temporary file
  // would make it 3.
  for (const auto& e : fs::recursive_directory_iterator(dir.path() + "/out"))
    files += e.is_regular_file();
  EXPECT_EQ(files, 2);  // no fresh file left beside them
}

}  // namespace
