// Pixel-buffer drawing with arbitrary rectangles, positions, sizes and masks:
// whatever the numbers, nothing is written outside the destination's pixels
// (canaries around buffers with their own memory, the guard of system
// memory, and the sanitizers for everything else).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/support/FuzzBuffers.h"
#include "fuzz/support/FuzzInput.h"
#include "graphics/Lurgbbits.h"
#include "tests/support/PixelBuffers.h"

namespace {

using fuzzsupport::Input;
using fuzzsupport::MakeSystemBits;

// Draws one operation, picked by the first byte, onto a small buffer, with a second one of the
// same format as the source for the plain draws, then looks for writes outside either. The second
// byte sets the buffer kinds, format and drawing switches, and six unrestricted integers give the
// geometry. Check asks a pitched buffer for its fence and releases any other before testing for an
// overrun, so it comes after all drawing.
void Check(pixtest::Bits<>& b) {
  if (auto* p = dynamic_cast<pixtest::PitchedBits*>(&b)) {
    if (!p->FenceIntact()) std::abort();
    return;
  }
  b.Release();
  if (b.CheckBufferOverRun()) std::abort();
}

// Memory for a w x h block of `bytes` pixels, when small enough to make.
std::vector<unsigned char> Block(Input& in, int w, int h, int bytes) {
  // An empty result means the block was not made, and callers then skip the draw. The limit of 48
  // a side also keeps the product small, at most 9216 bytes with 4-byte pixels.
  if (w < 1 || h < 1 || w > 48 || h > 48) return {};
  std::vector<unsigned char> v(static_cast<size_t>(w) * h * bytes);
  for (auto& b : v) b = in.Byte();
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const int op = in.Byte() % 14;
  // One byte serves several choices: 0x65 gives dst kind 2 (101 % 3), src kind 1 (25 % 3) and
  // format index 2, pf32_8888, with the 0x40 switch on and the 0x80 switch off. Some cases below
  // use its low bits again.
  const uint8_t flags = in.Byte();
  const RvPixFormat formats[] = {pf16_565, pf24_888, pf32_8888, pf16_4444};
  const RvPixFormat f = formats[(flags >> 4) & 3];
  auto dst = MakeSystemBits(flags % 3, 13, 7, f);
  auto src = MakeSystemBits((flags >> 2) % 3, 9, 6, f);
  dst->SetReverse(flags & 0x40);
  dst->SetMMX(flags & 0x80);
  // Separate declarators are evaluated left to right, so the same input always gives the same
  // geometry; reads placed in one call's arguments would have no fixed order.
  const int x = in.Int(), y = in.Int(), w = in.Int(), h = in.Int(), sx = in.Int(), sy = in.Int();
  const int bpp = dst->BitDepth();

  switch (op) {
    case 0: dst->Draw(x, y, src.get(), sx, sy, w, h); break;
    case 1: dst->ClipDraw(x, y, src.get(), sx, sy, w, h); break;
    case 2: dst->DrawKey(x, y, src.get(), sx, sy, w, h, RvRGB(in.Byte(), 0, 0)); break;
    case 3: dst->DrawTLKey(x, y, src.get(), sx, sy, w, h); break;
    case 4: {
      const int mw = in.Int(), mh = in.Int();
      // The mask holds ((mw + 7) / 8) x mh bytes, as a caller must provide.
      std::vector<unsigned char> mask;
      // Three outcomes: a mask up to 64 a side is filled from the input (9 x 3 takes 2 * 3 = 6
      // bytes), a larger one skips the draw, and a zero or negative side goes on to DrawMask as it
      // is.
      if (mw >= 1 && mh >= 1 && mw <= 64 && mh <= 64) {
        mask.resize(static_cast<size_t>((mw + 7) / 8) * mh);
        for (auto& b : mask) b = in.Byte();
      } else if (mw >= 1 && mh >= 1) {
        break;
      }
      // Keeps the mask pointer non-null when a side is zero or negative and nothing was filled.
      mask.push_back(0);
      dst->DrawMask(x, y, src.get(), sx, sy, w, h, mask.data(), mw, mh);
      break;
    }
    case 5: dst->Line(x, y, w, h, 0x5A5A5A); break;
    case 6: dst->Box(x, y, w, h, 0x5A5A5A); break;
    case 7: dst->BoxFill(x, y, w, h, 0x5A5A5A); break;
    case 8: {
      const auto pat = Block(in, w, h, bpp);
      if (!pat.empty()) (flags & 1 ? dst->PasPat(x, y, w, h, pat.data(), 0) : dst->PutPat(x, y, w, h, pat.data()));
      break;
    }
    case 9: {
      // Here the block receives pixels; it has exactly the size asked for, so the sanitizer sees a
      // write past its end.
      auto out = Block(in, w, h, bpp);
      if (!out.empty()) dst->GetPat(x, y, w, h, out.data());
      break;
    }
    case 10: {
      const RvPixFormat sf = formats[flags & 3];
      // Sized by the source format sf, which may differ from dst's; the row pitch passed below
      // must use the same depth.
      const auto pix = Block(in, w, h, FormatAndDepthTable[sf]);
      const auto alpha = Block(in, w, h, 1);
      if (!pix.empty() && !alpha.empty())
        dst->LuAlphaMask(x, y, w, h, pix.data(), w * FormatAndDepthTable[sf], sf, alpha.data(), w);
      break;
    }
    case 11: {
      const RvPixFormat sf = formats[flags & 3];
      const auto pix = Block(in, w, h, FormatAndDepthTable[sf]);
      if (!pix.empty()) dst->LuConvert(x, y, w, h, pix.data(), sf, w * FormatAndDepthTable[sf]);
      break;
    }
    case 12: {
      const auto a = Block(in, w, h, bpp), b = Block(in, w, h, bpp);
      // The last argument reuses sx, so any integer can arrive there.
      if (!a.empty() && !b.empty()) dst->LuAlphaBlend(x, y, w, h, a.data(), w * bpp, b.data(), w * bpp, sx);
      break;
    }
    case 13: {
      const auto pix = Block(in, w, h, 4);
      if (!pix.empty()) dst->LuAlphaMask(x, y, w, h, pix.data(), w * 4, pf32_8888);
      break;
    }
  }
  Check(*dst);
  // The source is checked as well, since drawing from it must not write around it.
  Check(*src);
  return 0;
}
