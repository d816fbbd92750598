// Order-0 range coder over byte strings in memory, with a quasi-static
// adaptive frequency model: the back end of the Pavolin block codec and the
// coder of the save files. Carry-less, 32-bit code values, byte output.
//
// Encoded layout: the coder's bytes for the input and an end symbol, the
// flush, then the low 24 bits of the coder's byte count (most significant
// first). The first byte is always 0. There is no length field: the caller
// keeps the uncompressed length.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace rv_range_detail {
inline constexpr int kEndSymbol = 256;
inline constexpr int kLgTotal = 12;
inline constexpr std::uint32_t kTotal = 1u << kLgTotal;
inline constexpr std::uint32_t kTop = 1u << 31;
inline constexpr std::uint32_t kBottom = kTop >> 8;
inline constexpr int kExtraBits = 7;
}  // namespace rv_range_detail

// Frequencies of n symbols that total 2^lg_totf, kept as cumulative counts
// and rebuilt (halved, plus what the updates since added) at growing
// intervals, so the model adapts quickly at first and then settles.
class RvQSModel {
 public:
  RvQSModel() = default;

  // A fresh model of n symbols (2 to 257) totalling 2^lg_totf (at most
  // 2^12); compress 0 adds the decoder's symbol table. init holds the n
  // start frequencies (ignored unless they add up to the total). False when
  // the parameters are out of range or memory is short; the model is freed
  // then.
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
    if (lt_f < cf_[2]) return lt_f < cf_[1] ? 0 : 1;
    const std::uint32_t e = symbols_[lt_f];
    return e >> kSymFreqShift == 0 ? n_ - 1 : static_cast<int>(e & 0xFF);
  }
  void QSUpdate(int sym) {
    if (left_ <= 0) DoRescale();
    --left_;
    newf_[sym] = static_cast<std::uint16_t>(newf_[sym] + incr_);
  }

 private:
  friend class RvRangeDecode;  // its symbol loop keeps the model's counters in registers
  void DoRescale();

  // The decoder's symbol table, one entry per cumulative count below the
  // total: the symbol in the low 8 bits, its cumulative count from bit 8,
  // its frequency from bit 20. The last symbol, which may not fit the 8
  // bits, shows as frequency 0 (no other symbol has a frequency of 0).
  // Symbols 0 and 1, the decoder's by comparisons, have no entries: the
  // table is rebuilt at every rescale, and they cover most of it.
  static constexpr int kSymCumShift = 8;
  static constexpr int kSymFreqShift = 20;

  bool created_ = false;
  bool tableBuilt_ = false;  // the symbol table matches cf_
  int left_ = 0;
  int nextLeft_ = 0;
  int rescale_ = 0;
  int targetRescale_ = 0;
  int incr_ = 0;
  int n_ = 0;
  std::vector<std::uint16_t> cf_;
  std::vector<std::uint16_t> newf_;
  std::vector<std::uint32_t> symbols_;
};

class RvRangeEncode {
 public:
  RvRangeEncode() = default;
  ~RvRangeEncode() { Release(); }
  RvRangeEncode(const RvRangeEncode&) = delete;
  RvRangeEncode& operator=(const RvRangeEncode&) = delete;

  // Builds the model with the initial table; true when the model exists.
  bool Create();
  void Release();
  // A fresh model with the initial table.
  bool Reset();

  void StartEncoding(unsigned char start, unsigned initLength);
  void EncNormalize();
  void EncodeFreq(unsigned sy_f, unsigned lt_f, unsigned tot_f);
  void EncodeShift(unsigned sy_f, unsigned lt_f, unsigned shift);
  std::uint32_t DoneEncoding();

  // Codes srcLen bytes of src and the end symbol into dst. False (and
  // OutSize 0) when not created, busy, or the coding needs more than dstMax
  // bytes; what was written up to dstMax stays. The model is not reset: a
  // second Encode goes on from the frequencies the first one left.
  bool Encode(const unsigned char* src, unsigned char* dst, int srcLen, int dstMax);
  int OutSize() const { return outSize_; }

 private:
  void OutByte(unsigned b) {
    if (produced_ < dstMax_)
      dst_[produced_++] = static_cast<unsigned char>(b);
    else
      overflow_ = true;
  }

  bool busy_ = false;
  int outSize_ = 0;
  bool overflow_ = false;
  unsigned char* dst_ = nullptr;
  int produced_ = 0;
  int dstMax_ = 0;
  std::uint32_t low_ = 0;
  std::uint32_t range_ = 0;
  std::uint32_t help_ = 0;
  unsigned char buffer_ = 0;
  std::uint32_t byteCount_ = 0;
  RvQSModel model_;
};

class RvRangeDecode {
 public:
  RvRangeDecode() = default;
  ~RvRangeDecode() { Release(); }
  RvRangeDecode(const RvRangeDecode&) = delete;
  RvRangeDecode& operator=(const RvRangeDecode&) = delete;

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
  RvQSModel model_;
};

template <class Out>
bool RvRangeDecode::DecodeTo(const unsigned char* src, int srcLen, int dstMax, Out out) {
  using namespace rv_range_detail;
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
      // The symbol loop with the coder and model state in locals (the
      // output bytes could alias anything kept in memory). The two most
      // frequent symbols of move-to-front output, 0 and 1, are told apart
      // by comparing low with help times their bounds, which is what the
      // division and the table would find, without either; the others take
      // their symbol and counts from the table in one load.
      const std::uint16_t* const cf = model_.cf_.data();
      std::uint16_t* const newf = model_.newf_.data();
      const std::uint32_t* const symbols = model_.symbols_.data();
      std::uint32_t cf1 = cf[1];
      std::uint32_t cf2 = cf[2];
      int left = model_.left_;
      int incr = model_.incr_;
      unsigned newf0 = newf[0];  // the busiest count, kept in a register
      std::uint32_t low = low_;
      std::uint32_t range = range_;
      unsigned buffer = buffer_;
      const unsigned char* in = src_ + consumed_;
      const unsigned char* const inEnd = src_ + srcLen_;
      // Input that runs out ends the loop after the symbol in hand.
      int stop = dstMax;
      while (produced < stop) {
        if (range <= kBottom) {
          if (range == 0) throw std::logic_error("RvRangeDecode : Range Is Zero");
          do {
            low = (low << 8) | ((buffer << kExtraBits) & 0xFF);
            if (in < inEnd) {
              buffer = *in++;
            } else {
              buffer = 0;  // past the end: zeros, and the decode fails
              overflow_ = true;
              stop = produced + 1;
            }
            low |= buffer >> (8 - kExtraBits);
            range <<= 8;
          } while (range <= kBottom);
        }
        const std::uint32_t help = range >> kLgTotal;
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
          const std::uint32_t e = symbols[t];
          const std::uint32_t sy = e >> RvQSModel::kSymFreqShift;
          if (sy == 0) {
            // The end symbol, the only one without a frequency here.
            ended = true;
            help_ = help;
            break;
          }
          s = static_cast<int>(e & 0xFF);
          low -= help * ((e >> RvQSModel::kSymCumShift) & (kTotal - 1));
          range = help * sy;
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
      low_ = low;
      range_ = range;
      buffer_ = static_cast<unsigned char>(buffer);
      if (ended) {
        int sy_f;
        int lt_f;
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
