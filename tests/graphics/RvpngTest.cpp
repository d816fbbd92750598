/*
 * Checks reading and writing of PNG pictures against three sources of truth: libpng's own reader,
 * pictures generated from a sample function, and arrays whose contents are known. Most loading
 * tests make a file, pass it through Decode and compare the result with quads in B, G, R, A order
 * that ForFormat and FromQuads bring into the pixel format under test. The saving tests collect
 * SavePng's output in a memory stream through Saved and read it back with the reference reader or
 * with LoadPng. Failing calls must leave the caller's pointers, arrays and sizes alone, and
 * rvpicture::LastDecodeError must reflect the latest decode, so it is read before the next one
 * starts.
 */
#include "graphics/Rvpng.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/PictureStreams.h"
#include "support/PngFixture.h"

namespace {

using testpic::Bytes;
using testpic::CallerArray;
using testpic::Owned;
using testpic::StreamOf;

Bytes ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
  // result, which the caller's size check catches.
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sizes start at -1 so that Decode can tell whether a failed load wrote to them.
struct Decoded {
  bool ok = false;
  int width = -1;
  int height = -1;
  Bytes pixels;
  Bytes alpha;
};

// LoadPng (or LoadPngWhiteMat) letting the decoder allocate.
Decoded Decode(const Bytes& file, RvPixFormat fmt, bool withAlpha, bool whiteMat = false) {
  auto s = StreamOf(file);
  // Null pointers ask the loader to allocate. When withAlpha is false it gets no address for alpha
  // at all, which is a different request from the address of a null pointer.
  unsigned char* pixels = nullptr;
  unsigned char* alpha = nullptr;
  Decoded d;
  d.ok = whiteMat ? LoadPngWhiteMat(s.get(), &pixels, withAlpha ? &alpha : nullptr, &d.width, &d.height, fmt)
                  : LoadPng(s.get(), &pixels, withAlpha ? &alpha : nullptr, &d.width, &d.height, fmt);
  // Both arrays stay owned until the return, after their bytes have been copied into d.
  Owned p(pixels), a(alpha);
  if (d.ok) {
    // The pixel array takes n times the format's bytes per pixel, the alpha plane one byte per
    // pixel: 5 x 3 in a three-byte format is 45 and 15 bytes.
    const size_t n = static_cast<size_t>(d.width) * static_cast<size_t>(d.height);
    d.pixels.assign(pixels, pixels + n * FormatAndDepthTable[fmt]);
    if (withAlpha) d.alpha.assign(alpha, alpha + n);
  } else {
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(alpha, nullptr);
    EXPECT_EQ(d.width, -1);
    EXPECT_EQ(d.height, -1);
  }
  return d;
}

// The B, G, R, A quads a generated picture stands for: palette entries
// (black beyond the palette), the high byte of 16-bit samples, alpha 255
// for pictures without it.
Bytes ExpectedQuads(const testpng::Spec& spec, const testpng::SampleFn& sample) {
  Bytes q;
  // Shifting by 8 keeps the high byte without rounding: a sample of 0x12FF becomes 0x12, not 0x13.
  const int shift = spec.bitDepth == 16 ? 8 : 0;
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x) {
      unsigned char bgra[4] = {0, 0, 0, 255};
      if (spec.colorType == PNG_COLOR_TYPE_PALETTE) {
        const int index = static_cast<int>(sample(x, y, 0));
        // An index at or past paletteSize keeps the starting value, black with alpha 255. With 200
        // entries, index 224 therefore gives 0, 0, 0, 255.
        if (index < spec.paletteSize) {
          unsigned char rgb[3];
          testpng::PaletteEntry(index, rgb);
          bgra[0] = rgb[2];
          bgra[1] = rgb[1];
          bgra[2] = rgb[0];
        }
      } else {
        // Samples arrive as red, green, blue, and 2 - c turns them round: red, c = 0, lands in
        // byte 2.
        for (int c = 0; c < 3; ++c) bgra[2 - c] = static_cast<unsigned char>(sample(x, y, c) >> shift);
        if (spec.colorType == PNG_COLOR_TYPE_RGB_ALPHA) bgra[3] = static_cast<unsigned char>(sample(x, y, 3) >> shift);
      }
      q.insert(q.end(), bgra, bgra + 4);
    }
  return q;
}

// The alpha bytes of quads, and the quads as the loader hands them to the
// format's converter: the alpha byte kept only for formats that hold alpha.
Bytes AlphaOf(const Bytes& quads) {
  Bytes a;
  for (size_t i = 3; i < quads.size(); i += 4) a.push_back(quads[i]);
  return a;
}
Bytes ForFormat(Bytes quads, RvPixFormat fmt) {
  // The quads were passed by value, so clearing bytes here leaves the caller's full alpha
  // available for AlphaOf.
  if (fmt != pf32_8888 && fmt != pf16_4444)
    for (size_t i = 3; i < quads.size(); i += 4) quads[i] = 0;
  return quads;
}

bool Accepted(int colorType, int bitDepth) {
  // Colour with or without alpha is accepted at either depth, a palette only with 8-bit indices,
  // and grey not at all.
  return colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA ||
         (colorType == PNG_COLOR_TYPE_PALETTE && bitDepth == 8);
}

TEST(LoadPng, SuiteDecodesAsLibpngDoesOrIsRefused) {
  int accepted = 0, refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VN_TEST_DATA_DIR "/pngsuite")) {
    if (entry.path().extension() != ".png") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Bytes file = ReadFile(entry.path());
    // The signature takes 8 bytes and the whole IHDR chunk 25, so a longer file surely holds the
    // two header bytes read next. They follow the width at 16 and the height at 20.
    ASSERT_GT(file.size(), 33u);
    const int bitDepth = file[24];
    const int colorType = file[25];

    // This format with an alpha plane yields B, G, R, A bytes that line up with the reference, and
    // alpha can be checked in both places.
    const Decoded d = Decode(file, pf32_8888, true);
    if (!Accepted(colorType, bitDepth)) {
      EXPECT_FALSE(d.ok);
      ++refused;
      continue;
    }
    ++accepted;
    ASSERT_TRUE(d.ok);
    testpng::Reference ref;
    ASSERT_TRUE(testpng::ReadReference(file, ref));
    ASSERT_EQ(d.width, ref.width);
    ASSERT_EQ(d.height, ref.height);
    // Equal lengths must be certain before the loop, which indexes d.pixels by the reference's
    // length.
    ASSERT_EQ(d.pixels.size(), ref.bgra.size());
    // libpng's simplified reader rounds 16-bit samples to 8 bits; the
    // system keeps the high byte, which lies within one of it.
    const int tolerance = bitDepth == 16 ? 1 : 0;
    int worst = 0;
    for (size_t i = 0; i < ref.bgra.size(); ++i) {
      worst = std::max(worst, std::abs(int{d.pixels[i]} - int{ref.bgra[i]}));
      // Byte 3 of each quad is also compared with the separate plane; i = 7, for instance, belongs
      // to alpha[1].
      if (i % 4 == 3) worst = std::max(worst, std::abs(int{d.alpha[i / 4]} - int{ref.bgra[i]}));
    }
    EXPECT_LE(worst, tolerance);
  }
  // The exact counts catch a missing or incomplete picture directory, over which the loop would
  // otherwise pass without checking anything.
  EXPECT_EQ(accepted, 30);
  EXPECT_EQ(refused, 30);
}

TEST(LoadPng, EveryAcceptedKindInEveryFormat) {
  const struct {
    // These are PNG's colour type numbers: 2 is RGB, 6 is RGB with alpha and 3 is a palette.
    int colorType, bitDepth;
  } kinds[] = {{2, 8}, {2, 16}, {6, 8}, {6, 16}, {3, 8}};
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {5, 3}, {33, 9}};
  for (const auto& kind : kinds)
    for (const auto& size : sizes)
      for (int variant = 0; variant < 4; ++variant) {
        testpng::Spec spec;
        spec.width = size.w;
        spec.height = size.h;
        spec.colorType = kind.colorType;
        spec.bitDepth = kind.bitDepth;
        // Bit 0 of variant selects interlacing and bit 1 the two settings below, so the four
        // values cover each combination.
        spec.interlace = variant & 1;
        // ExpectedQuads looks at neither trns nor gama, so setting them must change neither the
        // decoded colours nor the alpha.
        spec.trns = spec.gama = variant & 2;
        spec.paletteSize = kind.colorType == 3 ? 200 : 0;
        // Palette indices run past the palette's 200 entries.
        const testpng::SampleFn sample = [&](int x, int y, int c) {
          // Only the 33-wide size gets past the palette: x = 32, y = 0 gives 224, while 5 x 3
          // reaches no more than 90.
          return kind.colorType == 3 ? static_cast<unsigned>(x * 7 + y * 31) % 256
                                     : testpng::Pattern(x, y, c, kind.bitDepth);
        };
        const Bytes file = testpng::Make(spec, sample);
        ASSERT_FALSE(file.empty());
        // The same sample function makes the file and the expected quads, so this comparison needs
        // no second PNG reader.
        const Bytes quads = ExpectedQuads(spec, sample);
        for (RvPixFormat fmt : testpic::kAllFormats) {
          SCOPED_TRACE(testing::Message() << "type " << kind.colorType << " depth " << kind.bitDepth << " "
                                          << size.w << "x" << size.h << " variant " << variant << " format "
                                          << int{fmt});
          const Decoded d = Decode(file, fmt, true);
          ASSERT_TRUE(d.ok);
          EXPECT_EQ(d.width, size.w);
          EXPECT_EQ(d.height, size.h);
          EXPECT_EQ(d.pixels, testpic::FromQuads(ForFormat(quads, fmt), fmt));
          // The plane holds the full alpha for each format, even where ForFormat has cleared it in
          // the pixels.
          EXPECT_EQ(d.alpha, AlphaOf(quads));
          // Without an alpha plane the pixels are the same.
          EXPECT_EQ(Decode(file, fmt, false).pixels, d.pixels);
        }
      }
}

TEST(LoadPng, RefusesGreyAndSmallPalettes) {
  const struct {
    // The channel answer depends on the colour type alone: a small palette still answers 1
    // although LoadPng refuses it, and grey answers 0 with or without alpha.
    int colorType, bitDepth, channelAnswer;
  } kinds[] = {{0, 1, 0}, {0, 2, 0}, {0, 4, 0}, {0, 8, 0}, {0, 16, 0}, {4, 8, 0},
               {4, 16, 0}, {3, 1, 1}, {3, 2, 1}, {3, 4, 1}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(testing::Message() << "type " << kind.colorType << " depth " << kind.bitDepth);
    testpng::Spec spec;
    spec.width = 9;
    spec.height = 4;
    spec.colorType = kind.colorType;
    spec.bitDepth = kind.bitDepth;
    // The palette is as large as the depth can address: 2, 4 or 16 entries.
    spec.paletteSize = kind.colorType == 3 ? (1 << kind.bitDepth) : 0;
    const Bytes file = testpng::Make(spec);
    EXPECT_FALSE(Decode(file, pf32_8888, true).ok);
    EXPECT_FALSE(Decode(file, pf24_888, false).ok);
    EXPECT_EQ(ChkChannelPng(StreamOf(file).get()), kind.channelAnswer);
    // The size alone is still reported.
    int w = 0, h = 0;
    // With both output addresses null the call is a size query, which does not depend on whether
    // the kind can be decoded.
    EXPECT_TRUE(LoadPng(StreamOf(file).get(), nullptr, nullptr, &w, &h, pf24_888));
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 4);
  }
}

TEST(LoadPng, ChannelAnswers) {
  const struct {
    int colorType, bitDepth, answer;
  } kinds[] = {{3, 8, 1}, {2, 8, 3}, {2, 16, 3}, {6, 8, 4}, {6, 16, 4}};
  for (const auto& kind : kinds) {
    testpng::Spec spec;
    spec.width = 3;
    spec.height = 2;
    spec.colorType = kind.colorType;
    spec.bitDepth = kind.bitDepth;
    spec.paletteSize = kind.colorType == 3 ? 16 : 0;
    EXPECT_EQ(ChkChannelPng(StreamOf(testpng::Make(spec)).get()), kind.answer);
  }
  // A signature broken off after four bytes and data with no signature both answer 0, the same
  // value as grey.
  EXPECT_EQ(ChkChannelPng(StreamOf(Bytes{0x89, 'P', 'N', 'G'}).get()), 0);
  EXPECT_EQ(ChkChannelPng(StreamOf(Bytes(100, 'x')).get()), 0);
}

TEST(LoadPng, DamagedFilesFailCleanly) {
  testpng::Spec spec;
  spec.width = 40;
  spec.height = 30;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  for (bool interlace : {false, true}) {
    spec.interlace = interlace;
    const Bytes good = testpng::Make(spec);
    Bytes badSignature = good;
    // Byte 1 is the P of the PNG signature; the rest of the file stays intact.
    badSignature[1] = 'Q';
    // Most cases fail in different stages of reading. With IEND missing all image data is present,
    // so success may be reported only once the file has been read to its end.
    const struct {
      const char* name;
      Bytes file;
    } damaged[] = {
        {"IDAT CRC flipped", testpng::WithFlippedCrc(good, "IDAT")},
        {"IHDR CRC flipped", testpng::WithFlippedCrc(good, "IHDR")},
        {"IDAT cut", testpng::CutInside(good, "IDAT")},
        {"IEND missing", testpng::WithoutChunks(good, {"IEND"})},
        {"IDAT missing", testpng::WithoutChunks(good, {"IDAT"})},
        {"7 bytes", Bytes(good.begin(), good.begin() + 7)},
        {"bad signature", badSignature},
        {"empty", Bytes{}},
    };
    for (const auto& d : damaged) {
      SCOPED_TRACE(std::string(d.name) + (interlace ? " interlaced" : ""));
      EXPECT_FALSE(Decode(d.file, pf32_8888, true).ok);
      // libpng's own reason is kept for tools; a file that is no PNG has none.
      const bool png = d.file.size() >= 8 && d.file[1] == 'P';
      // Seven bytes, the bad signature and the empty file count as no PNG and must leave the
      // message empty; the other five must set one.
      EXPECT_EQ(rvpicture::LastDecodeError().empty(), !png) << rvpicture::LastDecodeError();
      // A caller's own arrays stay as they were.
      CallerArray pixels(40 * 30 * 4), alpha(40 * 30);
      // The loader gets the addresses of these copies, so comparing them with ptr() afterwards
      // shows whether it replaced a pointer. The arrays must be untouched even when the damage
      // lies behind rows that decode well.
      unsigned char* p = pixels.ptr();
      unsigned char* a = alpha.ptr();
      int w = -1, h = -1;
      EXPECT_FALSE(LoadPng(StreamOf(d.file).get(), &p, &a, &w, &h, pf32_8888));
      EXPECT_EQ(p, pixels.ptr());
      EXPECT_EQ(a, alpha.ptr());
      EXPECT_TRUE(pixels.Untouched());
      EXPECT_TRUE(alpha.Untouched());
      EXPECT_EQ(w, -1);
    }
    // A success after the failures must work normally and clear the message they left.
    EXPECT_TRUE(Decode(good, pf32_8888, true).ok);
    EXPECT_EQ(rvpicture::LastDecodeError(), "");
  }
  // The loop leaves spec interlaced, so this message comes from an interlaced picture.
  EXPECT_FALSE(Decode(testpng::WithFlippedCrc(testpng::Make(spec), "IDAT"), pf32_8888, true).ok);
  EXPECT_NE(rvpicture::LastDecodeError().find("CRC"), std::string::npos)
      << rvpicture::LastDecodeError();
}

TEST(LoadPng, CallerArraysReceiveTheRows) {
  testpng::Spec spec;
  spec.width = 6;
  spec.height = 5;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  const Bytes file = testpng::Make(spec);
  // The same file decoded into allocated arrays serves as the expected result for the caller's
  // arrays.
  const Decoded own = Decode(file, pf24_888, true);
  ASSERT_TRUE(own.ok);
  CallerArray pixels(6 * 5 * 3), alpha(6 * 5);
  unsigned char* p = pixels.ptr();
  unsigned char* a = alpha.ptr();
  // Both pointers already hold arrays, so these are filled in place: 90 bytes of pixels and 30 of
  // alpha. The sizes may be null.
  ASSERT_TRUE(LoadPng(StreamOf(file).get(), &p, &a, nullptr, nullptr, pf24_888));
  EXPECT_EQ(p, pixels.ptr());
  EXPECT_EQ(pixels.bytes, own.pixels);
  EXPECT_EQ(alpha.bytes, own.alpha);
}

TEST(LoadPng, SizeQueryAndAlphaOnly) {
  testpng::Spec spec;
  spec.width = 21;
  spec.height = 13;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  const Bytes file = testpng::Make(spec);
  auto s = StreamOf(file);
  int w = 0, h = 0;
  ASSERT_TRUE(LoadPng(s.get(), nullptr, nullptr, &w, &h, pf32_888));
  EXPECT_EQ(w, 21);
  EXPECT_EQ(h, 13);
  EXPECT_LT(s->GetPosition(), static_cast<long long>(file.size()));  // the image data is not read

  unsigned char* a = nullptr;
  // A null pixel argument alone does not make a size query: with an alpha address given, the image
  // is decoded and just the 21 * 13 alpha bytes are returned.
  ASSERT_TRUE(LoadPng(StreamOf(file).get(), nullptr, &a, &w, &h, pf32_888));
  Owned guard(a);
  const Bytes quads = ExpectedQuads(spec, [&](int x, int y, int c) { return testpng::Pattern(x, y, c, 8); });
  EXPECT_EQ(Bytes(a, a + 21 * 13), AlphaOf(quads));
}

TEST(LoadPng, RefusesFormatsOutsideTheTableWithoutReading) {
  testpng::Spec spec;
  spec.colorType = PNG_COLOR_TYPE_RGB;
  const Bytes file = testpng::Make(spec);
  // The valid formats run from 1 to 7, so 0 and 8 are the nearest values outside and 255 lies far
  // beyond the table.
  for (int fmt : {0, 8, 255}) {
    auto s = StreamOf(file);
    unsigned char* p = nullptr;
    int w = 0, h = 0;
    EXPECT_FALSE(LoadPng(s.get(), &p, &w, &h, static_cast<RvPixFormat>(fmt)));
    EXPECT_FALSE(LoadPngWhiteMat(s.get(), &p, &w, &h, static_cast<RvPixFormat>(fmt)));
    // One stream serves both loaders, so position 0 shows that the format is checked before the
    // first read in each.
    EXPECT_EQ(s->GetPosition(), 0);
    EXPECT_EQ(p, nullptr);
  }
}

TEST(LoadPng, RefusesSidesBeyondTheLimit) {
  testpng::Spec spec;
  spec.colorType = PNG_COLOR_TYPE_RGB;
  spec.width = 16385;
  spec.height = 1;
  // The limit itself is allowed: 16384 loads and 16385 is refused, even at a height of one row.
  EXPECT_FALSE(Decode(testpng::Make(spec), pf24_888, false).ok);
  spec.width = 16384;
  EXPECT_TRUE(Decode(testpng::Make(spec), pf24_888, false).ok);

  // A header that claims 65536 x 65537 pixels over a few bytes of data is
  // refused before anything is allocated.
  Bytes file = testpng::Make(spec);
  // The sides are big-endian: 00 01 00 00 is 65536 and 00 01 00 01 is 65537. Their product, cut to
  // 32 bits, is only 65536, so a check on a wrapped product would let them through.
  const unsigned char huge[8] = {0, 1, 0, 0, 0, 1, 0, 1};
  std::copy(huge, huge + 8, file.begin() + 16);
  // The CRC covers the four type bytes and 13 data bytes from offset 12 and is stored at 29, high
  // byte first. Without a matching one the header would be refused for its checksum and not for
  // its size.
  const uLong crc = crc32(crc32(0, nullptr, 0), file.data() + 12, 17);
  for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  EXPECT_FALSE(Decode(file, pf32_8888, true).ok);
  // The size check applies here too: this RGB picture would answer 3 with sides in range.
  EXPECT_EQ(ChkChannelPng(StreamOf(file).get()), 0);
}

TEST(WhiteMatTable, Entries) {
  ASSERT_TRUE(WhiteMatInit());
  const unsigned char* t = RvWhiteMatTable::Block();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WhiteMatInit(), true);
  EXPECT_EQ(RvWhiteMatTable::Block(), t);  // made once
  // The block has 256 rows, one per alpha, each indexed by colour. Alpha 0 turns any colour into 0
  // and alpha 255 leaves it as it is.
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(t[v], 0);
    EXPECT_EQ(t[255 * 256 + v], v);
  }
  // The entries match (v - (255 - a)) * 255 / a with the fraction dropped. For a = 128 and v = 200
  // that is 73 * 255 / 128 = 145.4, so 145; for a = 64 it is 9 * 255 / 64 = 35.9, so 35.
  EXPECT_EQ(t[128 * 256 + 200], 145);
  EXPECT_EQ(t[128 * 256 + 255], 255);
  EXPECT_EQ(t[128 * 256 + 127], 0);
  EXPECT_EQ(t[200 * 256 + 100], 57);
  EXPECT_EQ(t[64 * 256 + 200], 35);
  // Colours darker than any that alpha a over white can give are 0, not the
  // low byte of a negative number.
  EXPECT_EQ(t[128 * 256 + 126], 0);
  // The formula gives -1 * 255 / 1 = -255 here, whose low byte would be 1.
  EXPECT_EQ(t[1 * 256 + 253], 0);
}

TEST(LoadPngWhiteMat, UnmattesOnlyPicturesWithAlpha) {
  testpng::Spec spec;
  spec.width = 3;
  spec.height = 1;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  const unsigned px[3][4] = {{200, 200, 200, 128}, {10, 20, 30, 255}, {90, 80, 70, 0}};
  // The picture has a single row, so x alone picks the pixel.
  const Bytes file = testpng::Make(spec, [&](int x, int, int c) { return px[x][c]; });
  const Decoded d = Decode(file, pf32_8888, true, true);
  ASSERT_TRUE(d.ok);
  // In B, G, R, A order: 200 at alpha 128 becomes 145, the opaque pixel keeps its colours, and the
  // fully transparent one turns to 0. Alpha itself is not changed.
  EXPECT_EQ(d.pixels, (Bytes{145, 145, 145, 128, 30, 20, 10, 255, 0, 0, 0, 0}));
  EXPECT_EQ(d.alpha, (Bytes{128, 255, 0}));

  for (int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_PALETTE}) {
    spec.colorType = colorType;
    spec.paletteSize = colorType == PNG_COLOR_TYPE_PALETTE ? 20 : 0;
    const Bytes other = testpng::Make(spec);
    // Without an alpha channel there is no white to take out, so both loaders must agree.
    EXPECT_EQ(Decode(other, pf24_888, true, true).pixels, Decode(other, pf24_888, true).pixels);
  }
}

Bytes Saved(unsigned char* pixels, unsigned char* alpha, int w, int h, RvPixFormat fmt, bool* ok) {
  RvMemoryStream s;
  *ok = SavePng(&s, pixels, alpha, w, h, fmt);
  // The contents are returned on failure as well, so callers can check that nothing was written.
  return testpic::Contents(s);
}

TEST(SavePng, WritesRgbOrRgbaRows) {
  Bytes pixels(4 * 2 * 3);
  // The 24 values run from 1 to 254 without wrapping, so no two bytes are alike and a swapped
  // channel shows.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 11 + 1);
  bool ok = false;
  const Bytes rgb = Saved(pixels.data(), nullptr, 4, 2, pf24_888, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(rgb[24], 8);   // bit depth
  EXPECT_EQ(rgb[25], 2);   // colour type RGB
  EXPECT_EQ(rgb[28], 0);   // not interlaced
  testpng::Reference ref;
  ASSERT_TRUE(testpng::ReadReference(rgb, ref));
  EXPECT_EQ(ref.bgra[0], pixels[0]);  // B, G, R of the first source pixel
  EXPECT_EQ(ref.bgra[1], pixels[1]);
  EXPECT_EQ(ref.bgra[2], pixels[2]);

  Bytes alpha(8);
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<unsigned char>(i * 30);
  const Bytes rgba = Saved(pixels.data(), alpha.data(), 4, 2, pf24_888, &ok);
  ASSERT_TRUE(ok);
  // Passing an alpha plane switches the colour type to 6, RGB with alpha, although the source
  // pixels still have three bytes.
  EXPECT_EQ(rgba[25], 6);
  ASSERT_TRUE(testpng::ReadReference(rgba, ref));
  for (size_t i = 0; i < alpha.size(); ++i) EXPECT_EQ(ref.bgra[i * 4 + 3], alpha[i]);
}

TEST(SavePng, NullPixelsWriteOnlyTheHeader) {
  bool ok = false;
  const Bytes header = Saved(nullptr, nullptr, 1024, 576, pf24_888, &ok);
  EXPECT_TRUE(ok);
  // These are the 8-byte signature and the 25-byte IHDR chunk; no image data or end chunk follows.
  ASSERT_EQ(header.size(), 8u + 25u);
  EXPECT_EQ(testpng::Chunks(header).at(0).type, "IHDR");
  EXPECT_EQ(testpng::Be32(&header[16]), 1024u);
}

TEST(SavePng, RefusesWhatItCannotWrite) {
  Bytes pixels(16 * 3);
  bool ok = true;
  // A bad format, a zero width and a negative height must each be refused before the first byte
  // reaches the stream.
  EXPECT_TRUE(Saved(pixels.data(), nullptr, 4, 4, pfNone, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Saved(pixels.data(), nullptr, 0, 4, pf24_888, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Saved(pixels.data(), nullptr, 4, -1, pf24_888, &ok).empty());
  EXPECT_FALSE(ok);
}

// A memory stream that takes only so many bytes.
class ShortStream : public RvMemoryStream {
 public:
  explicit ShortStream(int room) : room_(room) {}
  int Write(const void* buffer, int count) override {
    // Once the room runs out, fewer bytes than asked are stored. With room for 20, a write of 8
    // leaves 12, and a following one of 16 stores just 12.
    const int n = std::min(count, room_);
    room_ -= n;
    return RvMemoryStream::Write(buffer, n);
  }

 private:
  int room_;
};

TEST(SavePng, StopsAtAShortWrite) {
  Bytes pixels(64 * 64 * 4);
  // The picture must not pack into 200 bytes, or the last case would succeed; the multiplication
  // scatters the byte values to prevent that.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  // Signature and header take 33 bytes: room 0 fails at once, 20 ends inside the header, and 40
  // and 200 end after it.
  for (int room : {0, 20, 40, 200}) {
    ShortStream s(room);
    EXPECT_FALSE(SavePng(&s, pixels.data(), 64, 64, pf32_888)) << room;
    EXPECT_LE(s.GetSize(), room);
  }
}

// Pixels of every format survive a save and a load as their B, G, R (and
// the alpha plane as itself).
TEST(SavePng, RoundTripsThroughLoadPng) {
  const int w = 37, h = 11;
  for (RvPixFormat fmt : testpic::kAllFormats) {
    SCOPED_TRACE(int{fmt});
    const int b = FormatAndDepthTable[fmt];
    Bytes pixels(static_cast<size_t>(w * h * b)), alpha(static_cast<size_t>(w * h));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 + (i >> 5));
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<unsigned char>(i * 13);
    Bytes triples(static_cast<size_t>(w * h * 3));
    // The row converter gives the B, G, R that the file should hold, with 16-bit pixels widened to
    // full bytes.
    RGBTRIPLEcpyFromProcTable[fmt](triples.data(), pixels.data(), static_cast<unsigned>(w * h));
    Bytes quads;
    for (int i = 0; i < w * h; ++i) {
      quads.insert(quads.end(), triples.begin() + i * 3, triples.begin() + i * 3 + 3);
      quads.push_back(alpha[static_cast<size_t>(i)]);
    }
    for (bool withAlpha : {false, true}) {
      bool ok = false;
      const Bytes file = Saved(pixels.data(), withAlpha ? alpha.data() : nullptr, w, h, fmt, &ok);
      ASSERT_TRUE(ok);
      const Decoded d = Decode(file, fmt, true);
      ASSERT_TRUE(d.ok);
      Bytes expected = quads;
      // Alpha stored inside the source pixels is not saved. It comes from the separate plane or,
      // without one, is read back as 255.
      if (!withAlpha)
        for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
      EXPECT_EQ(d.pixels, testpic::FromQuads(ForFormat(expected, fmt), fmt));
      EXPECT_EQ(d.alpha, AlphaOf(expected));
    }
  }
}

}  // namespace
