// The real audio output: an SDL audio device whose callback pulls the mix.
#include <SDL.h>

#include <mutex>
#include <vector>

#include "platform/Audioout.h"

namespace platform {
namespace {

// Opens an SDL playback device and lets SDL draw sound from the mixer through a callback. A format
// change closes the device, switches the mixer and opens again, so no callback runs while the
// format changes. The play state is kept apart from the device and carries over such a reopening.
// Start has to succeed before the output can play.
constexpr int kDeviceFrames = 1024;

class SdlAudioOutput : public AudioOutput {
 public:
  explicit SdlAudioOutput(PcmFormat format) : AudioOutput(format) {}

  ~SdlAudioOutput() override {
    // Closed here, before the scratch buffer and the base's mixer go, since the callback uses
    // both.
    Close();
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Start() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    initialised_ = true;
    return Open(Format());
  }

  bool SetFormat(PcmFormat format) override {
    if (!format.Valid()) return false;
    // With no device open, even the same format goes on to another try at opening.
    if (format == Format() && device_ != 0) return true;
    const PcmFormat old = Format();
    Close();
    GetMixer().SetFormat(format);
    if (Open(format)) return true;
    // The device refused the new format: back to the one it played.
    GetMixer().SetFormat(old);
    // If this fails too, device_ stays 0 and Play and Stop return false.
    Open(old);
    return false;
  }

  bool Play() override {
    std::lock_guard<std::mutex> hold(lock_);
    // Recorded even without a device: Open reads it to decide whether a new device starts at once.
    playing_ = true;
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
    return device_ != 0;
  }

  bool Stop() override {
    std::lock_guard<std::mutex> hold(lock_);
    playing_ = false;
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
    return device_ != 0;
  }

  bool IsPlaying() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return playing_ && device_ != 0;
  }

 private:
  bool Open(PcmFormat format) {
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = kDeviceFrames;
    want.callback = &SdlAudioOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware plays.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return false;
    // SDL opens a device paused, so the callback's fields are set before the unpause below lets it
    // run.
    std::lock_guard<std::mutex> hold(lock_);
    eightBit_ = format.bits == 8;
    channels_ = format.channels;
    scratch_.assign(static_cast<std::size_t>(have.samples) * format.channels, 0);
    device_ = device;
    SDL_PauseAudioDevice(device_, playing_ ? 0 : 1);
    return true;
  }

  void Close() {
    SDL_AudioDeviceID device;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Once the id is taken out under the lock, Play and Stop can no longer use the closing
      // device.
      device = device_;
      device_ = 0;
    }
    // Waits for a callback in progress.
    if (device != 0) SDL_CloseAudioDevice(device);
  }

  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlAudioOutput*>(user);
    const int sampleBytes = self->eightBit_ ? 1 : 2;
    // len is in bytes: 4096 of 16-bit stereo are 1024 frames.
    const int frames = len / (sampleBytes * self->channels_);
    if (!self->eightBit_) {
      self->GetMixer().Render(reinterpret_cast<std::int16_t*>(stream), frames);
      return;
    }
    // An 8-bit device: render in pieces of the scratch buffer and convert.
    const int room = static_cast<int>(self->scratch_.size()) / self->channels_;
    // With room for 1024, 1500 frames take two rounds, 1024 and 476.
    for (int done = 0; done < frames;) {
      const int n = std::min(room, frames - done);
      self->GetMixer().Render(self->scratch_.data(), n);
      Uint8* out = stream + std::size_t(done) * self->channels_;
      for (int k = 0; k < n * self->channels_; ++k) {
        // The high byte, shifted to unsigned: -32768 gives 0, 0 gives 128 (silence) and 32767
        // gives 255.
        out[k] = static_cast<Uint8>((self->scratch_[k] >> 8) + 128);
      }
      done += n;
    }
  }

  mutable std::mutex lock_;
  bool initialised_ = false;
  SDL_AudioDeviceID device_ = 0;
  bool playing_ = false;
  // Read by the callback; changed only while the device is closed.
  bool eightBit_ = false;
  int channels_ = 2;
  std::vector<std::int16_t> scratch_;
};

}  // namespace

std::unique_ptr<AudioOutput> OpenSdlAudioOutput(PcmFormat format) {
  if (!format.Valid() || detail::ConsumeAudioOpenFailure()) return nullptr;
  auto output = std::make_unique<SdlAudioOutput>(format);
  // On failure the destructor undoes what Start got done and takes the output off the active list.
  if (!output->Start()) return nullptr;
  return output;
}

}  // namespace platform
