#include "platform/Acmcodec.h"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kMaxRate = 384000;
// What a PCM stream can describe: its decode length is a 32-bit int.
constexpr std::uint64_t kMaxPcmBytes = 0x7FFFFFFF;

std::uint16_t GetLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
int GetS16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(GetLE16(p));
}
void PutS16(std::uint8_t* p, int v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
int ClampS16(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767));
}

// The extra format bytes that follow a wave format header in memory.
const std::uint8_t* ExtraBytes(const tWAVEFORMATEX* fmt) {
  return reinterpret_cast<const std::uint8_t*>(fmt) + sizeof(tWAVEFORMATEX);
}

bool IsMpegRate(std::uint32_t rate) {
  switch (rate) {
    case 8000:
    case 11025:
    case 12000:
    case 16000:
    case 22050:
    case 24000:
    case 32000:
    case 44100:
    case 48000:
      return true;
    default:
      return false;
  }
}

// The sources this layer decodes, with the fields it needs sane.
bool IsDecodable(const tWAVEFORMATEX& src) {
  if (src.nChannels < 1 || src.nChannels > 2) return false;
  if (src.nSamplesPerSec == 0 || src.nSamplesPerSec > kMaxRate) return false;
  switch (src.wFormatTag) {
    case WAVE_FORMAT_ADPCM:
      return src.wBitsPerSample == 4 && src.nBlockAlign >= 7u * src.nChannels;
    case WAVE_FORMAT_IMA_ADPCM:
      return src.wBitsPerSample == 4 && src.nBlockAlign >= 4u * src.nChannels;
    case WAVE_FORMAT_MPEGLAYER3:
      return IsMpegRate(src.nSamplesPerSec);
    default:
      return false;
  }
}

void PcmFormatOf(const tWAVEFORMATEX& src, tWAVEFORMATEX* dst) {
  dst->wFormatTag = WAVE_FORMAT_PCM;
  dst->nChannels = src.nChannels;
  dst->nSamplesPerSec = src.nSamplesPerSec;
  dst->wBitsPerSample = 16;
  dst->nBlockAlign = static_cast<std::uint16_t>(src.nChannels * 2);
  dst->nAvgBytesPerSec = src.nSamplesPerSec * dst->nBlockAlign;
  dst->cbSize = 0;
}

// ---- ADPCM: fixed-size blocks, each starting from a header of its own -----------

class AdpcmStream : public AcmStream {
 public:
  bool Size(std::uint32_t srcBytes, std::uint64_t* dstBytes, AcmDataSource*) override {
    const std::uint64_t samples = std::uint64_t{srcBytes / blockAlign_} * samplesPerBlock_ +
                                  SamplesIn(srcBytes % blockAlign_);
    *dstBytes = samples * FrameBytes();
    return true;
  }

  bool Convert(AcmStreamHeader* h, std::uint32_t flags) override {
    std::uint32_t used = 0;
    std::uint32_t produced = 0;
    const std::uint32_t blockOut = samplesPerBlock_ * FrameBytes();
    // A damaged block stops the call: the blocks before it are delivered, and
    // the next call, starting at the damaged one, fails.
    bool damaged = false;
    while (h->srcLength - used >= blockAlign_ && h->dstLength - produced >= blockOut) {
      if (!DecodeBlock(h->src + used, samplesPerBlock_, h->dst + produced)) {
        damaged = true;
        break;
      }
      used += blockAlign_;
      produced += blockOut;
    }
    const std::uint32_t tail = h->srcLength - used;
    if (!damaged && (flags & ACM_STREAMCONVERTF_END) && tail > 0 && tail < blockAlign_) {
      // The last block of the data may be cut short; what it holds still plays.
      const std::uint32_t samples = SamplesIn(tail);
      if (h->dstLength - produced >= samples * FrameBytes()) {
        damaged = samples > 0 && !DecodeBlock(h->src + used, samples, h->dst + produced);
        if (!damaged) {
          used += tail;
          produced += samples * FrameBytes();
        }
      }
    }
    h->srcLengthUsed = used;
    h->dstLengthUsed = produced;
    return !damaged || used > 0;
  }

 protected:
  AdpcmStream(int channels, std::uint32_t blockAlign, std::uint32_t headerBytes)
      : channels_(channels), blockAlign_(blockAlign), headerBytes_(headerBytes) {}

  std::uint32_t FrameBytes() const { return 2u * static_cast<std::uint32_t>(channels_); }
  // Sample frames in the first `bytes` of a block (0 when its header is cut).
  virtual std::uint32_t SamplesIn(std::uint32_t bytes) const = 0;
  // Decodes the first `samples` frames of a block as interleaved 16-bit PCM.
  virtual bool DecodeBlock(const std::uint8_t* block, std::uint32_t samples, std::uint8_t* out) = 0;

  const int channels_;
  const std::uint32_t blockAlign_;
  const std::uint32_t headerBytes_;
  std::uint32_t samplesPerBlock_ = 0;
};

// Microsoft ADPCM: per channel a predictor index, a delta and two history
// samples, then 4-bit codes high nibble first, the channels alternating.
class MsAdpcmStream : public AdpcmStream {
 public:
  explicit MsAdpcmStream(const tWAVEFORMATEX& src)
      : AdpcmStream(src.nChannels, src.nBlockAlign, 7u * src.nChannels) {
    samplesPerBlock_ = SamplesIn(blockAlign_);
    static constexpr int kStandard[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                            {240, 0}, {460, -208}, {392, -232}};
    // The coefficient sets the file names; the standard seven when its format
    // data does not hold them whole.
    const std::uint8_t* extra = ExtraBytes(&src);
    const unsigned count = src.cbSize >= 4 ? GetLE16(extra + 2) : 0;
    if (count >= 1 && src.cbSize >= 4 + 4 * count) {
      for (unsigned i = 0; i < count; ++i)
        coef_.push_back({GetS16(extra + 4 + 4 * i), GetS16(extra + 6 + 4 * i)});
    } else {
      for (const auto& c : kStandard) coef_.push_back({c[0], c[1]});
    }
  }

 private:
  struct Coef {
    int c1, c2;
  };

  std::uint32_t SamplesIn(std::uint32_t bytes) const override {
    if (bytes < headerBytes_) return 0;
    return 2 + (bytes - headerBytes_) * 2 / static_cast<std::uint32_t>(channels_);
  }

  bool DecodeBlock(const std::uint8_t* block, std::uint32_t samples, std::uint8_t* out) override {
    static constexpr int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                       768, 614, 512, 409, 307, 230, 230, 230};
    const int ch = channels_;
    Coef coef[2];
    int delta[2], s1[2], s2[2];
    for (int c = 0; c < ch; ++c) {
      if (block[c] >= coef_.size()) return false;
      coef[c] = coef_[block[c]];
      delta[c] = GetS16(block + ch + 2 * c);
      s1[c] = GetS16(block + 3 * ch + 2 * c);
      s2[c] = GetS16(block + 5 * ch + 2 * c);
    }
    // The two history samples come out first, the older one before.
    for (int c = 0; c < ch; ++c) PutS16(out + 2 * c, s2[c]);
    for (int c = 0; c < ch; ++c) PutS16(out + 2 * (ch + c), s1[c]);
    out += 4 * ch;
    const std::uint8_t* codes = block + headerBytes_;
    const std::uint32_t count = (samples - 2) * static_cast<std::uint32_t>(ch);
    for (std::uint32_t i = 0; i < count; ++i) {
      const int c = static_cast<int>(i % static_cast<std::uint32_t>(ch));
      const int nibble = (i & 1) ? codes[i / 2] & 15 : codes[i / 2] >> 4;
      const std::int64_t predicted =
          (std::int64_t{s1[c]} * coef[c].c1 + std::int64_t{s2[c]} * coef[c].c2) / 256;
      const int v =
          ClampS16(predicted + std::int64_t{nibble >= 8 ? nibble - 16 : nibble} * delta[c]);
      s2[c] = s1[c];
      s1[c] = v;
      // The adaptation keeps delta within 16..INT_MAX / 768, so it never overflows.
      delta[c] = std::clamp((kAdapt[nibble] * delta[c]) >> 8, 16, INT_MAX / 768);
      PutS16(out + 2 * i, v);
    }
    return true;
  }

  std::vector<Coef> coef_;
};

// IMA ADPCM: per channel a first sample and a step index, then groups of four
// bytes (eight 4-bit codes, low nibble first) for each channel in turn.
class ImaAdpcmStream : public AdpcmStream {
 public:
  explicit ImaAdpcmStream(const tWAVEFORMATEX& src)
      : AdpcmStream(src.nChannels, src.nBlockAlign, 4u * src.nChannels) {
    samplesPerBlock_ = SamplesIn(blockAlign_);
  }

 private:
  std::uint32_t SamplesIn(std::uint32_t bytes) const override {
    if (bytes < headerBytes_) return 0;
    return 1 + (bytes - headerBytes_) / headerBytes_ * 8;
  }

  bool DecodeBlock(const std::uint8_t* block, std::uint32_t samples, std::uint8_t* out) override {
    static constexpr int kStep[89] = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
        25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
        88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
        307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
        1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
        3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
        12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static constexpr int kIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    const int ch = channels_;
    for (int c = 0; c < ch; ++c) {
      int predictor = GetS16(block + 4 * c);
      int index = block[4 * c + 2];
      if (index > 88) return false;
      PutS16(out + 2 * c, predictor);
      const std::uint32_t groups = (samples - 1) / 8;
      for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint8_t* codes = block + headerBytes_ + (g * ch + c) * 4;
        for (int k = 0; k < 8; ++k) {
          const int nibble = (k & 1) ? codes[k / 2] >> 4 : codes[k / 2] & 15;
          // (m + 1/2) steps over 4, rounded down once (not term by term).
          const int diff = ((2 * (nibble & 7) + 1) * kStep[index]) >> 3;
          predictor = ClampS16((nibble & 8) ? predictor - diff : predictor + diff);
          index = std::clamp(index + kIndex[nibble & 7], 0, 88);
          PutS16(out + 2 * ((1 + g * 8 + static_cast<std::uint32_t>(k)) * ch + c), predictor);
        }
      }
    }
    return true;
  }
};

// ---- MPEG audio through mpg123 ---------------------------------------------------

bool Mpg123Ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
  return ready;
}

struct Mpg123Deleter {
  void operator()(mpg123_handle* mh) const { mpg123_delete(mh); }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

// A quiet decoder held to the source's own rate and channels at 16 bits, with
// no gapless trimming (the data starts behind the first frame header, so an
// encoder's info frame is never seen) and resynchronisation over any junk.
Mpg123Handle NewMpg123(long rate, int channels) {
  if (!Mpg123Ready()) return nullptr;
  int error = 0;
  Mpg123Handle mh(mpg123_new(nullptr, &error));
  if (!mh) return nullptr;
  if (mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK ||
      mpg123_param(mh.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) != MPG123_OK ||
      mpg123_param(mh.get(), MPG123_RESYNC_LIMIT, -1, 0) != MPG123_OK ||
      mpg123_format_none(mh.get()) != MPG123_OK ||
      mpg123_format(mh.get(), rate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                    MPG123_ENC_SIGNED_16) != MPG123_OK)
    return nullptr;
  return mh;
}

ssize_t SourceRead(void* handle, void* buffer, size_t count) {
  return static_cast<ssize_t>(static_cast<AcmDataSource*>(handle)->Read(buffer, count));
}
off_t SourceSeek(void* handle, off_t offset, int whence) {
  return static_cast<off_t>(static_cast<AcmDataSource*>(handle)->Seek(offset, whence));
}

class Mp3Stream : public AcmStream {
 public:
  static std::unique_ptr<AcmStream> Open(const tWAVEFORMATEX& src) {
    std::unique_ptr<Mp3Stream> s(new Mp3Stream(src));
    s->mh_ = NewMpg123(s->rate_, s->channels_);
    if (!s->mh_ || mpg123_open_feed(s->mh_.get()) != MPG123_OK) return nullptr;
    return s;
  }

  bool Size(std::uint32_t srcBytes, std::uint64_t* dstBytes, AcmDataSource* data) override {
    std::uint64_t samples = 0;
    if (data == nullptr || !CountSamples(data, &samples)) {
      // A frame carries 1152 samples at most (576 in the low-rate versions)
      // and takes at least 96 bytes (24 bytes in the low-rate versions): 12
      // or 24 samples a byte, plus one frame begun at the very end.
      samples = std::uint64_t{srcBytes} * (rate_ >= 32000 ? 12 : 24) + 1152;
    }
    const std::uint64_t frame = 2u * static_cast<std::uint64_t>(channels_);
    *dstBytes = std::min(samples * frame, kMaxPcmBytes / frame * frame);
    return true;
  }

  bool Convert(AcmStreamHeader* h, std::uint32_t flags) override {
    if (flags & ACM_STREAMCONVERTF_START) {
      if (mpg123_open_feed(mh_.get()) != MPG123_OK) return false;
      fedAhead_ = 0;
      failed_ = false;
    }
    if (failed_) return false;
    const std::size_t avail = h->srcLength;
    std::size_t fed = std::min<std::size_t>(fedAhead_, avail);
    std::size_t produced = 0;
    bool pending = false;  // decoded output may still wait inside the decoder
    int idle = 0;
    for (;;) {
      if (produced == h->dstLength) {
        pending = true;
        break;
      }
      std::size_t done = 0;
      const int r = mpg123_read(mh_.get(), h->dst + produced, h->dstLength - produced, &done);
      produced += done;
      if (r == MPG123_NEED_MORE) {
        if (fed == avail) break;  // all input used, all output out
        const std::size_t piece = std::min<std::size_t>(avail - fed, kFeedPiece);
        if (mpg123_feed(mh_.get(), h->src + fed, piece) != MPG123_OK) return false;
        fed += piece;
        idle = 0;
      } else if (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
        if (done == 0 && ++idle > 16) return false;  // no progress: a broken state
      } else if (r == MPG123_DONE) {
        break;
      } else {
        // What was decoded before the error is delivered; the next call fails.
        if (produced == 0) return false;
        failed_ = true;
        break;
      }
    }
    // While output waits, one fed byte is reported unused, so that the caller
    // calls again (even after its last source byte) and the output drains; the
    // bytes handed back already fed are skipped next time.
    std::size_t used = fed;
    if (pending && fed == avail && avail > 0) used = avail - 1;
    fedAhead_ = fed - used;
    h->srcLengthUsed = static_cast<std::uint32_t>(used);
    h->dstLengthUsed = static_cast<std::uint32_t>(produced);
    return true;
  }

 private:
  static constexpr std::size_t kFeedPiece = 4096;

  explicit Mp3Stream(const tWAVEFORMATEX& src)
      : channels_(src.nChannels), rate_(static_cast<long>(src.nSamplesPerSec)) {}

  // Scans the frame headers of the whole data with a second decoder of the
  // same settings, which counts what the feed decoder will deliver.
  bool CountSamples(AcmDataSource* data, std::uint64_t* samples) const {
    Mpg123Handle mh = NewMpg123(rate_, channels_);
    if (!mh) return false;
    if (mpg123_replace_reader_handle(mh.get(), SourceRead, SourceSeek, nullptr) != MPG123_OK)
      return false;
    if (mpg123_open_handle(mh.get(), data) != MPG123_OK) return false;
    bool ok = false;
    if (mpg123_scan(mh.get()) == MPG123_OK) {
      const off_t length = mpg123_length(mh.get());
      ok = length >= 0;
      if (ok) *samples = static_cast<std::uint64_t>(length);
    }
    mpg123_close(mh.get());
    return ok;
  }

  const int channels_;
  const long rate_;
  Mpg123Handle mh_;
  std::size_t fedAhead_ = 0;  // bytes at the front of the next source already fed
  bool failed_ = false;       // the decoder reported an error; nothing more until a restart
};

}  // namespace

bool AcmFormatSuggest(const tWAVEFORMATEX* src, tWAVEFORMATEX* dst, std::uint32_t dstCapacity,
                      std::uint32_t flags) {
  if (src == nullptr || dst == nullptr || dstCapacity < sizeof(tWAVEFORMATEX)) return false;
  if (!IsDecodable(*src)) return false;
  tWAVEFORMATEX pcm{};
  PcmFormatOf(*src, &pcm);
  if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && dst->wFormatTag != pcm.wFormatTag) return false;
  if ((flags & ACM_FORMATSUGGESTF_NCHANNELS) && dst->nChannels != pcm.nChannels) return false;
  if ((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) && dst->nSamplesPerSec != pcm.nSamplesPerSec)
    return false;
  if ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && dst->wBitsPerSample != pcm.wBitsPerSample)
    return false;
  std::memcpy(dst, &pcm, sizeof pcm);
  return true;
}

std::unique_ptr<AcmStream> AcmStreamOpen(const tWAVEFORMATEX* src, const tWAVEFORMATEX* dst,
                                         std::uint32_t) {
  if (src == nullptr || dst == nullptr || !IsDecodable(*src)) return nullptr;
  tWAVEFORMATEX pcm{};
  PcmFormatOf(*src, &pcm);
  if (dst->wFormatTag != pcm.wFormatTag || dst->nChannels != pcm.nChannels ||
      dst->nSamplesPerSec != pcm.nSamplesPerSec || dst->wBitsPerSample != pcm.wBitsPerSample ||
      dst->nBlockAlign != pcm.nBlockAlign)
    return nullptr;
  switch (src->wFormatTag) {
    case WAVE_FORMAT_ADPCM:
      return std::make_unique<MsAdpcmStream>(*src);
    case WAVE_FORMAT_IMA_ADPCM:
      return std::make_unique<ImaAdpcmStream>(*src);
    case WAVE_FORMAT_MPEGLAYER3:
      return Mp3Stream::Open(*src);
    default:
      return nullptr;
  }
}

}  // namespace platform
