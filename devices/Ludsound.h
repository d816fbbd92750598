// The sound device of the component library: TDSound owns the audio output
// (platform/Audioout) with its primary format and 3D listener, keeps a list
// of every buffer made on it and hands out buffers; TDSoundBuffer is a buffer
// filled once and played once or looping, TDSoundBuffer3D one with a 3D
// position; TDSoundStream plays a decoder of any length through a ring of
// four one-second quarters, refilled by the buffer's own notification
// thread. The buffers are the mixer's voices (platform/Mixer), whose header
// documents the arithmetic and the notification rules they follow.
//
// Threads. Buffers are made, played and deleted from one thread at a time
// (the game's sound lock); OnNotify, NotifyCallBack and StreamCallBack run on
// the buffer's TDSoundThread. Nothing here raises: failures are false or
// null; exceptions of a decoder become null from the factories and silence
// in a stream.
//
// Test hooks: GetOutput (the headless backend's manual clock),
// TCustomDSoundBuffer::WaitIdleForTesting and MakeLostForTesting.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/Rvlpcmstream.h"
#include "foundation/Rvcallback.h"
#include "foundation/Rvstream.h"
#include "platform/Audioout.h"
#include "platform/Classlib.h"
#include "platform/Component.h"
#include "platform/Mixer.h"
#include "platform/Thread.h"
#include "platform/Waitevents.h"

namespace DirectX {

class TDSound;
class TCustomDSoundBuffer;
class TDSoundBuffer;
class TDSoundBuffer3D;
class TDSoundStream;
class TDSoundThread;

// The largest buffer, in bytes: 2^28 - 1.
inline constexpr std::uint32_t kMaxBufferLength = platform::kMaxVoiceLength;

using TDSoundCallback = RvBaseCallback2<void, TDSoundThread*, int>;

// What the buffer-creating operations are asked for.
struct TDSBufferParam {
  std::shared_ptr<platform::SoundVoice> buffer;  // out
  std::uint16_t channels = 2;
  std::uint32_t samplesPerSec = 44100;
  std::uint16_t bitsPerSample = 16;
  std::uint32_t length = 0;  // bytes
  bool staticFlag = false;
  bool pan = false;
  bool freq = false;
};

struct TDSNotifyParam {
  bool notify = false;                           // out: the notifications are set
  std::shared_ptr<platform::WaitEvents> events;  // out: the thread's events
  int count = 1;  // in: 1 or 5 (any other value counts as 1); out: the count made, 0 on failure
  TDSoundThread* thread = nullptr;  // out
  TDSoundCallback callback;
};

// The device's capabilities: a record of 96 bytes whose first field is its
// size.
struct TDSCaps {
  std::uint32_t size;
  std::uint32_t flags;  // the kCaps... bits
  std::uint32_t minSecondarySampleRate;
  std::uint32_t maxSecondarySampleRate;
  std::uint32_t primaryBuffers;
  std::uint32_t reserved[19];
};
static_assert(sizeof(TDSCaps) == 96);
inline constexpr std::uint32_t kCapsPrimaryMono = 0x1;
inline constexpr std::uint32_t kCapsPrimaryStereo = 0x2;
inline constexpr std::uint32_t kCapsPrimary8Bit = 0x4;
inline constexpr std::uint32_t kCapsPrimary16Bit = 0x8;
inline constexpr std::uint32_t kCapsContinuousRate = 0x10;
inline constexpr std::uint32_t kCapsSecondaryMono = 0x100;
inline constexpr std::uint32_t kCapsSecondaryStereo = 0x200;
inline constexpr std::uint32_t kCapsSecondary8Bit = 0x400;
inline constexpr std::uint32_t kCapsSecondary16Bit = 0x800;

// A buffer's notification thread: waits for its events (100 ms at a time)
// and calls the callback with each signalled index. Terminate wakes the wait
// at once.
class TDSoundThread : public TThread {
 public:
  // Made suspended, with param->count events (1 or 5; param->count becomes
  // the count made, 0 when they could not be made).
  TDSoundThread(TCustomDSoundBuffer* owner, TDSNotifyParam* param);
  ~TDSoundThread() override;

  TCustomDSoundBuffer* GetOwner() const { return owner_; }
  const std::shared_ptr<platform::WaitEvents>& GetEvents() const { return events_; }
  int GetCount() const { return count_; }
  int GetLastIndex() const { return lastIndex_.load(); }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  TCustomDSoundBuffer* owner_;
  std::shared_ptr<platform::WaitEvents> events_;
  int count_ = 0;
  TDSoundCallback callback_;
  std::atomic<int> lastIndex_{-1};
};

class TCustomDSoundBuffer : public TComponent {
 public:
  // Owned by the device when owner is a TDSound (and then on its list).
  explicit TCustomDSoundBuffer(TComponent* owner);
  // Derived classes release in their own destructors; this one only leaves
  // the device's list.
  ~TCustomDSoundBuffer() override;

  // Property writers: ignored while created, and for values outside
  // channels 1..2, a rate of 0, bits other than 8 and 16, a length outside
  // 4..2^28-1.
  std::uint16_t GetChannels() const { return channels_; }
  void SetChannels(std::uint16_t value);
  std::uint32_t GetSamplesPerSec() const { return samplesPerSec_; }
  void SetSamplesPerSec(std::uint32_t value);
  std::uint16_t GetBitsPerSample() const { return bitsPerSample_; }
  void SetBitsPerSample(std::uint16_t value);
  std::uint32_t GetLength() const { return length_; }
  void SetLength(std::uint32_t value);
  bool GetStaticFlag() const { return staticFlag_; }
  void SetStaticFlag(bool value);
  bool GetPanEnabled() const { return panEnabled_; }
  void SetPanEnabled(bool value);
  bool GetFreqEnabled() const { return freqEnabled_; }
  void SetFreqEnabled(bool value);

  TNotifyEvent OnRestore;
  const TNotifyEvent& GetOnNotify() const { return onNotify_; }

  bool IsCreated() const { return created_.load(); }
  TDSound* GetDevice() const { return device_; }

  virtual void SetOnNotify(TNotifyEvent handler) { onNotify_ = std::move(handler); }
  virtual bool Create() = 0;
  virtual void Release() = 0;
  virtual bool Play(bool loop) = 0;
  virtual bool Stop() = 0;
  virtual std::uint32_t GetPosition() = 0;

  bool CreateBuffer(TDSBufferParam* param, TDSNotifyParam* notify);
  // As CreateBuffer with a 3D position and no pan; has3D tells whether the
  // buffer has its 3D control.
  bool CreateBuffer3D(TDSBufferParam* param, TDSNotifyParam* notify, bool* has3D);
  bool CreateEventThread(TDSBufferParam* param, TDSNotifyParam* notify);

  // Hundredths of a decibel, -10000..0; 0 when not created.
  long GetVolume();
  bool SetVolume(long volume);
  // -10000..10000; 0 unless PanEnabled.
  long GetPan();
  bool SetPan(long pan);
  // Hz; 0 unless FreqEnabled. 0 sets the format's rate.
  std::uint32_t GetFrequency();
  bool SetFrequency(std::uint32_t hz);

  bool IsLost();
  bool Restore();
  bool IsLostAndRestore();
  bool IsPlay();
  void PrimaryPlayCheck();

  // For tests: returns once the notification thread has served every event
  // signalled so far and waits again (at once without a thread); false
  // after timeoutMs.
  bool WaitIdleForTesting(int timeoutMs = 10000);
  void MakeLostForTesting();

 protected:
  // Drops the notification thread (terminated, waited for) and the events.
  void ReleaseEventThread();
  // Forgets the buffer's interfaces; the caller stopped it first.
  void ReleaseInterfaces();
  // The thread's events, or null.
  platform::WaitEvents* Events() const { return events_.get(); }
  // Resets events first..last.
  void ResetEvents(int first, int last);
  // CreateBuffer and CreateBuffer3D.
  bool MakeVoice(TDSBufferParam* param, TDSNotifyParam* notify, bool use3D, bool* has3D);
  // The creation parameters from the properties.
  TDSBufferParam PropertyParam() const;
  // Keeps the thread and events that CreateEventThread made.
  void AdoptNotify(TDSNotifyParam& notify);
  // A one-event notification thread for an existing buffer.
  bool AddEventThread(const std::shared_ptr<platform::SoundVoice>& buffer,
                      TDSoundCallback callback);

  std::atomic<bool> created_{false};
  std::uint16_t channels_ = 2;
  std::uint32_t samplesPerSec_ = 44100;
  std::uint16_t bitsPerSample_ = 16;
  std::uint32_t length_ = 0;
  bool staticFlag_ = false;
  bool panEnabled_ = false;
  bool freqEnabled_ = false;
  TDSound* device_ = nullptr;
  std::shared_ptr<platform::SoundVoice> buffer_;
  // The primary buffer's wrapper plays the device's output itself.
  platform::AudioOutput* primaryOutput_ = nullptr;
  bool hasNotify_ = false;
  std::shared_ptr<platform::WaitEvents> events_;
  std::unique_ptr<TDSoundThread> thread_;
  TNotifyEvent onNotify_;
  std::atomic<bool> stoppedByUser_{false};
};

class TDSoundBuffer : public TCustomDSoundBuffer {
 public:
  explicit TDSoundBuffer(TComponent* owner);
  TDSoundBuffer(TComponent* owner, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                std::uint32_t length, bool pan, bool freq);
  TDSoundBuffer(TComponent* owner, std::shared_ptr<platform::SoundVoice> buffer);
  ~TDSoundBuffer() override;

  bool Create() override;
  bool Create(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t length,
              bool pan, bool freq);
  bool Attach(std::shared_ptr<platform::SoundVoice> buffer);
  void Release() override;
  TDSoundBuffer* Duplicate();
  bool SetFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
  bool WriteBuffer(std::uint32_t offset, const std::uint8_t* data, std::uint32_t size);
  bool Play(bool loop) override;
  bool Stop() override;
  std::uint32_t GetPosition() override;
  void SetOnNotify(TNotifyEvent handler) override;
  void NotifyCallBack(TDSoundThread* thread, int index);

  bool IsPrimary() const { return primary_; }

 protected:
  friend class TDSound;
  // Wraps the device's output as the primary buffer.
  bool AttachPrimary(platform::AudioOutput* output, bool use3D);
  // Attach's common part; the 3D class adds its interface.
  bool AttachVoice(std::shared_ptr<platform::SoundVoice> buffer);
  // Create through CreateBuffer or CreateBuffer3D.
  bool CreateAs(bool use3D, bool* has3D);
  TDSoundCallback NotifyCallback();
  template <class Buffer>
  Buffer* DuplicateAs();

  bool primary_ = false;
};

class TDSoundBuffer3D : public TDSoundBuffer {
 public:
  explicit TDSoundBuffer3D(TComponent* owner);
  TDSoundBuffer3D(TComponent* owner, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                  std::uint32_t length, bool freq);
  TDSoundBuffer3D(TComponent* owner, std::shared_ptr<platform::SoundVoice> buffer);
  ~TDSoundBuffer3D() override;

  bool Create() override;
  bool Create(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t length,
              bool freq);
  bool Attach(std::shared_ptr<platform::SoundVoice> buffer);
  void Release() override;
  TDSoundBuffer3D* Duplicate();
  // Nothing without the 3D control.
  void SetPosition(float x, float y, float z);
  bool Has3D() const { return has3D_; }

 private:
  bool has3D_ = false;
};

// A decoder played through a ring of four quarters of one second each.
class TDSoundStream : public TCustomDSoundBuffer {
 public:
  explicit TDSoundStream(TComponent* owner);
  TDSoundStream(TComponent* owner, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                bool pan, bool freq);
  TDSoundStream(TComponent* owner, TStream* source, bool pan, bool freq);
  TDSoundStream(TComponent* owner, RvStream* source, bool pan, bool freq);
  ~TDSoundStream() override;

  bool Create() override;
  // Open the decoder of the format over source (WAVE, MP3, ADP1, Ogg
  // Vorbis), then make the ring; false when created or either step fails.
  bool Create(RvStream* source, bool pan, bool freq);
  bool Create(TStream* source, bool pan, bool freq);
  bool CreateMp3(RvStream* source, bool pan, bool freq);
  bool CreateMp3(TStream* source, bool pan, bool freq);
  bool CreateAdp(RvStream* source, bool pan, bool freq);
  bool CreateAdp(TStream* source, bool pan, bool freq);
  bool CreateOgg(RvStream* source, bool pan, bool freq);
  bool CreateOgg(TStream* source, bool pan, bool freq);

  // Attaches a decoder, which the stream owns from then on (on success).
  bool OpenPcmStream(RvPcmStream* pcm);
  bool CloseStream();
  bool OpenStream(RvStream* code);
  bool OpenStream(TStream* source);
  bool OpenStreamMp3(RvStream* code);
  bool OpenStreamMp3(TStream* source);
  bool OpenStreamAdp(RvStream* code);
  bool OpenStreamAdp(TStream* source);
  bool OpenStreamOgg(RvStream* code);
  bool OpenStreamOgg(TStream* source);

  void Release() override;
  bool Play(bool loop, std::uint32_t start);
  bool Play(bool loop) override { return Play(loop, 0); }
  bool Seek(int position);
  bool Stop() override;
  bool StopInSync();
  // The play position in decoded bytes.
  std::uint32_t GetPosition() override;
  std::uint32_t GetStreamSize();
  void SetLoopPoint(std::uint32_t start);
  void SetLoopPoint(std::uint32_t start, std::uint32_t end);
  void FillMute(std::uint8_t* data, int count);
  bool BlockCopy(std::uint32_t offset, std::uint32_t size);
  void StreamCallBack(TDSoundThread* thread, int index);

  bool IsOpened() const { return opened_.load(); }
  RvPcmStream* GetPcmStream() const { return decoder_.get(); }

 protected:
  // Create's shared part: makes the ring through CreateBuffer or
  // CreateBuffer3D.
  bool CreateRing(bool use3D, bool* has3D);
  template <class Decoder, class... Args>
  bool OpenDecoder(RvStream* code, Args... args);
  bool OpenVcl(TStream* source, bool (TDSoundStream::*open)(RvStream*));

 private:
  std::atomic<bool> opened_{false};
  TStream* vclSource_ = nullptr;
  RvStream* codeStream_ = nullptr;
  std::unique_ptr<RvStream> ownedCode_;  // the adaptor over a class-library source
  std::unique_ptr<RvPcmStream> decoder_;
  std::unique_ptr<std::uint8_t[]> work_;
  std::uint32_t quarter_ = 0;
  bool loop_ = false;
  std::uint32_t posTable_[4] = {};
  std::uint8_t endMark_[4] = {};
  TCriticalSection fillLock_;
  TCriticalSection posLock_;
  std::atomic<bool> stopping_{false};
  std::uint32_t loopStart_ = 0;
  std::uint32_t loopEnd_ = 0;
  std::uint32_t wrapPos_ = 0;
};

class TDSoundStream3D : public TDSoundStream {
 public:
  explicit TDSoundStream3D(TComponent* owner);
  TDSoundStream3D(TComponent* owner, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                  bool freq);
  TDSoundStream3D(TComponent* owner, TStream* source, bool freq);
  TDSoundStream3D(TComponent* owner, RvStream* source, bool freq);
  ~TDSoundStream3D() override;

  bool Create() override;
  bool Create(RvStream* source, bool freq) { return TDSoundStream::Create(source, false, freq); }
  bool Create(TStream* source, bool freq) { return TDSoundStream::Create(source, false, freq); }
  bool CreateMp3(RvStream* source, bool freq) {
    return TDSoundStream::CreateMp3(source, false, freq);
  }
  bool CreateMp3(TStream* source, bool freq) {
    return TDSoundStream::CreateMp3(source, false, freq);
  }
  bool CreateAdp(RvStream* source, bool freq) {
    return TDSoundStream::CreateAdp(source, false, freq);
  }
  bool CreateAdp(TStream* source, bool freq) {
    return TDSoundStream::CreateAdp(source, false, freq);
  }
  bool CreateOgg(RvStream* source, bool freq) {
    return TDSoundStream::CreateOgg(source, false, freq);
  }
  bool CreateOgg(TStream* source, bool freq) {
    return TDSoundStream::CreateOgg(source, false, freq);
  }
  void Release() override;
  void SetPosition(float x, float y, float z);
  bool Has3D() const { return has3D_; }

 private:
  bool has3D_ = false;
};

class TDSound : public TComponent {
 public:
  // The owner is the window the device plays for; without one the device
  // cannot be enabled.
  explicit TDSound(TComponent* owner);
  ~TDSound() override;

  std::uint16_t GetChannels() const { return channels_; }
  void SetChannels(std::uint16_t value);
  std::uint32_t GetSamplesPerSec() const { return samplesPerSec_; }
  void SetSamplesPerSec(std::uint32_t value);
  std::uint16_t GetBitsPerSample() const { return bitsPerSample_; }
  void SetBitsPerSample(std::uint16_t value);
  bool GetUse3D() const { return use3D_; }
  void SetUse3D(bool value);
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool value);

  bool DSoundCreate();
  void DSoundRelease();
  bool FormatPriBuffer();
  bool IsPlay();
  void Play();
  void Stop();
  bool GetCaps(TDSCaps* caps);
  bool RestoreAllBuffers();
  bool AddBufferList(TCustomDSoundBuffer* buffer);
  bool DelBufferList(TCustomDSoundBuffer* buffer);
  int BufferCount() const { return static_cast<int>(buffers_.size()); }

  TDSoundBuffer* CreateBuffer(std::uint32_t length);
  TDSoundBuffer* CreateBuffer(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                              std::uint32_t length, bool pan, bool freq, bool staticFlag);
  // The whole sound in one read; the block it is decoded into becomes the
  // buffer's ring as it is (written once, by the decoder), and the buffer is
  // attached to it. The 3D form is static and has no pan.
  TDSoundBuffer* CreateBufferFromPcmStream(RvPcmStream* pcm, bool pan, bool freq, bool staticFlag);
  TDSoundBuffer3D* CreateBuffer3DFromPcmStream(RvPcmStream* pcm, bool freq);
  TDSoundBuffer* CreateBufferMute(int seconds);

  // The decoder-based factories: the whole sound decoded into a buffer. The
  // flags are not used; the source stays the caller's.
  TDSoundBuffer* CreateBufferFromWave(RvStream* code, bool = false, bool = false, bool = false);
  TDSoundBuffer* CreateBufferFromWave(TStream* source, bool = false, bool = false, bool = false);
  TDSoundBuffer* CreateBufferFromMp3(RvStream* code, bool = false, bool = false, bool = false);
  TDSoundBuffer* CreateBufferFromMp3(TStream* source, bool = false, bool = false, bool = false);
  TDSoundBuffer* CreateBufferFromAdp(RvStream* code, bool = false, bool = false, bool = false);
  TDSoundBuffer* CreateBufferFromAdp(TStream* source, bool = false, bool = false, bool = false);
  TDSoundBuffer* CreateBufferFromOgg(RvStream* code, bool = false, bool = false, bool = false);
  TDSoundBuffer* CreateBufferFromOgg(TStream* source, bool = false, bool = false, bool = false);
  TDSoundBuffer3D* CreateBuffer3DFromWave(RvStream* code, bool = false);
  TDSoundBuffer3D* CreateBuffer3DFromWave(TStream* source, bool = false);
  TDSoundBuffer3D* CreateBuffer3DFromMp3(RvStream* code, bool = false);
  TDSoundBuffer3D* CreateBuffer3DFromMp3(TStream* source, bool = false);
  TDSoundBuffer3D* CreateBuffer3DFromAdp(RvStream* code, bool = false);
  TDSoundBuffer3D* CreateBuffer3DFromAdp(TStream* source, bool = false);
  TDSoundBuffer3D* CreateBuffer3DFromOgg(RvStream* code, bool = false);
  TDSoundBuffer3D* CreateBuffer3DFromOgg(TStream* source, bool = false);

  // Streams over the source, which must outlive them.
  TDSoundStream* CreateStreamFromWave(RvStream* code, bool pan, bool freq);
  TDSoundStream* CreateStreamFromWave(TStream* source, bool pan, bool freq);
  TDSoundStream* CreateStreamFromMp3(RvStream* code, bool pan, bool freq);
  TDSoundStream* CreateStreamFromMp3(TStream* source, bool pan, bool freq);
  TDSoundStream* CreateStreamFromAdp(RvStream* code, bool pan, bool freq);
  TDSoundStream* CreateStreamFromAdp(TStream* source, bool pan, bool freq);
  TDSoundStream* CreateStreamFromOgg(RvStream* code, bool pan, bool freq);
  TDSoundStream* CreateStreamFromOgg(TStream* source, bool pan, bool freq);

  // The output the device plays through (null while disabled): the mixer
  // its buffers live in, and on the headless backend the manual clock.
  platform::AudioOutput* GetOutput() const { return output_.get(); }
  TDSoundBuffer* GetPrimary() const { return primary_.get(); }
  bool Has3DListener() const { return listener_; }

  static const platform::TClassInfo& StaticClass();

 private:
  template <class Decoder, class... Args>
  TDSoundBuffer* BufferFrom(RvStream* code, Args... args);
  template <class Decoder, class... Args>
  TDSoundBuffer3D* Buffer3DFrom(RvStream* code, Args... args);
  template <class Buffer>
  Buffer* BufferFromPcm(RvPcmStream* pcm, platform::VoiceCaps caps);
  template <class Source>
  TDSoundStream* StreamFrom(bool (TDSoundStream::*create)(Source*, bool, bool), Source* source,
                            bool pan, bool freq);

  TComponent* ownerWindow_;
  std::uint16_t channels_ = 2;
  std::uint32_t samplesPerSec_ = 44100;
  std::uint16_t bitsPerSample_ = 16;
  bool use3D_ = false;
  bool enabled_ = false;
  std::unique_ptr<platform::AudioOutput> output_;
  bool listener_ = false;
  std::unique_ptr<TDSoundBuffer> primary_;
  std::vector<TCustomDSoundBuffer*> buffers_;
};

// Makes TDSound known by name to screen definitions (the component
// library's palette page "Lumora").
void Register();

}  // namespace DirectX
