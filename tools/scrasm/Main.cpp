// scrasm: assembles story sources into the game's compiled scripts, scene
// table and speaker table, and lists compiled scripts.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/scrasm/Assembler.h"
#include "tools/scrasm/Dump.h"

namespace {

const char kHelp[] =
    R"(scrasm - the story script assembler

Usage:
  scrasm -o OUT FILE...
      Assembles the sources (UTF-8) and writes OUT/TrScr_Pak/scr%05d.jvx,
      OUT/TrScr_Pak/Scene.tbl and OUT/Trial_Pak/SpeakTbl.csv. Nothing is
      written when a source has an error.
  scrasm dump FILE.jvx
      Lists the blocks, instructions, call entries and texts of a compiled
      script.
)";

// Binary mode keeps the bytes as stored; newline translation on some platforms would shift the
// offsets inside a .jvx file. An empty file is read successfully as an empty string.
bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Reads every source before assembling, so one unreadable file stops the run with nothing written.
int Assemble(const std::string& folder, const std::vector<std::string>& files) {
  std::vector<scrasm::Source> sources;
  for (const std::string& f : files) {
    scrasm::Source s{f, {}};
    if (!ReadFile(f, s.text)) {
      std::fprintf(stderr, "%s: cannot be read\n", f.c_str());
      return 1;
    }
    sources.push_back(std::move(s));
  }
  const scrasm::Result result = scrasm::Assemble(sources);
  // Printed before the result is tested, because a successful run can still carry warnings.
  for (const scrasm::Diagnostic& d : result.diagnostics) {
    std::fprintf(stderr, "%s\n", d.Format().c_str());
  }
  if (!result.ok) return 1;
  std::string error;
  if (!scrasm::WriteOutput(result.output, folder, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Dump(const std::string& path) {
  std::string bytes;
  if (!ReadFile(path, bytes)) {
    std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
    return 1;
  }
  std::string listing;
  const bool ok =
      scrasm::DumpScript(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), listing);
  // The listing goes out even for a damaged script, as it shows how far decoding came. The verdict
  // goes to stderr and so stays out of a redirected listing.
  std::fputs(listing.c_str(), stdout);
  if (!ok) std::fprintf(stderr, "%s: damaged script\n", path.c_str());
  return ok ? 0 : 1;
}

}  // namespace

// Exit codes are 0 for success, 1 for a failed run and 2 for wrong usage. "scrasm -o OUT" without
// a file is wrong usage, since at least three arguments are needed.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "dump") return Dump(args[1]);
  if (args.size() >= 3 && args[0] == "-o") {
    return Assemble(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  const bool asked = args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
  std::fputs(kHelp, asked ? stdout : stderr);
  return asked ? 0 : 2;
}
