/*
 * Checks how backslashed code page 932 paths become native UTF-8 ones, which data names are
 * refused, and how a name finds its file whatever its letter case. The lookup tests build real
 * files in a Tempfolder and expect the spelling on disk, not the one asked for. Expected texts are
 * written in UTF-8 and go through Cp where a call takes or returns code page 932.
 */
#include "platform/Pathmap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "support/Tempfolder.h"

namespace {

using platform::FolderEntry;

// Code page 932 bytes of a UTF-8 test text.
std::string Cp(const std::string& utf8) { return platform::Utf8ToCp932(utf8).value(); }

TEST(Pathmap, ProgramPathsBecomeNative) {
  struct Case {
    std::string cp932;
    std::string native;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"/home/user/game", "/home/user/game"},
      {"C:\\x\\", "C:/x/"},
      {"\x95\x5C\\x", "表/x"},    // the trail byte of 表 is not a separator
      {"\x83\x5C.png", "ソ.png"},
      {"mixed/a\\b", "mixed/a/b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Cp932PathToNative(c.cp932), c.native) << c.cp932;
  }
  EXPECT_EQ(platform::Utf16PathToNative(u"D:\\表\\x"), "D:/表/x");
}

TEST(Pathmap, DataNamesThatLeaveTheirFolderAreRefused) {
  struct Case {
    std::string name;
    bool safe;
  };
  // Two dots count as a step up only when they fill a whole step between separators, so a..b
  // passes and a\..\b does not. The explicit length 3 in the last case keeps its zero byte; a
  // plain literal would end there and test the safe name a.
  const std::vector<Case> cases = {
      {"a.png", true},
      {"Movie\\op.mpg", true},
      {".\\a", true},
      {"...", true},
      {"a..b\\..c", true},
      {"\x95\x5C..", true},  // 表.. is a name, not a step up
      {"", false},
      {"\\x", false},
      {"/x", false},
      {"C:\\x", false},
      {"C:x", false},
      {"a:b", false},
      {"..", false},
      {"..\\x", false},
      {"a\\..\\b", false},
      {"a/..", false},
      {"a\\..\\", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IsSafeDataName(c.name), c.safe) << c.name;
    // A refused name must give no path at all, so a caller that skips IsSafeDataName still cannot
    // leave the root.
    if (!c.safe) {
      EXPECT_FALSE(platform::ResolveDataName("/tmp", c.name)) << c.name;
    }
  }
}

TEST(Pathmap, ResolvesDataNamesWithoutRegardToCase) {
  testsupport::Tempfolder dir;
  const std::string& root = dir.path();
  dir.Write("Movie/OP.mpg");
  dir.Write("表/ソ.TXT");
  // These two names differ only in case, so the test needs a file system that keeps them apart.
  dir.Write("Data/a.png");
  dir.Write("Data/A.png");
  dir.Write("Ｆｕｌｌ.txt");
  dir.Write("Греция.dat");

  struct Case {
    std::string name;  // UTF-8 here, code page 932 when asked
    std::string found;
  };
  // For data\A.PNG no name matches exactly and both files fold to A.PNG; A.png wins because A (41)
  // sorts before a (61). Steps that exist take their spelling from the disk, while a missing one
  // stays as asked: movie\new.dat gives /Movie/new.dat.
  const std::vector<Case> cases = {
      {"Movie\\OP.mpg", "/Movie/OP.mpg"},
      {"movie\\op.MPG", "/Movie/OP.mpg"},
      {"MOVIE/op.mpg", "/Movie/OP.mpg"},
      {"表\\ソ.txt", "/表/ソ.TXT"},
      {"Data\\a.png", "/Data/a.png"},  // the exact name wins
      {"data\\A.PNG", "/Data/A.png"},  // else the smallest of the names that match
      {"ｆｕｌｌ.TXT", "/Ｆｕｌｌ.txt"},
      {"гРЕЦИЯ.DAT", "/Греция.dat"},
      {"Movie\\.\\\\op.mpg", "/Movie/OP.mpg"},
      {"movie\\new.dat", "/Movie/new.dat"},   // a file about to be made
      {"Nowhere\\x.dat", "/Nowhere/x.dat"},
      {"movie\\", "/Movie/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ResolveDataName(root, Cp(c.name)), root + c.found) << c.name;
    // A root that already ends in a slash must not lead to a doubled one.
    EXPECT_EQ(platform::ResolveDataName(root + "/", Cp(c.name)), root + c.found) << c.name;
  }
  EXPECT_EQ(platform::ResolveDataName("", "no\\such"), "no/such");
}

TEST(Pathmap, KnownFoldersStillSeeNewAndRemovedEntries) {
  testsupport::Tempfolder dir;
  const std::string folder = dir.Mkdir("Voice");
  dir.Write("Voice/EV00001.ogg");
  // A folder unchanged for a while has its names kept between lookups.
  auto settle = [&] {
    // Sets the folder's modification time 60 seconds back, so it counts as unchanged for a while.
    // The next write or removal moves that time to now, which tells a later lookup that kept names
    // are stale.
    std::filesystem::last_write_time(
        folder, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(60));
  };
  settle();
  EXPECT_EQ(platform::ResolveDataName(folder, "ev00001.OGG"), folder + "/EV00001.ogg");
  dir.Write("Voice/EV00002.ogg");
  EXPECT_EQ(platform::ResolveDataName(folder, "ev00002.OGG"), folder + "/EV00002.ogg");
  settle();
  EXPECT_EQ(platform::ResolveDataName(folder, "ev00002.ogg"), folder + "/EV00002.ogg");
  std::filesystem::remove(folder + "/EV00002.ogg");
  dir.Write("Voice/ev00002.OGG");
  // The spelling asked for was just removed and another took its place; names kept from the last
  // lookup would still answer EV00002.ogg.
  EXPECT_EQ(platform::ResolveDataName(folder, "EV00002.ogg"), folder + "/ev00002.OGG");
  std::filesystem::remove(folder + "/ev00002.OGG");
  // With neither spelling left, the name comes back as asked.
  EXPECT_EQ(platform::ResolveDataName(folder, "EV00002.ogg"), folder + "/EV00002.ogg");
}

TEST(Pathmap, ListsFolderEntriesInCodePage932) {
  testsupport::Tempfolder dir;
  dir.Write("b.png");
  dir.Write("A.png");
  dir.Write("表.txt");
  dir.Write("é.txt");  // code page 932 cannot spell it
  dir.Mkdir("Sub");
  dir.Write("Sub/x.ogg");

  auto all = platform::ListDataFolder(dir.path());
  ASSERT_TRUE(all);
  std::vector<std::string> names;
  for (const FolderEntry& e : *all) {
    names.push_back(e.name);
    EXPECT_EQ(e.is_folder, e.name == "Sub") << e.name;
  }
  // The order disregards letter case: by plain bytes Sub (53) would come before b.png (62). The
  // name é.txt is left out of the list.
  EXPECT_EQ(names, (std::vector<std::string>{"A.png", "b.png", "Sub", Cp("表.txt")}));

  auto sub = platform::ListDataFolder(dir.path(), "sub");
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->size(), 1u);
  EXPECT_EQ((*sub)[0].name, "x.ogg");
  EXPECT_FALSE((*sub)[0].is_folder);

  // A refused or missing folder gives no list, which differs from an empty one.
  EXPECT_FALSE(platform::ListDataFolder(dir.path(), "..\\"));
  EXPECT_FALSE(platform::ListDataFolder(dir.path() + "/missing"));
}

TEST(Pathmap, FoldsEveryLetterCase932Spells) {
  EXPECT_EQ(platform::FoldDataNameCase(u"abz.Png"), u"ABZ.PNG");
  EXPECT_EQ(platform::FoldDataNameCase(u"ａｚ"), u"ＡＺ");
  EXPECT_EQ(platform::FoldDataNameCase(u"αως"), u"ΑΩΣ");
  EXPECT_EQ(platform::FoldDataNameCase(u"аяё"), u"АЯЁ");
  EXPECT_EQ(platform::FoldDataNameCase(u"ⅰⅹ"), u"ⅠⅩ");
  // Hiragana and katakana are not folded together.
  EXPECT_EQ(platform::FoldDataNameCase(u"あア表é"), u"あア表é");
}

}  // namespace

namespace {

TEST(Pathmap, TellsFilesFromFolders) {
  testsupport::Tempfolder dir;
  const std::string file = dir.Write("f.txt");
  EXPECT_TRUE(platform::PathIsFile(file));
  EXPECT_FALSE(platform::PathIsFolder(file));
  EXPECT_TRUE(platform::PathIsFolder(dir.path()));
  EXPECT_FALSE(platform::PathIsFile(dir.path()));
  EXPECT_FALSE(platform::PathIsFile(dir.path() + "/missing"));
  EXPECT_FALSE(platform::PathIsFolder(dir.path() + "/missing"));
  // A trailing slash asks for a folder, so even an existing file fails here.
  EXPECT_FALSE(platform::PathIsFile(file + "/"));
  EXPECT_FALSE(platform::PathIsFile(""));
}

}  // namespace
