/*
 * Checks that the path, memory and existence functions of Lumora give the results of their Rv
 * counterparts or fixed expected values, and that LuFileExec reports a failed opening in a message
 * box. The LuFileExec tests run with a stub opener and a replaced message box backend, so no
 * program starts and no window appears.
 */
#include "foundation/Lumora.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Rvsys.h"
#include "platform/Msgbox.h"
#include "support/Openerstub.h"
#include "support/Tempfolder.h"

namespace {

TEST(Lumora, PathTwinsAgreeWithTheFoundationForms) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"D:\\a\\b\\e", "D:\\a\\d"}, {"..\\x", "D:\\a\\b"}, {"/a/b/f.txt", "/a"},
      {"x\\y.txt", "D:\\a"},       {"D:\\", "E:\\"},      {"", "D:\\a"}};
  // Both families get the same text, each in its own string type. This proves only that they
  // agree, not that the shared result is right.
  for (const auto& [p, b] : pairs) {
    const AnsiString ap(p), ab(b);
    const RvString rp(p.c_str()), rb(b.c_str());
    EXPECT_EQ(AbsToRelPath(ap, ab).str(), RvAbsToRelPathA(rp, rb).GetConstStr());
    EXPECT_EQ(AbsToRelDir(ap, ab).str(), RvAbsToRelDirA(rp, rb).GetConstStr());
    EXPECT_EQ(AbsToRelPathName(ap, ab).str(), RvAbsToRelPathNameA(rp, rb).GetConstStr());
    EXPECT_EQ(RelToAbsPath(ap, ab).str(), RvRelToAbsPathA(rp, rb).GetConstStr());
  }
  EXPECT_EQ(TotalPhysicalMemory(), RvTotalPhysicalMemory());
  EXPECT_EQ(TotalVirtualMemory(), RvTotalVirtualMemory());
}

TEST(Lumora, RelToAbsDirAndPathName) {
  struct Case {
    std::string rel, base, dir, pathName;
  };
  const std::vector<Case> cases = {
      {"..\\x", "D:\\a\\b", "D:\\a\\x", "D:\\a\\x"},
      {"x\\f.txt", "D:\\a", "D:\\a\\x\\f.txt", "D:\\a\\x\\f.txt"},
      {"..", "D:\\a", "D:\\", "D:\\a\\.."},
      {"f.txt", "/home/u", "/home/u/f.txt", "/home/u/f.txt"},
      {"..", "/a", "/", "/a/.."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RelToAbsDir(AnsiString(c.rel), AnsiString(c.base)).str(), c.dir) << c.rel;
    EXPECT_EQ(RelToAbsPathName(AnsiString(c.rel), AnsiString(c.base)).str(), c.pathName) << c.rel;
  }
}

TEST(Lumora, ExistenceTwins) {
  testsupport::Tempfolder dir;
  const std::string file = dir.Write("f.txt");
  EXPECT_TRUE(FileIsExist(file.c_str()));
  EXPECT_FALSE(FolderIsExist(file.c_str()));
  EXPECT_TRUE(FolderIsExist(dir.path().c_str()));
  EXPECT_FALSE(FileIsExistW(u"/no/such/file"));
  EXPECT_TRUE(FolderIsExistW(u"/"));
}

class LuFileExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::SetMsgboxBackend(
        [this](std::string_view caption, std::string_view text, platform::MsgboxIcon icon) {
          boxes_.push_back(std::string(caption) + "|" + std::string(text));
          EXPECT_EQ(icon, platform::MsgboxIcon::kError);
        });
  }
  // The backend captures this, so it has to be taken out before the fixture is destroyed.
  void TearDown() override { platform::SetMsgboxBackend(previous_); }

  testsupport::Tempfolder dir_;
  testsupport::Openerstub opener_;
  std::vector<std::string> boxes_;
  platform::MsgboxBackend previous_;
};

TEST_F(LuFileExecTest, ShowsTheReasonWhenTheFileDoesNotOpen) {
  const std::string file = dir_.Write("readme.txt");
  LuFileExec(AnsiString(file));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(opener_.Recorded().size(), 3u);

  // Clears the record of the first opening, so that the empty path can be shown to reach neither
  // the opener nor a message box.
  opener_.Forget();
  LuFileExec(AnsiString());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(opener_.Recorded().empty());

  LuFileExec(AnsiString(dir_.path() + "/missing.txt"));
  // The stub's exit status decides the message: 3 gives the one about a missing file association,
  // 1 the unknown error. The boxes add up over the three failing calls, so their order is checked
  // too.
  opener_.Exit(3);
  LuFileExec(AnsiString(file));
  opener_.Exit(1);
  LuFileExec(AnsiString(file));
  EXPECT_EQ(boxes_, (std::vector<std::string>{
                        "エラー|指定されたファイルが見つかりませんでした。",
                        "エラー|指定されたファイル名拡張子には､ アプリケーションが関連付けられていません。",
                        "エラー|不明なエラー"}));
}

}  // namespace
