/*
 * Loads BMP, JPEG, PNG and ZBM pictures into a TLuRGBBits at a chosen position and checks the
 * buffer's size, its pixels, the change notice and, for PNG, the alpha plane. Kinds() pairs a
 * maker of picture bytes with the draw call that reads them, so one test body can run over the
 * whole table. The expected pixels come from Picture(), which draws the same bytes at (0, 0) into
 * a fresh buffer, so placement, clipping and mirroring are judged against the loader's own output.
 * The failure tests check the other side: an unmade buffer stays unmade and a created one keeps
 * its pixels.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graphics/Lupng.h"
#include "graphics/Lurgbbits.h"
#include "support/BmpFixture.h"
#include "support/JpegFixture.h"
#include "support/PictureStreams.h"
#include "support/PngFixture.h"

namespace {

using testpic::Bytes;
using testpic::StreamOf;

// At namespace scope so that the captureless lambdas below can use it; the ZBM maker and the ZBM
// loader must be given the same key.
const Bytes kKey = testzbm::Key();

// One picture of each kind, w x h, with the loader that reads it.
struct Kind {
  std::string name;
  std::function<Bytes(int w, int h)> make;
  // x and y place the picture's top-left corner in the buffer and may be negative.
  std::function<bool(TLuRGBBits&, RvStream*, int x, int y)> draw;
};

// Builds a new vector on each call. A range-for over Kinds() keeps that temporary alive for the
// whole loop, so holding a reference to an element inside the loop is fine.
std::vector<Kind> Kinds() {
  return {
      {"BMP",
       [](int w, int h) {
         testbmp::Spec s;
         s.width = w;
         s.height = h;
         return testbmp::Make(s);
       },
       [](TLuRGBBits& b, RvStream* s, int x, int y) { return b.DrawBmpStream(s, x, y); }},
      {"JPEG", [](int w, int h) { return testjpeg::Make({w, h, 3, false, 0, 90}); },
       [](TLuRGBBits& b, RvStream* s, int x, int y) { return b.DrawJpegStream(s, x, y); }},
      {"PNG",
       [](int w, int h) {
         testpng::Spec s;
         s.width = w;
         s.height = h;
         s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
         return testpng::Make(s);
       },
       [](TLuRGBBits& b, RvStream* s, int x, int y) { return b.DrawPngStream(s, x, y); }},
      {"PNG un-matted",
       [](int w, int h) {
         testpng::Spec s;
         s.width = w;
         s.height = h;
         s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
         return testpng::Make(s);
       },
       [](TLuRGBBits& b, RvStream* s, int x, int y) { return b.DrawPngWMStream(s, x, y); }},
      {"ZBM",
       [](int w, int h) {
         Bytes bgr(static_cast<size_t>(w * h * 3));
         // The bytes run 1, 6, 11 and so on, wrapping at 256. Neighbouring pixels differ, and at
         // 100 pixels a row each row starts 220 further on (300 * 5 mod 256), so a shifted row or
         // column shows up.
         for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<unsigned char>(i * 5 + 1);
         return testzbm::Make(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bgr, kKey);
       },
       [](TLuRGBBits& b, RvStream* s, int x, int y) { return b.DrawZbmStream(s, x, y, kKey.data()); }},
  };
}

// The picture as the buffer should hold it: the loader's own decode, read
// back from a buffer of the picture's size.
Bytes Picture(const Kind& kind, const Bytes& file, RvPixFormat fmt, int w, int h) {
  // The checks here are EXPECT_ because an ASSERT_ macro returns without a value and cannot be
  // used in a function that returns Bytes.
  TLuRGBBits bits(nullptr);
  bits.SetPixFormat(fmt);
  EXPECT_TRUE(kind.draw(bits, StreamOf(file).get(), 0, 0));
  EXPECT_EQ(bits.Width(), w);
  EXPECT_EQ(bits.Height(), h);
  // FormatAndDepthTable is used as bytes per pixel, so the rows in the result are packed without
  // padding: 100 pixels of pf32_888 take 400 bytes.
  Bytes out(static_cast<size_t>(w * h * FormatAndDepthTable[fmt]));
  EXPECT_TRUE(bits.GetPat(0, 0, w, h, out.data()));
  return out;
}

// Reads a rectangle back as packed rows. BitDepth() enters the size as bytes per pixel, so two
// areas can be compared only when their buffers have the same depth.
Bytes Area(TLuRGBBits& bits, int x, int y, int w, int h) {
  Bytes out(static_cast<size_t>(w * h * bits.BitDepth()));
  EXPECT_TRUE(bits.GetPat(x, y, w, h, out.data()));
  return out;
}

TEST(LoadIntoBuffer, MakesAnUncreatedBufferReachThePicture) {
  for (const Kind& kind : Kinds())
    for (RvPixFormat fmt : {pf16_565, pf24_888, pf32_8888}) {
      SCOPED_TRACE(testing::Message() << kind.name << " format " << int{fmt});
      const Bytes file = kind.make(100, 50);
      const Bytes picture = Picture(kind, file, fmt, 100, 50);
      TLuRGBBits bits(nullptr);
      bits.SetPixFormat(fmt);
      RvRect announced;
      // The handler asks for the modified rectangle while the notice is being delivered. Should
      // the load announce more than once, the last rectangle is the one compared.
      bits.SetOnChange(TNotifyEvent(static_cast<void*>(&bits), [&](TObject*) { bits.GetModifiedRect(&announced); }));
      // Drawn at (10, 20), a 100 x 50 picture needs 10 + 100 = 110 columns and 20 + 50 = 70 rows,
      // which is the size the buffer must take on.
      ASSERT_TRUE(kind.draw(bits, StreamOf(file).get(), 10, 20));
      ASSERT_TRUE(bits.Created());
      EXPECT_EQ(bits.Width(), 110);
      EXPECT_EQ(bits.Height(), 70);
      EXPECT_EQ(Area(bits, 10, 20, 100, 50), picture);
      // The rows above and the columns left of the picture stay as Create made them.
      EXPECT_EQ(Area(bits, 0, 0, 110, 20), Bytes(static_cast<size_t>(110 * 20 * bits.BitDepth()), 0));
      EXPECT_EQ(Area(bits, 0, 20, 10, 50), Bytes(static_cast<size_t>(10 * 50 * bits.BitDepth()), 0));
      // Right and bottom are exclusive: 110 and 70 are one past the picture's last column and row.
      EXPECT_TRUE(announced.EqualRect(RvRect(10, 20, 110, 70)));
    }
}

TEST(LoadIntoBuffer, CreatedBufferKeepsItsSizeAndClips) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    const Bytes file = kind.make(100, 100);
    const Bytes picture = Picture(kind, file, pf32_888, 100, 100);
    TLuRGBBits bits(nullptr);
    bits.SetPixFormat(pf32_888);
    bits.Resize(64, 64);
    ASSERT_TRUE(bits.Create());
    ASSERT_TRUE(kind.draw(bits, StreamOf(file).get(), 0, 0));
    EXPECT_EQ(bits.Width(), 64);
    EXPECT_EQ(bits.Height(), 64);
    // Each picture row is 100 * 4 = 400 bytes, of which the first 64 * 4 = 256 fall inside the
    // buffer; rows 64 to 99 are dropped.
    Bytes topLeft;
    for (int y = 0; y < 64; ++y)
      topLeft.insert(topLeft.end(), picture.begin() + y * 400, picture.begin() + y * 400 + 64 * 4);
    EXPECT_EQ(Area(bits, 0, 0, 64, 64), topLeft);

    // Mirrored left to right with Reverse.
    TLuRGBBits mirrored(nullptr);
    mirrored.SetPixFormat(pf32_888);
    mirrored.SetReverse(true);
    ASSERT_TRUE(kind.draw(mirrored, StreamOf(file).get(), 0, 0));
    const Bytes m = Area(mirrored, 0, 0, 100, 100);
    // Samples columns 0, 33, 66 and 99 of row 5. Picture column x must appear at 99 - x, so column
    // 33 is looked for at 66.
    for (int x = 0; x < 100; x += 33)
      EXPECT_EQ(Bytes(m.begin() + (5 * 100 + 99 - x) * 4, m.begin() + (5 * 100 + 100 - x) * 4),
                Bytes(picture.begin() + (5 * 100 + x) * 4, picture.begin() + (5 * 100 + x + 1) * 4));
  }
}

// A buffer whose pixels can never be had.
class RefusingBits : public TLuRGBBits {
 public:
  using TLuRGBBits::TLuRGBBits;
  // Create still succeeds, so the draw gets as far as asking for the pixels and has to report this
  // refusal.
  bool Lock() override { return false; }
};

TEST(LoadIntoBuffer, FailsWhenTheBufferCannotBeMadeOrDrawn) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    const Bytes file = kind.make(10, 6);
    // For the 10 x 6 picture the first place would need a width of 16380 + 10 = 16390. The other
    // two end exactly at the origin, -10 + 10 = 0 and -6 + 6 = 0, which leaves no visible column
    // or row to size a buffer by.
    const struct {
      const char* name;
      int x, y;
    } places[] = {{"past the largest side", 16380, 0}, {"wholly left of the origin", -10, 0}, {"above", 0, -6}};
    for (const auto& place : places) {
      TLuRGBBits bits(nullptr);
      EXPECT_FALSE(kind.draw(bits, StreamOf(file).get(), place.x, place.y)) << place.name;
      EXPECT_FALSE(bits.Created()) << place.name;
    }
    // 8-bit buffers have no colour format for a decoder to write.
    TLuRGBBits grey(nullptr);
    grey.SetBitDepth(bd8);
    EXPECT_FALSE(kind.draw(grey, StreamOf(file).get(), 0, 0));

    RefusingBits refusing(nullptr);
    ASSERT_TRUE(refusing.Create());
    EXPECT_FALSE(kind.draw(refusing, StreamOf(file).get(), 0, 0));
  }
}

TEST(LoadIntoBuffer, UndecodablePicturesLeaveTheBufferAlone) {
  // A BMP with a width but no rows. It is also handed to the JPEG, PNG and ZBM loaders, for which
  // it is a foreign format.
  testbmp::Spec flat;
  flat.width = 5;
  flat.height = 0;
  const Bytes noRows = testbmp::Make(flat);
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    Bytes cut = kind.make(40, 30);
    cut.resize(40);  // inside the headers of every kind
    const Bytes files[] = {cut, noRows, Bytes{}};
    for (const Bytes& file : files) {
      TLuRGBBits bits(nullptr);
      EXPECT_FALSE(kind.draw(bits, StreamOf(file).get(), 0, 0));
      EXPECT_FALSE(bits.Created());
      // 640 x 480 is what a buffer that was never resized reports, so a failed load must not leave
      // the picture's width behind.
      EXPECT_EQ(bits.Width(), 640);

      TLuRGBBits created(nullptr);
      created.Resize(8, 8);
      ASSERT_TRUE(created.Create());
      // Gives the buffer a known colour, so that even one row written before the failure would
      // change the comparison below.
      ASSERT_TRUE(created.BoxFill(0, 0, 7, 7, 0x123456));
      const Bytes before = Area(created, 0, 0, 8, 8);
      bool announced = false;
      // Hooked up after the fill, so that a notice from BoxFill itself cannot set the flag.
      created.SetOnChange(TNotifyEvent(static_cast<void*>(&created), [&](TObject*) { announced = true; }));
      EXPECT_FALSE(kind.draw(created, StreamOf(file).get(), 0, 0));
      EXPECT_EQ(Area(created, 0, 0, 8, 8), before);
      EXPECT_FALSE(announced);
    }
  }
}

// Pictures that fail only after every row has been decoded: a buffer that
// the load was making is given back, one that existed is left as it was.
TEST(LoadIntoBuffer, LateFailuresLeaveTheBufferAlone) {
  Bytes jpeg = testjpeg::Make({64, 64, 3, false, 0, 90});
  // In JPEG scan data a literal 0xFF byte is followed by a stuffed 0x00, so the pair 0xFF 0xC0 is
  // read as a marker and not as picture data.
  jpeg[jpeg.size() * 3 / 4] = 0xFF;  // a second frame header inside the scan
  jpeg[jpeg.size() * 3 / 4 + 1] = 0xC0;
  testpng::Spec spec;
  spec.width = 64;
  spec.height = 64;
  // Only the closing chunk is dropped. The pixel data is complete, so the fault comes to light
  // after the last row.
  const Bytes png = testpng::WithoutChunks(testpng::Make(spec), {"IEND"});
  const struct {
    const char* name;
    // A reference, so the table borrows jpeg and png; both are declared before it and outlive it.
    const Bytes& file;
    bool (*draw)(TLuRGBBits&, RvStream*);
  } cases[] = {
      {"JPEG", jpeg, [](TLuRGBBits& b, RvStream* s) { return b.DrawJpegStream(s, 0, 0); }},
      {"PNG", png, [](TLuRGBBits& b, RvStream* s) { return b.DrawPngStream(s, 0, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLuRGBBits bits(nullptr);
    bits.SetPixFormat(pf32_888);
    EXPECT_FALSE(c.draw(bits, StreamOf(c.file).get()));
    EXPECT_FALSE(bits.Created());
    EXPECT_EQ(bits.Width(), 640);
    EXPECT_EQ(bits.Height(), 480);
    // A load that fails halfway still has to undo each lock it took.
    EXPECT_EQ(bits.LockCount(), 0);

    TLuRGBBits created(nullptr);
    // Larger than the 64 x 64 picture, so rows written straight into the buffer would land inside
    // it and be noticed.
    created.Resize(70, 70);
    ASSERT_TRUE(created.Create());
    ASSERT_TRUE(created.BoxFill(0, 0, 69, 69, 0x445566));
    const Bytes before = Area(created, 0, 0, 70, 70);
    EXPECT_FALSE(c.draw(created, StreamOf(c.file).get()));
    EXPECT_EQ(Area(created, 0, 0, 70, 70), before);
  }
}

// The plane holds one byte per pixel, hence w * h with no depth factor.
Bytes PlaneArea(const TLuAlpha& plane, int x, int y, int w, int h) {
  Bytes out(static_cast<size_t>(w * h));
  EXPECT_TRUE(plane.GetAlpha(x, y, w, h, out.data()));
  return out;
}

// Decodes the alpha alone, passing null for the colour output. The returned copy is built before
// guard is destroyed, so the decoder's block is still alive while it is read.
Bytes AlphaValues(const Bytes& png) {
  unsigned char* a = nullptr;
  int w = 0, h = 0;
  EXPECT_TRUE(LoadPng(StreamOf(png).get(), nullptr, &a, &w, &h, pf32_888));
  testpic::Owned guard(a);
  return Bytes(a, a + w * h);
}

TEST(LoadIntoBuffer, PngAlphaGoesIntoThePlane) {
  testpng::Spec spec;
  spec.width = 100;
  spec.height = 50;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  const Bytes rgba = testpng::Make(spec);
  // Nothing but the colour type changes between the two files, so size and the other settings stay
  // equal.
  spec.colorType = PNG_COLOR_TYPE_RGB;
  const Bytes rgb = testpng::Make(spec);
  for (bool whiteMat : {false, true}) {
    SCOPED_TRACE(whiteMat ? "un-matted" : "plain");
    // Picks one of the two PNG loaders by whiteMat. The stream made by StreamOf is a temporary
    // that lives until the draw call has returned.
    const auto draw = [whiteMat](TLuRGBBits& b, const Bytes& file, int x, int y, TLuAlpha* a) {
      return whiteMat ? b.DrawPngWMStream(StreamOf(file).get(), x, y, a) : b.DrawPngStream(StreamOf(file).get(), x, y, a);
    };
    // Neither made yet: both become (x + w) x (y + h); the plane reads 255
    // outside the picture.
    TLuRGBBits bits(nullptr);
    TLuAlpha plane(nullptr);
    ASSERT_TRUE(draw(bits, rgba, 10, 20, &plane));
    ASSERT_TRUE(plane.Created());
    EXPECT_EQ(plane.Width(), 110);
    EXPECT_EQ(plane.Height(), 70);
    EXPECT_EQ(PlaneArea(plane, 10, 20, 100, 50), AlphaValues(rgba));
    EXPECT_EQ(PlaneArea(plane, 0, 0, 110, 20), Bytes(110 * 20, 255));
    // The same draw without a plane: asking for the alpha must not alter the colours.
    TLuRGBBits alone(nullptr);
    ASSERT_TRUE(draw(alone, rgba, 10, 20, nullptr));
    EXPECT_EQ(Area(bits, 0, 0, 110, 70), Area(alone, 0, 0, 110, 70));

    // A picture without alpha gives 255 over its area.
    TLuRGBBits bits2(nullptr);
    TLuAlpha opaque(nullptr);
    // At (-10, -5) the 100 x 50 picture covers columns 0 to 89 and rows 0 to 44. That area must
    // turn 255, while columns 90 to 119 must keep the 7 they were filled with.
    opaque.Resize(120, 60);
    ASSERT_TRUE(opaque.Create());
    opaque.Fill(7);
    ASSERT_TRUE(draw(bits2, rgb, -10, -5, &opaque));
    EXPECT_EQ(opaque.Width(), 120);
    EXPECT_EQ(PlaneArea(opaque, 0, 0, 90, 45), Bytes(90 * 45, 255));
    EXPECT_EQ(PlaneArea(opaque, 90, 0, 30, 60), Bytes(30 * 60, 7));

    // A created plane keeps its size and takes the top-left part.
    TLuRGBBits bits3(nullptr);
    TLuAlpha small(nullptr);
    small.Resize(64, 32);
    ASSERT_TRUE(small.Create());
    ASSERT_TRUE(draw(bits3, rgba, 0, 0, &small));
    const Bytes all = AlphaValues(rgba);
    Bytes topLeft;
    // Alpha rows are 100 bytes long; the plane takes the first 64 of each of the first 32.
    for (int y = 0; y < 32; ++y) topLeft.insert(topLeft.end(), all.begin() + y * 100, all.begin() + y * 100 + 64);
    EXPECT_EQ(PlaneArea(small, 0, 0, 64, 32), topLeft);
  }
}

TEST(LoadIntoBuffer, PngWithAPlaneFailsWhole) {
  testpng::Spec spec;
  spec.width = 20;
  spec.height = 10;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  const Bytes good = testpng::Make(spec);
  const Bytes damaged = testpng::WithoutChunks(good, {"IEND"});
  {
    // Buffer and plane succeed or fail together: neither may stay created, and the plane reports
    // its initial width again.
    TLuRGBBits bits(nullptr);
    TLuAlpha plane(nullptr);
    EXPECT_FALSE(bits.DrawPngStream(StreamOf(damaged).get(), 0, 0, &plane));
    EXPECT_FALSE(bits.Created());
    EXPECT_FALSE(plane.Created());
    EXPECT_EQ(plane.Width(), 640);
  }
  {
    // Too far right for either to be made: neither is.
    TLuRGBBits bits(nullptr);
    TLuAlpha plane(nullptr);
    EXPECT_FALSE(bits.DrawPngStream(StreamOf(good).get(), 16380, 0, &plane));
    EXPECT_FALSE(bits.Created());
    EXPECT_FALSE(plane.Created());
    // A plane that cannot be made while the buffer exists: false.
    TLuRGBBits created(nullptr);
    ASSERT_TRUE(created.Create());
    // The buffer exists, but -30 + 20 = -10 puts the picture's right edge left of the origin, so
    // no size can be worked out for the plane.
    EXPECT_FALSE(created.DrawPngStream(StreamOf(good).get(), -30, 0, &plane));
    EXPECT_FALSE(plane.Created());
  }
  {
    TLuRGBBits bits(nullptr);
    TLuAlpha plane(nullptr);
    RvMemoryStream memory(good.data(), static_cast<int>(good.size()));
    // Wraps the memory stream by pointer, so memory must outlive it. The cast to TStream* below
    // selects that overload of the draw call.
    Rv2TStream stream(&memory);
    EXPECT_TRUE(bits.DrawPngStream(static_cast<TStream*>(&stream), 0, 0, &plane));
    EXPECT_EQ(PlaneArea(plane, 0, 0, 20, 10), AlphaValues(good));
    // The first stream has been read by the load above, so the second load gets a new one over the
    // same bytes.
    RvMemoryStream memory2(good.data(), static_cast<int>(good.size()));
    Rv2TStream stream2(&memory2);
    TLuAlpha plane2(nullptr);
    EXPECT_TRUE(bits.DrawPngWMStream(static_cast<TStream*>(&stream2), 0, 0, &plane2));
    EXPECT_EQ(PlaneArea(plane2, 0, 0, 20, 10), AlphaValues(good));
  }
}

TEST(LoadIntoBuffer, ClassLibraryStreamsLoadAlike) {
  testpng::Spec spec;
  spec.width = 12;
  spec.height = 7;
  const Bytes png = testpng::Make(spec);
  const Bytes jpeg = testjpeg::Make({12, 7, 3, false, 0, 90});
  testbmp::Spec bmpSpec;
  bmpSpec.width = 12;
  bmpSpec.height = 7;
  const Bytes bmp = testbmp::Make(bmpSpec);
  const Bytes zbm = testzbm::Make(12, 7, Bytes(12 * 7 * 3, 0x5C), kKey);
  // Loads through the TStream overload. It returns the pixels by value, because both the buffer
  // and the streams end with the call.
  const auto through = [](const Bytes& file, auto draw) {
    RvMemoryStream memory(file.data(), static_cast<int>(file.size()));
    Rv2TStream stream(&memory);
    TLuRGBBits bits(nullptr);
    EXPECT_TRUE(draw(bits, static_cast<TStream*>(&stream)));
    return Area(bits, 0, 0, 12, 7);
  };
  // The counterpart that loads through the RvStream overload, giving the pixels that through()
  // must match.
  const auto direct = [](const Bytes& file, auto draw) {
    TLuRGBBits bits(nullptr);
    EXPECT_TRUE(draw(bits, static_cast<RvStream*>(StreamOf(file).get())));
    return Area(bits, 0, 0, 12, 7);
  };
  // With auto* the same lambda compiles for either stream type, and overload resolution then picks
  // the matching draw method.
  const auto drawPng = [](TLuRGBBits& b, auto* s) { return b.DrawPngStream(s, 0, 0); };
  const auto drawPngWM = [](TLuRGBBits& b, auto* s) { return b.DrawPngWMStream(s, 0, 0); };
  const auto drawJpeg = [](TLuRGBBits& b, auto* s) { return b.DrawJpegStream(s, 0, 0); };
  const auto drawBmp = [](TLuRGBBits& b, auto* s) { return b.DrawBmpStream(s, 0, 0); };
  const auto drawZbm = [](TLuRGBBits& b, auto* s) { return b.DrawZbmStream(s, 0, 0, kKey.data()); };
  EXPECT_EQ(through(png, drawPng), direct(png, drawPng));
  EXPECT_EQ(through(png, drawPngWM), direct(png, drawPngWM));
  EXPECT_EQ(through(jpeg, drawJpeg), direct(jpeg, drawJpeg));
  EXPECT_EQ(through(bmp, drawBmp), direct(bmp, drawBmp));
  EXPECT_EQ(through(zbm, drawZbm), direct(zbm, drawZbm));
}

}  // namespace
