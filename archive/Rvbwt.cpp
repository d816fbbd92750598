#include "archive/Rvbwt.h"

#include <cstring>
#include <new>

#include "foundation/Rvstd.h"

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
    vector_.assign(capacity, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  capacity_ = capacity;
  created_ = true;
  return true;
}

void RvBWTDecode::Release() {
  vector_.clear();
  vector_.shrink_to_fit();
  capacity_ = 0;
  created_ = false;
}

bool RvBWTDecode::Decode(const unsigned char* src, unsigned char* dst, int len) {
  if (!created_ || busy_ || len <= 2) return false;
  const int n = len - 2;
  const int primary = RvGetLE16(src);
  if (n > capacity_ || primary >= n) return false;
  busy_ = true;
  const unsigned char* last = src + 2;
  int end[256] = {};
  for (int i = 0; i < n; ++i) ++end[last[i]];
  for (int c = 1; c < 256; ++c) end[c] += end[c - 1];
  std::uint32_t* v = vector_.data();
  for (int i = n - 1; i >= 0; --i) {
    const unsigned c = last[i];
    v[--end[c]] = static_cast<std::uint32_t>(i) << 8 | c;
  }
  std::uint32_t w = v[primary];
  for (int k = 0; k < n; ++k) {
    dst[k] = static_cast<unsigned char>(w);
    w = v[w >> 8];
  }
  busy_ = false;
  return true;
}

void RvMTFEncode::Initialize() {
  for (int i = 0; i < 256; ++i) order_[i] = static_cast<unsigned char>(i);
}

bool RvMTFEncode::Encode(unsigned char* buffer, int n) {
  if (n <= 0) return true;
  if (busy_) return false;
  busy_ = true;
  for (int i = 0; i < n; ++i) {
    const unsigned char b = buffer[i];
    int p = 0;
    while (order_[p] != b) ++p;
    if (p > 0) {
      std::memmove(order_ + 1, order_, p);
      order_[0] = b;
    }
    buffer[i] = static_cast<unsigned char>(p);
  }
  busy_ = false;
  return true;
}

void RvMTFDecode::Initialize() {
  for (int i = 0; i < 256; ++i) order_[i] = static_cast<unsigned char>(i);
}

bool RvMTFDecode::Decode(unsigned char* buffer, int n) {
  if (n <= 0) return true;
  if (busy_) return false;
  busy_ = true;
  for (int i = 0; i < n; ++i) {
    const int p = buffer[i];
    const unsigned char b = order_[p];
    if (p > 0) {
      std::memmove(order_ + 1, order_, p);
      order_[0] = b;
    }
    buffer[i] = b;
  }
  busy_ = false;
  return true;
}
