// RvOggStream: the decoder of Ogg Vorbis, the format of every sound the game
// plays, through vorbisfile over the code stream. Output is 16-bit signed
// little-endian PCM, interleaved, at the rate and channel count of the
// file's first logical bitstream.
//
// Refused at open: what vorbisfile does not accept, channels other than 1 or
// 2, a rate of 0 or above 384,000 Hz, a code stream that gives no sample
// total (one that cannot seek), and a sound of more than 2^31 - 1 bytes.
//
// Decoding ends (the end flag) at the end of the Vorbis data, at a chained
// link whose channels or rate differ from the first link's (its samples
// would come out in the wrong layout), and after 32 damaged places in a row.
#pragma once

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <memory>

#include "devices/Rvlpcmstream.h"

class RvOggStream : public RvPcmStream {
 public:
  explicit RvOggStream(RvStream* code);
  ~RvOggStream() override;

  int GetDecodeLength() override { return static_cast<int>(decodeLength_); }
  int GetDecodePoint() override { return static_cast<int>(decodePoint_); }
  int Decode(void* buffer, int count) override;
  bool Rewind() override { return OggReset(); }
  bool SeekSample(int sample) override { return OggSeek(sample); }

  bool OggOpen();
  bool OggClose();
  bool OggReset();
  bool OggSeek(int sample);

  // Negative results of ov_read that one fill accepts in a row.
  static constexpr int kMaxDamagedReads = 32;

 protected:
  bool OggConvert(std::uint8_t* dst, std::uint32_t count);

 private:
  OggVorbis_File vorbis_{};
  int section_ = 0;  // the logical bitstream the last ov_read came from
  std::unique_ptr<std::uint8_t[]> pcm_;
  std::uint32_t pcmSize_ = 0;  // one second of output
  std::uint32_t decodePoint_ = 0;
  std::uint32_t decodeLength_ = 0;
  std::uint32_t bufferOffset_ = 0;  // the next undelivered byte of the PCM buffer
  std::uint32_t pending_ = 0;       // bytes of the PCM buffer not yet delivered
  std::uint32_t lastCount_ = 0;
};
