// RvPcmStream: the read-only stream of decoded PCM over a code stream (the
// RvStream that holds the encoded file). Every sound decoder derives from it,
// so the sound buffers read WAVE, MP3, ADP1 and Ogg Vorbis the same way.
//
// Positions and sizes are bytes of decoded PCM; one sample frame is
// channels x bits / 8 bytes. The code stream is not owned: whoever made the
// decoder closes it after deleting the decoder. No operation raises.
//
// The decoders share one Decode contract: 0 when not open; the count is
// limited to decode length - decode point; nothing happens for a count of 0
// or less; otherwise the decoder converts and returns what it delivered (0
// when the conversion fails). The decode point advances by that count, and
// the end flag is set once the decode point reaches the decode length or the
// data runs out (a damaged or cut file ends decoding with what it had).
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/Rvstream.h"

class RvPcmStream : public RvStream {
 public:
  RvPcmStream() = default;  // no code stream, closed, at its end
  ~RvPcmStream() override = default;

  bool IsOpen() override { return open_; }
  bool IsSeekable() override { return seekable_; }
  int Read(void* buffer, int count) override { return Decode(buffer, count); }
  int Write(const void*, int) override { return 0; }  // decoded streams are read-only
  // Moves to the sample frame holding the byte target (truncated toward
  // zero); -1 when not seekable, for an offset outside 32 bits, or when the
  // decoder refuses the frame. Otherwise the new decode point.
  std::int64_t Seek(std::int64_t offset, RvSeekWhence whence) override;
  std::int64_t GetSize() override { return GetDecodeLength(); }
  bool SetSize(std::int64_t) override { return false; }
  std::int64_t GetPosition() override { return GetDecodePoint(); }
  bool Reset() override { return Rewind(); }

  // Bytes of PCM the whole sound decodes to.
  virtual int GetDecodeLength() = 0;
  // Bytes delivered since the start, the last rewind or the last seek.
  virtual int GetDecodePoint() = 0;
  // Delivers up to count bytes of PCM; see the contract above.
  virtual int Decode(void* buffer, int count) = 0;
  // Back to the first sample, end cleared.
  virtual bool Rewind() = 0;
  // Positions at sample frame 0..samples (samples: the end).
  virtual bool SeekSample(int sample) = 0;

  RvStream* GetCodeStream() const { return code_; }
  bool IsEnd() const { return end_; }
  int GetChannels() const { return channels_; }
  int GetRate() const { return rate_; }
  int GetBits() const { return bits_; }
  int GetSamples() const { return samples_; }

 protected:
  // Reads and drops count bytes of the code stream through a 4096-byte
  // scratch buffer; false as soon as a read comes up short, true at once for
  // count <= 0.
  bool CodeDummyRead(int count);
  // Puts the code stream at an absolute byte position: positioned directly
  // when it can seek; otherwise reset to 0 when the target lies behind it,
  // then read forward to the target.
  bool CodeSeekForward(int position);
  // The same two on any stream.
  static bool DummyRead(RvStream* stream, int count);
  static bool SeekForward(RvStream* stream, int position);

  // Reads up to count bytes of encoded data, no further than avail, the end
  // of the data, with read counting the data read so far. A read that comes
  // up short is the end of the data: avail moves back to it, so a cut file
  // plays what it holds and then ends. The bytes read.
  std::uint32_t ReadCodeData(void* dst, std::uint32_t count, std::uint32_t& read,
                             std::uint32_t& avail);

  // The shared Decode contract around a decoder's convert step, which
  // delivers up to n bytes (n >= 1), advances the decode point, sets the end
  // flag and leaves its count in lastCount.
  template <class Convert>
  int DecodeWith(void* buffer, int count, std::uint32_t length, std::uint32_t point,
                 std::uint32_t& lastCount, Convert convert) {
    if (!open_ || count <= 0) return 0;
    const std::uint32_t n =
        std::min(static_cast<std::uint32_t>(count), length > point ? length - point : 0u);
    lastCount = 0;
    if (n == 0) {
      end_ = true;
      return 0;
    }
    return convert(static_cast<std::uint8_t*>(buffer), n) ? static_cast<int>(lastCount) : 0;
  }

  RvStream* code_ = nullptr;
  bool open_ = false;      // a header was read and decoding can proceed
  bool seekable_ = false;  // SeekSample can work
  bool end_ = true;        // every sample delivered, or closed
  int channels_ = 0;
  int rate_ = 0;     // sample frames a second
  int bits_ = 0;     // bits a sample of the output
  int samples_ = 0;  // sample frames of the whole sound
};
