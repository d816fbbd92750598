/*
 * Turns ADPCM held in an ADP1 source into 16-bit PCM, one block of about a second at a time.
 * Opening checks the header, sizes both blocks and loads the first piece of source. Each
 * conversion first hands out PCM left from the previous block, then refills the source block and
 * runs the codec until the request is met or the data ends. The conversion header carries the used
 * and produced counts from one call to the next, so opening and rewinding must clear them.
 */
#include "devices/Rvladpstream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "foundation/Rvstd.h"

namespace {
constexpr std::uint32_t kMaxRate = 384000;
}

RvAdpStream::RvAdpStream(RvStream* code) {
  code_ = code;
  AdpOpen();
}

RvAdpStream::~RvAdpStream() {
  AdpClose();
}

int RvAdpStream::Decode(void* buffer, int count) {
  return DecodeWith(buffer, count, decodeLength_, decodePoint_, lastCount_,
                    [this](std::uint8_t* dst, std::uint32_t n) { return AdpConvert(dst, n); });
}

bool RvAdpStream::AdpOpen() {
  AdpClose();
  if (code_ == nullptr || !code_->Reset()) return false;
  std::uint8_t head[16];
  if (code_->Read(head, 16) != 16 || std::memcmp(head, "ADP1", 4) != 0) return false;
  const std::int64_t start = code_->GetPosition();
  if (start < 0 || start > INT_MAX) return false;

  const std::uint64_t samples = RvGetLE32(head + 4);
  const std::uint32_t rate = RvGetLE32(head + 8);
  // Anything but mono is read as stereo, so it is sized as stereo too.
  const std::uint32_t channels = RvGetLE16(head + 12) == 1 ? 1 : 2;
  if (rate == 0 || rate > kMaxRate) return false;
  // The 64-bit sample count keeps this product from wrapping before the INT_MAX check; lengths and
  // positions are handed out as int.
  const std::uint64_t length = channels * samples * 2;
  const std::uint32_t sourceSize = channels * rate / 2;
  if (length > INT_MAX || sourceSize == 0) return false;

  dataStart_ = static_cast<std::uint32_t>(start);
  sourceTotal_ = sourceAvail_ = static_cast<std::uint32_t>(channels * samples / 2);
  decodeLength_ = static_cast<std::uint32_t>(length);
  channels_ = static_cast<int>(channels);
  rate_ = static_cast<int>(rate);
  bits_ = 16;
  samples_ = static_cast<int>(samples);
  header_ = tADPSTREAMHEADER{};
  header_.channels = static_cast<std::uint16_t>(channels);
  sourceSize_ = sourceSize;
  // A source byte holds two 4-bit samples, each becoming two bytes: mono at 8,000 Hz takes 4,000
  // bytes in and gives 16,000 out.
  outputSize_ = 4 * sourceSize;
  source_.reset(new (std::nothrow) std::uint8_t[sourceSize_]);
  output_.reset(new (std::nothrow) std::int16_t[outputSize_ / 2]);
  if (!source_ || !output_) {
    FreeBuffers();
    return false;
  }
  header_.source = source_.get();
  header_.dest = output_.get();
  header_.destSize = outputSize_;

  read_ = decodePoint_ = leftover_ = 0;
  resetCodec_ = true;
  if (!ReadData(0)) {
    FreeBuffers();
    return false;
  }
  end_ = decodeLength_ == 0;
  open_ = true;
  return true;
}

void RvAdpStream::FreeBuffers() {
  source_.reset();
  output_.reset();
  header_.source = nullptr;
  header_.dest = nullptr;
}

bool RvAdpStream::AdpClose() {
  if (!open_) return true;
  FreeBuffers();
  end_ = true;
  open_ = false;
  return true;
}

// The first keep bytes are unconverted source already moved to the front; new data goes in behind
// them.
bool RvAdpStream::ReadData(std::uint32_t keep) {
  if (keep >= sourceSize_) return true;
  header_.sourceSize =
      keep + ReadCodeData(source_.get() + keep, sourceSize_ - keep, read_, sourceAvail_);
  return true;
}

// Undelivered PCM is the tail of the output block: with 16,000 bytes produced and 6,000 left,
// copying starts at 10,000.
std::uint32_t RvAdpStream::TakeLeftover(std::uint8_t* dst, std::uint32_t count) {
  const std::uint32_t take = std::min(count, leftover_);
  std::memcpy(
      dst,
      reinterpret_cast<const std::uint8_t*>(output_.get()) + (header_.destProduced - leftover_),
      take);
  leftover_ -= take;
  return take;
}

bool RvAdpStream::AdpConvert(std::uint8_t* dst, std::uint32_t count) {
  count = std::min(count, decodeLength_ - decodePoint_);
  if (count == 0) return true;
  std::uint32_t delivered = TakeLeftover(dst, count);
  // Entering the loop means leftover_ is 0, so the codec may overwrite the output block.
  while (delivered < count) {
    if (header_.sourceUsed > 0) {
      const std::uint32_t rest = header_.sourceSize - header_.sourceUsed;
      std::memmove(source_.get(), source_.get() + header_.sourceUsed, rest);
      header_.sourceUsed = 0;
      ReadData(rest);
    }
    if (header_.sourceSize == 0) {  // the data is used up
      header_.sourceUsed = header_.destProduced = 0;
      break;
    }
    if (resetCodec_) {
      codec_.Clear();
      resetCodec_ = false;
    }
    codec_.StreamConvert(&header_);
    // A conversion that neither takes nor gives anything would repeat forever.
    if (header_.sourceUsed == 0 && header_.destProduced == 0) return false;
    leftover_ = header_.destProduced;
    delivered += TakeLeftover(dst + delivered, count - delivered);
  }
  decodePoint_ += delivered;
  // The first test ends a file cut short, which never reaches decodeLength_.
  if ((read_ >= sourceAvail_ && header_.sourceUsed == header_.sourceSize && leftover_ == 0) ||
      decodePoint_ >= decodeLength_)
    end_ = true;
  lastCount_ = delivered;
  return true;
}

bool RvAdpStream::AdpReset() {
  if (!open_) return false;
  CodeSeekForward(static_cast<int>(dataStart_));
  read_ = decodePoint_ = leftover_ = 0;
  // A short read may have lowered this, so the announced size is tried again.
  sourceAvail_ = sourceTotal_;
  end_ = decodeLength_ == 0;
  resetCodec_ = true;
  // Left above zero, this would make the next AdpConvert discard the start of the freshly loaded
  // block.
  header_.sourceUsed = 0;
  header_.destProduced = 0;
  if (!ReadData(0)) {
    AdpClose();
    return false;
  }
  return true;
}
