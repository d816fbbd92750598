/*
 * Checks the bitmap loaders LoadBmp, LoadAlpha and LoadPalette on files built in memory from a
 * testbmp::Spec. The expected pixels are computed from the same pattern and palette functions of
 * the fixture, so no stored pictures are needed. Decode runs LoadBmp and checks where the stream
 * ends up, while Expected works out the bytes it should have given. The tests also fix the
 * contract with callers: who supplies the array, what a size query reads, and what a failure may
 * leave changed.
 */
#include "graphics/Rvbmp.h"

#include <gtest/gtest.h>

#include "support/BmpFixture.h"
#include "support/PictureStreams.h"

namespace {

using testpic::Bytes;
using testpic::CallerArray;
using testpic::Owned;
using testpic::StreamOf;

using testpic::Decoded;

// The stream position is checked only after a success; a failed load may stop anywhere as far as
// this helper is concerned.
Decoded Decode(const Bytes& file, RvPixFormat fmt) {
  const Decoded d = testpic::DecodeWith(LoadBmp, file, fmt);
  if (d.ok) {
    EXPECT_EQ(d.position, static_cast<long long>(file.size()));  // every row read, fill bytes included
  }
  return d;
}

// The pixels a bitmap made by the fixture stands for, top-down.
Bytes Expected(const testbmp::Spec& spec, RvPixFormat fmt, int paletteCount) {
  // Paletted pixels take the path through the palette entry, 24-bit ones go straight from their
  // three bytes, so paletteCount has no effect on the latter.
  Bytes out;
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x) {
      if (spec.bitCount == 24) {
        const Bytes bgr = {testbmp::Pattern(x, y, 0), testbmp::Pattern(x, y, 1), testbmp::Pattern(x, y, 2)};
        const Bytes px = testpic::FromTriples(bgr, fmt);
        out.insert(out.end(), px.begin(), px.end());
        continue;
      }
      const int index = testbmp::Pattern(x, y, 0);
      Bytes px(FormatAndDepthTable[fmt], 0);  // beyond the palette: zero bytes
      // With a count of 16, index 15 takes its colour from the palette while index 16 keeps the
      // zero bytes.
      if (index < paletteCount) {
        Bytes entry(4);
        testbmp::PaletteEntry(index, entry.data());
        px = testpic::FromQuads(entry, fmt);
      }
      out.insert(out.end(), px.begin(), px.end());
    }
  return out;
}

// Rows are filled up to a multiple of four bytes, and widths 1 to 5 meet every amount of fill. At
// 24 bits a row has 3, 6, 9, 12 or 15 bytes and gets 1, 2, 3, 0 or 1 more; at 8 bits the fill is
// 3, 2, 1, 0 and 3.
TEST(LoadBmp, WidthsOneToFiveAtBothDepthsInEveryFormat) {
  for (uint16_t bits : {8, 24})
    for (uint32_t colorsUsed : {0u, 16u})
      for (int width = 1; width <= 5; ++width) {
        // The colour count is varied for paletted pictures only.
        if (bits == 24 && colorsUsed) continue;
        testbmp::Spec spec;
        spec.width = width;
        spec.height = 3;
        spec.bitCount = bits;
        spec.colorsUsed = colorsUsed;
        const Bytes file = testbmp::Make(spec);
        for (RvPixFormat fmt : testpic::kAllFormats) {
          SCOPED_TRACE(testing::Message() << bits << " bits, " << colorsUsed << " colours, width " << width
                                          << ", format " << int{fmt});
          const Decoded d = Decode(file, fmt);
          ASSERT_TRUE(d.ok);
          EXPECT_EQ(d.width, width);
          EXPECT_EQ(d.height, 3);
          // A count of 0 in the header stands for the full 256 entries.
          EXPECT_EQ(d.pixels, Expected(spec, fmt, colorsUsed ? 16 : 256));
        }
      }
}

// The same picture is decoded with the fixture's default header and with a longer one plus a gap,
// and both must give the same pixels.
TEST(LoadBmp, LargerHeadersArePassedOverByTheDataOffset) {
  for (uint16_t bits : {8, 24}) {
    testbmp::Spec spec;
    spec.width = 7;
    spec.height = 4;
    spec.bitCount = bits;
    spec.colorsUsed = bits == 8 ? 40 : 0;
    const Decoded plain = Decode(testbmp::Make(spec), pf32_888);
    ASSERT_TRUE(plain.ok);
    spec.headerSize = 124;  // a version 5 header
    spec.gapBytes = 6;
    // The picture need not start at the stream's first byte.
    Bytes file(5, 0x77);
    const Bytes v5 = testbmp::Make(spec);
    file.insert(file.end(), v5.begin(), v5.end());
    auto s = StreamOf(file);
    // The data offset counts from the picture's own first byte. A loader that took it from the
    // start of the stream would read the rows five bytes too early.
    s->SetPosition(5);
    unsigned char* p = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(LoadBmp(s.get(), &p, &w, &h, pf32_888)) << bits;
    // Given a null pointer, LoadBmp supplies the array itself, so the result is handed to the
    // guard before anything is compared.
    Owned guard(p);
    EXPECT_EQ(Bytes(p, p + plain.pixels.size()), plain.pixels);
  }
}

// Every file here must be refused by all three loaders, whether the array would come from the
// loader or from the caller.
TEST(LoadBmp, RefusedHeaders) {
  const auto with = [](auto change) {
    testbmp::Spec spec;
    spec.width = 4;
    spec.height = 4;
    spec.bitCount = 8;
    change(spec);
    return testbmp::Make(spec);
  };
  const Bytes plain = with([](testbmp::Spec&) {});
  // Each row spoils one 4 x 4 picture of 8 bits. With a 108-byte header, palette data cannot start
  // before 14 + 108 = 122, so a data offset of 100 is too small. The cut at 100 bytes leaves 46 of
  // the palette, eleven and a half entries, and the cut at 53 is one byte short of the 54 of both
  // headers.
  const struct {
    const char* name;
    Bytes file;
  } refused[] = {
      {"300 palette entries", with([](testbmp::Spec& s) { s.colorsUsed = 300; })},
      {"257 palette entries", with([](testbmp::Spec& s) { s.colorsUsed = 257; })},
      {"RLE8", with([](testbmp::Spec& s) { s.compression = 1; })},
      {"bit fields", with([](testbmp::Spec& s) { s.bitCount = 24; s.compression = 3; })},
      {"12-byte header", with([](testbmp::Spec& s) { s.headerSize = 12; })},
      {"rows before the palette's end", with([](testbmp::Spec& s) { s.headerSize = 108; s.dataOffset = 100; })},
      {"height 0", with([](testbmp::Spec& s) { s.height = 0; })},
      {"width 0", with([](testbmp::Spec& s) { s.width = 0; })},
      {"top-down", with([](testbmp::Spec& s) { s.height = -4; })},
      {"negative both", with([](testbmp::Spec& s) { s.width = -100; s.height = -100; })},
      {"16385 wide", with([](testbmp::Spec& s) { s.width = 16385; s.height = 1; s.rows = 0; })},
      {"huge, few bytes", with([](testbmp::Spec& s) { s.width = 16384; s.height = 16384; s.rows = 1; })},
      {"one row short", with([](testbmp::Spec& s) { s.rows = 3; })},
      {"palette cut", Bytes(plain.begin(), plain.begin() + 100)},
      {"header cut", Bytes(plain.begin(), plain.begin() + 53)},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(Decode(r.file, pf24_888).ok);
    // Values no picture can have, to show that a refused header leaves the caller's size alone.
    int w = -1, h = -1;
    EXPECT_FALSE(LoadBmp(StreamOf(r.file).get(), nullptr, &w, &h, pf24_888));  // the size query too
    EXPECT_EQ(w, -1);
    // Room for 4 x 4 pixels of three bytes. The array must stay untouched even for the file that
    // is one row short, so the loader cannot fill in three rows and then fail.
    CallerArray pixels(4 * 4 * 3);
    unsigned char* p = pixels.ptr();
    EXPECT_FALSE(LoadBmp(StreamOf(r.file).get(), &p, &w, &h, pf24_888));
    EXPECT_TRUE(pixels.Untouched());
    // After a refusal the pointers are still null, so the caller has nothing to release.
    unsigned char* a = nullptr;
    EXPECT_FALSE(LoadAlpha(StreamOf(r.file).get(), &a, &w, &h));
    EXPECT_EQ(a, nullptr);
    tagRGBQUAD* pal = nullptr;
    EXPECT_FALSE(LoadPalette(StreamOf(r.file).get(), &pal, &a, &w, &h));
    EXPECT_EQ(pal, nullptr);
    EXPECT_EQ(a, nullptr);
  }
}

// Unlike the refused headers, these are well formed, and the loader gives their width and height
// although it fails on the pixels.
TEST(LoadBmp, OtherBitCountsFailButReportTheSize) {
  for (uint16_t bits : {1, 4, 16, 32}) {
    testbmp::Spec spec;
    spec.width = 6;
    spec.height = 2;
    spec.bitCount = bits;
    // Palettes of 2 and 16 entries for 1 and 4 bits, none for 16 and 32.
    spec.paletteEntries = bits <= 8 ? 1 << bits : 0;
    const Bytes file = testbmp::Make(spec);
    unsigned char* p = nullptr;
    int w = 0, h = 0;
    EXPECT_FALSE(LoadBmp(StreamOf(file).get(), &p, &w, &h, pf24_888)) << bits;
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 2);
  }
  testbmp::Spec spec;
  spec.width = 3;
  spec.height = 5;
  spec.bitCount = 24;
  int w = 0, h = 0;
  EXPECT_FALSE(LoadAlpha(StreamOf(testbmp::Make(spec)).get(), nullptr, &w, &h));  // grey needs 8 bits
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 5);
}

TEST(LoadBmp, SizeQueryAndCallerArray) {
  testbmp::Spec spec;
  spec.width = 5;
  spec.height = 2;
  const Bytes file = testbmp::Make(spec);
  auto s = StreamOf(file);
  int w = 0, h = 0;
  ASSERT_TRUE(LoadBmp(s.get(), nullptr, &w, &h, pf16_565));
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 2);
  // The query reads the 14-byte file header and the 40-byte info header and stops there, before
  // the rows.
  EXPECT_EQ(s->GetPosition(), 54);

  CallerArray pixels(5 * 2 * 2);
  unsigned char* p = pixels.ptr();
  // Width and height may be null when only the pixels are wanted. A pointer that is not null makes
  // the loader write into the caller's array, here 5 * 2 pixels of two bytes, and leave the
  // pointer as it was.
  ASSERT_TRUE(LoadBmp(StreamOf(file).get(), &p, nullptr, nullptr, pf16_565));
  EXPECT_EQ(p, pixels.ptr());
  EXPECT_EQ(pixels.bytes, Expected(spec, pf16_565, 0));

  // A format of pfNone is turned down before a single byte is read.
  auto none = StreamOf(file);
  EXPECT_FALSE(LoadBmp(none.get(), &p, &w, &h, pfNone));
  EXPECT_EQ(none->GetPosition(), 0);
}

TEST(LoadAlpha, GreyOfThePaletteEntries) {
  for (uint32_t colorsUsed : {0u, 16u}) {
    testbmp::Spec spec;
    spec.width = 5;
    spec.height = 3;
    spec.bitCount = 8;
    spec.colorsUsed = colorsUsed;
    unsigned char* a = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(LoadAlpha(StreamOf(testbmp::Make(spec)).get(), &a, &w, &h));
    Owned guard(a);
    ASSERT_EQ(w, 5);
    ASSERT_EQ(h, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const int index = testbmp::Pattern(x, y, 0);
        unsigned char e[4];
        testbmp::PaletteEntry(index, e);
        // The grey is the mean of the three colour bytes, rounded down: 10, 20 and 31 add up to 61
        // and give 20. An index past the palette gives 0.
        const int grey = index < (colorsUsed ? 16 : 256) ? (e[0] + e[1] + e[2]) / 3 : 0;
        // The result has no fill bytes: rows lie 5 apart here, though they take 8 bytes in the
        // file.
        EXPECT_EQ(a[y * 5 + x], grey) << x << "," << y;
      }
  }
}

TEST(LoadPalette, IndicesWithOrWithoutThePalette) {
  testbmp::Spec spec;
  spec.width = 5;  // three fill bytes a row
  spec.height = 3;
  spec.bitCount = 8;
  spec.colorsUsed = 16;
  const Bytes file = testbmp::Make(spec);
  Bytes expected;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) expected.push_back(testbmp::Pattern(x, y, 0));

  unsigned char* indices = nullptr;
  int w = 0, h = 0;
  // Either output may be null when the caller wants only the other. The indices come back as
  // stored, without the fill and not limited to the 16 entries.
  ASSERT_TRUE(LoadPalette(StreamOf(file).get(), nullptr, &indices, &w, &h));
  Owned guardIndices(indices);
  EXPECT_EQ(Bytes(indices, indices + 15), expected);

  tagRGBQUAD* palette = nullptr;
  ASSERT_TRUE(LoadPalette(StreamOf(file).get(), &palette, nullptr, &w, &h));
  Owned guardPalette(reinterpret_cast<unsigned char*>(palette));
  // The palette has 256 entries whatever the file holds; those after the file's 16 must be zero in
  // all four bytes.
  for (int i = 0; i < 256; ++i) {
    unsigned char e[4] = {0, 0, 0, 0};
    if (i < 16) testbmp::PaletteEntry(i, e);
    EXPECT_EQ(palette[i].rgbBlue, e[0]) << i;
    EXPECT_EQ(palette[i].rgbGreen, e[1]) << i;
    EXPECT_EQ(palette[i].rgbRed, e[2]) << i;
    EXPECT_EQ(palette[i].rgbReserved, e[3]) << i;
  }
}

}  // namespace
