/*
 * Builds small JPEG files in memory, runs them through LoadJpeg and compares the pixels byte for
 * byte with libjpeg's own result. Decode goes through the loader and Expected through the
 * reference; both end in the same RvPixFormat, so their arrays compare directly. The failure tests
 * damage such files and check that the caller's pointer, array and sizes keep their old values. A
 * null pixel argument asks for the size alone, while a non-null array behind it receives the rows.
 */
#include "graphics/Rvjpeg.h"

#include <gtest/gtest.h>

#include <string>

#include "support/JpegFixture.h"
#include "support/PictureStreams.h"

namespace {

using testpic::Bytes;
using testpic::CallerArray;
using testpic::StreamOf;

using testpic::Decoded;

Decoded Decode(const Bytes& file, RvPixFormat fmt) { return testpic::DecodeWith(LoadJpeg, file, fmt); }

// libjpeg's plain decode of the same bytes, as B, G, R triples in the format.
Bytes Expected(const Bytes& file, RvPixFormat fmt, int* w = nullptr, int* h = nullptr) {
  testjpeg::Reference ref;
  EXPECT_TRUE(testjpeg::ReadReference(file, ref));
  // The reference comes as R, G, B, so the outer bytes of each triple change places before
  // FromTriples, which wants blue first.
  for (size_t i = 0; i + 2 < ref.rgb.size(); i += 3) std::swap(ref.rgb[i], ref.rgb[i + 2]);
  if (w) *w = ref.width;
  if (h) *h = ref.height;
  return testpic::FromTriples(ref.rgb, fmt);
}

TEST(LoadJpeg, DecodesAsPlainLibjpeg) {
  // Sides such as 33 and 17 are no multiple of 8, so the last blocks are only partly inside the
  // picture.
  const struct {
    const char* name;
    testjpeg::Spec spec;
  } cases[] = {
      {"baseline", {33, 17, 3, false, 0, 90}},
      {"progressive", {64, 48, 3, true, 0, 85}},
      {"restart markers", {70, 40, 3, false, 1, 75}},
      {"progressive with restarts", {50, 30, 3, true, 2, 75}},
      {"grey", {31, 9, 1, false, 0, 90}},
      {"grey progressive", {16, 16, 1, true, 0, 90}},
      {"one pixel", {1, 1, 3, false, 0, 90}},
  };
  for (const auto& c : cases) {
    const Bytes file = testjpeg::Make(c.spec);
    ASSERT_FALSE(file.empty()) << c.name;
    for (RvPixFormat fmt : testpic::kAllFormats) {
      SCOPED_TRACE(testing::Message() << c.name << " format " << int{fmt});
      const Decoded d = Decode(file, fmt);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.width, c.spec.width);
      EXPECT_EQ(d.height, c.spec.height);
      EXPECT_EQ(d.pixels, Expected(file, fmt));
    }
  }
}

// Missing data is not a failure here: the full 256 x 160 picture must come back, equal to
// libjpeg's output for the same shortened bytes.
TEST(LoadJpeg, DataCutInHalfDecodesToTheEnd) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const Bytes file = testjpeg::Make({256, 160, 3, progressive, 0, 90});
    const Bytes half(file.begin(), file.begin() + static_cast<long>(file.size() / 2));
    int w = 0, h = 0;
    const Bytes expected = Expected(half, pf32_888, &w, &h);
    const Decoded d = Decode(half, pf32_888);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 256);
    EXPECT_EQ(d.height, 160);
    EXPECT_EQ(d.pixels, expected);
  }
}

TEST(LoadJpeg, FailuresLeaveNothingBehind) {
  const Bytes good = testjpeg::Make({64, 64, 3, false, 0, 90});
  // A second frame header in the middle of the scan: libjpeg stops with an
  // error only after every row has been decoded.
  Bytes lateError = good;
  // Inside scan data, 0xFF followed by a nonzero byte is a marker, so this pair interrupts the
  // scan three quarters into the file.
  lateError[lateError.size() * 3 / 4] = 0xFF;
  lateError[lateError.size() * 3 / 4 + 1] = 0xC0;
  Bytes headerOnly;
  for (size_t i = 0; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) {  // start of scan
      // The copy ends before the marker's 0xFF, so the tables and frame header remain but no scan
      // begins.
      headerOnly.assign(good.begin(), good.begin() + static_cast<long>(i));
      break;
    }
  ASSERT_FALSE(headerOnly.empty());
  const struct {
    const char* name;
    Bytes file;
  } bad[] = {
      {"empty", {}},
      {"not a JPEG", Bytes(300, 0x42)},
      {"CMYK", testjpeg::Make({16, 16, 4, false, 0, 90})},
      {"tables without a scan", headerOnly},
      {"error after the rows", lateError},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(Decode(b.file, pf24_888).ok);
    // libjpeg's own reason is kept for tools.
    EXPECT_NE(rvpicture::LastDecodeError(), "");
    CallerArray pixels(64 * 64 * 3);
    unsigned char* p = pixels.ptr();
    // Sizes start at -1, which no picture has, so any write before the failure shows.
    int w = -1, h = -1;
    EXPECT_FALSE(LoadJpeg(StreamOf(b.file).get(), &p, &w, &h, pf24_888));
    EXPECT_EQ(p, pixels.ptr());
    EXPECT_TRUE(pixels.Untouched());
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
  }
  EXPECT_TRUE(Decode(good, pf24_888).ok);
  EXPECT_EQ(rvpicture::LastDecodeError(), "");
}

TEST(LoadJpeg, CallerArrayReceivesTheRows) {
  const Bytes file = testjpeg::Make({20, 10, 3, false, 0, 90});
  CallerArray pixels(20 * 10 * 4);
  unsigned char* p = pixels.ptr();
  ASSERT_TRUE(LoadJpeg(StreamOf(file).get(), &p, nullptr, nullptr, pf32_8888));
  EXPECT_EQ(p, pixels.ptr());
  EXPECT_EQ(pixels.bytes, Expected(file, pf32_8888));
}

TEST(LoadJpeg, SizeQueryReadsOnlyTheHeaders) {
  const Bytes file = testjpeg::Make({300, 200, 3, false, 0, 90});
  // Everything up to the start of the scan, and no scan data.
  Bytes headers;
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) {
      // The big-endian length counts its own two bytes but not the marker. Three components give
      // 12, so the copy ends at i + 14, just before the scan data.
      const size_t length = size_t{file[i + 2]} << 8 | file[i + 3];
      headers.assign(file.begin(), file.begin() + static_cast<long>(i + 2 + length));
      break;
    }
  ASSERT_FALSE(headers.empty());
  // The cast gives both list elements the type const Bytes*, which the braced list needs.
  for (const Bytes* f : {&file, static_cast<const Bytes*>(&headers)}) {
    int w = 0, h = 0;
    ASSERT_TRUE(LoadJpeg(StreamOf(*f).get(), nullptr, &w, &h, pf24_888));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
  }
}

TEST(LoadJpeg, RefusesFormatsOutsideTheTableAndHugeSides) {
  const Bytes file = testjpeg::Make({8, 8, 3, false, 0, 90});
  auto s = StreamOf(file);
  unsigned char* p = nullptr;
  EXPECT_FALSE(LoadJpeg(s.get(), &p, nullptr, nullptr, pfNone));
  EXPECT_FALSE(LoadJpeg(s.get(), &p, nullptr, nullptr, static_cast<RvPixFormat>(8)));
  // Both calls share this stream, so position 0 proves that neither read from it before refusing.
  EXPECT_EQ(s->GetPosition(), 0);

  // The frame header's width, raised past the limit.
  Bytes wide = file;
  for (size_t i = 0; i + 8 < wide.size(); ++i)
    if (wide[i] == 0xFF && wide[i + 1] == 0xC0) {
      // After the marker come two bytes of length, one of precision and two of height, which puts
      // the width at i + 7.
      wide[i + 7] = 0x40;  // 16385 = 0x4001
      wide[i + 8] = 0x01;
      break;
    }
  int w = 0, h = 0;
  EXPECT_FALSE(LoadJpeg(StreamOf(wide).get(), nullptr, &w, &h, pf24_888));
  EXPECT_FALSE(Decode(wide, pf24_888).ok);
}

}  // namespace
