// Buffers and planes in bitmap memory: the layout of their rows and headers,
// the one drawing context they hand out at a time, their life cycle, and the
// pixel routines working on them in both row orders as on system memory.
#include "graphics/Lurgbdib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Drawctx.h"
#include "support/PixelBuffers.h"

namespace {

using Grid = std::vector<std::uint32_t>;

// Format and direction are set before Create because a created buffer ignores them. Returns null
// when creation fails, so callers assert the pointer before using it.
std::unique_ptr<TLuRGBDib> MakeDib(int w, int h, RvPixFormat f, TDIBDirection d) {
  auto b = std::make_unique<TLuRGBDib>(nullptr);
  b->SetPixFormat(f);
  b->SetDirection(d);
  b->SetWidth(w);
  b->SetHeight(h);
  if (!b->Create()) return nullptr;
  return b;
}

// The padding bytes at the end of every row are still 0.
bool PaddingIntact(const TLuDibSection& s, int pixelBytes, int rows) {
  // Rows are counted in memory order, so the same walk serves both directions. It relies on the
  // section starting out zeroed, and pixelBytes is the width times the bytes per pixel.
  for (int r = 0; r < rows; ++r)
    for (int i = pixelBytes; i < s.RowBytes(); ++i)
      if (s.Memory()[static_cast<size_t>(r) * s.RowBytes() + i] != 0) return false;
  return true;
}

TEST(RGBDib, RowsArePaddedAndOrderedByDirection) {
  auto up = MakeDib(3, 2, pf24_888, ddBottomUp);
  ASSERT_TRUE(up);
  const TLuDibSection* s = up->Section();
  ASSERT_NE(s, nullptr);
  // A bitmap row is rounded up to a multiple of 4 bytes: 3 pixels take 9 bytes, so the row takes
  // 12.
  EXPECT_EQ(s->RowBytes(), 12);
  EXPECT_EQ(up->Pitch(), -12);
  // Bits points at the top row, which a bottom-up bitmap stores last: 12 * (2 - 1) = 12 bytes in.
  // The negative pitch then steps back through memory to reach the lower rows.
  EXPECT_EQ(up->Bits(), s->Memory() + 12);
  EXPECT_EQ(s->Bytes(), 24u);
  EXPECT_EQ(s->Header().biHeight, 2);
  EXPECT_EQ(s->Header().biCompression, BI_RGB);
  EXPECT_EQ(s->Header().biBitCount, 24);
  EXPECT_EQ(s->Header().biSizeImage, 24u);
  EXPECT_EQ(s->Header().biSize, 40u);
  EXPECT_EQ(s->Header().biPlanes, 1);

  auto down = MakeDib(3, 2, pf24_888, ddTopDown);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->Pitch(), 12);
  EXPECT_EQ(down->Bits(), down->Section()->Memory());
  // The sign of biHeight carries the row order: negative means top-down.
  EXPECT_EQ(down->Section()->Header().biHeight, -2);

  // Row 1 of a bottom-up buffer is the first row in memory.
  up->PSet(2, 1, 0x123456);
  // Pixel 2 starts at byte 2 * 3 = 6 and is stored blue first, so 0x56 is at 6 and red, 0x12, at
  // 8.
  EXPECT_EQ(up->Section()->Memory()[6], 0x56);
  EXPECT_EQ(up->Section()->Memory()[8], 0x12);

  auto c16 = MakeDib(5, 1, pf16_565, ddBottomUp);
  ASSERT_TRUE(c16);
  EXPECT_EQ(c16->Section()->RowBytes(), 12);
  // Plain BI_RGB at 16 bits means 5-5-5, so 5-6-5 has to state its channels through masks.
  EXPECT_EQ(c16->Section()->Header().biCompression, BI_BITFIELDS);
  EXPECT_EQ(c16->Section()->Header().biBitCount, 16);
  EXPECT_EQ(c16->Section()->Masks()[0], 0xF800u);
  EXPECT_EQ(c16->Section()->Masks()[1], 0x07E0u);
  EXPECT_EQ(c16->Section()->Masks()[2], 0x001Fu);
  auto c32 = MakeDib(1, 1, pf32_8888, ddBottomUp);
  ASSERT_TRUE(c32);
  EXPECT_EQ(c32->Section()->Header().biCompression, BI_BITFIELDS);
  EXPECT_EQ(c32->Section()->Masks()[0], 0xFF0000u);
  EXPECT_EQ(c32->Section()->Masks()[1], 0x00FF00u);
  EXPECT_EQ(c32->Section()->Masks()[2], 0x0000FFu);
  EXPECT_EQ(c32->PGet(0, 0), 0u);
}

TEST(RGBDib, DepthFormatDirectionAndSize) {
  TLuRGBDib b(nullptr);
  // Unlike the plain pixel buffer, a bitmap buffer refuses bd8 and pfNone and keeps its former
  // setting.
  b.SetBitDepth(bd8);
  EXPECT_EQ(b.BitDepth(), bd24);
  b.SetPixFormat(pfNone);
  EXPECT_EQ(b.PixFormat(), pf24_888);
  b.SetBitDepth(bd32);  // as the display probe makes it
  EXPECT_EQ(b.PixFormat(), pf32_888);
  // This tells that the kind of buffer can give a context, and is true even before Create; GetDC
  // itself still fails until there is memory.
  EXPECT_TRUE(b.HaveDC());
  ASSERT_TRUE(b.Create());
  EXPECT_FALSE(b.Create());
  EXPECT_EQ(b.Pitch(), -640 * 4);
  b.SetDirection(ddTopDown);  // no effect while created
  EXPECT_EQ(b.Direction(), ddBottomUp);
  b.SetBitDepth(bd16);
  EXPECT_EQ(b.BitDepth(), bd32);

  b.PSet(3, 3, 0x00FFFFFF);
  ASSERT_TRUE(b.Resize(7, 5));
  EXPECT_EQ(b.Width(), 7);
  EXPECT_EQ(b.Pitch(), -28);
  // A resize makes a fresh zeroed section; the white pixel set above is not carried over.
  EXPECT_EQ(pixtest::Pixels(b), Grid(35, 0));
  EXPECT_FALSE(b.Resize(0, 5));
  ASSERT_TRUE(b.Lock());
  EXPECT_FALSE(b.Resize(8, 8));
  b.Release();  // unlocks fully
  EXPECT_FALSE(b.Created());
  EXPECT_FALSE(b.Locked());
  EXPECT_EQ(b.Section(), nullptr);
  EXPECT_TRUE(b.Resize(9, 2));  // not created: the size only
  EXPECT_FALSE(b.Created());
  // After Release the direction can be changed again, and the next Create uses it: 9 * 4 = 36, now
  // positive.
  b.SetDirection(ddTopDown);
  ASSERT_TRUE(b.Create());
  EXPECT_EQ(b.Pitch(), 36);
  EXPECT_FALSE(b.CheckBufferOverRun());

  // Sizes and bit counts a bitmap cannot take.
  EXPECT_EQ(TLuDibSection::Make(kLuMaxSide + 1, 1, 24, pf24_888, ddBottomUp), nullptr);
  EXPECT_EQ(TLuDibSection::Make(4, 0, 24, pf24_888, ddBottomUp), nullptr);
  EXPECT_EQ(TLuDibSection::Make(4, 4, 12, pf24_888, ddBottomUp), nullptr);
}

TEST(RGBDib, OneDrawingContextAtATime) {
  for (TDIBDirection d : {ddBottomUp, ddTopDown}) {
    auto b = MakeDib(6, 3, pf24_888, d);
    ASSERT_TRUE(b);
    void* first = nullptr;
    ASSERT_TRUE(b->GetDC(&first));
    ASSERT_NE(first, nullptr);
    void* second = nullptr;
    EXPECT_FALSE(b->GetDC(&second));
    EXPECT_EQ(second, nullptr);
    // Any address other than the context handed out will do; ReleaseDC must refuse it and leave
    // the real one out.
    int foreign = 0;
    EXPECT_FALSE(b->ReleaseDC(&foreign));

    // The context draws into the buffer's own pixels.
    auto* dc = static_cast<platform::DrawContext*>(first);
    EXPECT_EQ(dc->Width(), 6);
    EXPECT_EQ(dc->Height(), 3);
    EXPECT_EQ(dc->Format(), platform::DcFormat::Bgr24);
    dc->PutPixel(5, 2, 0x00ABCDEF);
    // The right and bottom edges are excluded, so this fills pixels 0 and 1 of row 0, and pixel 2
    // stays zero below.
    dc->FillRect(0, 0, 2, 1, 0x00010203);
    EXPECT_EQ(b->PGet(5, 2), 0x00ABCDEFu);
    EXPECT_EQ(b->PGet(1, 0), 0x00010203u);
    EXPECT_EQ(b->PGet(2, 0), 0u);
    // 6 pixels take 18 bytes of a 20-byte row, which leaves 2 padding bytes in each of the 3 rows.
    EXPECT_TRUE(PaddingIntact(*b->Section(), 18, 3));

    // A resize takes the handed-out context along.
    ASSERT_TRUE(b->Resize(4, 4));
    // dc is still the pointer obtained before the resize. The old pixels are gone, so size,
    // address and pitch must all have been switched to the new section for the next write to land
    // in it.
    EXPECT_EQ(dc->Width(), 4);
    EXPECT_EQ(dc->Pixels(), b->Bits());
    EXPECT_EQ(dc->Pitch(), b->Pitch());
    dc->PutPixel(3, 3, 0x00777777);
    EXPECT_EQ(b->PGet(3, 3), 0x00777777u);

    EXPECT_TRUE(b->ReleaseDC(first));
    EXPECT_TRUE(b->ReleaseDC(first));  // nothing out: true
    void* again = nullptr;
    ASSERT_TRUE(b->GetDC(&again));
    EXPECT_TRUE(b->ReleaseDC(again));
  }
  // 16 and 32 bits: the context knows the channel layout.
  auto c16 = MakeDib(2, 2, pf16_555, ddBottomUp);
  void* dc = nullptr;
  ASSERT_TRUE(c16->GetDC(&dc));
  EXPECT_EQ(static_cast<platform::DrawContext*>(dc)->Format(), platform::DcFormat::Rgb16);
  EXPECT_EQ(static_cast<platform::DrawContext*>(dc)->Masks().red, 0x7C00);
  c16->Release();  // gives the context back too
  // Refused because there is no memory after Release. The GetDC that succeeds after Create shows
  // that the earlier context no longer counts as handed out.
  EXPECT_FALSE(c16->GetDC(&dc));
  ASSERT_TRUE(c16->Create());
  ASSERT_TRUE(c16->GetDC(&dc));
  auto c32 = MakeDib(2, 2, pf32_888, ddTopDown);
  ASSERT_TRUE(c32->GetDC(&dc));
  EXPECT_EQ(static_cast<platform::DrawContext*>(dc)->Format(), platform::DcFormat::Bgrx32);
  TLuRGBDib none(nullptr);
  EXPECT_FALSE(none.GetDC(&dc));
}

TEST(RGBDib, MadeWhenLoadedAndPublished) {
  // From here the buffer is made and set up by class and property names, with the values stored
  // through the property setters rather than direct calls.
  const platform::TClassInfo* info = platform::FindClass("TLuRGBDib");
  ASSERT_NE(info, nullptr);
  TComponent owner(nullptr);
  auto* b = dynamic_cast<TLuRGBDib*>(info->Create(&owner));
  ASSERT_NE(b, nullptr);
  const platform::TPropInfo* dir = info->FindProperty("Direction");
  ASSERT_NE(dir, nullptr);
  ASSERT_NE(dir->names->ValueOf("ddTopDown"), nullptr);
  dir->setInt(b, *dir->names->ValueOf("ddTopDown"));
  // The pixel buffer's own properties, through its virtual setters.
  const platform::TClassInfo* bits = platform::FindClass("TLuRGBBits");
  ASSERT_NE(bits, nullptr);
  EXPECT_TRUE(info->InheritsFrom(bits));
  const platform::TPropInfo* depth = info->FindProperty("BitDepth");
  ASSERT_NE(depth, nullptr);
  depth->setInt(b, *depth->names->ValueOf("bd8"));  // refused by a bitmap buffer
  EXPECT_EQ(b->BitDepth(), bd24);
  // The setter pulls the depth along just as a direct call does, so no separate BitDepth value is
  // needed.
  info->FindProperty("PixFormat")->setInt(b, *info->FindProperty("PixFormat")->names->ValueOf("pf16_555"));
  EXPECT_EQ(b->BitDepth(), bd16);
  info->FindProperty("Width")->setInt(b, 5);
  info->FindProperty("Height")->setInt(b, 2);
  info->FindProperty("Reverse")->setInt(b, 1);
  EXPECT_TRUE(b->Reverse());
  ASSERT_NE(info->FindProperty("OnChange"), nullptr);
  b->BeginLoading();
  // Loaded creates the buffer from the properties set so far, without a call to Create. The pitch
  // of 12 is 5 * 2 = 10 rounded up, and positive because the direction is top-down.
  b->Loaded();
  EXPECT_TRUE(b->Created());
  EXPECT_EQ(b->Pitch(), 12);
}

// The routines of the pixel buffer honour the pitch of either row order.
TEST(RGBDib, PixelRoutinesWorkOnBothRowOrders) {
  using Call = std::function<bool(TLuRGBBits&, TLuRGBBits&, TLuAlpha&)>;
  // Each entry gets the destination, a source and an alpha plane and uses what it needs. Several
  // reach past an edge or give their corners reversed, so clipping and sorting are compared as
  // well.
  const std::vector<std::pair<const char*, Call>> calls = {
      {"Draw", [](TLuRGBBits& d, TLuRGBBits& s, TLuAlpha&) { return d.Draw(1, 1, &s, 0, 1, 4, 3); }},
      {"AlphaBlend", [](TLuRGBBits& d, TLuRGBBits& s, TLuAlpha&) { return d.AlphaBlend(-1, 0, &s, 0, 0, 5, 4, 50); }},
      {"AlphaMask", [](TLuRGBBits& d, TLuRGBBits& s, TLuAlpha& a) { return d.DrawAlphaMask(2, 1, &s, 1, 0, 5, 5, &a); }},
      {"TwoSources", [](TLuRGBBits& d, TLuRGBBits& s, TLuAlpha& a) {
         // The destination is also the first source, shifted by one pixel in both directions. The
         // result must match system memory even though bottom-up rows lie in the opposite order.
         return d.DrawAlphaMask(0, 0, &d, 1, 1, &s, 0, 0, 5, 4, &a);
       }},
      {"Tone", [](TLuRGBBits& d, TLuRGBBits&, TLuAlpha&) { return d.ToneChange(1, 1, 4, 3, 0x605040); }},
      {"Sepia", [](TLuRGBBits& d, TLuRGBBits&, TLuAlpha&) { return d.Sepia(0, 0, 6, 4); }},
      {"Negative", [](TLuRGBBits& d, TLuRGBBits&, TLuAlpha&) { return d.Negative(6, 4, 2, 0); }},
      {"AlphaFill", [](TLuRGBBits& d, TLuRGBBits&, TLuAlpha& a) { return d.AlphaFill(1, 0, 0x00FF8000, 0, 0, 5, 5, &a); }},
      {"Line", [](TLuRGBBits& d, TLuRGBBits&, TLuAlpha&) { return d.Line(0, 4, 6, 0, 0x00102030); }},
      {"BoxFill", [](TLuRGBBits& d, TLuRGBBits&, TLuAlpha&) { return d.BoxFill(-2, 2, 9, 3, 0x00405060); }},
  };
  auto plane = std::make_unique<TLuAlphaDib>(nullptr);
  plane->SetWidth(6);
  plane->SetHeight(5);
  ASSERT_TRUE(plane->Create());
  // The values cover much of the alpha range and wrap at 256 in the last column: 5 * 50 + 2 * 3 =
  // 256 is stored as 0.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) plane->PSet(x, y, static_cast<unsigned char>(x * 50 + y * 3));
  auto paint = [](TLuRGBBits& b, std::uint32_t salt) {
    // The salts 1 and 2 flip different low bits, so destination and source differ at each position
    // while every run starts from the same pixels.
    pixtest::Paint(b, [&](int x, int y) { return (static_cast<std::uint32_t>(x * 0x1F3D5 + y * 0x7A1) ^ salt) & 0xFFFFFF; });
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // The result in system memory is the reference. Both buffers are made anew for each routine,
    // so one routine's output does not become the next one's input.
    pixtest::Bits<> sysDst, sysSrc;
    pixtest::Make(sysDst, 7, 5, pf24_888);
    pixtest::Make(sysSrc, 6, 5, pf24_888);
    paint(sysDst, 1);
    paint(sysSrc, 2);
    ASSERT_TRUE(call(sysDst, sysSrc, *plane));
    for (TDIBDirection d : {ddBottomUp, ddTopDown}) {
      auto dst = MakeDib(7, 5, pf24_888, d);
      // The source takes the opposite row order, so a routine that applied one buffer's pitch to
      // the other would give a different picture.
      auto src = MakeDib(6, 5, pf24_888, d == ddBottomUp ? ddTopDown : ddBottomUp);
      paint(*dst, 1);
      paint(*src, 2);
      ASSERT_TRUE(call(*dst, *src, *plane));
      EXPECT_EQ(pixtest::Pixels(*dst), pixtest::Pixels(sysDst));
      // 7 pixels take 21 bytes of a 24-byte row, so 3 padding bytes per row must still be zero.
      EXPECT_TRUE(PaddingIntact(*dst->Section(), 21, 5));
    }
  }
}

TEST(AlphaDib, RowsOfGreysAndOneContext) {
  for (TDIBDirection d : {ddBottomUp, ddTopDown}) {
    TLuAlphaDib a(nullptr);
    a.SetDirection(d);
    a.SetWidth(5);
    a.SetHeight(3);
    ASSERT_TRUE(a.Create());
    EXPECT_FALSE(a.Create());
    const TLuDibSection* s = a.Section();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->RowBytes(), 8);
    EXPECT_EQ(a.Pitch(), d == ddBottomUp ? -8 : 8);
    EXPECT_EQ(s->Header().biBitCount, 8);
    EXPECT_EQ(s->Header().biClrUsed, 256u);
    EXPECT_EQ(s->Header().biCompression, BI_RGB);
    for (int i : {0, 1, 128, 255}) {
      // The colour table maps each index i to the grey i, i, i, so an 8-bit alpha value is shown
      // directly as a brightness.
      EXPECT_EQ(s->Colours()[i].rgbBlue, i);
      EXPECT_EQ(s->Colours()[i].rgbGreen, i);
      EXPECT_EQ(s->Colours()[i].rgbRed, i);
      EXPECT_EQ(s->Colours()[i].rgbReserved, 0);
    }
    for (size_t i = 0; i < s->Bytes(); ++i) ASSERT_EQ(s->Memory()[i], 0);

    void* dc = nullptr;
    ASSERT_TRUE(a.GetDC(&dc));
    void* other = nullptr;
    EXPECT_FALSE(a.GetDC(&other));
    auto* ctx = static_cast<platform::DrawContext*>(dc);
    EXPECT_EQ(ctx->Format(), platform::DcFormat::Gray8);
    ctx->PutPixel(4, 2, 200);
    EXPECT_EQ(a.PGet(4, 2), 200);
    // The address of a local variable is not the context handed out, so it is refused.
    EXPECT_FALSE(a.ReleaseDC(&other));
    // The plane's own routines honour the pitch, and keep off the padding.
    ASSERT_TRUE(a.BoxFill(-1, 0, 9, 0, 9));
    a.Cls();
    // Cls on a plane fills with 255, whereas Cls on a colour buffer writes zero; a resize, further
    // down, leaves zeros.
    EXPECT_EQ(a.PGet(4, 2), 255);
    for (int r = 0; r < 3; ++r)
      for (int i = 5; i < 8; ++i) EXPECT_EQ(s->Memory()[static_cast<size_t>(r) * 8 + i], 0);

    ASSERT_TRUE(a.Resize(9, 2));
    EXPECT_EQ(ctx->Width(), 9);
    EXPECT_EQ(ctx->Pixels(), a.Bits());
    EXPECT_EQ(a.PGet(4, 1), 0);  // zero after a resize
    EXPECT_EQ(a.Section()->RowBytes(), 12);
    EXPECT_TRUE(a.ReleaseDC(dc));
    // The plane is still created, so the new direction is ignored.
    a.SetDirection(d == ddBottomUp ? ddTopDown : ddBottomUp);
    EXPECT_EQ(a.Direction(), d);
    a.Release();
    EXPECT_FALSE(a.Created());
    EXPECT_EQ(a.Width(), 9);
  }
  TLuAlphaDib none(nullptr);
  void* dc = nullptr;
  EXPECT_FALSE(none.GetDC(&dc));
  // Without memory a resize only stores the size and still reports success.
  EXPECT_TRUE(none.Resize(3, 3));
  EXPECT_FALSE(none.Resize(0, 3));
  const platform::TClassInfo* info = platform::FindClass("TLuAlphaDib");
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->FindProperty("Direction"), nullptr);
  EXPECT_NE(info->FindProperty("Width"), nullptr);
  TComponent owner(nullptr);
  auto* loaded = dynamic_cast<TLuAlphaDib*>(info->Create(&owner));
  ASSERT_NE(loaded, nullptr);
  loaded->SetWidth(4);
  loaded->SetHeight(4);
  // As with the colour buffer, Loaded is enough to create the plane at the size already set.
  loaded->Loaded();
  EXPECT_TRUE(loaded->Created());
}

}  // namespace
