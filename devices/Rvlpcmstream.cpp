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
  if (position < at) {
    if (!stream->Reset()) return false;
    at = 0;
  }
  return DummyRead(stream, static_cast<int>(position - at));
}
