/*
 * Loads the FFmpeg libraries at run time into a table of function pointers. With the built names,
 * the listed pointers must be set and one is called to prove it works. With one name replaced,
 * loading must fail with a message naming that library.
 */
#include "platform/Movielib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::MovieLibSonames;

TEST(MovielibTest, LoadsTheBuiltVersionsWithEveryFunction) {
  std::string why;
  const platform::MovieLib* lib = platform::LoadMovieLib(&why);
  ASSERT_NE(lib, nullptr) << why;
  EXPECT_EQ(lib, platform::LoadMovieLib());
// Expanded once per listed function, so one added to the list is checked here too.
#define VN_EXPECT_SET(libname, fn) EXPECT_NE(lib->fn, nullptr) << #fn;
  VN_MOVIE_LIB_FUNCTIONS(VN_EXPECT_SET)
#undef VN_EXPECT_SET
  // The table calls the libraries the headers describe.
  const AVRational ms{1, 1000};
  const AVRational us{1, 1000000};
  EXPECT_EQ(lib->av_rescale_q(1500, ms, us), 1500000);
  // Slot 4 is libavformat, which is why the next test expects av_read_frame to be missed there.
  const MovieLibSonames& names = platform::BuiltMovieLibSonames();
  EXPECT_EQ(std::string(names[4]), "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR));
}

TEST(MovielibTest, AMissingOrWrongLibraryIsNamed) {
  struct Case {
    int index;
    const char* soname;
    const char* expected;
  };
  const Case cases[] = {
      {4, "libveldatrial-missing.so.1", "FFmpeg is not available: libveldatrial-missing.so.1"},
      {0, "libveldatrial-missing.so.1", "FFmpeg is not available: libveldatrial-missing.so.1"},
      // A library that opens but is not the one expected.
      {4, "libm.so.6", "FFmpeg is not usable: libm.so.6 has no av_read_frame"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case leaves just one name wrong.
    MovieLibSonames names = platform::BuiltMovieLibSonames();
    names[c.index] = c.soname;
    platform::MovieLib lib;
    std::string why;
    EXPECT_FALSE(platform::LoadMovieLibFrom(names, lib, &why)) << c.soname;
    EXPECT_NE(why.find(c.expected), std::string::npos) << why;
  }
}

}  // namespace
