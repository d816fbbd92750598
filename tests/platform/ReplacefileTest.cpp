#include "platform/Replacefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/Files.h"
#include "support/Tempfolder.h"

namespace {

using testsupport::ReadText;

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
  void TearDown() override { platform::SetReplaceFaultsForTesting({}); }
  testsupport::Tempfolder dir_;
};

TEST_F(ReplacefileTest, CreatesAndReplacesTheWholeFile) {
  const std::string path = dir_.path() + "/a.ini";
  ASSERT_TRUE(platform::ReplaceFileContents(path, "first, longer contents"));
  EXPECT_EQ(ReadText(path), "first, longer contents");
  ASSERT_TRUE(platform::ReplaceFileContents(path, "second"));
  EXPECT_EQ(ReadText(path), "second");
  ASSERT_TRUE(platform::ReplaceFileContents(path, ""));
  EXPECT_EQ(ReadText(path), "");
  EXPECT_EQ(EntryCount(dir_.path()), 1);
}

TEST_F(ReplacefileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::string path = dir_.Write("a.ini", "old contents");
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
    std::ofstream(*fresh) << "new archive";
    platform::SetReplaceFaultsForTesting(fault);
    EXPECT_FALSE(platform::ReplaceFileWith(*fresh, path));
    EXPECT_EQ(ReadText(path), "old archive");
    EXPECT_EQ(ReadText(*fresh), "new archive");
    platform::SetReplaceFaultsForTesting({});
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
  ASSERT_TRUE(platform::ReplaceFileContents(link, "new"));
  EXPECT_EQ(ReadText(path), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
