// The headless audio output and what both backends share: the choice of
// backend, the active output and the failure hook.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Audioout.h"
#include "platform/Backend.h"

namespace platform {
namespace {

// Keeps the list of living outputs and the count of planned open failures, and renders sound on
// request instead of from a device. Outputs enter the list in the base constructor and leave it in
// the base destructor, under one lock. A render needs Play first and runs on the caller's thread.
std::mutex g_activeLock;
std::vector<AudioOutput*> g_outputs;  // oldest first
std::atomic<int> g_failOpens{0};

bool EnvironmentSaysHeadless() {
  const char* value = std::getenv("VN_AUDIO_BACKEND");
  if (value != nullptr && std::strcmp(value, "headless") == 0) return true;
  if (value != nullptr && std::strcmp(value, "sdl") == 0) return false;
  return HeadlessBackends();
}

}  // namespace

bool detail::ConsumeAudioOpenFailure() {
  int left = g_failOpens.load();
  // A failed exchange reloads left, so the test repeats and racing opens cannot take the count
  // below 0: after a count of 2, two opens fail and the third goes on.
  while (left > 0) {
    if (g_failOpens.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

AudioOutput::AudioOutput(PcmFormat format) : mixer_(format) {
  std::lock_guard<std::mutex> hold(g_activeLock);
  g_outputs.push_back(this);
}

AudioOutput::~AudioOutput() {
  std::lock_guard<std::mutex> hold(g_activeLock);
  // Removed by value, as outputs may go in any order: of A, B and C, losing C makes B the active
  // one.
  g_outputs.erase(std::remove(g_outputs.begin(), g_outputs.end(), this), g_outputs.end());
}

AudioOutput* ActiveAudioOutput() {
  std::lock_guard<std::mutex> hold(g_activeLock);
  return g_outputs.empty() ? nullptr : g_outputs.back();
}

void FailAudioOpensForTesting(int count) { g_failOpens.store(count > 0 ? count : 0); }

ManualAudioOutput::ManualAudioOutput(PcmFormat format) : AudioOutput(format) {}

bool ManualAudioOutput::SetFormat(PcmFormat format) { return GetMixer().SetFormat(format); }

bool ManualAudioOutput::Play() {
  playing_ = true;
  return true;
}

bool ManualAudioOutput::Stop() {
  playing_ = false;
  return true;
}

bool ManualAudioOutput::IsPlaying() const { return playing_; }

std::vector<std::int16_t> ManualAudioOutput::Advance(int frames) {
  std::vector<std::int16_t> out;
  if (!playing_ || frames <= 0) return out;
  // One sample per channel: 480 stereo frames give 960 samples, while rendered_ grows by 480.
  out.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(Format().channels));
  GetMixer().Render(out.data(), frames);
  rendered_ += static_cast<std::uint64_t>(frames);
  return out;
}

std::unique_ptr<ManualAudioOutput> OpenManualAudioOutput(PcmFormat format) {
  // An invalid format is refused first and uses up no planned failure.
  if (!format.Valid() || detail::ConsumeAudioOpenFailure()) return nullptr;
  return std::make_unique<ManualAudioOutput>(format);
}

std::unique_ptr<AudioOutput> OpenAudioOutput(PcmFormat format) {
  if (EnvironmentSaysHeadless()) return OpenManualAudioOutput(format);
  return OpenSdlAudioOutput(format);
}

}  // namespace platform
