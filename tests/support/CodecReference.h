// Plain copies of the archive decoders as they stood before their speed
// work, kept only to check the current decoders against: every input must
// give the same result, the same output and the same OutSize from both.
// Nothing here is used by the program.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "archive/Rvtessary.h"
#include "foundation/Rvstd.h"

namespace codecref {

// ---------------------------------------------------------------- range coder

namespace range_detail {
inline constexpr int kEndSymbol = 256;
inline constexpr int kLgTotal = 12;
inline constexpr std::uint32_t kTotal = 1u << kLgTotal;
inline constexpr std::uint32_t kTop = 1u << 31;
inline constexpr std::uint32_t kBottom = kTop >> 8;
inline constexpr int kExtraBits = 7;
}  // namespace range_detail

class QSModel {
 public:
  QSModel() = default;

  // A fresh model of n symbols; compress 0 adds the decoder's symbol search
  // table. init holds the n start frequencies (ignored unless they add up
  // to the total). False when memory is short; the model is freed then.
  bool InitQSModel(int n, int lg_totf, int compress, const int* init, int rescale);
  void ResetQSModel(const int* init);
  void DeleteQSModel();
  bool IsCreated() const { return created_; }

  void QSGetFreq(int sym, int* sy_f, int* lt_f) const {
    *lt_f = cf_[sym];
    *sy_f = cf_[sym + 1] - cf_[sym];
  }
  // The symbol whose cumulative range holds lt_f (decoder only).
  int QSGetSym(int lt_f) const {
    const std::uint16_t* t = search_.data() + (lt_f >> searchShift_);
    int lo = t[0];
    int hi = t[1] + 1;
    while (lo + 1 < hi) {
      int mid = (lo + hi) >> 1;
      if (lt_f < cf_[mid])
        hi = mid;
      else
        lo = mid;
    }
    return lo;
  }
  void QSUpdate(int sym) {
    if (left_ <= 0) DoRescale();
    --left_;
    newf_[sym] = static_cast<std::uint16_t>(newf_[sym] + incr_);
  }

 private:
  friend class RangeDecode;
  void DoRescale();

  bool created_ = false;
  int left_ = 0;
  int nextLeft_ = 0;
  int rescale_ = 0;
  int targetRescale_ = 0;
  int incr_ = 0;
  int searchShift_ = 0;
  int n_ = 0;
  std::vector<std::uint16_t> cf_;
  std::vector<std::uint16_t> newf_;
  std::vector<std::uint16_t> search_;
};

class RangeDecode {
 public:
  RangeDecode() = default;
  ~RangeDecode() { Release(); }
  RangeDecode(const RangeDecode&) = delete;
  RangeDecode& operator=(const RangeDecode&) = delete;

  bool Create();
  void Release();
  bool Reset();

  // The start byte, or -1 when fewer than 2 input bytes remain.
  int StartDecoding();
  void DecNormalize();
  std::uint32_t DecodeCulFreq(unsigned tot_f);
  std::uint32_t DecodeCulShift(unsigned shift);
  void DecodeUpdate(unsigned sy_f, unsigned lt_f, unsigned tot_f);
  unsigned char DecodeByte();
  unsigned short DecodeShort();
  void DoneDecoding();

  // Decodes src into dst until the end symbol or until dstMax bytes are
  // out; OutSize is the number produced. True does not mean that dstMax
  // bytes came out: a caller that knows the decoded length must also check
  // OutSize against it. False (OutSize 0) when not created, busy, given
  // fewer than 2 bytes, or when the input ran out first.
  bool Decode(const unsigned char* src, unsigned char* dst, int srcLen, int dstMax) {
    return DecodeTo(src, srcLen, dstMax,
                    [dst](int k, int symbol) { dst[k] = static_cast<unsigned char>(symbol); });
  }
  // The same decode, handing each byte to out (index, byte) instead of
  // storing it, so that a caller can transform bytes as they come.
  template <class Out>
  bool DecodeTo(const unsigned char* src, int srcLen, int dstMax, Out out);
  int OutSize() const { return outSize_; }

 private:
  unsigned InByte() {
    if (consumed_ < srcLen_) return src_[consumed_++];
    overflow_ = true;
    return 0;
  }

  bool busy_ = false;
  int outSize_ = 0;
  bool overflow_ = false;
  const unsigned char* src_ = nullptr;
  int consumed_ = 0;
  int srcLen_ = 0;
  std::uint32_t low_ = 0;
  std::uint32_t range_ = 0;
  std::uint32_t help_ = 0;
  unsigned char buffer_ = 0;
  QSModel model_;
};

template <class Out>
bool RangeDecode::DecodeTo(const unsigned char* src, int srcLen, int dstMax, Out out) {
  using namespace range_detail;
  if (srcLen < 1) {
    outSize_ = 0;
    return true;
  }
  if (!model_.IsCreated() || busy_) return false;
  busy_ = true;
  outSize_ = 0;
  src_ = src;
  consumed_ = 0;
  srcLen_ = srcLen;
  overflow_ = false;
  bool ok = false;
  try {
    if (StartDecoding() >= 0) {
      int produced = 0;
      bool ended = false;
      int sy_f;
      int lt_f;
      // The symbol loop with the coder and model state in locals (the
      // output bytes could alias anything kept in memory). The two most
      // frequent symbols of move-to-front output, 0 and 1, are told apart
      // by comparing low with help times their bounds, which is what the
      // division and the table search would find, without either.
      const std::uint16_t* cf = model_.cf_.data();
      std::uint16_t* newf = model_.newf_.data();
      const std::uint16_t* search = model_.search_.data();
      const int searchShift = model_.searchShift_;
      std::uint32_t cf1 = cf[1];
      std::uint32_t cf2 = cf[2];
      int left = model_.left_;
      int incr = model_.incr_;
      unsigned newf0 = newf[0];  // the busiest count, kept in a register
      std::uint32_t low = low_;
      std::uint32_t range = range_;
      std::uint32_t help = help_;
      unsigned buffer = buffer_;
      const unsigned char* in = src_ + consumed_;
      const unsigned char* const inEnd = src_ + srcLen_;
      bool overflow = false;
      while (produced < dstMax && !overflow) {
        if (range <= kBottom) {
          if (range == 0) throw std::logic_error("RvRangeDecode : Range Is Zero");
          do {
            low = (low << 8) | ((buffer << kExtraBits) & 0xFF);
            if (in < inEnd) {
              buffer = *in++;
            } else {
              buffer = 0;  // past the end: zeros, and the decode fails
              overflow = true;
            }
            low |= buffer >> (8 - kExtraBits);
            range <<= 8;
          } while (range <= kBottom);
        }
        help = range >> kLgTotal;
        const std::uint32_t bound1 = help * cf1;
        int s;
        if (low < bound1) {
          s = 0;
          range = bound1;
          out(produced++, 0);
          newf0 += incr;
        } else if (low < help * cf2) {
          s = 1;
          low -= bound1;
          range = help * (cf2 - cf1);
          out(produced++, 1);
          newf[1] = static_cast<std::uint16_t>(newf[1] + incr);
        } else {
          std::uint32_t t = low / help;
          if (t >> kLgTotal) t = kTotal - 1;
          {
            // QSGetSym, with the tables in registers.
            const std::uint16_t* slot = search + (t >> searchShift);
            int lo = slot[0];
            int hi = slot[1] + 1;
            while (lo + 1 < hi) {
              const int mid = (lo + hi) >> 1;
              if (t < cf[mid])
                hi = mid;
              else
                lo = mid;
            }
            s = lo;
          }
          if (s == kEndSymbol) {
            ended = true;
            break;
          }
          const std::uint32_t lt = cf[s];
          const std::uint32_t sy = cf[s + 1] - lt;
          low -= help * lt;
          if (lt + sy < kTotal)
            range = help * sy;
          else
            range -= help * lt;
          out(produced++, s);
          newf[s] = static_cast<std::uint16_t>(newf[s] + incr);
        }
        // QSUpdate, whose rescale comes before the count it follows: the
        // count was added above, so undo it around the rescale.
        if (left <= 0) {
          if (s == 0)
            newf0 -= incr;
          else
            newf[s] = static_cast<std::uint16_t>(newf[s] - incr);
          newf[0] = static_cast<std::uint16_t>(newf0);
          model_.left_ = left;
          model_.DoRescale();
          left = model_.left_;
          incr = model_.incr_;
          cf1 = cf[1];
          cf2 = cf[2];
          newf0 = newf[0];
          if (s == 0)
            newf0 += incr;
          else
            newf[s] = static_cast<std::uint16_t>(newf[s] + incr);
        }
        --left;
      }
      newf[0] = static_cast<std::uint16_t>(newf0);
      model_.left_ = left;
      consumed_ = static_cast<int>(in - src_);
      overflow_ = overflow;
      low_ = low;
      range_ = range;
      help_ = help;
      buffer_ = static_cast<unsigned char>(buffer);
      if (ended) {
        model_.QSGetFreq(kEndSymbol, &sy_f, &lt_f);
        DecodeUpdate(sy_f, lt_f, kTotal);
        DoneDecoding();
      }
      ok = !overflow_;
      if (ok) outSize_ = produced;
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) outSize_ = 0;
  busy_ = false;
  return ok;
}


namespace range_detail {


inline constexpr int kSymbols = 257;  // the byte values and the end symbol
inline constexpr int kTargetRescale = 2000;
inline constexpr int kTableShift = 9;  // the decoder's search table has 2^9 + 1 entries
inline constexpr int kShiftBits = 23;

// Start frequencies shaped for move-to-front output, where small values
// dominate; they add up to kTotal.
struct InitialTable {
  int freq[kSymbols];
  constexpr InitialTable() : freq() {
    const int head[12] = {1400, 640, 320, 240, 160, 120, 80, 64, 48, 40, 32, 24};
    for (int i = 0; i < 12; ++i) freq[i] = head[i];
    struct Span {
      int first, last, value;
    };
    const Span spans[] = {{12, 15, 20}, {16, 19, 16}, {20, 25, 12}, {26, 31, 8},  {32, 47, 6},
                          {48, 63, 5},  {64, 95, 4},  {96, 133, 3}, {134, 256, 2}};
    for (const Span& s : spans)
      for (int i = s.first; i <= s.last; ++i) freq[i] = s.value;
  }
};
inline constexpr InitialTable kInitial;

constexpr int SumOf(const InitialTable& t) {
  int sum = 0;
  for (int f : t.freq) sum += f;
  return sum;
}
static_assert(SumOf(kInitial) == static_cast<int>(kTotal));

}  // namespace range_detail

using namespace range_detail;

inline bool QSModel::InitQSModel(int n, int lg_totf, int compress, const int* init, int rescale) {
  DeleteQSModel();
  if (n < 2 || lg_totf < 1 || lg_totf > 15 || rescale < 1) return false;
  try {
    cf_.assign(n + 1, 0);
    newf_.assign(n + 1, 0);
    if (compress == 0) {
      search_.assign((1u << kTableShift) + 1, 0);
      search_[1u << kTableShift] = static_cast<std::uint16_t>(n - 1);
    }
  } catch (const std::bad_alloc&) {
    DeleteQSModel();
    return false;
  }
  n_ = n;
  targetRescale_ = rescale;
  searchShift_ = lg_totf - kTableShift > 0 ? lg_totf - kTableShift : 0;
  cf_[n] = static_cast<std::uint16_t>(1u << lg_totf);
  created_ = true;
  ResetQSModel(init);
  return true;
}

inline void QSModel::ResetQSModel(const int* init) {
  if (!created_) return;
  rescale_ = (n_ >> 4) | 2;
  nextLeft_ = 0;
  const int total = cf_[n_];
  bool useInit = init != nullptr;
  if (useInit) {
    long long sum = 0;
    for (int i = 0; i < n_; ++i) {
      if (init[i] < 0) useInit = false;
      sum += init[i];
    }
    useInit = useInit && sum == total;
  }
  if (useInit) {
    for (int i = 0; i < n_; ++i) newf_[i] = static_cast<std::uint16_t>(init[i]);
  } else {
    // A table that does not add up to the total gives the uniform start.
    const int each = total / n_;
    const int extra = total % n_;
    for (int i = 0; i < n_; ++i) newf_[i] = static_cast<std::uint16_t>(each + (i < extra ? 1 : 0));
  }
  DoRescale();
}

inline void QSModel::DeleteQSModel() {
  cf_.clear();
  cf_.shrink_to_fit();
  newf_.clear();
  newf_.shrink_to_fit();
  search_.clear();
  search_.shrink_to_fit();
  created_ = false;
  left_ = nextLeft_ = rescale_ = incr_ = n_ = 0;
}

inline void QSModel::DoRescale() {
  if (nextLeft_ != 0) {
    // The remainder of the last shortfall goes out one larger step at a time.
    ++incr_;
    left_ = nextLeft_;
    nextLeft_ = 0;
    return;
  }
  if (rescale_ < targetRescale_) {
    rescale_ <<= 1;
    if (rescale_ > targetRescale_) rescale_ = targetRescale_;
  }
  int cf = cf_[n_];
  int missing = cf;
  for (int i = n_ - 1; i > 0; --i) {
    int f = newf_[i];
    cf -= f;
    cf_[i] = static_cast<std::uint16_t>(cf);
    f = (f >> 1) | 1;
    missing -= f;
    newf_[i] = static_cast<std::uint16_t>(f);
  }
  if (cf != newf_[0]) {
    DeleteQSModel();
    throw std::logic_error("RvQSModel : Error in rescale frequency counts");
  }
  newf_[0] = static_cast<std::uint16_t>((newf_[0] >> 1) | 1);
  missing -= newf_[0];
  incr_ = missing / rescale_;
  nextLeft_ = missing % rescale_;
  left_ = rescale_ - nextLeft_;
  if (!search_.empty()) {
    for (int i = n_; i > 0;) {
      int end = (cf_[i] - 1) >> searchShift_;
      --i;
      for (int start = cf_[i] >> searchShift_; start <= end; ++start)
        search_[start] = static_cast<std::uint16_t>(i);
    }
  }
}

inline bool RangeDecode::Create() {
  if (!model_.IsCreated()) model_.InitQSModel(kSymbols, kLgTotal, 0, kInitial.freq, kTargetRescale);
  return model_.IsCreated();
}

inline void RangeDecode::Release() {
  model_.DeleteQSModel();
}

inline bool RangeDecode::Reset() {
  Release();
  return Create();
}

inline int RangeDecode::StartDecoding() {
  if (srcLen_ - consumed_ < 2) return -1;
  int start = InByte();
  buffer_ = static_cast<unsigned char>(InByte());
  low_ = buffer_ >> (8 - kExtraBits);
  range_ = 1u << kExtraBits;
  return start;
}

inline void RangeDecode::DecNormalize() {
  if (range_ == 0) throw std::logic_error("RvRangeDecode : Range Is Zero");
  while (range_ <= kBottom) {
    low_ = (low_ << 8) | ((static_cast<std::uint32_t>(buffer_) << kExtraBits) & 0xFF);
    buffer_ = static_cast<unsigned char>(InByte());
    low_ |= buffer_ >> (8 - kExtraBits);
    range_ <<= 8;
  }
}

inline std::uint32_t RangeDecode::DecodeCulFreq(unsigned tot_f) {
  DecNormalize();
  help_ = range_ / tot_f;
  std::uint32_t t = low_ / help_;
  return t >= tot_f ? tot_f - 1 : t;
}

inline std::uint32_t RangeDecode::DecodeCulShift(unsigned shift) {
  DecNormalize();
  help_ = range_ >> shift;
  std::uint32_t t = low_ / help_;
  return (t >> shift) ? (1u << shift) - 1 : t;
}

inline void RangeDecode::DecodeUpdate(unsigned sy_f, unsigned lt_f, unsigned tot_f) {
  std::uint32_t tmp = help_ * lt_f;
  low_ -= tmp;
  if (lt_f + sy_f < tot_f)
    range_ = help_ * sy_f;
  else
    range_ -= tmp;
}

inline unsigned char RangeDecode::DecodeByte() {
  std::uint32_t t = DecodeCulShift(8);
  DecodeUpdate(1, t, 256);
  return static_cast<unsigned char>(t);
}

inline unsigned short RangeDecode::DecodeShort() {
  std::uint32_t t = DecodeCulShift(16);
  DecodeUpdate(1, t, 65536);
  return static_cast<unsigned short>(t);
}

inline void RangeDecode::DoneDecoding() {
  DecNormalize();
}


// ---------------------------------------------------------------- block sorting, move-to-front

// Moves the byte b at position p of a 256-byte recency order to the front:
// positions 0 .. p - 1 move one place back.
inline void MoveToFront(unsigned char* order, int p, unsigned char b) {
  if (p == 0) return;
  std::memmove(order + 1, order, p);
  order[0] = b;
}

class BWTDecode {
 public:
  BWTDecode() = default;
  ~BWTDecode() { Release(); }
  BWTDecode(const BWTDecode&) = delete;
  BWTDecode& operator=(const BWTDecode&) = delete;

  // False above 65536 (or below 1). The same capacity keeps what exists.
  bool Create(int capacity);
  bool Create() { return Create(65536); }
  void Release();
  bool IsCreated() const { return created_; }
  int Capacity() const { return capacity_; }

  // src holds len = n + 2 bytes of block-sorting output; dst receives n
  // bytes. False when len <= 2, n is above the capacity, the primary index
  // is not below n, the last column is no block's (its rows do not form
  // the cycle that every transform has), or when not created or busy.
  bool Decode(const unsigned char* src, unsigned char* dst, int len);

 private:
  bool created_ = false;
  bool busy_ = false;
  int capacity_ = 0;
  // The transformation vector both ways: per sorted row, the row of the
  // following (forward_) or preceding (backward_) rotation with a byte.
  std::vector<std::uint32_t> forward_;
  std::vector<std::uint32_t> backward_;
};

class MTFDecode {
 public:
  MTFDecode() { Initialize(); }
  void Initialize();
  bool Decode(unsigned char* buffer, int n);
  // One value, for a caller that decodes bytes as they arrive.
  unsigned char DecodeOne(int p) {
    const unsigned char b = order_[p];
    MoveToFront(order_, p, b);
    return b;
  }

 private:
  bool busy_ = false;
  unsigned char order_[256];
};


inline bool BWTDecode::Create(int capacity) {
  if (capacity < 1 || capacity > 65536) return false;
  if (created_ && capacity == capacity_) return true;
  Release();
  try {
    forward_.assign(capacity, 0);
    backward_.assign(capacity, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  capacity_ = capacity;
  created_ = true;
  return true;
}

inline void BWTDecode::Release() {
  for (auto* v : {&forward_, &backward_}) {
    v->clear();
    v->shrink_to_fit();
  }
  capacity_ = 0;
  created_ = false;
}

inline bool BWTDecode::Decode(const unsigned char* src, unsigned char* dst, int len) {
  if (!created_ || busy_ || len <= 2) return false;
  const int n = len - 2;
  const int primary = RvGetLE16(src);
  if (n > capacity_ || primary >= n) return false;
  busy_ = true;
  const unsigned char* last = src + 2;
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
  // Row i's rotation is preceded by the rotation of row lf[i] and followed
  // by that of row fw[i]; each entry carries that row's last-column byte
  // (the byte before its rotation) in its low 8 bits, so a step of a walk
  // is one load.
  std::uint32_t* fw = forward_.data();
  std::uint32_t* lf = backward_.data();
  auto link = [&](int q, int i) {
    const unsigned c = last[i];
    const int j = next[q][c]++;
    lf[i] = static_cast<std::uint32_t>(j) << 8 | last[j];
    fw[j] = static_cast<std::uint32_t>(i) << 8 | c;
  };
  for (int k = 0; k < quarter; ++k) {
    link(0, lo[0] + k);
    link(1, lo[1] + k);
    link(2, lo[2] + k);
    link(3, lo[3] + k);
  }
  for (int q = 1; q < 4; ++q)
    for (int i = lo[q] + quarter; i < lo[q + 1]; ++i) link(q, i);
  // Two independent walks from the primary row: forward gives the block's
  // first half, backward its second half from the end.
  const int half = n / 2;
  std::uint32_t f = fw[primary];
  std::uint32_t b = static_cast<std::uint32_t>(primary) << 8 | last[primary];
  int k = 0;
  for (; k + 1 < half; k += 2) {
    dst[k] = static_cast<unsigned char>(f);
    f = fw[f >> 8];
    dst[n - 1 - k] = static_cast<unsigned char>(b);
    b = lf[b >> 8];
    dst[k + 1] = static_cast<unsigned char>(f);
    f = fw[f >> 8];
    dst[n - 2 - k] = static_cast<unsigned char>(b);
    b = lf[b >> 8];
  }
  for (; k < half; ++k) {
    dst[k] = static_cast<unsigned char>(f);
    f = fw[f >> 8];
    dst[n - 1 - k] = static_cast<unsigned char>(b);
    b = lf[b >> 8];
  }
  if (n - 2 * half == 1) {
    dst[half] = static_cast<unsigned char>(f);
    f = fw[f >> 8];
  }
  // The forward walk now stands one row past where the backward walk
  // stopped. An encoder's transform always gets there: its rows form one
  // cycle, or for a periodic block cycles of the period, which divides n.
  // A cycle that does not divide n is damage, where a one-way walk would
  // give the bytes of no block.
  const bool met = (fw[b >> 8] >> 8) == (f >> 8);
  busy_ = false;
  return met;
}


inline void MTFDecode::Initialize() {
  for (int i = 0; i < 256; ++i) order_[i] = static_cast<unsigned char>(i);
}

inline bool MTFDecode::Decode(unsigned char* buffer, int n) {
  if (n <= 0) return true;
  if (busy_) return false;
  busy_ = true;
  for (int i = 0; i < n; ++i) {
    const int p = buffer[i];
    const unsigned char b = order_[p];
    MoveToFront(order_, p, b);
    buffer[i] = b;
  }
  busy_ = false;
  return true;
}

// ---------------------------------------------------------------- Tessary

namespace tessary_detail {

inline constexpr int kHistory = 1536;
inline constexpr int kStep = 16384;
inline constexpr int kInBufSize = kStep + 256;
inline constexpr int kLookAhead = 256;
inline constexpr int kGroupMax = 4 + 32 * 4;
inline constexpr int kOutCap = kHistory + 32768;
inline constexpr int kSlack = 64;

[[noreturn]] inline void Fail(const char* text) {
  throw std::runtime_error(text);
}

// Copies a match whose distance is below 16 (the pieces of the wide copy
// would overlap): byte by byte up to a multiple of the distance of at least
// 16, then 16 bytes at a time from that far back, which holds the same
// bytes. Writes up to 15 bytes past the end.
inline void CopyNear(unsigned char* d, int distance, int length) {
  if (distance == 1) {
    std::memset(d, d[-1], length);
    return;
  }
  int step = distance;
  while (step < 16) step += distance;
  const int head = std::min(length, step);
  for (int k = 0; k < head; ++k) d[k] = d[k - distance];
  for (int k = head; k < length; k += 16) std::memcpy(d + k, d + k - step, 16);
}

}  // namespace tessary_detail

using namespace tessary_detail;

class TessaryDecode {
 public:
  TessaryDecode() = default;
  ~TessaryDecode() { ReleaseBuffer(); }
  TessaryDecode(const TessaryDecode&) = delete;
  TessaryDecode& operator=(const TessaryDecode&) = delete;

  // Decodes srcSize input bytes into exactly dstSize output bytes, written
  // in pieces of about 16 KiB; input left after dstSize bytes is not read
  // on. False when the input ends first, when it is empty but output is
  // expected, or when a match reaches before the first output byte, has
  // distance 0 or runs past dstSize.
  bool Decode(int srcSize, int dstSize, RvCodecCallback read, RvCodecCallback write,
              RvCodecProgress progress);
  int OutSize() const { return outSize_; }

 private:
  enum class Step { kGoOn, kDone, kFailed };

  bool CreateBuffer();
  void ReleaseBuffer();
  bool Initialize();
  void Finish();
  void ReadInBuffer();
  void WriteOutBuffer(bool keepHistory);
  void ProgressCallback();
  Step DecodeFast();
  Step DecodeChecked();
  void CopyLongMatch(int length, int distance);

  bool busy_ = false;
  bool success_ = false;
  int srcSize_ = 0;
  int dstSize_ = 0;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
  int inPos_ = 0;
  int inEnd_ = 0;
  long long readTotal_ = 0;  // input bytes read so far
  int outPos_ = 0;           // write index in out_
  long long outBase_ = 0;    // output offset of out_[0] (negative before the first flush)
  long long flushed_ = 0;
  int outSize_ = 0;
  RvCodecCallback read_;
  RvCodecCallback write_;
  RvCodecProgress progress_;
};

inline bool TessaryDecode::CreateBuffer() {
  try {
    in_.assign(kInBufSize + kSlack, 0);
    out_.assign(kOutCap + kSlack, 0);
  } catch (const std::bad_alloc&) {
    ReleaseBuffer();
    return false;
  }
  return true;
}

inline void TessaryDecode::ReleaseBuffer() {
  in_.clear();
  in_.shrink_to_fit();
  out_.clear();
  out_.shrink_to_fit();
}

inline bool TessaryDecode::Initialize() {
  if (!CreateBuffer()) return false;
  inPos_ = 0;
  inEnd_ = 0;
  readTotal_ = 0;
  outPos_ = kHistory;
  outBase_ = -kHistory;
  flushed_ = 0;
  outSize_ = 0;
  return true;
}

inline void TessaryDecode::Finish() {
  ReleaseBuffer();
}

inline void TessaryDecode::ReadInBuffer() {
  const int keep = inEnd_ - inPos_;
  std::memmove(in_.data(), in_.data() + inPos_, keep);
  inPos_ = 0;
  inEnd_ = keep;
  const int n = static_cast<int>(std::min<long long>(kStep, srcSize_ - readTotal_));
  if (read_(in_.data() + keep, n) != n) Fail("RvTessaryDecode : ReadBuffer Error");
  inEnd_ += n;
  readTotal_ += n;
}

inline void TessaryDecode::WriteOutBuffer(bool keepHistory) {
  const int start = static_cast<int>(flushed_ - outBase_);
  const int n = outPos_ - start;
  if (n > 0) {
    if (write_(out_.data() + start, n) != n) Fail("RvTessaryDecode : WriteBuffer Error");
    flushed_ += n;
  }
  if (keepHistory && outPos_ > kHistory) {
    // Distances reach at most 1535 back: the last 1536 bytes are enough.
    std::memmove(out_.data(), out_.data() + outPos_ - kHistory, kHistory);
    outBase_ += outPos_ - kHistory;
    outPos_ = kHistory;
  }
}

inline void TessaryDecode::ProgressCallback() {
  if (!progress_.IsValid()) return;
  const long long consumed = readTotal_ - (inEnd_ - inPos_);
  progress_(srcSize_ <= 0 ? 100 : static_cast<int>(consumed * 100 / srcSize_));
}

// A match copied byte by byte, in pieces with a flush between them when it
// does not fit the room left in the output buffer.
inline void TessaryDecode::CopyLongMatch(int length, int distance) {
  while (length > 0) {
    if (outPos_ == kOutCap) WriteOutBuffer(true);
    const int n = std::min(length, kOutCap - outPos_);
    unsigned char* d = out_.data() + outPos_;
    for (int k = 0; k < n; ++k) d[k] = d[k - distance];
    outPos_ += n;
    length -= n;
  }
}


// One group near the end of the input, where it may be cut short: every
// field is checked against the input left before it is read.
inline TessaryDecode::Step TessaryDecode::DecodeChecked() {
  unsigned char* const ob = out_.data();
  const unsigned char* const ib = in_.data();
  const unsigned char* ip = ib + inPos_;
  const unsigned char* const iend = ib + inEnd_;
  auto missing = [&](int k) { return iend - ip < k; };
  auto produced = [&] { return outBase_ + outPos_; };

  Step step = Step::kGoOn;
  if (missing(4)) {
    step = Step::kFailed;
  } else {
    std::uint32_t flags = RvGetLE32(ip);
    ip += 4;
    for (int token = 0; token < 32 && step == Step::kGoOn; ++token, flags <<= 1) {
      if (flags & 0x80000000u) {
        if (missing(1)) {
          step = Step::kFailed;
          break;
        }
        const unsigned t = *ip++;
        const unsigned lengthCode = t >> 4;
        const unsigned distanceCode = t & 15;
        const int lengthBytes = lengthCode == 15 ? 2 : lengthCode == 14 ? 1 : 0;
        const int distanceBytes = distanceCode >= 10 ? 1 : 0;
        if (missing(lengthBytes + distanceBytes)) {
          step = Step::kFailed;
          break;
        }
        const int length = lengthBytes == 2   ? RvGetLE16(ip)
                           : lengthBytes == 1 ? *ip
                                              : static_cast<int>(lengthCode) + 1;
        ip += lengthBytes;
        const int distance = distanceBytes ? static_cast<int>(distanceCode - 10) * 256 + *ip
                                           : static_cast<int>(distanceCode) + 1;
        ip += distanceBytes;
        if (distance == 0 || distance > produced() || length > dstSize_ - produced()) {
          step = Step::kFailed;
          break;
        }
        CopyLongMatch(length, distance);
      } else {
        if (missing(1)) {
          step = Step::kFailed;
          break;
        }
        if (outPos_ == kOutCap) WriteOutBuffer(true);
        ob[outPos_++] = *ip++;
      }
      if (produced() == dstSize_) step = Step::kDone;
    }
  }
  inPos_ = static_cast<int>(ip - ib);
  return step;
}

// The fast path, while whole groups are in the input buffer: each step is
// a run of literals (possibly empty, copied in one wide piece) followed by
// a match, so the token kinds cost no branch of their own. Groups go on
// until the input runs low or the output has grown past a flush.
inline TessaryDecode::Step TessaryDecode::DecodeFast() {
  unsigned char* const ob = out_.data();
  const unsigned char* const ib = in_.data();
  const unsigned char* ip = ib + inPos_;
  const unsigned char* const iend = ib + inEnd_;
  unsigned char* op = ob + outPos_;
  unsigned char* const flushAt = ob + kHistory + kStep;

  unsigned char* stop;       // the buffer's end, or the expected end when that comes first
  unsigned char* end;        // the expected end, or null when it lies beyond the buffer
  const unsigned char* low;  // the first byte a distance may reach
  auto limits = [&] {
    const long long toEnd = static_cast<long long>(dstSize_) - outBase_;
    stop = ob + (toEnd <= kOutCap ? toEnd : kOutCap);
    end = toEnd <= kOutCap ? stop : nullptr;
    low = ob + (outBase_ < 0 ? -outBase_ : 0);
  };
  limits();

  Step step = Step::kGoOn;
  do {
    std::uint32_t flags = RvGetLE32(ip);
    ip += 4;
    int left = 32;
    for (;;) {
      int run = std::countl_zero(flags);  // 32 when no match is left
      if (run > left) run = left;
      if (run > stop - op) {
        if (end != nullptr) {
          run = static_cast<int>(end - op);
        } else {
          outPos_ = static_cast<int>(op - ob);
          WriteOutBuffer(true);
          op = ob + outPos_;
          limits();
        }
      }
      // The group's bytes are all here, and both buffers have slack.
      std::memcpy(op, ip, 16);
      std::memcpy(op + 16, ip + 16, 16);
      op += run;
      ip += run;
      left -= run;
      flags = static_cast<std::uint32_t>(static_cast<std::uint64_t>(flags) << run);
      if (op == end) {
        step = Step::kDone;
        break;
      }
      if (left == 0) break;

      // A match: read the extra bytes as one word and pick from it.
      const unsigned t = ip[0];
      const unsigned lengthCode = t >> 4;
      const unsigned distanceCode = t & 15;
      std::uint32_t extra = RvGetLE32(ip + 1);
      const int lengthBytes = lengthCode >= 14 ? static_cast<int>(lengthCode) - 13 : 0;
      const std::uint32_t lengthMask = lengthCode == 15 ? 0xFFFFu : 0xFFu;
      const int length =
          lengthCode < 14 ? static_cast<int>(lengthCode) + 1 : static_cast<int>(extra & lengthMask);
      extra >>= 8 * lengthBytes;
      const int distanceBytes = distanceCode >= 10 ? 1 : 0;
      const int distance =
          distanceBytes ? static_cast<int>(distanceCode - 10) * 256 + static_cast<int>(extra & 0xFF)
                        : static_cast<int>(distanceCode) + 1;
      ip += 1 + lengthBytes + distanceBytes;
      // Data the encoder never writes: a distance of 0 or before the first
      // output byte, or a match past the expected size.
      if (static_cast<unsigned>(distance - 1) >= static_cast<unsigned>(op - low)) {
        step = Step::kFailed;
        break;
      }
      if (length > stop - op) {
        const long long remain = dstSize_ - (outBase_ + (op - ob));
        if (end != nullptr || length > remain) {
          step = Step::kFailed;
          break;
        }
        outPos_ = static_cast<int>(op - ob);
        CopyLongMatch(length, distance);
        op = ob + outPos_;
        limits();
      } else {
        const unsigned char* s = op - distance;
        if (length <= 8 && distance >= 8) {
          // Short matches, the most common, in one 8-byte piece: a narrow
          // load is less likely to straddle the stores just made.
          std::memcpy(op, s, 8);
        } else if (distance >= 16) {
          // 16 bytes at a time, up to 15 past the end into the slack.
          std::memcpy(op, s, 16);
          for (int k = 16; k < length; k += 16) std::memcpy(op + k, s + k, 16);
        } else {
          CopyNear(op, distance, length);
        }
        op += length;
      }
      flags <<= 1;
      if (op == end) {
        step = Step::kDone;
        break;
      }
      if (--left == 0) break;
    }
  } while (step == Step::kGoOn && iend - ip >= kGroupMax && op <= flushAt);
  inPos_ = static_cast<int>(ip - ib);
  outPos_ = static_cast<int>(op - ob);
  return step;
}

inline bool TessaryDecode::Decode(int srcSize, int dstSize, RvCodecCallback read, RvCodecCallback write,
                             RvCodecProgress progress) {
  if (srcSize == 0) {
    // Empty input yields nothing: right only when nothing is expected.
    outSize_ = 0;
    return dstSize == 0;
  }
  if (busy_ || srcSize < 0 || dstSize < 0) return false;
  if (dstSize == 0) {
    outSize_ = 0;
    return true;
  }
  busy_ = true;
  success_ = false;
  outPos_ = kHistory;
  outBase_ = -kHistory;
  srcSize_ = srcSize;
  dstSize_ = dstSize;
  read_ = read;
  write_ = write;
  progress_ = progress;
  try {
    if (Initialize()) {
      bool first = true;
      for (;;) {
        if (inEnd_ - inPos_ < kLookAhead && readTotal_ < srcSize_) {
          ReadInBuffer();
          if (!first) ProgressCallback();
          first = false;
        }
        if (outPos_ - kHistory > kStep) WriteOutBuffer(true);
        const Step step = inEnd_ - inPos_ >= kGroupMax ? DecodeFast() : DecodeChecked();
        if (step == Step::kDone) {
          WriteOutBuffer(false);
          success_ = true;
          ProgressCallback();
          break;
        }
        if (step == Step::kFailed) {
          WriteOutBuffer(false);  // what was decoded before the fault
          break;
        }
      }
    }
  } catch (...) {
    success_ = false;
  }
  outSize_ = success_ ? dstSize_ : static_cast<int>(outBase_ + outPos_);
  Finish();
  busy_ = false;
  return success_;
}

// ---------------------------------------------------------------- Pavolin

namespace pavolin_detail {

inline constexpr int kHeader = 4;
inline constexpr int kRecordBuffer = 65540;

}  // namespace pavolin_detail

using namespace pavolin_detail;

class PavolinDecode {
 public:
  PavolinDecode() = default;
  ~PavolinDecode() { ReleaseBuffer(); }
  PavolinDecode(const PavolinDecode&) = delete;
  PavolinDecode& operator=(const PavolinDecode&) = delete;

  // Decodes the records in srcSize bytes into exactly dstSize bytes (the
  // block that passes dstSize is cut). False when the input ends first, is
  // empty while output is expected, or holds a record that no encoder
  // writes: one larger than the input left, a block length of 0 or above
  // 32768, a range coding that does not give n + 2 bytes, a primary index
  // not below n. The output up to the failing block stays written.
  bool Decode(int srcSize, int dstSize, RvCodecCallback read, RvCodecCallback write,
              RvCodecProgress progress);
  int OutSize() const { return outSize_; }

  static constexpr int kMaxBlock = 32768;

 private:
  bool CreateBuffer();
  void ReleaseBuffer();
  bool Initialize();
  void Finish();
  void ReadInBuffer();
  void WriteOutBuffer(int length);
  void ProgressCallback();

  bool busy_ = false;
  bool success_ = false;
  int srcSize_ = 0;
  int dstSize_ = 0;
  std::vector<unsigned char> record_;
  std::vector<unsigned char> work_;
  std::vector<unsigned char> out_;
  int consumed_ = 0;
  int written_ = 0;
  int recordSize_ = 0;
  int n_ = 0;
  BWTDecode bwt_;
  MTFDecode mtf_;
  RangeDecode range_;
  int outSize_ = 0;
  RvCodecCallback read_;
  RvCodecCallback write_;
  RvCodecProgress progress_;
};

inline bool PavolinDecode::CreateBuffer() {
  try {
    record_.assign(kRecordBuffer, 0);
    work_.assign(kMaxBlock + 2, 0);
    out_.assign(kMaxBlock, 0);
  } catch (const std::bad_alloc&) {
    ReleaseBuffer();
    return false;
  }
  if (!bwt_.Create(kMaxBlock) || !range_.Create()) {
    ReleaseBuffer();
    return false;
  }
  return true;
}

inline void PavolinDecode::ReleaseBuffer() {
  for (auto* v : {&record_, &work_, &out_}) {
    v->clear();
    v->shrink_to_fit();
  }
  bwt_.Release();
  range_.Release();
}

inline bool PavolinDecode::Initialize() {
  if (!CreateBuffer()) return false;
  mtf_.Initialize();
  consumed_ = 0;
  written_ = 0;
  recordSize_ = 0;
  n_ = 0;
  outSize_ = 0;
  return true;
}

inline void PavolinDecode::Finish() {
  ReleaseBuffer();
}

// Reads one record. Only what the input still holds is read: a record that
// claims more, or less than a header and a payload, is damage.
inline void PavolinDecode::ReadInBuffer() {
  const int left = srcSize_ - consumed_;
  if (left < kHeader + 2) Fail("RvPavolinDecode : ReadBuffer Error");
  if (read_(record_.data(), 2) != 2) Fail("RvPavolinDecode : ReadBuffer Error");
  recordSize_ = RvGetLE16(record_.data());
  if (recordSize_ < kHeader + 2 || recordSize_ > left) Fail("RvPavolinDecode : ReadBuffer Error");
  const int rest = recordSize_ - 2;
  if (read_(record_.data() + 2, rest) != rest) Fail("RvPavolinDecode : ReadBuffer Error");
  consumed_ += recordSize_;
}

inline void PavolinDecode::WriteOutBuffer(int length) {
  if (length > 0 && write_(out_.data(), length) != length)
    Fail("RvPavolinDecode : WriteBuffer Error");
}

inline void PavolinDecode::ProgressCallback() {
  if (!progress_.IsValid()) return;
  progress_(srcSize_ <= 0 ? 100 : static_cast<int>(consumed_ * 100LL / srcSize_));
}

inline bool PavolinDecode::Decode(int srcSize, int dstSize, RvCodecCallback read, RvCodecCallback write,
                             RvCodecProgress progress) {
  if (srcSize == 0) {
    // Empty input yields nothing: right only when nothing is expected.
    outSize_ = 0;
    return dstSize == 0;
  }
  if (busy_ || srcSize < 0 || dstSize < 0) return false;
  if (dstSize == 0) {
    outSize_ = 0;
    return true;
  }
  busy_ = true;
  success_ = false;
  written_ = 0;
  srcSize_ = srcSize;
  dstSize_ = dstSize;
  read_ = read;
  write_ = write;
  progress_ = progress;
  try {
    if (Initialize()) {
      while (consumed_ < srcSize_) {
        ReadInBuffer();
        n_ = RvGetLE16(record_.data() + 2);
        if (n_ == 0 || n_ > kMaxBlock) break;
        const int m = n_ + 2;
        const unsigned char* payload = record_.data() + kHeader;
        if (recordSize_ == m + kHeader) {
          std::memcpy(work_.data(), payload, m);
          if (!range_.Reset()) break;
          if (!mtf_.Decode(work_.data(), m)) break;
        } else {
          // Range decoding and move-to-front in one pass: two independent
          // chains of work that the processor overlaps.
          unsigned char* work = work_.data();
          if (!range_.DecodeTo(payload, recordSize_ - kHeader, m,
                               [this, work](int k, int p) { work[k] = mtf_.DecodeOne(p); }) ||
              range_.OutSize() != m) {
            // A coding that ends early leaves part of the block unknown.
            break;
          }
        }
        if (!bwt_.Decode(work_.data(), out_.data(), m)) break;
        const int length = std::min(n_, dstSize_ - written_);
        WriteOutBuffer(length);
        written_ += length;
        outSize_ = written_;
        ProgressCallback();
        if (written_ == dstSize_) {
          success_ = true;
          break;
        }
      }
    }
  } catch (...) {
    success_ = false;
  }
  outSize_ = written_;
  Finish();
  busy_ = false;
  return success_;
}

}  // namespace codecref
