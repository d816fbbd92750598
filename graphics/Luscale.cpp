#include "graphics/Luscale.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LU_AVX2 1
#define LU_TARGET_AVX2 __attribute__((target("avx2")))
#endif

#include "foundation/Rvmemman.h"
#include "graphics/Lurgbbits.h"
#include "platform/Cpufeatures.h"

namespace {

template <int Bytes, bool Blend>
inline void Put(unsigned char* d, const unsigned char* s) {
  if constexpr (!Blend) {
    std::memmove(d, s, Bytes);  // the pictures may share memory
  } else {
    d[0] = static_cast<unsigned char>((3 * d[0] + s[0]) >> 2);
    d[1] = static_cast<unsigned char>((3 * d[1] + s[1]) >> 2);
    d[2] = static_cast<unsigned char>((3 * d[2] + s[2]) >> 2);
    if constexpr (Bytes == 4) d[3] = 0;
  }
}

// The stepwise walk: two accumulators walk source and destination in step,
// with no division in the loops. It is the reference of the vector forms
// below and runs where they cannot.
template <int Bytes, bool Blend>
void PlainZoom(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
               int dstH, int dstPitch) {
  const int n = std::max(srcW, dstW);
  const int m = std::max(srcH, dstH);
  std::ptrdiff_t sy = 0, dy = 0;
  int as = 0, ad = 0;
  for (int row = 0; row < m; ++row) {
    const unsigned char* s = src + sy * srcPitch;
    unsigned char* d = dst + dy * dstPitch;
    int cs = 0, cd = 0;
    for (int col = 0; col < n; ++col) {
      Put<Bytes, Blend>(d, s);
      cs += srcW;
      if (cs >= n) {
        s += Bytes;
        cs -= n;
      }
      cd += dstW;
      if (cd >= n) {
        d += Bytes;
        cd -= n;
      }
    }
    as += srcH;
    if (as >= m) {
      ++sy;
      as -= m;
    }
    ad += dstH;
    if (ad >= m) {
      ++dy;
      ad -= m;
    }
  }
}

// ---------------------------------------------------------------------------
// The zooms' vector forms, byte for byte the walk above. The column walk is
// the same for every row, so it is worked out once per call: the run of
// source pixels that the walk writes onto each destination pixel (one when
// enlarging, one or more in order when shrinking). A row then moves whole:
// a copy gathers each destination pixel's last source pixel, and a blend
// goes pass by pass, pass p blending in each destination pixel's p-th
// source pixel where it has one. The rows are walked as above; a copy makes
// only each destination row's last write.

thread_local TZoomForm t_zoom_form = zfWide;  // the forms this thread may run

#if defined(__SSE2__)
// The windows of a row's blocks of eight destination pixels, block b
// taking source pixels from lo(b) to hi(b): 8 pixels wide when every block
// fits one, else 16 (one width for all, so that the kernels need not ask),
// and inside the row. A block that fits none keeps `fits` false. Returns
// the width.
template <class Block, class Range>
int PlanWindows(std::vector<Block>& blocks, int srcW, Range range) {
  auto fits = [&](std::size_t b, int w, int* start) {
    const auto [lo, hi] = range(b);
    *start = std::min(lo, srcW - w);
    return srcW >= w && hi - *start < w;
  };
  int width = 8;
  for (std::size_t b = 0; b < blocks.size() && width == 8; ++b) {
    int start;
    if (!fits(b, 8, &start)) width = 16;
  }
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    int start;
    blocks[b].fits = fits(b, width, &start);
    blocks[b].start = start;
  }
  return width;
}

// Eight destination pixels gathered from one window of a source row: the
// window's first pixel and the place in it of each of the eight.
struct GatherBlock {
  alignas(32) std::int32_t lane[8];
  std::int32_t start = 0;
  bool fits = false;  // else taken one by one
};

// Eight destination pixels of a 4-byte blend that takes at most two source
// pixels on one destination pixel, gathered and blended in one go: the
// places of the first and second source pixels in the window, and which
// pixels have a second.
struct BlendBlock {
  alignas(32) std::int32_t first[8];
  alignas(32) std::int32_t second[8];
  alignas(32) std::int32_t twice[8];  // -1 or 0
  std::int32_t start = 0;
  bool fits = false;
};

// One pass over a destination row: each destination pixel's source pixel,
// and, when not every pixel takes part, a byte mask of those that do.
struct ZoomPass {
  std::vector<std::int32_t> index;
  std::vector<unsigned char> mask;  // empty: every pixel
  std::vector<GatherBlock> blocks;  // 4-byte pixels only
  int window = 8;                   // the blocks' window width
};

struct ZoomRowPlan {
  std::vector<int> first, count;  // each destination pixel's run of source pixels
  // A copy has one pass, of each destination pixel's last source pixel; a
  // blend as many as the most source pixels on one destination pixel.
  std::vector<ZoomPass> passes;
  // A 4-byte blend of one or two passes gathers as it blends, from the
  // passes' indices (and with 256-bit vectors through these blocks); other
  // blends gather a source row's passes once for every destination row it
  // falls on, through the passes' blocks and masks.
  bool direct = false;
  std::vector<BlendBlock> blend;
  int window = 8;
};

ZoomRowPlan PlanZoomRow(int srcW, int dstW, int bytes, bool blend) {
  ZoomRowPlan plan;
  const int n = std::max(srcW, dstW);
  plan.first.assign(static_cast<std::size_t>(dstW), 0);
  plan.count.assign(static_cast<std::size_t>(dstW), 0);
  int cs = 0, cd = 0, si = 0, di = 0;
  for (int col = 0; col < n; ++col) {
    if (plan.count[di]++ == 0) plan.first[di] = si;
    cs += srcW;
    if (cs >= n) {
      ++si;
      cs -= n;
    }
    cd += dstW;
    if (cd >= n) {
      ++di;
      cd -= n;
    }
  }
  const std::vector<int>& first = plan.first;
  const std::vector<int>& count = plan.count;
  const int passes = blend ? *std::max_element(count.begin(), count.end()) : 1;
  plan.direct = bytes == 4 && blend && passes <= 2;
  plan.passes.resize(static_cast<std::size_t>(passes));
  for (int p = 0; p < passes; ++p) {
    ZoomPass& pass = plan.passes[p];
    pass.index.resize(static_cast<std::size_t>(dstW));
    bool every = true;
    // A pixel without a p-th source takes its last one, so that the
    // indices still rise and fit the windows; the mask leaves it out.
    for (int x = 0; x < dstW; ++x) {
      pass.index[x] = first[x] + (blend ? std::min(p, count[x] - 1) : count[x] - 1);
      every = every && p < count[x];
    }
    if (plan.direct) continue;
    if (!every) {
      pass.mask.resize(static_cast<std::size_t>(dstW) * bytes);
      for (int x = 0; x < dstW; ++x) {
        std::memset(&pass.mask[static_cast<std::size_t>(x) * bytes], p < count[x] ? 0xFF : 0,
                    bytes);
      }
    }
    if (bytes != 4) continue;
    pass.blocks.resize(static_cast<std::size_t>(dstW / 8));
    pass.window = PlanWindows(pass.blocks, srcW, [&](std::size_t b) {
      return std::pair{pass.index[8 * b], pass.index[8 * b + 7]};
    });
    for (std::size_t b = 0; b < pass.blocks.size(); ++b) {
      GatherBlock& g = pass.blocks[b];
      for (int i = 0; i < 8; ++i) g.lane[i] = pass.index[8 * b + i] - g.start;
    }
  }
  if (plan.direct) {
    const std::vector<std::int32_t>& last = plan.passes[passes - 1].index;
    plan.blend.resize(static_cast<std::size_t>(dstW / 8));
    plan.window = PlanWindows(plan.blend, srcW, [&](std::size_t b) {
      return std::pair{first[8 * b], last[8 * b + 7]};
    });
    for (std::size_t b = 0; b < plan.blend.size(); ++b) {
      BlendBlock& g = plan.blend[b];
      for (int i = 0; i < 8; ++i) {
        const std::size_t x = 8 * b + i;
        g.first[i] = first[x] - g.start;
        g.second[i] = last[x] - g.start;
        g.twice[i] = count[x] > 1 ? -1 : 0;
      }
    }
  }
  return plan;
}

// out[x] = the pass's source pixel of destination pixel x, for x from `from`
// to `to`.
template <int Bytes>
void GatherPlain(const unsigned char* s, const ZoomPass& pass, int srcW, int from, int to,
                 unsigned char* out) {
  const std::int32_t* index = pass.index.data();
  int x = from;
  if constexpr (Bytes == 3) {
    // Four pixels a step, each read as four bytes while that stays inside
    // the row, and written as twelve.
    auto pixel = [&](int at) {
      std::uint32_t v;
      std::memcpy(&v, s + static_cast<std::ptrdiff_t>(index[at]) * 3, 4);
      return std::uint64_t{v & 0xFFFFFFu};
    };
    for (; x + 4 <= to && index[x + 3] < srcW - 1; x += 4) {
      const std::uint64_t a = pixel(x), b = pixel(x + 1), c = pixel(x + 2), e = pixel(x + 3);
      const std::uint64_t low = a | b << 24 | c << 48;
      const auto high = static_cast<std::uint32_t>(c >> 16 | e << 8);
      unsigned char* o = out + static_cast<std::ptrdiff_t>(x) * 3;
      std::memcpy(o, &low, 8);
      std::memcpy(o + 8, &high, 4);
    }
  }
  for (; x < to; ++x) {
    std::memcpy(out + static_cast<std::ptrdiff_t>(x) * Bytes,
                s + static_cast<std::ptrdiff_t>(index[x]) * Bytes, Bytes);
  }
}

// The walk's blends onto destination pixels `from` to `to`, one by one.
void BlendPixelsPlain(const unsigned char* s, const ZoomRowPlan& plan, int from, int to,
                      unsigned char* d) {
  for (int x = from; x < to; ++x) {
    const unsigned char* p = s + static_cast<std::ptrdiff_t>(plan.first[x]) * 4;
    for (int k = 0; k < plan.count[x]; ++k, p += 4)
      Put<4, true>(d + static_cast<std::ptrdiff_t>(x) * 4, p);
  }
}

// (3 * d + s) >> 2 of each byte, then the bytes `keep` clears set to 0. It
// is floor((d + floor((d + s) / 2)) / 2) for every pair of bytes, and a
// halving rounded down is the rounded-up average of the complements,
// complemented: ~avg(~d, avg(~d, ~s)).
inline __m128i Blend3to1(__m128i d, __m128i s, __m128i keep) {
  const __m128i all = _mm_set1_epi32(-1);
  const __m128i nd = _mm_xor_si128(d, all);
  return _mm_andnot_si128(_mm_avg_epu8(nd, _mm_avg_epu8(nd, _mm_xor_si128(s, all))), keep);
}

// The 4-byte source pixels at index[0..3] of a row, fetched one by one.
inline __m128i FourPixels(const unsigned char* s, const std::int32_t* index) {
  // Named values, not an array: they stay in registers.
  auto pixel = [&](int k) {
    std::int32_t v;
    std::memcpy(&v, s + static_cast<std::ptrdiff_t>(index[k]) * 4, 4);
    return _mm_cvtsi32_si128(v);
  };
  const __m128i p0 = pixel(0), p1 = pixel(1), p2 = pixel(2), p3 = pixel(3);
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1), _mm_unpacklo_epi32(p2, p3));
}

// A 4-byte blend of one or two passes onto a destination row, gathered and
// blended four pixels at a time.
void BlendRow32Sse2(const unsigned char* s, const ZoomRowPlan& plan, unsigned char* d) {
  const __m128i keep = _mm_set1_epi32(0x00FFFFFF), one = _mm_set1_epi32(1);
  const int dstW = static_cast<int>(plan.first.size());
  const bool two = plan.passes.size() == 2;
  const std::int32_t* first = plan.passes.front().index.data();
  const std::int32_t* last = plan.passes.back().index.data();
  int x = 0;
  for (; x + 4 <= dstW; x += 4) {
    unsigned char* at = d + static_cast<std::ptrdiff_t>(x) * 4;
    __m128i v = Blend3to1(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                          FourPixels(s, first + x), keep);
    if (two) {
      const __m128i again = Blend3to1(v, FourPixels(s, last + x), keep);
      const __m128i twice =
          _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&plan.count[x])), one);
      v = _mm_or_si128(_mm_and_si128(twice, again), _mm_andnot_si128(twice, v));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
  }
  BlendPixelsPlain(s, plan, x, dstW, d);
}

// d = blend(d, s) over whole 16 bytes from `from` on, only where the mask
// is set; bytes that `keep` clears become 0 (a 32-bit pixel's fourth).
// Returns where it stopped: the tail is the caller's.
template <bool Masked>
std::size_t BlendRowSse2(unsigned char* d, const unsigned char* s, const unsigned char* mask,
                         std::size_t from, std::size_t bytes, __m128i keep) {
  std::size_t k = from;
  for (; k + 16 <= bytes; k += 16) {
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k));
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    __m128i r = Blend3to1(dv, sv, keep);
    if constexpr (Masked) {
      const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + k));
      r = _mm_or_si128(_mm_and_si128(m, r), _mm_andnot_si128(m, dv));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), r);
  }
  return k;
}

#ifdef LU_AVX2
LU_TARGET_AVX2 inline __m256i Blend3to1Avx2(__m256i d, __m256i s, __m256i keep) {
  const __m256i all = _mm256_set1_epi32(-1);
  const __m256i nd = _mm256_xor_si256(d, all);
  return _mm256_andnot_si256(_mm256_avg_epu8(nd, _mm256_avg_epu8(nd, _mm256_xor_si256(s, all))),
                             keep);
}

template <bool Masked>
LU_TARGET_AVX2 std::size_t BlendRowAvx2(unsigned char* d, const unsigned char* s,
                                        const unsigned char* mask, std::size_t bytes,
                                        bool clearFourth) {
  const __m256i keep = clearFourth ? _mm256_set1_epi32(0x00FFFFFF) : _mm256_set1_epi32(-1);
  std::size_t k = 0;
  for (; k + 32 <= bytes; k += 32) {
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + k));
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k));
    __m256i r = Blend3to1Avx2(dv, sv, keep);
    if constexpr (Masked) {
      r = _mm256_blendv_epi8(dv, r, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + k)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k), r);
  }
  return k;
}

// The pixels at the given places of a window of 8 source pixels or, with
// Sixteen, of 16.
template <bool Sixteen>
LU_TARGET_AVX2 inline __m256i Pick(const unsigned char* s, std::int32_t start,
                                   const std::int32_t* places, __m256i seven) {
  const auto* w = reinterpret_cast<const __m256i*>(s + static_cast<std::ptrdiff_t>(start) * 4);
  const __m256i lane = _mm256_load_si256(reinterpret_cast<const __m256i*>(places));
  const __m256i lo = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(w), lane);
  if constexpr (!Sixteen) {
    return lo;
  } else {
    return _mm256_blendv_epi8(lo, _mm256_permutevar8x32_epi32(_mm256_loadu_si256(w + 1), lane),
                              _mm256_cmpgt_epi32(lane, seven));
  }
}

// The 4-byte gather through the pass's windows.
template <bool Sixteen>
LU_TARGET_AVX2 void Gather32Avx2(const unsigned char* s, const ZoomPass& pass, int srcW,
                                 unsigned char* out) {
  const __m256i seven = _mm256_set1_epi32(7);
  int x = 0;
  for (const GatherBlock& g : pass.blocks) {
    if (g.fits) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::ptrdiff_t>(x) * 4),
                          Pick<Sixteen>(s, g.start, g.lane, seven));
    } else {
      GatherPlain<4>(s, pass, srcW, x, x + 8, out);
    }
    x += 8;
  }
  GatherPlain<4>(s, pass, srcW, x, static_cast<int>(pass.index.size()), out);
}

// A 4-byte blend of one or two passes onto a destination row, gathered and
// blended block by block.
template <bool Sixteen, bool Two>
LU_TARGET_AVX2 void BlendRow32Avx2(const unsigned char* s, const ZoomRowPlan& plan,
                                   unsigned char* d) {
  const __m256i keep = _mm256_set1_epi32(0x00FFFFFF), seven = _mm256_set1_epi32(7);
  int x = 0;
  for (const BlendBlock& g : plan.blend) {
    unsigned char* at = d + static_cast<std::ptrdiff_t>(x) * 4;
    if (g.fits) {
      __m256i v = Blend3to1Avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                                Pick<Sixteen>(s, g.start, g.first, seven), keep);
      if constexpr (Two) {
        const __m256i again = Blend3to1Avx2(v, Pick<Sixteen>(s, g.start, g.second, seven), keep);
        v = _mm256_blendv_epi8(v, again,
                               _mm256_load_si256(reinterpret_cast<const __m256i*>(g.twice)));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
    } else {
      BlendPixelsPlain(s, plan, x, x + 8, d);
    }
    x += 8;
  }
  BlendPixelsPlain(s, plan, x, static_cast<int>(plan.first.size()), d);
}

void Gather32Avx2(const unsigned char* s, const ZoomPass& pass, int srcW, unsigned char* out) {
  if (pass.window == 16) {
    Gather32Avx2<true>(s, pass, srcW, out);
  } else {
    Gather32Avx2<false>(s, pass, srcW, out);
  }
}

void BlendRow32Avx2(const unsigned char* s, const ZoomRowPlan& plan, unsigned char* d) {
  const bool two = plan.passes.size() == 2;
  if (plan.window == 16) {
    two ? BlendRow32Avx2<true, true>(s, plan, d) : BlendRow32Avx2<true, false>(s, plan, d);
  } else {
    two ? BlendRow32Avx2<false, true>(s, plan, d) : BlendRow32Avx2<false, false>(s, plan, d);
  }
}
#endif

template <int Bytes>
void Gather(const unsigned char* s, const ZoomPass& pass, int srcW, [[maybe_unused]] bool wide,
            unsigned char* out) {
#ifdef LU_AVX2
  if constexpr (Bytes == 4) {
    if (wide) {
      Gather32Avx2(s, pass, srcW, out);
      return;
    }
  }
#endif
  GatherPlain<Bytes>(s, pass, srcW, 0, static_cast<int>(pass.index.size()), out);
}

// One blend pass of a destination row with a source row of its width.
template <int Bytes>
void BlendRow(unsigned char* d, const unsigned char* s, const unsigned char* mask,
              std::size_t bytes, [[maybe_unused]] bool wide) {
  std::size_t k = 0;
#ifdef LU_AVX2
  if (wide) {
    k = mask != nullptr ? BlendRowAvx2<true>(d, s, mask, bytes, Bytes == 4)
                        : BlendRowAvx2<false>(d, s, mask, bytes, Bytes == 4);
  }
#endif
  const __m128i keep = Bytes == 4 ? _mm_set1_epi32(0x00FFFFFF) : _mm_set1_epi32(-1);
  k = mask != nullptr ? BlendRowSse2<true>(d, s, mask, k, bytes, keep)
                      : BlendRowSse2<false>(d, s, mask, k, bytes, keep);
  // The vectors stop on a multiple of 16 bytes: a pixel boundary for 4-byte
  // pixels, and the 3-byte blend is the same for every byte.
  constexpr int kStep = Bytes == 4 ? 4 : 1;
  for (; k < bytes; k += kStep) {
    if (mask != nullptr && mask[k] == 0) continue;
    if constexpr (Bytes == 4) {
      Put<4, true>(d + k, s + k);
    } else {
      d[k] = static_cast<unsigned char>((3 * d[k] + s[k]) >> 2);
    }
  }
}

// The lowest and highest address of a picture's bytes, whichever way its
// rows run, and whether its rows lie apart.
struct Span {
  Span(const unsigned char* p, int w, int h, int pitch, int bytes) {
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(h - 1) * pitch;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(w) * bytes;
    lo = reinterpret_cast<std::uintptr_t>(p) +
         static_cast<std::uintptr_t>(std::min<std::ptrdiff_t>(last, 0));
    hi = reinterpret_cast<std::uintptr_t>(p) +
         static_cast<std::uintptr_t>(std::max<std::ptrdiff_t>(last, 0) + row);
    rowsApart = h == 1 || std::abs(static_cast<std::ptrdiff_t>(pitch)) >= row;
  }
  std::uintptr_t lo, hi;
  bool rowsApart;
};

// The vector forms read and write whole rows out of the walk's order, so
// they run only where no write can change what is read later: the two
// pictures apart, and each one's rows apart.
bool Apart(const unsigned char* src, int srcW, int srcH, int srcPitch, const unsigned char* dst,
           int dstW, int dstH, int dstPitch, int bytes) {
  const Span s(src, srcW, srcH, srcPitch, bytes), d(dst, dstW, dstH, dstPitch, bytes);
  return s.rowsApart && d.rowsApart && (s.hi <= d.lo || d.hi <= s.lo);
}

template <int Bytes, bool Blend>
void FastZoom(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
              int dstH, int dstPitch, bool wide) {
  // Everything that may fail is had before the first write.
  const bool same = srcW == dstW;
  const ZoomRowPlan plan = same ? ZoomRowPlan() : PlanZoomRow(srcW, dstW, Bytes, Blend);
  const std::size_t rowBytes = static_cast<std::size_t>(dstW) * Bytes;
  std::vector<unsigned char> gathered(Blend && !same && !plan.direct ? plan.passes.size() * rowBytes
                                                                     : 0);

  const int m = std::max(srcH, dstH);
  std::ptrdiff_t sy = 0, dy = 0;
  std::ptrdiff_t held = -1;  // the source row `gathered` holds, or the last one copied
  int as = 0, ad = 0;
  for (int row = 0; row < m; ++row) {
    const unsigned char* s = src + sy * srcPitch;
    unsigned char* d = dst + dy * dstPitch;
    if constexpr (!Blend) {
      // A destination row keeps the last source row written onto it.
      if (ad + dstH >= m) {
        if (same) {
          std::memcpy(d, s, rowBytes);
        } else if (sy == held) {
          std::memcpy(d, d - dstPitch, rowBytes);  // the row above came from the same source row
        } else {
          Gather<Bytes>(s, plan.passes[0], srcW, wide, d);
        }
        held = sy;
      }
    } else if (same) {
      BlendRow<Bytes>(d, s, nullptr, rowBytes, wide);
    } else if (plan.direct) {
#ifdef LU_AVX2
      if (wide) {
        BlendRow32Avx2(s, plan, d);
      } else {
        BlendRow32Sse2(s, plan, d);
      }
#else
      BlendRow32Sse2(s, plan, d);
#endif
    } else {
      if (sy != held) {
        for (std::size_t p = 0; p < plan.passes.size(); ++p) {
          Gather<Bytes>(s, plan.passes[p], srcW, wide, &gathered[p * rowBytes]);
        }
        held = sy;
      }
      for (std::size_t p = 0; p < plan.passes.size(); ++p) {
        const ZoomPass& pass = plan.passes[p];
        BlendRow<Bytes>(d, &gathered[p * rowBytes], pass.mask.empty() ? nullptr : pass.mask.data(),
                        rowBytes, wide);
      }
    }
    as += srcH;
    if (as >= m) {
      ++sy;
      as -= m;
    }
    ad += dstH;
    if (ad >= m) {
      ++dy;
      ad -= m;
    }
  }
}
#endif

template <int Bytes, bool Blend>
void Zoom(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
          int dstH, int dstPitch) {
  if (src == nullptr || dst == nullptr || srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
#if defined(__SSE2__)
  if (t_zoom_form != zfPlain &&
      Apart(src, srcW, srcH, srcPitch, dst, dstW, dstH, dstPitch, Bytes)) {
#ifdef LU_AVX2
    const bool wide = t_zoom_form == zfWide && platform::HasAvx2();
#else
    const bool wide = false;
#endif
    try {
      FastZoom<Bytes, Blend>(src, srcW, srcH, srcPitch, dst, dstW, dstH, dstPitch, wide);
      return;
    } catch (const std::bad_alloc&) {
      // Nothing was written yet, and the plain walk needs no memory.
    }
  }
#endif
  PlainZoom<Bytes, Blend>(src, srcW, srcH, srcPitch, dst, dstW, dstH, dstPitch);
}

// floor(x / d) as a multiplication, exact for x <= 255 * d while d < 65536,
// which is all a weighted mean of bytes can reach.
struct Divider {
  explicit Divider(std::uint32_t d)
      : d(d), m(d > 0 && d < 65536 ? (std::uint64_t{1} << 40) / d + 1 : 0) {}
  std::uint32_t operator()(std::uint32_t x) const {
    if (d == 0) return x;
    return m != 0 ? static_cast<std::uint32_t>((x * m) >> 40) : x / d;
  }
  std::uint32_t d;
  std::uint64_t m;
};

// How one output pixel of a row is made: from source pixel `first`, either a
// copy of it or left * that pixel + dstW * each of the `inner` pixels after
// it + right * the pixel after those, divided by the weights' sum. The same
// for every row, so it is worked out once.
struct Cell {
  int first;
  bool copy;
  std::uint32_t left;
  int inner;
  std::uint32_t right;
  Divider divide{0};
  // For the vector form: whether it applies, where the inner and right
  // pixels lie (bytes from the first pixel; the right one stays inside the
  // row even when it weighs nothing), and the division as a multiplication
  // by magic and a shift right, exact for every weighted mean of bytes.
  bool vector = false;
  int inner_at = 0;
  int right_at = 0;
  std::uint32_t magic = 0;
  int shift = 0;
  // For the window form: every pixel of the cell lies among the 8 from
  // first (all inside the row), and weights holds the weight of each of
  // the 8 as multiply-add pairs of pixels 0 and 2, 1 and 3, 4 and 6, 5 and 7
  // for blue, green and red; the fourth byte weighs nothing.
  bool window = false;
  alignas(16) std::int16_t weights[4][8] = {};
};

// Inner pixels the vector form reads at most: two 16-byte loads.
constexpr int kVectorInner = 8;
// Pixels the window form reads.
constexpr int kWindow = 8;

// floor(x / d) == (x * magic) >> shift for every x <= 255 * d, for
// 2 <= d < 2^23.
void Magic(std::uint32_t d, std::uint32_t* magic, int* shift) {
  int l = 0;  // ceil(log2 d) - 1
  while ((2u << l) < d) ++l;
  *magic = static_cast<std::uint32_t>((std::uint64_t{1} << (32 + l)) / d + 1);
  *shift = 32 + l;
}

std::vector<Cell> PlanRow(int srcW, int dstW) {
  std::vector<Cell> plan(static_cast<std::size_t>(dstW));
  int j = 0;  // source pixel
  int b = 0;  // units of pixel j already taken by earlier output pixels
  for (Cell& c : plan) {
    int r = b + srcW;
    int k = j;
    while (r >= dstW) {
      r -= dstW;
      ++k;
    }
    c.first = j;
    c.copy = k == j;
    if (c.copy) {
      b = r;
      continue;
    }
    std::uint32_t d = 0;
    c.left = 0;
    if (b > 0) {
      c.left = static_cast<std::uint32_t>(dstW - b);
      d += c.left;
      ++j;
      b = 0;
    }
    c.inner = k - j;
    d += static_cast<std::uint32_t>(c.inner) * static_cast<std::uint32_t>(dstW);
    j = k;
    c.right = r > 0 ? static_cast<std::uint32_t>(r) : 0;
    d += c.right;
    if (r > 0) b = r;
    c.divide = Divider(d);
    const int inner_first = c.first + (c.left != 0 ? 1 : 0);
    c.inner_at = (inner_first - c.first) * 4;
    c.right_at = (std::min(inner_first + c.inner, srcW - 1) - c.first) * 4;
    if (d >= 2 && d < (1u << 23) && dstW < 32768 && c.inner <= kVectorInner &&
        inner_first + kVectorInner <= srcW) {
      c.vector = true;
      Magic(d, &c.magic, &c.shift);
      const int span = (c.left != 0 ? 1 : 0) + c.inner + (c.right != 0 ? 1 : 0);
      if (span <= kWindow && c.first + kWindow <= srcW) {
        std::uint32_t w[kWindow] = {};
        int at = 0;
        if (c.left != 0) w[at++] = c.left;
        for (int i = 0; i < c.inner; ++i) w[at++] = static_cast<std::uint32_t>(dstW);
        if (c.right != 0) w[at++] = c.right;
        for (int pair = 0; pair < 4; ++pair) {
          // Pairs 0 and 1 are pixels 0, 2 and 1, 3; pairs 2 and 3 are 4, 6 and 5, 7.
          const int a = (pair & 1) + (pair >> 1) * 4;
          for (int ch = 0; ch < 3; ++ch) {
            c.weights[pair][2 * ch] = static_cast<std::int16_t>(w[a]);
            c.weights[pair][2 * ch + 1] = static_cast<std::int16_t>(w[a + 2]);
          }
        }
        c.window = true;
      }
    }
  }
  return plan;
}

// The weighted sums of one mixed cell, plain: blue, green, red.
inline void CellSums(const unsigned char* p, const Cell& c, std::uint32_t dstW, std::uint32_t* sum) {
  std::uint32_t sb = 0, sg = 0, sr = 0;
  if (c.left != 0) {
    sb = c.left * p[0];
    sg = c.left * p[1];
    sr = c.left * p[2];
    p += 4;
  }
  // The inner pixels all weigh dstW: summed first, weighed once. Blue and
  // red share a word while their sums fit 16 bits.
  std::uint32_t ib = 0, ig = 0, ir = 0;
  int n = c.inner;
  while (n > 0) {
    const int run = std::min(n, 257);
    std::uint32_t br = 0, g = 0;
    for (int i = 0; i < run; ++i, p += 4) {
      std::uint32_t px;
      std::memcpy(&px, p, 4);
      br += px & 0x00FF00FF;
      g += (px >> 8) & 0xFF;
    }
    ib += br & 0xFFFF;
    ir += br >> 16;
    ig += g;
    n -= run;
  }
  sb += ib * dstW;
  sg += ig * dstW;
  sr += ir * dstW;
  if (c.right != 0) {
    sb += c.right * p[0];
    sg += c.right * p[1];
    sr += c.right * p[2];
  }
  sum[0] = sb;
  sum[1] = sg;
  sum[2] = sr;
}

#if defined(__SSE2__)
// One pixel as four 32-bit lanes.
inline __m128i Lanes32(const unsigned char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
}

// The same sums four channels at a time. Needs 16-bit room: fewer than 120
// inner pixels and weights below 32768; the caller checks, and that the
// whole-vector loads stay inside the row.
inline void CellSumsSse2(const unsigned char* p, const Cell& c, std::uint32_t dstW, std::uint32_t* sum) {
  const __m128i zero = _mm_setzero_si128();
  __m128i total = zero;
  if (c.left != 0) {
    total = _mm_madd_epi16(Lanes32(p), _mm_set1_epi32(static_cast<int>(c.left)));
    p += 4;
  }
  __m128i sum16 = zero;  // 16-bit lanes: B G R A of even and odd pixels
  int n = c.inner;
  for (; n >= 4; n -= 4, p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    sum16 = _mm_add_epi16(sum16, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
  }
  for (; n > 0; --n, p += 4) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    sum16 = _mm_add_epi16(sum16, _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero));
  }
  sum16 = _mm_add_epi16(sum16, _mm_srli_si128(sum16, 8));
  total = _mm_add_epi32(
      total, _mm_madd_epi16(_mm_unpacklo_epi16(sum16, zero), _mm_set1_epi32(static_cast<int>(dstW))));
  if (c.right != 0) {
    total = _mm_add_epi32(total, _mm_madd_epi16(Lanes32(p), _mm_set1_epi32(static_cast<int>(c.right))));
  }
  sum[0] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
  sum[1] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(total, 4)));
  sum[2] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
}
#endif

#if defined(__SSE2__)
// Keeps the first n of 8 pixels: masks of 32 bytes for n = 0 to 8.
struct InnerMasks {
  alignas(16) unsigned char bytes[kVectorInner + 1][32];
  InnerMasks() {
    for (int n = 0; n <= kVectorInner; ++n) {
      for (int i = 0; i < 32; ++i) bytes[n][i] = i < 4 * n ? 0xFF : 0;
    }
  }
};
const InnerMasks kInnerMasks;

// A mixed cell without a branch: the edges with their weights (0 for a
// missing one), the inner pixels masked to their count, and the division.
inline void VectorCell(const unsigned char* p, const Cell& c, __m128i across, unsigned char* out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i total = _mm_madd_epi16(Lanes32(p), _mm_set1_epi32(static_cast<int>(c.left)));
  const unsigned char* q = p + c.inner_at;
  const auto* mask = reinterpret_cast<const __m128i*>(kInnerMasks.bytes[c.inner]);
  const __m128i v0 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), mask[0]);
  const __m128i v1 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)), mask[1]);
  __m128i s16 = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(v0, zero), _mm_unpackhi_epi8(v0, zero)),
                              _mm_add_epi16(_mm_unpacklo_epi8(v1, zero), _mm_unpackhi_epi8(v1, zero)));
  s16 = _mm_add_epi16(s16, _mm_srli_si128(s16, 8));
  total = _mm_add_epi32(total, _mm_madd_epi16(_mm_unpacklo_epi16(s16, zero), across));
  total = _mm_add_epi32(total, _mm_madd_epi16(Lanes32(p + c.right_at), _mm_set1_epi32(static_cast<int>(c.right))));
  const __m128i magic = _mm_set1_epi32(static_cast<int>(c.magic));
  const __m128i shift = _mm_cvtsi32_si128(c.shift);
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(total, magic), shift);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(total, 32), magic), shift);
  __m128i q4 = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  q4 = _mm_packus_epi16(_mm_packs_epi32(q4, q4), zero);
  const std::uint32_t px = static_cast<std::uint32_t>(_mm_cvtsi128_si32(q4)) & 0x00FFFFFFu;
  std::memcpy(out, &px, 4);
}
#endif

// A mixed cell from its 8-pixel window: four multiply-adds of pixel pairs,
// then the division as a multiplication.
inline void WindowCell(const unsigned char* p, const Cell& c, __m128i magic, __m128i shift, unsigned char* out) {
  const __m128i zero = _mm_setzero_si128();
  const auto* w = reinterpret_cast<const __m128i*>(c.weights);
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i lo0 = _mm_unpacklo_epi8(v0, zero), hi0 = _mm_unpackhi_epi8(v0, zero);
  const __m128i lo1 = _mm_unpacklo_epi8(v1, zero), hi1 = _mm_unpackhi_epi8(v1, zero);
  // Each lane pair holds one channel of two pixels.
  __m128i total = _mm_madd_epi16(_mm_unpacklo_epi16(lo0, hi0), _mm_loadu_si128(w + 0));
  total = _mm_add_epi32(total, _mm_madd_epi16(_mm_unpackhi_epi16(lo0, hi0), _mm_loadu_si128(w + 1)));
  total = _mm_add_epi32(total, _mm_madd_epi16(_mm_unpacklo_epi16(lo1, hi1), _mm_loadu_si128(w + 2)));
  total = _mm_add_epi32(total, _mm_madd_epi16(_mm_unpackhi_epi16(lo1, hi1), _mm_loadu_si128(w + 3)));
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(total, magic), shift);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(total, 32), magic), shift);
  __m128i q4 = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  q4 = _mm_packus_epi16(_mm_packs_epi32(q4, q4), zero);
  const std::int32_t px = _mm_cvtsi128_si32(q4);
  std::memcpy(out, &px, 4);
}

// A cell that is not a window: a copy, the vector form or the sums.
inline void OtherCell(const unsigned char* p, int srcW, const Cell& c, std::uint32_t dstW, unsigned char* out) {
  if (c.copy) {
    std::memcpy(out, p, 4);
    return;
  }
  std::uint32_t sum[3];
#if defined(__SSE2__)
  if (c.vector) {
    VectorCell(p, c, _mm_set1_epi32(static_cast<int>(dstW)), out);
    return;
  }
  // Whole-vector loads read up to the end of the inner pixels, rounded up
  // to 4; they must not pass the row's end.
  if (dstW < 32768 && c.inner < 120 && c.first + 1 + ((c.inner + 3) & ~3) <= srcW) {
    CellSumsSse2(p, c, dstW, sum);
  } else {
    CellSums(p, c, dstW, sum);
  }
#else
  (void)srcW;
  CellSums(p, c, dstW, sum);
#endif
  out[0] = static_cast<unsigned char>(c.divide(sum[0]));
  out[1] = static_cast<unsigned char>(c.divide(sum[1]));
  out[2] = static_cast<unsigned char>(c.divide(sum[2]));
  out[3] = 0;
}

// One row reduced (or enlarged) across by its plan: bytes 0 to 2 are the
// weighted mean, byte 3 is 0; a copied pixel keeps all four bytes.
void AreaAverageRow32(const unsigned char* src, int srcW, const std::vector<Cell>& plan, std::uint32_t dstW,
                      unsigned char* out) {
  for (const Cell& c : plan) {
    const unsigned char* p = src + static_cast<std::ptrdiff_t>(c.first) * 4;
#if defined(__SSE2__)
    // The common cell of a reduction first.
    if (c.window) {
      WindowCell(p, c, _mm_set1_epi32(static_cast<int>(c.magic)), _mm_cvtsi32_si128(c.shift), out);
      out += 4;
      continue;
    }
#endif
    OtherCell(p, srcW, c, dstW, out);
    out += 4;
  }
}

#ifdef LU_AVX2
using platform::HasAvx2;
thread_local bool t_wide = true;  // the AVX2 forms may run on this thread

// 16 bytes at a in the low half, 16 at b in the high one.
LU_TARGET_AVX2 inline __m256i Load2(const unsigned char* a, const unsigned char* b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

LU_TARGET_AVX2 inline __m256i Weights2(const Cell& c, int pair) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c.weights[pair])));
}

// Byte shuffles that widen the blue, green and red of pixels 0 and 2 (even)
// or 1 and 3 (odd) of four to 16-bit pairs, in the order the weights are.
struct PairShuffles {
  __m256i even, odd;
};

LU_TARGET_AVX2 inline PairShuffles MakePairShuffles() {
  const __m128i even = _mm_setr_epi8(0, -1, 8, -1, 1, -1, 9, -1, 2, -1, 10, -1, -1, -1, -1, -1);
  const __m128i odd = _mm_setr_epi8(4, -1, 12, -1, 5, -1, 13, -1, 6, -1, 14, -1, -1, -1, -1, -1);
  return {_mm256_broadcastsi128_si256(even), _mm256_broadcastsi128_si256(odd)};
}

// A window cell of two rows, one in each 128-bit half: the weighted sums.
LU_TARGET_AVX2 inline __m256i WindowSums2(const unsigned char* p0, const unsigned char* p1, const Cell& c,
                                          const PairShuffles& pairs) {
  const __m256i v0 = Load2(p0, p1), v1 = Load2(p0 + 16, p1 + 16);
  __m256i total = _mm256_madd_epi16(_mm256_shuffle_epi8(v0, pairs.even), Weights2(c, 0));
  total = _mm256_add_epi32(total, _mm256_madd_epi16(_mm256_shuffle_epi8(v0, pairs.odd), Weights2(c, 1)));
  total = _mm256_add_epi32(total, _mm256_madd_epi16(_mm256_shuffle_epi8(v1, pairs.even), Weights2(c, 2)));
  return _mm256_add_epi32(total, _mm256_madd_epi16(_mm256_shuffle_epi8(v1, pairs.odd), Weights2(c, 3)));
}

// Every window cell's weights sum to srcW, so one division serves them all:
// a shift when srcW is a power of two, else a multiplication by magic.
template <bool Pow2>
LU_TARGET_AVX2 inline __m256i DivideSums(__m256i t, __m256i magic, __m128i shift) {
  if constexpr (Pow2) {
    return _mm256_srl_epi32(t, shift);
  } else {
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(t, magic), shift);
    const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(t, 32), magic), shift);
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
  }
}

// Rows 0 and 1 reduced across at once; pairs of window cells are packed and
// stored together, other cells go one row at a time.
template <bool Pow2>
LU_TARGET_AVX2 void Rows32Avx2(const unsigned char* src0, const unsigned char* src1, int srcW,
                               const std::vector<Cell>& plan, std::uint32_t dstW, std::uint32_t m, int bits,
                               unsigned char* out0, unsigned char* out1, std::ptrdiff_t ahead) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i magic = _mm256_set1_epi32(static_cast<int>(m));
  const __m128i shift = _mm_cvtsi32_si128(bits);
  const PairShuffles pairs = MakePairShuffles();
  const std::size_t cells = plan.size();
  std::size_t n = 0;
  while (n < cells) {
    const Cell& a = plan[n];
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(a.first) * 4;
    if (a.window && n + 1 < cells && plan[n + 1].window) {
      const Cell& b = plan[n + 1];
      const std::ptrdiff_t bt = static_cast<std::ptrdiff_t>(b.first) * 4;
      const __m256i ta = DivideSums<Pow2>(WindowSums2(src0 + at, src1 + at, a, pairs), magic, shift);
      const __m256i tb = DivideSums<Pow2>(WindowSums2(src0 + bt, src1 + bt, b, pairs), magic, shift);
      // Two cells span less than a cache line: the next two rows come in
      // while these are worked, to the second-level cache only, so as not
      // to push the rows and plan at work out of the first.
      _mm_prefetch(reinterpret_cast<const char*>(src0 + at + ahead), _MM_HINT_T1);
      _mm_prefetch(reinterpret_cast<const char*>(src1 + at + ahead), _MM_HINT_T1);
      const __m256i px = _mm256_packus_epi16(_mm256_packs_epi32(ta, tb), zero);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out0 + 4 * n), _mm256_castsi256_si128(px));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out1 + 4 * n), _mm256_extracti128_si256(px, 1));
      n += 2;
      continue;
    }
    if (a.window) {
      const __m256i t = DivideSums<Pow2>(WindowSums2(src0 + at, src1 + at, a, pairs), magic, shift);
      const __m256i px = _mm256_packus_epi16(_mm256_packs_epi32(t, t), zero);
      const std::int32_t p0 = _mm_cvtsi128_si32(_mm256_castsi256_si128(px));
      const std::int32_t p1 = _mm_cvtsi128_si32(_mm256_extracti128_si256(px, 1));
      std::memcpy(out0 + 4 * n, &p0, 4);
      std::memcpy(out1 + 4 * n, &p1, 4);
    } else {
      OtherCell(src0 + at, srcW, a, dstW, out0 + 4 * n);
      OtherCell(src1 + at, srcW, a, dstW, out1 + 4 * n);
    }
    ++n;
  }
}

// Two rows reduced across; false when the plan has no window cell, so
// nothing here would gain over one row at a time.
bool AreaAverageRows32Avx2(const unsigned char* src0, const unsigned char* src1, int srcW,
                           const std::vector<Cell>& plan, std::uint32_t dstW, unsigned char* out0,
                           unsigned char* out1, std::ptrdiff_t ahead) {
  const auto window = std::find_if(plan.begin(), plan.end(), [](const Cell& c) { return c.window; });
  if (window == plan.end()) return false;
  if ((srcW & (srcW - 1)) == 0) {
    Rows32Avx2<true>(src0, src1, srcW, plan, dstW, 0, __builtin_ctz(static_cast<unsigned>(srcW)), out0, out1, ahead);
  } else {
    Rows32Avx2<false>(src0, src1, srcW, plan, dstW, window->magic, window->shift, out0, out1, ahead);
  }
  return true;
}
#endif

#ifdef LU_AVX2
// Accumulate's leading multiples of 32 bytes; how many it did.
LU_TARGET_AVX2 unsigned long AccumulateAvx2(std::uint32_t* acc, const unsigned char* row, unsigned long cells,
                                            std::uint32_t w) {
  // The bytes widen to 32-bit lanes whose high halves are 0, so one
  // multiply-add of 16-bit pairs weighs them.
  const __m256i weight = _mm256_set1_epi32(static_cast<int>(w));
  unsigned long k = 0;
  for (; k + 32 <= cells; k += 32) {
    for (int part = 0; part < 4; ++part) {
      const __m256i x = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + k + 8 * part)));
      auto* a = reinterpret_cast<__m256i*>(acc + k + 8 * part);
      _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), _mm256_madd_epi16(x, weight)));
    }
  }
  return k;
}
#endif

// acc[k] += w * row[k] for every byte of the row.
void Accumulate(std::uint32_t* acc, const unsigned char* row, unsigned long cells, std::uint32_t w,
                [[maybe_unused]] bool wide) {
  unsigned long k = 0;
#ifdef LU_AVX2
  if (wide && w < 32768) k = AccumulateAvx2(acc, row, cells, w);
#endif
#if defined(__SSE2__)
  if (w < 32768) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight = _mm_set1_epi32(static_cast<int>(w));
    for (; k + 16 <= cells; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
      const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
      __m128i* a = reinterpret_cast<__m128i*>(acc + k);
      _mm_storeu_si128(a + 0, _mm_add_epi32(_mm_loadu_si128(a + 0),
                                            _mm_madd_epi16(_mm_unpacklo_epi16(lo, zero), weight)));
      _mm_storeu_si128(a + 1, _mm_add_epi32(_mm_loadu_si128(a + 1),
                                            _mm_madd_epi16(_mm_unpackhi_epi16(lo, zero), weight)));
      _mm_storeu_si128(a + 2, _mm_add_epi32(_mm_loadu_si128(a + 2),
                                            _mm_madd_epi16(_mm_unpacklo_epi16(hi, zero), weight)));
      _mm_storeu_si128(a + 3, _mm_add_epi32(_mm_loadu_si128(a + 3),
                                            _mm_madd_epi16(_mm_unpackhi_epi16(hi, zero), weight)));
    }
  }
#endif
  for (; k < cells; ++k) acc[k] += w * row[k];
}

#ifdef LU_AVX2
// Accumulate2's leading multiples of 16 bytes; how many it did.
LU_TARGET_AVX2 unsigned long Accumulate2Avx2(std::uint32_t* acc, const unsigned char* r0, std::uint32_t w0,
                                             const unsigned char* r1, std::uint32_t w1, unsigned long cells) {
  // The two rows' bytes side by side as 16-bit pairs: one multiply-add
  // weighs both.
  const __m256i weights = _mm256_set1_epi32(static_cast<int>(w0 | (w1 << 16)));
  unsigned long k = 0;
  for (; k + 16 <= cells; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + k));
    const __m256i lo = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b));
    const __m256i hi = _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b));
    auto* s = reinterpret_cast<__m256i*>(acc + k);
    _mm256_storeu_si256(s, _mm256_add_epi32(_mm256_loadu_si256(s), _mm256_madd_epi16(lo, weights)));
    _mm256_storeu_si256(s + 1, _mm256_add_epi32(_mm256_loadu_si256(s + 1), _mm256_madd_epi16(hi, weights)));
  }
  return k;
}

// acc[k] += w0 * r0[k] + w1 * r1[k] for every byte of the rows.
void Accumulate2(std::uint32_t* acc, const unsigned char* r0, std::uint32_t w0, const unsigned char* r1,
                 std::uint32_t w1, unsigned long cells) {
  unsigned long k = 0;
  if (w0 < 32768 && w1 < 32768) k = Accumulate2Avx2(acc, r0, w0, r1, w1, cells);
  for (; k < cells; ++k) acc[k] += w0 * r0[k] + w1 * r1[k];
}
#endif

#ifdef LU_AVX2
// DivideRow's leading multiples of 32 bytes by magic and shift; how many it
// did.
LU_TARGET_AVX2 unsigned long DivideRowAvx2(const std::uint32_t* acc, unsigned long cells, std::uint32_t m, int bits,
                                           unsigned char* out) {
  const __m256i magic = _mm256_set1_epi32(static_cast<int>(m));
  const __m128i shift = _mm_cvtsi32_si128(bits);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  unsigned long k = 0;
  for (; k + 32 <= cells; k += 32) {
    const auto* a = reinterpret_cast<const __m256i*>(acc + k);
    const __m256i lo = _mm256_packs_epi32(DivideSums<false>(_mm256_loadu_si256(a), magic, shift),
                                          DivideSums<false>(_mm256_loadu_si256(a + 1), magic, shift));
    const __m256i hi = _mm256_packs_epi32(DivideSums<false>(_mm256_loadu_si256(a + 2), magic, shift),
                                          DivideSums<false>(_mm256_loadu_si256(a + 3), magic, shift));
    // The packs work within 128-bit halves: the groups of four bytes go
    // back in order.
    const __m256i px = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), px);
  }
  return k;
}
#endif

// out[k] = acc[k] / d for every byte of the row.
void DivideRow(const std::uint32_t* acc, unsigned long cells, std::uint32_t d, unsigned char* out,
               [[maybe_unused]] bool wide) {
  unsigned long k = 0;
#if defined(__SSE2__)
  if (d >= 2 && d < (1u << 23)) {
    std::uint32_t m;
    int bits;
    Magic(d, &m, &bits);
#ifdef LU_AVX2
    if (wide) k = DivideRowAvx2(acc, cells, m, bits, out);
#endif
    const __m128i magic = _mm_set1_epi32(static_cast<int>(m));
    const __m128i shift = _mm_cvtsi32_si128(bits);
    auto divide = [&](const std::uint32_t* a) {
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
      const __m128i even = _mm_srl_epi64(_mm_mul_epu32(t, magic), shift);
      const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(t, 32), magic), shift);
      return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    };
    for (; k + 16 <= cells; k += 16) {
      const __m128i lo = _mm_packs_epi32(divide(acc + k), divide(acc + k + 4));
      const __m128i hi = _mm_packs_epi32(divide(acc + k + 8), divide(acc + k + 12));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
    }
  }
#endif
  const Divider divide(d);
  for (; k < cells; ++k) out[k] = static_cast<unsigned char>(divide(acc[k]));
}

// Walks the line as Bresenham's algorithm does, but starts at the first of
// its pixels inside the clip, found by arithmetic, and stops where it leaves
// the clip; plot(p, x, y) is called for each pixel p it crosses there. The
// caller has locked the buffer.
template <class Plot>
void WalkLine(TLuRGBBits* dest, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
              const RvRect& clip, Plot plot) {
  const std::int64_t dx = (x2 > x1 ? x2 - x1 : x1 - x2) + 1;
  const std::int64_t dy = y2 - y1 + 1;
  const bool rightward = x2 > x1;
  const bool xmajor = dx > dy;
  const int step = rightward ? 1 : -1;
  auto ceil_div = [](std::int64_t a, std::int64_t b) { return (a + b - 1) / b; };

  // Whole steps along the major axis to the first pixel inside.
  std::int64_t e = 0;
  const bool above = y1 < clip.top;
  const bool outside = rightward ? x1 < clip.left : x1 >= clip.right;
  const std::int64_t d = rightward ? clip.left - x1 : x1 - clip.right + 1;
  std::int64_t x = x1, y = y1;
  if (xmajor) {
    if (above) e = ceil_div((clip.top - y1) * dx, dy) * dy;
    if (outside) e = std::max(e, d * dy);
    if (e > 0) {
      x += step * (e / dy);
      y += e / dx;
      e -= (e / dx) * dx;
    }
  } else {
    if (above) e = (clip.top - y1) * dx;
    if (outside) e = std::max(e, ceil_div(d * dy, dx) * dx);
    if (e > 0) {
      x += step * (e / dy);
      y += e / dx;
      e -= (e / dy) * dy;
    }
  }
  auto inside_x = [&](std::int64_t v) { return rightward ? v < clip.right : v >= clip.left; };
  if (!inside_x(x) || y >= clip.bottom) return;

  const int bpp = dest->BitDepth();
  const std::ptrdiff_t pitch = dest->Pitch();
  const std::ptrdiff_t xstep = step * bpp;
  unsigned char* p = dest->Bits() + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * bpp;
  plot(p, static_cast<int>(x), static_cast<int>(y));
  for (;;) {
    if (x == x2 && y == y2) return;
    // The next pixel, checked before the pointer moves onto it.
    bool down = false, across = false;
    if (xmajor) {
      e += dy;
      if (e >= dx) {
        down = true;
        e -= dx;
      }
      across = true;
    } else {
      e += dx;
      if (e >= dy) {
        across = true;
        e -= dy;
      }
      down = true;
    }
    if (across) x += step;
    if (down) ++y;
    if (!inside_x(x) || y >= clip.bottom) return;
    if (across) p += xstep;
    if (down) p += pitch;
    plot(p, static_cast<int>(x), static_cast<int>(y));
  }
}

// The checks, clipping, clamping and locking around a walk.
template <class Plot>
bool SaturationLine(TLuRGBBits* dest, int x1, int y1, int x2, int y2, RvRect clip, Plot plot) {
  if (dest == nullptr || !dest->Created() || (dest->BitDepth() != bd24 && dest->BitDepth() != bd32)) {
    return false;
  }
  const RvRect whole(0, 0, dest->Width(), dest->Height());
  RvRect c = RvIntersectRect(clip, whole);
  auto clamp = [](int v) { return static_cast<std::int64_t>(std::clamp(v, -32768, 32768)); };
  std::int64_t ax = clamp(x1), ay = clamp(y1), bx = clamp(x2), by = clamp(y2);
  if (by < ay) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  if (c.IsRectEmpty() || ay >= c.bottom || by < c.top) return true;
  if (ax < bx ? (ax >= c.right || bx < c.left) : (bx >= c.right || ax < c.left)) return true;
  if (!dest->Lock()) return false;
  struct Unlock {
    TLuRGBBits* b;
    ~Unlock() { b->Unlock(); }
  } unlock{dest};
  WalkLine(dest, ax, ay, bx, by, c, plot);
  return true;
}

struct Channels {
  explicit Channels(unsigned long colour)
      : b(static_cast<unsigned char>(colour)),
        g(static_cast<unsigned char>(colour >> 8)),
        r(static_cast<unsigned char>(colour >> 16)) {}
  unsigned char b, g, r;
};

inline unsigned char AddSat(unsigned char v, unsigned c) { return static_cast<unsigned char>(255u - v < c ? 255u : v + c); }
inline unsigned char SubSat(unsigned char v, unsigned c) { return static_cast<unsigned char>(v < c ? 0u : v - c); }

}  // namespace

bool SaturationAddLine(TLuRGBBits* dest, int x1, int y1, int x2, int y2, unsigned long colour, RvRect clip) {
  const Channels c(colour);
  return SaturationLine(dest, x1, y1, x2, y2, clip, [c](unsigned char* p, int, int) {
    p[0] = AddSat(p[0], c.b);
    p[1] = AddSat(p[1], c.g);
    p[2] = AddSat(p[2], c.r);
  });
}

bool SaturationAddLineMask(TLuRGBBits* dest, int x1, int y1, int x2, int y2, unsigned long colour, RvRect clip,
                           TLuAlpha* mask) {
  if (dest == nullptr || mask == nullptr || !mask->Created() || mask->Width() < dest->Width() ||
      mask->Height() < dest->Height()) {
    return SaturationAddLine(dest, x1, y1, x2, y2, colour, clip);
  }
  const Channels c(colour);
  const unsigned char* plane = mask->Bits();
  const std::ptrdiff_t pitch = mask->Pitch();
  return SaturationLine(dest, x1, y1, x2, y2, clip, [c, plane, pitch](unsigned char* p, int x, int y) {
    const unsigned a = plane[static_cast<std::ptrdiff_t>(y) * pitch + x];
    if (a == 0) return;
    p[0] = AddSat(p[0], (c.b * a) >> 8);
    p[1] = AddSat(p[1], (c.g * a) >> 8);
    p[2] = AddSat(p[2], (c.r * a) >> 8);
  });
}

bool SaturationSubLine(TLuRGBBits* dest, int x1, int y1, int x2, int y2, unsigned long colour, RvRect clip) {
  const Channels c(colour);
  return SaturationLine(dest, x1, y1, x2, y2, clip, [c](unsigned char* p, int, int) {
    p[0] = SubSat(p[0], c.b);
    p[1] = SubSat(p[1], c.g);
    p[2] = SubSat(p[2], c.r);
  });
}

bool SetZoomForm(TZoomForm form) {
#if defined(__SSE2__)
  t_zoom_form = form;
#ifdef LU_AVX2
  return form != zfWide || platform::HasAvx2();
#else
  return form != zfWide;
#endif
#else
  t_zoom_form = zfPlain;
  return form == zfPlain;
#endif
}

void ZoomCopy24(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
                int dstH, int dstPitch) {
  Zoom<3, false>(src, srcW, srcH, srcPitch, dst, dstW, dstH, dstPitch);
}
void ZoomCopy32(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
                int dstH, int dstPitch) {
  Zoom<4, false>(src, srcW, srcH, srcPitch, dst, dstW, dstH, dstPitch);
}
void ZoomBlend24(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
                 int dstH, int dstPitch) {
  Zoom<3, true>(src, srcW, srcH, srcPitch, dst, dstW, dstH, dstPitch);
}
void ZoomBlend32(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
                 int dstH, int dstPitch) {
  Zoom<4, true>(src, srcW, srcH, srcPitch, dst, dstW, dstH, dstPitch);
}

namespace {

// AreaAverage32; false when its work rows cannot be had (nothing written).
bool AreaAverage(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW, int dstH,
                 int dstPitch) {
  if (src == nullptr || dst == nullptr || srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return true;
  if (MemMan == nullptr) return false;
  const unsigned long cells = static_cast<unsigned long>(dstW) * 4;
  // Two rows: the one being added and, with 256-bit vectors, the next one,
  // reduced across together with it.
  unsigned char* rows = MemMan->Alloc<unsigned char>(2 * cells);
  std::uint32_t* acc = MemMan->Alloc<std::uint32_t>(cells);
  if (rows == nullptr || acc == nullptr) {
    RvMemFree(MemMan, rows);
    RvMemFree(MemMan, acc);
    return false;
  }
  unsigned char* row = rows;
  unsigned char* next = rows + cells;
  int ahead = -1;  // the source row next holds
  const std::vector<Cell> plan = PlanRow(srcW, dstW);
  const auto across = static_cast<std::uint32_t>(dstW);
#ifdef LU_AVX2
  const bool wide = t_wide && HasAvx2();
#else
  const bool wide = false;
#endif
  // With both rows at hand, a row's weighted add waits for the next row's
  // so that the two go into the sums in one pass.
  const unsigned char* waiting = nullptr;
  std::uint32_t waiting_w = 0;
  auto flush = [&] {
    if (waiting != nullptr) Accumulate(acc, waiting, cells, waiting_w, wide);
    waiting = nullptr;
  };
  auto add = [&](std::uint32_t w) {
#ifdef LU_AVX2
    if (wide) {
      if (waiting == nullptr) {
        waiting = row;
        waiting_w = w;
        return;
      }
      Accumulate2(acc, waiting, waiting_w, row, w, cells);
      waiting = nullptr;
      return;
    }
#endif
    Accumulate(acc, row, cells, w, wide);
  };
  // Rows are reduced in order, each once.
  auto reduce = [&](int i) {
    if (i == ahead) {
      std::swap(row, next);
      ahead = -1;
      return;
    }
    flush();  // the buffers are about to be overwritten
    const unsigned char* s = src + static_cast<std::ptrdiff_t>(i) * srcPitch;
#ifdef LU_AVX2
    // Prefetches reach two rows on while there are two more, else stay on these.
    const std::ptrdiff_t on = i + 3 < srcH ? 2 * static_cast<std::ptrdiff_t>(srcPitch) : 0;
    if (wide && i + 1 < srcH && AreaAverageRows32Avx2(s, s + srcPitch, srcW, plan, across, row, next, on)) {
      ahead = i + 1;
      return;
    }
#endif
    AreaAverageRow32(s, srcW, plan, across, row);
  };

  reduce(0);
  int i = 0;  // source row in the row buffer
  int f = 0;  // units of row i already taken by earlier destination rows
  for (int n = 0; n < dstH; ++n) {
    unsigned char* out = dst + static_cast<std::ptrdiff_t>(n) * dstPitch;
    int h = f + srcH;
    int j = i;
    while (h >= dstH) {
      h -= dstH;
      ++j;
    }
    if (j == i) {
      std::memcpy(out, row, cells);
      f = h;
      continue;
    }
    std::fill(acc, acc + cells, 0u);
    std::uint32_t s = 0;
    if (f > 0) {
      add(static_cast<std::uint32_t>(dstH - f));
      s += static_cast<std::uint32_t>(dstH - f);
      f = 0;
      if (++i < srcH) reduce(i);
    }
    while (i < j) {
      add(static_cast<std::uint32_t>(dstH));
      s += static_cast<std::uint32_t>(dstH);
      if (++i < srcH) reduce(i);
    }
    if (h > 0) {
      add(static_cast<std::uint32_t>(h));
      s += static_cast<std::uint32_t>(h);
      f = h;
    }
    flush();
    DivideRow(acc, cells, s, out, wide);
  }
  RvMemFree(MemMan, rows);
  RvMemFree(MemMan, acc);
  return true;
}

}  // namespace

bool SetWideAreaAverage(bool allow) {
#ifdef LU_AVX2
  t_wide = allow;
  return allow && HasAvx2();
#else
  (void)allow;
  return false;
#endif
}

void AreaAverage32(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
                   int dstH, int dstPitch) {
  AreaAverage(src, srcW, srcH, srcPitch, dst, dstW, dstH, dstPitch);
}

TLuRGBBits* MakeThumbnail(TLuRGBBits* src) {
  if (src == nullptr || MemMan == nullptr) return nullptr;
  TLuRGBBits* work = nullptr;
  TLuRGBBits* thumb = nullptr;
  // Whatever cannot be had or made leaves no thumbnail, rather than one
  // reduced through a buffer without pixels.
  auto fail = [&]() -> TLuRGBBits* {
    RvMemDelete(MemMan, thumb);
    RvMemDelete(MemMan, work);
    return nullptr;
  };
  try {
    thumb = RvMemCreateVCL<TLuRGBBits>(MemMan, nullptr);
    if (thumb == nullptr) return fail();
    thumb->SetBitDepth(bd32);
    if (!thumb->Resize(kThumbnailWidth, kThumbnailHeight) || !thumb->Create()) return fail();
    // A 32-bit source wider than the thumbnail is reduced where it lies: its
    // blue, green and red bytes are what the work buffer would hold, and
    // every pixel of such a reduction mixes, so the fourth byte is never
    // read.
    TLuRGBBits* from = src;
    if (!(src->Created() && src->BitDepth() == bd32 && src->Width() > kThumbnailWidth)) {
      work = RvMemCreateVCL<TLuRGBBits>(MemMan, nullptr);
      if (work == nullptr) return fail();
      work->SetBitDepth(bd32);
      if (!work->Resize(src->Width(), src->Height()) || !work->Create() ||
          !work->ConvertCopy(0, 0, src, 0, 0, src->Width(), src->Height())) {
        return fail();
      }
      from = work;
    }
    bool reduced = false;
    if (from->Lock()) {
      if (thumb->Lock()) {
        reduced = AreaAverage(from->Bits(), from->Width(), from->Height(), from->Pitch(), thumb->Bits(),
                              thumb->Width(), thumb->Height(), thumb->Pitch());
        thumb->Unlock();
      }
      from->Unlock();
    }
    if (!reduced) return fail();
  } catch (const std::bad_alloc&) {
    return fail();
  }
  RvMemDelete(MemMan, work);
  return thumb;
}
