// The audio output: the sound device the mixer plays through, standing in
// for the primary sound buffer. Two backends share this interface:
//
//   the real one opens an SDL audio device at the primary format with
//   buffers of about 1024 frames; its callback calls Mixer::Render;
//
//   the headless one has a manual clock: Advance(frames) renders exactly
//   that many frames for a test, signalling the buffers' events as the
//   device callback does.
//
// OpenAudioOutput picks the process's backends (platform/Backend.h);
// VN_AUDIO_BACKEND=headless or =sdl in the environment overrides that for
// the audio output alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Mixer.h"

namespace platform {

class AudioOutput {
 public:
  virtual ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  Mixer& GetMixer() { return mixer_; }
  PcmFormat Format() const { return mixer_.Format(); }

  // Reopens the device at another format (the mixer's primary format
  // follows); false when the format is invalid or the device refuses it, in
  // which case the old format is kept.
  virtual bool SetFormat(PcmFormat format) = 0;
  // Starts and stops pulling sound from the mixer. A new output is stopped.
  virtual bool Play() = 0;
  virtual bool Stop() = 0;
  virtual bool IsPlaying() const = 0;

 protected:
  explicit AudioOutput(PcmFormat format);

 private:
  Mixer mixer_;
};

// The headless backend.
class ManualAudioOutput : public AudioOutput {
 public:
  explicit ManualAudioOutput(PcmFormat format);

  bool SetFormat(PcmFormat format) override;
  bool Play() override;
  bool Stop() override;
  bool IsPlaying() const override;

  // Renders frames frames and returns them (interleaved 16-bit samples);
  // nothing while stopped, as a paused device pulls nothing.
  std::vector<std::int16_t> Advance(int frames);
  // Frames rendered since the output was opened.
  std::uint64_t RenderedFrames() const { return rendered_; }

 private:
  std::atomic<bool> playing_{false};
  std::uint64_t rendered_ = 0;
};

// The output of the selected backend at format, stopped; null when no
// device could be opened (or the test hook below refused it).
std::unique_ptr<AudioOutput> OpenAudioOutput(PcmFormat format);
// Each backend on its own, for tests that need one of them.
std::unique_ptr<AudioOutput> OpenSdlAudioOutput(PcmFormat format);
std::unique_ptr<ManualAudioOutput> OpenManualAudioOutput(PcmFormat format);

// The output opened last that still exists, or null: the sound device's
// output, on which a movie's sound plays (a stream voice of its mixer).
AudioOutput* ActiveAudioOutput();

// For tests: the next count opens (of either backend) fail.
void FailAudioOpensForTesting(int count);

namespace detail {
// True (and one failure fewer) while FailAudioOpensForTesting has some left.
bool ConsumeAudioOpenFailure();
}  // namespace detail

}  // namespace platform
