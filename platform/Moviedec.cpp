/*
 * Plays an MPEG movie by decoding ahead on a thread of its own. That thread reads packets, turns
 * pictures into pixel blocks in a short queue and feeds resampled sound to a mixer voice. The
 * driving thread polls: it reads a clock that follows the consumed sound, or the tick count
 * without sound, and swaps the due picture into the sample. The two meet in state under one mutex;
 * the decoder works unlocked on private state and publishes a summary after each step. A seek
 * raises a generation number, by which results of older work are recognised and dropped.
 */
#include "platform/Moviedec.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Audioout.h"
#include "platform/Mixer.h"
#include "platform/Movielib.h"
#include "platform/Pathmap.h"
#include "platform/Tickcount.h"

namespace platform {
namespace {

// FFmpeg's functions. Every way in (OpenFile, OpenMemory) loads them before
// it makes a stream, so every call below finds them.
const MovieLib& Av() {
  return *LoadMovieLib();
}

// What a movie file may make FFmpeg do (see the header). The float forms of
// the MPEG audio decoders are the same decoders with float output; stream
// probing picks them by codec id, so they are let through too.
constexpr char kAllowedFormats[] = "mpeg,mpegvideo";
constexpr char kAllowedCodecs[] = "mpeg1video,mpeg2video,mp2,mp2float,mp3,mp3float";
constexpr char kAllowedProtocols[] = "file";

// Ties a codec id to the name of the decoder to ask for, so that the file can choose an entry of
// the list but not a different decoder for the same id.
struct AllowedCodec {
  AVCodecID id;
  const char* decoder;
};
constexpr AllowedCodec kVideoCodecs[] = {{AV_CODEC_ID_MPEG1VIDEO, "mpeg1video"},
                                         {AV_CODEC_ID_MPEG2VIDEO, "mpeg2video"}};
constexpr AllowedCodec kAudioCodecs[] = {{AV_CODEC_ID_MP2, "mp2"}, {AV_CODEC_ID_MP3, "mp3"}};

// Compared with a separate counter for reading, pictures and sound. A good read or decode sets its
// counter back to 0, so scattered damage does not end a stream.
constexpr int kMaxErrorsInARow = 32;
constexpr int kRowAlign = 64;
// The voice holds a second; the decoder keeps half a second in it and
// decodes at most two seconds more ahead while the voice is full.
constexpr int kVoiceSeconds = 1;
constexpr int kSoundAheadDivisor = 2;
constexpr int kPendingSoundSeconds = 2;
// Compressed pictures read ahead while the sound needs the demuxer.
constexpr std::size_t kMaxQueuedPackets = 600;
// 32 MiB. Together with the packet count it bounds the memory used when the next sound lies behind
// many pictures in the file.
constexpr std::size_t kMaxQueuedPacketBytes = std::size_t{32} << 20;
// The mixer does not call back, so a decoder feeding a voice looks at its
// level this often while it has nothing else to do.
constexpr std::chrono::milliseconds kVoicePoll{5};
constexpr std::chrono::milliseconds kClockPoll{5};
// Timestamps are clamped to about 3.5 years, so that their sums never
// overflow; a jump of more than this is a discontinuity.
constexpr MovieTime kMaxTime = MovieTime{1} << 50;
constexpr MovieTime kMaxJump = 10 * kMovieTimePerSecond;
// Seeks land this far before the target (then the whole file), so that a
// key frame at or before it is decoded.
constexpr MovieTime kSeekMargins[] = {kMovieTimePerSecond, 5 * kMovieTimePerSecond, -1};
constexpr int kSeekMarginCount = static_cast<int>(std::size(kSeekMargins));
constexpr int kMaxSoundRate = 384000;
constexpr int kMaxSoundChannels = 8;
constexpr MovieTime kMaxSoundPad = 5 * kMovieTimePerSecond;
// Sound timestamps run this far apart before the gap counts as a hole (MPEG
// audio frames are 24-36 ms, and a packet's frames share one timestamp).
constexpr MovieTime kSoundHole = kMovieTimePerSecond / 10;

const AVRational kMovieTimeBase{1, static_cast<int>(kMovieTimePerSecond)};

// Frame memory: 64-byte aligned rows for the converter's vector paths.
struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using FrameMemory = std::unique_ptr<std::uint8_t, FreeDeleter>;

// aligned_alloc needs a size that is a multiple of the alignment, so 100 bytes become 128 and 0
// bytes become 64. The result is empty when memory runs out, and the callers test for that.
FrameMemory AllocateFrame(std::size_t bytes, bool zero) {
  const std::size_t rounded = (bytes + kRowAlign - 1) / kRowAlign * kRowAlign;
  auto* p =
      static_cast<std::uint8_t*>(std::aligned_alloc(kRowAlign, rounded ? rounded : kRowAlign));
  if (p != nullptr && zero) std::memset(p, 0, rounded);
  return FrameMemory(p);
}

// One converted picture waiting for its time. The pixel block moves with the entry: from the
// decoder into the queue, then into the sample or back to the spare list.
struct QueuedFrame {
  FrameMemory pixels;
  MovieTime time = 0;
  bool first = false;  // the first after opening or a seek: due at once
};

// Bytes in memory as an FFmpeg input.
struct MemoryInput {
  const std::uint8_t* data = nullptr;
  std::int64_t size = 0;
  std::int64_t pos = 0;

  // FFmpeg's read callback. It gives what is left, up to the buffer's size, and reports the end as
  // AVERROR_EOF, because FFmpeg does not accept a return of 0 as the end.
  static int Read(void* opaque, std::uint8_t* buf, int bufSize) {
    auto* in = static_cast<MemoryInput*>(opaque);
    const std::int64_t left = in->size - in->pos;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<std::int64_t>(left, bufSize));
    std::memcpy(buf, in->data + in->pos, static_cast<std::size_t>(n));
    in->pos += n;
    return n;
  }

  // FFmpeg's seek callback. AVSEEK_SIZE asks for the length and moves nothing. Targets from 0 to
  // size inclusive are accepted: with a size of 100, SEEK_END and an offset of -30 give 70.
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* in = static_cast<MemoryInput*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return in->size;
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
      base = in->pos;
    } else if (whence == SEEK_END) {
      base = in->size;
    } else if (whence != SEEK_SET) {
      return AVERROR(EINVAL);
    }
    // The offset is compared with the room on either side of base instead of being added first, so
    // a huge offset cannot overflow the sum. A refused seek leaves pos where it was.
    if (offset < -base || offset > in->size - base) return AVERROR(EINVAL);
    in->pos = base + offset;
    return in->pos;
  }
};

bool ValidRational(AVRational r) {
  return r.num > 0 && r.den > 0;
}

// A timestamp of base tb in stream time, or false when there is none.
bool ToMovieTime(std::int64_t ts, AVRational tb, MovieTime& out) {
  // On false, out stays untouched, which lets Prepare try a second source for the origin and
  // PictureTime count on from the previous picture.
  if (ts == AV_NOPTS_VALUE || !ValidRational(tb)) return false;
  out = std::clamp<MovieTime>(Av().av_rescale_q(ts, tb, kMovieTimeBase), -kMaxTime, kMaxTime);
  return true;
}

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  Av().av_strerror(code, text, sizeof text);
  return text;
}

// Looks the decoder up by name, so the id in the file cannot lead to another decoder. Null means
// that the codec is not listed or that FFmpeg has no decoder of that name.
const AVCodec* AllowedDecoder(const AVCodecParameters* par, std::span<const AllowedCodec> list) {
  for (const AllowedCodec& c : list) {
    if (c.id == par->codec_id) return Av().avcodec_find_decoder_by_name(c.decoder);
  }
  return nullptr;
}

// The stream's own options: the whitelists, whatever opens it.
void AddWhitelists(AVDictionary** dict) {
  Av().av_dict_set(dict, "format_whitelist", kAllowedFormats, 0);
  Av().av_dict_set(dict, "codec_whitelist", kAllowedCodecs, 0);
  Av().av_dict_set(dict, "protocol_whitelist", kAllowedProtocols, 0);
}

}  // namespace

// Whatever is not Bgr24 counts as 4 bytes, in line with the BGR0 output that Prepare chooses for
// it.
int MovieBytesPerPixel(MoviePixelFormat format) {
  return format == MoviePixelFormat::Bgr24 ? 3 : 4;
}

// The area is charged at 4 bytes a pixel in either format and computed in 64 bits, since the
// product may not fit an int. Prepare tests the stream's size with it and TakePicture each decoded
// picture, whose size may differ.
bool MovieSizeAllowed(int width, int height, int maxSide) {
  const int limit = std::min(maxSide, kMaxMovieSide);
  if (width < 1 || height < 1 || width > limit || height > limit) return false;
  return std::int64_t{width} * height * 4 <= (std::int64_t{1} << 31);
}

void QuietMovieLogForTesting() {
  if (const MovieLib* lib = LoadMovieLib()) lib->av_log_set_level(AV_LOG_QUIET);
}

// The state of one open movie, grouped by who may touch it. FFmpeg holds pointers to this object
// and to its memory member, and the thread captures this, so an Impl must not move; it stays
// behind one unique_ptr from opening to Close.
struct MovieStream::Impl {
  MovieOptions options;

  // ---- FFmpeg: made by Open, then used by the decoder thread alone.
  AVFormatContext* fmt = nullptr;
  AVIOContext* io = nullptr;  // ours, for memory input
  MemoryInput memory;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  int videoIndex = -1;
  int audioIndex = -1;
  AVRational videoTb{0, 1};
  AVRational audioTb{0, 1};
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  // Set by Shutdown while the decoder thread may be inside a blocking read. FFmpeg asks for it
  // through the interrupt callback without holding m, hence the atomic.
  std::atomic<bool> interrupt{false};

  // ---- Geometry, fixed at open.
  int width = 0;
  int height = 0;
  int pitch = 0;
  std::size_t frameBytes = 0;
  AVPixelFormat dstFormat = AV_PIX_FMT_BGR0;
  MovieTime frameDuration = kMovieTimePerSecond / 30;
  bool haveOrigin = false;
  MovieTime origin = 0;

  // ---- Sound output, fixed at open.
  std::shared_ptr<StreamVoice> voice;
  int outRate = 48000;
  int outChannels = 2;

  // ---- Decoder thread state (only that thread touches it).
  std::deque<AVPacket*> videoPackets;
  std::size_t videoPacketBytes = 0;
  bool demuxEnded = false;
  bool videoFlushSent = false;
  bool videoEnded = false;
  bool soundEnded = false;
  bool failed = false;
  int videoErrors = 0;
  int soundErrors = 0;
  int readErrors = 0;
  // Pictures earlier than this are decoded but not shown. The starting value lies below the lowest
  // clamped timestamp, so nothing is cut before the first seek.
  MovieTime dropBefore = -kMaxTime - 1;
  bool nextIsFirst = true;
  bool havePrevious = false;
  MovieTime previous = 0;
  // Added to the file's timestamps after a break in them, so that picture times do not run
  // backwards.
  MovieTime tsOffset = 0;
  MovieTime seekTarget = 0;
  int seekMargin = 0;
  bool checkLanding = false;
  // False until the first sound after opening or a seek has been placed against the clock.
  bool soundAligned = false;
  MovieTime soundNext = 0;  // where the sound decoded so far ends
  // Output frames still to be cut from the front of the sound to come.
  std::int64_t soundSkip = 0;
  int swrFormat = -1;
  int swrRate = 0;
  AVChannelLayout swrLayout{};
  std::vector<std::int16_t> converted;
  std::vector<std::int16_t> pending;  // interleaved frames not yet in the voice
  std::size_t pendingStart = 0;       // in frames
  // The generation that the private state belongs to. While it differs from generation, that state
  // describes a place from before a seek and must not reach the shared part.
  std::uint64_t myGeneration = 0;

  // ---- Shared, under m.
  mutable std::mutex m;
  std::condition_variable wakeDecoder;
  std::condition_variable changed;  // a frame arrived, the decoder ended or went idle
  bool closing = false;
  bool seekPending = false;
  MovieTime seekTo = 0;
  std::uint64_t generation = 0;
  // True while a job may be running whose result is not published yet. It starts true, so that a
  // thread that has not looked for work yet is not taken for idle.
  bool busy = true;
  std::deque<QueuedFrame> queue;
  std::vector<FrameMemory> spare;
  MovieTime lastFrameEnd = 0;
  // The decoder's progress as of its last published step. Other threads judge it under m and leave
  // the private fields alone.
  struct Published {
    bool videoEnded = false;
    bool soundEnded = true;
    bool demuxEnded = false;
    bool failed = false;
    std::size_t packets = 0;
    std::size_t packetBytes = 0;
    std::size_t pendingFrames = 0;
  } pub;
  // The clock: a time anchored to a tick count or a consumed-frame count.
  bool running = false;
  bool clockHeld = false;  // a seek is on its way to the decoder
  bool onSound = false;
  MovieTime anchorTime = 0;
  std::uint32_t anchorTick = 0;
  std::uint64_t anchorConsumed = 0;
  // The sample, touched by the driving thread under m.
  FrameMemory sample;
  // The time of the picture in sample, or -1 until the first one arrives.
  MovieTime sampleTime = -1;
  // True from an Update until a picture is delivered; CompletionStatus polls while it is set.
  bool outstanding = false;

  std::thread thread;

  ~Impl() { Shutdown(); }

  // ------------------------------------------------------------ opening

  bool OpenInput(const std::string& url, std::span<const std::uint8_t> bytes, bool fromMemory,
                 std::string* why) {
    // Allocated by hand, because the interrupt callback and the memory input have to be in place
    // before avformat_open_input starts to read.
    fmt = Av().avformat_alloc_context();
    if (fmt == nullptr) return Fail(why, "out of memory");
    fmt->interrupt_callback.callback = [](void* opaque) -> int {
      return static_cast<Impl*>(opaque)->interrupt.load() ? 1 : 0;
    };
    fmt->interrupt_callback.opaque = this;
    if (fromMemory) {
      memory.data = bytes.data();
      memory.size = static_cast<std::int64_t>(bytes.size());
      constexpr int kIoBuffer = 32768;
      auto* buffer = static_cast<std::uint8_t*>(Av().av_malloc(kIoBuffer));
      if (buffer != nullptr) {
        io = Av().avio_alloc_context(buffer, kIoBuffer, 0, &memory, &MemoryInput::Read, nullptr,
                                     &MemoryInput::Seek);
      }
      // Nothing took over the buffer in this case, so it is freed here. Once the context exists,
      // the buffer goes with it in Shutdown.
      if (io == nullptr) {
        Av().av_free(buffer);
        return Fail(why, "out of memory");
      }
      fmt->pb = io;
      // Marks the input as ours: avformat_close_input then leaves it alone, and Shutdown frees it
      // afterwards.
      fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    AVDictionary* opts = nullptr;
    AddWhitelists(&opts);
    const int r = Av().avformat_open_input(&fmt, url.c_str(), nullptr, &opts);
    Av().av_dict_free(&opts);
    if (r < 0) {
      fmt = nullptr;  // freed by avformat_open_input
      return Fail(why, "not an MPEG movie (" + AvErrorText(r) + ")");
    }
    return true;
  }

  static bool Fail(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  }

  // Picks the first allowed picture and sound streams, opens their decoders and allocates what the
  // thread will use. On failure it returns at once and leaves what exists to Shutdown. Sound that
  // is absent or does not open is no failure; the movie then plays without it.
  bool Prepare(std::string* why) {
    if (Av().avformat_find_stream_info(fmt, nullptr) < 0) return Fail(why, "no stream information");
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
      const AVCodecParameters* par = fmt->streams[i]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0 &&
          AllowedDecoder(par, kVideoCodecs) != nullptr) {
        videoIndex = static_cast<int>(i);
      } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && audioIndex < 0 &&
                 AllowedDecoder(par, kAudioCodecs) != nullptr) {
        audioIndex = static_cast<int>(i);
      }
    }
    if (videoIndex < 0) return Fail(why, "no MPEG picture stream");
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
      const int index = static_cast<int>(i);
      if (index != videoIndex && index != audioIndex) fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    AVStream* vs = fmt->streams[videoIndex];
    width = vs->codecpar->width;
    height = vs->codecpar->height;
    if (!MovieSizeAllowed(width, height, options.maxSide)) {
      return Fail(why, "picture size " + std::to_string(width) + " x " + std::to_string(height) +
                           " refused");
    }
    videoTb = vs->time_base;
    video = OpenDecoder(vs, kVideoCodecs);
    if (video == nullptr) return Fail(why, "the picture decoder did not open");
    if (audioIndex >= 0) {
      AVStream* as = fmt->streams[audioIndex];
      audioTb = as->time_base;
      audio = OpenDecoder(as, kAudioCodecs);
      if (audio == nullptr) {
        as->discard = AVDISCARD_ALL;
        audioIndex = -1;
      }
    }
    // Three sources for the frame rate are tried in turn. A rate outside 1 to 240 is ignored and
    // the default of a thirtieth of a second stays; 25 pictures a second give 40 ms. The duration
    // times pictures that lack a timestamp and keeps the last picture up before the end is
    // reported.
    AVRational rate = vs->avg_frame_rate;
    if (!ValidRational(rate)) rate = vs->r_frame_rate;
    if (!ValidRational(rate)) rate = video->framerate;
    if (ValidRational(rate) && av_q2d(rate) >= 1 && av_q2d(rate) <= 240) {
      frameDuration = Av().av_rescale_q(1, av_inv_q(rate), kMovieTimeBase);
    }
    // Time 0 is the first picture; sound before it (an encoder's priming) is
    // cut when the sound is lined up with the clock.
    haveOrigin = ToMovieTime(vs->start_time, vs->time_base, origin) ||
                 ToMovieTime(fmt->start_time, AVRational{1, AV_TIME_BASE}, origin);
    const int bpp = MovieBytesPerPixel(options.format);
    dstFormat = options.format == MoviePixelFormat::Bgr24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
    // With 4-byte pixels, a width of 100 needs 400 bytes and gets a pitch of 448.
    pitch = (width * bpp + kRowAlign - 1) / kRowAlign * kRowAlign;
    frameBytes = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height);
    packet = Av().av_packet_alloc();
    picture = Av().av_frame_alloc();
    sound = Av().av_frame_alloc();
    // Zeroed, so that SamplePixels has defined contents before the first picture arrives.
    sample = AllocateFrame(frameBytes, true);
    if (packet == nullptr || picture == nullptr || sound == nullptr || !sample) {
      return Fail(why, "out of memory");
    }
    OpenVoice();
    return true;
  }

  // Returns an open context that the caller owns, or null. avcodec_free_context clears ctx, which
  // turns a failed open into that null.
  AVCodecContext* OpenDecoder(AVStream* st, std::span<const AllowedCodec> list) {
    const AVCodec* codec = AllowedDecoder(st->codecpar, list);
    if (codec == nullptr) return nullptr;
    AVCodecContext* ctx = Av().avcodec_alloc_context3(codec);
    if (ctx == nullptr) return nullptr;
    AVDictionary* opts = nullptr;
    Av().av_dict_set(&opts, "codec_whitelist", kAllowedCodecs, 0);
    ctx->thread_count = 1;
    ctx->pkt_timebase = st->time_base;
    if (Av().avcodec_parameters_to_context(ctx, st->codecpar) < 0 ||
        Av().avcodec_open2(ctx, codec, &opts) < 0) {
      Av().avcodec_free_context(&ctx);
    }
    Av().av_dict_free(&opts);
    return ctx;
  }

  // The sound plays through a voice of the sound device's mixer while that
  // device plays; a movie without one keeps time by the tick count.
  void OpenVoice() {
    if (audio == nullptr || options.unboundClock) return;
    AudioOutput* output = ActiveAudioOutput();
    if (output == nullptr || !output->IsPlaying()) return;
    const PcmFormat f = output->Format();
    voice = output->GetMixer().CreateStreamVoice(f.rate * kVoiceSeconds);
    if (!voice) return;
    // Read back from the voice and not from f: the mixer makes the voice in its format of that
    // moment, and the resampler has to match the voice.
    outRate = voice->Format().rate;
    outChannels = voice->Format().channels;
    onSound = true;
  }

  // Sets shared fields without the lock, which works because no second thread exists before the
  // last line. Decoding starts here and not in Run, so the queue and the voice fill up while the
  // clock still stands.
  void StartThread() {
    pub.soundEnded = audio == nullptr;
    soundEnded = audio == nullptr;
    anchorTick = GetTickCount();
    if (voice) anchorConsumed = voice->ConsumedFrames();
    thread = std::thread([this] { DecoderMain(); });
  }

  // Stops the thread, then frees. The order matters: flags and wake-up before the join, the join
  // before anything the thread uses goes, and the memory input after avformat_close_input, which
  // may still refer to it. It also clears a movie that opened only in part, since the free
  // functions accept null.
  void Shutdown() {
    {
      // Set under m, so that the wake-up cannot fall between the decoder's test of closing and the
      // start of its wait.
      std::lock_guard<std::mutex> hold(m);
      closing = true;
    }
    interrupt = true;
    wakeDecoder.notify_all();
    changed.notify_all();
    if (thread.joinable()) thread.join();
    if (voice) voice->Stop();
    voice.reset();
    for (AVPacket* p : videoPackets) Av().av_packet_free(&p);
    videoPackets.clear();
    Av().av_packet_free(&packet);
    Av().av_frame_free(&picture);
    Av().av_frame_free(&sound);
    Av().avcodec_free_context(&video);
    Av().avcodec_free_context(&audio);
    Av().sws_freeContext(sws);
    sws = nullptr;
    Av().swr_free(&swr);
    Av().av_channel_layout_uninit(&swrLayout);
    if (fmt != nullptr) Av().avformat_close_input(&fmt);
    if (io != nullptr) {
      // Freed through io and not through the pointer first passed in, because FFmpeg may have
      // replaced the buffer meanwhile.
      Av().av_freep(&io->buffer);
      Av().avio_context_free(&io);
    }
  }

  // ------------------------------------------------------------ the clock

  MovieTime ClockLocked() {
    // While stopped, or with a seek under way, the time is the anchor. Otherwise it is the anchor
    // plus what has passed since: at an outRate of 48000, 12000 consumed frames add a quarter of a
    // second. Reading the clock may switch between sound and ticks, so callers need m; a switch
    // moves the anchor to t, and the time does not jump.
    if (clockHeld || !running) return anchorTime;
    if (onSound) {
      const std::uint64_t consumed = voice->ConsumedFrames();
      const MovieTime t =
          anchorTime + static_cast<MovieTime>((consumed - anchorConsumed) *
                                              static_cast<std::uint64_t>(kMovieTimePerSecond) /
                                              static_cast<std::uint64_t>(outRate));
      // Dry for good: nothing queued and nothing the decoder can add. The
      // pictures go on by the tick count from here.
      if (voice->QueuedFrames() == 0 && !busy && !WorkLocked()) {
        onSound = false;
        anchorTime = t;
        anchorTick = GetTickCount();
      }
      return t;
    }
    // The unsigned difference stays right when the tick count wraps through 0 after the anchor was
    // taken.
    const std::uint32_t now = GetTickCount();
    const MovieTime t =
        anchorTime + static_cast<MovieTime>(now - anchorTick) * (kMovieTimePerSecond / 1000);
    if (voice && voice->QueuedFrames() > 0) {  // sound again: back on its count
      onSound = true;
      anchorTime = t;
      anchorConsumed = voice->ConsumedFrames();
    }
    return t;
  }

  // Restarts both counts from now and leaves anchorTime alone. A caller that wants a new time sets
  // that as well; Run does not, and so resumes where Stop left off.
  void Rebase() {
    anchorTick = GetTickCount();
    if (voice) anchorConsumed = voice->ConsumedFrames();
  }

  // ------------------------------------------------------------ the queue

  bool Due(const QueuedFrame& f, MovieTime now) const {
    // With an unbound clock each picture is due as soon as it is decoded, so none is dropped for
    // being late.
    return options.unboundClock || f.first || f.time <= now;
  }

  // Needs m. TakePicture draws its blocks from this list before it allocates a new one.
  void Recycle(FrameMemory p) {
    if (p) spare.push_back(std::move(p));
  }

  // Drops the head while the frame after it is due too.
  void DropOvertakenLocked(MovieTime now) {
    // With pictures at 0.0, 0.1 and 0.2 s and the clock at 0.15 s, the first goes and the one at
    // 0.1 s stays as the picture to show. Each drop makes room in the queue, so the decoder is
    // woken.
    bool dropped = false;
    while (queue.size() >= 2 && Due(queue[1], now)) {
      Recycle(std::move(queue.front().pixels));
      queue.pop_front();
      dropped = true;
    }
    if (dropped) wakeDecoder.notify_one();
  }

  // One look at the stream, shared by Update and CompletionStatus. Ready means that a new picture
  // has just been moved into sample. A stopped movie delivers no picture, but it can still report
  // an error or the end.
  MovieResult PollLocked() {
    if (pub.failed) return MovieResult::Error;
    const MovieTime now = ClockLocked();
    if (running) {
      if (!options.unboundClock) DropOvertakenLocked(now);
      if (!queue.empty() && Due(queue.front(), now)) {
        QueuedFrame& head = queue.front();
        // The queue's block becomes the sample and the former sample goes to the spare list, where
        // the decoder may overwrite it. A pointer from SamplePixels is therefore good until the
        // next Ready.
        std::swap(sample, head.pixels);
        sampleTime = head.time;
        Recycle(std::move(head.pixels));
        queue.pop_front();
        outstanding = false;
        wakeDecoder.notify_one();
        return MovieResult::Ready;
      }
    }
    // The end waits until the last picture has had its full duration. A waiting seek rules it out,
    // because Seek itself has emptied the queue.
    if (queue.empty() && pub.videoEnded && !seekPending &&
        (options.unboundClock || now >= lastFrameEnd)) {
      return MovieResult::End;
    }
    return MovieResult::Pending;
  }

  // What the decoder should do next: put decoded sound into the voice, make
  // a picture while the queue has room, or read on for the sound's sake.
  enum class Job { None, Flush, Picture, Read };
  // Decides from shared figures alone, so any thread that holds m may ask. Decoded sound goes out
  // first, since the voice may be running low; pictures come before reading ahead for sound.
  Job NextJobLocked() const {
    if (pub.failed) return Job::None;
    const int voiceFree = voice ? voice->FreeFrames() : 0;
    if (pub.pendingFrames > 0 && voiceFree > 0) return Job::Flush;
    // Reading pauses at whichever limit is reached first: the number of packets, their bytes, or
    // two seconds of decoded sound that the voice has not taken.
    const bool canRead =
        !pub.demuxEnded && pub.packets < kMaxQueuedPackets &&
        pub.packetBytes < kMaxQueuedPacketBytes &&
        pub.pendingFrames < static_cast<std::size_t>(outRate) * kPendingSoundSeconds;
    // A picture step may have to read on by itself. It therefore needs a packet in hand, a demuxer
    // at its end, in which case the decoder drains, or leave to read.
    if (queue.size() < static_cast<std::size_t>(kMovieQueueFrames) && !pub.videoEnded &&
        (pub.packets > 0 || pub.demuxEnded || canRead)) {
      return Job::Picture;
    }
    // At 48000 frames a second the aim is 24000 frames: 18000 in the voice ask for another read,
    // 24000 do not.
    if (voice && !pub.soundEnded && canRead) {
      const std::size_t queued = static_cast<std::size_t>(voice->CapacityFrames() - voiceFree);
      if (queued + pub.pendingFrames < static_cast<std::size_t>(outRate / kSoundAheadDivisor)) {
        return Job::Read;
      }
    }
    return Job::None;
  }

  bool WorkLocked() const { return closing || seekPending || NextJobLocked() != Job::None; }

  void PublishLocked() {
    // After a Seek the private state still describes the old place. Publishing it could report an
    // end or an error that no longer holds.
    if (generation != myGeneration || seekPending) return;
    pub.videoEnded = videoEnded;
    pub.soundEnded = soundEnded;
    pub.demuxEnded = demuxEnded;
    pub.failed = failed;
    pub.packets = videoPackets.size();
    pub.packetBytes = videoPacketBytes;
    pub.pendingFrames = PendingFrames();
  }

  // ------------------------------------------------------------ the decoder thread

  void DecoderMain() {
    // Does one job at a time and lets go of m during the work, so the driving thread is not held
    // up by decoding and a seek or close is noticed between two jobs.
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
      if (closing) return;
      if (seekPending) {
        // Cleared before the lock is released, so that a Seek arriving during Reposition sets it
        // again and is not lost. gen records which seek is being served.
        seekPending = false;
        const MovieTime target = seekTo;
        const std::uint64_t gen = generation;
        lk.unlock();
        Reposition(target, 0);
        lk.lock();
        FinishSeekLocked(target, gen);
        continue;
      }
      const Job job = NextJobLocked();
      if (job == Job::None) {
        // Announced after the search for work came up empty. ClockLocked relies on it to tell a
        // voice that is dry for good from one about to be filled.
        busy = false;
        changed.notify_all();
        if (voice) {
          wakeDecoder.wait_for(lk, kVoicePoll);
        } else {
          wakeDecoder.wait(lk);
        }
        continue;
      }
      busy = true;
      lk.unlock();
      switch (job) {
        case Job::Flush:
          FlushSound();
          break;
        case Job::Picture:
          StepVideo();
          break;
        case Job::Read:
          Demux();
          break;
        case Job::None:
          break;
      }
      lk.lock();
      PublishLocked();
    }
  }

  // Makes the new position public. The voice is cleared here because the decoder may have written
  // old sound into it after Seek returned. When another seek is already waiting, the clock stays
  // held and the loop serves that one next.
  void FinishSeekLocked(MovieTime target, std::uint64_t gen) {
    myGeneration = gen;
    if (voice) voice->Clear();
    if (seekPending) return;  // another seek came meanwhile
    anchorTime = target;
    Rebase();
    onSound = voice != nullptr;
    clockHeld = false;
    PublishLocked();
    changed.notify_all();
  }

  // Everything read ahead goes; the file is read again from before target.
  void Reposition(MovieTime target, int margin) {
    Av().avcodec_flush_buffers(video);
    if (audio != nullptr) Av().avcodec_flush_buffers(audio);
    // The resampler may hold samples from the old place, so it is dropped; ConfigureResampler
    // builds a new one for the next sound.
    Av().swr_free(&swr);
    swrFormat = -1;
    for (AVPacket* p : videoPackets) Av().av_packet_free(&p);
    videoPackets.clear();
    videoPacketBytes = 0;
    pending.clear();
    pendingStart = 0;
    demuxEnded = false;
    videoFlushSent = false;
    videoEnded = false;
    soundEnded = audio == nullptr;
    failed = false;
    videoErrors = soundErrors = readErrors = 0;
    dropBefore = target;
    nextIsFirst = true;
    havePrevious = false;
    tsOffset = 0;
    seekTarget = target;
    seekMargin = margin;
    soundAligned = false;
    soundNext = 0;
    soundSkip = 0;

    // A target of 20 s is read from 19 s at first, from 15 s on a second try and from the start of
    // the file on a third. A target no greater than the margin goes straight to the start. The
    // origin is added back because the file's own times need not begin at 0.
    const MovieTime back = kSeekMargins[margin];
    bool done = false;
    if (back >= 0 && target - back > 0) {
      const std::int64_t ts = (target - back + (haveOrigin ? origin : 0)) / 10;  // microseconds
      done = Av().avformat_seek_file(fmt, -1, INT64_MIN, ts, ts, 0) >= 0;
      checkLanding = done;
    }
    if (!done) {
      checkLanding = false;
      // A demuxer that cannot seek by bytes has its input rewound directly; its buffers must then
      // be flushed, or packets from the old place would still come out.
      if (Av().av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) < 0 && fmt->pb != nullptr) {
        Av().avio_seek(fmt->pb, 0, SEEK_SET);
        Av().avformat_flush(fmt);
      }
    }
  }

  // pending is sized in samples but pendingStart in frames: 2000 samples in 2 channels with a
  // start of 300 leave 700 frames.
  std::size_t PendingFrames() const {
    return pending.size() / static_cast<std::size_t>(outChannels) - pendingStart;
  }

  // Moves the picture decoder on by one step: take a finished picture, else feed it one packet,
  // else read from the file. Receiving comes first because a decoder that answers EAGAIN is ready
  // for input, so the packet sent next is not turned away.
  void StepVideo() {
    const int r = Av().avcodec_receive_frame(video, picture);
    if (r == 0) {
      videoErrors = 0;
      TakePicture();
      Av().av_frame_unref(picture);
      return;
    }
    if (r == AVERROR_EOF) {
      videoEnded = true;
      return;
    }
    if (r != AVERROR(EAGAIN)) {
      CountVideoError();
      return;
    }
    if (!videoPackets.empty()) {
      AVPacket* p = videoPackets.front();
      videoPackets.pop_front();
      videoPacketBytes -= static_cast<std::size_t>(p->size);
      const int s = Av().avcodec_send_packet(video, p);
      Av().av_packet_free(&p);
      if (s < 0 && s != AVERROR(EAGAIN)) CountVideoError();
      return;
    }
    if (demuxEnded) {
      // At the end of the file one null packet makes the decoder release the pictures it held
      // back. If it still asks for input after that, the pictures are over.
      if (!videoFlushSent) {
        videoFlushSent = true;
        Av().avcodec_send_packet(video, nullptr);
      } else {
        videoEnded = true;
      }
      return;
    }
    Demux();
  }

  void CountVideoError() {
    // Too many errors end the pictures and do not set failed: those already queued are still
    // shown, and then the movie reports its end.
    if (++videoErrors >= kMaxErrorsInARow) videoEnded = true;
  }

  // Reads one packet and sorts it: pictures wait compressed in videoPackets, sound is decoded at
  // once. A read made for a picture can thus bring sound along, and one made for the sound leaves
  // the picture decoding for later.
  void Demux() {
    const int r = Av().av_read_frame(fmt, packet);
    if (r < 0) {
      // An error below the limit simply returns, and a later job tries to read again.
      if (r == AVERROR_EOF || Av().avio_feof(fmt->pb) || interrupt ||
          ++readErrors >= kMaxErrorsInARow) {
        demuxEnded = true;
        // The null packet drains the sound decoder. It has to come before soundEnded is set,
        // because DecodeSound does nothing from then on.
        DecodeSound(nullptr);
        soundEnded = true;
      }
      return;
    }
    readErrors = 0;
    if (packet->stream_index == videoIndex) {
      AVPacket* p = Av().av_packet_alloc();
      if (p == nullptr) {
        failed = true;
      } else {
        // The data moves into a packet of its own, as the shared one is emptied below and used
        // again for the next read.
        Av().av_packet_move_ref(p, packet);
        videoPacketBytes += static_cast<std::size_t>(p->size);
        videoPackets.push_back(p);
      }
    } else if (packet->stream_index == audioIndex && !soundEnded) {
      DecodeSound(packet);
    }
    Av().av_packet_unref(packet);
  }

  // ------------------------------------------------------------ pictures

  MovieTime PictureTime() {
    // Previous time 10 s, pictures of 40 ms and a timestamp of 0.5 s give 10.04 s and an offset of
    // 9.54 s; the next timestamp, 0.54 s, then becomes 10.08 s. Between two seeks the result never
    // goes back.
    MovieTime raw;
    MovieTime t;
    if (ToMovieTime(picture->best_effort_timestamp, videoTb, raw)) {
      if (!haveOrigin) {
        origin = raw;
        haveOrigin = true;
      }
      raw = std::clamp(raw - origin, -kMaxTime, kMaxTime);
      t = raw + tsOffset;
      // A timestamp that goes back or leaps ahead starts a new run that
      // follows on from the last frame.
      if (havePrevious && (t < previous || t > previous + kMaxJump)) {
        t = previous + frameDuration;
        tsOffset = t - raw;
      }
    } else {
      // Without a timestamp the picture follows the previous one. The first after a seek is taken
      // to lie at the target, and the first after opening at 0.
      t = havePrevious ? previous + frameDuration : std::max<MovieTime>(dropBefore, 0);
    }
    previous = t;
    havePrevious = true;
    return t;
  }

  void TakePicture() {
    const int w = picture->width;
    const int h = picture->height;
    if (!MovieSizeAllowed(w, h, options.maxSide) || picture->format < 0 ||
        Av().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format)) == nullptr) {
      CountVideoError();
      return;
    }
    const MovieTime t = PictureTime();
    // Tested once, on the first picture after a seek by timestamp. With pictures of 40 ms and a
    // target of 20 s, anything up to 20.06 s passes, since it may be the direct neighbour of the
    // target; a later one makes the seek start again with the next margin.
    if (checkLanding) {
      checkLanding = false;
      // The seek landed after a key frame past the target: go further back.
      if (t > seekTarget + frameDuration + frameDuration / 2 && seekMargin + 1 < kSeekMarginCount) {
        {
          // Sound from the wrong landing may already be in the voice, and the clock may have run
          // on meanwhile. Both return to the target before the file is read again.
          std::lock_guard<std::mutex> hold(m);
          if (voice) voice->Clear();
          anchorTime = seekTarget;
          Rebase();
        }
        Reposition(seekTarget, seekMargin + 1);
        return;
      }
    }
    // Pictures between the landing and the target had to be decoded, because later ones can build
    // on them, but they are spared the conversion.
    if (t < dropBefore) return;

    FrameMemory pixels;
    {
      std::lock_guard<std::mutex> hold(m);
      if (!spare.empty()) {
        pixels = std::move(spare.back());
        spare.pop_back();
      }
    }
    if (!pixels) pixels = AllocateFrame(frameBytes, false);
    // The converter is kept until a picture's size or format changes. Its output stays at the size
    // fixed on opening, so blocks can be exchanged freely between queue, spare list and sample.
    sws = Av().sws_getCachedContext(sws, w, h, static_cast<AVPixelFormat>(picture->format), width,
                                    height, dstFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!pixels || sws == nullptr) {
      failed = true;
      return;
    }
    std::uint8_t* dst[4] = {pixels.get(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {pitch, 0, 0, 0};
    if (Av().sws_scale(sws, picture->data, picture->linesize, 0, h, dst, dstStride) != height) {
      CountVideoError();
      std::lock_guard<std::mutex> hold(m);
      Recycle(std::move(pixels));
      return;
    }
    std::lock_guard<std::mutex> hold(m);
    // A Seek during the conversion has already emptied the queue; adding this picture would show
    // the old place after the seek.
    if (generation != myGeneration || seekPending) {
      Recycle(std::move(pixels));
      return;
    }
    queue.push_back(QueuedFrame{std::move(pixels), t, nextIsFirst});
    nextIsFirst = false;
    lastFrameEnd = t + frameDuration;
    changed.notify_all();
  }

  // ------------------------------------------------------------ sound

  void DecodeSound(const AVPacket* p) {
    // Sends one packet, or null for the drain, and then takes out frames until the decoder has no
    // more, which leaves it ready for the next packet.
    if (audio == nullptr || soundEnded) return;
    const int s = Av().avcodec_send_packet(audio, p);
    if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_EOF) {
      if (++soundErrors >= kMaxErrorsInARow) soundEnded = true;
      return;
    }
    for (;;) {
      const int r = Av().avcodec_receive_frame(audio, sound);
      if (r != 0) {
        if (r != AVERROR(EAGAIN) && r != AVERROR_EOF && ++soundErrors >= kMaxErrorsInARow) {
          soundEnded = true;
        }
        return;
      }
      soundErrors = 0;
      ConvertSound();
      Av().av_frame_unref(sound);
    }
  }

  // Keeps the resampler while format, rate and channel layout stay the same, and otherwise builds
  // a new one. After a failure swr is null, so the next frame tries again.
  bool ConfigureResampler() {
    const AVChannelLayout& in = sound->ch_layout;
    if (swr != nullptr && swrFormat == sound->format && swrRate == sound->sample_rate &&
        Av().av_channel_layout_compare(&swrLayout, &in) == 0) {
      return true;
    }
    Av().swr_free(&swr);
    Av().av_channel_layout_uninit(&swrLayout);
    AVChannelLayout inLayout{};
    // A layout that gives just a number of channels is replaced by FFmpeg's default for that
    // number, as mixing to the output needs to know which channel is which.
    if (in.order == AV_CHANNEL_ORDER_UNSPEC) {
      Av().av_channel_layout_default(&inLayout, in.nb_channels);
    } else if (Av().av_channel_layout_copy(&inLayout, &in) < 0) {
      return false;
    }
    AVChannelLayout outLayout{};
    Av().av_channel_layout_default(&outLayout, outChannels);
    const int r = Av().swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &inLayout,
                                           static_cast<AVSampleFormat>(sound->format),
                                           sound->sample_rate, 0, nullptr);
    Av().av_channel_layout_uninit(&inLayout);
    Av().av_channel_layout_uninit(&outLayout);
    if (r < 0 || Av().swr_init(swr) < 0) {
      Av().swr_free(&swr);
      return false;
    }
    swrFormat = sound->format;
    swrRate = sound->sample_rate;
    // Stores the layout as the frame gave it and not the substituted one, because the test at the
    // top compares with the frame's layout.
    Av().av_channel_layout_copy(&swrLayout, &in);
    return true;
  }

  void ConvertSound() {
    // These values come from the file, so they are checked before they reach the resampler or a
    // size. A frame outside the limits is skipped and does not count as an error.
    const int channels = sound->ch_layout.nb_channels;
    if (sound->nb_samples <= 0 || sound->sample_rate < 1 || sound->sample_rate > kMaxSoundRate ||
        channels < 1 || channels > kMaxSoundChannels || sound->format < 0 ||
        Av().av_get_bytes_per_sample(static_cast<AVSampleFormat>(sound->format)) == 0) {
      return;
    }
    if (!ConfigureResampler()) {
      if (++soundErrors >= kMaxErrorsInARow) soundEnded = true;
      return;
    }
    // An upper bound that includes samples the resampler still holds; n is what really came out.
    const int room = Av().swr_get_out_samples(swr, sound->nb_samples);
    if (room <= 0) return;
    converted.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(outChannels));
    std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(converted.data())};
    const int n = Av().swr_convert(
        swr, out, room, const_cast<const std::uint8_t**>(sound->extended_data), sound->nb_samples);
    if (n <= 0 || !voice) return;  // no voice: decoded for nothing, as asked
    std::size_t first = 0;
    std::size_t count = static_cast<std::size_t>(n);
    // Has to run before the cut, because it sets soundSkip, and before the insert, because the
    // silence it may add must precede this sound.
    LineUpSound();
    // A cut can span several frames: with 3000 to skip and 1152 in each, two disappear whole and
    // the third loses 696.
    const std::size_t skip = static_cast<std::size_t>(
        std::min<std::int64_t>(soundSkip, static_cast<std::int64_t>(count)));
    soundSkip -= static_cast<std::int64_t>(skip);
    first += skip;
    count -= skip;
    const std::size_t ch = static_cast<std::size_t>(outChannels);
    pending.insert(pending.end(), converted.begin() + static_cast<std::ptrdiff_t>(first * ch),
                   converted.begin() + static_cast<std::ptrdiff_t>((first + count) * ch));
    FlushSound();
  }

  // Keeps the sound in step with the pictures. The first sound after opening
  // or a seek, and sound after the voice ran dry (the clock went on by the
  // tick count), start at the clock: silence before a later start, a cut of
  // an earlier one. A hole in the stream's timestamps becomes silence of its
  // length, since the decoder reads ahead and would play the sound after the
  // hole too early.
  void LineUpSound() {
    MovieTime t;
    const bool timed = haveOrigin && ToMovieTime(sound->best_effort_timestamp, audioTb, t);
    // Sound that cannot be placed in time simply follows what came before, with neither silence
    // nor a cut.
    if (!timed) {
      soundAligned = true;
      return;
    }
    t = std::clamp(t - origin, -kMaxTime, kMaxTime);
    const MovieTime end =
        t + static_cast<MovieTime>(sound->nb_samples) * kMovieTimePerSecond / sound->sample_rate;
    // A start up to a tenth of a second after soundNext is no hole; such sound follows on
    // unchanged and the lock is not taken.
    const bool hole = soundAligned && t > soundNext + kSoundHole;
    if (!soundAligned || hole) {
      // For a hole met while the clock runs on the sound, the gap is measured from the end of the
      // sound so far. For the first sound, or when the clock runs on ticks, it is measured from
      // the clock.
      MovieTime from = soundNext;
      bool dry = false;
      {
        std::lock_guard<std::mutex> hold(m);
        dry = !onSound;
        if (!soundAligned || dry) from = ClockLocked();
      }
      // At 48000 frames a second, a start 0.25 s after the reference adds 12000 frames of silence,
      // and one 0.25 s before the clock cuts 12000. The clamp holds the effect of a wild timestamp
      // to 5 seconds.
      const MovieTime diff = std::clamp(t - from, -kMaxSoundPad, kMaxSoundPad);
      const std::int64_t frames = diff * outRate / kMovieTimePerSecond;
      if (frames > 0) {
        pending.insert(pending.end(), static_cast<std::size_t>(frames) * outChannels, 0);
      } else if (!soundAligned || dry) {
        soundSkip = -frames;
      }
    }
    soundAligned = true;
    soundNext = end;
  }

  // Hands the voice what it has room for and keeps the rest for a later Flush job.
  void FlushSound() {
    if (!voice) return;
    const std::size_t frames = PendingFrames();
    if (frames == 0) return;
    const std::size_t ch = static_cast<std::size_t>(outChannels);
    const int n = voice->Write(pending.data() + pendingStart * ch,
                               static_cast<int>(std::min<std::size_t>(frames, INT32_MAX)));
    pendingStart += static_cast<std::size_t>(n);
    // The written front is erased once it exceeds half: of 10000 frames, 4000 written stay in
    // place, while 6000 written move the remaining 4000 down. This keeps the copying small
    // compared with the sound written.
    if (pendingStart == pending.size() / ch) {
      pending.clear();
      pendingStart = 0;
    } else if (pendingStart * 2 > pending.size() / ch) {
      pending.erase(pending.begin(),
                    pending.begin() + static_cast<std::ptrdiff_t>(pendingStart * ch));
      pendingStart = 0;
    }
  }
};

// ------------------------------------------------------------------ MovieStream

MovieStream::MovieStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  width_ = impl_->width;
  height_ = impl_->height;
  format_ = impl_->options.format;
}

MovieStream::~MovieStream() {
  Close();
}

// Prepare must finish before the thread starts, since it fills the state that the thread then has
// to itself. On failure the Impl is destroyed here, which frees what had been opened.
std::unique_ptr<MovieStream> MovieStream::Start(std::unique_ptr<Impl> impl, std::string* why) {
  if (!impl->Prepare(why)) return nullptr;
  impl->StartThread();
  return std::unique_ptr<MovieStream>(new MovieStream(std::move(impl)));
}

std::unique_ptr<MovieStream> MovieStream::Open(std::string_view folder, std::string_view name,
                                               const MovieOptions& options, std::string* why) {
  const std::optional<std::string> path = ResolveDataName(folder, name);
  if (!path) {
    if (why != nullptr) *why = "name refused";
    return nullptr;
  }
  return OpenFile(*path, options, why);
}

std::unique_ptr<MovieStream> MovieStream::OpenFile(const std::string& path,
                                                   const MovieOptions& options, std::string* why) {
  if (!PathIsFile(path)) {
    if (why != nullptr) *why = "no such file";
    return nullptr;
  }
  if (LoadMovieLib(why) == nullptr) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  // "file:" keeps a name that looks like another protocol a file name.
  if (!impl->OpenInput("file:" + path, {}, false, why)) return nullptr;
  return Start(std::move(impl), why);
}

// Keeps no copy of bytes: they have to stay alive and unchanged until the stream is closed,
// because the decoder thread goes on reading them.
std::unique_ptr<MovieStream> MovieStream::OpenMemory(std::span<const std::uint8_t> bytes,
                                                     const MovieOptions& options,
                                                     std::string* why) {
  if (LoadMovieLib(why) == nullptr) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  if (!impl->OpenInput("", bytes, true, why)) return nullptr;
  return Start(std::move(impl), why);
}

// Destroying the Impl joins the decoder thread. Later calls find impl_ empty and return their
// defaults.
void MovieStream::Close() {
  impl_.reset();
}

bool MovieStream::HasSound() const {
  return impl_ && impl_->voice != nullptr;
}

void MovieStream::Run() {
  if (!impl_) return;
  std::lock_guard<std::mutex> hold(impl_->m);
  if (impl_->running) return;
  impl_->running = true;
  // Leaves the time spent stopped out of the clock.
  impl_->Rebase();
  if (impl_->voice) impl_->voice->Play();
}

void MovieStream::Stop() {
  if (!impl_) return;
  std::lock_guard<std::mutex> hold(impl_->m);
  if (!impl_->running) return;
  // Has to be read before running is cleared, because ClockLocked returns the bare anchor from
  // then on.
  impl_->anchorTime = impl_->ClockLocked();
  impl_->running = false;
  if (impl_->voice) impl_->voice->Stop();
}

bool MovieStream::IsRunning() const {
  if (!impl_) return false;
  std::lock_guard<std::mutex> hold(impl_->m);
  return impl_->running;
}

// Does not wait for the file: it empties the queue, records the target and leaves the rest to the
// decoder thread. Of several seeks in quick succession, the last one decides. The sample keeps its
// picture until a new one is ready.
void MovieStream::Seek(MovieTime t) {
  if (!impl_) return;
  Impl& s = *impl_;
  std::lock_guard<std::mutex> hold(s.m);
  t = std::clamp<MovieTime>(t, 0, kMaxTime);
  s.seekPending = true;
  s.seekTo = t;
  ++s.generation;
  for (QueuedFrame& f : s.queue) s.Recycle(std::move(f.pixels));
  s.queue.clear();
  // The old figures could still say that the pictures have ended or failed, which would keep
  // NextJobLocked from finding work at the new place.
  s.pub = Impl::Published{};
  s.pub.soundEnded = s.audio == nullptr;
  s.lastFrameEnd = t;
  s.anchorTime = t;
  // The time stands at the target until FinishSeekLocked lets go of it, so the wait for the file
  // does not count as playing time.
  s.clockHeld = true;
  s.wakeDecoder.notify_one();
}

MovieTime MovieStream::GetTime() const {
  if (!impl_) return 0;
  std::lock_guard<std::mutex> hold(impl_->m);
  // Although this method is const, the call may move the clock's anchor or switch its source.
  return impl_->ClockLocked();
}

// Polls once, or with wait until a picture, the end, an error or the deadline. The lock is free
// during each wait, so the decoder can deliver. After a timeout the result is Pending and the
// request stays outstanding for CompletionStatus.
MovieResult MovieStream::Update(bool wait, std::chrono::milliseconds timeout) {
  if (!impl_) return MovieResult::End;
  Impl& s = *impl_;
  std::unique_lock<std::mutex> lk(s.m);
  s.outstanding = true;
  if (!s.running) return s.PollLocked();  // a stopped clock brings nothing to wait for
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const MovieResult r = s.PollLocked();
    if (r != MovieResult::Pending || !wait) return r;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return r;
    // A frame may become due by the clock alone, which signals nothing.
    s.changed.wait_until(lk, std::min(deadline, now + kClockPoll));
  }
}

// With no request outstanding it repeats that a picture is there and takes no new one; otherwise
// it polls once, which may change the sample.
MovieResult MovieStream::CompletionStatus() {
  if (!impl_) return MovieResult::End;
  std::lock_guard<std::mutex> hold(impl_->m);
  if (!impl_->outstanding) {
    return impl_->sampleTime >= 0 ? MovieResult::Ready : MovieResult::Pending;
  }
  return impl_->PollLocked();
}

// Takes no lock, so it belongs on the thread that calls Update and CompletionStatus, the calls
// that exchange the sample.
const std::uint8_t* MovieStream::SamplePixels() const {
  return impl_ ? impl_->sample.get() : nullptr;
}

int MovieStream::SamplePitch() const {
  return impl_ ? impl_->pitch : 0;
}

MovieTime MovieStream::SampleTime() const {
  if (!impl_) return -1;
  std::lock_guard<std::mutex> hold(impl_->m);
  return impl_->sampleTime;
}

// Waits until the decoder has nothing left to do for the current time. Overtaken pictures are
// dropped on each round, as Update would do, because a queue full of late ones would otherwise
// pass for being caught up.
bool MovieStream::WaitCaughtUpForTesting(std::chrono::milliseconds timeout) {
  if (!impl_) return true;
  Impl& s = *impl_;
  std::unique_lock<std::mutex> lk(s.m);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!s.options.unboundClock) s.DropOvertakenLocked(s.ClockLocked());
    if (!s.busy && !s.WorkLocked()) return true;
    s.wakeDecoder.notify_one();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    s.changed.wait_until(lk, std::min(deadline, now + kClockPoll));
  }
}

}  // namespace platform
