#include "foundation/Rvrect.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/Cpufeatures.h"

bool RvRect::InflateRect(int dx, int dy) {
  left -= dx;
  top -= dy;
  right += dx;
  bottom += dy;
  return true;
}

bool RvRect::IntersectRect(const RvRect& r) {
  *this = RvIntersectRect(*this, r);
  return !IsRectEmpty();
}

bool RvRect::IntersectRect(const RvRect& a, const RvRect& b) {
  *this = RvIntersectRect(a, b);
  return !IsRectEmpty();
}

bool RvRect::OffsetRect(int dx, int dy) {
  left += dx;
  top += dy;
  right += dx;
  bottom += dy;
  return true;
}

bool RvRect::SetRectEmpty() {
  *this = RvRect();
  return true;
}

bool RvRect::SubtractRect(const RvRect& r) {
  *this = RvSubtractRect(*this, r);
  return true;
}

bool RvRect::SubtractRect(const RvRect& a, const RvRect& b) {
  *this = RvSubtractRect(a, b);
  return true;
}

bool RvRect::UnionRect(const RvRect& r) {
  *this = RvUnionRect(*this, r);
  return !IsRectEmpty();
}

bool RvRect::UnionRect(const RvRect& a, const RvRect& b) {
  *this = RvUnionRect(a, b);
  return !IsRectEmpty();
}

void RvRect::FlipX() {
  const std::int32_t l = left;
  left = -right;
  right = -l;
}

void RvRect::FlipY() {
  const std::int32_t t = top;
  top = -bottom;
  bottom = -t;
}

RvRect RvIntersectRect(const RvRect& a, const RvRect& b) {
  if (a.IsRectEmpty() || b.IsRectEmpty()) return RvRect();
  RvRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom));
  return r.IsRectEmpty() ? RvRect() : r;
}

RvRect RvUnionRect(const RvRect& a, const RvRect& b) {
  const bool ea = a.IsRectEmpty();
  const bool eb = b.IsRectEmpty();
  if (ea && eb) return RvRect();
  if (ea) return b;
  if (eb) return a;
  return RvRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom));
}

RvRect RvSubtractRect(const RvRect& a, const RvRect& b) {
  RvRect r = a;
  if (b.left <= a.left && a.right <= b.right) {
    // b spans a's whole width: cut from the top or the bottom.
    if (a.top < b.top) {
      if (b.top < a.bottom && a.bottom <= b.bottom) r.bottom = b.top;
    } else if (a.top < b.bottom) {
      r.top = b.bottom;
      if (a.bottom <= b.bottom) r = RvRect();
    }
  } else if (b.top <= a.top && a.bottom <= b.bottom) {
    // b spans a's whole height: cut from the left or the right.
    if (a.left < b.left) {
      if (b.left < a.right && a.right <= b.right) r.right = b.left;
    } else if (a.left < b.right) {
      r.left = b.right;
      if (a.right <= b.right) r = RvRect();
    }
  }
  return r;
}

// The bands still to add, last pushed first; a small array on the stack
// covers the usual depth without allocating.
class RvRectSet::Pending {
 public:
  bool empty() const { return size_ == 0; }
  void push(const RvRect& r) {
    if (size_ < kInline) {
      inline_.r[size_] = r;
    } else {
      spill_.push_back(r);
    }
    ++size_;
  }
  RvRect pop() {
    --size_;
    if (size_ < kInline) return inline_.r[size_];
    const RvRect r = spill_.back();
    spill_.pop_back();
    return r;
  }

 private:
  static constexpr std::size_t kInline = 24;
  std::size_t size_ = 0;
  union Storage {
    Storage() {}  // left uninitialised: only pushed entries are read
    RvRect r[kInline];
  } inline_;
  std::vector<RvRect> spill_;
};

void RvRectSet::UnionAll(const RvRect& r, Pending& pending) {
  if (r.IsRectEmpty()) return;
  // The bands of a split are added one after the other, each completely
  // (with its own splits) before the next: a stack in place of recursion.
  UnionOne(r, pending);
  while (!pending.empty()) {
    const RvRect band = pending.pop();
    if (!band.IsRectEmpty()) UnionOne(band, pending);
  }
}

bool RvRectSet::UnionRect(const RvRect& r) {
  Pending pending;
  UnionAll(r, pending);
  return !IsRectEmpty();
}

namespace {

// Members that neither touch nor overlap n can neither contain it, be
// contained, overlap nor be merged with it.
inline unsigned Apart(const RvRect& m, const RvRect& n) {
  return static_cast<unsigned>(m.left > n.right) | static_cast<unsigned>(n.left > m.right) |
         static_cast<unsigned>(m.top > n.bottom) | static_cast<unsigned>(n.top > m.bottom);
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define RV_RECT_SIMD 1
static_assert(sizeof(RvRect) == 16 && offsetof(RvRect, left) == 0 && offsetof(RvRect, top) == 4 &&
              offsetof(RvRect, right) == 8 && offsetof(RvRect, bottom) == 12);

// The four tests of Apart as one compare of four lanes: with right and
// bottom inverted (~x orders the other way round without overflowing), m is
// apart from n when some lane of (left, top, ~right, ~bottom) of m exceeds
// (right, bottom, ~left, ~top) of n.
inline __m128i ApartFlip() {
  return _mm_set_epi32(-1, -1, 0, 0);
}
inline __m128i ApartKey(const RvRect& n) {
  return _mm_set_epi32(~n.top, ~n.left, n.bottom, n.right);
}
inline bool ApartOne(const RvRect* m, __m128i flip, __m128i key) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
  return _mm_movemask_epi8(_mm_cmpgt_epi32(_mm_xor_si128(v, flip), key)) != 0;
}

// Of a mask with four bits for each of four members, member k in bits
// 4k .. 4k + 3: the first member with none set, or 4 when all have one.
inline std::size_t FirstWithoutLanes(std::uint32_t lanes) {
  lanes |= lanes >> 1;
  lanes |= lanes >> 2;
  const std::uint32_t touching = ~lanes & 0x1111u;
  return touching == 0 ? 4 : static_cast<std::size_t>(__builtin_ctz(touching)) / 4;
}

// Four members a round. The packs keep each member's four lanes together,
// in member order.
std::size_t FindTouchingSse2(const RvRect* v, std::size_t i, std::size_t count, const RvRect& n) {
  const __m128i flip = ApartFlip(), key = ApartKey(n);
  const auto test = [&](const RvRect* m) {
    return _mm_cmpgt_epi32(
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)), flip), key);
  };
  for (; i + 4 <= count; i += 4) {
    const __m128i a = _mm_packs_epi32(test(v + i), test(v + i + 1));
    const __m128i b = _mm_packs_epi32(test(v + i + 2), test(v + i + 3));
    const std::size_t k =
        FirstWithoutLanes(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))));
    if (k < 4) return i + k;
  }
  for (; i < count; ++i)
    if (!ApartOne(v + i, flip, key)) break;
  return i;
}

// Eight members a round, two to a register. The packs work within each
// half of the registers, so the members come out as 0 2 4 6 | 1 3 5 7; one
// permute puts them back in order where one touches.
[[gnu::target("avx2")]] std::size_t FindTouchingAvx2(const RvRect* v, std::size_t i,
                                                     std::size_t count, const RvRect& n) {
  const __m256i flip = _mm256_set_epi32(-1, -1, 0, 0, -1, -1, 0, 0);
  const __m256i key =
      _mm256_set_epi32(~n.top, ~n.left, n.bottom, n.right, ~n.top, ~n.left, n.bottom, n.right);
  const __m256i order = _mm256_set_epi32(7, 3, 6, 2, 5, 1, 4, 0);
#define RV_APART2(m)  \
  _mm256_cmpgt_epi32( \
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(m)), flip), key)
  for (; i + 8 <= count; i += 8) {
    const __m256i a = _mm256_packs_epi32(RV_APART2(v + i), RV_APART2(v + i + 2));
    const __m256i b = _mm256_packs_epi32(RV_APART2(v + i + 4), RV_APART2(v + i + 6));
    // One dword per member, zero where the member is not apart.
    const __m256i touching = _mm256_cmpeq_epi32(_mm256_packs_epi16(a, b), _mm256_setzero_si256());
    if (_mm256_testz_si256(touching, touching)) continue;
    const unsigned mask = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(touching, order))));
    return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#undef RV_APART2
  const __m128i flip1 = ApartFlip(), key1 = ApartKey(n);
  for (; i < count; ++i)
    if (!ApartOne(v + i, flip1, key1)) break;
  return i;
}
#endif

std::size_t FindTouchingScalar(const RvRect* v, std::size_t i, std::size_t count, const RvRect& n) {
  for (; i + 4 <= count; i += 4) {
    const unsigned apart =
        Apart(v[i], n) & Apart(v[i + 1], n) & Apart(v[i + 2], n) & Apart(v[i + 3], n);
    if (apart == 0) break;
  }
  for (; i < count; ++i)
    if (!Apart(v[i], n)) break;
  return i;
}

using FindFn = std::size_t (*)(const RvRect*, std::size_t, std::size_t, const RvRect&);

// The widest form the processor has, up to `level` (2: AVX2, 1: SSE2).
FindFn FindTouchingUpTo(int level) {
#if defined(RV_RECT_SIMD)
  if (level >= 2 && platform::HasAvx2()) return FindTouchingAvx2;
  if (level >= 1) return FindTouchingSse2;
#else
  (void)level;
#endif
  return FindTouchingScalar;
}

std::atomic<FindFn> g_findTouching{FindTouchingUpTo(2)};

// The first member from `from` on that touches or overlaps n, or count. Most
// members are apart, so whole blocks are tested at once.
std::size_t FindTouching(const RvRect* v, std::size_t from, std::size_t count, const RvRect& n) {
  return g_findTouching.load(std::memory_order_relaxed)(v, from, count, n);
}

}  // namespace

void RvRectSet::UnionOne(RvRect n, Pending& pending) {
  // One pass over the members, compacting in place: removed members are
  // skipped by the write index w, which is what removal by shifting amounts
  // to. Members apart from n are kept as they are.
  RvRect* v = rects_.data();
  const std::size_t count = rects_.size();
  std::size_t i = FindTouching(v, 0, count, n);
  std::size_t w = i;
  while (i < count) {
    const RvRect m = v[i];
    if (m.InRect(n)) {
      // n adds nothing; the members from i on stay.
      if (w != i) std::copy(v + i, v + count, v + w);
      rects_.resize(w + (count - i));
      return;
    }
    bool removed = false;
    if (n.InRect(m)) {
      removed = true;
    } else if (const RvRect in = RvIntersectRect(m, n); !in.IsRectEmpty()) {
      std::copy(v + i + 1, v + count, v + w);
      rects_.resize(w + (count - i - 1));
      const RvRect middle(std::min(n.left, m.left), in.top, std::max(n.right, m.right), in.bottom);
      RvRect upper;
      if (n.top < in.top) {
        upper = RvRect(n.left, n.top, n.right, in.top);
      } else if (m.top < in.top) {
        upper = RvRect(m.left, m.top, m.right, in.top);
      }
      RvRect lower;
      if (in.bottom < n.bottom) {
        lower = RvRect(n.left, in.bottom, n.right, n.bottom);
      } else if (in.bottom < m.bottom) {
        lower = RvRect(m.left, in.bottom, m.right, m.bottom);
      }
      pending.push(lower);
      pending.push(middle);
      pending.push(upper);
      return;
    } else if (n.left == m.left && n.right == m.right) {
      if (n.top == m.bottom) {
        n.top = m.top;
        removed = true;
      } else if (n.bottom == m.top) {
        n.bottom = m.bottom;
        removed = true;
      }
    } else if (n.top == m.top && n.bottom == m.bottom) {
      if (n.left == m.right) {
        n.left = m.left;
        removed = true;
      } else if (n.right == m.left) {
        n.right = m.right;
        removed = true;
      }
    }
    if (!removed) v[w++] = m;
    // Keep the members apart from n up to the next one that touches it.
    const std::size_t next = FindTouching(v, i + 1, count, n);
    if (w != i + 1) std::copy(v + i + 1, v + next, v + w);
    w += next - (i + 1);
    i = next;
  }
  rects_.resize(w);
  rects_.push_back(n);
}

void RvRectSetSimdLimitForTesting(int level) {
  g_findTouching.store(FindTouchingUpTo(level), std::memory_order_relaxed);
}

bool RvRectSet::UnionRectSet(const RvRectSet& s) {
  if (&s == this) return !IsRectEmpty();
  Pending pending;
  for (const RvRect& r : s.rects_) UnionAll(r, pending);
  return !IsRectEmpty();
}

bool RvRectSet::IntersectRect(const RvRect& r) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < rects_.size(); ++i) {
    RvRect m = rects_[i];
    if (m.IntersectRect(r)) rects_[w++] = m;
  }
  rects_.resize(w);
  return w != 0;
}

bool RvRectSet::IntersectRectSet(const RvRectSet& s) {
  // Both sets are disjoint, so the pairwise intersections are too.
  std::vector<RvRect> out;
  out.reserve(std::max<std::size_t>(16, rects_.size()));
  for (const RvRect& m : rects_) {
    for (const RvRect& t : s.rects_) {
      const RvRect in = RvIntersectRect(m, t);
      if (!in.IsRectEmpty()) out.push_back(in);
    }
  }
  rects_.swap(out);
  return !rects_.empty();
}

bool RvRectSet::SubtractRect(const RvRect& r) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < rects_.size(); ++i) {
    const RvRect m = RvSubtractRect(rects_[i], r);
    if (!m.IsRectEmpty()) rects_[w++] = m;
  }
  rects_.resize(w);
  return true;
}

bool RvRectSet::SubtractRectSet(const RvRectSet& s) {
  if (&s == this) return SetRectEmpty();
  for (const RvRect& r : s.rects_) SubtractRect(r);
  return true;
}

bool RvRectSet::OffsetRect(int dx, int dy) {
  for (RvRect& r : rects_) r.OffsetRect(dx, dy);
  return true;
}

bool RvRectSet::SetRectEmpty() {
  rects_.clear();
  return true;
}

bool RvRectSet::IsRectEmpty() const {
  return std::all_of(rects_.begin(), rects_.end(), [](const RvRect& r) { return r.IsRectEmpty(); });
}

RvRect RvRectSet::AllUnionRect() const {
  RvRect u;
  for (const RvRect& r : rects_) u = RvUnionRect(u, r);
  return u;
}
