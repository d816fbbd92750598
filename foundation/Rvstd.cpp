/*
 * Keeps a bounded step count and draws repeatable pseudo-random numbers. The counter's setters cut
 * step and count back when the maximum shrinks, and its stepping calls report a wrap or a stop.
 * The generator fills its word table once; the shaped draws go through the raw one, so one
 * caller's draws shift what the next gets.
 */
#include "foundation/Rvstd.h"

#include <algorithm>
#include <climits>

namespace {

int ClampToInt(long long v) {
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

}  // namespace

RvCounter::RvCounter(int maxVal, int addVal)
    : maxVal_(maxVal > 0 ? maxVal : 1), addVal_(std::clamp(addVal, 0, maxVal_)), count_(0) {}

void RvCounter::SetMaxVal(int maxVal) {
  maxVal_ = maxVal > 0 ? maxVal : 1;
  addVal_ = std::min(addVal_, maxVal_);
  count_ = std::min(count_, maxVal_ - 1);
}

void RvCounter::SetAddVal(int addVal) {
  addVal_ = std::clamp(addVal, 0, maxVal_);
}

void RvCounter::SetCount(int count) {
  count_ = std::min(count, maxVal_ - 1);
}

bool RvCounter::AddVal(int n) {
  // Wide arithmetic: a huge step must not overflow the count.
  long long c = static_cast<long long>(count_) + n;
  bool wrapped = c >= maxVal_;
  if (wrapped) c -= maxVal_;
  count_ = ClampToInt(c);
  return wrapped;
}

bool RvCounter::SubVal(int n) {
  long long c = static_cast<long long>(count_) - n;
  bool stopped = c < 0;
  count_ = stopped ? 0 : ClampToInt(c);
  return stopped;
}

RvRandom::RvRandom() : j_(0), k_(7) {
  // Word i holds F(33 - i) mod 65536, with F(1) = F(2) = 1: word 31 is F(2),
  // word 0 is F(33).
  std::uint16_t prev = 1;  // F(1)
  std::uint16_t cur = 1;   // F(2)
  for (int i = 31; i >= 0; --i) {
    words_[i] = static_cast<std::int16_t>(cur);
    auto next = static_cast<std::uint16_t>(prev + cur);
    prev = cur;
    cur = next;
  }
}

unsigned short RvRandom::Rnd() {
  // Adds the words stored 32 and 7 draws ago, modulo 65536. The first draw gives 51170 + 55857 -
  // 65536 = 41491.
  auto sum = static_cast<std::uint16_t>(static_cast<std::uint16_t>(words_[j_]) +
                                        static_cast<std::uint16_t>(words_[k_]));
  words_[j_] = static_cast<std::int16_t>(sum);
  j_ = (j_ + 31) & 31;
  k_ = (k_ + 31) & 31;
  return sum;
}

int RvRandom::Random(int n) {
  if (n <= 0) return -1;
  if (n == 1) return 0;
  unsigned mask = 0;
  // Smallest all-ones mask covering n - 1: n = 10 gives 15. Redrawing on 10 to 15, not folding
  // them, avoids favouring some results.
  for (unsigned m = static_cast<unsigned>(n - 1); m != 0; m >>= 1) mask = mask * 2 + 1;
  for (;;) {
    int r = static_cast<int>(Rnd() & mask);
    if (r < n) return r;
  }
}

int RvRandom::NormalDistribution(int n) {
  if (n <= 0 || n > 65536) return 0;
  // For n = 10 the draws span 0..6, 0..6 and 0..8, so their sum less 10 lies in -10..10.
  int q = 2 * n / 3;
  int r = 2 * n - 2 * q;
  int a = Random(q + 1);
  int b = Random(q + 1);
  int c = Random(r + 1);
  return a + b + c - n;
}
