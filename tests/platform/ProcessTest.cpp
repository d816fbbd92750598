#include "platform/Process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "support/Tempfolder.h"

namespace {

using platform::OpenResult;

TEST(Process, ExecutablePathIsThisProgram) {
  const std::string exe = platform::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '/');
  EXPECT_NE(exe.find("test_platform"), std::string::npos) << exe;
  EXPECT_EQ(platform::ParamStr(0), platform::Utf8ToCp932(exe).value());
}

TEST(Process, ParametersComeInCodePage932) {
  const char* argv[] = {"prog", "-WINDOW", "日本.txt", "café", ""};
  platform::SetCommandLine(5, argv);
  EXPECT_EQ(platform::ParamCount(), 4);
  EXPECT_EQ(platform::ParamStr(1), "-WINDOW");
  EXPECT_EQ(platform::ParamStr(2), "\x93\xFA\x96\x7B.txt");
  EXPECT_EQ(platform::ParamStr(3), "caf?");  // no code page 932 form
  EXPECT_EQ(platform::ParamStr(4), "");
  EXPECT_EQ(platform::ParamStr(5), "");
  EXPECT_EQ(platform::ParamStr(-1), "");
  platform::SetCommandLine(1, argv);
  EXPECT_EQ(platform::ParamCount(), 0);
}

TEST(Process, ChangesTheCurrentFolder) {
  testsupport::Tempfolder dir;
  const std::string before = platform::CurrentDirectory();
  ASSERT_FALSE(before.empty());
  EXPECT_FALSE(platform::SetCurrentDirectory(""));
  EXPECT_FALSE(platform::SetCurrentDirectory(dir.path() + "/missing"));
  ASSERT_TRUE(platform::SetCurrentDirectory(dir.path()));
  char real[4096];
  ASSERT_TRUE(::realpath(dir.path().c_str(), real));
  EXPECT_EQ(platform::CurrentDirectory(), real);
  EXPECT_TRUE(platform::SetCurrentDirectory(before));
}

TEST(Process, MemoryStatusIsPlausible) {
  const platform::MemoryStatus m = platform::QueryMemoryStatus();
  EXPECT_GT(m.total_physical, 0u);
  EXPECT_GT(m.available_physical, 0u);
  EXPECT_LE(m.available_physical, m.total_physical);
  EXPECT_LE(m.available_virtual, m.total_virtual);
  // A 64-bit process is far from running out of address space.
  if (sizeof(void*) == 8) {
    EXPECT_GT(m.available_virtual, uint64_t{1} << 32);
  }
}

// A stand-in opener that records its arguments and folder and exits with a
// given status.
class Opener : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = platform::SetOpenerProgram(Script(0)); }
  void TearDown() override { platform::SetOpenerProgram(previous_); }

  std::string Script(int status, const char* extra = "") {
    const std::string path = dir_.path() + "/opener" + std::to_string(status) + extra;
    std::ofstream(path) << "#!/bin/sh\n"
                        << extra << "\n"
                        << "printf '%s\\n' \"$#\" \"$1\" \"$(pwd)\" > '" << Record() << "'\n"
                        << "exit " << status << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string Record() const { return dir_.path() + "/record"; }
  std::vector<std::string> Recorded() const {
    std::ifstream in(Record());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testsupport::Tempfolder dir_;
  std::string previous_;
};

TEST_F(Opener, HandsTheAbsolutePathToTheOpener) {
  const std::string file = dir_.Write("doc/-readme.txt");
  const std::string cwd = platform::CurrentDirectory();
  ASSERT_TRUE(platform::SetCurrentDirectory(dir_.path()));
  EXPECT_EQ(platform::OpenWithAssociatedProgram("doc/-readme.txt", "doc"), OpenResult::kOpened);
  ASSERT_TRUE(platform::SetCurrentDirectory(cwd));
  char real[4096];
  ASSERT_TRUE(::realpath((dir_.path() + "/doc").c_str(), real));
  const std::vector<std::string> rec = Recorded();
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[0], "1");
  EXPECT_EQ(rec[1].front(), '/');
  EXPECT_NE(rec[1].find("/doc/-readme.txt"), std::string::npos) << rec[1];
  EXPECT_EQ(rec[2], real);
}

TEST_F(Opener, MapsFailures) {
  const std::string file = dir_.Write("a.txt");
  struct Case {
    int status;
    OpenResult result;
  };
  for (const Case& c : {Case{0, OpenResult::kOpened}, Case{1, OpenResult::kFailed},
                        Case{2, OpenResult::kFileNotFound}, Case{3, OpenResult::kNoAssociation},
                        Case{4, OpenResult::kNoAssociation}}) {
    platform::SetOpenerProgram(Script(c.status));
    EXPECT_EQ(platform::OpenWithAssociatedProgram(file, ""), c.result) << c.status;
  }
  EXPECT_EQ(platform::OpenWithAssociatedProgram(dir_.path() + "/missing.txt", ""),
            OpenResult::kFileNotFound);
  EXPECT_EQ(platform::OpenWithAssociatedProgram("", ""), OpenResult::kFileNotFound);
  EXPECT_EQ(platform::OpenWithAssociatedProgram(file, dir_.path() + "/nowhere"),
            OpenResult::kPathNotFound);
  platform::SetOpenerProgram(dir_.path() + "/no-such-opener");
  EXPECT_EQ(platform::OpenWithAssociatedProgram(file, ""), OpenResult::kNoAssociation);
}

TEST_F(Opener, AnOpenerThatKeepsRunningCountsAsOpened) {
  const std::string file = dir_.Write("a.txt");
  platform::SetOpenerProgram(Script(4, "sleep 5"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::OpenWithAssociatedProgram(file, "", std::chrono::milliseconds(20)),
            OpenResult::kOpened);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

}  // namespace
