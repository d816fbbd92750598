// Code streams for the decoder tests: bytes in memory that can refuse to
// seek, record the reads made of them, and claim more bytes than they hold.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/Rvstream.h"

namespace testsound {

class ProbeStream : public RvStream {
 public:
  explicit ProbeStream(std::vector<unsigned char> bytes, bool seekable = true)
      : bytes_(std::move(bytes)), seekable_(seekable) {}

  // GetSize reports this many bytes more than there are.
  void ClaimExtra(std::int64_t extra) { claimExtra_ = extra; }
  // Every Read's requested count, in order.
  const std::vector<int>& Reads() const { return reads_; }
  void ForgetReads() {
    reads_.clear();
    furthest_ = 0;
  }
  // One past the last byte any Read has delivered since ForgetReads.
  std::int64_t Furthest() const { return furthest_; }

  bool IsOpen() override { return true; }
  bool IsSeekable() override { return seekable_; }
  int Read(void* buffer, int count) override {
    reads_.push_back(count);
    if (count <= 0) return 0;
    const int n = static_cast<int>(std::min<std::int64_t>(count, Held() - position_));
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    furthest_ = std::max(furthest_, position_);
    return n;
  }
  int Write(const void*, int) override { return 0; }
  std::int64_t Seek(std::int64_t offset, RvSeekWhence whence) override {
    if (!seekable_) return -1;
    const std::int64_t base = whence == RvSeekBegin     ? 0
                              : whence == RvSeekCurrent ? position_
                                                        : Held();
    const std::int64_t target = base + offset;
    if (target < 0 || target > Held()) return -1;
    position_ = target;
    return position_;
  }
  std::int64_t GetSize() override { return Held() + claimExtra_; }
  bool SetSize(std::int64_t) override { return false; }
  std::int64_t GetPosition() override { return position_; }
  bool Reset() override {
    position_ = 0;
    return true;
  }

 private:
  std::int64_t Held() const { return static_cast<std::int64_t>(bytes_.size()); }

  std::vector<unsigned char> bytes_;
  bool seekable_;
  std::int64_t position_ = 0;
  std::int64_t claimExtra_ = 0;
  std::int64_t furthest_ = 0;
  std::vector<int> reads_;
};

// Reads a decoder to its end in pieces of `piece` bytes.
template <class Decoder>
std::vector<unsigned char> DecodeAll(Decoder& d, int piece = 4096, int maxCalls = 1 << 20) {
  std::vector<unsigned char> out;
  std::vector<unsigned char> buffer(static_cast<size_t>(piece));
  for (int calls = 0; calls < maxCalls && !d.IsEnd(); ++calls) {
    const int n = d.Decode(buffer.data(), piece);
    out.insert(out.end(), buffer.begin(), buffer.begin() + std::max(n, 0));
  }
  return out;
}

}  // namespace testsound
