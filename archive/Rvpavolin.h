// Pavolin: the archive's strong codec. Input is cut into blocks; each block
// is block-sorted, moved to front and range-coded into one record:
//   u16 record size S (the 4 header bytes included), u16 block length n,
//   payload: the n + 2 move-to-front bytes themselves when S = n + 6 (a raw
//   record), else their range coding.
// The move-to-front order and the range coder's model run through the whole
// stream; the model restarts from its initial table after every raw record.
// Three encoders differ only in block size; one decoder reads them all. The
// entries follow the codec contract of Rvtessary.h.
#pragma once

#include <vector>

#include "archive/Rvbwt.h"
#include "archive/Rvrange.h"
#include "archive/Rvtessary.h"

class RvPavolinBlockEncode {
 public:
  RvPavolinBlockEncode(const RvPavolinBlockEncode&) = delete;
  RvPavolinBlockEncode& operator=(const RvPavolinBlockEncode&) = delete;
  virtual ~RvPavolinBlockEncode() { ReleaseBuffer(); }

  // Encodes srcSize bytes; false when the records would pass dstMax (a
  // record that does not fit is not written; earlier ones stay written).
  bool Encode(int srcSize, int dstMax, RvCodecCallback read, RvCodecCallback write,
              RvCodecProgress progress);
  int OutSize() const { return outSize_; }
  int BlockSize() const { return blockSize_; }

 protected:
  RvPavolinBlockEncode(int blockSize, const char* readError, const char* writeError)
      : blockSize_(blockSize), readError_(readError), writeError_(writeError) {}

 private:
  bool CreateBuffer();
  void ReleaseBuffer();
  bool Initialize();
  void Finish();
  void ReadInBuffer();
  void WriteOutBuffer();
  void ProgressCallback();

  const int blockSize_;
  const char* const readError_;
  const char* const writeError_;
  bool busy_ = false;
  bool success_ = false;
  int srcSize_ = 0;
  int dstMax_ = 0;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> work_;
  std::vector<unsigned char> record_;
  int consumed_ = 0;
  long long produced_ = 0;
  int n_ = 0;
  int recordSize_ = 0;
  int outSize_ = 0;
  RvBWTEncode bwt_;
  RvMTFEncode mtf_;
  RvRangeEncode range_;
  RvCodecCallback read_;
  RvCodecCallback write_;
  RvCodecProgress progress_;
};

// 32768-byte blocks.
class RvPavolinEncode : public RvPavolinBlockEncode {
 public:
  RvPavolinEncode()
      : RvPavolinBlockEncode(32768, "RvPavolinEncode : ReadBuffer Error",
                             "RvPavolinEncode : WriteBuffer Error") {}
};

// 8192-byte blocks.
class RvPavolinLEEncode : public RvPavolinBlockEncode {
 public:
  RvPavolinLEEncode()
      : RvPavolinBlockEncode(8192, "RvPavolinLEEncode : ReadBuffer Error",
                             "RvPavolinLEEncode : WriteBuffer Error") {}
};

// 1024-byte blocks.
class RvPavolinMiniEncode : public RvPavolinBlockEncode {
 public:
  RvPavolinMiniEncode()
      : RvPavolinBlockEncode(1024, "RvPavolinMiniEncode : ReadBuffer Error",
                             "RvPavolinMiniEncode : WriteBuffer Error") {}
};

class RvPavolinDecode {
 public:
  RvPavolinDecode() = default;
  ~RvPavolinDecode() { ReleaseBuffer(); }
  RvPavolinDecode(const RvPavolinDecode&) = delete;
  RvPavolinDecode& operator=(const RvPavolinDecode&) = delete;

  // Decodes the records in srcSize bytes into exactly dstSize bytes (the
  // block that passes dstSize is cut). False when the input ends first, is
  // empty while output is expected, or holds a record that no encoder
  // writes: one larger than the input left, a block length of 0 or above
  // 32768, a range coding that does not give n + 2 bytes, a primary index
  // not below n. The output up to the failing block stays written. Blocks
  // are sorted back in pairs, so the record after a block that does not
  // end the output is read before that block is known good: on a damaged
  // block (or a sink that fails) one more record may have been read.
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
  void WriteOutBuffer(const unsigned char* out, int length);
  void ProgressCallback(int consumed);
  // Range-decodes a record's payload into work, m bytes at most, undoing
  // the move-to-front on the way.
  bool DecodeCoded(const unsigned char* payload, int size, unsigned char* work, int m);
  template <class Stepper>
  bool DecodeCodedWith(const unsigned char* payload, int size, unsigned char* work, int m);
  bool TakeRecord(int slot);
  void PutBlock(int slot);
  bool SortAndPut(int slot);
  unsigned char* Work(int slot) { return work_.data() + slot * (kMaxBlock + 2); }
  unsigned char* Out(int slot) { return out_.data() + slot * kMaxBlock; }

  // A block between its record and its output.
  struct Slot {
    int n;         // its length
    int consumed;  // input used up to its record's end, for its progress report
  };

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
  Slot slots_[2] = {};
  RvBWTDecode bwt_;
  RvMTFDecode mtf_;
  RvRangeDecode range_;
  int outSize_ = 0;
  RvCodecCallback read_;
  RvCodecCallback write_;
  RvCodecProgress progress_;
};
