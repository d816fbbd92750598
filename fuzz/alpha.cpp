// Blends between buffers, whole-area effects and alpha-plane drawing with
// arbitrary rectangles, positions, alphas and rates: whatever the numbers,
// nothing is read or written outside the buffers' and planes' values
// (canaries around buffers with their own memory, the padding of bitmap
// rows, the guards of system memory, and the sanitizers for everything else).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/support/FuzzBuffers.h"
#include "fuzz/support/FuzzInput.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Lurgbdib.h"
#include "tests/support/PixelBuffers.h"

namespace {

using fuzzsupport::Input;

// Kinds 3 and 4 give a bottom-up and a top-down TLuRGBDib; the rest go to MakeSystemBits. The mmx
// choice reaches only those, so a dib keeps its own setting.
std::unique_ptr<TLuRGBBits> MakeBits(int kind, int w, int h, RvPixFormat f, bool mmx) {
  if (kind == 3 || kind == 4) {
    auto d = std::make_unique<TLuRGBDib>(nullptr);
    d->SetPixFormat(f);
    d->SetDirection(kind == 3 ? ddBottomUp : ddTopDown);
    d->SetWidth(w);
    d->SetHeight(h);
    d->Create();
    return d;
  }
  auto b = fuzzsupport::MakeSystemBits(kind, w, h, f);
  b->SetMMX(mmx);
  return b;
}

// Each value mixes position and seed and is cut to a byte: x 7, y 8, seed 0 gives 259 + 88 = 347,
// stored as 91.
std::unique_ptr<TLuAlpha> MakePlane(bool dib, int w, int h, uint8_t seed) {
  std::unique_ptr<TLuAlpha> a;
  if (dib)
    a = std::make_unique<TLuAlphaDib>(nullptr);
  else
    a = std::make_unique<TLuAlpha>(nullptr);
  a->SetWidth(w);
  a->SetHeight(h);
  a->Create();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) a->PSet(x, y, static_cast<unsigned char>(x * 37 + y * 11 + seed));
  return a;
}

// Aborts on a stray write, with a test that depends on how the memory is held. For a dib, the
// bytes past a row's pixels must still be zero: 13 pixels of 3 bytes use 39, so a 40-byte row
// leaves byte 39 to test. In the last branch Release comes before the overrun query, so the buffer
// must not be drawn on after Check.
void Check(TLuRGBBits& b) {
  if (auto* p = dynamic_cast<pixtest::PitchedBits*>(&b)) {
    if (!p->FenceIntact()) std::abort();
    return;
  }
  if (auto* d = dynamic_cast<TLuRGBDib*>(&b)) {
    const TLuDibSection* s = d->Section();
    const int used = d->BitDepth() * d->Width();
    for (int r = 0; s && r < d->Height(); ++r)
      for (int i = used; i < s->RowBytes(); ++i)
        if (s->Memory()[static_cast<size_t>(r) * s->RowBytes() + i] != 0) std::abort();
    return;
  }
  b.Release();
  if (b.CheckBufferOverRun()) std::abort();
}

// The same tests for a plane, where a pixel is one byte and the padding therefore starts at
// Width().
void Check(TLuAlpha& a) {
  if (auto* d = dynamic_cast<TLuAlphaDib*>(&a)) {
    const TLuDibSection* s = d->Section();
    for (int r = 0; s && r < d->Height(); ++r)
      for (int i = d->Width(); i < s->RowBytes(); ++i)
        if (s->Memory()[static_cast<size_t>(r) * s->RowBytes() + i] != 0) std::abort();
    return;
  }
  a.Release();
  if (a.CheckBufferOverRun()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  // The modulus must equal the number of cases below; a new case 24 would not be reached until it
  // grows. The order of the reads fixes what each input byte means, so a read inserted here
  // changes how saved inputs play.
  const int op = in.Byte() % 24;
  const uint8_t flags = in.Byte(), kinds = in.Byte();
  const RvPixFormat formats[] = {pf16_565, pf24_888, pf32_888, pf32_8888};
  // Bits 0-1 pick f and bits 2-3 pick g, which a source uses only when its bit 0x10 or 0x20 is
  // set. Flags 0x14 gives a pf16_565 destination and s2 with a pf24_888 s1.
  const RvPixFormat f = formats[flags & 3], g = formats[(flags >> 2) & 3];
  const bool mmx = flags & 0x80;
  // The byte is read as base-five digits, one per buffer: 38 gives kinds 3, 2 and 1.
  auto dst = MakeBits(kinds % 5, 13, 7, f, mmx);
  auto s1 = MakeBits((kinds / 5) % 5, 9, 6, flags & 0x10 ? g : f, mmx);
  auto s2 = MakeBits((kinds / 25) % 5, 10, 5, flags & 0x20 ? g : f, mmx);
  auto plane = MakePlane(flags & 0x40, 8, 9, in.Byte());
  // Takes the opposite kind to plane, so two-plane calls mix a dib with plain memory.
  auto plane2 = MakePlane(!(flags & 0x40), 11, 4, in.Byte());
  const int x = in.Int(), y = in.Int(), w = in.Int(), h = in.Int(), sx = in.Int(), sy = in.Int();
  const int sx2 = in.Int(), sy2 = in.Int(), v = in.Int();

  switch (op) {
    case 0: dst->ConvertCopy(x, y, s1.get(), sx, sy, w, h); break;
    case 1: dst->AlphaBlend(x, y, s1.get(), sx, sy, s2.get(), sx2, sy2, w, h, v); break;
    case 2: dst->AlphaBlend(x, y, s1.get(), sx, sy, w, h, v); break;
    case 3: dst->SaturationAdd(x, y, s1.get(), sx, sy, w, h); break;
    case 4: dst->SaturationSub(x, y, s1.get(), sx, sy, w, h); break;
    case 5: dst->DrawAlphaMask(x, y, s1.get(), sx, sy, w, h, plane.get()); break;
    case 6: dst->DrawAlphaMask(x, y, s1.get(), sx, sy, w, h); break;
    case 7: dst->DrawAlphaMask(x, y, s1.get(), sx, sy, s2.get(), sx2, sy2, w, h, plane.get()); break;
    case 8: dst->DrawDoubleAlphaMask(x, y, s1.get(), sx, sy, w, h, plane.get(), v); break;
    case 9: {
      // The array has 64 rows of 64, matching the row length passed below. The sums are 64-bit
      // because sx + w could overflow an int; sx 60 with w 5 makes 65 and skips the call.
      std::vector<unsigned char> indices(64 * 64, 3);
      RGBQUAD palette[256] = {};
      // The caller sizes the index array: keep the rectangle inside it.
      if (sx >= 0 && sy >= 0 && w >= 0 && h >= 0 && int64_t{sx} + w <= 64 && int64_t{sy} + h <= 64)
        dst->IndexColorCopy(x, y, indices.data(), palette, sx, sy, w, h, 64);
      break;
    }
    // Going through uint32_t keeps a negative v from sign-extending where long has 64 bits: -1
    // becomes 0xFFFFFFFF.
    case 10: dst->ToneChange(x, y, w, h, static_cast<unsigned long>(static_cast<uint32_t>(v))); break;
    case 11: dst->Monochrome(x, y, w, h); break;
    case 12: dst->Sepia(x, y, w, h); break;
    case 13: dst->Negative(x, y, w, h); break;
    case 14: dst->AlphaFill(x, y, 0x00C0FFEE, sx, sy, w, h, plane.get()); break;
    case 15: dst->AlphaFillRate(x, y, 0x00C0FFEE, sx, sy, w, h, plane.get(), v); break;
    case 16: plane->Line(x, y, w, h, 7); break;
    case 17: plane->BoxFill(x, y, w, h, 7); break;
    case 18: plane->ToneDown(x, y, w, h, v); break;
    case 19: {
      // Arrays of the size the caller promises.
      if (w < 1 || h < 1 || w > 40 || h > 40) break;
      // Exactly w * h bytes on the heap, so the address sanitizer sees a step past the end.
      std::vector<unsigned char> block(static_cast<size_t>(w) * h, 9);
      if (flags & 1)
        plane->PutAlpha(x, y, w, h, block.data());
      else
        plane->GetAlpha(x, y, w, h, block.data());
      break;
    }
    // plane is both destination and second source, which exercises overlapping reads and writes.
    case 20: plane->AlphaBlend(x, y, plane2.get(), sx, sy, plane.get(), sx2, sy2, w, h, v); break;
    case 21: {
      // These bits also chose the formats; 6 and 7 both land on SSub.
      switch (flags & 7) {
        case 0: plane->Draw(x, y, plane2.get(), sx, sy, w, h); break;
        case 1: plane->AlphaBlend(x, y, plane2.get(), sx, sy, w, h, v); break;
        case 2: plane->SaturationAdd(x, y, plane2.get(), sx, sy, w, h); break;
        case 3: plane->SaturationSub(x, y, plane2.get(), sx, sy, w, h); break;
        case 4: plane->Extract(x, y, plane2.get(), sx, sy, w, h, v); break;
        case 5: plane->SAdd(x, y, plane2.get(), sx, sy, w, h, v); break;
        default: plane->SSub(x, y, plane2.get(), sx, sy, w, h, v); break;
      }
      break;
    }
    case 22: {
      auto weight = MakePlane(false, 12, 9, 1);
      ComposeAlphaChannel(plane.get(), x, y, weight.get(), plane2.get(), sx, sy, plane.get(), sx2, sy2, w, h, v);
      // weight dies with this case, so the checks at the end cannot cover it.
      Check(*weight);
      break;
    }
    case 23: {
      // Resizes keep a handed-out context on the new memory.
      void* dc = nullptr;
      if (dst->GetDC(&dc)) {
        // The remainder keeps its sign, so the new sides run from -18 to 20: w of -1 asks for
        // width 0.
        dst->Resize(w % 20 + 1, h % 20 + 1);
        static_cast<platform::DrawContext*>(dc)->FillRect(x, y, w, h, 0x123456);
        dst->ReleaseDC(dc);
      }
      break;
    }
  }
  Check(*dst);
  Check(*s1);
  Check(*s2);
  Check(*plane);
  Check(*plane2);
  return 0;
}
