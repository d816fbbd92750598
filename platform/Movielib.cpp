#include "platform/Movielib.h"

#include <dlfcn.h>

namespace platform {
namespace {

#define VN_STR2(x) #x
#define VN_STR(x) VN_STR2(x)

// The order of MovieLibSonames: lowest first, so that each library finds
// what it needs already loaded.
constexpr MovieLibSonames kSonames = {
    "libavutil.so." VN_STR(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." VN_STR(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." VN_STR(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." VN_STR(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." VN_STR(LIBAVFORMAT_VERSION_MAJOR),
};
enum LibIndex { avutil, swresample, swscale, avcodec, avformat };

struct Loaded {
  MovieLib lib;
  bool ok = false;
  std::string why;
};

}  // namespace

bool LoadMovieLibFrom(const MovieLibSonames& sonames, MovieLib& lib, std::string* why) {
  void* handles[kMovieLibCount] = {};
  for (int i = 0; i < kMovieLibCount; ++i) {
    // RTLD_LOCAL keeps FFmpeg's symbols out of the global namespace; the
    // libraries find each other through their own dependencies. The handles
    // are never closed: FFmpeg keeps process-wide state, and a movie may be
    // played again at any time.
    handles[i] = dlopen(sonames[i], RTLD_NOW | RTLD_LOCAL);
    if (handles[i] == nullptr) {
      const char* e = dlerror();
      if (why != nullptr) {
        *why = std::string("FFmpeg is not available: ") + (e != nullptr ? e : sonames[i]);
      }
      return false;
    }
  }
#define VN_MOVIE_LIB_LOOKUP(libname, fn)                                                \
  lib.fn = reinterpret_cast<decltype(&::fn)>(dlsym(handles[libname], #fn));             \
  if (lib.fn == nullptr) {                                                              \
    if (why != nullptr) {                                                               \
      *why = std::string("FFmpeg is not usable: ") + sonames[libname] + " has no " #fn; \
    }                                                                                   \
    return false;                                                                       \
  }
  VN_MOVIE_LIB_FUNCTIONS(VN_MOVIE_LIB_LOOKUP)
#undef VN_MOVIE_LIB_LOOKUP
  return true;
}

const MovieLib* LoadMovieLib(std::string* why) {
  static const Loaded loaded = [] {
    Loaded l;
    l.ok = LoadMovieLibFrom(kSonames, l.lib, &l.why);
    return l;
  }();
  if (!loaded.ok) {
    if (why != nullptr) *why = loaded.why;
    return nullptr;
  }
  return &loaded.lib;
}

const MovieLibSonames& BuiltMovieLibSonames() {
  return kSonames;
}

}  // namespace platform
