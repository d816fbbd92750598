#include "archive/Rvpavolin.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/Rvstd.h"

namespace {

constexpr int kHeader = 4;
constexpr int kRecordBuffer = 65540;  // any u16 record size

[[noreturn]] void Fail(const char* text) {
  throw std::runtime_error(text);
}

}  // namespace

// ---------------------------------------------------------------- encoders

bool RvPavolinBlockEncode::CreateBuffer() {
  try {
    in_.assign(blockSize_, 0);
    work_.assign(blockSize_ + 2, 0);
    record_.assign(kHeader + 2 * blockSize_, 0);
  } catch (const std::bad_alloc&) {
    ReleaseBuffer();
    return false;
  }
  if (!bwt_.Create() || !range_.Create()) {
    ReleaseBuffer();
    return false;
  }
  return true;
}

void RvPavolinBlockEncode::ReleaseBuffer() {
  for (auto* v : {&in_, &work_, &record_}) {
    v->clear();
    v->shrink_to_fit();
  }
  bwt_.Release();
  range_.Release();
}

bool RvPavolinBlockEncode::Initialize() {
  if (!CreateBuffer()) return false;
  mtf_.Initialize();
  consumed_ = 0;
  produced_ = 0;
  n_ = 0;
  recordSize_ = 0;
  outSize_ = 0;
  return true;
}

void RvPavolinBlockEncode::Finish() {
  ReleaseBuffer();
}

void RvPavolinBlockEncode::ReadInBuffer() {
  n_ = std::min(blockSize_, srcSize_ - consumed_);
  if (read_(in_.data(), n_) != n_) Fail(readError_);
  consumed_ += n_;
}

void RvPavolinBlockEncode::WriteOutBuffer() {
  if (write_(record_.data(), recordSize_) != recordSize_) Fail(writeError_);
  outSize_ += recordSize_;
}

void RvPavolinBlockEncode::ProgressCallback() {
  if (!progress_.IsValid()) return;
  progress_(srcSize_ <= 0 ? 100 : static_cast<int>(consumed_ * 100LL / srcSize_));
}

bool RvPavolinBlockEncode::Encode(int srcSize, int dstMax, RvCodecCallback read,
                                  RvCodecCallback write, RvCodecProgress progress) {
  if (srcSize == 0) {
    outSize_ = 0;
    return true;
  }
  if (busy_ || srcSize < 0) return false;
  busy_ = true;
  success_ = false;
  srcSize_ = srcSize;
  dstMax_ = dstMax;
  read_ = read;
  write_ = write;
  progress_ = progress;
  try {
    if (Initialize()) {
      for (;;) {
        ReadInBuffer();
        const int m = n_ + 2;
        if (!bwt_.Encode(in_.data(), work_.data(), n_) || !mtf_.Encode(work_.data(), m)) break;
        unsigned char* payload = record_.data() + kHeader;
        if (range_.Encode(work_.data(), payload, m, 2 * blockSize_) && range_.OutSize() < m) {
          recordSize_ = range_.OutSize() + kHeader;
        } else {
          // Not smaller coded: stored raw, and both sides restart the model.
          std::memcpy(payload, work_.data(), m);
          recordSize_ = m + kHeader;
          if (!range_.Reset()) break;
        }
        RvPutLE16(record_.data(), static_cast<unsigned short>(recordSize_));
        RvPutLE16(record_.data() + 2, static_cast<unsigned short>(n_));
        produced_ += recordSize_;
        if (produced_ > dstMax_) break;
        WriteOutBuffer();
        ProgressCallback();
        if (consumed_ == srcSize_) {
          success_ = true;
          break;
        }
      }
    }
  } catch (...) {
    success_ = false;
  }
  Finish();
  busy_ = false;
  return success_;
}

// ---------------------------------------------------------------- decoder

bool RvPavolinDecode::CreateBuffer() {
  try {
    record_.assign(kRecordBuffer, 0);
    work_.assign(2 * (kMaxBlock + 2), 0);
    out_.assign(2 * kMaxBlock, 0);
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

void RvPavolinDecode::ReleaseBuffer() {
  for (auto* v : {&record_, &work_, &out_}) {
    v->clear();
    v->shrink_to_fit();
  }
  bwt_.Release();
  range_.Release();
}

bool RvPavolinDecode::Initialize() {
  if (!CreateBuffer()) return false;
  mtf_.Initialize();
  consumed_ = 0;
  written_ = 0;
  recordSize_ = 0;
  n_ = 0;
  outSize_ = 0;
  return true;
}

void RvPavolinDecode::Finish() {
  ReleaseBuffer();
}

// Reads one record. Only what the input still holds is read: a record that
// claims more, or less than a header and a payload, is damage.
void RvPavolinDecode::ReadInBuffer() {
  const int left = srcSize_ - consumed_;
  if (left < kHeader + 2) Fail("RvPavolinDecode : ReadBuffer Error");
  if (read_(record_.data(), 2) != 2) Fail("RvPavolinDecode : ReadBuffer Error");
  recordSize_ = RvGetLE16(record_.data());
  if (recordSize_ < kHeader + 2 || recordSize_ > left) Fail("RvPavolinDecode : ReadBuffer Error");
  const int rest = recordSize_ - 2;
  if (read_(record_.data() + 2, rest) != rest) Fail("RvPavolinDecode : ReadBuffer Error");
  consumed_ += recordSize_;
}

// Range decoding and move-to-front in one pass: two independent chains of
// work that the processor overlaps.
template <class Stepper>
bool RvPavolinDecode::DecodeCodedWith(const unsigned char* payload, int size, unsigned char* work,
                                      int m) {
  Stepper mtf(mtf_);
  return range_.DecodeTo(payload, size, m, [&mtf, work](int k, int p) { work[k] = mtf.Next(p); });
}

bool RvPavolinDecode::DecodeCoded(const unsigned char* payload, int size, unsigned char* work,
                                  int m) {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
  if (RvMTFDecode::HasShuffle()) {
    return DecodeCodedWith<RvMTFDecode::ShuffleStepper<RvMTFDecode::Far::kSteady>>(payload, size,
                                                                                   work, m);
  }
#endif
  return DecodeCodedWith<RvMTFDecode::Stepper<RvMTFDecode::Far::kSteady>>(payload, size, work, m);
}

void RvPavolinDecode::WriteOutBuffer(const unsigned char* out, int length) {
  if (length > 0 && write_(const_cast<unsigned char*>(out), length) != length)
    Fail("RvPavolinDecode : WriteBuffer Error");
}

void RvPavolinDecode::ProgressCallback(int consumed) {
  if (!progress_.IsValid()) return;
  progress_(srcSize_ <= 0 ? 100 : static_cast<int>(consumed * 100LL / srcSize_));
}

// Reads the next record and undoes its range coding and move-to-front into
// the slot's work buffer. False for a record no encoder writes or a coding
// that does not give its block.
bool RvPavolinDecode::TakeRecord(int slot) {
  ReadInBuffer();
  n_ = RvGetLE16(record_.data() + 2);
  if (n_ == 0 || n_ > kMaxBlock) return false;
  const int m = n_ + 2;
  unsigned char* const work = Work(slot);
  const unsigned char* payload = record_.data() + kHeader;
  if (recordSize_ == m + kHeader) {
    std::memcpy(work, payload, m);
    if (!range_.Reset() || !mtf_.Decode(work, m)) return false;
  } else if (!DecodeCoded(payload, recordSize_ - kHeader, work, m) || range_.OutSize() != m) {
    return false;  // a coding that ends early leaves part of the block unknown
  }
  slots_[slot] = {n_, consumed_};
  return true;
}

// Hands out a sorted-back block, as much of it as dstSize leaves room for.
void RvPavolinDecode::PutBlock(int slot) {
  const int length = std::min(slots_[slot].n, dstSize_ - written_);
  WriteOutBuffer(Out(slot), length);
  written_ += length;
  outSize_ = written_;
  ProgressCallback(slots_[slot].consumed);
  if (written_ == dstSize_) success_ = true;
}

bool RvPavolinDecode::SortAndPut(int slot) {
  if (!bwt_.Decode(Work(slot), Out(slot), slots_[slot].n + 2)) return false;
  PutBlock(slot);
  return true;
}

bool RvPavolinDecode::Decode(int srcSize, int dstSize, RvCodecCallback read, RvCodecCallback write,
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
      // Blocks are sorted back two at a time where they can be (see
      // RvBWTDecode::DecodePair): a block that does not end the output
      // waits in slot 0 for the next record's. Whatever happens to the
      // next record, the waiting block's output comes first, as it would
      // one block at a time.
      bool waiting = false;
      while (consumed_ < srcSize_) {
        const int slot = waiting ? 1 : 0;
        bool taken;
        try {
          taken = TakeRecord(slot);
        } catch (...) {
          if (waiting) SortAndPut(0);
          throw;
        }
        if (!taken) {
          if (waiting) SortAndPut(0);
          break;
        }
        if (!waiting) {
          if (written_ + slots_[0].n < dstSize_ && consumed_ < srcSize_) {
            waiting = true;
            continue;
          }
          if (!SortAndPut(0) || success_) break;
          continue;
        }
        waiting = false;
        bool ok0;
        bool ok1;
        bwt_.DecodePair(Work(0), Out(0), slots_[0].n + 2, ok0, Work(1), Out(1),
                        slots_[1].n + 2, ok1);
        if (!ok0) break;
        PutBlock(0);
        if (!ok1) break;
        PutBlock(1);
        if (success_) break;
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
