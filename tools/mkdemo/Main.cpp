// mkdemo: writes the demo game's data, made from formulas and from the
// story's sources, so that no game data needs to be committed. The output
// is the same byte for byte on every run: every file gets one fixed time,
// the encoders run with fixed seeds and serials.
//
//   mkdemo [--story DIR] OUTDIR
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Codepage.h"
#include "tools/mkdemo/Demodata.h"

namespace mkdemo {

bool WriteFile(const fs::path& file, const void* bytes, std::size_t size) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    std::fprintf(stderr, "mkdemo: cannot write %s\n", file.string().c_str());
    return false;
  }
  return true;
}

bool WriteFile(const fs::path& file, const std::string& bytes) {
  return WriteFile(file, bytes.data(), bytes.size());
}

std::string Cp932(const std::string& utf8) {
  return platform::Utf8ToCp932(utf8).value_or(std::string());
}

}  // namespace mkdemo

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: mkdemo [--story DIR] OUTDIR\n"
    "  writes the demo game's data folders into OUTDIR: Trial_Pak, TrScr_Pak,\n"
    "  EvSE_Pak, EvBG_Pak, EvCG_Pak, Voice/ev00000_Pak, BGM and Movie\n"
    "  (the story's sources are DIR/*.vs; by default the ones it was built with)\n";

// 2003-01-01 00:00:00 UTC: the time every file gets, so that the archives
// made from them are the same on every build.
constexpr std::time_t kFileTime = 1041379200;

bool FixTimes(const fs::path& root) {
  const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (::utimensat(AT_FDCWD, it->path().c_str(), times, 0) != 0) {
      std::fprintf(stderr, "mkdemo: cannot set the time of %s\n", it->path().c_str());
      return false;
    }
  }
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  std::string story = MKDEMO_STORY_DIR;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("mkdemo %s\n", VN_TOOLS_VERSION);
      return 0;
    }
    if (a == "--story" && i + 1 < argc) {
      story = argv[++i];
    } else if (out.empty() && !a.empty() && a[0] != '-') {
      out = a;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const fs::path root(out);
  // A fresh folder: nothing of an earlier run may reach the archives.
  std::error_code error;
  fs::remove_all(root, error);
  fs::create_directories(root, error);
  if (error) {
    std::fprintf(stderr, "mkdemo: cannot make %s: %s\n", out.c_str(), error.message().c_str());
    return 1;
  }
  const bool ok = mkdemo::WritePictures(root) && mkdemo::WriteSounds(root) &&
                  mkdemo::WriteMovie(root) && mkdemo::WriteStory(root, story) &&
                  mkdemo::WriteTables(root) && FixTimes(root);
  return ok ? 0 : 1;
}
