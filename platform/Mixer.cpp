/*
 * Mixes sound buffers and streams into 16-bit output. Mixer::Render works in chunks: under the
 * core lock each playing SoundVoice resamples its ring into a 32-bit stereo accumulator and each
 * StreamVoice adds its queued frames; outside that lock the sum gets the master gain, is clamped
 * and written out, and notification events are signalled. Voices, streams and the mixer share one
 * MixerCore, whose lock guards playback state, ring bytes and gains. Gains are cached, so each
 * change to a volume, pan, position or listener pose recomputes them. Playback positions are 32.32
 * fixed point, counted in frames.
 */
#include "platform/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/Cpufeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {

// Held through a shared pointer so that a voice and its duplicates play the same ring, which lives
// until the last of them is gone.
struct SoundVoice::Pcm {
  // Left uninitialised by the allocation: whoever makes the ring fills it.
  std::unique_ptr<std::uint8_t[]> bytes;
};

// Each voice and stream owns a share of this, so it outlives the Mixer if they do. The lists hold
// plain pointers, which stay valid because both destructors remove themselves under the lock.
struct MixerCore {
  mutable std::mutex lock;
  PcmFormat format;
  std::int32_t volume = 0;
  // Gains are 16.16 fixed point, so 65536 is unity and matches volume 0; the two change together
  // in Mixer::SetVolume.
  std::int32_t masterGain = 65536;
  Vector3 listenerPosition;
  Vector3 listenerVelocity;
  // With these defaults the cross product of top and front is (1, 0, 0), so positive x is to the
  // listener's right.
  Vector3 front{0, 0, 1};
  Vector3 top{0, 1, 0};
  std::vector<SoundVoice*> voices;
  std::vector<StreamVoice*> streams;
};

namespace {

// Render's accumulator is sized for this many stereo frames, so no Mix call may be asked for more.
// It also bounds how long one pass holds the core lock.
constexpr int kChunkFrames = 1024;
// Commits copy at most this much at a time under the mixer lock.
constexpr std::uint32_t kCommitPiece = 64 * 1024;
// Staging kept between locks up to this size (a stream's quarter fits).
constexpr std::size_t kKeptStaging = 1u << 20;
// The fraction half of a 32.32 position; the frame index is the upper 32 bits.
constexpr std::uint64_t kFrac = 0xFFFFFFFFull;

double Dot(Vector3 a, Vector3 b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}
Vector3 Cross(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector3 Minus(Vector3 a, Vector3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Norm(Vector3 a) {
  return std::sqrt(Dot(a, a));
}

// Takes 64 bits because the sum of many voices can lie far outside the 16-bit range.
inline std::int16_t Saturate(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

// Brings either width to the 16-bit scale. 8-bit samples are unsigned around 128: 0 becomes
// -32768, 128 becomes 0 and 255 becomes 32512.
template <int Bits>
inline std::int32_t Sample(const std::uint8_t* data, std::uint32_t index) {
  if constexpr (Bits == 16) {
    std::int16_t s;
    // Copied rather than read through a cast pointer, since the byte ring promises no 16-bit
    // alignment.
    std::memcpy(&s, data + 2 * std::size_t{index}, 2);
    return s;
  } else {
    return (std::int32_t{data[index]} - 128) * 256;
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VN_MIXER_AVX2 1

// One switch per thread, so turning it off through SetWideMixing affects only mixing done on the
// calling thread.
thread_local bool t_wide = true;
inline bool WideMixing() {
  return t_wide && HasAvx2();
}

// Interpolates and mixes 16-bit stereo frames four at a time, none of them
// the ring's last; returns how many it did (a multiple of 4, at most n) and
// advances pos past them. The arithmetic is the scalar form's:
// s0 + (((s1 - s0) * w) >> 14) is (s0 * (16384 - w) + s1 * w) >> 14, one
// multiply-add of sample pairs.
__attribute__((target("avx2"))) std::uint64_t RunStereo16Avx2(const std::uint8_t* data,
                                                              std::uint64_t& pos,
                                                              std::uint64_t step, std::int32_t gl,
                                                              std::int32_t gr, std::int32_t* out,
                                                              std::uint64_t n) {
  // Each 8-byte pair of frames L0 R0 L1 R1 becomes L0 L1 R0 R1.
  const __m256i pairs = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1,
                                         4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
  // Alternates left and right because the shuffle and multiply-add leave the eight results in the
  // order L R L R.
  const __m256i gain = _mm256_setr_epi32(gl, gr, gl, gr, gl, gr, gl, gr);
  // The four positions side by side give the weights; the frames are
  // loaded from the scalar positions.
  __m256i p4 = _mm256_add_epi64(
      _mm256_set1_epi64x(static_cast<long long>(pos)),
      _mm256_setr_epi64x(0, static_cast<long long>(step), static_cast<long long>(2 * step),
                         static_cast<long long>(3 * step)));
  const __m256i advance = _mm256_set1_epi64x(static_cast<long long>(4 * step));
  const __m256i fraction = _mm256_set1_epi64x(0x3FFF);
  const __m256i whole = _mm256_set1_epi64x(16384);
  std::uint64_t p = pos;
  std::uint64_t k = 0;
  for (; k + 4 <= n; k += 4) {
    // A stereo 16-bit frame is 4 bytes, and each 8-byte load takes a frame and its successor. This
    // is why no position may be on the ring's last frame.
    const std::uint8_t* f0 = data + 4 * (p >> 32);
    const std::uint8_t* f1 = data + 4 * ((p + step) >> 32);
    const std::uint8_t* f2 = data + 4 * ((p + 2 * step) >> 32);
    const std::uint8_t* f3 = data + 4 * ((p + 3 * step) >> 32);
    p += 4 * step;
    __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f0));
    lo = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(f1)));
    __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f2));
    hi = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(hi), reinterpret_cast<const double*>(f3)));
    __m256i s = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    s = _mm256_shuffle_epi8(s, pairs);
    // Shifting by 18 keeps the top 14 of the 32 fraction bits, the same weight the scalar loop
    // uses.
    const __m256i w = _mm256_and_si256(_mm256_srli_epi64(p4, 18), fraction);
    // Puts 16384 - w in the low 16 bits and w in the next 16, then the line after copies the pair
    // for the right channel. With w = 4096, samples 100 and 200 give (100 * 12288 + 200 * 4096) >>
    // 14 = 125.
    const __m256i pair = _mm256_or_si256(_mm256_sub_epi64(whole, w), _mm256_slli_epi64(w, 16));
    const __m256i weights = _mm256_or_si256(pair, _mm256_slli_epi64(pair, 32));
    p4 = _mm256_add_epi64(p4, advance);
    __m256i v = _mm256_srai_epi32(_mm256_madd_epi16(s, weights), 14);
    // A 16-bit sample times a gain of at most 65536 still fits in 32 signed bits, so the low half
    // of the product is enough.
    v = _mm256_srai_epi32(_mm256_mullo_epi32(v, gain), 16);
    __m256i* acc = reinterpret_cast<__m256i*>(out + 2 * k);
    _mm256_storeu_si256(acc, _mm256_add_epi32(_mm256_loadu_si256(acc), v));
  }
  // Hands the position back so that the caller's scalar loop can finish the remaining frames from
  // there.
  pos = p;
  return k;
}
#endif

// Mixes output frames from a ring of `frames` frames starting at pos; stops
// early at the end of a one-shot. Returns the output frames produced; pos
// comes back wrapped (looping) or at `frames` << 32 (ended).
template <int Bits, int Channels>
int MixRun(const std::uint8_t* data, std::uint32_t frames, std::uint64_t& pos, std::uint64_t step,
           bool loop, std::int32_t gl, std::int32_t gr, std::int32_t* acc, int count) {
  const std::uint64_t end = std::uint64_t{frames} << 32;
  // frames must be at least 1 or the subtraction wraps. With exactly one frame this is 0, and all
  // output takes the last-frame branch below.
  const std::uint64_t lastSafe = std::uint64_t{frames - 1} << 32;  // next frame inside
  int done = 0;
  // Adds one interpolated output frame. The 14-bit weight keeps the product in 32 bits: the
  // largest difference, 65535, times 16383 is below 2^31. Mono feeds the same value to both sides
  // with their own gains.
  auto frame = [&](std::uint32_t i, std::uint32_t next, std::uint32_t w, std::int32_t* out) {
    const std::int32_t wi = static_cast<std::int32_t>(w);
    if constexpr (Channels == 2) {
      const std::int32_t l0 = Sample<Bits>(data, 2 * i), r0 = Sample<Bits>(data, 2 * i + 1);
      const std::int32_t l1 = Sample<Bits>(data, 2 * next), r1 = Sample<Bits>(data, 2 * next + 1);
      const std::int32_t l = l0 + (((l1 - l0) * wi) >> 14);
      const std::int32_t r = r0 + (((r1 - r0) * wi) >> 14);
      out[0] += (l * gl) >> 16;
      out[1] += (r * gr) >> 16;
    } else {
      const std::int32_t s0 = Sample<Bits>(data, i), s1 = Sample<Bits>(data, next);
      const std::int32_t v = s0 + (((s1 - s0) * wi) >> 14);
      out[0] += (v * gl) >> 16;
      out[1] += (v * gr) >> 16;
    }
  };
  while (done < count) {
    if (pos < lastSafe) {
      // A run in which the next frame never needs the wrap.
      std::uint64_t n = (lastSafe - pos + step - 1) / step;
      // The count rounds up to the first position at or past lastSafe. With 10 frames, position 0
      // and a step of 1.5, that is 9 / 1.5 = 6 outputs, the last at 7.5, which reads frames 7 and
      // 8. It is then cut to the room left in the output.
      if (n > static_cast<std::uint64_t>(count - done)) n = count - done;
      std::int32_t* out = acc + 2 * done;
      // Only the 14 weight bits have to be zero. Lower fraction bits may be set, since the
      // interpolation would ignore them too.
      if (step == (std::uint64_t{1} << 32) && ((pos >> 18) & 0x3FFF) == 0) {
        // Same rate and no fraction: the samples pass as they are.
        const std::uint32_t i0 = static_cast<std::uint32_t>(pos >> 32);
        for (std::uint64_t k = 0; k < n; ++k) {
          const std::uint32_t i = i0 + static_cast<std::uint32_t>(k);
          if constexpr (Channels == 2) {
            out[2 * k] += (Sample<Bits>(data, 2 * i) * gl) >> 16;
            out[2 * k + 1] += (Sample<Bits>(data, 2 * i + 1) * gr) >> 16;
          } else {
            const std::int32_t v = Sample<Bits>(data, i);
            out[2 * k] += (v * gl) >> 16;
            out[2 * k + 1] += (v * gr) >> 16;
          }
        }
        // Adds whole frames only, so the unused low fraction bits survive.
        pos += n << 32;
      } else {
        // Shared by both paths: the wide one does a multiple of four and the scalar loop continues
        // from the same k and pos.
        std::uint64_t k = 0;
        if constexpr (Bits == 16 && Channels == 2) {
#ifdef VN_MIXER_AVX2
          if (WideMixing()) k = RunStereo16Avx2(data, pos, step, gl, gr, out, n);
#endif
        }
        for (; k < n; ++k) {
          const std::uint32_t i = static_cast<std::uint32_t>(pos >> 32);
          frame(i, i + 1, static_cast<std::uint32_t>((pos >> 18) & 0x3FFF), out + 2 * k);
          pos += step;
        }
      }
      done += static_cast<int>(n);
    } else {
      // The last frame: its neighbour is frame 0 when looping, else itself.
      const std::uint32_t i = static_cast<std::uint32_t>(pos >> 32);
      frame(i, loop ? 0 : i, static_cast<std::uint32_t>((pos >> 18) & 0x3FFF), acc + 2 * done);
      pos += step;
      ++done;
    }
    // A step can jump past the end, not just onto it. A one-shot is pinned to exactly end, which
    // SoundVoice::Mix tests for, and leaves the rest of the output untouched.
    if (pos >= end) {
      if (!loop) {
        pos = end;
        break;
      }
      // The remainder keeps the overshoot and its fraction, so the loop stays in pitch, and it
      // also copes with a step longer than the whole ring.
      pos %= end;
    }
  }
  return done;
}

using MixFn = int (*)(const std::uint8_t*, std::uint32_t, std::uint64_t&, std::uint64_t, bool,
                      std::int32_t, std::int32_t, std::int32_t*, int);

// Picks the instantiation once per call, keeping format tests out of the sample loops. Any width
// other than 16 is treated as 8-bit.
MixFn MixFor(const PcmFormat& f) {
  if (f.bits == 16) return f.channels == 2 ? &MixRun<16, 2> : &MixRun<16, 1>;
  return f.channels == 2 ? &MixRun<8, 2> : &MixRun<8, 1>;
}

void SignalMask(WaitEvents& events, std::uint32_t mask) {
  // Each pass signals the lowest set bit and clears it: mask 5 signals events 0 and 2. The loop
  // test also keeps zero away from __builtin_ctz, whose result is undefined for it.
  while (mask != 0) {
    events.Signal(__builtin_ctz(mask));
    mask &= mask - 1;
  }
}

}  // namespace

// Returns whether the wide path will really run on this thread, which also depends on the
// processor; allowing it is not enough.
bool SetWideMixing(bool allow) {
#ifdef VN_MIXER_AVX2
  t_wide = allow;
  return WideMixing();
#else
  (void)allow;
  return false;
#endif
}

// Converts hundredths of a decibel to a 16.16 gain, multiplied by a linear distance factor. -600
// gives 65536 * 10^-0.3, or 32846; halving the distance factor halves that again.
std::int32_t AttenuationToGain(std::int32_t hundredthsDb, double distanceFactor) {
  // Written as a negated comparison so that a NaN factor also ends in silence.
  if (hundredthsDb <= kSilentVolume || !(distanceFactor > 0)) return 0;
  // Volume and distance can only attenuate. The mixing loops rely on gains staying within 65536 to
  // fit their products in 32 bits.
  if (hundredthsDb > 0) hundredthsDb = 0;
  if (distanceFactor > 1) distanceFactor = 1;
  return static_cast<std::int32_t>(
      std::lround(65536.0 * std::pow(10.0, hundredthsDb / 2000.0) * distanceFactor));
}

// ---------------------------------------------------------------- SoundVoice

SoundVoice::SoundVoice(std::shared_ptr<MixerCore> core, std::shared_ptr<Pcm> pcm, PcmFormat format,
                       std::uint32_t length, VoiceCaps caps)
    : core_(std::move(core)),
      pcm_(std::move(pcm)),
      format_(format),
      length_(length),
      frames_(length / static_cast<std::uint32_t>(format.BlockAlign())),
      caps_(caps) {
  // Joins the list last, once the members are set, because Render can reach the voice from this
  // moment. frames_ was rounded down, so bytes of an incomplete final frame are not played.
  std::lock_guard<std::mutex> hold(core_->lock);
  core_->voices.push_back(this);
}

SoundVoice::~SoundVoice() {
  // Waits for a mixing pass in progress; once the entry is gone, no later pass can reach this
  // voice.
  std::lock_guard<std::mutex> hold(core_->lock);
  auto& list = core_->voices;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Lends the caller a private copy of the range instead of the ring itself, so playback continues
// from the old bytes until Unlock. A range past the end wraps: length 1000, offset 900 and size
// 300 give 100 bytes in first and 200 in second. One lock may be open at a time.
bool SoundVoice::Lock(std::uint32_t offset, std::uint32_t size, Region& first, Region& second) {
  first = Region{};
  second = Region{};
  if (offset >= length_ || size == 0 || size > length_) return false;
  const std::uint32_t firstSize = std::min(size, length_ - offset);
  {
    std::lock_guard<std::mutex> hold(core_->lock);
    if (lost_ || locked_) return false;
    // Claimed before the buffer is resized, so the allocation can run outside the mixer lock
    // without a second Lock call touching staging_.
    locked_ = true;
  }
  try {
    staging_.resize(size);
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> hold(core_->lock);
    // Gives the claim back, or each later Lock would fail.
    locked_ = false;
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(core_->lock);
    // Filled with the ring's current bytes, so whatever the caller leaves unwritten goes back as
    // it was read.
    std::memcpy(staging_.data(), pcm_->bytes.get() + offset, firstSize);
    std::memcpy(staging_.data() + firstSize, pcm_->bytes.get(), size - firstSize);
  }
  lockOffset_ = offset;
  lockSize_ = size;
  first = Region{staging_.data(), firstSize};
  if (size > firstSize) second = Region{staging_.data() + firstSize, size - firstSize};
  return true;
}

bool SoundVoice::Unlock() {
  {
    std::lock_guard<std::mutex> hold(core_->lock);
    if (!locked_) return false;
  }
  // In pieces, so that the device callback never waits long for the lock.
  for (std::uint32_t done = 0; done < lockSize_;) {
    const std::uint32_t piece = std::min(kCommitPiece, lockSize_ - done);
    const std::uint32_t at = (lockOffset_ + done) % length_;
    // Also stops at the ring's end. With length 100000, a 20000-byte range at 90000 is written as
    // 10000 bytes there and then 10000 at 0.
    const std::uint32_t run = std::min(piece, length_ - at);
    std::lock_guard<std::mutex> hold(core_->lock);
    std::memcpy(pcm_->bytes.get() + at, staging_.data() + done, run);
    done += run;
  }
  // Swapped with an empty vector because clearing would keep the memory. It comes before locked_
  // is dropped, while no other Lock can be using the buffer.
  if (staging_.capacity() > kKeptStaging) std::vector<std::uint8_t>().swap(staging_);
  std::lock_guard<std::mutex> hold(core_->lock);
  locked_ = false;
  return true;
}

// Continues from the current position, without rewinding. Calling it on a playing voice only
// changes whether it loops.
bool SoundVoice::Play(bool loop) {
  std::lock_guard<std::mutex> hold(core_->lock);
  if (lost_) return false;
  playing_ = true;
  looping_ = loop;
  return true;
}

// Needs the core lock held. It only collects what to signal; the caller signals after releasing
// the lock. A voice already stopped reports nothing, so a stop is notified once.
void SoundVoice::StopLocked(std::shared_ptr<WaitEvents>& toSignal, std::uint32_t& mask) {
  if (!playing_) return;
  playing_ = false;
  if (!events_) return;
  for (const NotifyPosition& n : positions_) {
    if (n.offset == kNotifyStop) mask |= std::uint32_t{1} << n.event;
  }
  // The shared pointer keeps the events alive after the lock is released, even if the voice's own
  // reference is replaced.
  if (mask != 0) toSignal = events_;
}

bool SoundVoice::Stop() {
  std::shared_ptr<WaitEvents> events;
  std::uint32_t mask = 0;
  {
    std::lock_guard<std::mutex> hold(core_->lock);
    StopLocked(events, mask);
  }
  // Signalled without the lock, so a woken thread can call back into the voice at once. The
  // position is kept, and a later Play resumes there.
  if (events) SignalMask(*events, mask);
  return true;
}

bool SoundVoice::IsPlaying() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return playing_;
}

bool SoundVoice::IsLooping() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return playing_ && looping_;
}

std::uint32_t SoundVoice::GetPosition() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  const std::uint32_t frame = static_cast<std::uint32_t>(pos_ >> 32);
  // The fraction is dropped, so the result is always the start of a frame, in bytes.
  return frame * static_cast<std::uint32_t>(format_.BlockAlign());
}

bool SoundVoice::SetPosition(std::uint32_t offset) {
  if (offset >= length_) return false;
  // Rounds down to a frame start: offset 7 with 4-byte frames becomes frame 1.
  const std::uint32_t frame = offset / static_cast<std::uint32_t>(format_.BlockAlign());
  // An offset can lie inside the length yet in an incomplete final frame, which has nothing to
  // play.
  if (frame >= frames_) return false;
  std::lock_guard<std::mutex> hold(core_->lock);
  pos_ = std::uint64_t{frame} << 32;
  return true;
}

std::int32_t SoundVoice::GetVolume() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return volume_;
}

bool SoundVoice::SetVolume(std::int32_t volume) {
  if (volume < kSilentVolume || volume > 0) return false;
  std::lock_guard<std::mutex> hold(core_->lock);
  volume_ = volume;
  UpdateGainsLocked();
  return true;
}

std::int32_t SoundVoice::GetPan() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return pan_;
}

bool SoundVoice::SetPan(std::int32_t pan) {
  // For a 3D voice the value is stored, but UpdateGainsLocked derives the pan from the position
  // instead.
  if (!caps_.pan || pan < -10000 || pan > 10000) return false;
  std::lock_guard<std::mutex> hold(core_->lock);
  pan_ = pan;
  UpdateGainsLocked();
  return true;
}

std::uint32_t SoundVoice::GetFrequency() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return frequency_ != 0 ? frequency_ : static_cast<std::uint32_t>(format_.rate);
}

bool SoundVoice::SetFrequency(std::uint32_t hz) {
  if (!caps_.frequency) return false;
  // 0 is accepted and means the format's own rate. A new rate takes effect at the next Mix, which
  // computes its step afresh.
  if (hz != 0 && (hz < kMinFrequency || hz > kMaxFrequency)) return false;
  std::lock_guard<std::mutex> hold(core_->lock);
  frequency_ = hz;
  return true;
}

// Replaces the whole set or, on any bad entry, changes nothing. The range check on each event
// index matters because Mix and StopLocked use it as a shift count. A playing voice is refused.
bool SoundVoice::SetNotifications(std::shared_ptr<WaitEvents> events,
                                  std::vector<NotifyPosition> positions) {
  if (!events) return false;
  for (const NotifyPosition& n : positions) {
    if (n.offset != kNotifyStop && n.offset >= length_) return false;
    if (n.event < 0 || n.event >= events->Count()) return false;
  }
  std::lock_guard<std::mutex> hold(core_->lock);
  if (playing_) return false;
  events_ = std::move(events);
  positions_ = std::move(positions);
  return true;
}

bool SoundVoice::Set3DPosition(Vector3 position) {
  if (!caps_.position3D) return false;
  std::lock_guard<std::mutex> hold(core_->lock);
  position_ = position;
  UpdateGainsLocked();
  return true;
}

bool SoundVoice::Set3DVelocity(Vector3 velocity) {
  if (!caps_.position3D) return false;
  std::lock_guard<std::mutex> hold(core_->lock);
  velocity_ = velocity;
  return true;
}

Vector3 SoundVoice::Get3DPosition() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return position_;
}

std::shared_ptr<SoundVoice> SoundVoice::Duplicate() {
  // The constructor takes the core lock itself, and std::mutex is not recursive, so the lock below
  // can only be taken afterwards.
  std::shared_ptr<SoundVoice> copy(new (std::nothrow)
                                       SoundVoice(core_, pcm_, format_, length_, caps_));
  if (!copy) return nullptr;
  std::lock_guard<std::mutex> hold(core_->lock);
  // Settings are copied, but not the play position, looping or notifications. The gains depend on
  // the settings and so are recomputed last.
  copy->volume_ = volume_;
  copy->pan_ = pan_;
  copy->frequency_ = frequency_;
  copy->position_ = position_;
  copy->velocity_ = velocity_;
  copy->UpdateGainsLocked();
  return copy;
}

bool SoundVoice::IsLost() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return lost_;
}

bool SoundVoice::Restore() {
  std::lock_guard<std::mutex> hold(core_->lock);
  // Only lifts the refusal of Lock and Play. The bytes are left alone and playback is not
  // restarted.
  lost_ = false;
  return true;
}

void SoundVoice::MakeLostForTesting() {
  std::shared_ptr<WaitEvents> events;
  std::uint32_t mask = 0;
  {
    std::lock_guard<std::mutex> hold(core_->lock);
    lost_ = true;
    StopLocked(events, mask);
  }
  if (events) SignalMask(*events, mask);
}

// Needs the core lock held. Positive pan attenuates the left side and negative pan the right; the
// nearer side keeps the plain volume. For a 3D voice both pan and distance come from the listener,
// and at zero distance it is centred at full level.
void SoundVoice::UpdateGainsLocked() {
  std::int32_t pan = pan_;
  double distance = 1.0;
  if (caps_.position3D) {
    const Vector3 to = Minus(position_, core_->listenerPosition);
    const double d = Norm(to);
    pan = 0;
    if (d > 0) {
      Vector3 right = Cross(core_->top, core_->front);
      const double rn = Norm(right);
      // The cosine of the angle to the right-hand axis, scaled to at most 1000, or 10 dB. With the
      // default listener, a source at (2, 0, 0) gets pan 1000 and distance 0.5: at volume 0 the
      // gains are 10362 left and 32768 right.
      if (rn > 0) pan = static_cast<std::int32_t>(std::lround(1000.0 * Dot(to, right) / (d * rn)));
      distance = d > 1.0 ? 1.0 / d : 1.0;
    }
  }
  gainLeft_ = AttenuationToGain(volume_ - std::max(pan, 0), distance);
  gainRight_ = AttenuationToGain(volume_ + std::min(pan, 0), distance);
}

// Called by Render for playing voices with the core lock held. Adds to acc, advances the position
// and reports in signalMask the events whose positions were passed; Render signals them later.
void SoundVoice::Mix(std::int32_t* acc, int frames, int outRate, std::uint32_t& signalMask) {
  const std::uint32_t rate =
      frequency_ != 0 ? frequency_ : static_cast<std::uint32_t>(format_.rate);
  // Source frames per output frame in 32.32: 22050 Hz into 44100 Hz gives 0x80000000, half a
  // frame.
  const std::uint64_t step = (std::uint64_t{rate} << 32) / static_cast<std::uint64_t>(outRate);
  const std::uint64_t start = pos_;
  const int produced = MixFor(format_)(pcm_->bytes.get(), frames_, pos_, step, looping_, gainLeft_,
                                       gainRight_, acc, frames);
  const bool ended = !looping_ && pos_ >= (std::uint64_t{frames_} << 32);
  const std::uint32_t startFrame = static_cast<std::uint32_t>(start >> 32);
  std::uint64_t moved =
      ended ? frames_ - startFrame : ((start & kFrac) + std::uint64_t(produced) * step) >> 32;
  // Rewound, so the next Play starts from the beginning. This has to come after ended and moved
  // are worked out, since they need the final position.
  if (ended) {
    pos_ = 0;
    playing_ = false;
  }
  // At a low rate a short pass may stay within one frame; nothing was crossed, so nothing is
  // notified.
  if (!events_ || (moved == 0 && !ended)) return;
  const std::uint32_t ba = static_cast<std::uint32_t>(format_.BlockAlign());
  const std::uint32_t a = startFrame * ba;
  for (const NotifyPosition& n : positions_) {
    bool hit;
    if (n.offset == kNotifyStop) {
      hit = ended;
    } else if (moved >= frames_) {
      hit = true;
    } else {
      const std::uint64_t b = startFrame + moved;
      if (b < frames_) {
        // The span is half open: the starting offset counts and the one where playback now stands
        // is left for the next pass, so neither is reported twice.
        hit = n.offset >= a && n.offset < b * ba;
      } else {
        // The pass wrapped. With 8 frames of 4 bytes, starting at frame 6 and moving 4, a is 24
        // and b is 10, so offsets from 24 up and those below 8 are hit.
        hit = n.offset >= a || n.offset < (b - frames_) * ba;
      }
    }
    if (hit) signalMask |= std::uint32_t{1} << n.event;
  }
}

// --------------------------------------------------------------- StreamVoice

StreamVoice::StreamVoice(std::shared_ptr<MixerCore> core, PcmFormat format, int capacityFrames)
    : core_(std::move(core)),
      format_(format),
      capacity_(capacityFrames),
      ring_(static_cast<std::size_t>(capacityFrames) * static_cast<std::size_t>(format.channels)) {
  std::lock_guard<std::mutex> hold(core_->lock);
  core_->streams.push_back(this);
}

StreamVoice::~StreamVoice() {
  std::lock_guard<std::mutex> hold(core_->lock);
  auto& list = core_->streams;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Queues as many frames as fit and returns that number without waiting; the caller must offer the
// rest again. A full queue gives 0.
int StreamVoice::Write(const std::int16_t* samples, int frames) {
  if (samples == nullptr || frames <= 0) return 0;
  const int ch = format_.channels;
  std::lock_guard<std::mutex> hold(core_->lock);
  const int n = std::min(frames, capacity_ - queued_);
  int at = (readFrame_ + queued_) % capacity_;
  int done = 0;
  while (done < n) {
    // At most two copies are needed. With capacity 8, readFrame_ 5 and 2 frames queued, writing 4
    // puts one at frame 7 and three from frame 0.
    const int run = std::min(n - done, capacity_ - at);
    std::memcpy(ring_.data() + std::size_t(at) * ch, samples + std::size_t(done) * ch,
                std::size_t(run) * ch * sizeof(std::int16_t));
    done += run;
    at = (at + run) % capacity_;
  }
  queued_ += n;
  return n;
}

int StreamVoice::QueuedFrames() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return queued_;
}

int StreamVoice::FreeFrames() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return capacity_ - queued_;
}

void StreamVoice::Clear() {
  std::lock_guard<std::mutex> hold(core_->lock);
  // Only the queue is emptied; the consumed count and the playing state stay as they are.
  readFrame_ = 0;
  queued_ = 0;
}

void StreamVoice::Play() {
  std::lock_guard<std::mutex> hold(core_->lock);
  playing_ = true;
}

void StreamVoice::Stop() {
  std::lock_guard<std::mutex> hold(core_->lock);
  playing_ = false;
}

bool StreamVoice::IsPlaying() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return playing_;
}

std::int32_t StreamVoice::GetVolume() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return volume_;
}

bool StreamVoice::SetVolume(std::int32_t volume) {
  if (volume < kSilentVolume || volume > 0) return false;
  std::lock_guard<std::mutex> hold(core_->lock);
  volume_ = volume;
  gain_ = AttenuationToGain(volume);
  return true;
}

void StreamVoice::ResetConsumed(std::uint64_t frames) {
  // The counter is atomic, so it is set without the mixer lock.
  consumed_.store(frames, std::memory_order_release);
}

void StreamVoice::Mix(std::int32_t* acc, int frames, const PcmFormat& out) {
  // Streams are not resampled. While the output format differs, the stream is silent and its
  // frames stay queued and uncounted.
  if (!playing_ || queued_ == 0 || out.channels != format_.channels || out.rate != format_.rate) {
    return;
  }
  // When the queue runs short, the rest of the chunk simply gets nothing from this stream, which
  // goes on playing.
  const int n = std::min(frames, queued_);
  const int ch = format_.channels;
  for (int k = 0; k < n; ++k) {
    const std::int16_t* s = ring_.data() + std::size_t(readFrame_) * ch;
    const std::int32_t l = s[0];
    const std::int32_t r = ch == 2 ? s[1] : s[0];
    acc[2 * k] += (l * gain_) >> 16;
    acc[2 * k + 1] += (r * gain_) >> 16;
    if (++readFrame_ == capacity_) readFrame_ = 0;
  }
  queued_ -= n;
  // Counts frames mixed, published after the queue has given them up.
  consumed_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_acq_rel);
}

// --------------------------------------------------------------------- Mixer

Mixer::Mixer(PcmFormat primary) : core_(std::make_shared<MixerCore>()) {
  core_->format = primary.Valid() ? primary : PcmFormat{2, 48000, 16};
  // Two 32-bit values per frame, even for mono output. Allocated once here, so Render has no need
  // to grow it.
  accum_.resize(2 * kChunkFrames);
}

Mixer::~Mixer() = default;

PcmFormat Mixer::Format() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return core_->format;
}

bool Mixer::SetFormat(PcmFormat format) {
  if (!format.Valid()) return false;
  std::lock_guard<std::mutex> hold(core_->lock);
  // Used from the next chunk on. Sound voices adapt through their step, while a stream made for
  // another format goes quiet until the formats match again.
  core_->format = format;
  return true;
}

std::int32_t Mixer::GetVolume() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return core_->volume;
}

bool Mixer::SetVolume(std::int32_t volume) {
  if (volume < kSilentVolume || volume > 0) return false;
  std::lock_guard<std::mutex> hold(core_->lock);
  core_->volume = volume;
  core_->masterGain = AttenuationToGain(volume);
  return true;
}

void Mixer::SetListenerPosition(Vector3 position) {
  std::lock_guard<std::mutex> hold(core_->lock);
  core_->listenerPosition = position;
  // Gains are cached per voice, so moving the listener must refresh them all.
  for (SoundVoice* v : core_->voices) v->UpdateGainsLocked();
}

void Mixer::SetListenerVelocity(Vector3 velocity) {
  std::lock_guard<std::mutex> hold(core_->lock);
  core_->listenerVelocity = velocity;
}

bool Mixer::SetListenerOrientation(Vector3 front, Vector3 top) {
  // A zero or parallel pair has no right-hand side to pan toward.
  if (Norm(front) == 0 || Norm(top) == 0 || Norm(Cross(top, front)) == 0) return false;
  std::lock_guard<std::mutex> hold(core_->lock);
  core_->front = front;
  core_->top = top;
  for (SoundVoice* v : core_->voices) v->UpdateGainsLocked();
  return true;
}

Vector3 Mixer::ListenerPosition() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return core_->listenerPosition;
}

std::shared_ptr<SoundVoice> Mixer::CreateVoice(PcmFormat format, std::uint32_t length,
                                               VoiceCaps caps) {
  if (!format.Valid() || length < 4 || length > kMaxVoiceLength) return nullptr;
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[length]);
  if (!bytes) return nullptr;
  // Silence is 128 for unsigned 8-bit samples and 0 for 16-bit ones; the array comes
  // uninitialised.
  std::memset(bytes.get(), format.bits == 8 ? 128 : 0, length);
  return CreateVoice(format, std::move(bytes), length, caps);
}

std::shared_ptr<SoundVoice> Mixer::CreateVoice(PcmFormat format,
                                               std::unique_ptr<std::uint8_t[]> bytes,
                                               std::uint32_t length, VoiceCaps caps) {
  // Four bytes hold at least one 16-bit stereo frame, the widest that MixFor can pick, so MixRun
  // gets a ring that is not empty. The bytes belong to this call from here on and are freed if it
  // fails.
  if (!format.Valid() || !bytes || length < 4 || length > kMaxVoiceLength) return nullptr;
  try {
    auto pcm = std::make_shared<SoundVoice::Pcm>();
    pcm->bytes = std::move(bytes);
    // Listed (and so reachable by Render) only in the constructor, under the
    // mixer lock, after every byte was written.
    std::shared_ptr<SoundVoice> voice(new SoundVoice(core_, std::move(pcm), format, length, caps));
    // The constructor has already taken and released this lock, so it can be taken again here.
    std::lock_guard<std::mutex> hold(core_->lock);
    voice->UpdateGainsLocked();
    return voice;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::shared_ptr<StreamVoice> Mixer::CreateStreamVoice(int capacityFrames) {
  // A capacity of 0 would make the modulo in StreamVoice::Write divide by zero.
  if (capacityFrames < 1 || capacityFrames > (1 << 24)) return nullptr;
  try {
    // Format() releases the core lock before the constructor takes it. The stream keeps this
    // format for life, whatever SetFormat does later.
    return std::shared_ptr<StreamVoice>(new StreamVoice(core_, Format(), capacityFrames));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int Mixer::VoiceCount() const {
  std::lock_guard<std::mutex> hold(core_->lock);
  return static_cast<int>(core_->voices.size() + core_->streams.size());
}

void Mixer::Render(std::int16_t* out, int frames) {
  // Serialises callers that share accum_ and pending_. It is always taken before the core lock.
  std::lock_guard<std::mutex> rendering(renderLock_);
  std::vector<PendingSignal>& pending = pending_;
  while (frames > 0) {
    const int n = std::min(frames, kChunkFrames);
    std::int32_t* acc = accum_.data();
    std::fill(acc, acc + 2 * n, 0);
    pending.clear();
    PcmFormat format;
    std::int32_t master;
    {
      std::lock_guard<std::mutex> hold(core_->lock);
      // Copied together with the gain, so the conversion below, done without the lock, matches the
      // format that was mixed even if SetFormat runs meanwhile.
      format = core_->format;
      master = core_->masterGain;
      for (SoundVoice* v : core_->voices) {
        if (!v->playing_) continue;
        std::uint32_t mask = 0;
        v->Mix(acc, n, format.rate, mask);
        // Holds its own reference to the events, since the voice may be destroyed once the lock is
        // released.
        if (mask != 0) pending.push_back({v->events_, mask});
      }
      for (StreamVoice* s : core_->streams) s->Mix(acc, n, format);
    }
    for (int k = 0; k < n; ++k) {
      // 64 bits, because the accumulated sum times a 16.16 gain can exceed 32.
      std::int64_t l = acc[2 * k], r = acc[2 * k + 1];
      if (master != 65536) {
        l = (l * master) >> 16;
        r = (r * master) >> 16;
      }
      if (format.channels == 2) {
        out[2 * k] = Saturate(l);
        out[2 * k + 1] = Saturate(r);
      } else {
        // Mono output is the average of the two sides: 30000 and 10000 give 20000.
        out[k] = Saturate((l + r) >> 1);
      }
    }
    // Outside the mixer lock: a woken stream thread may lock its buffer at once.
    for (const PendingSignal& p : pending) SignalMask(*p.events, p.mask);
    // Drops the references to the events at once and keeps the vector's storage for the next
    // chunk.
    pending.clear();
    out += std::size_t(n) * format.channels;
    frames -= n;
  }
}

}  // namespace platform
