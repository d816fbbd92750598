#include "foundation/Widefile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "platform/Replacefile.h"
#include "support/Tempfolder.h"

namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::u16string U16(const std::string& utf8) { return platform::Utf8ToUtf16(utf8); }

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i).str());
  return lines;
}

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
  list.SetValues("A", "");
  list.SetValues("missing", "");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"b=20", "b=3", "c=30"}));
}

TEST(TStringListTest, TextSplitsAtCrLfAndCrLfAndWritesCrLf) {
  TStringList list;
  list.SetText(std::string("a\r\nb\rc\n\nd\n\re\0f", 14));
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b", "c", "", "d", "", std::string("e\0f", 3)}));
  EXPECT_EQ(list.GetText(), std::string("a\r\nb\r\nc\r\n\r\nd\r\n\r\ne\0f\r\n", 21));
  list.SetText("x\r\n");
  EXPECT_EQ(Lines(list), std::vector<std::string>{"x"});
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_THROW(list.Strings(0), std::out_of_range);
}

class WidefileTest : public testing::Test {
 protected:
  void TearDown() override { platform::SetReplaceFaultsForTesting({}); }
  std::u16string Path(const std::string& relative) const { return U16(dir_.path() + "/" + relative); }
  testsupport::Tempfolder dir_;
};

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
  EXPECT_EQ(Contents(dir_.path() + "/設定.ini"),
            "[Game]\r\nWidth=800\r\n[Fullscreen]\r\nHeight=768\r\n[Empty]\r\n");
  EXPECT_EQ(ini.ReadString("game", "width", "x").str(), "x");  // sections are case-sensitive
  EXPECT_EQ(ini.ReadString("Game", "WIDTH", "x").str(), "800");
}

TEST_F(WidefileTest, DestructorWritesAModifiedFile) {
  const std::u16string path = Path("a.ini");
  { TIniFileW(path.c_str()).WriteString("Game", "Width", "800"); }
  EXPECT_EQ(Contents(dir_.path() + "/a.ini"), "[Game]\r\nWidth=800\r\n");
}

TEST_F(WidefileTest, FailedWriteKeepsModifiedSet) {
  const std::u16string path = Path("a.ini");
  TIniFileW ini(path.c_str());
  ini.WriteString("Game", "Width", "800");
  platform::SetReplaceFaultsForTesting({4, false, false});
  ini.UpdateFile();
  EXPECT_TRUE(ini.IsModified());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/a.ini"));
  platform::SetReplaceFaultsForTesting({});
  ini.UpdateFile();
  EXPECT_FALSE(ini.IsModified());
  EXPECT_EQ(Contents(dir_.path() + "/a.ini"), "[Game]\r\nWidth=800\r\n");
}

TEST_F(WidefileTest, WriteIntoAMissingFolderFailsSilently) {
  const std::u16string path = Path("missing/a.ini");
  TIniFileW ini(path.c_str());
  ini.WriteString("Game", "Width", "800");
  ini.UpdateFile();
  EXPECT_TRUE(ini.IsModified());
}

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
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456700}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  FILETIME time{};
  const std::u16string path = U16(file);
  ASSERT_TRUE(GetFileTimeW(path.c_str(), &time));
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  EXPECT_EQ(ticks, (1700000000ull + 11644473600ull) * 10000000ull + 1234567ull);
  const std::u16string folder = U16(dir_.path());
  EXPECT_FALSE(GetFileTimeW(folder.c_str(), &time));
  const std::u16string missing = Path("missing.sav");
  EXPECT_FALSE(GetFileTimeW(missing.c_str(), &time));
}

}  // namespace
