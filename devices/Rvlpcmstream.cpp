/*
 * Turns byte positions in decoded PCM into sample-frame seeks, and moves through the encoded
 * stream by positioning, or by reading and dropping bytes where it cannot seek. The derived
 * decoder supplies SeekSample, GetDecodePoint and GetDecodeLength. ReadCodeData is the bounded
 * read, working on two counters that its caller keeps.
 */
#include "devices/Rvlpcmstream.h"

#include <algorithm>
#include <climits>

std::int64_t RvPcmStream::Seek(std::int64_t offset, RvSeekWhence whence) {
  if (!seekable_) return -1;
  if (offset < INT32_MIN || offset > INT32_MAX) return -1;
  std::int64_t target = GetDecodePoint();
  switch (whence) {
    case RvSeekBegin:
      target = offset;
      break;
    case RvSeekCurrent:
      target = GetDecodePoint() + offset;
      break;
    case RvSeekEnd:
      target = GetDecodeLength() + offset;
      break;
    default:
      break;  // an unknown origin stays where it is
  }
  const std::int64_t frame = std::int64_t{channels_} * bits_ / 8;
  if (frame <= 0) return -1;
  // With 16-bit stereo a frame is 4 bytes, so byte 10 seeks to frame 2 and the result is 8.
  const std::int64_t sample = target / frame;
  if (sample < INT_MIN || sample > INT_MAX) return -1;
  if (!SeekSample(static_cast<int>(sample))) return -1;
  return GetDecodePoint();
}

bool RvPcmStream::CodeDummyRead(int count) {
  return DummyRead(code_, count);
}

bool RvPcmStream::CodeSeekForward(int position) {
  return SeekForward(code_, position);
}

bool RvPcmStream::DummyRead(RvStream* stream, int count) {
  unsigned char scratch[4096];
  while (count > 0) {
    const int piece = std::min(count, static_cast<int>(sizeof scratch));
    if (stream == nullptr || stream->Read(scratch, piece) < piece) return false;
    count -= piece;
  }
  return true;
}

bool RvPcmStream::SeekForward(RvStream* stream, int position) {
  if (stream == nullptr) return false;
  if (stream->IsSeekable()) return stream->SetPosition(position);
  std::int64_t at = stream->GetPosition();
  // A forward-only stream at 100 asked for 40 is reset and skips 40 bytes; asked for 130 it skips
  // 30.
  if (position < at) {
    if (!stream->Reset()) return false;
    at = 0;
  }
  return DummyRead(stream, static_cast<int>(position - at));
}

std::uint32_t RvPcmStream::ReadCodeData(void* dst, std::uint32_t count, std::uint32_t& read,
                                        std::uint32_t& avail) {
  const std::uint32_t want = std::min(count, avail > read ? avail - read : 0u);
  if (want == 0) return 0;
  const int got =
      code_ ? code_->Read(dst, static_cast<int>(std::min<std::uint32_t>(want, INT_MAX))) : 0;
  const std::uint32_t counted = got > 0 ? static_cast<std::uint32_t>(got) : 0;
  read += counted;
  // With 900 of 1000 bytes read and 300 wanted, 100 are asked for; if 60 come, both counters
  // become 960 and later calls return 0.
  if (counted < want) avail = read;
  return counted;
}
