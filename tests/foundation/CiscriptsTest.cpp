// The checks that `make test` runs around the builds, each over a small
// made-up build: the dependency check, the benchmark smoke run and the fuzz
// summary must fail, and say what failed, exactly when they should.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/Tempfolder.h"
#include "support/Toolrun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::ToolOutcome;

// The source tree, above tests/data.
fs::path Root() {
  // Each parent_path drops one part, first data and then tests. The macro must not end in a slash,
  // or the first call would remove only that.
  return fs::path(VN_TEST_DATA_DIR).parent_path().parent_path();
}

fs::path Script(const std::string& name) {
  return Root() / "tools" / name;
}

// Writes a file, making the folders on the way.
void Put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  testsupport::WriteText(path, text);
}

// An executable shell script.
void Program(const std::string& path, const std::string& body) {
  // The file has to be written before its permissions can be set, and without the execute right
  // the scripts under test could not start it.
  Put(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One made-up build and what check-deps must answer. The texts in err need only appear somewhere
// in its error output, so a case with none checks the exit status alone.
struct DepsCase {
  const char* name;
  std::vector<std::string> headers;  // what a compiled file included
  std::string link;                  // the link line after the compiler
  std::string packages;              // the list apart from the tool chain
  int status;
  std::vector<std::string> err;
};

TEST(CheckDeps, EveryHeaderAndLibraryMustComeFromAListedPackage) {
  testsupport::Tempfolder dir;
  dir.Mkdir("run");
  // This header lies in the temporary folder, where no package can own it. The other cases name
  // system headers and expect the owning package in the message, so they depend on what is
  // installed on the machine.
  const std::string outside = dir.Write("local/include/own.h", "");
  const DepsCase cases[] = {
      {"all listed",
       {"/usr/include/png.h", "/usr/include/zlib.h"},
       "-lz",
       "libpng-dev zlib1g-dev",
       0,
       {}},
      {"the tool chain's own headers", {"/usr/include/stdio.h"}, "", "", 0, {}},
      {"a header of an unlisted package",
       {"/usr/include/png.h", "/usr/include/zlib.h"},
       "",
       "zlib1g-dev",
       1,
       {"libpng-dev is not in", "header /usr/include/png.h", "included by tests/x.cpp"}},
      {"a library of an unlisted package",
       {},
       "-lz",
       "libpng-dev",
       1,
       {"zlib1g-dev is not in", "libz.so"}},
      {"a header no package holds",
       {outside},
       "",
       "",
       1,
       {outside + ", which belongs to no Debian package"}},
      {"a library the linker does not find",
       {},
       "-lvn_no_such_library",
       "",
       1,
       {"-lvn_no_such_library"}},
  };
  for (const DepsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's position in the array names its build folder, as in build-0 and build-1, so the
    // files of one case are not seen by the next. This needs c to be a reference into cases, not a
    // copy.
    const std::string build = dir.path() + "/build-" + std::to_string(&c - cases);
    Put(build + "/CMakeCache.txt", "");
    // Written in the form of a compiler's dependency file: the object, a colon, the source, then
    // one header per line with a backslash joining the lines.
    std::string depfile = "tests/x.cpp.o: " + (Root() / "tests/x.cpp").string();
    for (const std::string& h : c.headers) depfile += " \\\n " + h;
    Put(build + "/CMakeFiles/t.dir/x.cpp.o.d", depfile + "\n");
    Put(build + "/CMakeFiles/t.dir/link.txt", "/usr/bin/c++ -O2 x.cpp.o -o t " + c.link + "\n");
    const std::string list = dir.path() + "/list";
    // Answers --toolchain with build-essential and --packages with one name per line. An empty
    // package list is still valid shell and prints nothing. The script is written anew for each
    // case.
    Program(list, "case \"$1\" in --toolchain) echo build-essential;; --packages) for p in " +
                      c.packages + "; do echo $p; done;; esac\n");

    const ToolOutcome r = testsupport::RunCommand("bash " + Quote(Script("check-deps").string()) +
                                                      " --list " + Quote(list) + " " + Quote(build),
                                                  dir.path() + "/run");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const std::string& text : c.err) EXPECT_TRUE(Has(r.err, text)) << text << " in\n" << r.err;
  }
}

TEST(BenchSmoke, ABenchmarkThatReportsAnErrorFailsTheRunByName) {
  testsupport::Tempfolder dir;
  dir.Mkdir("run");
  // Each writes the JSON report Google Benchmark writes to --benchmark_out.
  const std::string report =
      "for a in \"$@\"; do case \"$a\" in --benchmark_out=*) out=${a#--benchmark_out=};; esac; "
      "done\n";
  // The loop in report finds the argument with the output path and strips the option name from it,
  // leaving the path in out. This program then writes one benchmark without an error there.
  Program(dir.path() + "/bench/bench_good",
          report +
              "printf '{\"benchmarks\": [\\n {\\n \"name\": \"fast\",\\n \"run_name\": \"fast\",\\n"
              " \"iterations\": 5\\n }\\n]}\\n' > \"$out\"\n");
  // The folder is passed rather than a program, so the two programs added later join this one in
  // the second run. The first run has to come before them, as it must succeed.
  const std::string good = dir.path() + "/bench";
  ToolOutcome r = testsupport::RunCommand(
      "bash " + Quote(Script("bench-smoke").string()) + " " + Quote(good), dir.path() + "/run");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "bench_good: 1 benchmarks ran")) << r.out;

  // This program ends with status 0, so its failure can be found only in the report it writes.
  Program(
      dir.path() + "/bench/bench_skips",
      report +
          "printf '{\"benchmarks\": [\\n {\\n \"name\": \"decode/lz4/text\",\\n"
          " \"run_name\": \"decode/lz4/text\",\\n \"error_occurred\": true,\\n"
          " \"error_message\": \"lz4 failed\",\\n \"iterations\": 1\\n }\\n]}\\n' > \"$out\"\n");
  // This one writes no report at all. Its exit status and what it printed before stopping must
  // both reach the error output.
  Program(dir.path() + "/bench/bench_crashes", "echo partial output; exit 3\n");
  r = testsupport::RunCommand("bash " + Quote(Script("bench-smoke").string()) + " " + Quote(good),
                              dir.path() + "/run");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "bench_skips: benchmark decode/lz4/text: lz4 failed")) << r.err;
  EXPECT_TRUE(Has(r.err, "bench_crashes exited with status 3")) << r.err;
  EXPECT_TRUE(Has(r.err, "partial output")) << r.err;
}

TEST(FuzzRun, OneLinePerTargetAndTheLogsOfFailingOnesOnly) {
  testsupport::Tempfolder dir;
  dir.Mkdir("run");
  const std::string build = dir.path() + "/fuzzbuild";
  // A target that ends well and states its count of 1234 in its closing lines.
  Program(build + "/fuzz/fuzz_calm",
          "printf '#1\\tINITED\\n#2\\tpulse\\nDone 1234 runs\\nstat::number_of_executed_units: "
          "1234\\n'\n");
  // This target stops without closing lines, so the 5 inputs expected below can come only from its
  // last progress line. It also leaves a file under the given artifact prefix and exits with 77.
  Program(build + "/fuzz/fuzz_breaks",
          "for a in \"$@\"; do case \"$a\" in -artifact_prefix=*) p=${a#-artifact_prefix=};; esac; "
          "done\n"
          "printf '#5\\tNEW cov: 9\\n==1==ERROR: AddressSanitizer: heap-buffer-overflow\\n'\n"
          "echo x > \"${p}crash-1\"; exit 77\n");
  const ToolOutcome r = testsupport::RunCommand(
      "bash " + Quote(Script("fuzz-run").string()) + " " + Quote(build) + " 1",
      dir.path() + "/run");
  // One failing target is enough for status 1, but the summary must still list both.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "fuzz_calm")) << r.out;
  EXPECT_TRUE(Has(r.out, "1234 inputs, 0 crashes\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "5 inputs, 1 crash, exit status 77")) << r.out;
  // The failing target's log without its progress lines; nothing of the other.
  EXPECT_TRUE(Has(r.out, "heap-buffer-overflow")) << r.out;
  EXPECT_FALSE(Has(r.out, "NEW cov")) << r.out;
  // This line was printed by the target that passed, so finding it would mean that its log was
  // shown too.
  EXPECT_FALSE(Has(r.out, "Done 1234 runs")) << r.out;
  EXPECT_TRUE(Has(r.err, "1 of 2 targets failed: fuzz_breaks")) << r.err;
}

}  // namespace
