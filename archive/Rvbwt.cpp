#include "archive/Rvbwt.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "foundation/Rvstd.h"
#include "platform/Cpufeatures.h"

bool RvBWTEncode::Create() {
  if (created_) return true;
  try {
    block_.assign(2 * kMaxBlock, 0);
    order_.assign(kMaxBlock, 0);
    rank_.assign(kMaxBlock, 0);
    work_.assign(kMaxBlock, 0);
    next_.assign(kMaxBlock, 0);
    buckets_.assign(65537, 0);
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
  created_ = true;
  return true;
}

void RvBWTEncode::Release() {
  for (auto* v : {&order_, &rank_, &work_, &next_, &buckets_}) {
    v->clear();
    v->shrink_to_fit();
  }
  block_.clear();
  block_.shrink_to_fit();
  created_ = false;
}

// Prefix doubling over the cyclic rotations: after a radix pass over the
// first bytes, each pass sorts by (rank of the first h bytes, rank of
// the h bytes after them) and so doubles the compared length, in linear time
// a pass. That bounds the work at O(n log n) whatever the data: periodic
// blocks (a solid colour in raw pixels, a repeated sample) are the case
// where plain comparison sorting goes quadratic. When a pass splits no group
// the partition is final: the rotations left together are equal.
void RvBWTEncode::SortRotations(int n) {
  const unsigned char* t = block_.data();
  int* order = order_.data();
  int* rank = rank_.data();
  int* work = work_.data();
  int* next = next_.data();

  // Radix pass over the first two bytes (one byte for small blocks, where
  // clearing 65536 counters would cost more than the sort); each bucket
  // lists its rotations by increasing start.
  const bool wide = n >= 4096;
  const int keys = wide ? 65536 : 256;
  auto key = [t, wide](int i) { return wide ? (t[i] << 8 | t[i + 1]) : t[i]; };
  int* count = buckets_.data();
  std::memset(count, 0, sizeof(int) * (keys + 1));
  for (int i = 0; i < n; ++i) ++count[key(i) + 1];
  for (int k = 0; k < keys; ++k) count[k + 1] += count[k];
  for (int i = 0; i < n; ++i) rank[i] = count[key(i)];
  for (int i = 0; i < n; ++i) order[count[key(i)]++] = i;
  int groups = 0;
  for (int r = 0; r < n; ++r) groups += rank[order[r]] == r;

  for (int h = wide ? 2 : 1; h < n && groups < n; h *= 2) {
    // Rows in order of their second half, then placed stably by the first.
    for (int r = 0; r < n; ++r) next[r] = r;
    for (int r = 0; r < n; ++r) {
      int i = order[r] - h;
      if (i < 0) i += n;
      work[next[rank[i]]++] = i;
    }
    // New groups: rows whose (first, second) ranks differ from the row before.
    int newGroups = 1;
    int start = 0;
    int prev = work[0];
    int prevSecond = rank[prev + h < n ? prev + h : prev + h - n];
    int prevFirst = rank[prev];
    next[prev] = 0;
    for (int r = 1; r < n; ++r) {
      const int i = work[r];
      const int first = rank[i];
      const int second = rank[i + h < n ? i + h : i + h - n];
      if (first != prevFirst || second != prevSecond) {
        start = r;
        ++newGroups;
      }
      next[i] = start;
      prevFirst = first;
      prevSecond = second;
    }
    std::memcpy(order, work, sizeof(int) * n);
    std::memcpy(rank, next, sizeof(int) * n);
    if (newGroups == groups) break;
    groups = newGroups;
  }
}

bool RvBWTEncode::Encode(const unsigned char* src, unsigned char* dst, int n) {
  if (n <= 0 || n > kMaxBlock || !created_ || busy_) return false;
  busy_ = true;
  n_ = n;
  std::memcpy(block_.data(), src, n);
  std::memcpy(block_.data() + n, src, n);

  bool allEqual = true;
  for (int i = 1; i < n && allEqual; ++i) allEqual = src[i] == src[0];
  if (allEqual) {
    RvPutLE16(dst, 0);
    std::memmove(dst + 2, src, n);
    busy_ = false;
    return true;
  }

  SortRotations(n);
  // The first row of rotation 0's group; every row there equals rotation 0.
  RvPutLE16(dst, static_cast<unsigned short>(rank_[0]));
  const unsigned char* t = block_.data() + n - 1;
  for (int r = 0; r < n; ++r) dst[2 + r] = t[order_[r]];
  busy_ = false;
  return true;
}

bool RvBWTDecode::Create(int capacity) {
  if (capacity < 1 || capacity > RvBWTEncode::kMaxBlock) return false;
  if (created_ && capacity == capacity_) return true;
  Release();
  try {
    for (int set = 0; set < 2; ++set) {
      forward_[set].assign(capacity, 0);
      backward_[set].assign(capacity, 0);
    }
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
  capacity_ = capacity;
  created_ = true;
  return true;
}

void RvBWTDecode::Release() {
  for (int set = 0; set < 2; ++set) {
    for (auto* v : {&forward_[set], &backward_[set]}) {
      v->clear();
      v->shrink_to_fit();
    }
  }
  capacity_ = 0;
  created_ = false;
}

namespace {

// Places 1 .. n - 1 of the last column where the byte differs from the one
// before: the starts of its runs but the first.
int RunStarts(const unsigned char* last, int n) {
  int starts = 0;
  int i = 1;
#if defined(__SSE2__)
  // Differing places as ones, summed by psadbw (a popcount is a library
  // call without the instruction set that has it).
  const __m128i one = _mm_set1_epi8(1);
  __m128i sums = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last + i));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last + i - 1));
    const __m128i differ = _mm_andnot_si128(_mm_cmpeq_epi8(now, before), one);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(differ, _mm_setzero_si128()));
  }
  starts = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
#endif
  for (; i < n; ++i) starts += last[i] != last[i - 1];
  return starts;
}

// Calls run(byte, start, length) for each run of the last column in order.
template <class Run>
void ForEachRun(const unsigned char* last, int n, Run run) {
  int start = 0;
  int i = 1;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last + i));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last + i - 1));
    unsigned changes = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(now, before))) & 0xFFFF;
    while (changes != 0) {
      const int at = i + std::countr_zero(changes);
      run(last[start], start, at - start);
      start = at;
      changes &= changes - 1;
    }
  }
#endif
  for (; i < n; ++i) {
    if (last[i] != last[i - 1]) {
      run(last[start], start, i - start);
      start = i;
    }
  }
  run(last[start], start, n - start);
}

// p[0 .. length - 1] = first, first + 1, ...
inline void Count16(std::uint16_t* p, int length, unsigned first) {
  int k = 0;
#if defined(__SSE2__)
  if (length >= 8) {
    const __m128i step = _mm_set1_epi16(8);
    __m128i v = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(first)),
                              _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    for (; k + 8 <= length; k += 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), v);
      v = _mm_add_epi16(v, step);
    }
  }
#endif
  for (; k < length; ++k) p[k] = static_cast<std::uint16_t>(first + k);
}

}  // namespace

bool RvBWTDecode::Link(const unsigned char* src, int len, int set, Linked& block) {
  if (len <= 2) return false;
  const int n = len - 2;
  const int primary = RvGetLE16(src);
  if (n > capacity_ || primary >= n) return false;
  const unsigned char* last = src + 2;
  std::uint16_t* fw = forward_[set].data();
  std::uint16_t* lf = backward_[set].data();
  if (RunStarts(last, n) < n / kRunLength) {
    // Long runs (periodic data, flat pictures): a byte's run takes
    // consecutive rows, so each run is counted and linked at once rather
    // than byte by byte, where every byte of a run waits on the last
    // update of the run's one counter.
    int next[256] = {};
    ForEachRun(last, n, [&next](int c, int, int length) { next[c] += length; });
    for (int c = 0, sum = 0; c < 256; ++c) {
      const int count = next[c];
      next[c] = sum;
      sum += count;
    }
    ForEachRun(last, n, [&next, fw, lf](int c, int start, int length) {
      const int j = next[c];
      next[c] = j + length;
      Count16(lf + start, length, static_cast<unsigned>(j));
      Count16(fw + j, length, static_cast<unsigned>(start));
    });
    block = {last, fw, lf, n, primary};
    return true;
  }
  // The last column in four quarters, counted and then linked side by side:
  // four independent chains of counter updates instead of one.
  int lo[5];
  for (int q = 0; q <= 4; ++q) lo[q] = static_cast<int>(static_cast<long long>(n) * q / 4);
  int next[4][256] = {};
  const int quarter = lo[1] - lo[0];
  for (int k = 0; k < quarter; ++k) {
    ++next[0][last[lo[0] + k]];
    ++next[1][last[lo[1] + k]];
    ++next[2][last[lo[2] + k]];
    ++next[3][last[lo[3] + k]];
  }
  for (int q = 1; q < 4; ++q)
    for (int i = lo[q] + quarter; i < lo[q + 1]; ++i) ++next[q][last[i]];
  for (int c = 0, sum = 0; c < 256; ++c) {
    for (int q = 0; q < 4; ++q) {
      const int count = next[q][c];
      next[q][c] = sum;
      sum += count;
    }
  }
  auto link = [&](int q, int i) {
    const int j = next[q][last[i]]++;
    lf[i] = static_cast<std::uint16_t>(j);
    fw[j] = static_cast<std::uint16_t>(i);
  };
  for (int k = 0; k < quarter; ++k) {
    link(0, lo[0] + k);
    link(1, lo[1] + k);
    link(2, lo[2] + k);
    link(3, lo[3] + k);
  }
  for (int q = 1; q < 4; ++q)
    for (int i = lo[q] + quarter; i < lo[q + 1]; ++i) link(q, i);
  block = {last, fw, lf, n, primary};
  return true;
}

// Two independent walks from the primary row: forward gives the block's
// first half, backward its second half from the end.
class RvBWTDecode::Walk {
 public:
  Walk(const Linked& block, unsigned char* dst)
      : last_(block.last),
        fw_(block.fw),
        lf_(block.lf),
        dst_(dst),
        end_(dst + block.n),
        steps_(block.n / 2),
        f_(block.fw[block.primary]),
        b_(static_cast<unsigned>(block.primary)) {}

  int Steps() const { return steps_; }
  void Step() {
    *dst_++ = last_[f_];
    f_ = fw_[f_];
    *--end_ = last_[b_];
    b_ = lf_[b_];
  }
  // After the steps: the middle byte of an odd block, then whether the
  // forward walk stands one row past where the backward walk stopped. An
  // encoder's transform always gets there: its rows form one cycle, or for
  // a periodic block cycles of the period, which divides n. A cycle that
  // does not divide n is damage, where a one-way walk would give the bytes
  // of no block.
  bool Finish() {
    if (dst_ != end_) {
      *dst_ = last_[f_];
      f_ = fw_[f_];
    }
    return fw_[b_] == f_;
  }

 private:
  const unsigned char* last_;
  const std::uint16_t* fw_;
  const std::uint16_t* lf_;
  unsigned char* dst_;
  unsigned char* end_;
  int steps_;
  unsigned f_;
  unsigned b_;
};

bool RvBWTDecode::Decode(const unsigned char* src, unsigned char* dst, int len) {
  if (!created_ || busy_) return false;
  busy_ = true;
  Linked block;
  bool ok = Link(src, len, 0, block);
  if (ok) {
    Walk walk(block, dst);
    for (int k = walk.Steps(); k > 0; --k) walk.Step();
    ok = walk.Finish();
  }
  busy_ = false;
  return ok;
}

void RvBWTDecode::DecodePair(const unsigned char* srcA, unsigned char* dstA, int lenA, bool& okA,
                             const unsigned char* srcB, unsigned char* dstB, int lenB, bool& okB) {
  okA = okB = false;
  if (!created_ || busy_) return;
  busy_ = true;
  Linked a;
  Linked b;
  const bool linkedA = Link(srcA, lenA, 0, a);
  const bool linkedB = Link(srcB, lenB, 1, b);
  if (linkedA && linkedB) {
    Walk walkA(a, dstA);
    Walk walkB(b, dstB);
    const int both = std::min(walkA.Steps(), walkB.Steps());
    for (int k = 0; k < both; ++k) {
      walkA.Step();
      walkB.Step();
    }
    for (int k = walkA.Steps() - both; k > 0; --k) walkA.Step();
    for (int k = walkB.Steps() - both; k > 0; --k) walkB.Step();
    okA = walkA.Finish();
    okB = walkB.Finish();
  } else if (linkedA || linkedB) {
    Walk walk(linkedA ? a : b, linkedA ? dstA : dstB);
    for (int k = walk.Steps(); k > 0; --k) walk.Step();
    (linkedA ? okA : okB) = walk.Finish();
  }
  busy_ = false;
}

namespace {

inline int PositionOf(const unsigned char* order, unsigned char b) {
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi8(static_cast<char>(b));
  for (int base = 0; base < 256; base += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(order + base));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, key));
    if (hits != 0) return base + std::countr_zero(static_cast<unsigned>(hits));
  }
  return 255;  // not reached: every byte value is in the order
#else
  int p = 0;
  while (order[p] != b) ++p;
  return p;
#endif
}

}  // namespace

void RvMTFEncode::Initialize() {
  for (int i = 0; i < 256; ++i) order_[i] = static_cast<unsigned char>(i);
}

bool RvMTFEncode::Encode(unsigned char* buffer, int n) {
  if (n <= 0) return true;
  if (busy_) return false;
  busy_ = true;
  for (int i = 0; i < n; ++i) {
    const unsigned char b = buffer[i];
    const int p = PositionOf(order_, b);
    RvMoveToFront(order_, p, b);
    buffer[i] = static_cast<unsigned char>(p);
  }
  busy_ = false;
  return true;
}

void RvMTFDecode::Initialize() {
  for (int i = 0; i < 256; ++i) order_[i] = static_cast<unsigned char>(i);
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
bool RvMTFDecode::HasShuffle() { return platform::HasSsse3(); }
#endif

bool RvMTFDecode::Decode(unsigned char* buffer, int n) {
  if (n <= 0) return true;
  if (busy_) return false;
  busy_ = true;
  auto run = [buffer, n](auto& stepper) {
    for (int i = 0; i < n; ++i) buffer[i] = stepper.Next(buffer[i]);
  };
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
  if (HasShuffle()) {
    ShuffleStepper<Far::kFewest> stepper(*this);
    run(stepper);
    busy_ = false;
    return true;
  }
#endif
  Stepper<Far::kFewest> stepper(*this);
  run(stepper);
  busy_ = false;
  return true;
}
