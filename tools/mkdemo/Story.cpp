// The story: its scrasm sources assembled into TrScr_Pak (the scripts and
// the scene table) and Trial_Pak/SpeakTbl.csv.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/mkdemo/Demodata.h"
#include "tools/scrasm/Assembler.h"

namespace mkdemo {

bool WriteStory(const fs::path& root, const fs::path& storyFolder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(storyFolder, error))
    if (entry.path().extension() == ".vs") files.push_back(entry.path());
  if (error || files.empty()) {
    std::fprintf(stderr, "mkdemo: no story sources (*.vs) in %s\n", storyFolder.c_str());
    return false;
  }
  // By name, so that the scripts are made in the same order everywhere.
  std::sort(files.begin(), files.end());
  std::vector<scrasm::Source> sources;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
      std::fprintf(stderr, "mkdemo: cannot read %s\n", file.c_str());
      return false;
    }
    sources.push_back({file.filename().string(), text.str()});
  }
  const scrasm::Result result = scrasm::Assemble(sources);
  for (const scrasm::Diagnostic& d : result.diagnostics)
    std::fprintf(stderr, "mkdemo: %s\n", d.Format().c_str());
  if (!result.ok) return false;
  // The story of the demo is written to pass without a warning.
  if (!result.diagnostics.empty()) return false;
  std::string why;
  if (!scrasm::WriteOutput(result.output, root.string(), &why)) {
    std::fprintf(stderr, "mkdemo: %s\n", why.c_str());
    return false;
  }
  return true;
}

}  // namespace mkdemo
