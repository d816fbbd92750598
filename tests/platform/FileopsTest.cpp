/*
 * Checks the replacement of a whole file by one written beside it, and the setting of a file's
 * write time. The main test follows one target through its life: MakeFileBeside gives an empty
 * file, the test fills it, and ReplaceFileWith puts it in the target's place. The steps build on
 * each other, since later ones rely on the content and mode that earlier ones left.
 */
#include "platform/Fileops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/Files.h"
#include "support/Tempfolder.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ReadText;

mode_t ModeOf(const std::string& path) {
  // The zeroed struct makes a failed stat read as mode 0, which matches none of the expected
  // modes. The mask drops the file type and keeps the permission bits.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(Fileops, FreshFilesBesideATargetReplaceItWhole) {
  testsupport::Tempfolder dir;
  const std::string target = dir.path() + "/Game.pak";
  const auto a = platform::MakeFileBeside(target);
  const auto b = platform::MakeFileBeside(target);
  ASSERT_TRUE(a && b);
  // Both files exist at once for the same target, so the names must differ or two writers would
  // share one file.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(fs::path(*a).parent_path(), fs::path(dir.path()));
  EXPECT_EQ(fs::file_size(*a), 0u);
  EXPECT_FALSE(platform::MakeFileBeside(dir.path() + "/no/such/folder/x.pak"));

  // A new target gets the bits of a newly created file; an old one keeps its own.
  std::ofstream(*a) << "first";
  ASSERT_TRUE(platform::ReplaceFileWith(*a, target));
  EXPECT_EQ(ReadText(target), "first");
  EXPECT_FALSE(fs::exists(*a));
  // The mask can only be read by setting it, so it is changed and put back at once. With a mask of
  // 022 the new target must have 0666 & ~022 = 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(ModeOf(target), 0666 & ~mask);
  ::chmod(target.c_str(), 0640);
  std::ofstream(*b) << "second";
  ASSERT_TRUE(platform::ReplaceFileWith(*b, target));
  EXPECT_EQ(ReadText(target), "second");
  EXPECT_EQ(ModeOf(target), 0640u);

  // A link is followed: the file it leads to is replaced.
  const std::string link = dir.path() + "/Link.pak";
  fs::create_symlink(target, link);
  const auto c = platform::MakeFileBeside(link);
  ASSERT_TRUE(c);
  std::ofstream(*c) << "third";
  ASSERT_TRUE(platform::ReplaceFileWith(*c, link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadText(target), "third");

  // A folder in the target's place is never replaced.
  const auto d = platform::MakeFileBeside(target);
  fs::create_directory(dir.path() + "/Folder.pak");
  // After a refusal the fresh file still belongs to the caller, who removes it below; a second
  // removal then reports false.
  EXPECT_FALSE(platform::ReplaceFileWith(*d, dir.path() + "/Folder.pak"));
  EXPECT_TRUE(fs::exists(*d));
  EXPECT_TRUE(platform::RemoveFile(*d));
  EXPECT_FALSE(platform::RemoveFile(*d));
  EXPECT_FALSE(platform::RemoveFile(dir.path() + "/Folder.pak"));
}

TEST(Fileops, LastWriteTimeIsSetAlone) {
  testsupport::Tempfolder dir;
  const std::string path = dir.Write("f.txt", "x");
  // The low half has its top bit set, so a sign extension while joining the halves would spoil the
  // high one.
  const FILETIME t{0x89ABCDE0u, 0x01D90000u};  // a multiple of 100 ns
  ASSERT_TRUE(platform::SetLastWriteTime(path, t));
  FILETIME back{};
  ASSERT_TRUE(platform::LastWriteTime(path, &back));
  EXPECT_EQ(back.dwLowDateTime, t.dwLowDateTime);
  EXPECT_EQ(back.dwHighDateTime, t.dwHighDateTime);
  EXPECT_FALSE(platform::SetLastWriteTime(dir.path() + "/missing", t));
}

}  // namespace
