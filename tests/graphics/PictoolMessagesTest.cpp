// What an author reads from the picture tool: for each kind of picture and
// each way a run can go, the exit status and the messages on either output,
// from the program built beside this test.
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/BmpFixture.h"
#include "support/Files.h"
#include "support/JpegFixture.h"
#include "support/PngFixture.h"
#include "support/Tempfolder.h"
#include "support/Toolrun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;

// Rows of the table are aggregates. The two file lists at the end have defaults, so a row can stop
// after err, but a row that names files to be left has to write an empty absent list first.
struct Case {
  const char* name;
  std::string args;  // "@" stands for the test's folder
  int status;
  // Matched as a substring, so a text that ends in a newline also pins the end of the value:
  // "width 8\n" does not match a line saying "width 80".
  std::vector<std::string> out;           // each must appear on the standard output
  std::vector<std::string> err;           // each must appear on the standard error output
  std::vector<std::string> absent = {};   // files the run must not leave
  std::vector<std::string> present = {};  // files it must leave
};

class PictoolMessages : public testing::Test {
 protected:
  // Makes one small file for each kind of picture and each kind of damage. The rows of the table
  // refer to these files by name, so a renamed file needs its rows changed too.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testsupport::ToolPath("pictool")));
    // The assertion returns from this lambda only, so SetUp goes on to the next file. The fatal
    // failure still counts, and gtest then skips the test body.
    auto put = [&](const std::string& name, const std::vector<unsigned char>& bytes) {
      ASSERT_FALSE(bytes.empty()) << name;
      testsupport::WriteText(dir.path() + "/" + name, std::string(bytes.begin(), bytes.end()));
    };
    // A palette picture gets as many entries as its depth can index: 1 << 4 is 16 and 1 << 8 is
    // 256. The other colour types get none.
    auto png = [](int type, int depth, bool trns = false) {
      testpng::Spec s;
      s.width = 8;
      s.height = 4;
      s.colorType = type;
      s.bitDepth = depth;
      s.paletteSize = type == PNG_COLOR_TYPE_PALETTE ? 1 << depth : 0;
      s.trns = trns;
      return testpng::Make(s);
    };
    const testpng::Bytes rgb = png(PNG_COLOR_TYPE_RGB, 8);
    put("rgb.png", rgb);
    put("grey.png", png(PNG_COLOR_TYPE_GRAY, 8));
    put("pal4.png", png(PNG_COLOR_TYPE_PALETTE, 4));
    put("paltrns.png", png(PNG_COLOR_TYPE_PALETTE, 8, true));
    put("rgbtrns.png", png(PNG_COLOR_TYPE_RGB, 8, true));
    put("rgba16.png", png(PNG_COLOR_TYPE_RGB_ALPHA, 16));
    // Both damaged files derive from the picture written as rgb.png, which the table expects to be
    // accepted, so the damage alone accounts for their refusal.
    put("crc.png", testpng::WithFlippedCrc(rgb, "IDAT"));
    put("cut.png", testpng::CutInside(rgb, "IDAT"));

    // The change runs after the common 8 x 4 size is set, so it can override that size, as the
    // top-down picture does with its height of -4.
    auto bmp = [](auto change) {
      testbmp::Spec s;
      s.width = 8;
      s.height = 4;
      change(s);
      return testbmp::Make(s);
    };
    put("pal8.bmp", bmp([](testbmp::Spec& s) { s.bitCount = 8; }));
    put("rle.bmp", bmp([](testbmp::Spec& s) { s.bitCount = 8, s.compression = 1; }));
    put("b32.bmp", bmp([](testbmp::Spec& s) { s.bitCount = 32; }));
    put("os2.bmp", bmp([](testbmp::Spec& s) { s.headerSize = 12; }));
    put("topdown.bmp", bmp([](testbmp::Spec& s) { s.height = -4; }));
    // The header still promises four rows while the data holds one.
    put("cutrows.bmp", bmp([](testbmp::Spec& s) { s.rows = 1; }));

    const testjpeg::Bytes colour = testjpeg::Make({16, 8, 3, false, 0, 90});
    put("colour.jpg", colour);
    put("cmyk.jpg", testjpeg::Make({16, 8, 4, false, 0, 90}));
    // The first component's sampling factors zeroed in the frame header.
    testjpeg::Bytes sampling = colour;
    // Searches for the baseline frame marker FF C0. From it, two bytes of length, one of
    // precision, four of size and one of component count put the first component's id at +10 and
    // its sampling byte at +11. The bound keeps that index inside the file, and the break limits
    // the change to the first match.
    for (size_t i = 0; i + 12 < sampling.size(); ++i)
      if (sampling[i] == 0xFF && sampling[i + 1] == 0xC0) {
        sampling[i + 11] = 0x00;
        break;
      }
    put("sampling.jpg", sampling);
    testsupport::WriteText(dir.path() + "/text.jpg", "hello, not a picture");
    testsupport::WriteText(dir.path() + "/notes.txt", "words");

    // The picture is packed with the same key that goes into key.bin, so the two files must be
    // made from one table. Its pixels are 4 * 2 * 3 = 24 bytes of one value.
    const std::vector<unsigned char> key = testzbm::Key();
    put("key.bin", key);
    put("pic.lzh", testzbm::Make(4, 2, std::vector<unsigned char>(4 * 2 * 3, 0x80), key));
    // A folder with a picture's extension, so that the name alone cannot decide what the tool says
    // of it.
    dir.Mkdir("folder.png");
    dir.Mkdir("run");
  }

  // Splits the arguments at white space first and only then puts the folder in place of "@", so a
  // folder path with spaces stays one argument. Each word is quoted separately, and empty
  // arguments give an empty command line.
  testsupport::ToolOutcome Run(const std::string& args) {
    std::string expanded;
    std::istringstream words(args);
    for (std::string w; words >> w;) {
      std::size_t at;
      while ((at = w.find('@')) != std::string::npos) w.replace(at, 1, dir.path());
      expanded += " " + Quote(w);
    }
    // The tool works in a subfolder made by SetUp, apart from the pictures.
    return testsupport::RunTool("pictool", expanded, dir.path() + "/run");
  }

  testsupport::Tempfolder dir;
};

// Every row is a separate run of the tool, but all rows share one folder. Refused runs write to
// o.png, which must stay absent, so a run that succeeds needs another output name, as t.png and
// out.bmp have.
TEST_F(PictoolMessages, EachRunSaysWhatThePictureIsOrWhyItIsRefused) {
  const std::string kind = "not a kind the game's loaders take: ";
  // Expected texts begin at or after the file's own name, since the folder in front of it belongs
  // to the test run.
  const Case cases[] = {
      {"no arguments show the usage", "", 2, {}, {"usage: pictool topng"}},
      {"unknown command", "frob @/rgb.png", 2, {}, {"unknown command 'frob'"}},
      {"topng without its output", "topng @/rgb.png", 2, {}, {"topng needs IN and OUT.png"}},
      {"no such file", "info @/missing.png", 1, {}, {"missing.png': no such file"}},
      {"a folder", "info @/folder.png", 1, {}, {"folder.png': not a file"}},
      {"not a picture", "info @/notes.txt", 1, {}, {"not a picture the game reads"}},
      {"ZBM without its key", "info @/pic.lzh", 1, {}, {"give its key table with --zbm-key"}},
      {"greyscale PNG", "topng @/grey.png @/o.png", 1, {}, {kind + "a greyscale PNG"}, {"o.png"}},
      {"4-bit palette PNG", "info @/pal4.png", 1, {}, {kind + "a palette PNG of 4 bits a pixel"}},
      {"RLE BMP", "info @/rle.bmp", 1, {}, {kind + "an RLE BMP"}},
      {"32-bit BMP", "info @/b32.bmp", 1, {}, {kind + "a 32-bit BMP"}},
      {"OS/2 BMP", "info @/os2.bmp", 1, {}, {kind + "a BMP with a 12-byte header"}},
      {"top-down BMP", "info @/topdown.bmp", 1, {}, {kind + "a top-down BMP"}},
      {"CMYK JPEG", "info @/cmyk.jpg", 1, {}, {kind + "a CMYK JPEG"}},
      {"PNG with a broken CRC: libpng's reason",
       "info @/crc.png",
       1,
       {},
       {"damaged: IDAT: CRC error"}},
      {"PNG cut short",
       "topng @/cut.png @/o.png",
       1,
       {},
       {"damaged: the file ends early"},
       {"o.png"}},
      {"BMP cut short", "info @/cutrows.bmp", 1, {}, {"damaged: the file ends inside its rows"}},
      {"JPEG with bad sampling: libjpeg's reason",
       "info @/sampling.jpg",
       1,
       {},
       {"damaged: Bogus sampling factors"}},
      {"text named .jpg", "info @/text.jpg", 1, {}, {"damaged: not a JPEG file"}},
      {"RGB PNG",
       "info @/rgb.png",
       0,
       {"kind PNG RGB\n", "bit depth 8\n", "width 8\n", "height 4\n", "alpha no\n",
        "transparency none dropped"},
       {}},
      {"16-bit PNG with alpha",
       "info @/rgba16.png",
       0,
       {"kind PNG RGB with alpha\n", "bit depth 16\n", "alpha yes"},
       {}},
      {"palette transparency is dropped",
       "info @/paltrns.png",
       0,
       {"kind PNG palette\n", "transparency dropped: palette transparency"},
       {}},
      {"a transparent colour is dropped",
       "info @/rgbtrns.png",
       0,
       {"transparency dropped: a transparent colour"},
       {}},
      {"8-bit BMP", "info @/pal8.bmp", 0, {"kind BMP 8-bit palette\n", "bit depth 8\n"}, {}},
      {"JPEG", "info @/colour.jpg", 0, {"kind JPEG colour\n", "bit depth 8\n", "width 16\n"}, {}},
      {"ZBM",
       "info @/pic.lzh --zbm-key @/key.bin",
       0,
       {"kind ZBM\n", "bit depth 24\n", "width 4\n"},
       {}},
      {"topng warns of dropped palette transparency",
       "topng @/paltrns.png @/t.png",
       0,
       {},
       {"warning: ", "has palette transparency (tRNS chunk), which the game's loaders drop"},
       {},
       {"t.png"}},
      {"topng warns of an output not named .png",
       "topng @/rgb.png @/out.bmp",
       0,
       {},
       {"warning: ", "out.bmp' does not end in .png"},
       {},
       {"out.bmp"}},
  };
  // The checks do not stop the loop, so one run of the test reports every row that fails, each
  // under its name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::ToolOutcome r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& text : c.out)
      EXPECT_NE(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
    for (const std::string& text : c.err)
      EXPECT_NE(r.err.find(text), std::string::npos) << text << " in\n" << r.err;
    // A success for which no warning is listed must be silent on the error output. Rows that
    // expect a warning are left out here.
    if (c.status == 0 && c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
    // Only status 1 promises a single line with the tool's name in front; usage errors, status 2,
    // are free to print more.
    if (c.status == 1) {
      EXPECT_EQ(r.err.rfind("pictool: ", 0), 0u) << r.err;
      // The first newline must be the last character, so there is exactly one line and it is
      // ended. On empty output both sides wrap to the same value and agree, so it is the prefix
      // check above that catches a missing message.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    for (const std::string& f : c.absent) EXPECT_FALSE(fs::exists(dir.path() + "/" + f)) << f;
    for (const std::string& f : c.present) EXPECT_TRUE(fs::exists(dir.path() + "/" + f)) << f;
  }
}

}  // namespace
