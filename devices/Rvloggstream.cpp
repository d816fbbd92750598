#include "devices/Rvloggstream.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr long kMaxRate = 384000;

size_t OggStream_Read(void* ptr, size_t size, size_t count, void* source) {
  const size_t bytes = std::min<size_t>(size * count, INT_MAX);
  const int got = static_cast<RvStream*>(source)->Read(ptr, static_cast<int>(bytes));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

// vorbisfile takes -1 as the only failure, so a refused move must not look
// like success; a file stream answers a refused move with a position, so
// success is standing where the move was meant to go.
int OggStream_Seek(void* source, ogg_int64_t offset, int whence) {
  auto* code = static_cast<RvStream*>(source);
  if (!code->IsSeekable()) return -1;
  std::int64_t target = offset;
  if (whence == SEEK_CUR)
    target = code->GetPosition() + offset;
  else if (whence == SEEK_END)
    target = code->GetSize() + offset;
  else if (whence != SEEK_SET)
    return -1;
  if (target < 0 || !code->SetPosition(target)) return -1;
  return 0;
}

// The code stream belongs to whoever made the decoder.
int OggStream_Close(void*) {
  return 0;
}

long OggStream_Tell(void* source) {
  return static_cast<long>(static_cast<RvStream*>(source)->GetPosition());
}

}  // namespace

RvOggStream::RvOggStream(RvStream* code) {
  code_ = code;
  OggOpen();
}

RvOggStream::~RvOggStream() {
  OggClose();
}

int RvOggStream::Decode(void* buffer, int count) {
  return DecodeWith(buffer, count, decodeLength_, decodePoint_, lastCount_,
                    [this](std::uint8_t* dst, std::uint32_t n) { return OggConvert(dst, n); });
}

bool RvOggStream::OggOpen() {
  OggClose();
  if (code_ == nullptr || !code_->Reset()) return false;
  const ov_callbacks callbacks = {OggStream_Read, OggStream_Seek, OggStream_Close, OggStream_Tell};
  // A failed open clears the decoder state itself.
  if (ov_open_callbacks(code_, &vorbis_, nullptr, 0, callbacks) < 0) return false;
  const vorbis_info* info = ov_info(&vorbis_, -1);
  const ogg_int64_t total = ov_pcm_total(&vorbis_, -1);
  bool ok = info != nullptr && (info->channels == 1 || info->channels == 2) && info->rate > 0 &&
            info->rate <= kMaxRate && total >= 0;
  const std::uint64_t length = ok ? static_cast<std::uint64_t>(total) * info->channels * 2 : 0;
  ok = ok && length <= INT_MAX;
  if (ok) {
    channels_ = info->channels;
    rate_ = static_cast<int>(info->rate);
    bits_ = 16;
    samples_ = static_cast<int>(total);
    decodeLength_ = static_cast<std::uint32_t>(length);
    pcmSize_ = static_cast<std::uint32_t>(rate_ * channels_ * 2);
    pcm_.reset(new (std::nothrow) std::uint8_t[pcmSize_]);
    ok = pcm_ != nullptr;
  }
  if (!ok) {
    ov_clear(&vorbis_);
    return false;
  }
  seekable_ = ov_seekable(&vorbis_) != 0;
  // vorbisfile may leave a chained file standing in its last link after
  // opening; decoding starts at the first sample of the first.
  if (ok && seekable_ && ov_streams(&vorbis_) > 1 && ov_pcm_seek_page(&vorbis_, 0) != 0) {
    pcm_.reset();
    ov_clear(&vorbis_);
    return false;
  }
  decodePoint_ = bufferOffset_ = pending_ = 0;
  section_ = 0;
  end_ = decodeLength_ == 0;
  open_ = true;
  return true;
}

bool RvOggStream::OggClose() {
  if (!open_) return true;
  pcm_.reset();
  ov_clear(&vorbis_);
  seekable_ = false;
  end_ = true;
  open_ = false;
  return true;
}

bool RvOggStream::OggConvert(std::uint8_t* dst, std::uint32_t count) {
  count = std::min(count, decodeLength_ - decodePoint_);
  if (count == 0) return true;
  std::uint32_t delivered = std::min(count, pending_);
  std::memcpy(dst, pcm_.get() + bufferOffset_, delivered);
  bufferOffset_ += delivered;
  pending_ -= delivered;
  while (delivered < count) {
    bufferOffset_ = 0;
    long got = 0;
    for (int damaged = 0;;) {
      got = ov_read(&vorbis_, reinterpret_cast<char*>(pcm_.get()), static_cast<int>(pcmSize_), 0, 2,
                    1, &section_);
      if (got >= 0) break;
      // A hole or a damaged packet: skip on, but not without end.
      if (++damaged >= kMaxDamagedReads) break;
    }
    if (got > 0) {
      // A later link in another layout cannot be delivered as this stream.
      const vorbis_info* info = ov_info(&vorbis_, -1);
      if (info == nullptr || info->channels != channels_ || info->rate != rate_) got = 0;
    }
    if (got <= 0) {
      end_ = true;
      break;
    }
    const std::uint32_t take = std::min(static_cast<std::uint32_t>(got), count - delivered);
    std::memcpy(dst + delivered, pcm_.get(), take);
    delivered += take;
    bufferOffset_ = take;
    pending_ = static_cast<std::uint32_t>(got) - take;
  }
  decodePoint_ += delivered;
  if (decodePoint_ >= decodeLength_) end_ = true;
  lastCount_ = delivered;
  return true;
}

bool RvOggStream::OggSeek(int sample) {
  if (sample < 0 || sample > samples_ || !seekable_) return false;
  if (sample == samples_) {
    decodePoint_ = decodeLength_;
    end_ = true;
    return true;
  }
  if (ov_pcm_seek(&vorbis_, sample) != 0) return false;
  decodePoint_ = static_cast<std::uint32_t>(sample) * static_cast<std::uint32_t>(channels_) * 2;
  bufferOffset_ = pending_ = 0;
  end_ = false;
  return true;
}

bool RvOggStream::OggReset() {
  if (!seekable_ || ov_pcm_seek_page(&vorbis_, 0) != 0) return OggOpen();
  decodePoint_ = bufferOffset_ = pending_ = 0;
  end_ = decodeLength_ == 0;
  return true;
}
