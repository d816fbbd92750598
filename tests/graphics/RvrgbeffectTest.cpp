/*
 * Checks row-blending routines byte for byte against slow, plain C++ versions of the same
 * arithmetic. Builder functions wrap a routine and its formula in one Kernel, sweeps feed these
 * random rows of many lengths and alignments, and RunAgainstModel runs the routine, checks the
 * bytes around the destination and compares the result with the model. The models read file-level
 * variables rather than arguments, so SetA, SetP or a direct assignment to g_tone or g_v has to
 * come before a run. The BlendWidth tests repeat part of this with wide vectors switched on and
 * off. The edge-case tests bypass the models and compare with literal numbers, which also guards
 * against a mistake shared by model and routine.
 */
#include "graphics/Rvrgbeffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "graphics/Rvrgbraw.h"
#include "support/PixelRows.h"

namespace {

using Bytes = std::vector<unsigned char>;
using pixtest::ExactRow;
using pixtest::FencedRow;
using pixtest::Rng;

// floor(a / b) for b > 0.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Reads pixel i as a little-endian number of n bytes, so the result does not depend on the byte
// order of the host. n may be at most 4, the width of the result.
std::uint32_t Px(const Bytes& v, unsigned i, int n) {
  std::uint32_t x = 0;
  for (int b = 0; b < n; ++b) x |= static_cast<std::uint32_t>(v[i * n + b]) << (8 * b);
  return x;
}
// The inverse of Px: the low byte goes first, and bits of x above n bytes are dropped.
void SetPx(Bytes& v, unsigned i, int n, std::uint32_t x) {
  for (int b = 0; b < n; ++b) v[i * n + b] = static_cast<unsigned char>(x >> (8 * b));
}

// ---------------------------------------------------------------------------
// The formulas, one channel or one pixel at a time.

struct Fields {
  // Both arrays are indexed by channel, from the highest field of the pixel down to the lowest.
  int shift[3];
  int bits[3];
  std::uint32_t top;  // bits outside the three colour fields
};
const Fields kF565{{11, 5, 0}, {5, 6, 5}, 0};
const Fields kF555{{10, 5, 0}, {5, 5, 5}, 0x8000};
const Fields kF4444{{8, 4, 0}, {4, 4, 4}, 0xF000};

// Formats other than 565 and 4444 fall through to the 555 layout, so pf16_555 and pf16_5551 share
// one model.
const Fields& FieldsOf(int f) { return f == pf16_565 ? kF565 : f == pf16_4444 ? kF4444 : kF555; }

// Gives the field as a small number starting at zero. For 0xF800 in 565, channel 0 is 0xF800 >> 11
// = 31, the field's maximum.
std::uint32_t Field(std::uint32_t p, const Fields& f, int c) { return (p >> f.shift[c]) & ((1u << f.bits[c]) - 1); }

enum class Kind { Alpha, Half, Add, Sub };

// One channel of a two-operand kernel (x = src1 or dst, y = src2 or src).
int Channel(Kind k, int x, int y, int a, int max) {
  switch (k) {
    // The floor matters when y is below x: 200 toward 10 at a = 100 is -19000 / 128, which floors
    // to -149 and gives 51, where C++ division would give 52. At a = 0 the result is x and at a =
    // 128 it is exactly y.
    case Kind::Alpha: return x + FloorDiv((y - x) * a, 128);
    case Kind::Half: return (x + y) / 2;
    // max is the largest value of the field, so a sum stops there and cannot carry into the
    // neighbouring field when Pixel16 packs the channels.
    case Kind::Add: return std::min(max, x + y);
    case Kind::Sub: return std::max(0, x - y);
  }
  return 0;
}

// Blends the three colour fields separately, then sets the bits above them by rules that differ
// per format. Those bits start at zero, so Alpha and Sub leave them clear in the 4444 and 555
// layouts.
std::uint32_t Pixel16(Kind k, int f, std::uint32_t x, std::uint32_t y, int a) {
  const Fields& fs = FieldsOf(f);
  std::uint32_t r = 0;
  for (int c = 0; c < 3; ++c)
    r |= static_cast<std::uint32_t>(Channel(k, static_cast<int>(Field(x, fs, c)), static_cast<int>(Field(y, fs, c)),
                                            a, (1 << fs.bits[c]) - 1))
         << fs.shift[c];
  // The three fields of 565 fill all 16 bits, so there is nothing left to set.
  if (f == pf16_565) return r;
  if (f == pf16_4444) {
    // The top nibble is averaged by Half, but Add lets it wrap instead of saturating like the
    // colours: 15 + 2 = 17 becomes 1.
    const int ax = static_cast<int>(x >> 12), ay = static_cast<int>(y >> 12);
    if (k == Kind::Half) r |= static_cast<std::uint32_t>((ax + ay) / 2) << 12;
    if (k == Kind::Add) r |= static_cast<std::uint32_t>((ax + ay) % 16) << 12;
    return r;
  }
  // Bit 15 behaves as a one-bit channel. Half keeps it only when both pixels have it, since (1 +
  // 0) / 2 is 0, and Add is a one-bit sum without carry, which is an exclusive or.
  if (k == Kind::Half) r |= x & y & 0x8000u;
  if (k == Kind::Add) r |= (x ^ y) & 0x8000u;
  return r;
}

// ---------------------------------------------------------------------------
// A kernel and its model over whole rows, so that position rules (the MMX
// pairs and tails, mirroring) are part of the model.

struct Kernel {
  // More than a label for failure messages: SweepRows looks for "Channel" in it to decide where
  // alpha sits, and ConstantAlphaBlendsMatchTheFormula selects kernels by it. Renaming a kernel
  // can change what is tested.
  std::string name;
  int dstBytes, src1Bytes, src2Bytes;  // src2: second source or alpha row; 0 when none
  // A mirrored kernel expects pointers to the last source pixel and last alpha byte and walks
  // backwards, while its destination runs forwards. RunAgainstModel moves the pointers; the model
  // gets plain rows and reverses the index itself.
  bool mirrored;
  std::function<void(unsigned char*, const unsigned char*, const unsigned char*, unsigned)> run;
  // Takes the destination as it was before the run and returns the whole row expected afterwards,
  // so bytes a kernel must leave alone are compared too.
  std::function<Bytes(const Bytes& dst, const Bytes& s1, const Bytes& s2, unsigned n)> model;
};

// The parameters the models read; the tests set them together with the
// kernels' own parameters.
int g_a = 0;
int g_p = 0;
// g_v and g_tone need no setter, because run hands their current value to the kernel as an
// argument when it is called.
int g_v = 0;
std::uint32_t g_tone = 0;

// Sets the library's parameter and the models' copy together. Calling SetAlphaParam alone would
// leave the models on the old value. The clamp repeats the library's own limits, which
// EdgeCasesOfTheBlends checks with 200 and -5.
void SetA(int a) {
  SetAlphaParam(a);
  g_a = std::clamp(a, 0, 128);
}
void SetP(int p) {
  SetDoubleAlphaParam(p);
  g_p = std::clamp(p, 0, 128);
}

// Number of leading pixels that get the MMX weight; the rest of the row uses the plain one. An odd
// row leaves one pixel over and an even row two, so 3 gives 2, 4 gives 2, 5 gives 4, and rows of
// 0, 1 or 2 pixels give 0.
int MmxPart(unsigned n) { return n < 2 ? 0 : static_cast<int>(n - ((n & 1) ? 1 : 2)); }

enum class W { Plain, Mmx, Double };

// The alpha-channel blends: bytes per pixel, own alpha or an alpha row,
// mirrored, which weight.
Kernel ChannelKernel(std::string name, int bytes, bool own, bool mirror, W w,
                     void* (*out)(void*, const void*, const void*, unsigned),
                     void* (*in)(void*, const void*, unsigned)) {
  Kernel k;
  k.name = std::move(name);
  // The source has the same pixel size as the destination. With its own alpha that size has to be
  // 4, because the model reads alpha from byte 3 of the source pixel.
  k.dstBytes = k.src1Bytes = bytes;
  k.src2Bytes = own ? 0 : 1;
  k.mirrored = mirror;
  // own decides which of the two function pointers is used; the other one is passed as null and
  // must not be captured for a call.
  if (own)
    k.run = [in](unsigned char* d, const unsigned char* s, const unsigned char*, unsigned n) { in(d, s, n); };
  else
    k.run = [out](unsigned char* d, const unsigned char* s, const unsigned char* a, unsigned n) { out(d, s, a, n); };
  k.model = [bytes, own, mirror, w](const Bytes& dst, const Bytes& s, const Bytes& alpha, unsigned n) {
    // Starting from the old destination keeps byte 3 of 32-bit pixels unchanged, as the loop below
    // writes only three channels.
    Bytes r = dst;
    for (unsigned i = 0; i < n; ++i) {
      // Mirroring applies to the source colour and its alpha together. Which weight is used still
      // depends on i, the position in the destination.
      const unsigned from = mirror ? n - 1 - i : i;
      const int v = own ? s[from * bytes + 3] : alpha[from];
      int num, den;
      if (w == W::Double) {
        // Alpha is scaled by the parameter first and truncated, then applied in 128ths. For v =
        // 128 and p = 100 this is 12800 / 255 = 50.
        num = v * g_p / 255;
        den = 128;
      } else if (w == W::Mmx && static_cast<int>(i) < MmxPart(n)) {
        // 255 is raised to 256 so that full alpha copies the source exactly; 255 / 256 would fall
        // just short of it.
        num = v == 255 ? 256 : v;
        den = 256;
      } else {
        // Halves alpha with rounding up, so 255 becomes 128, a full copy, and 1 becomes 1 instead
        // of vanishing.
        num = (v + 1) >> 1;
        den = 128;
      }
      for (int c = 0; c < 3; ++c) {
        const int dv = dst[i * bytes + c], sv = s[from * bytes + c];
        r[i * bytes + c] = static_cast<unsigned char>(dv + FloorDiv((sv - dv) * num, den));
      }
    }
    return r;
  };
  return k;
}

// Two-source blends (src1, src2) or in-place ones (dst, src) over formats.
Kernel FormatKernel(std::string name, Kind kind, int format, RvBlendProc blend, RvAddProc onto) {
  // pfNone stands here for plain 8-bit rows, which are blended one byte per pixel without going
  // through the format table.
  const int bytes = format == pfNone ? 1 : FormatAndDepthTable[format];
  Kernel k;
  k.name = std::move(name);
  k.dstBytes = k.src1Bytes = bytes;
  // A null blend selects the two-operand form, in which the destination is also the first operand
  // and no second source is read.
  k.src2Bytes = blend ? bytes : 0;
  k.mirrored = false;
  if (blend)
    k.run = [blend](unsigned char* d, const unsigned char* a, const unsigned char* b, unsigned n) { blend(d, a, b, n); };
  else
    k.run = [onto](unsigned char* d, const unsigned char* s, const unsigned char*, unsigned n) { onto(d, s, n); };
  const bool inPlace = !blend;
  k.model = [kind, format, bytes, inPlace](const Bytes& dst, const Bytes& s1, const Bytes& s2, unsigned n) {
    // In the in-place form dst is the left operand. The order matters for Sub, which computes dst
    // minus src. Results go into the copy r, so these inputs stay unmodified while being read.
    const Bytes& x = inPlace ? dst : s1;
    const Bytes& y = inPlace ? s1 : s2;
    Bytes r = dst;
    if (bytes == 2) {
      for (unsigned i = 0; i < n; ++i) SetPx(r, i, 2, Pixel16(kind, format, Px(x, i, 2), Px(y, i, 2), g_a));
    } else {
      // Wider and 8-bit formats need no field layout: each byte is a channel of its own with a
      // maximum of 255, and that includes the fourth byte of 32-bit pixels, unlike in the channel
      // blends.
      for (unsigned i = 0; i < n * bytes; ++i) r[i] = static_cast<unsigned char>(Channel(kind, x[i], y[i], g_a, 255));
    }
    return r;
  };
  return k;
}

std::vector<Kernel> FormatKernels() {
  std::vector<Kernel> v;
  // The position in this list is the format index used for the procedure tables and
  // FormatAndDepthTable, so the order has to follow theirs.
  const char* suffix[8] = {"8", "16_565", "16_555", "16_5551", "16_4444", "24_888", "32_888", "32_8888"};
  for (int f = 0; f < 8; ++f) {
    const std::string s = suffix[f];
    // Index 0 takes only Add and Sub from the tables. The 8-bit Alpha and Half kernels are added
    // by direct name after the loop.
    if (f != 0) {
      v.push_back(FormatKernel("RGBAlpha" + s, Kind::Alpha, f, RGBAlphaProcTable[f], nullptr));
      v.push_back(FormatKernel("RGBAlphaMMX" + s, Kind::Alpha, f, RGBAlphaMMXProcTable[f], nullptr));
      v.push_back(FormatKernel("RGBHalf" + s, Kind::Half, f, RGBHalfProcTable[f], nullptr));
      v.push_back(FormatKernel("RGBHalfMMX" + s, Kind::Half, f, RGBHalfMMXProcTable[f], nullptr));
    }
    v.push_back(FormatKernel("RGBAdd" + s, Kind::Add, f, nullptr, RGBAddProcTable[f]));
    v.push_back(FormatKernel("RGBAddMMX" + s, Kind::Add, f, nullptr, RGBAddMMXProcTable[f]));
    v.push_back(FormatKernel("RGBSub" + s, Kind::Sub, f, nullptr, RGBSubProcTable[f]));
    v.push_back(FormatKernel("RGBSubMMX" + s, Kind::Sub, f, nullptr, RGBSubMMXProcTable[f]));
  }
  v.push_back(FormatKernel("RGBAlpha8", Kind::Alpha, pfNone, RGBAlpha8, nullptr));
  v.push_back(FormatKernel("RGBAlpha8_MMX", Kind::Alpha, pfNone, RGBAlpha8_MMX, nullptr));
  v.push_back(FormatKernel("RGBHalf8", Kind::Half, pfNone, RGBHalf8, nullptr));
  v.push_back(FormatKernel("RGBHalf8_MMX", Kind::Half, pfNone, RGBHalf8_MMX, nullptr));
  return v;
}

std::vector<Kernel> ChannelKernels() {
  return {
      ChannelKernel("RGBAlphaOutChannel", 3, false, false, W::Plain, RGBAlphaOutChannel, nullptr),
      ChannelKernel("RGBAlphaOutChannel32", 4, false, false, W::Plain, RGBAlphaOutChannel32, nullptr),
      ChannelKernel("RGBAlphaOutChannelR", 3, false, true, W::Plain, RGBAlphaOutChannelR, nullptr),
      ChannelKernel("RGBAlphaOutChannelR32", 4, false, true, W::Plain, RGBAlphaOutChannelR32, nullptr),
      ChannelKernel("RGBAlphaOutChannel_MMX", 3, false, false, W::Mmx, RGBAlphaOutChannel_MMX, nullptr),
      ChannelKernel("RGBAlphaOutChannel32_MMX", 4, false, false, W::Mmx, RGBAlphaOutChannel32_MMX, nullptr),
      ChannelKernel("RGBAlphaOutChannelR_MMX", 3, false, true, W::Mmx, RGBAlphaOutChannelR_MMX, nullptr),
      ChannelKernel("RGBAlphaOutChannelR32_MMX", 4, false, true, W::Mmx, RGBAlphaOutChannelR32_MMX, nullptr),
      ChannelKernel("RGBAlphaInChannel", 4, true, false, W::Plain, nullptr, RGBAlphaInChannel),
      ChannelKernel("RGBAlphaInChannelR", 4, true, true, W::Plain, nullptr, RGBAlphaInChannelR),
      ChannelKernel("RGBAlphaInChannel_MMX", 4, true, false, W::Mmx, nullptr, RGBAlphaInChannel_MMX),
      ChannelKernel("RGBAlphaInChannelR_MMX", 4, true, true, W::Mmx, nullptr, RGBAlphaInChannelR_MMX),
      ChannelKernel("RGBDoubleAlphaOutChannel", 3, false, false, W::Double, RGBDoubleAlphaOutChannel, nullptr),
      ChannelKernel("RGBDoubleAlphaOutChannel32", 4, false, false, W::Double, RGBDoubleAlphaOutChannel32, nullptr),
      ChannelKernel("RGBDoubleAlphaOutChannelR", 3, false, true, W::Double, RGBDoubleAlphaOutChannelR, nullptr),
      ChannelKernel("RGBDoubleAlphaOutChannelR32", 4, false, true, W::Double, RGBDoubleAlphaOutChannelR32, nullptr),
      ChannelKernel("RGBDoubleAlphaOutChannel_MMX", 3, false, false, W::Double, RGBDoubleAlphaOutChannel_MMX, nullptr),
      ChannelKernel("RGBDoubleAlphaOutChannel32_MMX", 4, false, false, W::Double, RGBDoubleAlphaOutChannel32_MMX,
                    nullptr),
      ChannelKernel("RGBDoubleAlphaOutChannelR_MMX", 3, false, true, W::Double, RGBDoubleAlphaOutChannelR_MMX,
                    nullptr),
      ChannelKernel("RGBDoubleAlphaOutChannelR32_MMX", 4, false, true, W::Double, RGBDoubleAlphaOutChannelR32_MMX,
                    nullptr),
      ChannelKernel("RGBDoubleAlphaInChannel", 4, true, false, W::Double, nullptr, RGBDoubleAlphaInChannel),
      ChannelKernel("RGBDoubleAlphaInChannelR", 4, true, true, W::Double, nullptr, RGBDoubleAlphaInChannelR),
      ChannelKernel("RGBDoubleAlphaInChannel_MMX", 4, true, false, W::Double, nullptr, RGBDoubleAlphaInChannel_MMX),
      ChannelKernel("RGBDoubleAlphaInChannelR_MMX", 4, true, true, W::Double, nullptr, RGBDoubleAlphaInChannelR_MMX),
  };
}

// Each channel is multiplied by its own byte of g_tone and divided by 128, so 0x80 leaves it as it
// is: 255 at 0x40 gives 127, and 200 at 0xFF gives 398, cut to 255. alphaByte says whether the
// fourth byte is scaled by the top byte of the tone or kept from the destination.
Kernel ToneKernel(std::string name, int bytes, bool alphaByte,
                  void* (*f)(void*, const void*, std::uint32_t, unsigned)) {
  Kernel k{std::move(name), bytes, bytes, 0, false, nullptr, nullptr};
  k.run = [f](unsigned char* d, const unsigned char* s, const unsigned char*, unsigned n) { f(d, s, g_tone, n); };
  k.model = [bytes, alphaByte](const Bytes& dst, const Bytes& s, const Bytes&, unsigned n) {
    Bytes r = dst;
    for (unsigned i = 0; i < n; ++i)
      for (int c = 0; c < (alphaByte ? 4 : 3); ++c)
        r[i * bytes + c] =
            static_cast<unsigned char>(std::min(255u, s[i * bytes + c] * ((g_tone >> (8 * c)) & 0xFF) / 128));
    return r;
  };
  return k;
}

// Writes the truncated mean of the three colour bytes to all three, so 10, 20, 31 gives 61 / 3 =
// 20. In 4-byte pixels the last byte keeps the destination's value.
Kernel GreyKernel(std::string name, int bytes, void* (*f)(void*, const void*, unsigned)) {
  Kernel k{std::move(name), bytes, bytes, 0, false, nullptr, nullptr};
  k.run = [f](unsigned char* d, const unsigned char* s, const unsigned char*, unsigned n) { f(d, s, n); };
  k.model = [bytes](const Bytes& dst, const Bytes& s, const Bytes&, unsigned n) {
    Bytes r = dst;
    for (unsigned i = 0; i < n; ++i) {
      const int g = (s[i * bytes] + s[i * bytes + 1] + s[i * bytes + 2]) / 3;
      for (int c = 0; c < 3; ++c) r[i * bytes + c] = static_cast<unsigned char>(g);
    }
    return r;
  };
  return k;
}

// op selects the formula: 0 adds and then extracts, 1 is a saturating add, 2 a saturating
// subtraction.
Kernel PlaneKernel(std::string name, int op, void* (*f)(void*, const void*, const int, unsigned)) {
  Kernel k{std::move(name), 1, 1, 0, false, nullptr, nullptr};
  k.run = [f](unsigned char* d, const unsigned char* s, const unsigned char*, unsigned n) { f(d, s, g_v, n); };
  k.model = [op](const Bytes& dst, const Bytes& s, const Bytes&, unsigned n) {
    Bytes r = dst;
    // Only the low byte of the parameter counts, so 256 + 7 acts as 7 and -1 as 255.
    const int v = g_v & 0xFF;
    for (unsigned i = 0; i < n; ++i) {
      const int x = std::min(255, s[i] + v);
      // Extraction spreads the saturated sums 240 to 255 over the full range in steps of 17 and
      // turns lower ones into 0. With s = 100 and v = 150 the sum is 250, which gives 10 * 17 =
      // 170.
      r[i] = static_cast<unsigned char>(op == 0 ? (x >= 240 ? (x - 240) * 17 : 0) : op == 1 ? x : std::max(0, s[i] - v));
    }
    return r;
  };
  return k;
}

std::vector<Kernel> OtherKernels() {
  return {
      ToneKernel("RGBTone24", 3, false, RGBTone24),
      ToneKernel("RGBTone24_MMX", 3, false, RGBTone24_MMX),
      ToneKernel("RGBTone32", 4, false, RGBTone32),
      ToneKernel("RGBTone32_MMX", 4, true, RGBTone32_MMX),
      GreyKernel("RGBMonochrome24", 3, RGBMonochrome24),
      GreyKernel("RGBMonochrome32", 4, RGBMonochrome32),
      PlaneKernel("RGBExtractAlpha", 0, RGBExtractAlpha),
      PlaneKernel("RGBExtractAlpha_MMX", 0, RGBExtractAlpha_MMX),
      PlaneKernel("RGBSAddAlpha", 1, RGBSAddAlpha),
      PlaneKernel("RGBSAddAlpha_MMX", 1, RGBSAddAlpha_MMX),
      PlaneKernel("RGBSSubAlpha", 2, RGBSSubAlpha),
      PlaneKernel("RGBSSubAlpha_MMX", 2, RGBSSubAlpha_MMX),
  };
}

// Runs one kernel on fenced and exact-size rows and compares with its model.
void RunAgainstModel(const Kernel& k, const Bytes& dst, const Bytes& s1, const Bytes& s2, unsigned n, unsigned off,
                     bool inPlace = false) {
  FencedRow d(n * k.dstBytes, off);
  d.Set(dst);
  // The sources get different offsets from the destination, so the three rows do not share one
  // alignment modulo 4.
  ExactRow a(s1, (off + 1) % 4);
  ExactRow b(s2, (off + 2) % 4);
  const unsigned char* p1 = inPlace ? d.data() : a.data();
  const unsigned char* p2 = b.data();
  // Without the n > 0 test, n - 1 would wrap around in unsigned arithmetic and move the pointers
  // far outside the rows.
  if (k.mirrored && n > 0) {
    p1 += (n - 1) * k.src1Bytes;
    if (k.src2Bytes) p2 += (n - 1) * k.src2Bytes;
  }
  k.run(d.data(), p1, p2, n);
  // A failed ASSERT returns from this function only, so callers that loop have to check
  // HasFatalFailure themselves to stop.
  ASSERT_TRUE(d.FenceIntact()) << k.name << " count " << n << " offset " << off;
  ASSERT_EQ(d.Contents(), k.model(dst, inPlace ? dst : s1, s2, n)) << k.name << " count " << n << " offset " << off;
}

// Covers the empty row and lengths up to 67 at four offsets, with new random data each time. The
// parameters are whatever the caller set last.
void SweepRows(const std::vector<Kernel>& kernels, Rng& rng) {
  for (const Kernel& k : kernels) {
    for (unsigned n = 0; n <= 67; ++n) {
      for (unsigned off = 0; off < 4; ++off) {
        const Bytes dst = pixtest::RandomBytes(rng, n * k.dstBytes);
        Bytes s1 = pixtest::RandomBytes(rng, n * k.src1Bytes);
        Bytes s2 = pixtest::RandomBytes(rng, n * k.src2Bytes);
        // Alpha values of 0 and 255 in runs, as sprites have them.
        if (k.src2Bytes == 1)
          for (auto& v : s2) v = rng.Alpha();
        // Own-alpha blends carry alpha in byte 3 of the source. The name test keeps this away from
        // 4-byte add, subtract, tone and grey kernels, where that byte stays uniformly random.
        if (k.src2Bytes == 0 && k.src1Bytes == 4 && k.name.find("Channel") != std::string::npos)
          for (unsigned i = 0; i < n; ++i) s1[i * 4 + 3] = rng.Alpha();
        RunAgainstModel(k, dst, s1, s2, n, off);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(RvRgbEffect, FormatKernelsMatchTheFormulasOnEveryRowLength) {
  Rng rng(21);
  for (int a : {0, 1, 37, 63, 65, 100, 127, 128}) {
    SCOPED_TRACE(a);
    // Has to precede the sweep, since both the kernels and the models read the parameter during
    // the run.
    SetA(a);
    SweepRows(FormatKernels(), rng);
  }
}

TEST(RvRgbEffect, ChannelKernelsMatchTheFormulasOnEveryRowLength) {
  Rng rng(22);
  for (int p : {0, 1, 16, 50, 100, 127, 128}) {
    SCOPED_TRACE(p);
    SetP(p);
    SweepRows(ChannelKernels(), rng);
  }
}

TEST(RvRgbEffect, ToneGreyAndPlaneKernelsMatchTheFormulasOnEveryRowLength) {
  Rng rng(23);
  for (std::uint32_t tone : {0x00808080u, 0x00FFFFFFu, 0x40404040u, 0xFF10C050u, 0x7F000000u}) {
    // The last two values lie outside a byte and show that the kernels use only the low eight
    // bits.
    for (int v : {0, 1, 15, 150, 255, 256 + 7, -1}) {
      g_tone = tone;
      g_v = v;
      SweepRows(OtherKernels(), rng);
      if (HasFatalFailure()) return;
    }
  }
}

// Every pair of byte values, for each constant alpha, through both byte
// forms; and every 16-bit value against random partners.
TEST(RvRgbEffect, EveryBytePairAndSixteenBitValueBlends) {
  Bytes lo(256), hi(256);
  for (int i = 0; i < 256; ++i) hi[i] = static_cast<unsigned char>(i);
  for (int a : {0, 1, 2, 63, 64, 99, 100, 127, 128}) {
    SetA(a);
    for (int x = 0; x < 256; ++x) {
      // One call blends a row of constant x with all 256 values of y, so the loop over x covers
      // all 65536 pairs.
      std::fill(lo.begin(), lo.end(), static_cast<unsigned char>(x));
      Bytes out1(256), out2(256);
      RGBAlpha8(out1.data(), lo.data(), hi.data(), 256);
      RGBAlpha8_MMX(out2.data(), lo.data(), hi.data(), 256);
      for (int y = 0; y < 256; ++y) {
        const int want = x + FloorDiv((y - x) * a, 128);
        ASSERT_EQ(out1[y], want) << "a " << a << " " << x << " toward " << y;
        ASSERT_EQ(out2[y], want) << "a " << a << " " << x << " toward " << y;
      }
    }
  }

  Rng rng(5);
  Bytes all(65536 * 2), partner(65536 * 2), out(65536 * 2);
  // Pixel p holds the value p, so the index doubles as the first operand in the comparison further
  // down.
  for (unsigned p = 0; p < 65536; ++p) SetPx(all, p, 2, p);
  rng.Fill(partner.data(), partner.size());
  for (int f : {pf16_565, pf16_555, pf16_5551, pf16_4444}) {
    for (int a : {1, 64, 100, 128}) {
      SetA(a);
      for (Kind kind : {Kind::Alpha, Kind::Half, Kind::Add, Kind::Sub}) {
        if (kind == Kind::Alpha || kind == Kind::Half) {
          (kind == Kind::Alpha ? RGBAlphaProcTable : RGBHalfProcTable)[f](out.data(), all.data(), partner.data(), 65536);
        } else {
          // Add and Sub overwrite their first operand, so it has to be restored before each call.
          out = all;
          (kind == Kind::Add ? RGBAddProcTable : RGBSubProcTable)[f](out.data(), partner.data(), 65536);
        }
        for (unsigned p = 0; p < 65536; ++p)
          ASSERT_EQ(Px(out, p, 2), Pixel16(kind, f, p, Px(partner, p, 2), a))
              << RvPixFormatNames[f] << " kind " << static_cast<int>(kind) << " a " << a << " pixel " << p;
      }
    }
  }
}

// Every alpha value against every destination byte, with a random source
// byte, through the plain and the MMX weights.
TEST(RvRgbEffect, ChannelBlendsOverEveryAlphaAndDestination) {
  Rng rng(6);
  const unsigned n = 256 * 256;
  Bytes dst(n * 4), src(n * 4), alpha(n);
  for (unsigned i = 0; i < n; ++i) {
    alpha[i] = static_cast<unsigned char>(i >> 8);
    // The low byte of i runs through all destination values while alpha stays at i >> 8. Adding 85
    // per channel makes the four bytes of a pixel differ, so mixed-up channels would show.
    for (int c = 0; c < 4; ++c) dst[i * 4 + c] = static_cast<unsigned char>(i + 85 * c);
    for (int c = 0; c < 4; ++c) src[i * 4 + c] = rng.Byte();
  }
  for (const bool mmx : {false, true}) {
    const char* name = mmx ? "mmx" : "plain";
    RvChannelProc kernel = mmx ? RGBAlphaOutChannel32_MMX : RGBAlphaOutChannel32;
    Bytes out = dst;
    kernel(out.data(), src.data(), alpha.data(), n);
    for (unsigned i = 0; i < n; ++i) {
      const int v = alpha[i];
      // n is 65536, so the first 65534 pixels take the MMX weight and the last two the plain one.
      const bool asMmx = mmx && static_cast<int>(i) < MmxPart(n);
      for (int c = 0; c < 3; ++c) {
        const int d = dst[i * 4 + c], s = src[i * 4 + c];
        const int want = asMmx ? d + FloorDiv((s - d) * (v == 255 ? 256 : v), 256) : d + FloorDiv((s - d) * ((v + 1) >> 1), 128);
        ASSERT_EQ(out[i * 4 + c], want) << name << " pixel " << i;
      }
      ASSERT_EQ(out[i * 4 + 3], dst[i * 4 + 3]);
    }
  }
}

// The 32-bit channel blends have vector loops in two widths; each must give
// the formula's bytes at every row length, offset and mix of alpha runs.
std::vector<Kernel> VectorChannelKernels() {
  std::vector<Kernel> v;
  for (Kernel& k : ChannelKernels())
    if (k.dstBytes == 4 && !k.mirrored) v.push_back(std::move(k));
  return v;
}

// Alpha of every row kind: runs, every value in turn from a random start,
// and uniformly random values.
Bytes AlphaOfKind(Rng& rng, int kind, unsigned n) {
  if (kind == 0) return pixtest::AlphaRuns(rng, n);
  Bytes a(n);
  const unsigned start = rng.Byte();
  // Kind 1 counts up by one per pixel and wraps from 255 to 0, so neighbouring pixels never share
  // an alpha value.
  for (unsigned i = 0; i < n; ++i) a[i] = kind == 1 ? static_cast<unsigned char>(start + i) : rng.Byte();
  return a;
}

class BlendWidth : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The returned value tells whether wide vectors are really in use. If they were requested and
    // refused, the test is skipped rather than running the narrow code under the name Wide.
    wide_ = SetWideBlendVectors(GetParam());
    if (GetParam() && !wide_) GTEST_SKIP() << "no AVX2 on this processor";
  }
  // Runs after skipped tests as well, and keeps a narrow run from leaving its setting behind for
  // the tests that follow.
  void TearDown() override { SetWideBlendVectors(true); }
  bool wide_ = false;
};

TEST_P(BlendWidth, ChannelBlendsOnShortRowsMatchTheFormulas) {
  Rng rng(41);
  for (int p : {0, 37, 100, 128}) {
    SCOPED_TRACE(p);
    SetP(p);
    for (const Kernel& k : VectorChannelKernels()) {
      const bool own = k.src2Bytes == 0;
      for (unsigned n = 0; n <= 67; ++n) {
        for (unsigned off = 0; off < 4; ++off) {
          for (int kind = 0; kind < 3; ++kind) {
            const Bytes dst = pixtest::RandomBytes(rng, n * 4);
            Bytes src = pixtest::RandomBytes(rng, n * 4);
            Bytes alpha = AlphaOfKind(rng, kind, n);
            if (own) {
              // Own-alpha kernels get the same alpha pattern, moved into byte 3. The separate row
              // is then emptied to match their src2Bytes of 0.
              for (unsigned i = 0; i < n; ++i) src[i * 4 + 3] = alpha[i];
              alpha.clear();
            }
            RunAgainstModel(k, dst, src, alpha, n, off);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

// Every alpha value against every destination byte, with random source
// pixels: alpha constant over runs of 256 pixels, and alpha changing at every
// pixel.
TEST_P(BlendWidth, ChannelBlendsOverEveryAlphaAndDestination) {
  Rng rng(42);
  const unsigned n = 256 * 256;
  for (int p : {1, 100, 128}) {
    SCOPED_TRACE(p);
    SetP(p);
    for (const bool alphaRuns : {true, false}) {
      Bytes dst(n * 4), src(n * 4), alpha(n);
      for (unsigned i = 0; i < n; ++i) {
        alpha[i] = static_cast<unsigned char>(alphaRuns ? i >> 8 : i);
        // Alpha and destination swap roles: one changes at every pixel while the other holds for
        // 256 pixels. Either way, all 65536 combinations occur once per channel.
        const unsigned x = alphaRuns ? i : i >> 8;
        for (int c = 0; c < 4; ++c) dst[i * 4 + c] = static_cast<unsigned char>(x + 85 * c);
        for (int c = 0; c < 4; ++c) src[i * 4 + c] = rng.Byte();
      }
      for (const Kernel& k : VectorChannelKernels()) {
        Bytes s = src, a = alpha;
        if (k.src2Bytes == 0) {
          for (unsigned i = 0; i < n; ++i) s[i * 4 + 3] = alpha[i];
          a.clear();
        }
        Bytes out = dst;
        k.run(out.data(), s.data(), a.data(), n);
        ASSERT_EQ(out, k.model(dst, s, a, n)) << k.name << (alphaRuns ? " alpha runs" : " alpha per pixel");
      }
    }
  }
}

// The MMX constant-alpha blends at every row length, and over every pair of
// bytes.
TEST_P(BlendWidth, ConstantAlphaBlendsMatchTheFormula) {
  Rng rng(43);
  std::vector<Kernel> kernels;
  // The byte form has its suffix at the end of the name, so the prefix test misses it and it is
  // matched separately.
  for (Kernel& k : FormatKernels())
    if (k.name.rfind("RGBAlphaMMX", 0) == 0 || k.name == "RGBAlpha8_MMX") kernels.push_back(std::move(k));
  for (int a : {0, 1, 63, 100, 128}) {
    SCOPED_TRACE(a);
    SetA(a);
    SweepRows(kernels, rng);
    if (HasFatalFailure()) return;
  }
  Bytes lo(256), hi(256), out(256);
  for (int i = 0; i < 256; ++i) hi[i] = static_cast<unsigned char>(i);
  for (int a : {1, 64, 99, 127, 128}) {
    SetA(a);
    for (int x = 0; x < 256; ++x) {
      std::fill(lo.begin(), lo.end(), static_cast<unsigned char>(x));
      RGBAlpha8_MMX(out.data(), lo.data(), hi.data(), 256);
      for (int y = 0; y < 256; ++y) ASSERT_EQ(out[y], x + FloorDiv((y - x) * a, 128)) << "a " << a << " " << x << " toward " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RvRgbEffect, BlendWidth, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Wide" : "Narrow"; });

TEST(RvRgbEffect, EdgeCasesOfTheBlends) {
  auto alpha1 = [](int x, int y) {
    unsigned char a = static_cast<unsigned char>(x), b = static_cast<unsigned char>(y), r;
    RGBAlpha8(&r, &a, &b, 1);
    return static_cast<int>(r);
  };
  // The parameter is set directly here because the expected values are literals and no model is
  // read.
  SetAlphaParam(1);
  EXPECT_EQ(alpha1(0, 255), 1);
  // -255 / 128 floors to -2, giving 253; cutting toward zero would give 254. The fall from 255 is
  // thus larger than the rise from 0 above.
  EXPECT_EQ(alpha1(255, 0), 253);
  SetAlphaParam(100);
  EXPECT_EQ(alpha1(10, 200), 158);
  EXPECT_EQ(alpha1(200, 10), 51);
  SetAlphaParam(200);  // clamped to 128: src2
  EXPECT_EQ(alpha1(10, 200), 200);
  SetAlphaParam(-5);  // clamped to 0: src1
  EXPECT_EQ(alpha1(10, 200), 10);

  const unsigned char s1[3] = {1, 2, 3}, s2[3] = {200, 100, 50};
  unsigned char o[3];
  SetAlphaParam(128);
  RGBAlpha24_888(o, s1, s2, 1);
  EXPECT_EQ(Bytes(o, o + 3), Bytes(s2, s2 + 3));
  SetAlphaParam(0);
  RGBAlpha24_888_MMX(o, s1, s2, 1);
  EXPECT_EQ(Bytes(o, o + 3), Bytes(s1, s1 + 3));

  unsigned char h[2];
  const unsigned char h1[2] = {7, 255}, h2[2] = {9, 0};
  RGBHalf8(h, h1, h2, 2);
  EXPECT_EQ(h[0], 8);
  EXPECT_EQ(h[1], 127);
  std::uint16_t w1 = 0x8000, w2 = 0, w;
  // The top bit is set in one operand only, so averaging clears it.
  RGBHalf16_5551(&w, &w1, &w2, 1);
  EXPECT_EQ(w & 0x8000, 0);

  // Both operands have the top field at 31. The sum stays at 31 instead of carrying out of the
  // pixel.
  std::uint16_t x = 0xF800, y = 0xF800;
  RGBAdd16_565(&x, &y, 1);
  EXPECT_EQ(x, 0xF800);
  unsigned char b100 = 100, b200 = 200;
  RGBAdd8(&b100, &b200, 1);
  EXPECT_EQ(b100, 255);
  b100 = 100;
  RGBSub8(&b100, &b200, 1);
  EXPECT_EQ(b100, 0);
  std::uint16_t a4 = 0xF000, a2 = 0x2000;
  RGBAdd16_4444(&a4, &a2, 1);
  // The top nibble wraps: 15 + 2 = 17 leaves 1.
  EXPECT_EQ(a4 >> 12, 1);
  a4 = 0xF123;
  RGBSub16_4444(&a4, &a2, 1);
  // Subtraction clears the top nibble outright; it is not 15 - 2.
  EXPECT_EQ(a4 >> 12, 0);
}

TEST(RvRgbEffect, EdgeCasesOfTheChannelBlends) {
  // 255 over 0 at alpha 1: plain gives 1; MMX gives 0 except on the pixels
  // it hands to the plain formula at the end of the row.
  const unsigned char white[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
  const unsigned char ones[3] = {1, 1, 1};
  unsigned char d[9] = {};
  RGBAlphaOutChannel(d, white, ones, 1);
  EXPECT_EQ(d[0], 1);
  // The blend depends on what the destination already holds, so it is zeroed before each call.
  std::fill(d, d + 9, 0);
  RGBAlphaOutChannel_MMX(d, white, ones, 1);
  EXPECT_EQ(d[0], 1);
  std::fill(d, d + 9, 0);
  // With three pixels MmxPart gives 2: the first two compute 255 * 1 / 256 = 0 and the third 255 *
  // 1 / 128 = 1.
  RGBAlphaOutChannel_MMX(d, white, ones, 3);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[3], 0);
  EXPECT_EQ(d[6], 1);

  // 0 leaves the pixel, 255 copies the source; byte 3 never changes.
  const unsigned char src[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  const unsigned char av[2] = {0, 255};
  unsigned char d32[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  RGBAlphaOutChannel32(d32, src, av, 2);
  EXPECT_EQ(Bytes(d32, d32 + 8), (Bytes{1, 2, 3, 4, 50, 60, 70, 8}));

  // D[255] and D[128] for p = 100 and p = 16, read through the blend of
  // 255 over 0: dst becomes floor(255 * D[v] / 128).
  auto through = [](int v) {
    const unsigned char s[3] = {255, 255, 255};
    const unsigned char a = static_cast<unsigned char>(v);
    unsigned char o[3] = {0, 0, 0};
    RGBDoubleAlphaOutChannel(o, s, &a, 1);
    return static_cast<int>(o[0]);
  };
  SetDoubleAlphaParam(100);
  // The table entry is 100, so the blend gives 199. For v = 128 the entry is 50 and the blend
  // gives 99.
  EXPECT_EQ(through(255), 255 * 100 / 128);
  EXPECT_EQ(through(128), 255 * 50 / 128);
  SetDoubleAlphaParam(16);
  EXPECT_EQ(through(255), 255 * 16 / 128);
  EXPECT_EQ(through(128), 255 * 8 / 128);
  SetDoubleAlphaParam(128);
  EXPECT_EQ(through(255), 255);  // full scale copies
  SetDoubleAlphaParam(-3);
  EXPECT_EQ(through(255), 0);
}

TEST(RvRgbEffect, EdgeCasesOfToneGreyAndPlanes) {
  unsigned char px[4] = {200, 255, 10, 99};
  unsigned char o[4];
  RGBTone24(o, px, 0x808080, 1);
  EXPECT_EQ(Bytes(o, o + 3), Bytes(px, px + 3));
  RGBTone24(o, px, 0xFFFFFF, 1);
  EXPECT_EQ(o[0], 255);
  RGBTone24(o, px, 0x404040, 1);
  EXPECT_EQ(o[1], 127);
  // Puts a known 99 into byte 3: the plain routine leaves it there, while the MMX one replaces it
  // with 99 times the tone's top byte, which is 0.
  std::copy(px, px + 4, o);
  RGBTone32(o, px, 0x404040, 1);
  EXPECT_EQ(o[3], 99);
  RGBTone32_MMX(o, px, 0x404040, 1);
  EXPECT_EQ(o[3], 0);

  const unsigned char grey[3] = {10, 20, 31};
  RGBMonochrome24(o, grey, 1);
  EXPECT_EQ(Bytes(o, o + 3), (Bytes{20, 20, 20}));

  const unsigned char rule[4] = {239, 240, 255, 100};
  unsigned char e[4];
  RGBExtractAlpha(e, rule, 0, 3);
  // 239 lies below the range, 240 is its first value and also maps to 0, and 255 gives 15 * 17 =
  // 255.
  EXPECT_EQ(Bytes(e, e + 3), (Bytes{0, 0, 255}));
  RGBExtractAlpha_MMX(e, rule + 3, 150, 1);
  EXPECT_EQ(e[0], 170);
}

// The blend parameters belong to the thread that set them.
TEST(RvRgbEffect, ParametersArePerThread) {
  SetAlphaParam(128);
  SetDoubleAlphaParam(128);
  std::thread other([] {
    SetAlphaParam(0);
    SetDoubleAlphaParam(0);
  });
  // Joining first makes sure the other thread's calls are finished before this thread's parameter
  // is tested.
  other.join();
  const unsigned char a = 0, b = 200;
  unsigned char r;
  RGBAlpha8(&r, &a, &b, 1);
  // At a = 128 the second source is copied. If the other thread's 0 had leaked over, the result
  // would be 0.
  EXPECT_EQ(r, 200);
  RGBAlpha8_MMX(&r, &a, &b, 1);
  EXPECT_EQ(r, 200);

  // Starts at a value other than the expected 0, so the check also proves that the thread stored
  // its result.
  unsigned char before = 255;
  std::thread fresh([&] {
    // A new thread starts with a = 0 and an all-zero double-alpha table.
    const unsigned char s[3] = {255, 255, 255};
    const unsigned char full = 255;
    unsigned char o[3] = {0, 0, 0};
    RGBDoubleAlphaOutChannel(o, s, &full, 1);
    before = o[0];
  });
  fresh.join();
  EXPECT_EQ(before, 0);
}

}  // namespace
