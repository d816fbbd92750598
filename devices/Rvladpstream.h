// RvAdpStream: the decoder of ADP1 files, MSM6258 ADPCM (Rvmsm6258) read one
// second at a time into 16-bit signed PCM at the file's rate and channels.
//
// ADP1 file, little-endian: "ADP1", u32 samples a channel, u32 rate, u16
// channels (1 mono, anything else stereo), 2 bytes unread, then
// channels x samples / 2 bytes of ADPCM.
//
// Refused at open: a short or foreign header, a rate of 0 or above
// 384,000 Hz (or one that leaves less than a byte a second), and a sound of
// more than 2^31 - 1 bytes of PCM. Never seekable; a file cut short ends
// decoding with what it holds.
#pragma once

#include <cstdint>
#include <memory>

#include "devices/Rvlpcmstream.h"
#include "devices/Rvmsm6258.h"

class RvAdpStream : public RvPcmStream {
 public:
  explicit RvAdpStream(RvStream* code);
  ~RvAdpStream() override;

  int GetDecodeLength() override { return static_cast<int>(decodeLength_); }
  int GetDecodePoint() override { return static_cast<int>(decodePoint_); }
  int Decode(void* buffer, int count) override;
  bool Rewind() override { return AdpReset(); }
  bool SeekSample(int) override { return false; }

  bool AdpOpen();
  bool AdpClose();
  bool AdpReset();

 protected:
  bool ReadData(std::uint32_t keep);
  bool AdpConvert(std::uint8_t* dst, std::uint32_t count);

 private:
  void FreeBuffers();
  std::uint32_t TakeLeftover(std::uint8_t* dst, std::uint32_t count);

  bool resetCodec_ = false;  // the codec is cleared before the next conversion
  Msm6258Codec codec_;
  tADPSTREAMHEADER header_;
  std::unique_ptr<std::uint8_t[]> source_;
  std::uint32_t sourceSize_ = 0;  // one second of ADPCM
  std::uint32_t read_ = 0;
  std::uint32_t sourceTotal_ = 0;  // ADPCM bytes the header announced
  std::uint32_t sourceAvail_ = 0;  // ADPCM bytes there are: less once a read came up short
  std::unique_ptr<std::int16_t[]> output_;
  std::uint32_t outputSize_ = 0;  // bytes: one second of PCM
  std::uint32_t decodePoint_ = 0;
  std::uint32_t decodeLength_ = 0;
  std::uint32_t dataStart_ = 0;
  std::uint32_t leftover_ = 0;
  std::uint32_t lastCount_ = 0;
};
