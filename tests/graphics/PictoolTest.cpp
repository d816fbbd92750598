// The picture tool over the public PNG suite: every picture the loaders
// accept comes out as a PNG with the same pixels, every other one is refused
// with a message and leaves nothing behind.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/PngFixture.h"
#include "support/Tempfolder.h"
#include "support/Toolrun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;

// Unsigned bytes are needed because the header fields and samples are compared as numbers from 0
// to 255.
testpng::Bytes Bytes(const fs::path& p) {
  const std::string text = testsupport::ReadText(p);
  return testpng::Bytes(text.begin(), text.end());
}

// The rule the tool is held to: RGB with or without alpha at any depth, palettes at 8 bits only,
// and no greyscale. It must change together with what the loaders accept.
bool Accepted(int colorType, int bitDepth) {
  return colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA ||
         (colorType == PNG_COLOR_TYPE_PALETTE && bitDepth == 8);
}

TEST(Pictool, WritesEveryAcceptedSuitePictureAndRefusesTheRest) {
  ASSERT_TRUE(fs::exists(testsupport::ToolPath("pictool")));
  testsupport::Tempfolder dir;
  int accepted = 0;
  for (const auto& entry : fs::directory_iterator(VN_TEST_DATA_DIR "/pngsuite")) {
    if (entry.path().extension() != ".png") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const testpng::Bytes file = Bytes(entry.path());
    // The signature takes 8 bytes and the IHDR chunk 25, 33 in all. Bit depth lies at 8 + 4 + 4 +
    // 4 + 4 = 24, after the chunk's length and type, the width and the height, and colour type
    // follows at 25.
    ASSERT_GT(file.size(), 33u);
    const int bitDepth = file[24];
    const int colorType = file[25];
    const fs::path out = fs::path(dir.path()) / "out.png";
    // All pictures share one output name. A file left by the previous picture would make a refusal
    // look as if it had written something.
    fs::remove(out);

    const auto run = testsupport::RunTool(
        "pictool", "topng " + Quote(entry.path().string()) + " " + Quote(out.string()), dir.path());
    if (!Accepted(colorType, bitDepth)) {
      EXPECT_EQ(run.status, 1);
      EXPECT_FALSE(run.err.empty());
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ++accepted;
    ASSERT_EQ(run.status, 0) << run.err;
    testpng::Reference original, written;
    ASSERT_TRUE(testpng::ReadReference(file, original));
    ASSERT_TRUE(testpng::ReadReference(Bytes(out), written));
    ASSERT_EQ(written.width, original.width);
    ASSERT_EQ(written.height, original.height);
    // The loop below indexes both arrays by the original's size, so a difference in size has to
    // stop the test first.
    ASSERT_EQ(written.bgra.size(), original.bgra.size());
    // 16-bit samples keep their high byte, within one of libpng's rounding.
    const int tolerance = bitDepth == 16 ? 1 : 0;
    // Keeps the largest difference, so a bad picture gives one failure instead of one for each
    // byte.
    int worst = 0;
    for (size_t i = 0; i < original.bgra.size(); ++i)
      worst = std::max(worst, std::abs(int{written.bgra[i]} - int{original.bgra[i]}));
    EXPECT_LE(worst, tolerance);

    const auto info = testsupport::RunTool("pictool", "info " + Quote(entry.path().string()), dir.path());
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find(std::to_string(original.width)), std::string::npos) << info.out;
  }
  // Fails if suite pictures go missing; with an empty folder the loop would otherwise pass without
  // checking anything.
  EXPECT_EQ(accepted, 30);
}

// Status 2 means the command line was wrong, status 1 that the file was. The junk file has a
// proper .png name, so it is its content that gets it refused.
TEST(Pictool, UsageErrorsAndUnreadableFilesExitNonZero) {
  testsupport::Tempfolder dir;
  EXPECT_EQ(testsupport::RunTool("pictool", "", dir.path()).status, 2);
  EXPECT_EQ(testsupport::RunTool("pictool", "topng", dir.path()).status, 2);
  const std::string junk = dir.Write("junk.png", "not a picture");
  const auto run =
      testsupport::RunTool("pictool", "topng " + Quote(junk) + " " + Quote(dir.path() + "/o.png"), dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(run.err.empty());
  EXPECT_EQ(testsupport::RunTool("pictool", "info " + Quote(dir.path() + "/missing.png"), dir.path()).status, 1);
}

}  // namespace
