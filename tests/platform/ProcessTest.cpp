/*
 * Covers what the program asks of its process: its own path, parameters, current folder, memory
 * figures and the opening of documents by an outside program. The opener tests put an Openerstub
 * in that program's place, which sets the exit status and records what it was given. The command
 * line and the current folder belong to the whole process, so a test that changes the folder goes
 * back to the old one.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "support/Openerstub.h"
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
  // The count of 5 includes the program name, so ParamCount is 4. An index out of range gives the
  // same empty string as the truly empty parameter 4; only ParamCount tells them apart.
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
  // The system reports the current folder with links resolved, so the expected path is resolved
  // too, in case the temporary folder is reached through a link.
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
    // The bound is 2^32 bytes, 4 GiB, more than a 32-bit process could address.
    EXPECT_GT(m.available_virtual, uint64_t{1} << 32);
  }
}

TEST(Opener, HandsTheAbsolutePathToTheOpener) {
  testsupport::Tempfolder dir;
  testsupport::Openerstub opener;
  // The leading dash would look like an option if the bare name were passed on; an absolute path
  // starts with a slash instead.
  dir.Write("doc/-readme.txt");
  const std::string cwd = platform::CurrentDirectory();
  ASSERT_TRUE(platform::SetCurrentDirectory(dir.path()));
  EXPECT_EQ(platform::OpenWithAssociatedProgram("doc/-readme.txt", "doc"), OpenResult::kOpened);
  ASSERT_TRUE(platform::SetCurrentDirectory(cwd));
  char real[4096];
  ASSERT_TRUE(::realpath((dir.path() + "/doc").c_str(), real));
  // After the first entry come the document's path and the folder from the second argument, which
  // was given relative as well and arrives resolved.
  const std::vector<std::string> rec = opener.Recorded();
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[0], "1");
  EXPECT_EQ(rec[1].front(), '/');
  EXPECT_NE(rec[1].find("/doc/-readme.txt"), std::string::npos) << rec[1];
  EXPECT_EQ(rec[2], real);
}

TEST(Opener, MapsFailures) {
  testsupport::Tempfolder dir;
  testsupport::Openerstub opener;
  const std::string file = dir.Write("a.txt");
  struct Case {
    int status;
    OpenResult result;
  };
  // Statuses 3 and 4 share one result, so a caller cannot tell them apart.
  for (const Case& c : {Case{0, OpenResult::kOpened}, Case{1, OpenResult::kFailed},
                        Case{2, OpenResult::kFileNotFound}, Case{3, OpenResult::kNoAssociation},
                        Case{4, OpenResult::kNoAssociation}}) {
    opener.Exit(c.status);
    EXPECT_EQ(platform::OpenWithAssociatedProgram(file, ""), c.result) << c.status;
  }
  // The stub still exits with 4 here, which would read as kNoAssociation, so these results come
  // from checks of the paths themselves.
  EXPECT_EQ(platform::OpenWithAssociatedProgram(dir.path() + "/missing.txt", ""),
            OpenResult::kFileNotFound);
  EXPECT_EQ(platform::OpenWithAssociatedProgram("", ""), OpenResult::kFileNotFound);
  EXPECT_EQ(platform::OpenWithAssociatedProgram(file, dir.path() + "/nowhere"),
            OpenResult::kPathNotFound);
  opener.Missing();
  EXPECT_EQ(platform::OpenWithAssociatedProgram(file, ""), OpenResult::kNoAssociation);
}

TEST(Opener, AnOpenerThatKeepsRunningCountsAsOpened) {
  testsupport::Tempfolder dir;
  testsupport::Openerstub opener;
  const std::string file = dir.Write("a.txt");
  // Status 4 would count as a failure if it were waited for. The 20 ms limit passes first, and the
  // 4 second bound below shows the 5 second sleep was not sat out.
  opener.Exit(4, "sleep 5");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::OpenWithAssociatedProgram(file, "", std::chrono::milliseconds(20)),
            OpenResult::kOpened);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

}  // namespace
