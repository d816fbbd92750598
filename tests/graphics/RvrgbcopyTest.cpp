/*
 * Tests the pixel format converters in two layers. The first tests pin down the single-pixel
 * functions by worked examples and by running through all 16-bit values. The row converters are
 * then held to those rules: Lane reads a source pixel as a number, a model function converts it
 * and PutLane writes the expected bytes. Fenced destination rows show whether a converter writes
 * outside its row.
 */
#include "graphics/Rvrgbcopy.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/PixelRows.h"

namespace {

using Bytes = std::vector<unsigned char>;
using pixtest::ExactRow;
using pixtest::FencedRow;
using pixtest::Rng;

TEST(RGBConvert, ExamplesOfEachFormat) {
  // 0x80 is cut to 16 in five bits and 32 in six, giving 0x8410. Widening returns 0x84 and 0x82,
  // because the two field widths repeat different top bits.
  EXPECT_EQ(RGBto16_565(0x00808080u), 0x8410u);
  EXPECT_EQ(RGBfrom16_565(0x8410u), 0x00848284u);
  EXPECT_EQ(RGBfrom16_565(0xFFFFu), 0x00FFFFFFu);
  EXPECT_EQ(RGBfrom16_565(0x001Fu), 0x000000FFu);
  EXPECT_EQ(RGBto16_565(0xAB000000u), 0x00AB0000u);  // the top byte rides along in bits 16-23
  EXPECT_EQ(RGBto16_555(0xAB000000u), 0x00AB0000u);
  // Each channel keeps its high four bits, F, 1, 3 and 5; widening doubles each digit, so 0x12
  // comes back as 0x11.
  EXPECT_EQ(RGBto16_4444(0xFF123456u), 0xF135u);
  EXPECT_EQ(RGBfrom16_4444(0xF135u), 0xFF113355u);
  // Narrowing drops even full alpha, and widening turns the top bit into 1, not 255.
  EXPECT_EQ(RGBto16_5551(0xFFFFFFFFu) & 0x8000u, 0u);
  EXPECT_EQ(RGBfrom16_5551(0x8000u), 0x01000000u);
  EXPECT_EQ(RGBfrom16_555(0xFFFFu), 0x01FFFFFFu);
  EXPECT_EQ(RGBfrom32_8888(0x80102030u), 0x00102030u);
  EXPECT_EQ(RGBfrom32_888(0x80102030u), 0x80102030u);
  for (auto f : {RGBto24_888, RGBto32_888, RGBto32_8888, RGBfrom24_888})
    EXPECT_EQ(f(0x89ABCDEFu), 0x89ABCDEFu);
  EXPECT_EQ(ConvertRGBtoProcTable[0], nullptr);
  EXPECT_EQ(ConvertRGBfromProcTable[pf16_4444], RGBfrom16_4444);
}

// Every 16-bit pixel value: the widened channels repeat the field's top bits,
// and narrowing the widened colour gives the pixel back.
TEST(RGBConvert, EverySixteenBitValueWidensAndNarrowsBack) {
  // Repeating the top bits makes the range reach 255: 31 gives 248 | 7 = 255, and 16 gives 128 | 4
  // = 132.
  auto rep5 = [](unsigned k) { return (k << 3) | (k >> 2); };
  auto rep6 = [](unsigned k) { return (k << 2) | (k >> 4); };
  for (std::uint32_t p = 0; p < 65536; ++p) {
    const std::uint32_t c565 = RGBfrom16_565(p);
    ASSERT_EQ(c565, rep5(p >> 11) << 16 | rep6((p >> 5) & 63) << 8 | rep5(p & 31)) << p;
    ASSERT_EQ(RGBto16_565(c565), p);

    for (auto from : {RGBfrom16_555, RGBfrom16_5551}) {
      const std::uint32_t c = from(p);
      ASSERT_EQ(c, (p >> 15) << 24 | rep5((p >> 10) & 31) << 16 | rep5((p >> 5) & 31) << 8 | rep5(p & 31));
      // The top byte is masked off first because RGBto16_555 would carry it into bits 16-23. Bit
      // 15 is therefore lost and only the low 15 bits must return.
      ASSERT_EQ(RGBto16_555(c & 0xFFFFFF), p & 0x7FFF);
      ASSERT_EQ(RGBto16_5551(c & 0xFFFFFF), p & 0x7FFF);
    }

    const std::uint32_t c4 = RGBfrom16_4444(p);
    // Multiplying a four-bit value by 17 repeats it in both halves of the byte: 3 becomes 51,
    // which is 0x33.
    ASSERT_EQ(c4, ((p >> 12) * 17) << 24 | (((p >> 8) & 15) * 17) << 16 | (((p >> 4) & 15) * 17) << 8 |
                      (p & 15) * 17);
    ASSERT_EQ(RGBto16_4444(c4), p);
  }
}

TEST(RGBConvert, NarrowingTruncatesEachChannel) {
  for (std::uint32_t v = 0; v < 256; ++v) {
    // One channel is set at a time, so a bit that strays into a neighbouring field shows. Nothing
    // is rounded: 7 becomes 0 in a five-bit field.
    ASSERT_EQ(RGBto16_565(v << 16), (v >> 3) << 11);
    ASSERT_EQ(RGBto16_565(v << 8), (v >> 2) << 5);
    ASSERT_EQ(RGBto16_565(v), v >> 3);
    ASSERT_EQ(RGBto16_555(v << 16), (v >> 3) << 10);
    ASSERT_EQ(RGBto16_555(v << 8), (v >> 3) << 5);
    ASSERT_EQ(RGBto16_4444(v << 24), (v >> 4) << 12);
    ASSERT_EQ(RGBto16_4444(v << 8), (v >> 4) << 4);
  }
}

std::uint32_t Lane(const unsigned char* p, int n) {
  std::uint32_t v = 0;
  // The first byte is the lowest whatever the machine's byte order, so 1, 2, 3 reads as 0x030201.
  for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}
void PutLane(unsigned char* p, int n, std::uint32_t v) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Expected value of one destination pixel of each family for format f.
std::uint32_t QuadTo(int f, std::uint32_t q) {
  // The mask removes the top byte that some converters leave above bit 15; a two-byte pixel has no
  // place for it.
  if (FormatAndDepthTable[f] == 2) return ConvertRGBtoProcTable[f](q) & 0xFFFF;
  return f == pf24_888 ? q & 0xFFFFFF : q;
}
std::uint32_t QuadFrom(int f, std::uint32_t p) {
  if (FormatAndDepthTable[f] == 2) return ConvertRGBfromProcTable[f](p);
  // 32-bit pixels keep byte 3 in a row copy, even for the format whose single-pixel function
  // RGBfrom32_8888 clears it.
  return p;  // 24-bit pixels read as three bytes: reserved byte 0
}
std::uint32_t TripleTo(int f, std::uint32_t t) {
  if (FormatAndDepthTable[f] == 2) return ConvertRGBtoProcTable[f](t) & 0xFFFF;
  return t;  // 32-bit: byte 3 = 0
}
std::uint32_t TripleFrom(int f, std::uint32_t p) {
  // A triple has no fourth byte, so alpha from the converter is dropped.
  if (FormatAndDepthTable[f] == 2) return ConvertRGBfromProcTable[f](p) & 0xFFFFFF;
  return p & 0xFFFFFF;
}

TEST(RGBRowConvert, EveryFamilyMatchesTheSinglePixelRulesAndStaysInItsRow) {
  Rng rng(3);
  struct Family {
    const char* name;
    const RvRowProc* table;
    bool quadSide;  // the fixed side is RGBQUAD (else RGBTRIPLE)
    bool to;        // fixed side -> format (else format -> fixed side)
    std::uint32_t (*model)(int, std::uint32_t);
  };
  const Family families[] = {
      {"RGBQUADcpyTo", RGBQUADcpyToProcTable, true, true, QuadTo},
      {"RGBQUADcpyFrom", RGBQUADcpyFromProcTable, true, false, QuadFrom},
      {"RGBTRIPLEcpyTo", RGBTRIPLEcpyToProcTable, false, true, TripleTo},
      {"RGBTRIPLEcpyFrom", RGBTRIPLEcpyFromProcTable, false, false, TripleFrom},
  };
  for (const Family& fam : families) {
    EXPECT_EQ(fam.table[0], nullptr);
    for (int f = 1; f <= 7; ++f) {
      SCOPED_TRACE(std::string(fam.name) + " " + RvPixFormatNames[f]);
      const int fixed = fam.quadSide ? 4 : 3;
      const int fmt = FormatAndDepthTable[f];
      // The source and destination pixel sizes swap roles with the direction of the family.
      const int sn = fam.to ? fixed : fmt, dn = fam.to ? fmt : fixed;
      // Counts up to 67 include an empty row and every remainder of blocks of 4, 8, 16 or 32
      // pixels, where a wide loop hands over to its tail; the offsets vary the alignment.
      for (unsigned n = 0; n <= 67; ++n) {
        for (unsigned off = 0; off < 4; ++off) {
          const Bytes src = pixtest::RandomBytes(rng, n * sn);
          FencedRow dst(n * dn, off);
          ExactRow s(src, off);
          // The converter returns its destination, as memcpy does, even for a count of 0.
          ASSERT_EQ(fam.table[f](dst.data(), s.data(), n), dst.data());
          ASSERT_TRUE(dst.FenceIntact()) << "count " << n << " offset " << off;
          Bytes want(n * dn);
          for (unsigned i = 0; i < n; ++i)
            PutLane(want.data() + i * dn, dn, fam.model(f, Lane(src.data() + i * sn, sn)));
          ASSERT_EQ(dst.Contents(), want) << "count " << n << " offset " << off;
        }
      }
    }
  }
}

TEST(RGBRowConvert, EdgeCases) {
  const unsigned char triple[3] = {1, 2, 3};
  unsigned char out[4] = {9, 9, 9, 9};
  // The output starts as 9s, so the final 0 proves that the fourth byte is written and not
  // skipped.
  RGBTRIPLEcpyTo32_8888(out, triple, 1);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 2, 3, 0}));

  unsigned char quads[4 * 5];
  for (int i = 0; i < 20; ++i) quads[i] = static_cast<unsigned char>(i + 1);
  FencedRow one(3, 1), five(15, 2);
  RGBQUADcpyTo24_888(one.data(), quads, 1);
  RGBQUADcpyTo24_888(five.data(), quads, 5);
  EXPECT_TRUE(one.FenceIntact());
  EXPECT_TRUE(five.FenceIntact());
  EXPECT_EQ(one.Contents(), (Bytes{1, 2, 3}));
  EXPECT_EQ(five.Contents(), (Bytes{1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 17, 18, 19}));

  // The alpha bit of 5551 comes out as 0 or 1 in the top byte; 565 gives 0.
  const unsigned char px[4] = {0x00, 0x80, 0xFF, 0x7F};
  unsigned char q[8];
  // The two pixels are 0x8000 and 0x7FFF, low byte first: alpha bit alone, then everything but it.
  RGBQUADcpyFrom16_5551(q, px, 2);
  EXPECT_EQ(q[3], 1);
  EXPECT_EQ(q[7], 0);
  // The same buffer is used again, so the 1 left in q[3] must be overwritten with 0.
  RGBQUADcpyFrom16_565(q, px, 2);
  EXPECT_EQ(q[3], 0);
  EXPECT_EQ(q[7], 0);
}

TEST(RGBRowConvert, PaletteExpansion) {
  unsigned char palette[256 * 4];
  // The first three bytes differ from each other in each entry, so a mixed-up channel cannot go
  // unnoticed.
  for (int i = 0; i < 256; ++i) {
    palette[4 * i] = static_cast<unsigned char>(i);
    palette[4 * i + 1] = static_cast<unsigned char>(255 - i);
    palette[4 * i + 2] = static_cast<unsigned char>(i ^ 0x5A);
    palette[4 * i + 3] = static_cast<unsigned char>(i * 7);
  }
  Bytes index(256);
  // Reversed indices never equal the pixel's position, so reading the palette by position fails.
  for (int i = 0; i < 256; ++i) index[i] = static_cast<unsigned char>(255 - i);
  for (unsigned n : {0u, 1u, 7u, 256u}) {
    FencedRow quad(n * 4, 1), triple(n * 3, 3);
    RGBQUADcpyFrom8(quad.data(), index.data(), palette, n);
    RGBTRIPLEcpyFrom8(triple.data(), index.data(), palette, n);
    EXPECT_TRUE(quad.FenceIntact());
    EXPECT_TRUE(triple.FenceIntact());
    for (unsigned i = 0; i < n; ++i) {
      // The palette's fourth byte is copied along with the colours; the triple version below
      // leaves it out.
      for (int b = 0; b < 4; ++b) ASSERT_EQ(quad.data()[4 * i + b], palette[4 * index[i] + b]);
      for (int b = 0; b < 3; ++b) ASSERT_EQ(triple.data()[3 * i + b], palette[4 * index[i] + b]);
    }
  }
}

}  // namespace
