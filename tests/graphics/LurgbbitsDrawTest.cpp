// Drawing into pixel buffers: every case runs on system memory and on
// buffers whose rows lie top-down and bottom-up (negative pitch) between
// canary bytes, and is compared with a per-pixel model of the operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "graphics/Rvrgbcopy.h"
#include "graphics/Rvrgbeffect.h"
#include "support/PixelBuffers.h"
#include "support/PixelRows.h"

namespace {

using pixtest::Bits;
using pixtest::PitchedBits;
using pixtest::RefusingBits;
using Grid = std::vector<std::uint32_t>;
using pixtest::Rng;

// System buffers are plain Bits<>, while the other two kinds are PitchedBits built with direction
// 1 or -1. The fence checks have something to inspect on those two kinds alone.
enum class Mem { System, TopDown, BottomUp };
const Mem kMems[] = {Mem::System, Mem::TopDown, Mem::BottomUp};
const char* MemName(Mem m) { return m == Mem::System ? "system" : m == Mem::TopDown ? "top-down" : "bottom-up"; }

// Makes the buffer first and then sets its MMX switch. The pixels are left as Make leaves them,
// and several tests below read untouched pixels of a new buffer as 0, so they depend on Make
// clearing them.
std::unique_ptr<Bits<>> MakeBits(Mem m, int w, int h, RvPixFormat f, bool mmx = true) {
  std::unique_ptr<Bits<>> b;
  if (m == Mem::System)
    b = std::make_unique<Bits<>>();
  else
    b = std::make_unique<PitchedBits>(m == Mem::TopDown ? 1 : -1);
  pixtest::Make(*b, w, h, f);
  b->SetMMX(mmx);
  return b;
}

// The cast fails for system memory, which has no canaries, and the answer is then true. Callers
// can therefore ask about every kind of buffer without testing which one they hold.
bool FenceIntact(Bits<>& b) {
  auto* p = dynamic_cast<PitchedBits*>(&b);
  return !p || p->FenceIntact();
}

// The table gives bytes per pixel, so 2 bytes give 0xFFFF and 3 give 0xFFFFFF. Four bytes are
// handled apart because shifting a 32-bit value by 32 is undefined.
std::uint32_t PixelMask(RvPixFormat f) {
  const int n = FormatAndDepthTable[f];
  return n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
}

// Distinct values for every position, in the format's width.
std::uint32_t Hash(int x, int y, std::uint32_t salt) {
  // Unsigned products wrap by definition, so any x and y are allowed. The shifts below carry high
  // bits downwards, so that the low bits left after PixelMask still depend on the whole position.
  std::uint32_t v = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ salt;
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  return v ^ (v >> 12);
}

// Fill and Expected must use the same hash, salt and mask. Changing one without the other breaks
// every test that builds its wanted grid from Expected.
void Fill(Bits<>& b, std::uint32_t salt) {
  const std::uint32_t m = PixelMask(b.PixFormat());
  pixtest::Paint(b, [&](int x, int y) { return Hash(x, y, salt) & m; });
}

// Computes what Fill wrote from the formula instead of reading the buffer, so a wrong write is not
// copied into the expectation. The order is row by row, so pixel (x, y) sits at y * width + x.
Grid Expected(Bits<>& b, std::uint32_t salt) {
  Grid g;
  const std::uint32_t m = PixelMask(b.PixFormat());
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) g.push_back(Hash(x, y, salt) & m);
  return g;
}

// A pattern of w x h pixels in format f, rows `pitch` bytes apart (wider
// than the pixels, with the spare bytes set to a value no pixel has).
struct Pattern {
  // bpp is bytes per pixel and pitch is bytes per row. Four 24-bit pixels give a pitch of 4 * 3 +
  // 5 = 17, so code that takes w * bpp as the row step reads the wrong pixels from row 1 on.
  int w, h, bpp, pitch;
  std::vector<unsigned char> bytes;
  Pattern(int w_, int h_, RvPixFormat f, std::uint32_t salt, std::uint32_t key = 0, bool sprinkleKey = false)
      : w(w_), h(h_), bpp(FormatAndDepthTable[f]), pitch(w_ * FormatAndDepthTable[f] + 5) {
    bytes.assign(static_cast<std::size_t>(pitch) * h, 0xEE);
    for (int r = 0; r < h; ++r)
      for (int k = 0; k < w; ++k) {
        std::uint32_t v = Hash(k, r, salt) & PixelMask(f);
        // The key falls on a diagonal: columns 0, 3, 6 in row 0, columns 1, 4, 7 in row 1 and
        // columns 2, 5, 8 in row 2. Key pixels thus turn up at the start, middle and end of rows.
        if (sprinkleKey && (k + 2 * r) % 3 == 0) v = key;
        PointSetProcTable[bpp](bytes.data() + r * pitch + k * bpp, v);
      }
  }
  // There is no bounds check: k must lie in 0 .. w - 1 and r in 0 .. h - 1. ModelPut keeps to this
  // by clipping before it asks for a pixel.
  std::uint32_t At(int k, int r) const { return PointGetProcTable[bpp](bytes.data() + r * pitch + k * bpp); }
  const unsigned char* data() const { return bytes.data(); }
};

// A 3 x 2 mask: rows 1 0 1 and 0 1 1.
const unsigned char kMask[2] = {0xA0, 0x60};
// Each mask row is one byte read from its top bit, and the mask repeats every 3 columns and 2
// rows. For k = 4, r = 3 it takes byte 1 (0x60) and bit 6, which is 1. Both arguments must be
// non-negative, since a negative remainder would index before the array.
bool MaskBit(int k, int r) { return (kMask[r % 2] >> (7 - k % 3)) & 1; }

// The pattern put at (x, y), by destination pixel: mirrored, keyed, masked.
void ModelPut(Grid& g, int W, int H, int x, int y, int w, int h, bool mirror, bool useKey, std::uint32_t key,
              bool masked, const std::function<std::uint32_t(int, int)>& pat) {
  // The loops run over the destination and ask which pattern pixel lands there, rather than the
  // reverse. Clipping then needs no code of its own, a place far outside costs nothing extra, and
  // a zero or negative w or h draws nothing.
  for (int row = 0; row < H; ++row) {
    // The difference is taken in 64 bits because the places include values near the ends of int.
    const std::int64_t r = std::int64_t{row} - y;
    if (r < 0 || r >= h) continue;
    for (int col = 0; col < W; ++col) {
      // Mirrored, the pattern's first pixel lands on the right: with x = 4 and w = 4, column 4
      // takes k = 3 and column 5 takes k = 2. In int, x + w would overflow for x = INT_MAX - 2,
      // and col - x for x = INT_MIN.
      const std::int64_t k = mirror ? std::int64_t{x} + w - 1 - col : std::int64_t{col} - x;
      if (k < 0 || k >= w) continue;
      const std::uint32_t v = pat(static_cast<int>(k), static_cast<int>(r));
      if (useKey && v == key) continue;
      // The mask is looked up by pattern position, not by destination position. It therefore moves
      // with a clipped pattern and is mirrored along with it.
      if (masked && !MaskBit(static_cast<int>(k), static_cast<int>(r))) continue;
      g[row * W + col] = v;
    }
  }
}

// A place may lie partly or wholly outside the buffer, and its size may be zero or negative. Code
// that uses one must not assume that x + w fits in an int.
struct Place {
  int x, y, w, h;
};
// Inside, over each edge and corner, wholly outside, and values whose x + w
// would wrap a 32-bit int.
const Place kPlaces[] = {
    {1, 1, 4, 3},  {-2, 1, 4, 3},  {5, 1, 4, 3},     {1, -2, 4, 3},        {1, 4, 4, 3},   {-1, -1, 9, 7},
    {-6, 0, 4, 3}, {9, 9, 4, 3},   {0, 0, 7, 5},     {INT_MAX - 2, 0, 10, 3}, {INT_MIN, 0, 5, 3},
    {0, INT_MAX - 1, 4, 5}, {3, 2, 0, 3}, {3, 2, 4, -1}, {6, 4, 1, 1},
};

// One format for each pixel width of 2, 3 and 4 bytes, which is what the row copies depend on.
const RvPixFormat kFormats[] = {pf16_565, pf24_888, pf32_8888};

// The order matters in two places: operations from Draw onwards read a source buffer and are
// picked out by comparison with Op::Draw, and OpName indexes its table by the enumerator's value.
// A new operation must go on the right side of Draw and into that table at the same position.
enum class Op { PutPat, PasPat, PasMPat, Draw, DrawKey, DrawTLKey, DrawMask, ClipDraw };
const char* OpName(Op op) {
  const char* n[] = {"PutPat", "PasPat", "PasMPat", "Draw", "DrawKey", "DrawTLKey", "DrawMask", "ClipDraw"};
  return n[static_cast<int>(op)];
}

// Each combination draws once into a freshly filled 7 x 5 buffer and applies the same operation to
// a grid through ModelPut. It then compares the return value, the pixels, the fence, the lock
// state and the marked rectangle.
TEST(TLuRGBBitsDraw, PatternsAndCopiesMatchTheModelAtEveryPlaceAndPitch) {
  const int W = 7, H = 5;
  for (RvPixFormat f : kFormats) {
    // The key is cut to the pixel width, so for pf16_565 it is 0x3456. Uncut it could match no
    // 16-bit pixel and the keyed cases would test nothing.
    const std::uint32_t key = 0x00123456u & PixelMask(f);
    for (Mem dm : kMems) {
      for (Mem sm : kMems) {
        for (bool mirror : {false, true}) {
          for (Op op : {Op::PutPat, Op::PasPat, Op::PasMPat, Op::Draw, Op::DrawKey, Op::DrawTLKey, Op::DrawMask,
                        Op::ClipDraw}) {
            const bool fromBuffer = op >= Op::Draw;
            if (!fromBuffer && sm != Mem::System) continue;  // patterns come from plain memory
            for (const Place& p : kPlaces) {
              const bool huge = p.x > 1000 || p.x < -1000 || p.y > 1000;
              if (fromBuffer && op != Op::ClipDraw && huge) continue;  // those need a huge source rectangle
              if (mirror && p.w > 100) continue;
              SCOPED_TRACE(std::string(OpName(op)) + " " + RvPixFormatNames[f] + " into " + MemName(dm) + " from " +
                           MemName(sm) + (mirror ? " mirrored" : "") + " at " + std::to_string(p.x) + "," +
                           std::to_string(p.y) + " " + std::to_string(p.w) + "x" + std::to_string(p.h));
              auto dst = MakeBits(dm, W, H, f);
              Fill(*dst, 1);
              dst->SetReverse(mirror);
              std::vector<RvRect> seen;
              // The handler is set after Fill, so seen holds just the marks made by the operation
              // under test. The rectangle is read inside the handler, at the moment of the change.
              dst->SetOnChange(TNotifyEvent(&seen, [&](TObject*) {
                RvRect r;
                dst->GetModifiedRect(&r);
                seen.push_back(r);
              }));
              Grid want = Expected(*dst, 1);
              // expectOk and want start as success with an unchanged grid. The branches below
              // alter them where the operation draws or refuses, so an empty place stays a success
              // that changes no pixel.
              bool ok = false, marks = true, expectOk = true;
              const bool useKey = op == Op::PasPat || op == Op::DrawKey || op == Op::DrawTLKey;
              const bool masked = op == Op::PasMPat || op == Op::DrawMask;
              if (!fromBuffer) {
                // The pattern is made at least 1 x 1 so that there is real memory behind the
                // pointer. The calls below still receive the place's own zero or negative size.
                const Pattern pat(std::max(p.w, 1) > 100 ? 10 : std::max(p.w, 1), std::max(p.h, 1), f, 2, key, true);
                const int pitch = pat.pitch;
                if (op == Op::PutPat) ok = dst->PutPatPitch(p.x, p.y, p.w, p.h, pat.data(), pitch);
                if (op == Op::PasPat) ok = dst->PasPatPitch(p.x, p.y, p.w, p.h, pat.data(), pitch, key);
                // PasMPat takes no pitch and reads rows w * bpp bytes apart, so it cannot be
                // handed the padded pattern. The extra byte in the packed copy keeps the vector
                // from being empty when the place is.
                if (op == Op::PasMPat) {
                  // Packed rows: the pattern is re-laid without spare bytes.
                  std::vector<unsigned char> packed(static_cast<std::size_t>(std::max(p.w, 0)) * pat.bpp *
                                                    std::max(p.h, 0) + 1);
                  // A negative width must not reach memcpy, where it would turn into a huge
                  // unsigned length.
                  if (p.w > 0 && p.w <= 100)
                    for (int r = 0; r < p.h; ++r)
                      std::memcpy(packed.data() + r * p.w * pat.bpp, pat.data() + r * pitch, p.w * pat.bpp);
                  if (p.w > 100) continue;
                  ok = dst->PasMPat(p.x, p.y, p.w, p.h, packed.data(), kMask, 3, 2);
                }
                if (p.w > 0 && p.h > 0)
                  ModelPut(want, W, H, p.x, p.y, p.w, p.h, mirror, useKey, key, masked,
                           [&](int k, int r) { return pat.At(k, r); });
              } else {
                // Source 9 x 6; the rectangle (1, 1, w, h) of it, keyed by its own
                // top-left pixel for DrawTLKey.
                auto src = MakeBits(sm, 9, 6, f);
                Fill(*src, 3);
                // The source's corner pixel lies outside the copied rectangle, which starts at (1,
                // 1). DrawTLKey therefore has to find its key at the corner of the buffer, not at
                // that of the rectangle.
                src->PSet(0, 0, key);
                // The row works out as 0, 2, 4 and then repeats, so columns 1, 4 and 7 of those
                // rows become key pixels. Rows 2 and 4 lie within the copied area, which gives the
                // keyed copies something to skip.
                for (int y = 0; y < 6; ++y)
                  for (int x = 1; x < 9; x += 3) src->PSet(x, (y * 2) % 6, key);
                // Taken after the key pixels are set, because the model reads the source from this
                // copy and the check at the end compares against it.
                const Grid sv = pixtest::Pixels(*src);
                const int sx = 1, sy = 1;
                // Only the far edges are checked: an empty or negative size passes.
                const bool inside = sx + std::int64_t{p.w} <= 9 && sy + std::int64_t{p.h} <= 6;
                // DrawKey takes a colour, not a pixel value. For the 24- and 32-bit formats the
                // key serves as both, but a 565 pixel must first be expanded to the colour it
                // stands for.
                RvRGB keyColour = RvRGB(key);
                if (f == pf16_565) keyColour = dst->PixeltoTLuRGB(key);
                switch (op) {
                  case Op::Draw: ok = dst->Draw(p.x, p.y, src.get(), sx, sy, p.w, p.h); break;
                  case Op::DrawKey: ok = dst->DrawKey(p.x, p.y, src.get(), sx, sy, p.w, p.h, keyColour); break;
                  case Op::DrawTLKey: ok = dst->DrawTLKey(p.x, p.y, src.get(), sx, sy, p.w, p.h); break;
                  case Op::DrawMask: ok = dst->DrawMask(p.x, p.y, src.get(), sx, sy, p.w, p.h, kMask, 3, 2); break;
                  case Op::ClipDraw: ok = dst->ClipDraw(p.x, p.y, src.get(), sx, sy, p.w, p.h); break;
                  default: break;
                }
                if (op == Op::ClipDraw) {
                  // A mirrored destination refuses ClipDraw, so the wanted grid stays as it was
                  // filled.
                  expectOk = !mirror;
                  // ClipDraw's marks are not compared with the corner rule below, but a refused
                  // ClipDraw must still mark nothing.
                  marks = false;
                  if (expectOk) {
                    // The source rectangle clipped to the source first.
                    const std::int64_t cw = std::min<std::int64_t>(std::int64_t{p.w}, 9 - sx);
                    const std::int64_t ch = std::min<std::int64_t>(std::int64_t{p.h}, 6 - sy);
                    if (cw > 0 && ch > 0)
                      ModelPut(want, W, H, p.x, p.y, static_cast<int>(cw), static_cast<int>(ch), false, false, 0,
                               false, [&](int k, int r) { return sv[(sy + r) * 9 + sx + k]; });
                  }
                } else if (!inside) {
                  // Unlike ClipDraw, the other copies refuse a rectangle that leaves the source.
                  // The 9 x 7 place would need columns 1 to 9 of a source whose last column is 8.
                  expectOk = false;
                } else if (p.w > 0 && p.h > 0) {
                  ModelPut(want, W, H, p.x, p.y, p.w, p.h, mirror, useKey, key, masked,
                           [&](int k, int r) { return sv[(sy + r) * 9 + sx + k]; });
                }
                EXPECT_EQ(pixtest::Pixels(*src), sv);  // the source is never written
              }
              EXPECT_EQ(ok, expectOk);
              EXPECT_EQ(pixtest::Pixels(*dst), want);
              EXPECT_TRUE(FenceIntact(*dst));
              EXPECT_FALSE(dst->Locked());
              if (expectOk && marks) {
                // The corners (x, y, x + w - 1, y + h - 1), clipped to the buffer.
                ASSERT_EQ(seen.size(), 1u);
                // The rule also holds for empty sizes, which still mark an area. For x = 3, w = 0
                // the far corner is x2 = 2, and after ordering the two the marked columns are 2
                // and 3.
                const std::int64_t x2 = std::int64_t{p.x} + p.w - 1, y2 = std::int64_t{p.y} + p.h - 1;
                // Brings the 64-bit corners back into int range. The limits -1 and 100 lie outside
                // the 7 x 5 buffer on each side, so the intersection with the buffer comes out the
                // same.
                auto clampi = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -1, 100)); };
                const RvRect corners(clampi(std::min<std::int64_t>(p.x, x2)), clampi(std::min<std::int64_t>(p.y, y2)),
                                     clampi(std::max<std::int64_t>(p.x, x2) + 1),
                                     clampi(std::max<std::int64_t>(p.y, y2) + 1));
                EXPECT_EQ(seen[0], RvIntersectRect(corners, RvRect(0, 0, W, H)));
              } else if (!expectOk) {
                EXPECT_TRUE(seen.empty());
              }
              // Ends the test at the first failing combination, which the trace names. Otherwise
              // one fault could be reported for a great many combinations.
              if (HasFailure()) return;
            }
          }
        }
      }
    }
  }
}

// After the cut 32 pixels, or 128 bytes, remain in each row, far more than in the small cases
// above. Columns 32 to 47 and row 0 must keep their fill.
TEST(TLuRGBBitsDraw, WidePatternsTakeTheBlockCopy) {
  // A 40 x 2 pattern at x = -8: the first 8 columns are dropped.
  for (Mem m : kMems) {
    auto dst = MakeBits(m, 48, 3, pf32_888);
    Fill(*dst, 9);
    Grid want = Expected(*dst, 9);
    const Pattern pat(40, 2, pf32_888, 4);
    ASSERT_TRUE(dst->PutPatPitch(-8, 1, 40, 2, pat.data(), pat.pitch));
    ModelPut(want, 48, 3, -8, 1, 40, 2, false, false, 0, false, [&](int k, int r) { return pat.At(k, r); });
    EXPECT_EQ(pixtest::Pixels(*dst), want);
    // Checked apart from ModelPut, so that a mistake in the model's own offset would show.
    EXPECT_EQ(dst->PGet(0, 1), pat.At(8, 0));
    EXPECT_TRUE(FenceIntact(*dst));
  }
}

TEST(TLuRGBBitsDraw, MirroredPatternLandsFromTheRight) {
  auto dst = MakeBits(Mem::BottomUp, 6, 1, pf24_888);
  const unsigned char p[12] = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};  // p0 p1 p2 p3
  dst->SetReverse(true);
  // The place covers columns 4 to 7 of a buffer 6 wide. Mirrored, p3 lands on 4 and p2 on 5, while
  // p1 and p0 fall past the right edge.
  ASSERT_TRUE(dst->PutPat(4, 0, 4, 1, p));
  EXPECT_EQ(dst->PGet(4, 0), 4u);
  EXPECT_EQ(dst->PGet(5, 0), 3u);
  EXPECT_EQ(dst->PGet(3, 0), 0u);
  // With w = 2 just the first two pixels of each row are used: p1 goes to column 0 and p0 to
  // column 1.
  EXPECT_TRUE(dst->LuPutPatR(0, 0, 2, 1, p, 12, false, 0));
  EXPECT_EQ(dst->PGet(0, 0), 2u);
  EXPECT_EQ(dst->PGet(1, 0), 1u);
  dst->SetReverse(false);
  // The R forms refuse to run unless the buffer is set to reverse, whereas PutPat above follows
  // the setting.
  EXPECT_FALSE(dst->LuPutPatR(0, 0, 2, 1, p, 12, false, 0));
  EXPECT_FALSE(dst->LuPutPatMR(0, 0, 2, 1, p, 12, kMask, 3, 2));
  EXPECT_TRUE(FenceIntact(*dst));
}

TEST(TLuRGBBitsDraw, MasksRepeatAndBadMasksAreRefused) {
  for (Mem m : kMems) {
    // In bounds (the row kernel) and clipped (pixel by pixel) give one tiling,
    // anchored at the pattern's top-left pixel.
    const Pattern pat(9, 6, pf24_888, 8);
    auto big = MakeBits(m, 9, 6, pf24_888);
    ASSERT_TRUE(big->LuPutPatM(0, 0, 9, 6, pat.data(), pat.pitch, kMask, 3, 2));
    auto dst = MakeBits(m, 7, 4, pf24_888);
    // The buffer shows columns 1 to 7 and rows 1 to 4 of the pattern. Each pixel must therefore
    // equal the one a step right and down in big, which was drawn without clipping.
    ASSERT_TRUE(dst->LuPutPatM(-1, -1, 9, 6, pat.data(), pat.pitch, kMask, 3, 2));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 9; ++x) EXPECT_EQ(big->PGet(x, y), MaskBit(x, y) ? pat.At(x, y) : 0u) << x << "," << y;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x) EXPECT_EQ(dst->PGet(x, y), big->PGet(x + 1, y + 1)) << x << "," << y;

    const Grid before = pixtest::Pixels(*dst);
    EXPECT_FALSE(dst->LuPutPatM(0, 0, 2, 2, pat.data(), pat.pitch, nullptr, 3, 2));
    EXPECT_FALSE(dst->LuPutPatM(0, 0, 2, 2, pat.data(), pat.pitch, kMask, 0, 2));
    // This call starts left of the buffer, so the refusal of an empty mask is also checked where
    // clipping is needed. The two before it lie in bounds.
    EXPECT_FALSE(dst->LuPutPatM(-1, 0, 2, 2, pat.data(), pat.pitch, kMask, 3, 0));
    EXPECT_FALSE(dst->PasMPat(0, 0, 2, 2, pat.data(), kMask, -3, 2));
    EXPECT_EQ(pixtest::Pixels(*dst), before);
    EXPECT_TRUE(FenceIntact(*dst));
  }
}

TEST(TLuRGBBitsDraw, GetPatCopiesOutTheVisiblePartAtTheFullRowLength) {
  for (Mem m : kMems) {
    auto b = MakeBits(m, 5, 4, pf24_888);
    Fill(*b, 5);
    const Grid px = pixtest::Pixels(*b);
    // The places lie inside, over the top-left corner, over the bottom-right corner and wholly
    // outside. The last must still return true and write nothing.
    for (const Place& p : {Place{1, 1, 3, 2}, Place{-2, -1, 4, 3}, Place{3, 2, 4, 4}, Place{7, 0, 2, 2}}) {
      pixtest::FencedRow out(static_cast<std::size_t>(p.w) * p.h * 3, 1);
      // Pixels with no counterpart in the buffer must keep this filler, which is how the test sees
      // that GetPat skips them instead of writing zeros.
      std::fill_n(out.data(), out.size(), 0xAB);
      ASSERT_TRUE(b->GetPat(p.x, p.y, p.w, p.h, out.data()));
      EXPECT_TRUE(out.FenceIntact());
      for (int r = 0; r < p.h; ++r)
        for (int k = 0; k < p.w; ++k) {
          const int x = p.x + k, y = p.y + r;
          // Output rows are p.w pixels long even when part of the place is cut off. For the 4 x 3
          // place at (-2, -1), buffer pixel (0, 0) goes to k = 2, r = 1, which is byte (4 + 2) * 3
          // = 18.
          const std::uint32_t got = PointGet24Bit(out.data() + (r * p.w + k) * 3);
          if (x >= 0 && x < 5 && y >= 0 && y < 4)
            EXPECT_EQ(got, px[y * 5 + x]);
          else
            EXPECT_EQ(got, 0xABABABu);
        }
    }
    EXPECT_EQ(pixtest::Pixels(*b), px);
  }
}

// The kernel chain a conversion takes, applied to one pixel.
std::uint32_t ConvertModel(RvPixFormat sf, RvPixFormat df, std::uint32_t v) {
  // Four bytes hold one pixel of the widest format, and the zeros define the bytes a narrower
  // kernel leaves alone. The source's own width decides the route first, so 24 to 32 goes through
  // the RGBTRIPLE table and not the RGBQUAD one.
  unsigned char a[4] = {}, b[4] = {}, t[4] = {};
  PointSetProcTable[FormatAndDepthTable[sf]](a, v);
  // The same format is a plain copy, which keeps every bit, including any that a pass through a
  // kernel might change.
  if (sf == df) return v;
  if (sf == pf24_888)
    RGBTRIPLEcpyToProcTable[df](b, a, 1);
  else if (sf == pf32_888 || sf == pf32_8888)
    RGBQUADcpyToProcTable[df](b, a, 1);
  else if (df == pf24_888)
    RGBTRIPLEcpyFromProcTable[sf](b, a, 1);
  else if (df == pf32_888 || df == pf32_8888)
    RGBQUADcpyFromProcTable[sf](b, a, 1);
  else {
    // Here both formats are 16-bit, and the tables convert only to or from 24- and 32-bit pixels.
    // The pixel takes two steps through t, and the order of rounding in them is part of the
    // expected result.
    RGBTRIPLEcpyFromProcTable[sf](t, a, 1);
    RGBTRIPLEcpyToProcTable[df](b, t, 1);
  }
  return PointGetProcTable[FormatAndDepthTable[df]](b);
}

TEST(TLuRGBBitsDraw, ConvertBetweenEveryPairOfFormats) {
  for (int sf = 1; sf <= 7; ++sf)
    for (int df = 1; df <= 7; ++df)
      for (Mem m : kMems) {
        SCOPED_TRACE(std::string(RvPixFormatNames[sf]) + " into " + RvPixFormatNames[df] + " " + MemName(m));
        auto dst = MakeBits(m, 6, 4, static_cast<RvPixFormat>(df));
        Fill(*dst, 11);
        Grid want = Expected(*dst, 11);
        const Pattern pat(5, 3, static_cast<RvPixFormat>(sf), 12);
        // At (3, -1) the pattern loses its first row and its last two columns. Clipping has to
        // advance the source by the source format's pixel size and the destination by its own.
        ASSERT_TRUE(dst->LuConvert(3, -1, 5, 3, pat.data(), static_cast<RvPixFormat>(sf), pat.pitch));
        ModelPut(want, 6, 4, 3, -1, 5, 3, false, false, 0, false, [&](int k, int r) {
          return ConvertModel(static_cast<RvPixFormat>(sf), static_cast<RvPixFormat>(df), pat.At(k, r));
        });
        EXPECT_EQ(pixtest::Pixels(*dst), want);
        EXPECT_TRUE(FenceIntact(*dst));
      }
  // 555 white through the 24-bit work row is 565 white; 24 into 24 copies.
  auto b = MakeBits(Mem::System, 2, 1, pf16_565);
  // Low byte first this is 0x7FFF, which has all fifteen colour bits set. The 565 result must be
  // 0xFFFF, so the wider green has to be filled to its top value.
  const unsigned char white555[2] = {0xFF, 0x7F};
  ASSERT_TRUE(b->LuConvert(0, 0, 1, 1, white555, pf16_555, 2));
  EXPECT_EQ(b->PGet(0, 0), 0xFFFFu);
  // The loops above cover formats 1 to 7. Values on both sides of that range must be refused
  // before they can index a kernel table.
  EXPECT_FALSE(b->LuConvert(0, 0, 1, 1, white555, pfNone, 2));
  EXPECT_FALSE(b->LuConvert(0, 0, 1, 1, white555, static_cast<RvPixFormat>(8), 2));
}

TEST(TLuRGBBitsDraw, IndexColoursThroughThePalette) {
  RGBQUAD palette[256];
  // Each component follows a different rule, so swapped channels give a different pixel.
  for (int i = 0; i < 256; ++i)
    palette[i] = RGBQUAD{static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
                         static_cast<unsigned char>(i * 3), static_cast<unsigned char>(i ^ 0xF0)};
  for (RvPixFormat f : {pf16_4444, pf16_565, pf24_888, pf32_888}) {
    for (Mem m : kMems) {
      auto dst = MakeBits(m, 4, 3, f);
      Fill(*dst, 13);
      Grid want = Expected(*dst, 13);
      std::vector<unsigned char> idx(5 * 2);
      // The last product is 9 * 29 = 261, which wraps to index 5. The indices thus spread over the
      // palette and use entries from both halves.
      for (int i = 0; i < 10; ++i) idx[i] = static_cast<unsigned char>(i * 29);
      ASSERT_TRUE(dst->LuIndexColor(-1, 2, 5, 2, idx.data(), palette, 5));
      ModelPut(want, 4, 3, -1, 2, 5, 2, false, false, 0, false, [&](int k, int r) {
        // The model steps 5 indices a row, the pitch given to LuIndexColor. At (-1, 2) the first
        // index of the row is cut off, so column 0 shows index 29.
        const RGBQUAD& q = palette[idx[r * 5 + k]];
        unsigned char out[4] = {};
        RGBQUADcpyToProcTable[f](out, &q, 1);
        return PointGetProcTable[FormatAndDepthTable[f]](out);
      });
      EXPECT_EQ(pixtest::Pixels(*dst), want) << RvPixFormatNames[f];
      EXPECT_TRUE(FenceIntact(*dst));
    }
  }
}

// One pixel through a blend kernel: the per-pixel model of the row
// primitives (the kernels themselves are tested row by row elsewhere).
std::uint32_t Through(RvBlendProc k, int bytes, std::uint32_t d, std::uint32_t a, std::uint32_t b) {
  // The constant-alpha kernels take no weight as an argument and read what SetAlphaParam last
  // stored. The caller must set it before the model runs.
  unsigned char pd[4] = {}, pa[4] = {}, pb[4] = {};
  PointSetProcTable[bytes](pd, d);
  PointSetProcTable[bytes](pa, a);
  PointSetProcTable[bytes](pb, b);
  k(pd, pa, pb, 1);
  return PointGetProcTable[bytes](pd);
}

TEST(TLuRGBBitsDraw, ConstantBlendAddAndSubtract) {
  for (RvPixFormat f : {pf16_5551, pf16_565, pf24_888, pf32_8888}) {
    const int n = FormatAndDepthTable[f];
    for (Mem m : kMems) {
      for (bool mmx : {false, true}) {
        // 0 and 128 are the ends of the range, and 64 selects the half kernel. At this level 300
        // is expected to succeed too, with the result SetAlphaParam(300) gives.
        for (int alpha : {0, 30, 64, 127, 128, 300}) {
          auto dst = MakeBits(m, 5, 4, f, mmx);
          Fill(*dst, 20);
          Grid want = Expected(*dst, 20);
          const Pattern s1(4, 3, f, 21), s2(4, 3, f, 22);
          SetAlphaParam(10);  // a stale parameter never reaches the half blend
          ASSERT_TRUE(dst->LuAlphaBlend(2, 2, 4, 3, s1.data(), s1.pitch, s2.data(), s2.pitch, alpha));
          // The model uses the same shared weight as the buffer's own blend, so it is set again
          // here, after the call, and does not rely on what the call left behind.
          SetAlphaParam(alpha);
          const RvBlendProc k = alpha == 64 ? RGBHalfProcTable[f] : RGBAlphaProcTable[f];
          ModelPut(want, 5, 4, 2, 2, 4, 3, false, false, 0, false,
                   [&](int x, int y) { return Through(k, n, 0, s1.At(x, y), s2.At(x, y)); });
          EXPECT_EQ(pixtest::Pixels(*dst), want) << RvPixFormatNames[f] << " alpha " << alpha;
          EXPECT_TRUE(FenceIntact(*dst));
        }
        for (bool add : {true, false}) {
          auto dst = MakeBits(m, 5, 4, f, mmx);
          Fill(*dst, 23);
          // Adding and subtracting read the destination as an operand, so the model needs the
          // values from before the call. The pattern starts at (-1, -1), which makes pattern pixel
          // (x, y) fall on index (y - 1) * 5 + x - 1.
          const Grid before = Expected(*dst, 23);
          Grid want = before;
          const Pattern s(6, 2, f, 24);
          ASSERT_TRUE(add ? dst->LuSaturationAdd(-1, -1, 6, 2, s.data(), s.pitch)
                          : dst->LuSaturationSub(-1, -1, 6, 2, s.data(), s.pitch));
          const RvAddProc k = (add ? RGBAddProcTable : RGBSubProcTable)[f];
          ModelPut(want, 5, 4, -1, -1, 6, 2, false, false, 0, false, [&](int x, int y) {
            unsigned char pd[4] = {}, ps[4] = {};
            PointSetProcTable[n](pd, before[(y - 1) * 5 + x - 1]);
            PointSetProcTable[n](ps, s.At(x, y));
            k(pd, ps, 1);
            return PointGetProcTable[n](pd);
          });
          EXPECT_EQ(pixtest::Pixels(*dst), want);
          EXPECT_TRUE(FenceIntact(*dst));
        }
      }
    }
  }
  // Half blend keeps the 5551 alpha bit where both have it; the constant
  // blend writes it 0.
  auto b = MakeBits(Mem::System, 1, 1, pf16_5551);
  // Low byte first both sources are 0x8000, the alpha bit with no colour, so the two results below
  // differ in that bit alone.
  const unsigned char a[2] = {0x00, 0x80}, c[2] = {0x00, 0x80};
  b->LuAlphaBlend(0, 0, 1, 1, a, 2, c, 2, 64);
  EXPECT_EQ(b->PGet(0, 0), 0x8000u);
  // The pixel still holds 0x8000 from the half blend. A result of 0 shows that the bit is written
  // and not just left alone.
  b->LuAlphaBlend(0, 0, 1, 1, a, 2, c, 2, 65);
  EXPECT_EQ(b->PGet(0, 0), 0u);
}

// The alpha-mask family, per pixel: the colours meet as RGBQUAD unless both
// sides are 24-bit or both 32-bit. Alpha values are even or 255, where the
// plain and the MMX weights agree, so that one model serves both.
std::uint32_t MaskModel(RvPixFormat sf, RvPixFormat df, std::uint32_t d, std::uint32_t s, std::uint32_t s1,
                        int alpha, int form, int rate) {
  // form is 0 for a separate alpha plane, 1 for the source's own alpha, 2 for two sources and 3
  // for a plane scaled by rate. In form 2 the blend starts from s1, and the old destination d has
  // no say in the colour.
  const int sn = FormatAndDepthTable[sf], dn = FormatAndDepthTable[df];
  unsigned char pd[4] = {}, ps[4] = {}, p1[4] = {}, a = static_cast<unsigned char>(alpha);
  PointSetProcTable[dn](pd, d);
  PointSetProcTable[sn](ps, s);
  PointSetProcTable[sn](p1, s1);
  // When both pixels are 3 bytes, or both 4, the kernel works on them as they are. Otherwise both
  // are widened to RGBQUAD, blended, and narrowed again, which rounds differently for 16-bit
  // formats.
  const bool direct = sn == dn && (sn == 3 || sn == 4);
  if (form == 1) {  // own alpha
    unsigned char q[4] = {};
    if (dn == 4)
      std::memcpy(q, pd, 4);
    else
      RGBQUADcpyFromProcTable[df](q, pd, 1);
    // This kernel reads a 4-byte source with its alpha in the last byte, so form 1 may be asked
    // only for pf32_8888. The test sends other formats to ConvertModel instead.
    RGBAlphaInChannel(q, ps, 1);
    if (dn == 4) return PointGetProcTable[4](q);
    RGBQUADcpyToProcTable[df](pd, q, 1);
    return PointGetProcTable[dn](pd);
  }
  // The rate reaches the double-alpha kernels through shared state, so it has to be set before k24
  // or k32 runs.
  SetDoubleAlphaParam(rate);
  const RvChannelProc k24 = form == 3 ? RGBDoubleAlphaOutChannel : RGBAlphaOutChannel;
  const RvChannelProc k32 = form == 3 ? RGBDoubleAlphaOutChannel32 : RGBAlphaOutChannel32;
  if (direct) {
    // Replaces the old destination by the first source, so that the kernel blends s over s1.
    if (form == 2) std::memcpy(pd, p1, dn);
    (sn == 3 ? k24 : k32)(pd, ps, &a, 1);
    return PointGetProcTable[dn](pd);
  }
  unsigned char qd[4] = {}, qs[4] = {};
  if (form == 2)
    RGBQUADcpyFromProcTable[sf](qd, p1, 1);
  else
    RGBQUADcpyFromProcTable[df](qd, pd, 1);
  RGBQUADcpyFromProcTable[sf](qs, ps, 1);
  k32(qd, qs, &a, 1);
  // A 32-bit destination takes the blended quad as it stands, fourth byte included, with no pass
  // through a conversion kernel.
  if (dn == 4) return PointGetProcTable[4](qd);
  RGBQUADcpyToProcTable[df](pd, qd, 1);
  return PointGetProcTable[dn](pd);
}

TEST(TLuRGBBitsDraw, AlphaMaskFamilyOverFormatsPitchesAndClipping) {
  const RvPixFormat formats[] = {pf16_565, pf16_4444, pf24_888, pf32_888, pf32_8888};
  for (RvPixFormat sf : formats)
    for (RvPixFormat df : formats)
      for (Mem m : kMems)
        for (bool mmx : {false, true})
          for (int form = 0; form < 4; ++form) {  // separate alpha, own alpha, two sources, double alpha
            SCOPED_TRACE(std::string(RvPixFormatNames[sf]) + " over " + RvPixFormatNames[df] + " " + MemName(m) +
                         " form " + std::to_string(form) + (mmx ? " mmx" : ""));
            auto dst = MakeBits(m, 6, 5, df, mmx);
            Fill(*dst, 30);
            const Grid before = Expected(*dst, 30);
            Grid want = before;
            const Pattern src(7, 4, sf, 31), src1(7, 4, sf, 32);
            // Alpha rows are 8 bytes apart but 7 are used, so a row step taken from the width goes
            // wrong from row 1 on.
            std::vector<unsigned char> alpha(8 * 4);
            for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<unsigned char>((i * 74) & 0xFE);
            // The two set values make sure that both ends of the range are drawn. At (-1, 2),
            // index 3 is row 0, column 3 and lands on (2, 2), while index 9 is row 1, column 1 and
            // lands on (0, 3). The formula's own 0, at index 0, is cut off on the left.
            alpha[3] = 255;
            alpha[9] = 0;
            // The left column and the bottom row of the 7 x 4 area are cut off. Source, second
            // source and alpha plane must all be advanced by the same pixel, each by its own size.
            const int x = -1, y = 2, w = 7, h = 4;
            bool ok = false;
            const int rate = 100;
            if (form == 0) ok = dst->LuAlphaMask(x, y, w, h, src.data(), src.pitch, sf, alpha.data(), 8);
            if (form == 1) ok = dst->LuAlphaMask(x, y, w, h, src.data(), src.pitch, sf);
            if (form == 2)
              ok = dst->LuAlphaMask(x, y, w, h, src1.data(), src1.pitch, src.data(), src.pitch, sf, alpha.data(), 8);
            if (form == 3) ok = dst->LuDoubleAlphaMask(x, y, w, h, src.data(), src.pitch, sf, alpha.data(), 8, rate);
            ASSERT_TRUE(ok);
            ModelPut(want, 6, 5, x, y, w, h, false, false, 0, false, [&](int k, int r) {
              const std::uint32_t d = before[(y + r) * 6 + x + k];
              // Without an alpha byte to blend by, the own-alpha form is a plain conversion, and
              // the destination plays no part.
              if (form == 1 && sf != pf32_8888) return ConvertModel(sf, df, src.At(k, r));
              int a = alpha[r * 8 + k];
              if (form == 1) {
                a = static_cast<int>(src.At(k, r) >> 24);
                if (mmx && a != 255) return 0xDEADu;  // odd own alphas: checked below only without MMX
              }
              return MaskModel(sf, df, d, src.At(k, r), src1.At(k, r), a, form, rate);
            });
            const Grid got = pixtest::Pixels(*dst);
            for (std::size_t i = 0; i < got.size(); ++i)
              if (want[i] != 0xDEADu) {
                ASSERT_EQ(got[i], want[i]) << "pixel " << i;
              }
            EXPECT_TRUE(FenceIntact(*dst));
          }
}

TEST(TLuRGBBitsDraw, LinesWalkEveryStepAndClipByPixel) {
  // One point is plotted; a shallow line has one pixel a column; swapped
  // ends give the same pixels; far ends are clamped to -32768 .. 32768.
  auto count = [](Bits<>& b) {
    // Counts pixels that are not 0, so lines must be drawn in a non-zero colour on a cleared
    // buffer.
    int n = 0;
    for (std::uint32_t v : pixtest::Pixels(b)) n += v != 0;
    return n;
  };
  auto b = MakeBits(Mem::BottomUp, 16, 12, pf24_888);
  ASSERT_TRUE(b->LuLine(5, 5, 5, 5, 1));
  EXPECT_EQ(count(*b), 1);
  b->Cls();
  ASSERT_TRUE(b->LuLine(0, 0, 9, 3, 1));
  // A line has max(|dx|, |dy|) + 1 pixels, both ends included: max(9, 3) + 1 = 10.
  EXPECT_EQ(count(*b), 10);
  for (int x = 0; x < 10; ++x) {
    int inColumn = 0;
    for (int y = 0; y < 12; ++y) inColumn += b->PGet(x, y) != 0;
    EXPECT_EQ(inColumn, 1) << x;
  }
  EXPECT_EQ(b->PGet(0, 0), 1u);
  EXPECT_EQ(b->PGet(9, 3), 1u);

  Rng rng(40);
  for (int i = 0; i < 300; ++i) {
    // Ends range from -12 to 27 on a 16 x 12 buffer, so the 300 lines include ones that cross an
    // edge, lie inside or miss the buffer.
    const int x1 = static_cast<int>(rng.Next() % 40) - 12, y1 = static_cast<int>(rng.Next() % 40) - 12;
    const int x2 = static_cast<int>(rng.Next() % 40) - 12, y2 = static_cast<int>(rng.Next() % 40) - 12;
    auto a = MakeBits(Mem::System, 16, 12, pf32_888);
    auto c = MakeBits(Mem::TopDown, 16, 12, pf32_888);
    auto big = MakeBits(Mem::System, 64, 64, pf32_888);
    ASSERT_TRUE(a->LuLine(x1, y1, x2, y2, 7));
    ASSERT_TRUE(c->LuLine(x2, y2, x1, y1, 7));
    // Shifted by 20, the ends fall between 8 and 47 and the line lies wholly within 64 x 64. This
    // unclipped line is the reference for the clipped one.
    ASSERT_TRUE(big->LuLine(x1 + 20, y1 + 20, x2 + 20, y2 + 20, 7));
    EXPECT_EQ(pixtest::Pixels(*a), pixtest::Pixels(*c));
    int total = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool on = big->PGet(x, y) != 0;
        total += on;
        const int sx = x - 20, sy = y - 20;
        if (sx >= 0 && sx < 16 && sy >= 0 && sy < 12) {
          // Clipping must drop pixels without moving the rest. Starting afresh from the point
          // where the line enters the buffer could change the steps and would fail here.
          ASSERT_EQ(a->PGet(sx, sy) != 0, on);
        }
      }
    EXPECT_EQ(total, std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1);
    EXPECT_TRUE(FenceIntact(*c));
  }

  auto far = MakeBits(Mem::System, 16, 2, pf24_888);
  auto clamped = MakeBits(Mem::System, 16, 2, pf24_888);
  // It is the end point that is clamped, not the line that is cut, so the slope changes. The
  // result is compared with a line drawn from the clamped end, not with the ideal line.
  far->LuLine(-100000, 0, 10, 1, 1);
  clamped->LuLine(-32768, 0, 10, 1, 1);
  EXPECT_EQ(pixtest::Pixels(*far), pixtest::Pixels(*clamped));
  far->LuLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 2);  // clamped, walked, no overflow
  // After clamping, this is a horizontal run across row 1 that covers column 0, drawn over
  // whatever the diagonal left there.
  EXPECT_TRUE(far->LuLine(INT_MAX, 1, INT_MIN, 1, 3));
  EXPECT_EQ(far->PGet(0, 1), 3u);
}

TEST(TLuRGBBitsDraw, BoxesAndFills) {
  for (Mem m : kMems) {
    auto b = MakeBits(m, 12, 12, pf16_565);
    std::vector<RvRect> seen;
    b->SetOnChange(TNotifyEvent(&seen, [&](TObject*) {
      RvRect r;
      b->GetModifiedRect(&r);
      seen.push_back(r);
    }));
    // The corners are given in reverse and both are included, so columns and rows 5 to 10 are
    // filled. The marked rectangle has exclusive far edges, hence 11.
    ASSERT_TRUE(b->BoxFill(10, 10, 5, 5, 0xF81F));
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) EXPECT_EQ(b->PGet(x, y), x >= 5 && x <= 10 && y >= 5 && y <= 10 ? 0xF81Fu : 0u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], RvRect(5, 5, 11, 11));
    EXPECT_TRUE(b->BoxFill(-20, 0, -10, 5, 1));  // wholly left: true, nothing filled
    EXPECT_EQ(b->PGet(0, 0), 0u);
    // The width of this box does not fit in an int, so the ends have to be clipped before they are
    // subtracted. Of rows -1 and 0 just row 0 is visible.
    EXPECT_TRUE(b->BoxFill(INT_MIN, -1, INT_MAX, 0, 2));
    for (int x = 0; x < 12; ++x) EXPECT_EQ(b->PGet(x, 0), 2u);

    b->Cls();
    // Cleared after Cls so that a mark made by clearing the buffer cannot be taken for one made by
    // Box.
    seen.clear();
    ASSERT_TRUE(b->Box(2, 2, 5, 5, 3));
    int n = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        // The outline of a 4 x 4 box is 4 * 4 - 2 * 2 = 12 pixels, which the count below confirms.
        const bool edge = x >= 2 && x <= 5 && y >= 2 && y <= 5 && (x == 2 || x == 5 || y == 2 || y == 5);
        EXPECT_EQ(b->PGet(x, y) != 0, edge) << x << "," << y;
        n += edge;
      }
    EXPECT_EQ(n, 12);
    EXPECT_EQ(seen.back(), RvRect(2, 2, 6, 6));
    b->Cls();
    ASSERT_TRUE(b->Box(2, 2, 2, 9, 3));  // one vertical line
    for (int y = 0; y < 12; ++y) EXPECT_EQ(b->PGet(2, y) != 0, y >= 2 && y <= 9);
    EXPECT_EQ(b->PGet(3, 5), 0u);
    EXPECT_TRUE(FenceIntact(*b));
  }
}

TEST(TLuRGBBitsDraw, SinglePixels) {
  auto b = MakeBits(Mem::BottomUp, 3, 2, pf32_8888);
  std::vector<RvRect> seen;
  b->SetOnChange(TNotifyEvent(&seen, [&](TObject*) {
    RvRect r;
    b->GetModifiedRect(&r);
    seen.push_back(r);
  }));
  // A pixel outside the buffer is refused and not announced. Column 3 is the first one past a
  // width of 3.
  EXPECT_FALSE(b->PSet(-1, 0, 5));
  EXPECT_FALSE(b->PSet(3, 0, 5));
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(b->PSet(0, 0, 0xFF00FF00u));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], RvRect(0, 0, 1, 1));
  EXPECT_TRUE(b->PSet(2, 1, 0x01020304u));
  EXPECT_EQ(b->PGet(2, 1), 0x01020304u);
  // Outside the buffer PGet answers 0, which cannot be told from a pixel that holds 0.
  EXPECT_EQ(b->PGet(3, 1), 0u);
  EXPECT_EQ(b->PGet(0, -1), 0u);
  EXPECT_EQ(b->TopLeftGet(), 0xFF00FF00u);
  // This object has no pixels behind it, and reads must give 0 and writes false instead of
  // touching memory.
  TLuRGBBits none(nullptr);
  EXPECT_EQ(none.PGet(0, 0), 0u);
  EXPECT_EQ(none.TopLeftGet(), 0u);
  EXPECT_FALSE(none.PSet(0, 0, 1));
}

TEST(TLuRGBBitsDraw, CopiesBetweenBuffersCheckTheirSource) {
  auto dst = MakeBits(Mem::System, 4, 4, pf32_888);
  auto src8888 = MakeBits(Mem::BottomUp, 4, 4, pf32_8888);
  Fill(*src8888, 50);
  // 8888 into 888: all four bytes of each pixel.
  ASSERT_TRUE(dst->Draw(0, 0, src8888.get(), 0, 0, 4, 4));
  EXPECT_EQ(pixtest::Pixels(*dst), pixtest::Pixels(*src8888));

  auto src24 = MakeBits(Mem::System, 4, 4, pf24_888);
  EXPECT_FALSE(dst->Draw(0, 0, src24.get(), 0, 0, 2, 2));  // needs a converting copy
  auto s565 = MakeBits(Mem::System, 4, 4, pf16_565);
  auto d555 = MakeBits(Mem::System, 4, 4, pf16_5551);
  auto s555 = MakeBits(Mem::System, 4, 4, pf16_555);
  // Equal pixel size is not enough: 565 and 5551 are both 2 bytes but place their colours
  // differently. The 555 source below is accepted because its colour bits lie where 5551 has them.
  EXPECT_FALSE(d555->Draw(0, 0, s565.get(), 0, 0, 2, 2));
  EXPECT_TRUE(d555->Draw(0, 0, s555.get(), 0, 0, 2, 2));

  const Grid before = pixtest::Pixels(*dst);
  EXPECT_FALSE(dst->Draw(0, 0, src8888.get(), 1, 0, 4, 1));  // one past the source
  EXPECT_FALSE(dst->Draw(0, 0, src8888.get(), -1, 0, 2, 1));
  // Here and in the next call the start plus the size exceeds INT_MAX. A check made in int could
  // wrap to a negative sum and accept the rectangle.
  EXPECT_FALSE(dst->Draw(0, 0, src8888.get(), 0, INT_MAX, 1, 2));
  EXPECT_FALSE(dst->Draw(0, 0, src8888.get(), INT_MAX, 0, INT_MAX, 1));
  EXPECT_FALSE(dst->Draw(0, 0, nullptr, 0, 0, 1, 1));
  TLuRGBBits unmade(nullptr);
  // The format is set to match dst, so the refusal below must come from the missing pixels and not
  // from a format mismatch.
  unmade.SetPixFormat(pf32_888);
  EXPECT_FALSE(dst->Draw(0, 0, &unmade, 0, 0, 1, 1));
  EXPECT_FALSE(unmade.Draw(0, 0, src8888.get(), 0, 0, 1, 1));
  EXPECT_EQ(pixtest::Pixels(*dst), before);
  EXPECT_FALSE(src8888->Locked());

  // ClipDraw draws the part that exists.
  dst->Cls();
  ASSERT_TRUE(dst->ClipDraw(0, 0, src8888.get(), 1, 0, 4, 1));
  for (int x = 0; x < 3; ++x) EXPECT_EQ(dst->PGet(x, 0), src8888->PGet(x + 1, 0));
  EXPECT_EQ(dst->PGet(3, 0), 0u);
  // The first two source columns do not exist, so the destination moves along by the same two:
  // source (0, 0) lands in column 2, and columns 0 and 1 stay clear.
  ASSERT_TRUE(dst->ClipDraw(0, 1, src8888.get(), -2, 0, 4, 1));
  EXPECT_EQ(dst->PGet(2, 1), src8888->PGet(0, 0));
  EXPECT_EQ(dst->PGet(1, 1), 0u);
  EXPECT_TRUE(dst->ClipDraw(0, 0, src8888.get(), 5, 5, 2, 2));  // nothing left: true
  // INT_MIN + INT_MAX is -1, so the rectangle ends before the source begins and there is nothing
  // to draw. The call must reach that result without overflowing.
  EXPECT_TRUE(dst->ClipDraw(0, 0, src8888.get(), INT_MIN, INT_MIN, INT_MAX, INT_MAX));
  dst->SetReverse(true);
  EXPECT_FALSE(dst->ClipDraw(0, 0, src8888.get(), 0, 0, 1, 1));

  // DrawTLKey keys on the whole source's top-left pixel, wherever the
  // rectangle lies.
  auto sprite = MakeBits(Mem::TopDown, 4, 2, pf24_888);
  const std::uint32_t magenta = 0xFF00FF;
  pixtest::Paint(*sprite, [&](int x, int y) { return (x + y) % 2 == 0 ? magenta : 0x000100u * (x + 1); });
  auto target = MakeBits(Mem::System, 4, 2, pf24_888);
  Fill(*target, 51);
  const Grid t0 = pixtest::Pixels(*target);
  // The rectangle starts at (1, 0), whose pixel is 0x000200, while the buffer's corner is magenta.
  // Keying on the rectangle's own corner would copy the magenta pixels and fail.
  ASSERT_TRUE(target->DrawTLKey(0, 0, sprite.get(), 1, 0, 3, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const std::uint32_t s = sprite->PGet(x + 1, y);
      EXPECT_EQ(target->PGet(x, y), s == magenta ? t0[y * 4 + x] : s);
    }
}

// With Lock refused, every drawing operation fails and changes nothing;
// Line still marks its rectangle.
TEST(TLuRGBBitsDraw, ARefusedLockFailsEveryOperation) {
  RefusingBits b;
  pixtest::Make(b, 4, 4, pf24_888);
  Fill(b, 60);
  const Grid before = pixtest::Pixels(b);
  int changes = 0;
  b.SetOnChange(TNotifyEvent(&changes, [&](TObject*) { ++changes; }));
  auto src = MakeBits(Mem::System, 4, 4, pf24_888);
  const Pattern pat(4, 4, pf24_888, 61);
  std::vector<unsigned char> out(64);
  RGBQUAD palette[256] = {};
  // Refusal is switched on after the buffer has been made, filled and read, because those steps
  // need its pixels. From here on the calls cover both the Lu layer and the methods built on it.
  b.refuse = true;
  EXPECT_FALSE(b.LuLine(0, 0, 3, 3, 1));
  EXPECT_FALSE(b.LuBoxFill(0, 0, 3, 3, 1));
  EXPECT_FALSE(b.LuPutPat(0, 0, 2, 2, pat.data(), pat.pitch, false, 0));
  EXPECT_FALSE(b.LuPutPat(0, 0, 2, 2, pat.data(), pat.pitch, true, 0));
  EXPECT_FALSE(b.LuPutPatM(0, 0, 2, 2, pat.data(), pat.pitch, kMask, 3, 2));
  EXPECT_FALSE(b.LuGetPat(0, 0, 2, 2, out.data()));
  // The same format and a different one are both tried, since conversion may take another route
  // when the formats differ.
  EXPECT_FALSE(b.LuConvert(0, 0, 2, 2, pat.data(), pf24_888, pat.pitch));
  EXPECT_FALSE(b.LuConvert(0, 0, 2, 2, pat.data(), pf16_565, pat.pitch));
  EXPECT_FALSE(b.LuIndexColor(0, 0, 2, 2, pat.data(), palette, pat.pitch));
  EXPECT_FALSE(b.LuAlphaBlend(0, 0, 2, 2, pat.data(), pat.pitch, pat.data(), pat.pitch, 30));
  EXPECT_FALSE(b.LuSaturationAdd(0, 0, 2, 2, pat.data(), pat.pitch));
  EXPECT_FALSE(b.LuSaturationSub(0, 0, 2, 2, pat.data(), pat.pitch));
  EXPECT_FALSE(b.LuAlphaMask(0, 0, 2, 2, pat.data(), pat.pitch, pf24_888, out.data(), 4));
  EXPECT_FALSE(b.LuAlphaMask(0, 0, 2, 2, pat.data(), pat.pitch, pf32_8888));
  EXPECT_FALSE(b.LuAlphaMask(0, 0, 2, 2, pat.data(), pat.pitch, pat.data(), pat.pitch, pf24_888, out.data(), 4));
  EXPECT_FALSE(b.LuDoubleAlphaMask(0, 0, 2, 2, pat.data(), pat.pitch, pf24_888, out.data(), 4, 50));
  EXPECT_FALSE(b.PSet(0, 0, 1));
  EXPECT_EQ(b.PGet(0, 0), 0u);
  EXPECT_FALSE(b.Box(0, 0, 2, 2, 1));
  EXPECT_FALSE(b.BoxFill(0, 0, 2, 2, 1));
  EXPECT_FALSE(b.PutPat(0, 0, 2, 2, pat.data()));
  EXPECT_FALSE(b.PasPat(0, 0, 2, 2, pat.data(), 0));
  EXPECT_FALSE(b.PasMPat(0, 0, 2, 2, pat.data(), kMask, 3, 2));
  EXPECT_FALSE(b.Draw(0, 0, src.get(), 0, 0, 2, 2));
  EXPECT_FALSE(b.DrawKey(0, 0, src.get(), 0, 0, 2, 2, RvRGB()));
  // None of the calls so far may announce a change, because nothing was drawn. The count is taken
  // here so that Line's mark can be told apart.
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(b.Line(0, 0, 3, 3, 1));
  EXPECT_EQ(changes, 1);
  // Locks must work again before the pixels are compared, as PGet gave 0 while they were refused.
  b.refuse = false;
  EXPECT_EQ(pixtest::Pixels(b), before);
  EXPECT_FALSE(b.Locked());
  // Draw needs both buffers, so a refusal by the destination must not leave the source locked.
  EXPECT_FALSE(src->Locked());

  // A refused source lock fails the copy as well.
  RefusingBits s;
  pixtest::Make(s, 2, 2, pf24_888);
  // Now the destination accepts its lock and the source refuses, the reverse of the case above.
  s.refuse = true;
  EXPECT_FALSE(b.Draw(0, 0, &s, 0, 0, 1, 1));
  EXPECT_EQ(pixtest::Pixels(b), before);
}

// The buffer is constructed but given no size or format, so each call has to notice this before it
// locks or clips. Line fails here as well.
TEST(TLuRGBBitsDraw, NothingWorksOnABufferNotCreated) {
  TLuRGBBits b(nullptr);
  const unsigned char pat[16] = {};
  unsigned char out[16];
  EXPECT_FALSE(b.LuLine(0, 0, 1, 1, 1));
  EXPECT_FALSE(b.LuBoxFill(0, 0, 1, 1, 1));
  EXPECT_FALSE(b.LuPutPat(0, 0, 1, 1, pat, 3, false, 0));
  EXPECT_FALSE(b.LuGetPat(0, 0, 1, 1, out));
  EXPECT_FALSE(b.LuConvert(0, 0, 1, 1, pat, pf24_888, 3));
  EXPECT_FALSE(b.LuAlphaMask(0, 0, 1, 1, pat, 3, pf24_888, pat, 1));
  EXPECT_FALSE(b.Line(0, 0, 1, 1, 1));
  EXPECT_FALSE(b.Box(0, 0, 1, 1, 1));
  EXPECT_FALSE(b.PutPat(0, 0, 1, 1, pat));
}

}  // namespace
