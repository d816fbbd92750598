// The opening movie: three seconds at the stage's size, each frame showing
// its own index, with a tone throughout (MPEG-1 video and MPEG audio in a
// program stream, from the project's own encoder).
#include <cstdio>
#include <string>

#include "platform/Movieenc.h"
#include "tools/mkdemo/Demodata.h"

namespace mkdemo {

bool WriteMovie(const fs::path& root) {
  std::error_code error;
  fs::create_directories(root / "Movie", error);
  platform::MovieSpec spec;
  spec.width = 1024;
  spec.height = 576;
  spec.fps = 30;
  spec.frames = 90;
  spec.videoBitRate = 1500000;
  spec.toneHz = 523;
  std::string why;
  const fs::path file = root / "Movie" / "VeldaOP.mpg";
  if (error || !platform::WriteMovieFile(file.string(), spec, &why)) {
    std::fprintf(stderr, "mkdemo: cannot make %s: %s\n", file.c_str(),
                 error ? error.message().c_str() : why.c_str());
    return false;
  }
  return true;
}

}  // namespace mkdemo
