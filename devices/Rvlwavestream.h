// Decoders of WAVE and MP3 files. RvAcmStream passes PCM data through
// unchanged or converts compressed data to 16-bit PCM through the codec layer
// (platform/Acmcodec); RvWaveStream finds the data and its format in the
// chunks of a RIFF WAVE file, RvMp3Stream derives an MPEG audio format from
// the first frame header.
//
// A failed open leaves the decoder closed (it reads 0 bytes); the
// constructors do not report it, callers test IsOpen. Refused at open: no
// channels, PCM of other than 8, 16, 24 or 32 bits or with a block align that
// is not channels x bits / 8, a block align of 0, a rate of 0 or above
// 384,000 Hz, and data that would decode to more than 2^31 - 1 bytes.
//
// Only pass-through PCM over a seekable code stream can seek. Data that ends
// early, or that the codec finds damaged, ends decoding with what was
// delivered.
#pragma once

#include <cstdint>
#include <memory>

#include "devices/Rvlpcmstream.h"
#include "platform/Acmcodec.h"

// A wave format header with room for its format data, as a "fmt " chunk
// holds it; zeroed, so a short chunk leaves the missing fields 0.
struct RvWaveFormatArea {
  platform::tWAVEFORMATEX wfx{};
  std::uint8_t extra[256 - sizeof(platform::tWAVEFORMATEX)]{};
};

class RvAcmStream : public RvPcmStream {
 public:
  explicit RvAcmStream(RvStream* code);
  ~RvAcmStream() override;

  int GetDecodeLength() override { return static_cast<int>(decodeLength_); }
  int GetDecodePoint() override { return static_cast<int>(decodePoint_); }
  int Decode(void* buffer, int count) override;
  bool Rewind() override { return AcmReset(); }
  bool SeekSample(int sample) override { return AcmSeek(sample); }

  // Opens for dataBytes of data in the source format (followed in memory by
  // its cbSize bytes of format data), starting at the code stream's current
  // position. Non-zero channels, bits and rate ask for that output; 0 takes
  // the source's or the codec's.
  bool AcmOpen(const platform::tWAVEFORMATEX* source, std::uint32_t dataBytes, bool realTime,
               std::uint16_t channels, std::uint16_t bits, std::uint32_t rate);
  bool AcmClose();
  bool AcmReset();
  bool AcmSeek(int sample);

 protected:
  // Reads behind the first keep bytes of the source buffer (bytes the codec
  // handed back) up to its size or the end of the data.
  bool ReadData(std::uint32_t keep);
  bool PcmRead(std::uint8_t* dst, std::uint32_t count);
  bool AcmConvert(std::uint8_t* dst, std::uint32_t count);

  bool realTime_ = false;

 private:
  void FreeBuffers();
  // Delivers up to count bytes of what the codec converted last and still
  // holds; the bytes delivered.
  std::uint32_t TakeLeftover(std::uint8_t* dst, std::uint32_t count);

  bool converting_ = false;
  bool start_ = false;  // the next conversion is the first since opening or rewinding
  std::unique_ptr<platform::AcmStream> codec_;
  platform::AcmStreamHeader header_;
  std::unique_ptr<std::uint8_t[]> source_;
  std::uint32_t sourceSize_ = 0;
  std::uint32_t read_ = 0;       // bytes of data read from the code stream
  std::uint32_t dataSize_ = 0;   // bytes of data the header announced
  std::uint32_t dataAvail_ = 0;  // bytes of data there are: less once a read came up short
  RvWaveFormatArea destFormat_;
  std::unique_ptr<std::uint8_t[]> dest_;
  std::uint32_t destSize_ = 0;
  std::uint32_t decodePoint_ = 0;
  std::uint32_t decodeLength_ = 0;
  std::uint32_t dataStart_ = 0;  // code-stream position of the first data byte
  std::uint32_t leftover_ = 0;   // converted bytes still waiting in the destination buffer
  std::uint32_t lastCount_ = 0;
};

class RvWaveStream : public RvAcmStream {
 public:
  explicit RvWaveStream(RvStream* code) : RvWaveStream(code, false) {}
  RvWaveStream(RvStream* code, bool realTime);

  bool WaveFileOpen();
  // Walks the chunks of a RIFF WAVE file: the "fmt " chunk (14 to capacity
  // bytes) into format, the "data" chunk's body offset and size out. False
  // without both, and for a "fmt " chunk that comes after the data. cbSize
  // is cut to the bytes the chunk holds.
  bool WaveHeaderAnalysis(RvStream* code, void* format, int capacity, std::int64_t& dataOffset,
                          std::uint32_t& dataSize);
};

class RvMp3Stream : public RvAcmStream {
 public:
  explicit RvMp3Stream(RvStream* code) : RvMp3Stream(code, false) {}
  RvMp3Stream(RvStream* code, bool realTime);

  // Files of 128 bytes or less and a first byte other than 0xFF are refused.
  // The data handed to the codec starts at byte 4, behind the first frame
  // header (the codec finds the next frame), and ends before an ID3v1 tag.
  bool Mp3FileOpen();
};
