// The software sound mixer that stands in for the sound card's buffers: any
// number of secondary buffers (byte rings in their own PCM format), a few
// device-format stream voices, and the primary output format they are mixed
// to. It knows nothing of the audio device; a backend (platform/Audioout)
// calls Render from its device callback or from a test's manual clock.
//
// Everything is integer arithmetic and deterministic. Render(out, frames)
// produces `frames` frames of signed 16-bit samples in the primary's channel
// count and rate (an 8-bit primary is converted by the backend). For every
// playing buffer and every output frame:
//
//   source sample  s = the 16-bit sample, or (u8 - 128) << 8 for 8-bit data;
//                  a mono source gives the same s to both sides.
//   position       p, fixed point 32.32 in source frames. The integer part
//                  i is the frame under the cursor; w = (p >> 18) & 0x3FFF
//                  is the Q14 weight of the next frame.
//   interpolated   v = s[i] + (((s[i+1] - s[i]) * w) >> 14), the shift
//                  arithmetic (rounding toward minus infinity). s[i+1] is
//                  frame 0 after the last frame of a looping buffer and
//                  s[i] itself after the last frame of a one-shot.
//   per side       c = (v * G) >> 16, with the side's gain G in Q16.
//   advance        p += step, step = (source rate << 32) / output rate
//                  (integer division); the source rate is the buffer's
//                  frequency, or its format's rate while the frequency is 0.
//
// The contributions of all voices are summed in int32, multiplied by the
// master gain ((sum * Gm) >> 16, skipped while Gm is 65536) and saturated to
// int16. A mono primary receives (left + right) >> 1 of that stereo sum.
//
// Gains. An attenuation a in hundredths of a decibel (-10000..0) becomes
// G(a) = 0 when a <= -10000, else lround(65536 * 10^(a / 2000) * d), where
// d = 1 except for 3D buffers (below). A side's attenuation is the volume
// minus the pan's cut of that side: pan > 0 cuts the left side by pan,
// pan < 0 cuts the right side by -pan. Volume 0 and pan 0 therefore give
// G = 65536 and pass samples through unchanged.
//
// 3D buffers use, in place of the pan, a pan from the azimuth: with u the
// unit vector from the listener to the buffer and r the listener's right
// vector (top x front), pan = lround(1000 * dot(u, r)); and the distance
// factor d = min(1, 1 / distance). A buffer at the listener's position gets
// pan 0 and d = 1. The listener starts at the origin facing front (0, 0, 1)
// with top (0, 1, 0); an orientation whose front or top is zero, or whose
// two vectors are parallel, is ignored.
//
// Cursor and notifications. The cursor (GetPosition) is the integer frame
// i in bytes, always frame-aligned and below Length. When the cursor of a
// playing buffer moves from byte a to byte b during Render (circularly, by
// fewer than Length bytes), every notification offset in [a, b) is
// signalled; a move of Length bytes or more signals every offset. A buffer
// started at 0 therefore signals offset 0 with its first rendered frame. A
// one-shot that reaches its end signals the offsets from its cursor to
// Length, stops with its cursor at 0, and signals its stop event. The stop
// event is signalled on every change from playing to stopped (Stop, the end
// of a one-shot, a lost buffer), never for Stop on a stopped buffer.
//
// Locking. One mixer lock guards every voice. It is a leaf lock, held only
// for short copies: Render mixes under it but signals the events after
// releasing it, and no call made under it leaves this unit. A buffer's Lock
// hands out staging memory holding the current bytes; Unlock copies it into
// the ring under the mixer lock, so Render never reads bytes half written.
// A buffer made over bytes already filled (the second CreateVoice) takes
// them as its ring before Render can reach it: a whole decoded sound is
// written once, by its decoder, with neither a cleared ring nor a staging
// copy, and the mixer lock is taken only to list the new buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Waitevents.h"

namespace platform {

struct PcmFormat {
  int channels = 2;  // 1 or 2
  int rate = 44100;  // frames per second, at least 1
  int bits = 16;     // 8 (unsigned) or 16 (signed)

  int BlockAlign() const { return channels * bits / 8; }
  bool Valid() const {
    return (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate >= 1;
  }
  bool operator==(const PcmFormat&) const = default;
};

// The 16-bit stereo interpolation runs with 256-bit vectors (AVX2) where the
// processor has them; both forms give the same samples. `allow` false keeps
// the calling thread's Render on the scalar form (tests check each). Returns
// whether the wide form now runs on this thread.
bool SetWideMixing(bool allow);

// The Q16 gain of an attenuation in hundredths of a decibel, times a
// distance factor (see the header comment).
std::int32_t AttenuationToGain(std::int32_t hundredthsDb, double distanceFactor = 1.0);

struct Vector3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vector3&) const = default;
};

// What a buffer was made to allow; calls for a control it lacks fail.
struct VoiceCaps {
  bool pan = false;
  bool frequency = false;
  bool position3D = false;
  bool notify = false;    // only reported back: any buffer takes notifications
  bool isStatic = false;  // only reported back
};

// A notification: the event of a buffer's WaitEvents signalled when the
// cursor passes offset, or when the buffer stops for kNotifyStop.
inline constexpr std::uint32_t kNotifyStop = 0xFFFFFFFFu;
struct NotifyPosition {
  std::uint32_t offset;
  int event;
};

inline constexpr std::uint32_t kMaxVoiceLength = 268435455u;  // 2^28 - 1
inline constexpr std::int32_t kSilentVolume = -10000;
inline constexpr std::uint32_t kMinFrequency = 100;
inline constexpr std::uint32_t kMaxFrequency = 200000;

struct MixerCore;

// A secondary buffer. Made by Mixer::CreateVoice or Duplicate; it stays
// valid (but silent) when its mixer goes first.
class SoundVoice {
 public:
  ~SoundVoice();
  SoundVoice(const SoundVoice&) = delete;
  SoundVoice& operator=(const SoundVoice&) = delete;

  PcmFormat Format() const { return format_; }
  std::uint32_t Length() const { return length_; }
  VoiceCaps Caps() const { return caps_; }

  // Up to two regions covering size bytes from offset, the second from the
  // start of the ring when the first reaches its end. Fails when offset >=
  // Length, size is 0 or above Length, the buffer is lost, or a lock is
  // already out. The regions hold the current bytes until Unlock.
  struct Region {
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
  };
  bool Lock(std::uint32_t offset, std::uint32_t size, Region& first, Region& second);
  // Commits the locked regions into the ring.
  bool Unlock();

  // Starts from the cursor; false on a lost buffer.
  bool Play(bool loop);
  bool Stop();
  bool IsPlaying() const;
  bool IsLooping() const;

  std::uint32_t GetPosition() const;
  // Rounds down to a frame; false at or beyond Length.
  bool SetPosition(std::uint32_t offset);

  std::int32_t GetVolume() const;
  bool SetVolume(std::int32_t volume);  // -10000..0
  std::int32_t GetPan() const;
  bool SetPan(std::int32_t pan);  // -10000..10000, needs caps.pan
  // The rate the buffer plays at: its frequency, or its format's rate.
  std::uint32_t GetFrequency() const;
  bool SetFrequency(std::uint32_t hz);  // 0 or 100..200000, needs caps.frequency

  // Needs a stopped buffer; every offset below Length or kNotifyStop, every
  // event inside the group. Replaces earlier positions.
  bool SetNotifications(std::shared_ptr<WaitEvents> events, std::vector<NotifyPosition> positions);

  // Need caps.position3D. The velocity is kept but has no effect.
  bool Set3DPosition(Vector3 position);
  bool Set3DVelocity(Vector3 velocity);
  Vector3 Get3DPosition() const;

  // A buffer over the same bytes with its own cursor, stopped at 0, with
  // this buffer's volume, pan, frequency and 3D position, no notifications.
  std::shared_ptr<SoundVoice> Duplicate();

  // Buffers are never lost here except through the test hook; Restore
  // clears it and keeps the bytes.
  bool IsLost() const;
  bool Restore();
  void MakeLostForTesting();

 private:
  friend class Mixer;
  friend struct MixerCore;
  struct Pcm;
  SoundVoice(std::shared_ptr<MixerCore> core, std::shared_ptr<Pcm> pcm, PcmFormat format,
             std::uint32_t length, VoiceCaps caps);
  // Under the mixer lock.
  void UpdateGainsLocked();
  void StopLocked(std::shared_ptr<WaitEvents>& toSignal, std::uint32_t& mask);
  void Mix(std::int32_t* acc, int frames, int outRate, std::uint32_t& signalMask);

  std::shared_ptr<MixerCore> core_;
  std::shared_ptr<Pcm> pcm_;
  const PcmFormat format_;
  const std::uint32_t length_;
  const std::uint32_t frames_;  // whole frames in the ring
  const VoiceCaps caps_;

  // Under the mixer lock from here on.
  bool playing_ = false;
  bool looping_ = false;
  bool lost_ = false;
  std::uint64_t pos_ = 0;  // 32.32 source frames
  std::int32_t volume_ = 0;
  std::int32_t pan_ = 0;
  std::uint32_t frequency_ = 0;
  Vector3 position_;
  Vector3 velocity_;
  std::int32_t gainLeft_ = 65536;
  std::int32_t gainRight_ = 65536;
  std::shared_ptr<WaitEvents> events_;
  std::vector<NotifyPosition> positions_;

  // The locked regions' staging copy (only the locking thread touches it).
  bool locked_ = false;
  std::uint32_t lockOffset_ = 0;
  std::uint32_t lockSize_ = 0;
  std::vector<std::uint8_t> staging_;
};

// A device-format ring of 16-bit frames that a producer thread fills and the
// mixer drains, for a movie's sound. It counts the frames the mixer took, the
// clock the movie follows. An empty ring plays silence without counting. The
// voice plays only while the primary keeps the format it was made with.
class StreamVoice {
 public:
  ~StreamVoice();
  StreamVoice(const StreamVoice&) = delete;
  StreamVoice& operator=(const StreamVoice&) = delete;

  PcmFormat Format() const { return format_; }
  int CapacityFrames() const { return capacity_; }

  // Copies up to frames frames (interleaved, Format().channels each) and
  // returns how many fitted.
  int Write(const std::int16_t* samples, int frames);
  int QueuedFrames() const;
  int FreeFrames() const;
  // Drops the queued frames (a seek); the consumed count stays.
  void Clear();

  // Starts stopped; while stopped nothing is consumed.
  void Play();
  void Stop();
  bool IsPlaying() const;

  std::int32_t GetVolume() const;
  bool SetVolume(std::int32_t volume);  // -10000..0

  // Frames the mixer has taken since creation or the last ResetConsumed.
  std::uint64_t ConsumedFrames() const { return consumed_.load(std::memory_order_acquire); }
  void ResetConsumed(std::uint64_t frames = 0);

 private:
  friend class Mixer;
  friend struct MixerCore;
  StreamVoice(std::shared_ptr<MixerCore> core, PcmFormat format, int capacityFrames);
  void Mix(std::int32_t* acc, int frames, const PcmFormat& out);

  std::shared_ptr<MixerCore> core_;
  const PcmFormat format_;
  const int capacity_;
  // Under the mixer lock.
  std::vector<std::int16_t> ring_;
  int readFrame_ = 0;
  int queued_ = 0;
  bool playing_ = false;
  std::int32_t volume_ = 0;
  std::int32_t gain_ = 65536;
  std::atomic<std::uint64_t> consumed_{0};
};

class Mixer {
 public:
  explicit Mixer(PcmFormat primary = {2, 48000, 16});
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  PcmFormat Format() const;
  // The primary format; false (nothing changed) for an invalid one.
  bool SetFormat(PcmFormat format);

  // The master attenuation applied after summing, -10000..0.
  std::int32_t GetVolume() const;
  bool SetVolume(std::int32_t volume);

  void SetListenerPosition(Vector3 position);
  void SetListenerVelocity(Vector3 velocity);
  bool SetListenerOrientation(Vector3 front, Vector3 top);  // false when ignored
  Vector3 ListenerPosition() const;

  // A stopped buffer of length bytes filled with silence (0, or 128 for
  // 8-bit data); null for an invalid format or a length outside 4..2^28-1.
  std::shared_ptr<SoundVoice> CreateVoice(PcmFormat format, std::uint32_t length, VoiceCaps caps);
  // A stopped buffer whose ring is the first length bytes of bytes, taken
  // as they are (the block may be longer; it must not be shorter). Null,
  // with the bytes freed, for an invalid format, no bytes or a length
  // outside 4..2^28-1.
  std::shared_ptr<SoundVoice> CreateVoice(PcmFormat format, std::unique_ptr<std::uint8_t[]> bytes,
                                          std::uint32_t length, VoiceCaps caps);
  // A stopped stream voice in the current primary format; null for a
  // capacity below 1 frame or above 2^24.
  std::shared_ptr<StreamVoice> CreateStreamVoice(int capacityFrames);

  // Mixes frames frames (interleaved in the primary's channel count) and
  // signals the notifications they cause.
  void Render(std::int16_t* out, int frames);

  int VoiceCount() const;

 private:
  std::shared_ptr<MixerCore> core_;
  struct PendingSignal {
    std::shared_ptr<WaitEvents> events;
    std::uint32_t mask;
  };
  std::mutex renderLock_;  // one Render at a time; guards the scratch below
  std::vector<std::int32_t> accum_;
  // Kept across calls, so the device callback allocates only when the
  // number of buffers with notifications grows.
  std::vector<PendingSignal> pending_;
};

}  // namespace platform
