// The row kernels and block moves in pixels per second at short and long
// rows, and a full 1024 x 576 frame blended through an 8-bit alpha row per
// row (or its own alpha, or one constant alpha), side by side with pixman's
// OVER with an a8 mask and with memcpy of the same bytes; the _SSE2 frames
// keep the blends on their 128-bit form.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/Rvmem.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Rvrgbcopy.h"
#include "graphics/Rvrgbeffect.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

// Alpha of a soft-edged sprite: runs of 0 and 255 with ramps between.
Bytes SpriteAlpha(std::size_t n) {
  Bytes v(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A period of 200 pixels: 60 of 0, a ramp 0..248 in steps of 8 over 32, 76 of 255, and a ramp
    // 255..7 over the last 32. At p = 91 the value is 31 * 8 = 248, and p = 92 starts the opaque
    // run. As 1024 is 5 * 200 + 24, each full-width row begins 24 pixels further into the pattern,
    // so the edges do not line up.
    const std::size_t p = i % 200;
    v[i] = p < 60 ? 0 : p < 92 ? static_cast<unsigned char>((p - 60) * 8) : p < 168 ? 255
                                                                                     : static_cast<unsigned char>(255 - (p - 168) * 8);
  }
  return v;
}

// Alpha that changes every pixel, so that no run can be skipped.
Bytes RampAlpha(std::size_t n) {
  Bytes v(n);
  // The cast keeps the value modulo 256. Neighbours in a row differ by 7, and as 7 is odd, 256
  // pixels in succession take all 256 values; i / 1024 shifts the ramp by one more in each row of
  // 1024. Pixel 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + i / 1024);
  return v;
}

// Rows of `count` pixels, many of them, so that long rows leave the cache
// as full-screen work does and short rows stay in it.
struct Rows {
  // Pixels per row: 1024 gives 64 rows and, at 4 bytes, 256 KiB in each pixel buffer; 8 gives 256
  // rows and 8 KiB.
  int count;
  int rows;
  Bytes dst, src1, src2, alpha;
  Rows(int count_, int bytes) : count(count_), rows(count_ >= 1024 ? 64 : 256) {
    const std::size_t n = static_cast<std::size_t>(count) * rows;
    dst = Random(n * bytes, 1);
    src1 = Random(n * bytes, 2);
    src2 = Random(n * bytes, 3);
    alpha = SpriteAlpha(n);
  }
};

// Run is a template parameter so that the kernel call can be compiled straight into the loop,
// without a further call through a pointer whose cost would show on rows of 8 pixels.
template <typename Run>
void RowBench(benchmark::State& state, int bytes, Run run) {
  Rows r(static_cast<int>(state.range(0)), bytes);
  const std::size_t stride = static_cast<std::size_t>(r.count) * bytes;
  for (auto _ : state) {
    // dst is not refilled between passes: a kernel that reads its destination goes on from what
    // the last pass left.
    for (int i = 0; i < r.rows; ++i)
      run(r.dst.data() + i * stride, r.src1.data() + i * stride, r.src2.data() + i * stride,
          r.alpha.data() + static_cast<std::size_t>(i) * r.count, static_cast<unsigned>(r.count));
    benchmark::ClobberMemory();
  }
  // Pixels, not bytes: 64 x 1024 = 65536 or 256 x 8 = 2048 per iteration, so kernels of different
  // pixel sizes compare directly.
  state.SetItemsProcessed(state.iterations() * r.rows * r.count);
}

// The alpha parameters are state shared by the kernels, so both are set in each benchmark rather
// than taken over from an earlier one. The call is pasted into a lambda that captures nothing: it
// may use d, s1, s2, a and n, and the void casts quiet the names it leaves out. One byte count
// sizes destination and sources alike, so it must be that of the widest pixel the call touches.
#define ROW_BENCH(name, bytes, call)                                                                       \
  void BM_##name(benchmark::State& state) {                                                                \
    SetAlphaParam(77);                                                                                     \
    SetDoubleAlphaParam(100);                                                                              \
    RowBench(state, bytes,                                                                                 \
             [](unsigned char* d, const unsigned char* s1, const unsigned char* s2, const unsigned char* a, \
                unsigned n) {                                                                              \
               (void)s1;                                                                                   \
               (void)s2;                                                                                   \
               (void)a;                                                                                    \
               call;                                                                                       \
             });                                                                                           \
  }                                                                                                        \
  BENCHMARK(BM_##name)->Arg(8)->Arg(1024)

ROW_BENCH(RGBAlpha32_8888, 4, RGBAlpha32_8888(d, s1, s2, n));
ROW_BENCH(RGBAlpha32_8888_MMX, 4, RGBAlpha32_8888_MMX(d, s1, s2, n));
ROW_BENCH(RGBAlpha24_888, 3, RGBAlpha24_888(d, s1, s2, n));
ROW_BENCH(RGBAlpha24_888_MMX, 3, RGBAlpha24_888_MMX(d, s1, s2, n));
ROW_BENCH(RGBAlpha16_565, 2, RGBAlpha16_565(d, s1, s2, n));
ROW_BENCH(RGBHalf32_8888, 4, RGBHalf32_8888(d, s1, s2, n));
ROW_BENCH(RGBHalf32_8888_MMX, 4, RGBHalf32_8888_MMX(d, s1, s2, n));
ROW_BENCH(RGBHalf16_565, 2, RGBHalf16_565(d, s1, s2, n));
ROW_BENCH(RGBAdd32_8888, 4, RGBAdd32_8888(d, s1, n));
ROW_BENCH(RGBAdd32_8888_MMX, 4, RGBAdd32_8888_MMX(d, s1, n));
ROW_BENCH(RGBAdd16_565, 2, RGBAdd16_565(d, s1, n));
ROW_BENCH(RGBSub32_8888, 4, RGBSub32_8888(d, s1, n));
ROW_BENCH(RGBSub32_8888_MMX, 4, RGBSub32_8888_MMX(d, s1, n));
ROW_BENCH(RGBSub16_4444, 2, RGBSub16_4444(d, s1, n));
ROW_BENCH(RGBAlphaOutChannel, 3, RGBAlphaOutChannel(d, s1, a, n));
ROW_BENCH(RGBAlphaOutChannel_MMX, 3, RGBAlphaOutChannel_MMX(d, s1, a, n));
ROW_BENCH(RGBAlphaOutChannel32, 4, RGBAlphaOutChannel32(d, s1, a, n));
ROW_BENCH(RGBAlphaOutChannel32_MMX, 4, RGBAlphaOutChannel32_MMX(d, s1, a, n));
// This kernel is handed the last source pixel and the last alpha byte, for a row read backwards:
// with n = 8 that is byte 28 and alpha 7. n is unsigned, so n - 1 would wrap for an empty row; the
// registered lengths are 8 and 1024.
ROW_BENCH(RGBAlphaOutChannelR32, 4, RGBAlphaOutChannelR32(d, s1 + 4 * (n - 1), a + n - 1, n));
// No alpha row is passed: the alpha is in the source pixels, here random bytes, so unlike the
// sprite alpha it has no long runs of 0 or 255.
ROW_BENCH(RGBAlphaInChannel, 4, RGBAlphaInChannel(d, s1, n));
ROW_BENCH(RGBAlphaInChannel_MMX, 4, RGBAlphaInChannel_MMX(d, s1, n));
ROW_BENCH(RGBDoubleAlphaOutChannel, 3, RGBDoubleAlphaOutChannel(d, s1, a, n));
ROW_BENCH(RGBDoubleAlphaOutChannel32, 4, RGBDoubleAlphaOutChannel32(d, s1, a, n));
ROW_BENCH(RGBDoubleAlphaOutChannel32_MMX, 4, RGBDoubleAlphaOutChannel32_MMX(d, s1, a, n));
ROW_BENCH(RGBDoubleAlphaInChannel, 4, RGBDoubleAlphaInChannel(d, s1, n));
ROW_BENCH(RGBTone24, 3, RGBTone24(d, s1, 0x6D6D6D, n));
ROW_BENCH(RGBTone32, 4, RGBTone32(d, s1, 0x6D6D6D, n));
ROW_BENCH(RGBTone32_MMX, 4, RGBTone32_MMX(d, s1, 0x6D6D6D, n));
ROW_BENCH(RGBMonochrome32, 4, RGBMonochrome32(d, s1, n));
ROW_BENCH(RGBExtractAlpha, 1, RGBExtractAlpha(d, s1, 100, n));
ROW_BENCH(RGBExtractAlpha_MMX, 1, RGBExtractAlpha_MMX(d, s1, 100, n));
ROW_BENCH(RGBSAddAlpha_MMX, 1, RGBSAddAlpha_MMX(d, s1, 100, n));
ROW_BENCH(RGBSSubAlpha_MMX, 1, RGBSSubAlpha_MMX(d, s1, 100, n));
ROW_BENCH(RGBAlpha8, 1, RGBAlpha8(d, s1, s2, n));
ROW_BENCH(RGBAlpha8_MMX, 1, RGBAlpha8_MMX(d, s1, s2, n));
ROW_BENCH(RGBAlpha16_555, 2, RGBAlpha16_555(d, s1, s2, n));
ROW_BENCH(RGBAlpha16_4444, 2, RGBAlpha16_4444(d, s1, s2, n));
ROW_BENCH(RGBHalf8, 1, RGBHalf8(d, s1, s2, n));
ROW_BENCH(RGBHalf24_888_MMX, 3, RGBHalf24_888_MMX(d, s1, s2, n));
ROW_BENCH(RGBHalf16_5551, 2, RGBHalf16_5551(d, s1, s2, n));
ROW_BENCH(RGBAdd8, 1, RGBAdd8(d, s1, n));
ROW_BENCH(RGBAdd8_MMX, 1, RGBAdd8_MMX(d, s1, n));
ROW_BENCH(RGBAdd24_888_MMX, 3, RGBAdd24_888_MMX(d, s1, n));
ROW_BENCH(RGBAdd16_555, 2, RGBAdd16_555(d, s1, n));
ROW_BENCH(RGBAdd16_4444, 2, RGBAdd16_4444(d, s1, n));
ROW_BENCH(RGBSub8_MMX, 1, RGBSub8_MMX(d, s1, n));
ROW_BENCH(RGBSub16_565, 2, RGBSub16_565(d, s1, n));
ROW_BENCH(RGBAlphaOutChannelR32_MMX, 4, RGBAlphaOutChannelR32_MMX(d, s1 + 4 * (n - 1), a + n - 1, n));
ROW_BENCH(RGBAlphaInChannelR, 4, RGBAlphaInChannelR(d, s1 + 4 * (n - 1), n));
ROW_BENCH(RGBDoubleAlphaOutChannel_MMX, 3, RGBDoubleAlphaOutChannel_MMX(d, s1, a, n));
ROW_BENCH(RGBDoubleAlphaInChannel_MMX, 4, RGBDoubleAlphaInChannel_MMX(d, s1, n));
ROW_BENCH(RGBTone24_MMX, 3, RGBTone24_MMX(d, s1, 0x6D6D6D, n));
ROW_BENCH(RGBMonochrome24, 3, RGBMonochrome24(d, s1, n));
ROW_BENCH(RGBSAddAlpha, 1, RGBSAddAlpha(d, s1, 100, n));
ROW_BENCH(RGBSSubAlpha, 1, RGBSSubAlpha(d, s1, 100, n));
// These copies are given the start of the source row, unlike RGBAlphaInChannelR above, which is
// given its last pixel.
ROW_BENCH(RvMemcpyR, 1, RvMemcpyR(d, s1, n));
ROW_BENCH(RvMemcpy2R, 2, RvMemcpy2R(d, s1, n));
ROW_BENCH(RvMemcpy4RK, 4, RvMemcpy4RK(d, s1, n, 0x00FF00FF));
ROW_BENCH(RvMemcpy3RM, 3, RvMemcpy3RM(d, s1, n, a, 13));
ROW_BENCH(RvMemset2, 2, RvMemset2(d, 0x1234, n));
// RvMemcpy counts bytes where the copies next to it count pixels, hence 4 * n.
ROW_BENCH(RvMemcpy4, 4, RvMemcpy(d, s1, 4 * n));
ROW_BENCH(RvMemcpy4R, 4, RvMemcpy4R(d, s1, n));
ROW_BENCH(RvMemcpy3R, 3, RvMemcpy3R(d, s1, n));
ROW_BENCH(RvMemcpy4K, 4, RvMemcpy4K(d, s1, n, 0x00FF00FF));
ROW_BENCH(RvMemcpy3K, 3, RvMemcpy3K(d, s1, n, 0x00FF00FF));
ROW_BENCH(RvMemcpy2K, 2, RvMemcpy2K(d, s1, n, 0xF81F));
ROW_BENCH(RvMemcpy4M, 4, RvMemcpy4M(d, s1, n, a, 13));
ROW_BENCH(RvMemset4, 4, RvMemset4(d, 0x12345678, n));
ROW_BENCH(RvMemset3, 3, RvMemset3(d, 0x123456, n));
// Source and destination pixels differ in size in these conversions; 4 bytes covers the wider one,
// and the narrower one leaves the end of its row stride unused.
ROW_BENCH(RGBTRIPLEcpyTo32_888, 4, RGBTRIPLEcpyTo32_888(d, s1, n));
ROW_BENCH(RGBQUADcpyTo24_888, 4, RGBQUADcpyTo24_888(d, s1, n));
ROW_BENCH(RGBQUADcpyTo16_565, 4, RGBQUADcpyTo16_565(d, s1, n));
ROW_BENCH(RGBQUADcpyFrom16_565, 4, RGBQUADcpyFrom16_565(d, s1, n));

// ---------------------------------------------------------------------------
// One full frame: a 1024 x 576 32-bit picture blended over a screen through
// an 8-bit alpha row per row.

constexpr int kW = 1024, kH = 576;

struct Frame {
  Bytes screen, picture, alpha;
  explicit Frame(bool sprite)
      : screen(Random(std::size_t{kW} * kH * 4, 5)),
        picture(Random(std::size_t{kW} * kH * 4, 6)),
        alpha(sprite ? SpriteAlpha(std::size_t{kW} * kH) : RampAlpha(std::size_t{kW} * kH)) {}
};

// `wide` false keeps the kernels on their 128-bit form where they also have a
// 256-bit one.
void FrameKernel(benchmark::State& state, RvChannelProc kernel, bool sprite, bool wide = true) {
  Frame f(sprite);
  // A switch for the whole process, not an argument of the kernel: it is put back to true after
  // the loop, or later benchmarks would run narrow too.
  SetWideBlendVectors(wide);
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y)
      kernel(f.screen.data() + y * kW * 4, f.picture.data() + y * kW * 4, f.alpha.data() + y * kW, kW);
    benchmark::ClobberMemory();
  }
  SetWideBlendVectors(true);
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

// The own-alpha blend with the alpha in byte 3 of the picture.
void FrameOwnKernel(benchmark::State& state, RvAddProc kernel, bool sprite, bool wide = true) {
  Frame f(sprite);
  // Writes the alpha over the random byte 3 of each pixel, alpha 2 going to byte 11, so that
  // sprite means the same runs as in FrameKernel. The separate alpha buffer is not read after
  // this.
  for (std::size_t i = 0; i < f.alpha.size(); ++i) f.picture[4 * i + 3] = f.alpha[i];
  SetWideBlendVectors(wide);
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) kernel(f.screen.data() + y * kW * 4, f.picture.data() + y * kW * 4, kW);
    benchmark::ClobberMemory();
  }
  SetWideBlendVectors(true);
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

void BM_Frame_RGBAlphaOutChannel32(benchmark::State& s) { FrameKernel(s, RGBAlphaOutChannel32, s.range(0)); }
void BM_Frame_RGBAlphaOutChannel32_MMX(benchmark::State& s) { FrameKernel(s, RGBAlphaOutChannel32_MMX, s.range(0)); }
void BM_Frame_RGBAlphaOutChannel32_SSE2(benchmark::State& s) {
  FrameKernel(s, RGBAlphaOutChannel32, s.range(0), false);
}
void BM_Frame_RGBAlphaOutChannel32_MMX_SSE2(benchmark::State& s) {
  FrameKernel(s, RGBAlphaOutChannel32_MMX, s.range(0), false);
}
void BM_Frame_RGBDoubleAlphaOutChannel32(benchmark::State& s) {
  // FrameKernel does not set this parameter, so without the call the result would hang on what ran
  // before.
  SetDoubleAlphaParam(100);
  FrameKernel(s, RGBDoubleAlphaOutChannel32, s.range(0));
}
void BM_Frame_RGBAlphaInChannel_MMX(benchmark::State& s) { FrameOwnKernel(s, RGBAlphaInChannel_MMX, s.range(0)); }
void BM_Frame_RGBAlphaInChannel_MMX_SSE2(benchmark::State& s) {
  FrameOwnKernel(s, RGBAlphaInChannel_MMX, s.range(0), false);
}

// A fade step: the picture over the screen at one constant alpha.
void BM_Frame_RGBAlpha32_888_MMX(benchmark::State& state) {
  // The benchmark argument chooses the vector width here, not the alpha pattern; the frame's alpha
  // rows go unused, as the blend takes its alpha from SetAlphaParam.
  Frame f(true);
  SetAlphaParam(77);
  SetWideBlendVectors(state.range(0) != 0);
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      unsigned char* row = f.screen.data() + y * kW * 4;
      // The screen row is both destination and first source, so the blend works in place and each
      // pass starts from the screen the last one left.
      RGBAlpha32_888_MMX(row, row, f.picture.data() + y * kW * 4, kW);
    }
    benchmark::ClobberMemory();
  }
  SetWideBlendVectors(true);
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

// The same pixels through pixman: x8r8g8b8 source OVER an a8r8g8b8 screen
// with an a8 mask (its rounding differs; the work is the same).
void BM_Frame_PixmanOverA8(benchmark::State& state) {
  Frame f(state.range(0));
  // pixman wraps the frame's memory without copying it, so f must outlive the three images, and
  // the unrefs below leave the pixels alone. Strides are in bytes and must be multiples of 4,
  // which 4096 and 1024 are.
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH,
                                                 reinterpret_cast<std::uint32_t*>(f.screen.data()), kW * 4);
  // x8 tells pixman to take the source as opaque, so the random fourth byte of the picture is
  // ignored and the mask alone decides the blend.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH,
                                                 reinterpret_cast<std::uint32_t*>(f.picture.data()), kW * 4);
  pixman_image_t* mask =
      pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<std::uint32_t*>(f.alpha.data()), kW);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

void BM_Frame_Memcpy(benchmark::State& state) {
  // The alpha takes no part; Frame is used for its buffers of equal size, so that the 2359296
  // bytes copied match one blended frame.
  Frame f(true);
  for (auto _ : state) {
    std::memcpy(f.screen.data(), f.picture.data(), f.screen.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

// The whole buffer path: DrawAlphaMask's primitive on a 32-bit screen buffer.
void BM_Frame_LuAlphaMask(benchmark::State& state) {
  // Supplies the picture and the alpha; the destination is the buffer made below, not f.screen.
  Frame f(state.range(0));
  TLuRGBBits screen(nullptr);
  // Format and size are set before Create, and all three calls stay outside the loop, so the time
  // is that of the blend call alone.
  screen.SetPixFormat(pf32_888);
  screen.Resize(kW, kH);
  screen.Create();
  for (auto _ : state) {
    // The strides are in bytes: 4096 for the picture, 1024 for the alpha. Set against the frame
    // kernels, this time also holds whatever the buffer does around the rows.
    screen.LuAlphaMask(0, 0, kW, kH, f.picture.data(), kW * 4, pf32_8888, f.alpha.data(), kW);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

// Arg 1: sprite-like alpha (runs of 0 and 255); 0: alpha changing every pixel.
BENCHMARK(BM_Frame_RGBAlphaOutChannel32)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_RGBAlphaOutChannel32_MMX)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_RGBAlphaOutChannel32_SSE2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_RGBAlphaOutChannel32_MMX_SSE2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_RGBDoubleAlphaOutChannel32)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_RGBAlphaInChannel_MMX)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_RGBAlphaInChannel_MMX_SSE2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Arg 1: with AVX2 where the processor has it; 0: SSE2.
BENCHMARK(BM_Frame_RGBAlpha32_888_MMX)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// Takes the same two arguments as the kernels, so results with equal arguments were measured on
// the same alpha.
BENCHMARK(BM_Frame_PixmanOverA8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_LuAlphaMask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
