#include "archive/Rvrange.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using namespace rv_range_detail;

constexpr int kSymbols = 257;  // the byte values and the end symbol
constexpr int kTargetRescale = 2000;
constexpr int kShiftBits = 23;
constexpr int kSymbolSlack = 8;  // the decoder's table is filled eight entries at a time

inline void FillPiece(std::uint32_t* p, std::uint32_t e) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi32(static_cast<int>(e));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), v);
#else
  std::fill(p, p + kSymbolSlack, e);
#endif
}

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
constexpr InitialTable kInitial;

constexpr int SumOf(const InitialTable& t) {
  int sum = 0;
  for (int f : t.freq) sum += f;
  return sum;
}
static_assert(SumOf(kInitial) == static_cast<int>(kTotal));

}  // namespace

bool RvQSModel::InitQSModel(int n, int lg_totf, int compress, const int* init, int rescale) {
  DeleteQSModel();
  if (n < 2 || n > 257 || lg_totf < 1 || lg_totf > 12 || rescale < 1) return false;
  try {
    cf_.assign(n + 1, 0);
    newf_.assign(n + 1, 0);
    if (compress == 0) symbols_.assign((std::size_t{1} << lg_totf) + kSymbolSlack, 0);
  } catch (const std::bad_alloc&) {
    DeleteQSModel();
    return false;
  }
  n_ = n;
  tableBuilt_ = false;
  targetRescale_ = rescale;
  cf_[n] = static_cast<std::uint16_t>(1u << lg_totf);
  created_ = true;
  ResetQSModel(init);
  return true;
}

void RvQSModel::ResetQSModel(const int* init) {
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

void RvQSModel::DeleteQSModel() {
  cf_.clear();
  cf_.shrink_to_fit();
  newf_.clear();
  newf_.shrink_to_fit();
  symbols_.clear();
  symbols_.shrink_to_fit();
  created_ = false;
  tableBuilt_ = false;
  left_ = nextLeft_ = rescale_ = incr_ = n_ = 0;
}

void RvQSModel::DoRescale() {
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
  // Symbols from `kept` up keep their cumulative counts, and so their
  // entries in the decoder's table: the rarely seen top of the alphabet,
  // the whole of it but the first few in a run of one value.
  int kept = n_;
  bool same = tableBuilt_;
  for (int i = n_ - 1; i > 0; --i) {
    int f = newf_[i];
    cf -= f;
    if (same && cf_[i] == cf)
      kept = i;
    else
      same = false;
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
  if (!symbols_.empty() && kept > 2) {
    // In increasing order, each symbol's entries in pieces of eight, the
    // first written whatever the frequency (most are small): a piece that
    // runs past a symbol's end is overwritten by the next symbol, or falls
    // into the slack after the last. The kept symbols' first entries, where
    // the last piece may run, are put back after.
    std::uint32_t* table = symbols_.data();
    std::uint32_t keep[kSymbolSlack];
    std::uint32_t* const keptAt = table + cf_[kept];
    std::copy(keptAt, keptAt + kSymbolSlack, keep);
    for (int i = 2; i < kept; ++i) {
      const std::uint32_t lt = cf_[i];
      const std::uint32_t sy = cf_[i + 1] - lt;
      const std::uint32_t e = static_cast<std::uint32_t>(i & 0xFF) | lt << kSymCumShift |
                              (i == n_ - 1 ? 0 : sy) << kSymFreqShift;
      std::uint32_t* p = table + lt;
      FillPiece(p, e);
      for (std::uint32_t k = kSymbolSlack; k < sy; k += kSymbolSlack) FillPiece(p + k, e);
    }
    std::copy(keep, keep + kSymbolSlack, keptAt);
    tableBuilt_ = true;
  }
}

// ---------------------------------------------------------------- encoder

bool RvRangeEncode::Create() {
  if (!model_.IsCreated()) model_.InitQSModel(kSymbols, kLgTotal, 1, kInitial.freq, kTargetRescale);
  return model_.IsCreated();
}

void RvRangeEncode::Release() {
  model_.DeleteQSModel();
}

bool RvRangeEncode::Reset() {
  Release();
  return Create();
}

void RvRangeEncode::StartEncoding(unsigned char start, unsigned initLength) {
  low_ = 0;
  range_ = kTop;
  buffer_ = start;
  help_ = 0;
  byteCount_ = initLength;
}

void RvRangeEncode::EncNormalize() {
  if (range_ == 0) throw std::logic_error("RvRangeEncode : Range Is Zero");
  while (range_ <= kBottom) {
    if (low_ < (0xFFu << kShiftBits)) {
      // No carry can reach the held byte any more.
      OutByte(buffer_);
      for (; help_ != 0; --help_) OutByte(0xFF);
      buffer_ = static_cast<unsigned char>(low_ >> kShiftBits);
    } else if (low_ & kTop) {
      // The carry arrived.
      OutByte(buffer_ + 1u);
      for (; help_ != 0; --help_) OutByte(0x00);
      buffer_ = static_cast<unsigned char>(low_ >> kShiftBits);
    } else {
      ++help_;  // a 0xFF that a later carry may still turn into 0x00
    }
    range_ <<= 8;
    low_ = (low_ << 8) & (kTop - 1);
    ++byteCount_;
  }
}

void RvRangeEncode::EncodeFreq(unsigned sy_f, unsigned lt_f, unsigned tot_f) {
  EncNormalize();
  std::uint32_t r = range_ / tot_f;
  std::uint32_t tmp = r * lt_f;
  low_ += tmp;
  if (lt_f + sy_f < tot_f)
    range_ = r * sy_f;
  else
    range_ -= tmp;
}

void RvRangeEncode::EncodeShift(unsigned sy_f, unsigned lt_f, unsigned shift) {
  EncNormalize();
  std::uint32_t r = range_ >> shift;
  std::uint32_t tmp = r * lt_f;
  low_ += tmp;
  if ((lt_f + sy_f) >> shift)
    range_ -= tmp;
  else
    range_ = r * sy_f;
}

std::uint32_t RvRangeEncode::DoneEncoding() {
  EncNormalize();
  byteCount_ += 5;
  std::uint32_t t = low_ >> kShiftBits;
  if ((low_ & (kBottom - 1)) >= (byteCount_ >> 1)) ++t;
  if (t > 0xFF) {
    OutByte(buffer_ + 1u);
    for (; help_ != 0; --help_) OutByte(0x00);
  } else {
    OutByte(buffer_);
    for (; help_ != 0; --help_) OutByte(0xFF);
  }
  OutByte(t & 0xFF);
  OutByte((byteCount_ >> 16) & 0xFF);
  OutByte((byteCount_ >> 8) & 0xFF);
  OutByte(byteCount_ & 0xFF);
  return byteCount_;
}

bool RvRangeEncode::Encode(const unsigned char* src, unsigned char* dst, int srcLen, int dstMax) {
  if (srcLen < 1) {
    outSize_ = 0;
    return true;
  }
  if (!model_.IsCreated() || busy_) return false;
  busy_ = true;
  outSize_ = 0;
  dst_ = dst;
  produced_ = 0;
  dstMax_ = dstMax > 0 ? dstMax : 0;
  overflow_ = false;
  bool ok = false;
  try {
    StartEncoding(0, 0);
    int sy_f;
    int lt_f;
    for (int i = 0; i < srcLen && !overflow_; ++i) {
      model_.QSGetFreq(src[i], &sy_f, &lt_f);
      EncodeShift(sy_f, lt_f, kLgTotal);
      model_.QSUpdate(src[i]);
    }
    // The end symbol is not counted into the model.
    model_.QSGetFreq(kEndSymbol, &sy_f, &lt_f);
    EncodeShift(sy_f, lt_f, kLgTotal);
    DoneEncoding();
    ok = !overflow_;
  } catch (const std::exception&) {
    ok = false;
  }
  outSize_ = ok ? produced_ : 0;
  busy_ = false;
  return ok;
}

// ---------------------------------------------------------------- decoder

bool RvRangeDecode::Create() {
  if (!model_.IsCreated()) model_.InitQSModel(kSymbols, kLgTotal, 0, kInitial.freq, kTargetRescale);
  return model_.IsCreated();
}

void RvRangeDecode::Release() {
  model_.DeleteQSModel();
}

bool RvRangeDecode::Reset() {
  Release();
  return Create();
}

int RvRangeDecode::StartDecoding() {
  if (srcLen_ - consumed_ < 2) return -1;
  int start = InByte();
  buffer_ = static_cast<unsigned char>(InByte());
  low_ = buffer_ >> (8 - kExtraBits);
  range_ = 1u << kExtraBits;
  return start;
}

void RvRangeDecode::DecNormalize() {
  if (range_ == 0) throw std::logic_error("RvRangeDecode : Range Is Zero");
  while (range_ <= kBottom) {
    low_ = (low_ << 8) | ((static_cast<std::uint32_t>(buffer_) << kExtraBits) & 0xFF);
    buffer_ = static_cast<unsigned char>(InByte());
    low_ |= buffer_ >> (8 - kExtraBits);
    range_ <<= 8;
  }
}

std::uint32_t RvRangeDecode::DecodeCulFreq(unsigned tot_f) {
  DecNormalize();
  help_ = range_ / tot_f;
  std::uint32_t t = low_ / help_;
  return t >= tot_f ? tot_f - 1 : t;
}

std::uint32_t RvRangeDecode::DecodeCulShift(unsigned shift) {
  DecNormalize();
  help_ = range_ >> shift;
  std::uint32_t t = low_ / help_;
  return (t >> shift) ? (1u << shift) - 1 : t;
}

void RvRangeDecode::DecodeUpdate(unsigned sy_f, unsigned lt_f, unsigned tot_f) {
  std::uint32_t tmp = help_ * lt_f;
  low_ -= tmp;
  if (lt_f + sy_f < tot_f)
    range_ = help_ * sy_f;
  else
    range_ -= tmp;
}

unsigned char RvRangeDecode::DecodeByte() {
  std::uint32_t t = DecodeCulShift(8);
  DecodeUpdate(1, t, 256);
  return static_cast<unsigned char>(t);
}

unsigned short RvRangeDecode::DecodeShort() {
  std::uint32_t t = DecodeCulShift(16);
  DecodeUpdate(1, t, 65536);
  return static_cast<unsigned short>(t);
}

void RvRangeDecode::DoneDecoding() {
  DecNormalize();
}
