// A decoder whose samples count frames, for exact checks of what sound
// buffers and streams play: frame f of a 16-bit stereo sound holds f + 1 as
// (low 16 bits left, high 16 bits right), so every frame heard names the
// frame it came from and silence (0, 0) names none. A mono sound holds the
// low 16 bits of f + 1 only.
//
// It can refuse to seek, fail its seeks, deliver in short pieces, throw the
// class library's exception once, when a read would reach a chosen byte, claim a
// size other than the data it holds, and call a hook before each read (to
// hold a refill in progress).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

#include "devices/Rvlpcmstream.h"
#include "platform/Exception.h"

namespace testsound {

struct FakePcmSpec {
  int channels = 2;
  int rate = 48000;
  int frames = 48000;  // frames of data held
  // The decode length the decoder reports, when it lies about it.
  std::optional<std::int64_t> claimedBytes;
  bool seekable = true;
  bool seekFails = false;     // seekable, but every SeekSample is refused
  int piece = 0;              // most bytes one Decode delivers; 0 = no limit
  std::int64_t throwAt = -1;  // the first read that would deliver this byte throws
};

class FakePcmStream : public RvPcmStream {
 public:
  explicit FakePcmStream(const FakePcmSpec& spec) : spec_(spec) {
    open_ = true;
    seekable_ = spec.seekable;
    channels_ = spec.channels;
    rate_ = spec.rate;
    bits_ = 16;
    samples_ = spec.frames;
    dataBytes_ = std::int64_t{spec.frames} * FrameBytes();
    length_ = spec.claimedBytes.value_or(dataBytes_);
    end_ = length_ == 0;
  }

  // The sample frame f holds (the same encoding as the bytes delivered).
  static std::int16_t Left(std::int64_t f) { return static_cast<std::int16_t>((f + 1) & 0xFFFF); }
  static std::int16_t Right(std::int64_t f) {
    return static_cast<std::int16_t>(((f + 1) >> 16) & 0xFFFF);
  }
  // The frame a heard stereo frame came from; -1 for silence.
  static std::int64_t FrameOf(std::int16_t left, std::int16_t right) {
    return (std::int64_t{static_cast<std::uint16_t>(right)} << 16 |
            static_cast<std::uint16_t>(left)) -
           1;
  }

  int GetDecodeLength() override {
    return static_cast<int>(std::clamp<std::int64_t>(length_, INT32_MIN, INT32_MAX));
  }
  int GetDecodePoint() override { return static_cast<int>(point_); }

  int Decode(void* buffer, int count) override {
    if (!open_ || count <= 0) return 0;
    if (beforeRead) beforeRead();
    std::int64_t n = std::min<std::int64_t>(count, std::min(length_, dataBytes_) - point_);
    if (spec_.piece > 0) n = std::min<std::int64_t>(n, spec_.piece);
    if (n <= 0) {
      end_ = true;
      return 0;
    }
    if (spec_.throwAt >= 0 && point_ <= spec_.throwAt && spec_.throwAt < point_ + n) {
      spec_.throwAt = -1;
      throw Exception("damaged data");
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::int64_t i = 0; i < n; ++i) out[i] = ByteAt(point_ + i);
    point_ += n;
    ++reads;
    if (point_ >= length_ || point_ >= dataBytes_) end_ = true;
    return static_cast<int>(n);
  }

  bool Rewind() override {
    point_ = 0;
    end_ = length_ == 0;
    ++rewinds;
    return true;
  }

  bool SeekSample(int sample) override {
    if (!seekable_ || spec_.seekFails || sample < 0 || sample > samples_) return false;
    point_ = std::int64_t{sample} * FrameBytes();
    end_ = point_ >= length_;
    ++seeks;
    return true;
  }

  std::function<void()> beforeRead;
  std::atomic<int> reads{0};
  std::atomic<int> rewinds{0};
  std::atomic<int> seeks{0};

 private:
  int FrameBytes() const { return channels_ * 2; }
  std::uint8_t ByteAt(std::int64_t b) const {
    const std::int64_t f = b / FrameBytes();
    const int within = static_cast<int>(b % FrameBytes());
    const std::int16_t s = within < 2 ? Left(f) : Right(f);
    return static_cast<std::uint8_t>((static_cast<std::uint16_t>(s) >> (8 * (within & 1))) & 0xFF);
  }

  FakePcmSpec spec_;
  std::int64_t dataBytes_ = 0;
  std::int64_t length_ = 0;
  std::int64_t point_ = 0;
};

}  // namespace testsound
