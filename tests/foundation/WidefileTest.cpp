/*
 * Runs the string list, the settings file, the folder and file-time helpers and the file stream
 * against real files in a temporary folder. Most settings tests follow one path: a file is put in
 * place or left out, a TIniFileW reads and changes it, UpdateFile or the destructor writes it, and
 * then IsModified and the bytes on disk are compared. Names go into the code as UTF-16, while the
 * checks on disk use the same names in UTF-8. Simulated write faults are set through one platform
 * call that all the fixture's tests share.
 */
#include "foundation/Widefile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "platform/Exception.h"
#include "platform/Replacefile.h"
#include "support/Files.h"
#include "support/Tempfolder.h"

namespace {

using testsupport::ReadText;

std::u16string U16(const std::string& utf8) { return platform::Utf8ToUtf16(utf8); }

// Copies the list into strings that carry their length, so one comparison covers the number, the
// order and the bytes of the lines, a zero byte inside a line included.
std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i).str());
  return lines;
}

// The key is the text before the equals sign, and the first match wins: "WIDTH" finds "Width=800"
// although "width=second" comes later.
TEST(TStringListTest, KeysFoldAsciiCaseButNotDoubleByteCharacters) {
  TStringList list;
  list.Add("comment without key");
  list.Add("Width=800");
  list.Add(" Height = 600");
  list.Add("\x82\x60=full-width A");       // FULLWIDTH LATIN CAPITAL A
  list.Add("\xb1=half-width katakana");    // single byte, not folded
  list.Add("width=second");
  struct Case {
    const char* name;
    const char* value;
  };
  // A missing key, a line without an equals sign and an empty name give the same empty string, so
  // the result alone cannot tell a missing key from an empty value.
  const Case cases[] = {
      {"WIDTH", "800"},
      {"width", "800"},
      {"Height", ""},  // nothing is trimmed: the key is " Height "
      {" height ", " 600"},
      {"\x82\x60", "full-width A"},
      {"\x82\x81", ""},  // FULLWIDTH LATIN SMALL A is another character
      {"\xb1", "half-width katakana"},
      {"comment without key", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(list.Values(c.name).str(), c.value) << c.name;
}

TEST(TStringListTest, SettingValuesReplacesAppendsAndDeletes) {
  TStringList list;
  list.Add("a=1");
  list.Add("B=2");
  list.Add("b=3");
  list.SetValues("b", "20");  // the first match, which keeps the new spelling
  list.SetValues("c", "30");
  // An empty value deletes the matching line, here "a=1". For a key that is not in the list
  // nothing is added.
  list.SetValues("A", "");
  list.SetValues("missing", "");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"b=20", "b=3", "c=30"}));
}

TEST(TStringListTest, TextSplitsAtCrLfAndCrLfAndWritesCrLf) {
  TStringList list;
  // The length of 14 keeps the zero byte and the "f" after it; built from the pointer alone the
  // string would end at "e". "\n\r" is two breaks, not one, which gives the empty line after "d".
  list.SetText(std::string("a\r\nb\rc\n\nd\n\re\0f", 14));
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b", "c", "", "d", "", std::string("e\0f", 3)}));
  EXPECT_EQ(list.GetText(), std::string("a\r\nb\r\nc\r\n\r\nd\r\n\r\ne\0f\r\n", 21));
  // A break at the end closes the last line and does not open an empty one; an empty text has no
  // line at all.
  list.SetText("x\r\n");
  EXPECT_EQ(Lines(list), std::vector<std::string>{"x"});
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_THROW(list.Strings(0), std::out_of_range);
}

class WidefileTest : public testing::Test {
 protected:
  // A fault left set would make the writes of the next test fail, so it is cleared even when a
  // test stops early.
  void TearDown() override { platform::SetReplaceFaultsForTesting({}); }
  std::u16string Path(const std::string& relative) const { return U16(dir_.path() + "/" + relative); }
  testsupport::Tempfolder dir_;
};

// Sections come out in the order in which they were first written to, with no blank line between
// them. The file name outside ASCII takes the path conversion through a real write.
TEST_F(WidefileTest, MissingFileReadsDefaultsAndIsCreatedOnUpdate) {
  const std::u16string path = Path("設定.ini");
  TIniFileW ini(path.c_str());
  EXPECT_EQ(ini.ReadString("Game", "Width", "640").str(), "640");
  ini.WriteString("Game", "Width", "800");
  ini.WriteString("Game", "Mode", "1");
  ini.WriteString("Fullscreen", "Height", "768");
  ini.WriteString("Game", "Mode", "");  // removes the line
  ini.WriteString("Empty", "Key", "");  // the section stays, with no lines
  EXPECT_TRUE(ini.IsModified());
  ini.UpdateFile();
  EXPECT_FALSE(ini.IsModified());
  EXPECT_EQ(ReadText(dir_.path() + "/設定.ini"),
            "[Game]\r\nWidth=800\r\n[Fullscreen]\r\nHeight=768\r\n[Empty]\r\n");
  EXPECT_EQ(ini.ReadString("game", "width", "x").str(), "x");  // sections are case-sensitive
  EXPECT_EQ(ini.ReadString("Game", "WIDTH", "x").str(), "800");
}

// The TIniFileW is a temporary that dies at the end of its statement, so the file is written
// without a call of UpdateFile.
TEST_F(WidefileTest, DestructorWritesAModifiedFile) {
  const std::u16string path = Path("a.ini");
  { TIniFileW(path.c_str()).WriteString("Game", "Width", "800"); }
  EXPECT_EQ(ReadText(dir_.path() + "/a.ini"), "[Game]\r\nWidth=800\r\n");
}

TEST_F(WidefileTest, FailedWriteKeepsModifiedSet) {
  const std::u16string path = Path("a.ini");
  TIniFileW ini(path.c_str());
  ini.WriteString("Game", "Width", "800");
  platform::SetReplaceFaultsForTesting({4, false, false});
  // A failed write raises nothing. The caller sees it only in IsModified, which stays true.
  ini.UpdateFile();
  EXPECT_TRUE(ini.IsModified());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/a.ini"));
  // The change is still held in memory, so the same object can write it once the fault is gone.
  platform::SetReplaceFaultsForTesting({});
  ini.UpdateFile();
  EXPECT_FALSE(ini.IsModified());
  EXPECT_EQ(ReadText(dir_.path() + "/a.ini"), "[Game]\r\nWidth=800\r\n");
}

// UpdateFile does not make the folder; a caller that needs it has to call ForceDirectoriesW first.
TEST_F(WidefileTest, WriteIntoAMissingFolderFailsSilently) {
  const std::u16string path = Path("missing/a.ini");
  TIniFileW ini(path.c_str());
  ini.WriteString("Game", "Width", "800");
  ini.UpdateFile();
  EXPECT_TRUE(ini.IsModified());
}

// The result tells whether the folder is there at the end, not whether this call made it, so a
// second call for the same name gives true again. Both kinds of slash separate folders, and one at
// the end adds no further component.
TEST_F(WidefileTest, ForceDirectoriesMakesEveryMissingFolder) {
  EXPECT_FALSE(ForceDirectoriesW(u""));
  EXPECT_FALSE(ForceDirectoriesW(nullptr));
  // Backslashes as the program builds its names, below an absolute root.
  const std::u16string nested = U16(dir_.path()) + u"\\MIREZA\\VeldaTrial\\";
  EXPECT_TRUE(ForceDirectoriesW(nested.c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() + "/MIREZA/VeldaTrial"));
  EXPECT_TRUE(ForceDirectoriesW(nested.c_str()));  // all there already
  const std::u16string slashes = Path("x/ユーザー/z");
  EXPECT_TRUE(ForceDirectoriesW(slashes.c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() + "/x/ユーザー/z"));
  // A file in the way stops it; what was made before stays.
  dir_.Write("f", "file");
  const std::u16string through = Path("f/sub");
  EXPECT_FALSE(ForceDirectoriesW(through.c_str()));
  EXPECT_FALSE(ForceDirectoriesW(u"\\leading"));  // an empty first component
}

TEST_F(WidefileTest, GetFileTimeGivesTheLastWriteTimeOfFilesOnly) {
  const std::string file = dir_.Write("save.sav", "x");
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the write
  // time. Its 123456700 nanoseconds are exactly 1234567 units of 100 nanoseconds, so no rounding
  // can blur the comparison.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456700}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  FILETIME time{};
  const std::u16string path = U16(file);
  ASSERT_TRUE(GetFileTimeW(path.c_str(), &time));
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // A FILETIME counts units of 100 nanoseconds from 1601, and 11644473600 seconds lie between that
  // and 1970. The expected value is therefore 133444736001234567, which needs both 32-bit halves.
  EXPECT_EQ(ticks, (1700000000ull + 11644473600ull) * 10000000ull + 1234567ull);
  const std::u16string folder = U16(dir_.path());
  EXPECT_FALSE(GetFileTimeW(folder.c_str(), &time));
  const std::u16string missing = Path("missing.sav");
  EXPECT_FALSE(GetFileTimeW(missing.c_str(), &time));
}

// A section line loses its first and its last character, whatever the last one is. "[Game] " with
// its trailing space therefore names "Game]", and it is written back as "[Game]]", which reads as
// the same name again.
TEST_F(WidefileTest, SectionsAreCaseSensitiveAndNamesMetTwiceContinue) {
  dir_.Write("a.ini",
             "[Game]\r\nWidth=800\r\n[game]\r\nMode=1\r\n[Game]\r\nHeight=600\r\n"
             "[Game] \r\nOdd=1\r\n[\r\nKept=1\r\n");
  const std::u16string path = Path("a.ini");
  {
    TIniFileW ini(path.c_str());
    EXPECT_EQ(ini.ReadString("Game", "width", "").str(), "800");
    EXPECT_EQ(ini.ReadString("Game", "Height", "").str(), "600");
    EXPECT_EQ(ini.ReadString("Game", "Mode", "none").str(), "none");
    EXPECT_EQ(ini.ReadString("game", "Mode", "").str(), "1");
    EXPECT_EQ(ini.ReadString("Game]", "Odd", "").str(), "1");  // "[Game] " names "Game]"
    EXPECT_EQ(ini.ReadString("Game]", "Kept", "").str(), "1");  // a lone "[" names nothing
    EXPECT_FALSE(ini.IsModified());  // reading never modifies
    // Nothing was modified, yet the file afterwards has the merged form: the second [Game] has
    // joined the first, and the lone "[" is gone.
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadText(dir_.path() + "/a.ini"),
            "[Game]\r\nWidth=800\r\nHeight=600\r\n[game]\r\nMode=1\r\n[Game]]\r\nOdd=1\r\nKept=1\r\n");
}

// The input has bare line feeds and comes back with CRLF. A new key goes after the last line of
// its section, behind lines that are not settings.
TEST_F(WidefileTest, KeepsCommentsAndDropsBlankLinesAndLinesBeforeTheFirstSection) {
  dir_.Write("a.ini", "orphan=1\n\n[Game]\n; a comment\n\nWidth=\nHeight=600\nno equals sign\n");
  const std::u16string path = Path("a.ini");
  {
    TIniFileW ini(path.c_str());
    // An empty value counts as no value, so the caller's default is given although the line exists
    // and is kept.
    EXPECT_EQ(ini.ReadString("Game", "Width", "640").str(), "640");  // empty value
    EXPECT_EQ(ini.ReadString("Game", "no equals sign", "d").str(), "d");
    ini.WriteString("Game", "Mode", "2");
  }  // the destructor writes
  EXPECT_EQ(ReadText(dir_.path() + "/a.ini"),
            "[Game]\r\n; a comment\r\nWidth=\r\nHeight=600\r\nno equals sign\r\nMode=2\r\n");
}

TEST_F(WidefileTest, FailedWriteKeepsTheOldFile) {
  const std::string old = "[Game]\r\nWidth=800\r\n";
  dir_.Write("a.ini", old);
  const std::u16string path = Path("a.ini");
  TIniFileW ini(path.c_str());
  ini.WriteString("Game", "Width", "1024");
  // The same object goes through all four faults in turn. Each failure has to leave both its
  // pending change and the old file as they were.
  for (const platform::ReplaceFaults& fault :
       {platform::ReplaceFaults{0, false, false}, {10, false, false}, {-1, true, false}, {-1, false, true}}) {
    platform::SetReplaceFaultsForTesting(fault);
    ini.UpdateFile();
    EXPECT_TRUE(ini.IsModified());
    EXPECT_EQ(ReadText(dir_.path() + "/a.ini"), old);
  }
  // One entry, a.ini itself: a failed replacement must not leave a temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
  platform::SetReplaceFaultsForTesting({});
  ini.UpdateFile();
  EXPECT_FALSE(ini.IsModified());
  EXPECT_EQ(ReadText(dir_.path() + "/a.ini"), "[Game]\r\nWidth=1024\r\n");
}

TEST_F(WidefileTest, FileThatCouldNotBeReadIsNotRewrittenOver) {
  const std::string old = "[Game]\r\nWidth=800\r\n[Fullscreen]\r\nMode=1\r\n";
  dir_.Write("a.ini", old);
  const std::u16string path = Path("a.ini");
  {
    // Another writer holds the file open without sharing, so the load is
    // refused; writing now would keep only this writer's keys.
    TFileStreamW holder(path.c_str(), 0x12);
    TIniFileW ini(path.c_str());
    // The refused load raises nothing; the object starts out empty and gives defaults.
    EXPECT_EQ(ini.ReadString("Game", "Width", "640").str(), "640");
    ini.WriteString("Fullscreen", "Mode", "0");
    ini.UpdateFile();
    // Locals die in reverse order, so ini goes while holder is still open. The comparison after
    // the block therefore covers the destructor as well as UpdateFile.
    EXPECT_TRUE(ini.IsModified());
  }
  EXPECT_EQ(ReadText(dir_.path() + "/a.ini"), old);
}

// Neither the load nor the write raises when a folder has the file's name, and the folder must not
// be replaced.
TEST_F(WidefileTest, FolderInPlaceOfTheFileReadsAsEmptyAndIsNotWritten) {
  dir_.Mkdir("a.ini");
  const std::u16string path = Path("a.ini");
  TIniFileW ini(path.c_str());
  EXPECT_EQ(ini.ReadString("Game", "Width", "640").str(), "640");
  ini.WriteString("Game", "Width", "800");
  ini.UpdateFile();
  EXPECT_TRUE(ini.IsModified());
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() + "/a.ini"));
}

// The low digit of the mode chooses the access and the digit above it the sharing: 0x20 reads and
// denies writers, 0x10 reads and denies everyone. 0xFFFF creates the file and allows both reading
// and writing.
TEST_F(WidefileTest, FileStreamModes) {
  const std::u16string path = Path("s.bin");
  {
    TFileStreamW created(path.c_str(), 0xFFFF);
    EXPECT_EQ(created.Write("hello world", 11), 11);
    EXPECT_EQ(created.Size(), 11);
    EXPECT_EQ(created.Seek(std::int64_t{6}, soBeginning), 6);
    char buffer[8] = {};
    // Eight bytes are asked for and five are left after position 6. The zeroed buffer supplies the
    // end of the string.
    EXPECT_EQ(created.Read(buffer, 8), 5);
    EXPECT_STREQ(buffer, "world");
    created.SetSize(5);
    EXPECT_EQ(created.Size(), 5);
    // The read had left the position at 11; after the cut it stands at the new end.
    EXPECT_EQ(created.Position(), 5);
    EXPECT_EQ(created.Seek(std::int64_t{-1}, soBeginning), 0);  // a refused move gives 0
    EXPECT_EQ(created.Read(buffer, -1), 0);
  }
  {
    TFileStreamW reader(path.c_str(), 0x20);  // deny write
    TFileStreamW second(path.c_str(), 0x00);   // reading is shared
    char buffer[8] = {};
    EXPECT_EQ(second.Read(buffer, 8), 5);
    EXPECT_EQ(reader.Write("x", 1), 0);  // opened for reading
    EXPECT_THROW(TFileStreamW(path.c_str(), 0x10), EFOpenError);  // exclusive while others read
  }
  {
    // The streams of the block before are closed by now, otherwise this open would be refused like
    // the one above.
    TFileStreamW exclusive(path.c_str(), 0x10);
    EXPECT_THROW(TFileStreamW(path.c_str(), 0x40), EFOpenError);
  }
  {
    TFileStreamW writer(path.c_str(), 0x01);  // write: the existing file is emptied
    EXPECT_EQ(writer.Size(), 0);
  }
  EXPECT_THROW(TFileStreamW(path.c_str(), 0x03), EFOpenError);  // no such access
  EXPECT_THROW(TFileStreamW(Path("missing").c_str(), 0x00), EFOpenError);
}

TEST_F(WidefileTest, OpenErrorNamesTheFileIn8BitText) {
  const std::u16string path = Path("無い.ini");
  try {
    TFileStreamW stream(path.c_str(), 0);
    FAIL() << "opened";
  } catch (const EFOpenError& e) {
    // The message is the bare path in code page 932, with no text around it.
    EXPECT_EQ(e.Message(), platform::Utf16ToCp932(path).value());
  }
  // This character has no form in code page 932. It takes two UTF-16 units but must give one
  // question mark, not two.
  const std::u16string emoji = Path("x") + u"\U0001F600";
  try {
    TFileStreamW stream(emoji.c_str(), 0);
    FAIL() << "opened";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), dir_.path() + "/x?");
  }
  // An unpaired surrogate is one character of its own: the name goes on after it.
  const std::u16string lone = Path("x") + u'\xD800' + u"y.ini";
  try {
    TFileStreamW stream(lone.c_str(), 0);
    FAIL() << "opened";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), dir_.path() + "/x?y.ini");
  }
}

}  // namespace
