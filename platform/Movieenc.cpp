/*
 * Builds a synthetic movie in memory: an Encoder is set up from the spec, paints and encodes one
 * picture after another, and after each picture brings the tone up to that picture's end, so the
 * muxer gets both streams roughly in step. Both encoders are then drained and the trailer written
 * before the muxer's memory buffer is taken as the result. ReadMovieFrameIndex undoes what the
 * painting did, from pixels converted back to RGB. The two share the band positions, block size
 * and bit order, so a change to one side needs the same change on the other.
 */
#include "platform/Movieenc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include "platform/Replacefile.h"

namespace platform {
namespace {

// With 16-pixel blocks the counter takes rows 0 to 15, the flat colour 16 to 31 and the texture 32
// onward. Each band starts on a macroblock boundary, so no coded block mixes two bands.
constexpr int kCounterTop = 0;
// Between the counter and the texture: flat, for reading the colour.
constexpr int kColourRowsTop = kMovieCounterBlock;
constexpr int kTextureTop = 2 * kMovieCounterBlock;
// Share of full scale: the sine peaks at about 0.3 x 32767 = 9830.
constexpr double kToneLevel = 0.3;
// The program stream muxer's default decoder buffer (230 KB).
constexpr int kDecoderBufferBits = 230 * 1024 * 8;

struct Yuv {
  int y, u, v;
};

// BT.601 studio range, as the MPEG decoders' output is read back.
Yuv ToYuv(std::uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 16) & 0xFF);
  const int g = static_cast<int>((rgb >> 8) & 0xFF);
  const int b = static_cast<int>(rgb & 0xFF);
  // Coefficients are scaled by 256 and the 128 rounds. White gives (220 x 255 + 128) >> 8 = 219,
  // plus 16 = 235. The chroma coefficients sum to zero, so a grey comes out as exactly 128, 128.
  return {((66 * r + 129 * g + 25 * b + 128) >> 8) + 16,
          ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
          ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128};
}

// The scrolling texture: value noise from a fixed seed, random levels on a
// grid of kTextureCell pixels blended between grid points, so that it has
// the fine and coarse detail of a picture rather than of static.
constexpr int kTextureCell = 4;
constexpr int kTextureLevels = 97;  // -48..48

// Needs a width of at least kTextureCell, or the wrap would divide by zero; Setup refuses smaller
// sizes before calling. The result holds blends of grid levels, so it stays within -48..48 and
// fits an int8.
std::vector<std::int8_t> MakeTexture(int width, int height) {
  // The bottom row of a cell reads grid row gy + 1, hence the spare rows: height 90 gives 24 rows
  // and y = 89 reads rows 22 and 23. The grid's shape also decides which random number lands
  // where, so changing it changes the movie's bytes.
  const int gw = width / kTextureCell + 2;
  const int gh = height / kTextureCell + 2;
  std::vector<int> grid(static_cast<std::size_t>(gw) * gh);
  std::uint32_t state = 0x12345678u;
  for (int& g : grid) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte, as the low bits of such a generator repeat quickly. A byte of 200 gives
    // 200 % 97 - 48 = -42.
    g = static_cast<int>(state >> 24) % kTextureLevels - kTextureLevels / 2;
  }
  // Wraps at the width, so that the scroll has no seam.
  const int cells = width / kTextureCell;
  std::vector<std::int8_t> texture(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const int gy = y / kTextureCell;
    const int fy = y % kTextureCell;
    for (int x = 0; x < width; ++x) {
      // At width 160 there are 40 cells, so x = 159 blends grid column 39 with column 0.
      const int gx = (x / kTextureCell) % cells;
      const int gx1 = (gx + 1) % cells;
      const int fx = x % kTextureCell;
      const int top = grid[gy * gw + gx] * (kTextureCell - fx) + grid[gy * gw + gx1] * fx;
      const int bottom =
          grid[(gy + 1) * gw + gx] * (kTextureCell - fx) + grid[(gy + 1) * gw + gx1] * fx;
      // The four weights sum to 16, so one division at the end gives the mean with a single
      // rounding; on a grid point the level comes out unchanged.
      texture[static_cast<std::size_t>(y) * width + x] = static_cast<std::int8_t>(
          (top * (kTextureCell - fy) + bottom * fy) / (kTextureCell * kTextureCell));
    }
  }
  return texture;
}

// Good for one Run: Setup allocates into the members, and the tone's position and spans are not
// reset. A step that fails just returns false, leaving whatever was allocated so far to the
// destructor.
class Encoder {
 public:
  explicit Encoder(const MovieSpec& spec) : spec_(spec) {}
  ~Encoder() {
    av_frame_free(&picture_);
    av_frame_free(&tone_);
    av_packet_free(&packet_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    if (oc_ != nullptr) {
      // The buffer is still open only when Run failed after opening it. It is closed here because
      // freeing the format context does not close it, and closing hands over bytes that must be
      // freed too.
      if (oc_->pb != nullptr) {
        std::uint8_t* bytes = nullptr;
        avio_close_dyn_buf(oc_->pb, &bytes);
        av_free(bytes);
      }
      avformat_free_context(oc_);
    }
  }

  std::optional<std::vector<std::uint8_t>> Run(std::string* why) {
    if (!Setup()) return Failed(why);
    for (int i = 0; i < spec_.frames; ++i) {
      if (!EncodePicture(i)) return Failed(why);
      // Multiplied before dividing, in 64 bits, so no rounding error builds up: at 44100 Hz and 30
      // fps, picture 0 ends at sample 1470 and picture 29 at 44100.
      const std::int64_t soundUntil =
          std::int64_t{i + 1} * spec_.sampleRate / std::max(spec_.fps, 1);
      if (!EncodeToneUntil(soundUntil)) return Failed(why);
    }
    // The tone may outlast the pictures, so its rest goes first. Draining then fetches the
    // pictures held back for B-frame ordering; without it the last ones would be lost.
    if (!EncodeToneUntil(toneSamples_) || !Drain(video_, videoStream_) ||
        (audio_ != nullptr && !Drain(audio_, audioStream_))) {
      return Failed(why);
    }
    // The trailer also flushes packets the muxer still holds for interleaving, so it must come
    // before the buffer is closed.
    if (av_write_trailer(oc_) < 0) return Failed(why, "trailer");
    std::uint8_t* bytes = nullptr;
    const int size = avio_close_dyn_buf(oc_->pb, &bytes);
    // Closing freed the I/O context; the null keeps the destructor from closing it again.
    oc_->pb = nullptr;
    std::vector<std::uint8_t> out(bytes, bytes + std::max(size, 0));
    av_free(bytes);
    return out;
  }

 private:
  // Without `what`, reports the text that the failing step left in error_.
  std::optional<std::vector<std::uint8_t>> Failed(std::string* why, const char* what = nullptr) {
    if (why != nullptr) *why = what != nullptr ? what : error_;
    return std::nullopt;
  }

  // Returns false so that a step can record its reason and fail in one statement.
  bool Error(const char* what) {
    error_ = what;
    return false;
  }

  // The order matters: an encoder must be open before its parameters are copied to a stream, and
  // both streams and the output buffer must exist before the header is written. audio_ staying
  // null is what tells the other methods that the movie has no sound.
  bool Setup() {
    // The lower bounds also protect later arithmetic: MakeTexture needs whole cells and fps is a
    // divisor. Zero frames are accepted.
    if (spec_.width < 16 || spec_.height < 16 || spec_.width > 4095 || spec_.height > 4095 ||
        spec_.frames < 0 || spec_.fps < 1) {
      return Error("movie size refused");
    }
    const char* muxer = spec_.rawVideo ? "mpeg1video" : "mpeg";
    if (avformat_alloc_output_context2(&oc_, nullptr, muxer, nullptr) < 0) return Error("muxer");
    oc_->flags |= AVFMT_FLAG_BITEXACT;

    const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (vcodec == nullptr || (video_ = avcodec_alloc_context3(vcodec)) == nullptr) {
      return Error("no MPEG-1 video encoder");
    }
    video_->width = spec_.width;
    video_->height = spec_.height;
    // One tick per picture, so a picture's pts is simply its index.
    video_->time_base = AVRational{1, spec_.fps};
    video_->framerate = AVRational{spec_.fps, 1};
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->bit_rate = spec_.videoBitRate;
    video_->gop_size = spec_.gopSize;
    video_->max_b_frames = spec_.bFrames;
    video_->thread_count = 1;
    video_->flags |= AV_CODEC_FLAG_BITEXACT;
    // A frame rate that MPEG-1 cannot express is refused here, not by the size check above.
    if (avcodec_open2(video_, vcodec, nullptr) < 0) return Error("video encoder refused the spec");
    videoStream_ = avformat_new_stream(oc_, nullptr);
    if (videoStream_ == nullptr ||
        avcodec_parameters_from_context(videoStream_->codecpar, video_) < 0) {
      return Error("video stream");
    }
    videoStream_->time_base = video_->time_base;
    // The program stream muxer's default decoder buffer, stated, so that it
    // need not guess (and say so on every movie).
    std::size_t propsSize = 0;
    AVCPBProperties* props = av_cpb_properties_alloc(&propsSize);
    if (props == nullptr) return Error("out of memory");
    props->buffer_size = kDecoderBufferBits;
    // On success the stream owns props, so it is freed here only on failure.
    if (av_stream_add_side_data(videoStream_, AV_PKT_DATA_CPB_PROPERTIES,
                                reinterpret_cast<std::uint8_t*>(props), propsSize) < 0) {
      av_free(props);
      return Error("out of memory");
    }

    const double seconds =
        spec_.toneSeconds < 0 ? static_cast<double>(spec_.frames) / spec_.fps : spec_.toneSeconds;
    const auto samplesOf = [&](double t) {
      return static_cast<std::int64_t>(std::llround(t * spec_.sampleRate));
    };
    for (const ToneSpan& span : spec_.toneSpans) {
      // Half-open ranges: at 44100 Hz a span starting at 0.5 s for 0.25 s becomes samples 22050 up
      // to, not including, 33075.
      spans_.push_back({samplesOf(span.start), samplesOf(span.start + span.seconds)});
    }
    // toneSeconds counts only when no spans were given. At 0 the list stays empty, toneSamples_
    // stays 0 and no sound stream is made.
    if (spans_.empty() && seconds > 0) spans_.push_back({0, samplesOf(seconds)});
    // Takes the latest end, so spans may come in any order and may overlap.
    for (const auto& span : spans_) toneSamples_ = std::max(toneSamples_, span.second);
    if (!spec_.rawVideo && toneSamples_ > 0) {
      const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_MP2);
      if (acodec == nullptr || (audio_ = avcodec_alloc_context3(acodec)) == nullptr) {
        return Error("no MPEG audio encoder");
      }
      audio_->sample_fmt = AV_SAMPLE_FMT_S16;
      audio_->sample_rate = spec_.sampleRate;
      av_channel_layout_default(&audio_->ch_layout, spec_.channels);
      audio_->bit_rate = spec_.channels == 1 ? 64000 : 128000;
      audio_->time_base = AVRational{1, spec_.sampleRate};
      audio_->thread_count = 1;
      audio_->flags |= AV_CODEC_FLAG_BITEXACT;
      if (avcodec_open2(audio_, acodec, nullptr) < 0)
        return Error("sound encoder refused the spec");
      audioStream_ = avformat_new_stream(oc_, nullptr);
      if (audioStream_ == nullptr ||
          avcodec_parameters_from_context(audioStream_->codecpar, audio_) < 0) {
        return Error("sound stream");
      }
      audioStream_->time_base = audio_->time_base;
      tone_ = av_frame_alloc();
      if (tone_ == nullptr) return Error("out of memory");
      tone_->format = audio_->sample_fmt;
      tone_->sample_rate = audio_->sample_rate;
      // The encoder sets frame_size when it is opened (1152 samples for layer II), so this frame
      // cannot be prepared earlier.
      tone_->nb_samples = audio_->frame_size;
      if (av_channel_layout_copy(&tone_->ch_layout, &audio_->ch_layout) < 0 ||
          av_frame_get_buffer(tone_, 0) < 0) {
        return Error("out of memory");
      }
    }

    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (picture_ == nullptr || packet_ == nullptr) return Error("out of memory");
    // Format and size must be set before av_frame_get_buffer, which works out the planes from
    // them. This one frame is reused for all pictures.
    picture_->format = video_->pix_fmt;
    picture_->width = video_->width;
    picture_->height = video_->height;
    if (av_frame_get_buffer(picture_, 0) < 0) return Error("out of memory");
    if (spec_.detail) texture_ = MakeTexture(spec_.width, spec_.height);

    if (avio_open_dyn_buf(&oc_->pb) < 0) return Error("out of memory");
    if (avformat_write_header(oc_, nullptr) < 0) return Error("header");
    return true;
  }

  // Fills the three 4:2:0 planes for one index: luma at full size, then chroma at half size,
  // rounded up for odd sides.
  void Paint(int index) {
    const Yuv back = ToYuv(MovieFrameColour(index));
    const int w = spec_.width;
    const int h = spec_.height;
    for (int y = 0; y < h; ++y) {
      std::uint8_t* row =
          picture_->data[0] + static_cast<std::ptrdiff_t>(y) * picture_->linesize[0];
      for (int x = 0; x < w; ++x) {
        int value = back.y;
        const int bit = x / kMovieCounterBlock;
        if (y >= kCounterTop && y < kCounterTop + kMovieCounterBlock && bit < kMovieCounterBits) {
          // Index 5 has bits 0 and 2 set, so the blocks at x = 0..15 and 32..47 are white and the
          // other eight black.
          value = (index >> bit) & 1 ? 235 : 16;
        } else if (!texture_.empty() && y >= kTextureTop) {
          // On a fixed grey: a colour that changes every frame would cost
          // every block a step of its own.
          value = 128 + texture_[static_cast<std::size_t>(y) * w + (x + 3 * index) % w];
        }
        row[x] = static_cast<std::uint8_t>(std::clamp(value, 16, 235));
      }
    }
    for (int y = 0; y < (h + 1) / 2; ++y) {
      std::uint8_t* u = picture_->data[1] + static_cast<std::ptrdiff_t>(y) * picture_->linesize[1];
      std::uint8_t* v = picture_->data[2] + static_cast<std::ptrdiff_t>(y) * picture_->linesize[2];
      for (int x = 0; x < (w + 1) / 2; ++x) {
        // One chroma sample covers 2 x 2 pixels, hence the doubled coordinates: with ten 16-pixel
        // blocks, x = 79 is the last sample of the counter. Neutral chroma there keeps the blocks
        // pure black and white.
        const bool counter = 2 * y < kCounterTop + kMovieCounterBlock &&
                             2 * x / kMovieCounterBlock < kMovieCounterBits;
        const bool grey = counter || (!texture_.empty() && 2 * y >= kTextureTop);
        u[x] = static_cast<std::uint8_t>(grey ? 128 : back.u);
        v[x] = static_cast<std::uint8_t>(grey ? 128 : back.v);
      }
    }
  }

  bool EncodePicture(int index) {
    // The encoder may still hold a reference to the previous picture while it reorders B-frames.
    // This gives the frame a buffer of its own where needed, so painting does not alter a picture
    // still waiting.
    if (av_frame_make_writable(picture_) < 0) return Error("out of memory");
    Paint(index);
    picture_->pts = index;
    return Send(video_, videoStream_, picture_);
  }

  // Writes whole encoder frames, so it may run past `until`, and later calls then write less. With
  // 1152-sample frames, a call for 1470 stops at 2304, and the next, for 2940, adds one frame and
  // stops at 3456.
  bool EncodeToneUntil(std::int64_t until) {
    if (audio_ == nullptr) return true;
    until = std::min(until, toneSamples_);
    const int channels = audio_->ch_layout.nb_channels;
    while (toneWritten_ < until) {
      if (av_frame_make_writable(tone_) < 0) return Error("out of memory");
      auto* samples = reinterpret_cast<std::int16_t*>(tone_->data[0]);
      // The encoder takes whole frames: the last one is filled with silence.
      for (int k = 0; k < tone_->nb_samples; ++k) {
        const std::int64_t n = toneWritten_ + k;
        std::int16_t value = 0;
        if (Sounding(n, n + 1)) {
          // The phase comes from the absolute sample number, so the sine continues unbroken from
          // one encoder frame to the next.
          const double phase =
              2 * std::numbers::pi * spec_.toneHz * static_cast<double>(n) / spec_.sampleRate;
          value = static_cast<std::int16_t>(std::lround(std::sin(phase) * kToneLevel * 32767));
        }
        for (int c = 0; c < channels; ++c) samples[k * channels + c] = value;
      }
      tone_->pts = toneWritten_;
      toneWritten_ += tone_->nb_samples;
      if (!Send(audio_, audioStream_, tone_)) return false;
    }
    return true;
  }

  // Hands over one frame and writes out whatever packets are ready, which may be none or several.
  // EAGAIN means the encoder wants more input, EOF that draining is complete; both are normal
  // ends.
  bool Send(AVCodecContext* ctx, AVStream* st, const AVFrame* frame) {
    if (avcodec_send_frame(ctx, frame) < 0) return Error("encoding failed");
    for (;;) {
      const int r = avcodec_receive_packet(ctx, packet_);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return Error("encoding failed");
      // Sound packets wholly between the tone's spans are left out.
      if (ctx == audio_ && !Sounding(packet_->pts, packet_->pts + packet_->duration)) {
        av_packet_unref(packet_);
        continue;
      }
      // Writing the header may have changed the stream's time base. With a program stream's 90 kHz
      // clock, pts 3 at 30 fps becomes 9000.
      av_packet_rescale_ts(packet_, ctx->time_base, st->time_base);
      packet_->stream_index = st->index;
      // Takes over the packet's data and leaves packet_ blank, ready for the next round.
      if (av_interleaved_write_frame(oc_, packet_) < 0) return Error("muxing failed");
    }
  }

  // A null frame starts draining, after which the encoder takes no more input, so this belongs
  // after the last frame.
  bool Drain(AVCodecContext* ctx, AVStream* st) { return Send(ctx, st, nullptr); }

  // Whether samples [from, to) meet a span of the tone.
  bool Sounding(std::int64_t from, std::int64_t to) const {
    for (const auto& span : spans_) {
      // Ranges that only touch do not meet: samples 1152 to 2304 lie outside a span ending at
      // 1152.
      if (from < span.second && to > span.first) return true;
    }
    return false;
  }

  const MovieSpec spec_;
  std::string error_ = "failed";
  AVFormatContext* oc_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  // Both streams belong to oc_ and are freed with it.
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVFrame* tone_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<std::int8_t> texture_;
  std::vector<std::pair<std::int64_t, std::int64_t>> spans_;  // in samples
  // End of the latest span, where encoding of the tone stops.
  std::int64_t toneSamples_ = 0;
  // Next sample to encode; it moves by whole encoder frames and so can end beyond toneSamples_.
  std::int64_t toneWritten_ = 0;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodeMovie(const MovieSpec& spec, std::string* why) {
  return Encoder(spec).Run(why);
}

// The file is touched only after encoding succeeded, so a refused spec leaves an existing file as
// it was.
bool WriteMovieFile(const std::string& path, const MovieSpec& spec, std::string* why) {
  const auto bytes = EncodeMovie(spec, why);
  if (!bytes) return false;
  if (!ReplaceFileContents(
          path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
    if (why != nullptr) *why = "cannot write " + path;
    return false;
  }
  return true;
}

std::uint32_t MovieFrameColour(int index) {
  // Bit 0 drives red, bit 1 green and bit 2 blue: index 5 gives 0xC040C0. Both levels lie 64 from
  // the reader's threshold of 128, which leaves room for coding loss. The colours repeat every
  // eight frames.
  const auto level = [&](int bit) -> std::uint32_t { return (index >> bit) & 1 ? 192 : 64; };
  return level(0) << 16 | level(1) << 8 | level(2);
}

// Only the counter's ten bits can be recovered, so frame 1024 reads as 0. The size check keeps the
// patches read below inside the picture.
int ReadMovieFrameIndex(const std::uint8_t* pixels, int pitch, int bytesPerPixel, int width,
                        int height) {
  if (pixels == nullptr || (bytesPerPixel != 3 && bytesPerPixel != 4) ||
      width < kMovieCounterBits * kMovieCounterBlock || height < kTextureTop) {
    return -1;
  }
  // Channel c (0 blue, 1 green, 2 red) averaged over a 4 x 4 patch.
  const auto channel = [&](int cx, int cy, int c) {
    int sum = 0;
    for (int y = cy - 2; y < cy + 2; ++y) {
      for (int x = cx - 2; x < cx + 2; ++x) {
        sum += pixels[static_cast<std::ptrdiff_t>(y) * pitch + x * bytesPerPixel + c];
      }
    }
    return sum / 16;
  };
  int index = 0;
  const int half = kMovieCounterBlock / 2;
  for (int bit = 0; bit < kMovieCounterBits; ++bit) {
    const int cx = bit * kMovieCounterBlock + half;
    const int cy = kCounterTop + half;
    // A plain mean is enough, since the counter blocks are grey.
    const int luma = (channel(cx, cy, 0) + channel(cx, cy, 1) + channel(cx, cy, 2)) / 3;
    if (luma > 128) index |= 1 << bit;
  }
  const int cy = kColourRowsTop + half;
  const int cx = width / 2;
  // Same bit order as MovieFrameColour, with the channels counted from blue: red is channel 2 and
  // gives bit 0.
  const int colour = (channel(cx, cy, 2) > 128 ? 1 : 0) | (channel(cx, cy, 1) > 128 ? 2 : 0) |
                     (channel(cx, cy, 0) > 128 ? 4 : 0);
  // The colour repeats the counter's low three bits, so a picture whose bands come from different
  // frames is rejected unless their indices differ by a multiple of eight.
  return colour == (index & 7) ? index : -1;
}

}  // namespace platform
