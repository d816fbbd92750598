// moviegen: makes MPEG movies with frame-index counters for tests, demo data
// and the movie fuzz target's seeds, which are made at build time so that no
// binary is kept in the repository.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Movieenc.h"
#include "platform/Replacefile.h"

namespace {

// Turns a command line into a platform::MovieSpec and hands it to the encoder. main picks the mode
// by its first argument: one movie described by options, or a fixed set of small samples in a
// folder. Both go through Write, which reports a failed encode or store; the cut sample alone is
// encoded in memory so that its bytes can be shortened first. The exit status is 0 for success, 1
// for a failed write and 2 for bad usage.
const char kHelp[] =
    R"(moviegen - makes MPEG movies whose frames show their own index

Usage:
  moviegen movie OUT.mpg [--size WxH] [--frames N] [--fps N] [--bitrate BITS]
                         [--tone SECONDS] [--detail] [--raw]
      One movie: MPEG-1 video in an MPEG program stream with an MPEG audio
      tone as long as the pictures (--tone 0: none), or a raw video stream.
  moviegen seeds DIR
      The seeds of the movie fuzz target, a few small movies.
)";

int Usage() {
  std::fputs(kHelp, stderr);
  return 2;
}

bool Write(const std::string& path, const platform::MovieSpec& spec) {
  std::string why;
  if (platform::WriteMovieFile(path, spec, &why)) return true;
  std::fprintf(stderr, "moviegen: %s: %s\n", path.c_str(), why.c_str());
  return false;
}

int Seeds(const std::string& dir) {
  std::error_code ec;
  // The error is not looked at here: a folder that cannot be made shows as the first failed Write.
  std::filesystem::create_directories(dir, ec);
  platform::MovieSpec sound;
  sound.frames = 8;
  platform::MovieSpec silent;
  silent.frames = 8;
  silent.toneSeconds = 0;
  silent.gopSize = 4;
  silent.bFrames = 0;
  platform::MovieSpec raw;
  raw.frames = 6;
  raw.rawVideo = true;
  platform::MovieSpec mono;
  mono.frames = 5;
  mono.channels = 1;
  mono.sampleRate = 22050;
  mono.toneSeconds = 0.4;
  // The specs are held by reference, so the locals above must outlive this table.
  const struct {
    const char* name;
    const platform::MovieSpec& spec;
  } seeds[] = {{"sound.mpg", sound}, {"silent.mpg", silent}, {"raw.m1v", raw}, {"mono.mpg", mono}};
  for (const auto& seed : seeds) {
    if (!Write(dir + "/" + seed.name, seed.spec)) return 1;
  }
  // A cut one: half of the first.
  const auto bytes = platform::EncodeMovie(sound);
  // The byte count is halved, rounding down, so the stream breaks off without regard to where a
  // picture or packet ends.
  if (!bytes || !platform::ReplaceFileContents(
                    dir + "/cut.mpg", std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                                       bytes->size() / 2))) {
    std::fprintf(stderr, "moviegen: cannot write %s/cut.mpg\n", dir.c_str());
    return 1;
  }
  return 0;
}

int Movie(int argc, char** argv) {
  if (argc < 3) return Usage();
  platform::MovieSpec spec;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but stands last matches no branch below and ends in the usage
    // text.
    const bool hasValue = i + 1 < argc;
    if (arg == "--size" && hasValue) {
      if (std::sscanf(argv[++i], "%dx%d", &spec.width, &spec.height) != 2) return Usage();
    } else if (arg == "--frames" && hasValue) {
      spec.frames = std::atoi(argv[++i]);
    } else if (arg == "--fps" && hasValue) {
      spec.fps = std::atoi(argv[++i]);
    } else if (arg == "--bitrate" && hasValue) {
      spec.videoBitRate = std::atoll(argv[++i]);
    } else if (arg == "--tone" && hasValue) {
      spec.toneSeconds = std::atof(argv[++i]);
    } else if (arg == "--detail") {
      spec.detail = true;
    } else if (arg == "--raw") {
      spec.rawVideo = true;
    } else {
      return Usage();
    }
  }
  return Write(argv[2], spec) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A bare "seeds" falls through to the usage text; a bare "movie" gets there by Movie's own
  // count.
  if (argc >= 3 && std::string(argv[1]) == "seeds") return Seeds(argv[2]);
  if (argc >= 2 && std::string(argv[1]) == "movie") return Movie(argc, argv);
  return Usage();
}
