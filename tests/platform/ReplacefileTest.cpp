/*
 * Checks that replacing a file is all or nothing: a failed attempt leaves the old contents in
 * place. ReplaceFileContents makes and removes its own temporary file, while MakeFileBeside and
 * ReplaceFileWith split the work, so that after a failure the fresh file is still the caller's.
 * Failures are provoked through SetReplaceFaultsForTesting, a setting that outlasts a call and
 * that the fixture clears after each test.
 */
#include "platform/Replacefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Fileinfo.h"
#include "support/Files.h"
#include "support/Tempfolder.h"

namespace {

using testsupport::ReadText;

// Counts direct entries, names with a leading dot included, so a forgotten temporary file shows up
// in the number.
int EntryCount(const std::string& folder) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++n;
  }
  return n;
}

class ReplacefileTest : public testing::Test {
 protected:
  // Runs even when an ASSERT ends the test early, so no fault reaches the next test.
  void TearDown() override { platform::SetReplaceFaultsForTesting({}); }
  testsupport::Tempfolder dir_;
};

TEST_F(ReplacefileTest, CreatesAndReplacesTheWholeFile) {
  const std::string path = dir_.path() + "/a.ini";
  ASSERT_TRUE(platform::ReplaceFileContents(path, "first, longer contents"));
  EXPECT_EQ(ReadText(path), "first, longer contents");
  ASSERT_TRUE(platform::ReplaceFileContents(path, "second"));
  EXPECT_EQ(ReadText(path), "second");
  // Empty contents are a valid replacement, not a request to remove the file.
  ASSERT_TRUE(platform::ReplaceFileContents(path, ""));
  EXPECT_EQ(ReadText(path), "");
  EXPECT_EQ(EntryCount(dir_.path()), 1);
}

TEST_F(ReplacefileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::string path = dir_.Write("a.ini", "old contents");
  // The file is written once, before the loop, so each fault must leave it whole for the next pass
  // to start from.
  const platform::ReplaceFaults faults[] = {
      {3, false, false}, {0, false, false}, {-1, true, false}, {-1, false, true}};
  for (const auto& fault : faults) {
    platform::SetReplaceFaultsForTesting(fault);
    EXPECT_FALSE(platform::ReplaceFileContents(path, "new contents that do not arrive"));
    EXPECT_EQ(ReadText(path), "old contents");
    EXPECT_EQ(EntryCount(dir_.path()), 1);
  }
}

TEST_F(ReplacefileTest, AFreshFileThatCannotTakeTheTargetsPlaceStaysBeside) {
  const std::string path = dir_.Write("Game.pak", "old archive");
  const platform::ReplaceFaults faults[] = {{-1, true, false}, {-1, false, true}};
  for (const auto& fault : faults) {
    const auto fresh = platform::MakeFileBeside(path);
    ASSERT_TRUE(fresh);
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the replacement is tried.
    std::ofstream(*fresh) << "new archive";
    platform::SetReplaceFaultsForTesting(fault);
    EXPECT_FALSE(platform::ReplaceFileWith(*fresh, path));
    EXPECT_EQ(ReadText(path), "old archive");
    EXPECT_EQ(ReadText(*fresh), "new archive");
    platform::SetReplaceFaultsForTesting({});
    // The failed call left the fresh file to its caller, so the test removes it; the assertion
    // would fail if it were already gone.
    ASSERT_EQ(::unlink(fresh->c_str()), 0);
  }
}

TEST_F(ReplacefileTest, RefusesWhatIsNoFileAndAMissingFolder) {
  dir_.Mkdir("folder");
  EXPECT_FALSE(platform::ReplaceFileContents(dir_.path() + "/folder", "x"));
  EXPECT_FALSE(platform::ReplaceFileContents(dir_.path() + "/missing/a.ini", "x"));
  EXPECT_FALSE(platform::ReplaceFileContents("", "x"));
}

TEST_F(ReplacefileTest, KeepsPermissionBitsAndFollowsALink) {
  const std::string path = dir_.Write("real.ini", "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::string link = dir_.path() + "/link.ini";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  // Replacing through the link must change the file it leads to. Renaming a fresh file over
  // link.ini itself would turn the link into a regular file and leave real.ini old.
  ASSERT_TRUE(platform::ReplaceFileContents(link, "new"));
  EXPECT_EQ(ReadText(path), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. A fresh file starts with a mode of its own, so
  // 0640 shows the old bits were carried over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Only the fresh files a killed replacement of that name left: beside the
// file a link leads to, regular files, six letters or digits after the name.
TEST_F(ReplacefileTest, RemovesTheLeftoversOfOneNameOnly) {
  const std::string real = dir_.Write("data/save.sav", "saved");
  const std::string link = dir_.path() + "/save.sav";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // The link lies in the root and its file in data, so the fresh file is made in data too, where
  // the cleanup must look.
  const auto left = platform::MakeFileBeside(link);
  ASSERT_TRUE(left);
  dir_.Write("data/.save.sav.Ab12yZ", "left");
  dir_.Mkdir("data/.save.sav.folder");
  dir_.Write("data/.save.sav.bad.Ab12yZ", "another name's");
  dir_.Write("data/.other.sav.Ab12yZ", "another name's");
  dir_.Write("data/.save.sav.Ab12y", "not such a name");
  EXPECT_EQ(platform::RemoveLeftoverFiles(link), 2);
  EXPECT_FALSE(std::filesystem::exists(*left));
  // Seven entries less the two removed: save.sav itself, the folder, the two files of other names
  // and the one whose ending has five characters.
  EXPECT_EQ(EntryCount(dir_.path() + "/data"), 5);
  EXPECT_EQ(ReadText(real), "saved");
  EXPECT_EQ(platform::RemoveLeftoverFiles(dir_.path() + "/missing/x.sav"), 0);
}

TEST_F(ReplacefileTest, RenameReplacesAndStampsTellVersionsApart) {
  const std::string a = dir_.Write("a.sav", "damaged");
  const std::string b = dir_.Write("a.sav.bad", "older");
  const auto stamp = platform::StampOf(a);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(platform::StampOf(a), stamp);
  ASSERT_TRUE(platform::RenameFile(a, b));
  EXPECT_EQ(ReadText(b), "damaged");
  // The stamp goes with the file through a rename, so it marks the file and not the path.
  EXPECT_EQ(platform::StampOf(b), stamp);
  EXPECT_FALSE(platform::StampOf(a));
  EXPECT_FALSE(platform::RenameFile(a, b));

  ASSERT_TRUE(platform::ReplaceFileContents(b, "damaged"));
  EXPECT_NE(platform::StampOf(b), stamp);  // the same bytes in a new file
  EXPECT_FALSE(platform::StampOf(dir_.Mkdir("folder")));
}

}  // namespace
