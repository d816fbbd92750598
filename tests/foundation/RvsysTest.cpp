/*
 * Checks path handling, file and folder lookups, the current folder, program arguments, memory
 * figures, colour conversion and opening a file. Path tables are written once in code page 932 and
 * run through both the 8-bit and the UTF-16 functions, which must agree. Both '\' and '/' separate
 * names, but a trail byte with the value of '\' does not. Tests that touch the disk work in a
 * temporary folder, and the opening test puts a stub in place of the real opener.
 */
#include "foundation/Rvsys.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "platform/Process.h"
#include "support/Openerstub.h"
#include "support/Tempfolder.h"

namespace {

std::string Cp(const std::string& utf8) { return platform::Utf8ToCp932(utf8).value(); }
RvString A(const std::string& cp932) { return RvString(cp932.data(), static_cast<unsigned>(cp932.size())); }
RvWideStr W(const std::string& cp932) {
  const std::u16string u = platform::Cp932ToUtf16(cp932);
  return RvWideStr(u.data(), static_cast<unsigned>(u.size()));
}
// The two overloads let RunTable read the result of either form in the same way.
std::string Str(const RvString& s) { return s.GetConstStr(); }
std::u16string Str(const RvWideStr& s) { return s.GetConstStr(); }

// One row of a path table: code page 932 in and out. Every row runs through
// the 8-bit form and, converted to UTF-16, through the wide form.
struct Row {
  std::string in, other, out;
};

// Calls a and w with (in, other) and compares both with out, converted to UTF-16 for the wide
// form. A trail byte taken for a separator in the 8-bit form thus shows up as a difference.
template <class FA, class FW>
void RunTable(const char* what, const std::vector<Row>& rows, FA a, FW w) {
  for (const Row& r : rows) {
    EXPECT_EQ(Str(a(A(r.in), A(r.other))), r.out) << what << "A (" << r.in << ", " << r.other << ")";
    EXPECT_EQ(Str(w(W(r.in), W(r.other))), platform::Cp932ToUtf16(r.out))
        << what << "W (" << r.in << ", " << r.other << ")";
  }
}

// 表 and ソ end in the byte of '\'.
const std::string kHyo = "\x95\x5C";
const std::string kSo = "\x83\x5C";

// Only a dot after the last separator starts an extension, so "a.b\e" gains ".txt" and keeps its
// folder name. Of several dots the last counts: "x.tar.gz" loses only ".gz".
TEST(RvsysPath, ChangeFileExt) {
  RunTable("ChangeFileExt", {
      {"a.b\\e", ".txt", "a.b\\e.txt"},
      {"e.old", "", "e"},
      {"x.tar.gz", ".zip", "x.tar.zip"},
      {"/home/a.b/e", ".txt", "/home/a.b/e.txt"},
      {"D:x", ".a", "D:x.a"},
      {"", ".a", ".a"},
      {kHyo + ".png", ".bmp", kHyo + ".bmp"},
  }, [](auto n, auto e) { return RvChangeFileExtA(n, e); },
     [](auto n, auto e) { return RvChangeFileExtW(n, e); });
}

TEST(RvsysPath, ExtractParts) {
  // Wraps functions of one argument so that they fit the two-argument calls of RunTable; the
  // second column of these tables is ignored and stays empty.
  auto one = [](auto fa, auto fw) {
    return std::make_pair([fa](const RvString& n, const RvString&) { return fa(n); },
                          [fw](const RvWideStr& n, const RvWideStr&) { return fw(n); });
  };
  {
    auto [a, w] = one(RvExtractFilePathA, RvExtractFilePathW);
    RunTable("ExtractFilePath", {
        {"D:\\x\\y.txt", "", "D:\\x\\"},
        {"y.txt", "", ""},
        {"D:y", "", "D:"},
        {"/home/u/y", "", "/home/u/"},
        {kHyo + "y", "", ""},                      // the trail byte is no separator
        {"a\\" + kHyo + "\\y", "", "a\\" + kHyo + "\\"},
        {"/x/a:b", "", "/x/"},                     // ':' after the start is part of a name
    }, a, w);
  }
  {
    auto [a, w] = one(RvExtractFileDirA, RvExtractFileDirW);
    // The last separator goes with the name unless it belongs to a root: "D:\y.txt" keeps "D:\"
    // and "/y.txt" keeps "/". A doubled separator before the name stays as it is.
    RunTable("ExtractFileDir", {
        {"D:\\x\\y.txt", "", "D:\\x"},
        {"D:\\y.txt", "", "D:\\"},
        {"y.txt", "", ""},
        {"D:y", "", "D:"},
        {"/home/y.txt", "", "/home"},
        {"/y.txt", "", "/"},
        {"a\\\\y", "", "a\\\\"},
        {kHyo + "\\y", "", kHyo},                  // the separator after 表 goes
        {"/a:/y", "", "/a:"},
        {"C:/x/y", "", "C:/x"},
    }, a, w);
  }
  {
    auto [a, w] = one(RvExtractFileDriveA, RvExtractFileDriveW);
    // A drive is a letter with a colon, or a server with its share when the path starts with two
    // backslashes. "1:x" and a single leading backslash give nothing.
    RunTable("ExtractFileDrive", {
        {"\\\\srv\\shr\\dir", "", "\\\\srv\\shr"},
        {"\\\\srv\\shr", "", "\\\\srv\\shr"},
        {"\\\\srv\\", "", "\\\\srv"},
        {"\\\\srv/shr/dir", "", "\\\\srv/shr"},
        {"\\\\s" + kHyo + "\\shr\\d", "", "\\\\s" + kHyo + "\\shr"},
        {"D:abe", "", "D:"},
        {"/home/x", "", ""},
        {"1:x", "", ""},
        {"\\x", "", ""},
    }, a, w);
  }
  {
    auto [a, w] = one(RvExtractFileNameA, RvExtractFileNameW);
    RunTable("ExtractFileName", {
        {"D:\\x\\", "", ""},
        {"D:\\x\\y.txt", "", "y.txt"},
        {"D:y", "", "y"},
        {"y", "", "y"},
        {"/x/a:b", "", "a:b"},
        {"x\\" + kSo, "", kSo},
        {kHyo, "", kHyo},
    }, a, w);
  }
  {
    auto [a, w] = one(RvExtractFileExtA, RvExtractFileExtW);
    // The dot belongs to the extension, so "a." gives "." and a name that starts with its only dot
    // is all extension.
    RunTable("ExtractFileExt", {
        {"D:\\x.y\\z", "", ""},
        {"a.txt", "", ".txt"},
        {"/home/.bashrc", "", ".bashrc"},
        {"a.", "", "."},
        {"a", "", ""},
    }, a, w);
  }
}

// The base always counts as a folder. Against D:\a\d, the path D:\a\b\e shares D:\a; the level d
// left in the base becomes "..", and b\e follows with an ending separator. Whole names are
// compared, so 表 and 表x have no folder in common although their first bytes match.
TEST(RvsysPath, AbsToRel) {
  RunTable("AbsToRelPath", {
      {"D:\\a\\b\\e", "D:\\a\\d", "..\\b\\e\\"},
      {"D:\\a\\b\\e", "D:\\a\\b\\e", ""},
      {"D:\\a\\b\\e", "E:\\a", "D:\\a\\b\\e\\"},
      {"d:\\a\\b", "D:\\a", "b\\"},              // drive letters without regard to case
      {"D:\\A\\b", "D:\\a", "..\\A\\b\\"},       // the rest with regard to case
      {"D:\\a", "D:\\a\\b\\c", "..\\..\\"},
      {"D:\\a", "D:\\", "D:\\a\\"},              // a root as base leaves the path
      {"rel\\x", "D:\\a", "rel\\x\\"},
      {"D:\\" + kHyo + "\\x", "D:\\" + kHyo + "x", "..\\" + kHyo + "\\x\\"},
      {"/a/b/e", "/a/d", "../b/e/"},
      {"/a/b", "/a/b/", ""},
      {"/a/b", "/", "/a/b/"},
      {"/a/b", "D:\\a", "/a/b/"},
      {"D:/a/b/e", "D:\\a\\d", "../b/e/"},       // added separators follow the path
      {"", "/a", ""},
  }, [](auto p, auto b) { return RvAbsToRelPathA(p, b); },
     [](auto p, auto b) { return RvAbsToRelPathW(p, b); });

  // Same result as the path form without the ending separator, which stays only where it marks a
  // root.
  RunTable("AbsToRelDir", {
      {"D:\\a\\b\\e", "D:\\a\\d", "..\\b\\e"},
      {"D:\\a", "E:\\b", "D:\\a"},
      {"D:\\", "E:\\", "D:\\"},                  // kept after the drive colon
      {"/", "/a", "/"},                          // and at the Linux root
      {"\\", "D:\\a", ""},                       // a lone '\' goes
      {"D:\\a", "D:\\a", ""},
      {"/a/b/e", "/a/d", "../b/e"},
  }, [](auto p, auto b) { return RvAbsToRelDirA(p, b); },
     [](auto p, auto b) { return RvAbsToRelDirW(p, b); });

  // The file name is set aside, the folder before it is made relative, and the name is put back.
  RunTable("AbsToRelPathName", {
      {"D:\\a\\b\\f.txt", "D:\\a\\d", "..\\b\\f.txt"},
      {"/a/b/f.txt", "/a", "b/f.txt"},
      {"f.txt", "D:\\a", "f.txt"},
      {"D:\\a\\f.txt", "D:\\a", "f.txt"},
  }, [](auto p, auto b) { return RvAbsToRelPathNameA(p, b); },
     [](auto p, auto b) { return RvAbsToRelPathNameW(p, b); });
}

// Each ".." takes one level off the base: "..\x" on D:\a\b drops b and gives D:\a\x\. With more
// steps than levels the input comes back, changed only by its ending separator. Separators follow
// the base, so "..\x" on /home/a gives /home/x/. A leading '/' makes the input absolute, a single
// leading '\' does not.
TEST(RvsysPath, RelToAbs) {
  RunTable("RelToAbsPath", {
      {"..\\x", "D:\\a\\b", "D:\\a\\x\\"},
      {"..\\..\\..\\x", "D:\\a", "..\\..\\..\\x\\"},  // climbs above the root: unchanged
      {"x", "D:\\a", "D:\\a\\x\\"},
      {"..\\x", "D:\\a", "D:\\x\\"},
      {"..", "D:\\a\\b", "D:\\a\\"},
      {"x\\y", "D:\\a\\", "D:\\a\\x\\y\\"},
      {"\\x", "D:\\a", "D:\\a\\x\\"},
      {"..x", "D:\\a", "D:\\a\\..x\\"},             // "..x" is a name, not a step up
      {"", "D:\\a", "D:\\a\\"},
      {"x", "", "x\\"},
      {"E:\\y", "D:\\a", "E:\\y\\"},
      {"x", "D:", "D:\\x\\"},
      {"..\\x", "a\\b", "a\\x\\"},
      {"../x", "/home/a", "/home/x/"},
      {"..\\x", "/home/a", "/home/x/"},
      {"x", "/", "/x/"},
      {"..\\x", "/", "..\\x\\"},
      {"/etc", "/home", "/etc/"},                   // already absolute
      {"..\\..\\x", "D:\\a" + kSo + "\\b", "D:\\x\\"},   // ソ's trail byte is no level
  }, [](auto r, auto b) { return RvRelToAbsPathA(r, b); },
     [](auto r, auto b) { return RvRelToAbsPathW(r, b); });
}

// U+1F600 has no code page 932 form, so these names cannot go through RunTable. In UTF-16 it takes
// two units, and both must come through the cutting whole.
TEST(RvsysPath, WideFormsStepOverSurrogatePairs) {
  const std::u16string name = u"D:\\\U0001F600\\x\U0001F600.txt";
  const RvWideStr w(name.data(), static_cast<unsigned>(name.size()));
  EXPECT_EQ(Str(RvExtractFileNameW(w)), u"x\U0001F600.txt");
  EXPECT_EQ(Str(RvExtractFileDirW(w)), u"D:\\\U0001F600");
  EXPECT_EQ(Str(RvChangeFileExtW(w, RvWideStr(u".png"))), u"D:\\\U0001F600\\x\U0001F600.png");
}

// 表 and ソ hold the byte value of '\' as their trail byte, so the lookup must treat only the
// joining backslashes as separators. A file is not a folder and the reverse, and null or empty
// names are neither.
TEST(Rvsys, ExistenceTells) {
  testsupport::Tempfolder dir;
  dir.Write("表/ソ.txt");
  const std::string root = Cp(dir.path());
  const std::string file = root + "\\" + Cp("表\\ソ.txt");
  const std::string folder = root + "\\" + Cp("表");
  EXPECT_TRUE(RvFileIsExistA(file.c_str()));
  EXPECT_FALSE(RvFolderIsExistA(file.c_str()));
  EXPECT_TRUE(RvFolderIsExistA(folder.c_str()));
  EXPECT_FALSE(RvFileIsExistA(folder.c_str()));
  EXPECT_FALSE(RvFileIsExistA((root + "\\missing").c_str()));
  EXPECT_FALSE(RvFolderIsExistA((root + "\\missing").c_str()));
  EXPECT_FALSE(RvFileIsExistA(""));
  EXPECT_FALSE(RvFileIsExistA(nullptr));
  EXPECT_FALSE(RvFolderIsExistA(nullptr));

  const std::u16string wfile = platform::Utf8ToUtf16(dir.path() + "\\表/ソ.txt");
  const std::u16string wfolder = platform::Utf8ToUtf16(dir.path() + "/表");
  EXPECT_TRUE(RvFileIsExistW(wfile.c_str()));
  EXPECT_FALSE(RvFolderIsExistW(wfile.c_str()));
  EXPECT_TRUE(RvFolderIsExistW(wfolder.c_str()));
  EXPECT_FALSE(RvFileIsExistW(wfolder.c_str()));
  EXPECT_FALSE(RvFileIsExistW(nullptr));
  EXPECT_FALSE(RvFolderIsExistW(u""));
}

TEST(Rvsys, CurrentFolderAndProgram) {
  testsupport::Tempfolder dir;
  dir.Mkdir("表");
  const RvWideStr before = RvGetCurrentDirW();
  ASSERT_FALSE(before.IsEmpty());
  EXPECT_FALSE(RvSetCurrentDirA(RvString()));
  EXPECT_FALSE(RvSetCurrentDirA(A(Cp(dir.path()) + "\\missing")));
  ASSERT_TRUE(RvSetCurrentDirA(A(Cp(dir.path()) + "\\" + Cp("表"))));
  char real[4096];
  // The temporary path may contain symbolic links, while the current folder is reported resolved,
  // so the expected value has to be resolved too.
  ASSERT_TRUE(::realpath((dir.path() + "/表").c_str(), real));
  EXPECT_EQ(Str(RvGetCurrentDirA()), Cp(real));
  EXPECT_EQ(Str(RvGetCurrentDirW()), platform::Utf8ToUtf16(real));
  EXPECT_TRUE(RvSetCurrentDirW(before));
  EXPECT_EQ(Str(RvGetCurrentDirW()), Str(before));

  const std::string exe = platform::ExecutablePath();
  EXPECT_EQ(Str(RvGetExePathA()), Cp(exe));
  EXPECT_EQ(Str(RvGetExePathW()), platform::Utf8ToUtf16(exe));
  // Fixes the name of the test program itself; building it under another name fails here.
  EXPECT_EQ(Str(RvExtractFileNameA(RvGetExePathA())), "test_foundation");

  const char* argv[] = {"prog", "-FPS", "日本"};
  platform::SetCommandLine(3, argv);
  EXPECT_EQ(RvParamCount(), 2);
  EXPECT_EQ(Str(RvParamStrA(1)), "-FPS");
  EXPECT_EQ(Str(RvParamStrA(2)), Cp("日本"));
  EXPECT_EQ(Str(RvParamStrW(2)), u"日本");
  // Index 0 gives the path of the running program, not the "prog" set above, and RvParamCount
  // leaves it out. An index past the last argument gives an empty text.
  EXPECT_EQ(Str(RvParamStrA(0)), Cp(exe));
  EXPECT_TRUE(RvParamStrA(3).IsEmpty());
  platform::SetCommandLine(1, argv);
}

TEST(Rvsys, MemoryIsClampedNeverNegative) {
  struct Case {
    unsigned long long bytes;
    int value;
  };
  // A plain cast to int would keep the low 32 bits: 2^32 + 5 would become 5, and INT_MAX + 1 would
  // turn negative. Anything above INT_MAX must give INT_MAX instead.
  for (const Case& c : {Case{0, 0}, Case{4096, 4096}, Case{INT_MAX, INT_MAX},
                        Case{1ull + INT_MAX, INT_MAX}, Case{1ull << 32, INT_MAX},
                        Case{(1ull << 32) + 5, INT_MAX}, Case{1ull << 47, INT_MAX},
                        Case{~0ull, INT_MAX}}) {
    EXPECT_EQ(rvsys::ClampToInt(c.bytes), c.value) << c.bytes;
  }
  EXPECT_GT(RvTotalPhysicalMemory(), 0);
  EXPECT_GT(RvAvailPhysicalMemory(), 0);
  EXPECT_LE(RvAvailPhysicalMemory(), RvTotalPhysicalMemory());
  // The game warns below 64 MiB of address space; a 64-bit process has plenty.
  if (platform::QueryMemoryStatus().available_virtual > INT_MAX) {
    EXPECT_EQ(RvTotalVirtualMemory(), INT_MAX);
    EXPECT_EQ(RvAvailVirtualMemory(), INT_MAX);
  }
}

TEST(Rvsys, ColorrefSwapsRedAndBlue) {
  // The lowest and third bytes change places and the middle one stays. Bits above the low 24 are
  // dropped, so a round trip restores only values up to 0xFFFFFF.
  EXPECT_EQ(DWORD2COLORREF(0x123456ul), 0x563412ul);
  EXPECT_EQ(DWORD2COLORREF(0xFF000000ul), 0ul);
  EXPECT_EQ(DWORD2COLORREF(0xFFFFFFFF00ABCDEFul), 0xEFCDABul);
  EXPECT_EQ(COLORREF2DWORD(0x563412ul), 0x123456ul);
  for (unsigned long v : {0ul, 0xFFul, 0xFF00ul, 0xFF0000ul, 0xA1B2C3ul}) {
    EXPECT_EQ(COLORREF2DWORD(DWORD2COLORREF(v)), v);
  }
}

TEST(Rvsys, FileExecHandsTheFileToTheOpenerInItsFolder) {
  testsupport::Tempfolder dir;
  testsupport::Openerstub opener;
  dir.Write("docs/表.txt");
  const std::string file = Cp(dir.path()) + "\\docs\\" + Cp("表.txt");
  EXPECT_TRUE(RvFileExecA(nullptr, A(file)));
  char real[4096];
  ASSERT_TRUE(::realpath((dir.path() + "/docs").c_str(), real));
  std::vector<std::string> rec = opener.Recorded();
  ASSERT_EQ(rec.size(), 3u);
  // The opener receives the path in UTF-8 with '/' separators, converted from code page 932, and
  // runs in the file's own folder, which is compared in resolved form.
  EXPECT_EQ(rec[1], dir.path() + "/docs/表.txt");
  EXPECT_EQ(rec[2], real);

  opener.Forget();
  EXPECT_TRUE(RvFileExecW(nullptr, W(file)));
  EXPECT_EQ(opener.Recorded().size(), 3u);

  EXPECT_FALSE(RvFileExecA(nullptr, RvString()));
  EXPECT_FALSE(RvFileExecW(nullptr, RvWideStr()));
  EXPECT_FALSE(RvFileExecA(nullptr, A(Cp(dir.path()) + "\\missing.txt")));
  opener.Exit(3);
  EXPECT_FALSE(RvFileExecA(nullptr, A(file)));
  // The opener's exit status 3 is not passed on; ShellOpen reports this failure as 31, and
  // RvFileExecA as false.
  EXPECT_EQ(rvsys::ShellOpen(dir.path() + "/docs/表.txt", ""), 31);
}

}  // namespace
