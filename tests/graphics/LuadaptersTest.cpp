// The class-library stream forms of the picture readers and the PNG writer
// give what the RvStream forms give, and leave the TStream to the caller.
#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/Lubmp.h"
#include "graphics/Lujpeg.h"
#include "graphics/Lupng.h"
#include "graphics/Luzbm.h"
#include "support/BmpFixture.h"
#include "support/JpegFixture.h"
#include "support/PictureStreams.h"
#include "support/PngFixture.h"

namespace {

using testpic::Bytes;
using testpic::Owned;

// Wraps the file in a memory stream and that in a TStream, runs load on it and returns the first
// bytes of the decoded picture. The caller gives the size because load reports none here.
template <class Load>
Bytes Through(const Bytes& file, size_t bytes, Load load) {
  RvMemoryStream memory(file.data(), static_cast<int>(file.size()));
  Rv2TStream stream(&memory);
  unsigned char* p = nullptr;
  EXPECT_TRUE(load(static_cast<TStream*>(&stream), &p));
  Owned guard(p);
  // A null picture becomes an empty vector, so a failed load is reported by the expectation above
  // instead of a read through null.
  return p ? Bytes(p, p + bytes) : Bytes{};
}

TEST(PictureAdapters, TStreamFormsDecodeAsTheRvStreamForms) {
  testpng::Spec png;
  png.width = 7;
  png.height = 3;
  png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  const Bytes pngFile = testpng::Make(png);
  const Bytes jpegFile = testjpeg::Make({9, 5, 3, false, 0, 90});
  testbmp::Spec bmp;
  bmp.width = 6;
  bmp.height = 2;
  bmp.bitCount = 8;
  const Bytes bmpFile = testbmp::Make(bmp);
  const Bytes key = testzbm::Key();
  // 2 * 2 pixels of 3 bytes make the 12 bytes of picture data.
  const Bytes zbmFile = testzbm::Make(2, 2, Bytes(12, 0x31), key);

  // All the loaders below write their size here; the comparisons use the known sizes instead.
  int w = 0, h = 0;
  // The counterpart of Through: the same steps with the file as an RvStream.
  const auto direct = [&](const Bytes& file, size_t bytes, auto load) {
    auto s = testpic::StreamOf(file);
    unsigned char* p = nullptr;
    EXPECT_TRUE(load(static_cast<RvStream*>(s.get()), &p));
    Owned guard(p);
    return p ? Bytes(p, p + bytes) : Bytes{};
  };
  // The stream parameter is generic, so one lambda serves both helpers, and the static type of the
  // pointer picks the overload under test.
  const auto png4 = [&](auto* s, unsigned char** p) { return LoadPng(s, p, &w, &h, pf32_8888); };
  const auto pngWM = [&](auto* s, unsigned char** p) { return LoadPngWhiteMat(s, p, &w, &h, pf32_8888); };
  const auto jpeg = [&](auto* s, unsigned char** p) { return LoadJpeg(s, p, &w, &h, pf24_888); };
  const auto bmp3 = [&](auto* s, unsigned char** p) { return LoadBmp(s, p, &w, &h, pf24_888); };
  const auto grey = [&](auto* s, unsigned char** p) { return LoadAlpha(s, p, &w, &h); };
  const auto indices = [&](auto* s, unsigned char** p) { return LoadPalette(s, nullptr, p, &w, &h); };
  const auto zbm = [&](auto* s, unsigned char** p) { return LoadZbm(s, p, &w, &h, pf24_888, key.data()); };
  // The byte counts are width * height * bytes per pixel: 4 for pf32_8888, 3 for pf24_888, and 1
  // for grey values and palette indices.
  EXPECT_EQ(Through(pngFile, 7 * 3 * 4, png4), direct(pngFile, 7 * 3 * 4, png4));
  EXPECT_EQ(Through(pngFile, 7 * 3 * 4, pngWM), direct(pngFile, 7 * 3 * 4, pngWM));
  EXPECT_EQ(Through(jpegFile, 9 * 5 * 3, jpeg), direct(jpegFile, 9 * 5 * 3, jpeg));
  EXPECT_EQ(Through(bmpFile, 6 * 2 * 3, bmp3), direct(bmpFile, 6 * 2 * 3, bmp3));
  EXPECT_EQ(Through(bmpFile, 6 * 2, grey), direct(bmpFile, 6 * 2, grey));
  EXPECT_EQ(Through(bmpFile, 6 * 2, indices), direct(bmpFile, 6 * 2, indices));
  EXPECT_EQ(Through(zbmFile, 2 * 2 * 3, zbm), direct(zbmFile, 2 * 2 * 3, zbm));

  // A fresh stream is used so that the channel check reads from the start of the file.
  RvMemoryStream memory(pngFile.data(), static_cast<int>(pngFile.size()));
  Rv2TStream stream(&memory);
  EXPECT_EQ(ChkChannelPng(static_cast<TStream*>(&stream)), 4);
}

TEST(PictureAdapters, SavePngThroughATStream) {
  const Bytes pixels(4 * 4 * 3, 0x77), alpha(4 * 4, 0x80);
  RvMemoryStream memory;
  Rv2TStream stream(&memory);
  // SavePng takes pointers to non-const data, hence the casts.
  ASSERT_TRUE(SavePng(static_cast<TStream*>(&stream), const_cast<unsigned char*>(pixels.data()),
                      const_cast<unsigned char*>(alpha.data()), 4, 4, pf24_888));
  testpng::Reference ref;
  ASSERT_TRUE(testpng::ReadReference(testpic::Contents(memory), ref));
  // The first pixel is enough, as every colour byte is 0x77 and every alpha value 0x80.
  EXPECT_EQ(ref.bgra[0], 0x77);
  EXPECT_EQ(ref.bgra[3], 0x80);
  // The stream still serves the caller after the first save; this is the form without an alpha
  // plane.
  EXPECT_TRUE(SavePng(static_cast<TStream*>(&stream), nullptr, 4, 4, pf24_888));
}

}  // namespace
