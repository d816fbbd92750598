/*
 * Finds the audio data and its format in a WAVE or MP3 file, then delivers PCM, copied straight
 * from the code stream or converted by a codec. The file openers leave the code stream on the
 * first data byte and call AcmOpen, which takes that position as the data start. While converting,
 * bytes go through ReadData into the source buffer, through the codec into the destination buffer,
 * and through TakeLeftover to the caller. read_ and dataAvail_ track the encoded side,
 * decodePoint_ and leftover_ the decoded side; AcmReset returns both to the start.
 */
#include "devices/Rvlwavestream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "foundation/Rvstd.h"

using platform::tWAVEFORMATEX;

namespace {

constexpr std::uint32_t kMaxRate = 384000;
// The destination buffer holds what one source buffer converts to, but never
// more than this: the codec keeps the rest for the next call.
constexpr std::uint32_t kMaxDestBytes = 2u << 20;

// One second of source, in whole blocks; never less than a block or about
// 4 KiB, never more than about 1 MiB, whatever the header's byte rate says.
std::uint32_t SourceBufferBytes(std::uint32_t bytesPerSecond, std::uint32_t blockAlign) {
  // blockAlign must not be 0, which AcmOpen checks first. With 2048-byte blocks and 22311 bytes a
  // second the limits are 2 and 512 blocks, and the result is 10 blocks, 20480 bytes. A byte rate
  // of 0 still gives the lower limit.
  const std::uint32_t least = std::max(1u, 4096 / blockAlign);
  const std::uint32_t most = std::max(1u, (1u << 20) / blockAlign);
  return std::clamp(bytesPerSecond / blockAlign, least, std::max(least, most)) * blockAlign;
}

// The data bytes of the code stream as the codec layer reads them, for the
// codecs that count their frames to give an exact size.
class CodeDataSource : public platform::AcmDataSource {
 public:
  CodeDataSource(RvStream* code, std::uint32_t start, std::uint32_t length)
      : code_(code), start_(start), length_(length) {
    // Moves the code stream that the decoder itself reads, so AcmOpen has to put it back after
    // sizing.
    ok_ = code_->SetPosition(start_);
  }

  std::size_t Read(void* buffer, std::size_t count) override {
    if (!ok_) return 0;
    // Cut to what an int can hold and to the end of the data, so the codec does not see chunks
    // that follow it.
    const std::int64_t want =
        std::min<std::int64_t>(std::min<std::size_t>(count, INT_MAX), length_ - position_);
    if (want <= 0) return 0;
    const int got = code_->Read(buffer, static_cast<int>(want));
    if (got <= 0) return 0;
    position_ += got;
    return static_cast<std::size_t>(got);
  }

  std::int64_t Length() override { return length_; }

  std::int64_t Seek(std::int64_t offset, int whence) override {
    std::int64_t target = offset;
    if (whence == 1)
      target = position_ + offset;
    else if (whence == 2)
      target = length_ + offset;
    else if (whence != 0)
      return -1;
    // Targets count from the first data byte, and the end itself is allowed. A refused target
    // leaves the position as it was.
    if (target < 0 || target > length_) return -1;
    if (!code_->SetPosition(start_ + target)) {
      // The code stream's place is now unknown, so reads give 0 until a later seek succeeds.
      ok_ = false;
      return -1;
    }
    ok_ = true;
    position_ = target;
    return position_;
  }

 private:
  RvStream* code_;
  std::int64_t start_;
  std::int64_t length_;
  std::int64_t position_ = 0;
  bool ok_ = false;
};

bool IsPcmBits(unsigned bits) {
  return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

// ---- RvAcmStream ----------------------------------------------------------------

RvAcmStream::RvAcmStream(RvStream* code) {
  code_ = code;
}

RvAcmStream::~RvAcmStream() {
  AcmClose();
}

int RvAcmStream::Decode(void* buffer, int count) {
  // DecodeWith has cut n to the bytes left before the decode length and zeroed lastCount_, which
  // both convert steps fill in.
  return DecodeWith(buffer, count, decodeLength_, decodePoint_, lastCount_,
                    [this](std::uint8_t* dst, std::uint32_t n) {
                      return converting_ ? AcmConvert(dst, n) : PcmRead(dst, n);
                    });
}

// Sets open_ as the last step of either path, so an early return leaves the decoder closed. PCM
// wanted as it is needs no codec or buffers; everything else gets a codec, an exact or estimated
// length, and a first filled source buffer.
bool RvAcmStream::AcmOpen(const tWAVEFORMATEX* source, std::uint32_t dataBytes, bool realTime,
                          std::uint16_t channels, std::uint16_t bits, std::uint32_t rate) {
  AcmClose();
  if (code_ == nullptr || source == nullptr) return false;
  const std::int64_t start = code_->GetPosition();
  // Later moves back to the data start go through CodeSeekForward, which takes an int.
  if (start < 0 || start > INT_MAX) return false;
  dataStart_ = static_cast<std::uint32_t>(start);

  const tWAVEFORMATEX& src = *source;
  if (src.nChannels == 0 || src.nBlockAlign == 0) return false;
  if (src.nSamplesPerSec == 0 || src.nSamplesPerSec > kMaxRate) return false;
  // A 0 counts as a match, so the all-zero request of the file openers takes the source's own
  // layout.
  const bool asSource = (channels == 0 || channels == src.nChannels) &&
                        (bits == 0 || bits == src.wBitsPerSample) &&
                        (rate == 0 || rate == src.nSamplesPerSec);

  if (src.wFormatTag == platform::WAVE_FORMAT_PCM && asSource) {
    if (!IsPcmBits(src.wBitsPerSample)) return false;
    const std::uint32_t frame = std::uint32_t{src.nChannels} * src.wBitsPerSample / 8;
    if (src.nBlockAlign != frame) return false;
    // An incomplete last frame is dropped: 1003 bytes of 16-bit stereo give a length of 1000 and
    // 250 sample frames.
    const std::uint64_t length = std::uint64_t{dataBytes} / frame * frame;
    if (length > INT_MAX) return false;
    destFormat_ = RvWaveFormatArea{};
    std::memcpy(&destFormat_.wfx, &src, sizeof(tWAVEFORMATEX));
    converting_ = false;
    channels_ = src.nChannels;
    rate_ = static_cast<int>(src.nSamplesPerSec);
    bits_ = src.wBitsPerSample;
    samples_ = static_cast<int>(length / frame);
    decodeLength_ = static_cast<std::uint32_t>(length);
    dataSize_ = dataAvail_ = dataBytes;
    read_ = decodePoint_ = leftover_ = 0;
    start_ = true;
    seekable_ = code_->IsSeekable();
    // Data shorter than one frame opens with length 0 and is at its end from the start.
    end_ = decodeLength_ == 0;
    open_ = true;
    return true;
  }

  converting_ = true;
  destFormat_ = RvWaveFormatArea{};
  header_ = platform::AcmStreamHeader{};
  tWAVEFORMATEX& dst = destFormat_.wfx;
  dst.wFormatTag = platform::WAVE_FORMAT_PCM;
  // The output format is filled in directly here: stereo at 22050 Hz gives 16 bits, a block align
  // of 4 and 88200 bytes a second.
  if (src.wFormatTag == platform::WAVE_FORMAT_ADPCM && asSource) {
    dst.nChannels = src.nChannels;
    dst.nSamplesPerSec = src.nSamplesPerSec;
    dst.wBitsPerSample = 16;
    dst.nBlockAlign = static_cast<std::uint16_t>(src.nChannels * 2);
    dst.nAvgBytesPerSec = src.nSamplesPerSec * dst.nBlockAlign;
  } else {
    // Each flag marks a field of dst that is already set and must be kept; the codec layer chooses
    // the others.
    std::uint32_t flags = platform::ACM_FORMATSUGGESTF_WFORMATTAG;
    if (channels != 0) {
      dst.nChannels = channels;
      flags |= platform::ACM_FORMATSUGGESTF_NCHANNELS;
    }
    if (rate != 0) {
      dst.nSamplesPerSec = rate;
      flags |= platform::ACM_FORMATSUGGESTF_NSAMPLESPERSEC;
    }
    if (bits != 0) {
      dst.wBitsPerSample = bits;
      flags |= platform::ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
    }
    if (!platform::AcmFormatSuggest(source, &dst, sizeof destFormat_, flags)) return false;
  }
  codec_ =
      platform::AcmStreamOpen(source, &dst, realTime ? 0 : platform::ACM_STREAMOPENF_NONREALTIME);
  if (!codec_) return false;

  // The decode length may never fall short of what the data decodes to: a
  // codec that counts frames reads the data once, and the stream goes back.
  std::uint64_t length = 0;
  bool sized;
  if (code_->IsSeekable()) {
    CodeDataSource data(code_, dataStart_, dataBytes);
    sized = codec_->Size(dataBytes, &length, &data);
    // The first ReadData below reads from the current position, so the stream must be back on the
    // first data byte.
    CodeSeekForward(static_cast<int>(dataStart_));
  } else {
    // A stream that cannot seek gets no data source, since counting frames would use up the bytes
    // still to be decoded.
    sized = codec_->Size(dataBytes, &length, nullptr);
  }
  const std::uint32_t frame = std::uint32_t{dst.nChannels} * dst.wBitsPerSample / 8;
  // A frame of 0 gives length 0, which is refused next, so the divisions by frame further down do
  // not meet 0.
  length = frame ? length / frame * frame : 0;
  if (!sized || length == 0 || length > INT_MAX) {
    codec_.reset();
    return false;
  }
  channels_ = dst.nChannels;
  rate_ = static_cast<int>(dst.nSamplesPerSec);
  bits_ = dst.wBitsPerSample;
  samples_ = static_cast<int>(length / frame);
  decodeLength_ = static_cast<std::uint32_t>(length);

  sourceSize_ = SourceBufferBytes(src.nAvgBytesPerSec, src.nBlockAlign);
  std::uint64_t destBytes = 0;
  // Asks how much one full source buffer converts to, which sets the size of the destination
  // buffer.
  if (!codec_->Size(sourceSize_, &destBytes, nullptr) || destBytes == 0) {
    codec_.reset();
    return false;
  }
  destSize_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(destBytes, kMaxDestBytes));
  // Whole frames, at least one: with a 6-byte frame the cap of 2097152 becomes 2097150.
  destSize_ = std::max(destSize_ / frame * frame, frame);
  // The non-throwing new returns null, so running out of memory becomes a failed open, not an
  // exception.
  source_.reset(new (std::nothrow) std::uint8_t[sourceSize_]);
  dest_.reset(new (std::nothrow) std::uint8_t[destSize_]);
  if (!source_ || !dest_) {
    FreeBuffers();
    return false;
  }
  header_.src = source_.get();
  header_.srcLength = sourceSize_;
  header_.dst = dest_.get();
  header_.dstLength = destSize_;

  dataSize_ = dataAvail_ = dataBytes;
  read_ = decodePoint_ = leftover_ = 0;
  start_ = true;
  // AcmConvert refills only after the codec has used some bytes, so the first buffer must be
  // filled here.
  if (!ReadData(0)) {
    FreeBuffers();
    return false;
  }
  // A converted stream refuses SeekSample; Rewind is its way back.
  seekable_ = false;
  end_ = false;
  open_ = true;
  return true;
}

// The header is cleared with the buffers because it holds pointers into them.
void RvAcmStream::FreeBuffers() {
  codec_.reset();
  source_.reset();
  dest_.reset();
  header_ = platform::AcmStreamHeader{};
  sourceSize_ = destSize_ = 0;
}

bool RvAcmStream::AcmClose() {
  // Nothing is released when not open, so the failure paths in AcmOpen free what they have made
  // themselves.
  if (!open_) return true;
  if (converting_) FreeBuffers();
  seekable_ = false;
  open_ = false;
  end_ = true;
  return true;
}

bool RvAcmStream::ReadData(std::uint32_t keep) {
  if (keep >= sourceSize_) return true;
  const std::uint32_t got =
      ReadCodeData(source_.get() + keep, sourceSize_ - keep, read_, dataAvail_);
  // The codec sees the kept bytes and the new ones as one run: 96 kept and 1000 read give 1096.
  if (converting_) header_.srcLength = keep + got;
  return true;
}

bool RvAcmStream::PcmRead(std::uint8_t* dst, std::uint32_t count) {
  const std::uint32_t got = ReadCodeData(dst, count, read_, dataAvail_);
  // Without conversion one encoded byte is one decoded byte, so read_ and decodePoint_ advance
  // together.
  decodePoint_ += got;
  start_ = false;
  if (read_ >= dataAvail_ || decodePoint_ >= decodeLength_) end_ = true;
  lastCount_ = got;
  return true;
}

std::uint32_t RvAcmStream::TakeLeftover(std::uint8_t* dst, std::uint32_t count) {
  const std::uint32_t take = std::min(count, leftover_);
  // The waiting bytes are the tail of the last conversion: with 4608 converted and 1000 left,
  // copying starts at 3608. dstLengthUsed must therefore stay unchanged until leftover_ is 0.
  std::memcpy(dst, dest_.get() + (header_.dstLengthUsed - leftover_), take);
  leftover_ -= take;
  return take;
}

// Serves what is left of the last conversion, then converts buffer after buffer until count is
// met. With 1000 bytes left, 10000 wanted and 4608 from each conversion, it delivers 1000, 4608
// and 4392, and 216 wait for the next call.
bool RvAcmStream::AcmConvert(std::uint8_t* dst, std::uint32_t count) {
  count = std::min(count, decodeLength_ - decodePoint_);
  if (count == 0) return true;
  std::uint32_t delivered = TakeLeftover(dst, count);
  bool failed = false;
  while (delivered < count) {
    // Bytes the codec did not take move to the front and new data follows them: of 4096 bytes with
    // 4000 used, 96 are kept. The refill waits until more output is needed, so srcLengthUsed
    // carries over between calls.
    if (header_.srcLengthUsed > 0) {
      const std::uint32_t rest = header_.srcLength - header_.srcLengthUsed;
      std::memmove(source_.get(), source_.get() + header_.srcLengthUsed, rest);
      header_.srcLengthUsed = 0;
      ReadData(rest);
    }
    if (header_.srcLength == 0) {  // the data is used up
      // Equal lengths of 0 count as used-up source below, which sets the end flag.
      header_.srcLengthUsed = header_.dstLengthUsed = 0;
      break;
    }
    // While more data follows, the codec converts whole blocks and hands back the rest. With the
    // last of the data in the buffer it is told to finish, so a partial block is not held back.
    std::uint32_t flags = read_ < dataAvail_ ? platform::ACM_STREAMCONVERTF_BLOCKALIGN
                                             : platform::ACM_STREAMCONVERTF_END;
    // Tells the codec to begin afresh, once after opening and once after each rewind.
    if (start_) {
      flags |= platform::ACM_STREAMCONVERTF_START;
      start_ = false;
    }
    header_.dstLength = destSize_;
    // Damaged data ends decoding with what it gave so far; trying the same
    // bytes again would give nothing forever.
    if (!codec_->Convert(&header_, flags) ||
        (header_.srcLengthUsed == 0 && header_.dstLengthUsed == 0)) {
      header_.srcLengthUsed = header_.dstLengthUsed = 0;
      failed = true;
      break;
    }
    // The loop gets here with the previous output fully delivered, so overwriting the destination
    // buffer loses nothing.
    leftover_ = header_.dstLengthUsed;
    delivered += TakeLeftover(dst + delivered, count - delivered);
  }
  decodePoint_ += delivered;
  const bool sourceUsedUp = header_.srcLengthUsed == header_.srcLength;
  // Running out of source is not the end while converted bytes still wait. Reaching the decode
  // length is, even if the codec could give more.
  if (failed || (read_ >= dataAvail_ && sourceUsedUp && leftover_ == 0) ||
      decodePoint_ >= decodeLength_)
    end_ = true;
  lastCount_ = delivered;
  // True even after a codec failure, so that DecodeWith still returns the bytes delivered before
  // it.
  return true;
}

bool RvAcmStream::AcmSeek(int sample) {
  if (sample < 0 || sample > samples_ || !seekable_ || converting_) return false;
  // The code stream need not move, as DecodeWith delivers nothing once the decode point equals the
  // length.
  if (sample == samples_) {
    decodePoint_ = decodeLength_;
    end_ = true;
    return true;
  }
  // Frame 100 of 16-bit stereo is byte 400 of the data. The product fits, being below
  // decodeLength_.
  const std::uint32_t offset =
      static_cast<std::uint32_t>(sample) * static_cast<std::uint32_t>(channels_ * bits_ / 8);
  if (!code_->SetPosition(std::int64_t{dataStart_} + offset)) return false;
  read_ = decodePoint_ = offset;
  // An earlier short read may have lowered dataAvail_; after a move the announced size applies
  // again.
  dataAvail_ = dataSize_;
  leftover_ = 0;
  end_ = false;
  return true;
}

bool RvAcmStream::AcmReset() {
  if (!open_) return false;
  // Works without seeking too: the code stream is then reset and read forward to the data.
  CodeSeekForward(static_cast<int>(dataStart_));
  read_ = decodePoint_ = leftover_ = 0;
  dataAvail_ = dataSize_;
  end_ = decodeLength_ == 0;
  start_ = true;
  if (converting_) {
    // The old counts must go before the next conversion, or AcmConvert would shift the freshly
    // filled buffer as if part of it were used.
    header_.srcLengthUsed = 0;
    header_.dstLengthUsed = 0;
    if (!ReadData(0)) {
      AcmClose();
      return false;
    }
  }
  return true;
}

// ---- RvWaveStream ---------------------------------------------------------------

RvWaveStream::RvWaveStream(RvStream* code, bool realTime) : RvAcmStream(code) {
  // Set before the open, which passes it on to AcmOpen.
  realTime_ = realTime;
  WaveFileOpen();
}

bool RvWaveStream::WaveFileOpen() {
  if (code_ == nullptr) return false;
  auto format = std::make_unique<RvWaveFormatArea>();
  std::int64_t dataOffset = 0;
  std::uint32_t dataSize = 0;
  if (!WaveHeaderAnalysis(code_, format.get(), sizeof(RvWaveFormatArea), dataOffset, dataSize))
    return false;
  // AcmOpen takes the current position as the start of the data, so the stream has to stand there
  // first.
  if (dataOffset > INT_MAX || !CodeSeekForward(static_cast<int>(dataOffset))) return false;
  return AcmOpen(&format->wfx, dataSize, realTime_, 0, 0, 0);
}

bool RvWaveStream::WaveHeaderAnalysis(RvStream* code, void* format, int capacity,
                                      std::int64_t& dataOffset, std::uint32_t& dataSize) {
  if (code == nullptr || format == nullptr) return false;
  const std::int64_t size = code->GetSize();
  if (size < 12 || !code->Reset()) return false;
  std::uint8_t head[12];
  if (code->Read(head, 12) != 12) return false;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
  // The RIFF size field does not count its own 8-byte header: a field of 1036 puts the end at
  // 1044.
  const std::int64_t riffEnd = std::int64_t{RvGetLE32(head + 4)} + 8;

  bool haveFormat = false;
  std::int64_t offset = 12;
  dataOffset = 0;
  dataSize = 0;
  // Offsets are 64-bit, so no chunk size can wrap the walk back; it stops at
  // a chunk header that cannot be read whole.
  while (offset < riffEnd && offset + 8 <= size && offset <= INT_MAX) {
    std::uint8_t chunk[8];
    // Offsets grow from chunk to chunk, so a stream that cannot seek is read forward here without
    // another reset.
    if (!SeekForward(code, static_cast<int>(offset)) || code->Read(chunk, 8) != 8) break;
    const std::uint32_t chunkSize = RvGetLE32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // 14 bytes reach through the block align. The bits field then stays 0 from the clearing
      // below, and AcmOpen refuses such a header for PCM.
      if (chunkSize < 14 || chunkSize > static_cast<std::uint32_t>(capacity)) return false;
      std::memset(format, 0, static_cast<std::size_t>(capacity));
      if (code->Read(format, static_cast<int>(chunkSize)) != static_cast<int>(chunkSize))
        return false;
      auto* wfx = static_cast<tWAVEFORMATEX*>(format);
      if (chunkSize < sizeof(tWAVEFORMATEX)) {
        // A chunk shorter than the full header may hold only part of this field.
        wfx->cbSize = 0;
      } else {
        // With an 18-byte header, a 50-byte chunk that claims 100 extra bytes is cut to 32, so a
        // codec does not read past what was loaded.
        wfx->cbSize = static_cast<std::uint16_t>(
            std::min<std::uint32_t>(wfx->cbSize, chunkSize - sizeof(tWAVEFORMATEX)));
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      dataOffset = offset + 8;
      dataSize = chunkSize;
      break;
    }
    // Chunk bodies are padded to an even length: a 5-byte body at offset 12 puts the next chunk at
    // 26.
    offset += 8 + std::int64_t{chunkSize} + (chunkSize & 1);
  }
  // The data body starts at 20 or later, so an offset of 0 means no data chunk was found.
  return haveFormat && dataOffset != 0 && dataSize != 0;
}

// ---- RvMp3Stream ----------------------------------------------------------------

namespace {

// Bit rates in kbit/s by [MPEG-1 or not][layer - 1][index]; index 0 (free
// format) and 15 (invalid) give 0.
constexpr int kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

// Sample rates by version (MPEG-1, MPEG-2, MPEG-2.5) and index.
constexpr int kSampleRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

RvMp3Stream::RvMp3Stream(RvStream* code, bool realTime) : RvAcmStream(code) {
  realTime_ = realTime;
  Mp3FileOpen();
}

// Builds the codec's format from the first frame header. Bytes FF FB 90 00 give layer III, MPEG-1,
// 128 kbit/s, 44100 Hz and two channels, hence a frame of 417 bytes and 16000 bytes a second.
bool RvMp3Stream::Mp3FileOpen() {
  if (code_ == nullptr) return false;
  std::int64_t size = code_->GetSize();
  if (!code_->Reset()) return false;
  std::uint8_t b[4];
  if (code_->Read(b, 4) != 4) return false;
  if (size <= 128 || b[0] != 0xFF) return false;
  const int layerCode = (b[1] >> 1) & 3;
  if (layerCode == 0) return false;
  // The field counts backwards: 1 is layer III, 2 is layer II and 3 is layer I. 0 is reserved and
  // was refused above.
  const int layer = 4 - layerCode;
  const bool mpeg1 = (b[1] & 0x08) != 0;
  // Version bits 00 are MPEG 2.5, whose rates are half of MPEG-2's.
  const int version = mpeg1 ? 0 : (b[1] & 0x10) ? 1 : 2;
  const int bitRate = kBitRates[mpeg1 ? 0 : 1][layer - 1][b[2] >> 4];
  const int rateIndex = (b[2] >> 2) & 3;
  // Index 3 is reserved and has no column in the rate table.
  if (rateIndex == 3) return false;
  const int sampleRate = kSampleRates[version][rateIndex];
  const int channels = (b[3] >> 6) == 3 ? 1 : 2;
  // Bytes a frame without padding: layer I counts 4-byte slots, and layer III
  // outside MPEG-1 carries half the samples a frame.
  int frameLength = 144000 * bitRate / sampleRate;
  if (layer == 1)
    frameLength = 12000 * bitRate / sampleRate * 4;
  else if (layer == 3 && !mpeg1)
    frameLength = 72000 * bitRate / sampleRate;

  platform::MPEGLAYER3WAVEFORMAT fmt{};
  fmt.wfx.wFormatTag = platform::WAVE_FORMAT_MPEGLAYER3;
  fmt.wfx.nChannels = static_cast<std::uint16_t>(channels);
  fmt.wfx.nSamplesPerSec = static_cast<std::uint32_t>(sampleRate);
  fmt.wfx.nAvgBytesPerSec = static_cast<std::uint32_t>(bitRate * 1000 / 8);
  // With a block of one byte the source buffer is sized by the byte rate alone and may end inside
  // a frame.
  fmt.wfx.nBlockAlign = 1;
  fmt.wfx.wBitsPerSample = 0;
  // The size of the five fields that follow the general header in this structure.
  fmt.wfx.cbSize = 12;
  fmt.wID = platform::MPEGLAYER3_ID_MPEG;
  fmt.fdwFlags = platform::MPEGLAYER3_FLAG_PADDING_OFF;
  fmt.nBlockSize = static_cast<std::uint16_t>(frameLength);
  fmt.nFramesPerBlock = 1;
  fmt.nCodecDelay = 1393;

  if (code_->IsSeekable()) {
    std::uint8_t tag[3];
    // An ID3v1 tag fills the last 128 bytes and begins with TAG; left in, it would reach the codec
    // as audio. A file of 100128 bytes with a tag leaves 99996 bytes of data.
    if (code_->SetPosition(size - 128) && code_->Read(tag, 3) == 3 &&
        std::memcmp(tag, "TAG", 3) == 0)
      size -= 128;
    // Looking for the tag moved the stream. One that cannot seek skipped the search and still
    // stands at 4 after the header read.
    if (!code_->SetPosition(4)) return false;
  }
  if (size - 4 > UINT32_MAX) return false;
  return AcmOpen(&fmt.wfx, static_cast<std::uint32_t>(size - 4), realTime_, 0, 0, 0);
}
