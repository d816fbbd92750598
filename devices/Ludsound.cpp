/*
 * Plays sounds through one mixer output, either decoded whole into a voice or streamed through a
 * ring of four one-second quarters. The device opens the output, keeps a list of the buffers made
 * on it and deletes the listed ones before the output when it is disabled. A buffer takes its
 * format while uncreated, gets a voice from the device's mixer, and can have a notification
 * thread. For a stream that thread refills the ring from a decoder as the quarters pass. The stop
 * and fill flags, with two locks, keep the thread and the callers apart, and an event thread has
 * to end before the state it uses goes.
 */
#include "devices/Ludsound.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "devices/Rvladpstream.h"
#include "devices/Rvloggstream.h"
#include "devices/Rvlwavestream.h"

namespace DirectX {
namespace {

// The notification thread's wait; a terminate wake ends it earlier.
constexpr int kWaitMs = 100;
// The stop event and the four quarters' starts of a stream.
constexpr int kStreamEvents = 5;

// The upper limit on the rate is the largest positive int, because FormatOf stores the rate in
// one.
bool ValidFormat(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits) {
  return (channels == 1 || channels == 2) && rate != 0 && (bits == 8 || bits == 16) &&
         rate <= 0x7FFFFFFFu;
}

// The argument has 64 bits so that a caller can test a product before narrowing it, as CreateRing
// does with 4 * q. The minimum of 4 leaves at least one byte for each quarter when a length is
// divided by four.
bool ValidLength(std::uint64_t length) {
  return length >= 4 && length <= kMaxBufferLength;
}

// The rate keeps its value in the cast up to 0x7FFFFFFF, the limit ValidFormat sets.
platform::PcmFormat FormatOf(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits) {
  return {static_cast<int>(channels), static_cast<int>(rate), static_cast<int>(bits)};
}

// One second of the format in bytes, in 64 bits.
std::uint64_t SecondBytes(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits) {
  // The first factor is widened, so the whole product is computed in 64 bits: a rate near the
  // limit would overflow 32. Stereo, 44100 Hz and 16 bits give 2 * 44100 * 16 / 8 = 176400.
  return std::uint64_t{channels} * rate * bits / 8;
}

}  // namespace

// ------------------------------------------------------------- TDSoundThread

TDSoundThread::TDSoundThread(TCustomDSoundBuffer* owner, TDSNotifyParam* param)
    : owner_(owner), callback_(param->callback) {
  // param carries the request in and the outcome out: on success its count is unchanged and events
  // is set, on failure count is 0 and events is empty. CreateEventThread compares the count to
  // tell the two apart.
  const int count = param->count;
  try {
    events_ = std::make_shared<platform::WaitEvents>(count);
  } catch (const std::bad_alloc&) {
    // Out of memory is turned into an empty pointer, so it takes the same path as a set of events
    // with the wrong count.
    events_.reset();
  }
  count_ = events_ && events_->Count() == count ? count : 0;
  if (count_ == 0) events_.reset();
  param->count = count_;
  param->events = events_;
}

// A callback in progress finishes before the destructor returns, so whoever destroys the thread
// must not hold a lock that the callback needs.
TDSoundThread::~TDSoundThread() {
  // Before the events go: Execute waits on them.
  Terminate();
  WaitFor();
}

// Ends a wait in progress at once; without it a termination could take up to kWaitMs to be seen.
void TDSoundThread::TerminatedSet() {
  if (events_) events_->Wake();
}

// Runs the callback on this thread, one event at a time, so a slow callback delays the next event.
// Without events the thread ends immediately.
void TDSoundThread::Execute() {
  if (count_ <= 0) return;
  while (!Terminated()) {
    const int index = events_->WaitAny(kWaitMs);
    // A time-out or a wake gives an index outside the range and reaches no callback.
    if (index >= 0 && index < count_) {
      lastIndex_.store(index);
      if (callback_.IsValid()) callback_(this, index);
    }
    // A time-out waits again; the wake ends the loop through Terminated.
  }
}

// ------------------------------------------------------- TCustomDSoundBuffer

TCustomDSoundBuffer::TCustomDSoundBuffer(TComponent* owner)
    : TComponent(owner), device_(dynamic_cast<TDSound*>(owner)) {
  // With an owner that is not a TDSound, device_ stays null: the buffer is on no list and
  // MakeVoice refuses it.
  if (device_) device_->AddBufferList(this);
}

// DSoundRelease deletes buffers from the end of the list and counts on this removal to make
// progress.
TCustomDSoundBuffer::~TCustomDSoundBuffer() {
  if (device_) device_->DelBufferList(this);
}

// As with the other setters here, a value is fixed once the buffer is created, and a refused value
// leaves the old one in place without a report. The Create overloads that take a format compare
// afterwards to notice that.
void TCustomDSoundBuffer::SetChannels(std::uint16_t value) {
  if (!created_ && (value == 1 || value == 2)) channels_ = value;
}
void TCustomDSoundBuffer::SetSamplesPerSec(std::uint32_t value) {
  if (!created_ && value != 0) samplesPerSec_ = value;
}
void TCustomDSoundBuffer::SetBitsPerSample(std::uint16_t value) {
  if (!created_ && (value == 8 || value == 16)) bitsPerSample_ = value;
}
// The range is the one ValidLength gives, so a length_ set here passes the later check in
// CreateAs.
void TCustomDSoundBuffer::SetLength(std::uint32_t value) {
  if (!created_ && ValidLength(value)) length_ = value;
}
void TCustomDSoundBuffer::SetStaticFlag(bool value) {
  if (!created_) staticFlag_ = value;
}
// A capability asked of the voice at creation. SetPan and GetPan need it, so it cannot be switched
// on later.
void TCustomDSoundBuffer::SetPanEnabled(bool value) {
  if (!created_) panEnabled_ = value;
}
void TCustomDSoundBuffer::SetFreqEnabled(bool value) {
  if (!created_) freqEnabled_ = value;
}

// The one path to a new voice for buffers and streams, plain or 3D. param is input and output: the
// flags come back as really used and buffer holds the voice, or is empty after a failure. Nothing
// is stored in this object, so the caller adopts the results.
bool TCustomDSoundBuffer::MakeVoice(TDSBufferParam* param, TDSNotifyParam* notify, bool use3D,
                                    bool* has3D) {
  if (has3D) *has3D = false;
  param->buffer.reset();
  if (!device_ || !device_->GetOutput()) return false;
  // The length is not examined here; CreateAs and CreateRing check it before they call.
  if (!ValidFormat(param->channels, param->samplesPerSec, param->bitsPerSample)) return false;
  // A 3D position takes the place of the pan. The change goes into param so that CreateAs can copy
  // it to panEnabled_, after which SetPan refuses.
  if (use3D) param->pan = false;
  // A buffer with notifications is never static.
  if (notify) param->staticFlag = false;
  platform::VoiceCaps caps;
  caps.pan = param->pan;
  caps.frequency = param->freq;
  caps.position3D = use3D;
  caps.notify = notify != nullptr;
  caps.isStatic = param->staticFlag;
  param->buffer = device_->GetOutput()->GetMixer().CreateVoice(
      FormatOf(param->channels, param->samplesPerSec, param->bitsPerSample), param->length, caps);
  if (!param->buffer) return false;
  if (use3D) {
    param->buffer->Set3DPosition({0, 0, 0});
    param->buffer->Set3DVelocity({0, 0, 0});
  }
  // The notifications are registered on the voice, so it has to exist first. If they fail the
  // voice is dropped too, since the caller asked for both.
  if (notify && !CreateEventThread(param, notify)) {
    param->buffer.reset();
    return false;
  }
  // Set only at the end, so a failure on the way leaves the caller's flag false.
  if (has3D) *has3D = use3D;
  return true;
}

// The voice comes back in param and a started thread, if any, in notify as a plain pointer. Both
// then belong to the caller, because this object does not keep them.
bool TCustomDSoundBuffer::CreateBuffer(TDSBufferParam* param, TDSNotifyParam* notify) {
  return MakeVoice(param, notify, false, nullptr);
}

// has3D may be null; otherwise it tells whether the voice was made with a 3D position.
bool TCustomDSoundBuffer::CreateBuffer3D(TDSBufferParam* param, TDSNotifyParam* notify,
                                         bool* has3D) {
  return MakeVoice(param, notify, true, has3D);
}

TDSBufferParam TCustomDSoundBuffer::PropertyParam() const {
  TDSBufferParam param;
  param.channels = channels_;
  param.samplesPerSec = samplesPerSec_;
  param.bitsPerSample = bitsPerSample_;
  param.length = length_;
  param.staticFlag = staticFlag_;
  param.pan = panEnabled_;
  param.freq = freqEnabled_;
  return param;
}

// Takes over the thread that CreateEventThread released into a plain pointer. Call it once for
// each successful creation, or the thread has no owner.
void TCustomDSoundBuffer::AdoptNotify(TDSNotifyParam& notify) {
  hasNotify_ = true;
  events_ = notify.events;
  thread_.reset(notify.thread);
}

// Gives a voice that already exists a thread for the stop event alone. param serves only to carry
// the voice into CreateEventThread.
bool TCustomDSoundBuffer::AddEventThread(const std::shared_ptr<platform::SoundVoice>& buffer,
                                         TDSoundCallback callback) {
  TDSBufferParam param;
  param.buffer = buffer;
  TDSNotifyParam notify;
  notify.count = 1;
  notify.callback = callback;
  if (!CreateEventThread(&param, &notify)) return false;
  AdoptNotify(notify);
  return true;
}

// Makes the events and the thread, registers the events on the voice and only then starts the
// thread. On each early return the unique_ptr destroys the thread and notify holds no events.
bool TCustomDSoundBuffer::CreateEventThread(TDSBufferParam* param, TDSNotifyParam* notify) {
  notify->notify = false;
  notify->thread = nullptr;
  // Two layouts exist: 1 is the stop event alone, kStreamEvents is the stop plus four quarter
  // starts. Another count falls back to 1.
  if (notify->count != 1 && notify->count != kStreamEvents) notify->count = 1;
  const int wanted = notify->count;
  std::unique_ptr<TDSoundThread> thread;
  try {
    thread = std::make_unique<TDSoundThread>(this, notify);
  } catch (const std::bad_alloc&) {
    notify->count = 0;
    return false;
  }
  // The constructor lowers the count to 0 when it could not make the events.
  if (notify->count != wanted) {
    notify->events.reset();
    return false;
  }
  thread->SetPriority(tpHigher);
  if (!param->buffer) {
    notify->events.reset();
    return false;
  }
  // The second number is the event index the callback receives: 0 is the stop, 1 to 4 are the
  // starts of quarters 0 to 3. With a length of 705600, q is 176400 and the events lie at 0,
  // 176400, 352800 and 529200.
  std::vector<platform::NotifyPosition> positions{{platform::kNotifyStop, 0}};
  if (wanted == kStreamEvents) {
    const std::uint32_t q = param->buffer->Length() / 4;
    positions.push_back({0, 1});
    positions.push_back({q, 2});
    positions.push_back({2 * q, 3});
    positions.push_back({3 * q, 4});
  }
  if (!param->buffer->SetNotifications(notify->events, std::move(positions))) {
    notify->events.reset();
    return false;
  }
  // Started last, so the thread runs only once the voice has accepted its events.
  thread->Resume();
  notify->notify = true;
  // Ownership leaves the unique_ptr here; AdoptNotify puts it into thread_.
  notify->thread = thread.release();
  return true;
}

// For the primary this is the mixer's volume, which affects the whole output. A result of 0 is
// also the top of the range SetVolume accepts, so it does not show whether the buffer is created.
long TCustomDSoundBuffer::GetVolume() {
  if (!created_) return 0;
  if (primaryOutput_) return primaryOutput_->GetMixer().GetVolume();
  return buffer_ ? buffer_->GetVolume() : 0;
}

// The range ends at 0, so a volume can only attenuate. The check comes before the narrowing to 32
// bits.
bool TCustomDSoundBuffer::SetVolume(long volume) {
  if (!created_ || volume < platform::kSilentVolume || volume > 0) return false;
  if (primaryOutput_)
    return primaryOutput_->GetMixer().SetVolume(static_cast<std::int32_t>(volume));
  return buffer_ && buffer_->SetVolume(static_cast<std::int32_t>(volume));
}

// Returns 0 without the pan capability, the same value as the middle of the range SetPan accepts.
long TCustomDSoundBuffer::GetPan() {
  if (!created_ || !panEnabled_ || !buffer_) return 0;
  return buffer_->GetPan();
}

bool TCustomDSoundBuffer::SetPan(long pan) {
  if (!created_ || !panEnabled_ || !buffer_ || pan < -10000 || pan > 10000) return false;
  return buffer_->SetPan(static_cast<std::int32_t>(pan));
}

std::uint32_t TCustomDSoundBuffer::GetFrequency() {
  if (!created_ || !freqEnabled_ || !buffer_) return 0;
  return buffer_->GetFrequency();
}

// Needs the frequency capability from creation; whether hz is in range is left to the voice.
bool TCustomDSoundBuffer::SetFrequency(std::uint32_t hz) {
  if (!created_ || !freqEnabled_ || !buffer_) return false;
  return buffer_->SetFrequency(hz);
}

// The primary has no voice of its own and therefore never counts as lost.
bool TCustomDSoundBuffer::IsLost() {
  return created_ && buffer_ && buffer_->IsLost();
}

// OnRestore is called after the voice is back, so its handler can write into it. For the primary
// there is no voice to restore and only the handler runs.
bool TCustomDSoundBuffer::Restore() {
  if (!created_) return false;
  if (buffer_ && !buffer_->Restore()) return false;
  if (OnRestore) OnRestore(this);
  return true;
}

// True means the buffer can be used now, either because it was not lost or because Restore
// succeeded. Most operations call this before they touch the voice.
bool TCustomDSoundBuffer::IsLostAndRestore() {
  if (!created_) return false;
  if (IsLost()) return Restore();
  return true;
}

bool TCustomDSoundBuffer::IsPlay() {
  if (!created_) return false;
  if (primaryOutput_) return primaryOutput_->IsPlaying();
  return buffer_ && buffer_->IsPlaying();
}

// The voices are heard through the device's output, so it is started again if it was stopped. On a
// disabled device Play does nothing.
void TCustomDSoundBuffer::PrimaryPlayCheck() {
  if (device_ && !device_->IsPlay()) device_->Play();
}

// Without events there is nothing to wait for, which counts as idle.
bool TCustomDSoundBuffer::WaitIdleForTesting(int timeoutMs) {
  return events_ ? events_->WaitIdle(timeoutMs) : true;
}

void TCustomDSoundBuffer::MakeLostForTesting() {
  if (buffer_) buffer_->MakeLostForTesting();
}

// Waits for a callback in progress, so it must not be called with fillLock_ held: StreamCallBack
// takes that lock and the two would wait for each other. It must not run on the notification
// thread either, which would wait for itself.
void TCustomDSoundBuffer::ReleaseEventThread() {
  thread_.reset();  // terminates and waits
  events_.reset();
  hasNotify_ = false;
}

// The voice reference is given up, while the primary's output is only borrowed from the device and
// is just forgotten.
void TCustomDSoundBuffer::ReleaseInterfaces() {
  buffer_.reset();
  primaryOutput_ = nullptr;
}

// Discards signals in the range first to last, both included, that the thread has not yet taken,
// so they cannot be applied to a later playback.
void TCustomDSoundBuffer::ResetEvents(int first, int last) {
  if (!events_) return;
  for (int i = first; i <= last; ++i) events_->Reset(i);
}

// -------------------------------------------------------------- TDSoundBuffer

TDSoundBuffer::TDSoundBuffer(TComponent* owner) : TCustomDSoundBuffer(owner) {}

// A constructor has no result, so a failed Create shows only in the buffer remaining uncreated.
TDSoundBuffer::TDSoundBuffer(TComponent* owner, std::uint16_t channels, std::uint32_t rate,
                             std::uint16_t bits, std::uint32_t length, bool pan, bool freq)
    : TCustomDSoundBuffer(owner) {
  Create(channels, rate, bits, length, pan, freq);
}

TDSoundBuffer::TDSoundBuffer(TComponent* owner, std::shared_ptr<platform::SoundVoice> buffer)
    : TCustomDSoundBuffer(owner) {
  Attach(std::move(buffer));
}

// The thread calls a method of this class through a plain pointer, so it has to end here, before
// the members go. The base destructor only takes the buffer off the device's list.
TDSoundBuffer::~TDSoundBuffer() {
  TDSoundBuffer::Release();
}

// Its name differs from the method it binds, NotifyCallBack, in one letter's case. The callback
// holds a plain this, so the thread must not outlive the buffer.
TDSoundCallback TDSoundBuffer::NotifyCallback() {
  return RvMethodCallback2<TDSoundBuffer, void, TDSoundThread*, int>(
      this, &TDSoundBuffer::NotifyCallBack);
}

// Creation for the plain and the 3D buffer from the properties set before. A second call on a
// created buffer is refused and changes nothing.
bool TDSoundBuffer::CreateAs(bool use3D, bool* has3D) {
  if (created_) return false;
  if (!ValidFormat(channels_, samplesPerSec_, bitsPerSample_) || !ValidLength(length_)) {
    return false;
  }
  TDSBufferParam param = PropertyParam();
  TDSNotifyParam notify;
  notify.count = 1;
  notify.callback = NotifyCallback();
  // A thread is made only when a handler is already set, and that also makes the buffer
  // non-static. A handler set later gets its thread in SetOnNotify.
  const bool withNotify = static_cast<bool>(onNotify_);
  if (!MakeVoice(&param, withNotify ? &notify : nullptr, use3D, has3D)) return false;
  buffer_ = std::move(param.buffer);
  // MakeVoice may have cleared these two, so the properties are brought in line with the real
  // voice.
  staticFlag_ = param.staticFlag;
  panEnabled_ = param.pan;
  // The thread is already running at this point; NotifyCallBack ignores events until created_ is
  // set below.
  if (withNotify) AdoptNotify(notify);
  primary_ = false;
  created_ = true;
  return true;
}

bool TDSoundBuffer::Create() {
  return CreateAs(false, nullptr);
}

// Sets the properties and creates in one call. An invalid value, for example 3 channels, is kept
// out by its setter, so channels_ still differs from the argument below and the call fails.
bool TDSoundBuffer::Create(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                           std::uint32_t length, bool pan, bool freq) {
  if (created_) return false;
  SetChannels(channels);
  SetSamplesPerSec(rate);
  SetBitsPerSample(bits);
  SetLength(length);
  SetPanEnabled(pan);
  SetFreqEnabled(freq);
  // A refused value must not leave an earlier one in its place.
  if (channels_ != channels || samplesPerSec_ != rate || bitsPerSample_ != bits ||
      length_ != length)
    return false;
  return Create();
}

// Takes over a finished voice; the properties are overwritten with what the voice reports. The
// voice is stored and created_ set last, so a failure leaves the buffer uncreated.
bool TDSoundBuffer::AttachVoice(std::shared_ptr<platform::SoundVoice> buffer) {
  if (created_ || !buffer) return false;
  const platform::PcmFormat f = buffer->Format();
  const platform::VoiceCaps caps = buffer->Caps();
  channels_ = static_cast<std::uint16_t>(f.channels);
  samplesPerSec_ = static_cast<std::uint32_t>(f.rate);
  bitsPerSample_ = static_cast<std::uint16_t>(f.bits);
  length_ = buffer->Length();
  staticFlag_ = caps.isStatic;
  panEnabled_ = caps.pan;
  freqEnabled_ = caps.frequency;
  primary_ = false;
  // The thread needs both a voice made for notifications and a handler that is already set;
  // otherwise the buffer is attached without one.
  if (caps.notify && onNotify_ && !AddEventThread(buffer, NotifyCallback())) return false;
  buffer_ = std::move(buffer);
  created_ = true;
  return true;
}

bool TDSoundBuffer::Attach(std::shared_ptr<platform::SoundVoice> buffer) {
  return AttachVoice(std::move(buffer));
}

// Makes this buffer stand for the output itself. There is no voice and length_ is 0, so
// WriteBuffer refuses and pan, frequency and position read as 0. The output is borrowed and must
// outlive this buffer.
bool TDSoundBuffer::AttachPrimary(platform::AudioOutput* output, bool use3D) {
  if (created_ || !output) return false;
  const platform::PcmFormat f = output->Format();
  channels_ = static_cast<std::uint16_t>(f.channels);
  samplesPerSec_ = static_cast<std::uint32_t>(f.rate);
  bitsPerSample_ = static_cast<std::uint16_t>(f.bits);
  length_ = 0;
  staticFlag_ = false;
  panEnabled_ = false;
  freqEnabled_ = false;
  (void)use3D;
  primaryOutput_ = output;
  primary_ = true;
  created_ = true;
  return true;
}

// Stop marks the stop as the user's, so no end is reported. Clearing created_ turns away late
// callbacks, then the thread ends, and the voice goes last. A repeated call does nothing.
void TDSoundBuffer::Release() {
  if (!created_) return;
  Stop();
  created_ = false;
  ReleaseEventThread();
  ReleaseInterfaces();
}

// The duplicate is a new buffer on the same device, made from the voice's own copy. It starts
// without a handler and so without a thread. The primary has no voice and gives null.
template <class Buffer>
Buffer* TDSoundBuffer::DuplicateAs() {
  if (!created_ || !device_ || !buffer_) return nullptr;
  std::shared_ptr<platform::SoundVoice> copy = buffer_->Duplicate();
  if (!copy) return nullptr;
  auto* duplicate = new (std::nothrow) Buffer(device_);
  if (duplicate && !duplicate->Attach(std::move(copy))) {
    delete duplicate;
    return nullptr;
  }
  return duplicate;
}

TDSoundBuffer* TDSoundBuffer::Duplicate() {
  return DuplicateAs<TDSoundBuffer>();
}

// A created voice keeps its format, so only the primary or an uncreated buffer may change it.
bool TDSoundBuffer::SetFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  if (created_ && !primary_) return false;
  channels_ = channels;
  samplesPerSec_ = rate;
  bitsPerSample_ = bits;
  // The device keeps its old format when it refuses the new one.
  if (primary_ && primaryOutput_) (void)primaryOutput_->SetFormat(FormatOf(channels, rate, bits));
  return true;
}

// Stops the buffer before writing and does not start it again. The offset is checked by the
// voice's Lock, and size is cut to the buffer's length.
bool TDSoundBuffer::WriteBuffer(std::uint32_t offset, const std::uint8_t* data,
                                std::uint32_t size) {
  if (!created_ || length_ == 0 || !buffer_ || (!data && size > 0)) return false;
  Stop();
  size = std::min(size, length_);
  IsLostAndRestore();
  platform::SoundVoice::Region first, second;
  if (!buffer_->Lock(offset, size, first, second)) return false;
  std::memcpy(first.data, data, first.size);
  // A range that wraps past the end comes in two pieces. With first.size 100 and second.size 200,
  // the second piece takes data from byte 100 on.
  if (second.size) std::memcpy(second.data, data + first.size, second.size);
  return buffer_->Unlock();
}

// A secondary buffer starts again from the beginning at each call, even if it was playing. For the
// primary the loop argument has no effect.
bool TDSoundBuffer::Play(bool loop) {
  if (!created_) return false;
  if (primary_) {
    IsLostAndRestore();
    return primaryOutput_ && primaryOutput_->Play();
  }
  PrimaryPlayCheck();
  Stop();
  IsLostAndRestore();
  buffer_->SetPosition(0);
  // The stop just signalled belongs to the playback that ended; dropping it
  // here keeps it from being reported against the new one.
  ResetEvents(0, 0);
  // From here on a stop counts as the sound's own end and may reach the handler. Stop had set the
  // flag, so clearing it earlier would let the old playback's stop be reported.
  stoppedByUser_ = false;
  return buffer_->Play(loop);
}

// Restores a lost voice first. The primary leaves stoppedByUser_ alone, as it has no
// notifications.
bool TDSoundBuffer::Stop() {
  if (!created_) return false;
  IsLostAndRestore();
  if (primary_) return primaryOutput_ && primaryOutput_->Stop();
  // Set before the voice stops, because the thread may handle the stop event before the next line
  // returns.
  stoppedByUser_ = true;
  return buffer_ && buffer_->Stop();
}

std::uint32_t TDSoundBuffer::GetPosition() {
  if (!created_ || !buffer_) return 0;
  return buffer_->GetPosition();
}

// After creation the handler can change only while the buffer is silent, since the notification
// thread reads it. A static buffer or the primary keeps its old handler, and the first change on a
// buffer without a thread makes one.
void TDSoundBuffer::SetOnNotify(TNotifyEvent handler) {
  if (!created_) {
    onNotify_ = std::move(handler);
    return;
  }
  if (staticFlag_ || IsPlay() || !buffer_) return;
  if (!hasNotify_ && !AddEventThread(buffer_, NotifyCallback())) return;
  onNotify_ = std::move(handler);
}

// Runs on the notification thread. The handler must not release or delete the buffer, because that
// waits for this very thread.
void TDSoundBuffer::NotifyCallBack(TDSoundThread*, int index) {
  // A stop seen while the buffer plays again is a stale one from the Stop
  // that Play ran first.
  if (!created_ || index != 0 || IsPlay()) return;
  if (!stoppedByUser_ && onNotify_) onNotify_(this);
}

// ------------------------------------------------------------ TDSoundBuffer3D

TDSoundBuffer3D::TDSoundBuffer3D(TComponent* owner) : TDSoundBuffer(owner) {}

TDSoundBuffer3D::TDSoundBuffer3D(TComponent* owner, std::uint16_t channels, std::uint32_t rate,
                                 std::uint16_t bits, std::uint32_t length, bool freq)
    : TDSoundBuffer(owner) {
  Create(channels, rate, bits, length, freq);
}

TDSoundBuffer3D::TDSoundBuffer3D(TComponent* owner, std::shared_ptr<platform::SoundVoice> buffer)
    : TDSoundBuffer(owner) {
  Attach(std::move(buffer));
}

// Release is named with its class, so has3D_ is cleared here. The base destructor calls its own
// Release, which then finds the buffer uncreated and returns.
TDSoundBuffer3D::~TDSoundBuffer3D() {
  TDSoundBuffer3D::Release();
}

bool TDSoundBuffer3D::Create() {
  return CreateAs(true, &has3D_);
}

// There is no pan argument because a 3D voice has none. The created_ test comes first, as the
// setters would silently ignore the values afterwards.
bool TDSoundBuffer3D::Create(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                             std::uint32_t length, bool freq) {
  if (created_) return false;
  SetPanEnabled(false);
  SetFreqEnabled(freq);
  SetChannels(channels);
  SetSamplesPerSec(rate);
  SetBitsPerSample(bits);
  SetLength(length);
  if (channels_ != channels || samplesPerSec_ != rate || bitsPerSample_ != bits ||
      length_ != length)
    return false;
  return Create();
}

bool TDSoundBuffer3D::Attach(std::shared_ptr<platform::SoundVoice> buffer) {
  // Read before the move below empties the pointer; has3D_ changes only once the attach has
  // succeeded.
  const bool has3D = buffer && buffer->Caps().position3D;
  if (!AttachVoice(std::move(buffer))) return false;
  has3D_ = has3D;
  return true;
}

// has3D_ is cleared after the voice is gone, so a later SetPosition does nothing.
void TDSoundBuffer3D::Release() {
  if (!created_) return;
  TDSoundBuffer::Release();
  has3D_ = false;
}

TDSoundBuffer3D* TDSoundBuffer3D::Duplicate() {
  return DuplicateAs<TDSoundBuffer3D>();
}

// Ignored without a 3D voice, so a caller may set positions on a released buffer.
void TDSoundBuffer3D::SetPosition(float x, float y, float z) {
  if (has3D_ && buffer_) buffer_->Set3DPosition({x, y, z});
}

// -------------------------------------------------------------- TDSoundStream

TDSoundStream::TDSoundStream(TComponent* owner) : TCustomDSoundBuffer(owner) {}

// Makes the ring without a source. One opened later must have exactly this format, see
// OpenPcmStream.
TDSoundStream::TDSoundStream(TComponent* owner, std::uint16_t channels, std::uint32_t rate,
                             std::uint16_t bits, bool pan, bool freq)
    : TCustomDSoundBuffer(owner) {
  SetChannels(channels);
  SetSamplesPerSec(rate);
  SetBitsPerSample(bits);
  SetPanEnabled(pan);
  SetFreqEnabled(freq);
  Create();
}

// The source is read as wave data. A failure leaves the stream uncreated and without a source.
TDSoundStream::TDSoundStream(TComponent* owner, TStream* source, bool pan, bool freq)
    : TCustomDSoundBuffer(owner) {
  Create(source, pan, freq);
}

TDSoundStream::TDSoundStream(TComponent* owner, RvStream* source, bool pan, bool freq)
    : TCustomDSoundBuffer(owner) {
  Create(source, pan, freq);
}

// The order matters: Stop inside Release works only while a source is open, and the thread that
// reads the decoder ends in Release, before CloseStream destroys the decoder.
TDSoundStream::~TDSoundStream() {
  TDSoundStream::Release();
  CloseStream();
}

// Creates the ring of four quarters, the staging block of one quarter and the thread that refills.
// Stereo 44100 Hz with 16 bits gives a quarter_ of 176400 and a length_ of 705600 bytes.
bool TDSoundStream::CreateRing(bool use3D, bool* has3D) {
  if (created_) return false;
  const std::uint64_t q = SecondBytes(channels_, samplesPerSec_, bitsPerSample_);
  // The test is made on the 64-bit product; the two narrowings below are exact because of it.
  if (!ValidFormat(channels_, samplesPerSec_, bitsPerSample_) || !ValidLength(4 * q)) return false;
  quarter_ = static_cast<std::uint32_t>(q);
  length_ = 4 * quarter_;
  work_.reset(new (std::nothrow) std::uint8_t[quarter_]);
  if (!work_) return false;
  TDSBufferParam param = PropertyParam();
  // The ring is written while it plays and needs notifications, so it is not static whatever the
  // property says.
  param.staticFlag = false;
  TDSNotifyParam notify;
  notify.count = kStreamEvents;
  // The callback keeps a plain pointer to this stream, which is why Release ends the thread before
  // anything it uses is freed.
  notify.callback = RvMethodCallback2<TDSoundStream, void, TDSoundThread*, int>(
      this, &TDSoundStream::StreamCallBack);
  if (!MakeVoice(&param, &notify, use3D, has3D)) {
    work_.reset();
    return false;
  }
  buffer_ = std::move(param.buffer);
  staticFlag_ = false;
  // The thread runs from here, but StreamCallBack does nothing before created_ is set and a source
  // is open.
  AdoptNotify(notify);
  created_ = true;
  return true;
}

bool TDSoundStream::Create() {
  return CreateRing(false, nullptr);
}

// code is borrowed and must stay alive until CloseStream, since the refills go on reading it.
// After a failure the decoder is destroyed here and the stream is unchanged.
template <class Decoder, class... Args>
bool TDSoundStream::OpenDecoder(RvStream* code, Args... args) {
  if (opened_ || !code) return false;
  std::unique_ptr<RvPcmStream> decoder(new (std::nothrow) Decoder(code, args...));
  if (!decoder || !OpenPcmStream(decoder.get())) return false;
  // OpenPcmStream has put the same pointer into decoder_; keeping it here as well would delete it
  // twice.
  decoder.release();  // the stream owns it now
  codeStream_ = code;
  return true;
}

// Wraps the class-library stream in an adaptor that the decoder reads through, and keeps it as
// long as the decoder. If opening fails the adaptor goes with this call. source itself remains the
// caller's.
bool TDSoundStream::OpenVcl(TStream* source, bool (TDSoundStream::*open)(RvStream*)) {
  if (opened_ || !source) return false;
  auto adaptor = std::make_unique<T2RvStream>(source);
  if (!(this->*open)(adaptor.get())) return false;
  ownedCode_ = std::move(adaptor);
  vclSource_ = source;
  return true;
}

bool TDSoundStream::OpenStream(RvStream* code) {
  return OpenDecoder<RvWaveStream>(code, true);
}
bool TDSoundStream::OpenStreamMp3(RvStream* code) {
  return OpenDecoder<RvMp3Stream>(code, true);
}
bool TDSoundStream::OpenStreamAdp(RvStream* code) {
  return OpenDecoder<RvAdpStream>(code);
}
bool TDSoundStream::OpenStreamOgg(RvStream* code) {
  return OpenDecoder<RvOggStream>(code);
}
// The cast picks the RvStream overload, as the bare name would also match this one.
bool TDSoundStream::OpenStream(TStream* source) {
  return OpenVcl(source,
                 static_cast<bool (TDSoundStream::*)(RvStream*)>(&TDSoundStream::OpenStream));
}
bool TDSoundStream::OpenStreamMp3(TStream* source) {
  return OpenVcl(source,
                 static_cast<bool (TDSoundStream::*)(RvStream*)>(&TDSoundStream::OpenStreamMp3));
}
bool TDSoundStream::OpenStreamAdp(TStream* source) {
  return OpenVcl(source,
                 static_cast<bool (TDSoundStream::*)(RvStream*)>(&TDSoundStream::OpenStreamAdp));
}
bool TDSoundStream::OpenStreamOgg(TStream* source) {
  return OpenVcl(source,
                 static_cast<bool (TDSoundStream::*)(RvStream*)>(&TDSoundStream::OpenStreamOgg));
}

namespace {

// Opening comes before creating because the source sets the format from which the ring is made,
// and the two flags come first of all because creation fixes them. On failure the stream has no
// source open, not even one opened earlier.
template <class Source>
bool CreateThrough(TDSoundStream* stream, bool created, Source* source, bool pan, bool freq,
                   bool (TDSoundStream::*open)(Source*)) {
  // created is passed in as a value. An existing ring is left as it is, with its source.
  if (created) return false;
  stream->SetPanEnabled(pan);
  stream->SetFreqEnabled(freq);
  if ((stream->*open)(source) && stream->Create()) return true;
  stream->CloseStream();
  return false;
}

}  // namespace

using RvOpen = bool (TDSoundStream::*)(RvStream*);
using VclOpen = bool (TDSoundStream::*)(TStream*);

bool TDSoundStream::Create(RvStream* source, bool pan, bool freq) {
  return CreateThrough(this, created_, source, pan, freq,
                       static_cast<RvOpen>(&TDSoundStream::OpenStream));
}
bool TDSoundStream::Create(TStream* source, bool pan, bool freq) {
  return CreateThrough(this, created_, source, pan, freq,
                       static_cast<VclOpen>(&TDSoundStream::OpenStream));
}
bool TDSoundStream::CreateMp3(RvStream* source, bool pan, bool freq) {
  return CreateThrough(this, created_, source, pan, freq,
                       static_cast<RvOpen>(&TDSoundStream::OpenStreamMp3));
}
bool TDSoundStream::CreateMp3(TStream* source, bool pan, bool freq) {
  return CreateThrough(this, created_, source, pan, freq,
                       static_cast<VclOpen>(&TDSoundStream::OpenStreamMp3));
}
bool TDSoundStream::CreateAdp(RvStream* source, bool pan, bool freq) {
  return CreateThrough(this, created_, source, pan, freq,
                       static_cast<RvOpen>(&TDSoundStream::OpenStreamAdp));
}
bool TDSoundStream::CreateAdp(TStream* source, bool pan, bool freq) {
  return CreateThrough(this, created_, source, pan, freq,
                       static_cast<VclOpen>(&TDSoundStream::OpenStreamAdp));
}
bool TDSoundStream::CreateOgg(RvStream* source, bool pan, bool freq) {
  return CreateThrough(this, created_, source, pan, freq,
                       static_cast<RvOpen>(&TDSoundStream::OpenStreamOgg));
}
bool TDSoundStream::CreateOgg(TStream* source, bool pan, bool freq) {
  return CreateThrough(this, created_, source, pan, freq,
                       static_cast<VclOpen>(&TDSoundStream::OpenStreamOgg));
}

// Takes ownership of pcm only when it returns true. A stream without a ring adopts the source's
// format; an existing ring accepts only its own, because its voice and quarter size are fixed.
bool TDSoundStream::OpenPcmStream(RvPcmStream* pcm) {
  if (opened_ || !pcm || !pcm->IsOpen()) return false;
  if (created_) {
    if (pcm->GetChannels() != channels_ || pcm->GetRate() != static_cast<int>(samplesPerSec_) ||
        pcm->GetBits() != bitsPerSample_) {
      return false;
    }
  } else {
    if (!ValidFormat(static_cast<std::uint32_t>(pcm->GetChannels()),
                     static_cast<std::uint32_t>(pcm->GetRate()),
                     static_cast<std::uint32_t>(pcm->GetBits()))) {
      return false;
    }
    channels_ = static_cast<std::uint16_t>(pcm->GetChannels());
    samplesPerSec_ = static_cast<std::uint32_t>(pcm->GetRate());
    bitsPerSample_ = static_cast<std::uint16_t>(pcm->GetBits());
  }
  // Loop points belong to a source, so a new one starts with the whole sound as its loop; an end
  // of 0 means the end of the data.
  loopStart_ = 0;
  loopEnd_ = 0;
  const std::int64_t size = pcm->GetSize();
  // The position at which a loop goes back, first guessed from the size and corrected in BlockCopy
  // when it really happens. 0 stands for an unknown size and turns off the folding in GetPosition.
  wrapPos_ = size > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(size, 0xFFFFFFFF)) : 0;
  decoder_.reset(pcm);
  opened_ = true;
  return true;
}

// Leaves the ring in place, so another source of the same format can be opened afterwards. Without
// a source it succeeds at once.
bool TDSoundStream::CloseStream() {
  if (!opened_) return true;
  Stop();
  {
    // The lock waits for a refill that is using the decoder. Refills that follow see opened_
    // false, so the decoder can be destroyed below.
    std::lock_guard<TCriticalSection> fill(fillLock_);
    opened_ = false;
  }
  // The decoder goes before the adaptor it reads through.
  decoder_.reset();
  ownedCode_.reset();
  vclSource_ = nullptr;
  codeStream_ = nullptr;
  return true;
}

// Frees the ring but keeps the source open, so Create can make a new ring for it. work_ is freed
// after the thread has ended, since the refills write into it.
void TDSoundStream::Release() {
  if (!created_) return;
  Stop();
  created_ = false;
  ReleaseEventThread();
  ReleaseInterfaces();
  work_.reset();
}

// Fills two quarters ahead and starts the ring. The event at the ring's start then has quarter 2
// filled, and from there each event fills the quarter two ahead. start is a position in decoded
// bytes.
bool TDSoundStream::Play(bool loop, std::uint32_t start) {
  if (!created_ || !opened_) return false;
  PrimaryPlayCheck();
  Stop();
  IsLostAndRestore();
  // Every callback returns at once while stopping is set (Stop set it), so
  // the two fills below are this thread's alone.
  loop_ = loop;
  // endMark_[i] set means the data had ended when the quarter before i was filled, so playback
  // should stop as quarter i begins.
  std::memset(endMark_, 0, sizeof endMark_);
  // A decoder that already stands at start is used as it is. If it cannot seek there, playback
  // begins at the start of the data instead.
  if (static_cast<std::int64_t>(start) != decoder_->GetPosition()) {
    // A failed seek must not leave the decoder wherever it stood.
    if (start == 0 || !decoder_->IsSeekable() ||
        decoder_->Seek(static_cast<std::int64_t>(start), RvSeekBegin) < 0) {
      decoder_->Reset();
    }
  }
  {
    std::lock_guard<TCriticalSection> pos(posLock_);
    std::memset(posTable_, 0, sizeof posTable_);
    // posTable_[i] is the decoder position where the contents of quarter i begin; GetPosition adds
    // the play offset to it. The real position is stored, as it may differ from start.
    posTable_[0] = static_cast<std::uint32_t>(decoder_->GetPosition());
  }
  BlockCopy(0, quarter_);
  // A sound shorter than one quarter ends here: quarter 1 holds silence and playback stops on
  // reaching it.
  if (decoder_->IsEnd()) endMark_[1] = 1;
  {
    std::lock_guard<TCriticalSection> pos(posLock_);
    posTable_[1] = static_cast<std::uint32_t>(decoder_->GetPosition());
  }
  BlockCopy(quarter_, quarter_);
  if (decoder_->IsEnd()) endMark_[2] = 1;
  buffer_->SetPosition(0);
  ResetEvents(0, 0);  // the stop of the playback that ended
  stoppedByUser_ = false;
  // Opens the way for refills, so it comes after both fills and directly before the voice starts.
  stopping_ = false;
  // The voice repeats the ring in any case. Whether the sound itself loops is decided by loop_ in
  // StreamCallBack and BlockCopy.
  return buffer_->Play(true);
}

// Starts playback at the position even if the stream was stopped, with the last loop setting. A
// negative position counts as 0.
bool TDSoundStream::Seek(int position) {
  return Play(loop_, position > 0 ? static_cast<std::uint32_t>(position) : 0);
}

// Must be called without fillLock_, which it takes itself; StopInSync is the variant for a caller
// that holds it.
bool TDSoundStream::Stop() {
  if (!created_ || !opened_) return false;
  IsLostAndRestore();
  stoppedByUser_ = true;
  // Waits for a refill in progress; none runs after this until Play.
  std::lock_guard<TCriticalSection> fill(fillLock_);
  stopping_ = true;
  if (!buffer_ || !buffer_->Stop()) return false;
  // Quarter starts that were already signalled are dropped, so they cannot cause a refill in the
  // next playback. The stop event stays for Play to drop.
  ResetEvents(1, 4);
  return true;
}

// Ends the playback from inside a refill, with fillLock_ already held. stoppedByUser_ is left
// alone, so the stop event that follows reports the end to the handler.
bool TDSoundStream::StopInSync() {
  if (!created_ || !opened_) return false;
  IsLostAndRestore();
  if (!buffer_ || !buffer_->Stop()) return false;
  ResetEvents(1, 4);
  return true;
}

// Runs on the notification thread: index 0 is a stop, 1 to 4 mean that quarter index - 1 has
// begun. The handler is called without fillLock_, so it can use the stream, but it must not
// release it.
void TDSoundStream::StreamCallBack(TDSoundThread*, int index) {
  if (index == 0) {
    // A stale stop from the Stop that Play ran first: the stream plays again.
    if (IsPlay()) return;
    if (!stoppedByUser_ && onNotify_) onNotify_(this);
    return;
  }
  if (index < 1 || index > 4) return;
  std::lock_guard<TCriticalSection> fill(fillLock_);
  // Tested under the lock, because Stop or CloseStream may have run while this call waited for it.
  if (stopping_ || !created_ || !opened_) return;
  // The quarter that has just finished playing ended the data.
  if (endMark_[(index - 1) % 4] && !loop_) {
    StopInSync();
    return;
  }
  // The quarter two after the one now playing: index 1 fills quarter 2, index 3 fills quarter 0,
  // index 4 fills quarter 1. This leaves about a second for the decoding before the data is
  // needed.
  const int target = (index + 1) % 4;
  {
    std::lock_guard<TCriticalSection> pos(posLock_);
    posTable_[target] = static_cast<std::uint32_t>(decoder_->GetPosition());
  }
  BlockCopy(static_cast<std::uint32_t>(target) * quarter_, quarter_);
  // The mark goes on the quarter after the one just filled, so the last data is played out first.
  // Writing 0 also clears the mark left from the previous round.
  endMark_[(target + 1) % 4] = decoder_->IsEnd() ? 1 : 0;
}

void TDSoundStream::FillMute(std::uint8_t* data, int count) {
  if (!data || count <= 0) return;
  const bool eightBit = created_ && opened_ && bitsPerSample_ == 8;
  // Silence is the middle of the range: 128 for unsigned 8-bit samples, 0 for signed 16-bit ones.
  std::memset(data, eightBit ? 128 : 0, static_cast<std::size_t>(count));
}

// Decodes up to one quarter into work_, pads it with silence and copies it to the ring at offset.
// The ring is locked only after the decoding, so a slow decoder does not hold it. StreamCallBack
// calls it under fillLock_, Play while stopping_ is set.
bool TDSoundStream::BlockCopy(std::uint32_t offset, std::uint32_t size) {
  if (!created_ || !opened_ || !work_ || !buffer_) return false;
  IsLostAndRestore();
  size = std::min(size, quarter_);
  std::uint32_t filled = 0;
  try {
    int empty = 0;
    // One pass can deliver less than asked, so the loop goes on until the quarter is full. empty
    // counts passes in a row without data; at two it gives up, so a source with nothing to deliver
    // cannot keep it here.
    for (bool first = true; size > 0 && filled < size && empty <= 1; first = false) {
      // A one-shot reads on only while the decoder delivers; a loop until
      // two passes in a row bring nothing.
      if (!first && !loop_ && decoder_->IsEnd()) break;
      if (loop_ &&
          (decoder_->IsEnd() ||
           (loopEnd_ != 0 && decoder_->GetPosition() >= static_cast<std::int64_t>(loopEnd_)))) {
        // Records where the loop really turned, which GetPosition needs when the size was unknown
        // or the loop ends early.
        wrapPos_ = static_cast<std::uint32_t>(decoder_->GetPosition());
        // A decoder that cannot seek to loopStart_ begins again at the start of the data.
        if (!decoder_->IsSeekable() ||
            decoder_->Seek(static_cast<std::int64_t>(loopStart_), RvSeekBegin) < 0) {
          decoder_->Reset();
        }
      }
      int got = 0;
      if (!decoder_->IsEnd()) {
        std::int64_t want = size - filled;
        if (loop_ && loopEnd_ != 0) {
          // Stops the read at the loop end. With loopEnd_ 1000000, the decoder at 900000 and
          // 176400 bytes wanted, this pass reads 100000; the next one goes back to loopStart_ and
          // reads the rest.
          want = std::min<std::int64_t>(want, std::int64_t{loopEnd_} - decoder_->GetPosition());
        }
        if (want > 0) got = decoder_->Read(work_.get() + filled, static_cast<int>(want));
        // An error from the decoder counts as an empty pass.
        if (got < 0) got = 0;
        // Keeps filled from passing size, even if a decoder reports more than was asked.
        if (static_cast<std::uint32_t>(got) > size - filled) got = static_cast<int>(size - filled);
      }
      filled += static_cast<std::uint32_t>(got);
      empty = got > 0 ? 0 : empty + 1;
    }
    // Pads to the end of the quarter, so nothing from an earlier fill is left in work_.
    FillMute(work_.get() + filled, static_cast<int>(quarter_ - filled));
  } catch (...) {
    // A decoder that fails this way gives a quarter of silence.
    FillMute(work_.get(), static_cast<int>(quarter_));
  }
  platform::SoundVoice::Region first, second;
  if (!buffer_->Lock(offset, size, first, second)) return false;
  // The lock may split the range at the ring's end; the second piece continues in work_ where the
  // first stopped.
  std::memcpy(first.data, work_.get(), first.size);
  if (second.size) std::memcpy(second.data, work_.get() + first.size, second.size);
  return buffer_->Unlock();
}

// Gives the position in the decoded data, not in the ring. It takes posLock_ alone, which is held
// just for table updates, so a query does not wait for a decode.
std::uint32_t TDSoundStream::GetPosition() {
  if (!created_ || !buffer_ || quarter_ == 0) return 0;
  std::lock_guard<TCriticalSection> pos(posLock_);
  const std::uint32_t p = buffer_->GetPosition();
  // The quarter being played, limited to 3 to stay inside the table. With quarter_ 176400 and p
  // 200000, j is 1 and 23600 bytes are added to posTable_[1].
  const std::uint32_t j = std::min<std::uint32_t>(p / quarter_, 3);
  std::uint64_t position = std::uint64_t{posTable_[j]} + (p - j * quarter_);
  // A quarter in which the loop turned holds data from both sides, so the plain sum can run past
  // the turning point.
  if (loop_ && wrapPos_ > 0 && position >= wrapPos_) {
    // Counted from the loop start again, however many times a short loop
    // went round inside one quarter.
    const std::uint64_t span = wrapPos_ > loopStart_ ? wrapPos_ - loopStart_ : 0;
    // With loopStart_ 200000 and wrapPos_ 1000000 the span is 800000, and a position of 1050000
    // becomes 250000. A span of 0 would divide by zero and gives the loop start instead.
    position = span ? loopStart_ + (position - wrapPos_) % span : loopStart_;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(position, 0xFFFFFFFFu));
}

// In decoded bytes, limited to 32 bits. 0 means an unknown size, no source or no ring.
std::uint32_t TDSoundStream::GetStreamSize() {
  if (!created_ || !decoder_) return 0;
  const std::int64_t size = decoder_->GetSize();
  return size > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(size, 0xFFFFFFFF)) : 0;
}

// A start at or beyond the size becomes 0, and so does each start when the size is unknown. The
// loop end is not changed.
void TDSoundStream::SetLoopPoint(std::uint32_t start) {
  if (!created_ || !decoder_) return;
  loopStart_ = start < GetStreamSize() ? start : 0;
}

void TDSoundStream::SetLoopPoint(std::uint32_t start, std::uint32_t end) {
  if (!created_ || !decoder_) return;
  if (start < GetStreamSize()) {
    loopStart_ = start;
    // The loop must be at least as long as the ring. With start 100000 and a length_ of 705600, an
    // end below 805600 is replaced by 0, the end of the data.
    loopEnd_ = std::uint64_t{end} >= std::uint64_t{loopStart_} + length_ ? end : 0;
  } else {
    loopStart_ = 0;
    loopEnd_ = 0;
  }
}

// ------------------------------------------------------------ TDSoundStream3D

TDSoundStream3D::TDSoundStream3D(TComponent* owner) : TDSoundStream(owner) {}

// The stream has a ring but no source yet; one must be opened before Play succeeds.
TDSoundStream3D::TDSoundStream3D(TComponent* owner, std::uint16_t channels, std::uint32_t rate,
                                 std::uint16_t bits, bool freq)
    : TDSoundStream(owner) {
  SetChannels(channels);
  SetSamplesPerSec(rate);
  SetBitsPerSample(bits);
  SetFreqEnabled(freq);
  Create();
}

TDSoundStream3D::TDSoundStream3D(TComponent* owner, TStream* source, bool freq)
    : TDSoundStream(owner) {
  Create(source, freq);
}

TDSoundStream3D::TDSoundStream3D(TComponent* owner, RvStream* source, bool freq)
    : TDSoundStream(owner) {
  Create(source, freq);
}

// Ends the thread and drops the voice; the base destructor then closes the source.
TDSoundStream3D::~TDSoundStream3D() {
  TDSoundStream3D::Release();
}

// The pan is switched off first because a 3D voice has none, and the property should show that.
bool TDSoundStream3D::Create() {
  SetPanEnabled(false);
  return CreateRing(true, &has3D_);
}

// The base Release keeps the source open; only the 3D state is cleared in addition.
void TDSoundStream3D::Release() {
  if (!created_) return;
  TDSoundStream::Release();
  has3D_ = false;
}

void TDSoundStream3D::SetPosition(float x, float y, float z) {
  if (has3D_ && buffer_) buffer_->Set3DPosition({x, y, z});
}

// -------------------------------------------------------------------- TDSound

TDSound::TDSound(TComponent* owner) : TComponent(owner), ownerWindow_(owner) {}

// On an enabled device the release deletes the listed buffers before the output goes.
TDSound::~TDSound() {
  if (enabled_) DSoundRelease();
  // Buffers made on the device while it was disabled go while it still
  // exists, so their destructors find its list.
  DestroyComponents();
  buffers_.clear();
}

// Unlike a buffer's setters, a change on an enabled device takes effect at once, by way of
// FormatPriBuffer. It does not alter existing buffers, but becomes the default for those made from
// a length or as silence.
void TDSound::SetChannels(std::uint16_t value) {
  if ((value != 1 && value != 2) || value == channels_) return;
  channels_ = value;
  if (enabled_) FormatPriBuffer();
}

// The upper limit keeps the rate within the int of FormatOf.
void TDSound::SetSamplesPerSec(std::uint32_t value) {
  if (value == 0 || value > 0x7FFFFFFFu || value == samplesPerSec_) return;
  samplesPerSec_ = value;
  if (enabled_) FormatPriBuffer();
}

void TDSound::SetBitsPerSample(std::uint16_t value) {
  if ((value != 8 && value != 16) || value == bitsPerSample_) return;
  bitsPerSample_ = value;
  if (enabled_) FormatPriBuffer();
}

// Fixed while enabled, because DSoundCreate sets up the listener from it.
void TDSound::SetUse3D(bool value) {
  if (!enabled_) use3D_ = value;
}

// A failed creation is not reported here; enabled_ then simply stays false.
void TDSound::SetEnabled(bool value) {
  if (value == enabled_) return;
  if (value) {
    DSoundCreate();
  } else {
    DSoundRelease();
  }
}

// Opens the output, attaches the primary to it, sets the format and starts it. enabled_ is set
// last, so a failure leaves the device disabled with nothing open.
bool TDSound::DSoundCreate() {
  if (!ownerWindow_) return false;
  if (enabled_) return true;
  // Buffers constructed while the device was disabled leave the list here. They remain its
  // components, and their own later removal finds nothing and does no harm.
  buffers_.clear();
  output_ = platform::OpenAudioOutput(FormatOf(channels_, samplesPerSec_, bitsPerSample_));
  if (!output_) return false;
  // Made without an owner, so it is not on the list and the loop in DSoundRelease does not delete
  // it.
  primary_.reset(new (std::nothrow) TDSoundBuffer(nullptr));
  if (!primary_ || !primary_->AttachPrimary(output_.get(), use3D_)) {
    primary_.reset();
    output_.reset();
    return false;
  }
  FormatPriBuffer();
  if (use3D_) {
    platform::Mixer& mixer = output_->GetMixer();
    mixer.SetListenerPosition({0, 0, 0});
    mixer.SetListenerVelocity({0, 0, 0});
    // All six components 0 is no orientation; the listener keeps its own.
    (void)mixer.SetListenerOrientation({0, 0, 0}, {0, 0, 0});
    listener_ = true;
  }
  // Called on the primary directly, since the device's own Play does nothing before enabled_ is
  // set.
  primary_->Play(true);
  enabled_ = true;
  return true;
}

// Deletes the buffers on the list, so pointers a caller still holds to them are dead afterwards.
// The primary goes before the output it borrows, and output_ goes last.
void TDSound::DSoundRelease() {
  if (!enabled_) return;
  enabled_ = false;
  listener_ = false;
  if (primary_ && primary_->IsPlay()) primary_->Stop();
  primary_.reset();
  // Each buffer's destructor takes it off the list.
  while (!buffers_.empty()) {
    TCustomDSoundBuffer* last = buffers_.back();
    delete last;
    // Takes the entry off if the destructor did not, so the loop is sure to end. The pointer is
    // only compared, not followed.
    if (!buffers_.empty() && buffers_.back() == last) buffers_.pop_back();
  }
  output_.reset();
}

// The output is stopped for the change and started again only if it was playing. True does not
// mean that the output took the format, as SetFormat ignores that result.
bool TDSound::FormatPriBuffer() {
  if (!primary_) return false;
  const bool playing = primary_->IsPlay();
  if (playing) primary_->Stop();
  if (!primary_->SetFormat(channels_, samplesPerSec_, bitsPerSample_)) return false;
  if (playing) primary_->Play(true);
  return true;
}

bool TDSound::IsPlay() {
  return enabled_ && primary_ && primary_->IsPlay();
}

void TDSound::Play() {
  if (enabled_ && primary_) primary_->Play(true);
}

void TDSound::Stop() {
  if (enabled_ && primary_) primary_->Stop();
}

// The flags and rates are fixed values for the mixer, not answers from the hardware. The only
// question is whether an output can be opened at all.
bool TDSound::GetCaps(TDSCaps* caps) {
  if (!caps) return false;
  std::memset(caps, 0, sizeof *caps);
  caps->size = sizeof *caps;
  if (!enabled_) {
    // A device to ask, for the call alone.
    if (!platform::OpenAudioOutput(FormatOf(channels_, samplesPerSec_, bitsPerSample_))) {
      return false;
    }
  }
  caps->flags = kCapsPrimaryMono | kCapsPrimaryStereo | kCapsPrimary8Bit | kCapsPrimary16Bit |
                kCapsContinuousRate | kCapsSecondaryMono | kCapsSecondaryStereo |
                kCapsSecondary8Bit | kCapsSecondary16Bit;
  caps->minSecondarySampleRate = platform::kMinFrequency;
  caps->maxSecondarySampleRate = platform::kMaxFrequency;
  caps->primaryBuffers = 1;
  return true;
}

// Returns true even if a buffer could not be restored. An OnRestore handler must not create or
// delete buffers on this device, as that would change the list during the loop.
bool TDSound::RestoreAllBuffers() {
  if (!enabled_) return false;
  for (TCustomDSoundBuffer* b : buffers_) b->IsLostAndRestore();
  return true;
}

bool TDSound::AddBufferList(TCustomDSoundBuffer* buffer) {
  try {
    buffers_.push_back(buffer);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// False when the buffer is not on the list, which its destructor ignores.
bool TDSound::DelBufferList(TCustomDSoundBuffer* buffer) {
  auto it = std::find(buffers_.begin(), buffers_.end(), buffer);
  if (it == buffers_.end()) return false;
  buffers_.erase(it);
  return true;
}

// Uses the device's format, without pan, frequency control or the static flag.
TDSoundBuffer* TDSound::CreateBuffer(std::uint32_t length) {
  return CreateBuffer(channels_, samplesPerSec_, bitsPerSample_, length, false, false, false);
}

// The result belongs to the device and is deleted with it; a caller may delete it earlier, and its
// destructor takes it off the list.
TDSoundBuffer* TDSound::CreateBuffer(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                                     std::uint32_t length, bool pan, bool freq, bool staticFlag) {
  if (!enabled_) return nullptr;
  auto* buffer = new (std::nothrow) TDSoundBuffer(this);
  if (!buffer) return nullptr;
  // Has to come before Create, which fixes the flag.
  buffer->SetStaticFlag(staticFlag);
  if (!buffer->Create(channels, rate, bits, length, pan, freq)) {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

namespace {

// A decode this much short of the size the headers gave moves into a block
// of its own size, so that a buffer never keeps a large unused tail.
constexpr std::int64_t kKeptTail = 64 * 1024;

// The whole decoded sound, or nothing: a size outside 1..2^28-1 (from the
// file's headers) is refused before anything is allocated. The block is not
// cleared first: the decoder writes every byte the buffer keeps.
std::unique_ptr<std::uint8_t[]> DecodeWhole(RvPcmStream* pcm, int* got) {
  *got = 0;
  const std::int64_t n = pcm->GetSize();
  // The upper bound also lets n pass as an int to Read.
  if (n < 1 || n > kMaxBufferLength) return nullptr;
  std::unique_ptr<std::uint8_t[]> work(new (std::nothrow)
                                           std::uint8_t[static_cast<std::size_t>(n)]);
  if (!work) return nullptr;
  *got = pcm->Read(work.get(), static_cast<int>(n));
  // Limits the count to the block, even if the decoder reports more than it was asked for.
  if (*got > n) *got = static_cast<int>(n);
  // With n 1000000 and 900000 bytes read, the tail of 100000 exceeds 65536 and the data moves to a
  // smaller block. With 950000 read it stays. If the smaller block cannot be had, the large one is
  // kept.
  if (*got >= 1 && n - *got > kKeptTail) {
    std::unique_ptr<std::uint8_t[]> fitted(new (std::nothrow)
                                               std::uint8_t[static_cast<std::size_t>(*got)]);
    if (fitted) {
      std::memcpy(fitted.get(), work.get(), static_cast<std::size_t>(*got));
      work = std::move(fitted);
    }
  }
  return work;
}

}  // namespace

// The decoded bytes become the buffer's ring as they are (no cleared ring,
// no staging copy), and the buffer is attached to it; the format and length
// pass the checks Create makes.
template <class Buffer>
Buffer* TDSound::BufferFromPcm(RvPcmStream* pcm, platform::VoiceCaps caps) {
  if (!enabled_ || !pcm || !pcm->IsOpen()) return nullptr;
  Buffer* buffer = nullptr;
  try {
    int got = 0;
    std::unique_ptr<std::uint8_t[]> work = DecodeWhole(pcm, &got);
    // A read error or an empty sound ends here.
    if (!work || got < 1) return nullptr;
    const auto channels = static_cast<std::uint16_t>(pcm->GetChannels());
    const auto rate = static_cast<std::uint32_t>(pcm->GetRate());
    const auto bits = static_cast<std::uint16_t>(pcm->GetBits());
    const auto length = static_cast<std::uint32_t>(got);
    // Uses the number of bytes really decoded, so a sound of fewer than 4 bytes is refused.
    if (!ValidFormat(channels, rate, bits) || !ValidLength(length)) return nullptr;
    std::shared_ptr<platform::SoundVoice> voice = output_->GetMixer().CreateVoice(
        FormatOf(channels, rate, bits), std::move(work), length, caps);
    if (!voice) return nullptr;
    if (caps.position3D) {
      voice->Set3DPosition({0, 0, 0});
      voice->Set3DVelocity({0, 0, 0});
    }
    // The voice is complete before the buffer exists, so Attach only has to read its format and
    // capabilities. Being made on this device, the buffer is on the list from its constructor on.
    buffer = new (std::nothrow) Buffer(this);
    if (!buffer) return nullptr;
    if (!buffer->Attach(std::move(voice))) {
      delete buffer;
      return nullptr;
    }
    return buffer;
  } catch (...) {
    // buffer is still null if the exception came before it was made, and deleting null does
    // nothing.
    delete buffer;
    return nullptr;
  }
}

TDSoundBuffer* TDSound::CreateBufferFromPcmStream(RvPcmStream* pcm, bool pan, bool freq,
                                                  bool staticFlag) {
  platform::VoiceCaps caps;
  caps.pan = pan;
  caps.frequency = freq;
  caps.isStatic = staticFlag;
  return BufferFromPcm<TDSoundBuffer>(pcm, caps);
}

TDSoundBuffer3D* TDSound::CreateBuffer3DFromPcmStream(RvPcmStream* pcm, bool freq) {
  // Static, and with a 3D position in place of the pan.
  platform::VoiceCaps caps;
  caps.frequency = freq;
  caps.position3D = true;
  caps.isStatic = true;
  return BufferFromPcm<TDSoundBuffer3D>(pcm, caps);
}

// A length of 0 seconds passes the first test but is refused by ValidLength. In stereo at 44100 Hz
// and 16 bits, 10 seconds are 1764000 bytes.
TDSoundBuffer* TDSound::CreateBufferMute(int seconds) {
  if (!enabled_ || seconds < 0) return nullptr;
  const std::uint64_t bytes =
      SecondBytes(channels_, samplesPerSec_, bitsPerSample_) * static_cast<std::uint64_t>(seconds);
  // Refused here rather than cut to 32 bits into some other size.
  if (!ValidLength(bytes)) return nullptr;
  TDSoundBuffer* buffer = CreateBuffer(channels_, samplesPerSec_, bitsPerSample_,
                                       static_cast<std::uint32_t>(bytes), false, false, false);
  if (!buffer) return nullptr;
  std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[bytes]);
  if (work) {
    // 128 is silence in unsigned 8-bit samples, 0 in signed 16-bit ones.
    std::memset(work.get(), bitsPerSample_ == 8 ? 128 : 0, bytes);
    buffer->WriteBuffer(0, work.get(), static_cast<std::uint32_t>(bytes));
  }
  return buffer;
}

// The decoder lives on the stack and the sound is decoded whole before it goes, so code is needed
// only during the call. The buffer gets neither pan nor frequency control and is not static.
template <class Decoder, class... Args>
TDSoundBuffer* TDSound::BufferFrom(RvStream* code, Args... args) {
  if (!enabled_ || !code) return nullptr;
  try {
    Decoder decoder(code, args...);
    return CreateBufferFromPcmStream(&decoder, false, false, false);
  } catch (...) {
    return nullptr;
  }
}

// The 3D counterpart: the buffer is static, takes a position and has no frequency control.
template <class Decoder, class... Args>
TDSoundBuffer3D* TDSound::Buffer3DFrom(RvStream* code, Args... args) {
  if (!enabled_ || !code) return nullptr;
  try {
    Decoder decoder(code, args...);
    return CreateBuffer3DFromPcmStream(&decoder, false);
  } catch (...) {
    return nullptr;
  }
}

TDSoundBuffer* TDSound::CreateBufferFromWave(RvStream* code, bool, bool, bool) {
  return BufferFrom<RvWaveStream>(code, false);
}
TDSoundBuffer* TDSound::CreateBufferFromMp3(RvStream* code, bool, bool, bool) {
  return BufferFrom<RvMp3Stream>(code, false);
}
TDSoundBuffer* TDSound::CreateBufferFromAdp(RvStream* code, bool, bool, bool) {
  return BufferFrom<RvAdpStream>(code);
}
TDSoundBuffer* TDSound::CreateBufferFromOgg(RvStream* code, bool, bool, bool) {
  return BufferFrom<RvOggStream>(code);
}
TDSoundBuffer3D* TDSound::CreateBuffer3DFromWave(RvStream* code, bool) {
  return Buffer3DFrom<RvWaveStream>(code, false);
}
TDSoundBuffer3D* TDSound::CreateBuffer3DFromMp3(RvStream* code, bool) {
  return Buffer3DFrom<RvMp3Stream>(code, false);
}
TDSoundBuffer3D* TDSound::CreateBuffer3DFromAdp(RvStream* code, bool) {
  return Buffer3DFrom<RvAdpStream>(code);
}
TDSoundBuffer3D* TDSound::CreateBuffer3DFromOgg(RvStream* code, bool) {
  return Buffer3DFrom<RvOggStream>(code);
}

namespace {

// The class-library overloads read through an adaptor made for the call.
template <class Make>
auto ThroughAdaptor(TStream* source, Make make) -> decltype(make(nullptr)) {
  // Refused before the adaptor is built on it. The adaptor on the stack is enough because the
  // sound is decoded whole within make.
  if (!source) return nullptr;
  T2RvStream code(source);
  return make(&code);
}

}  // namespace

// The lambda's RvStream parameter selects the other overload, so this does not call itself; the
// same holds for the overloads below.
TDSoundBuffer* TDSound::CreateBufferFromWave(TStream* source, bool, bool, bool) {
  return ThroughAdaptor(source, [this](RvStream* code) { return CreateBufferFromWave(code); });
}
TDSoundBuffer* TDSound::CreateBufferFromMp3(TStream* source, bool, bool, bool) {
  return ThroughAdaptor(source, [this](RvStream* code) { return CreateBufferFromMp3(code); });
}
TDSoundBuffer* TDSound::CreateBufferFromAdp(TStream* source, bool, bool, bool) {
  return ThroughAdaptor(source, [this](RvStream* code) { return CreateBufferFromAdp(code); });
}
TDSoundBuffer* TDSound::CreateBufferFromOgg(TStream* source, bool, bool, bool) {
  return ThroughAdaptor(source, [this](RvStream* code) { return CreateBufferFromOgg(code); });
}
TDSoundBuffer3D* TDSound::CreateBuffer3DFromWave(TStream* source, bool) {
  return ThroughAdaptor(source, [this](RvStream* code) { return CreateBuffer3DFromWave(code); });
}
TDSoundBuffer3D* TDSound::CreateBuffer3DFromMp3(TStream* source, bool) {
  return ThroughAdaptor(source, [this](RvStream* code) { return CreateBuffer3DFromMp3(code); });
}
TDSoundBuffer3D* TDSound::CreateBuffer3DFromAdp(TStream* source, bool) {
  return ThroughAdaptor(source, [this](RvStream* code) { return CreateBuffer3DFromAdp(code); });
}
TDSoundBuffer3D* TDSound::CreateBuffer3DFromOgg(TStream* source, bool) {
  return ThroughAdaptor(source, [this](RvStream* code) { return CreateBuffer3DFromOgg(code); });
}

// The device owns the new stream. Unlike the whole-sound functions, source is read on during
// playback and must outlive the stream or stay until its CloseStream.
template <class Source>
TDSoundStream* TDSound::StreamFrom(bool (TDSoundStream::*create)(Source*, bool, bool),
                                   Source* source, bool pan, bool freq) {
  if (!enabled_) return nullptr;
  TDSoundStream* stream = nullptr;
  try {
    stream = new (std::nothrow) TDSoundStream(this);
    // create undoes its own opening when it fails, so deleting the stream is all that is left.
    if (stream && !(stream->*create)(source, pan, freq)) {
      delete stream;
      return nullptr;
    }
    return stream;
  } catch (...) {
    delete stream;
    return nullptr;
  }
}

using StreamCreate = bool (TDSoundStream::*)(RvStream*, bool, bool);
using VclStreamCreate = bool (TDSoundStream::*)(TStream*, bool, bool);

// The cast chooses the source-reading Create among its overloads, here and in the functions below.
TDSoundStream* TDSound::CreateStreamFromWave(RvStream* code, bool pan, bool freq) {
  return StreamFrom(static_cast<StreamCreate>(&TDSoundStream::Create), code, pan, freq);
}
TDSoundStream* TDSound::CreateStreamFromMp3(RvStream* code, bool pan, bool freq) {
  return StreamFrom(static_cast<StreamCreate>(&TDSoundStream::CreateMp3), code, pan, freq);
}
TDSoundStream* TDSound::CreateStreamFromAdp(RvStream* code, bool pan, bool freq) {
  return StreamFrom(static_cast<StreamCreate>(&TDSoundStream::CreateAdp), code, pan, freq);
}
TDSoundStream* TDSound::CreateStreamFromOgg(RvStream* code, bool pan, bool freq) {
  return StreamFrom(static_cast<StreamCreate>(&TDSoundStream::CreateOgg), code, pan, freq);
}
TDSoundStream* TDSound::CreateStreamFromWave(TStream* source, bool pan, bool freq) {
  return StreamFrom(static_cast<VclStreamCreate>(&TDSoundStream::Create), source, pan, freq);
}
TDSoundStream* TDSound::CreateStreamFromMp3(TStream* source, bool pan, bool freq) {
  return StreamFrom(static_cast<VclStreamCreate>(&TDSoundStream::CreateMp3), source, pan, freq);
}
TDSoundStream* TDSound::CreateStreamFromAdp(TStream* source, bool pan, bool freq) {
  return StreamFrom(static_cast<VclStreamCreate>(&TDSoundStream::CreateAdp), source, pan, freq);
}
TDSoundStream* TDSound::CreateStreamFromOgg(TStream* source, bool pan, bool freq) {
  return StreamFrom(static_cast<VclStreamCreate>(&TDSoundStream::CreateOgg), source, pan, freq);
}

// The class is registered on the first call, and later calls return the same information.
const platform::TClassInfo& TDSound::StaticClass() {
  static const platform::TClassInfo& info =
      platform::TClassBuilder<TDSound, TComponent>("TDSound")
          .Int("Channels", &TDSound::GetChannels, &TDSound::SetChannels)
          .Int("SamplesPerSec", &TDSound::GetSamplesPerSec, &TDSound::SetSamplesPerSec)
          .Int("BitsPerSample", &TDSound::GetBitsPerSample, &TDSound::SetBitsPerSample)
          .Bool("Use3D", &TDSound::GetUse3D, &TDSound::SetUse3D)
          .Register();
  return info;
}

// The call is made for its effect alone: the first one registers the class.
void Register() {
  (void)TDSound::StaticClass();
}

}  // namespace DirectX
