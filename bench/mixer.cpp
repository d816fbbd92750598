// The mixer at the game's load: 16 sound effects and 4 music rings, all
// 44,100 Hz stereo, mixed to the 48,000 Hz stereo primary, against a plain
// int16 sum of the same 20 voices (no resampling, no gains). Goals: at least
// 100 times real time (x_realtime), and within 3 times the plain sum. Also the
// refill of one stream quarter from Ogg against its deadline, and the making
// of a 5 s voice from decoded bytes: taken as the ring, against a cleared
// ring written through Lock/Unlock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "devices/Ludsound.h"
#include "foundation/Rvstream.h"
#include "platform/Audioout.h"
#include "platform/Backend.h"
#include "platform/Mixer.h"
#include "tests/support/OggMaker.h"

namespace {

constexpr int kPeriod = 1024;  // frames a device callback asks for
constexpr int kOutRate = 48000;
constexpr int kVoices = 20;

std::vector<std::int16_t> Noise(int frames, unsigned seed) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(frames) * 2);
  for (auto& v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<std::int16_t>(seed >> 18);  // quiet enough not to clip much
  }
  return s;
}

struct Load {
  platform::Mixer mixer{{2, kOutRate, 16}};
  std::vector<std::shared_ptr<platform::SoundVoice>> voices;
  std::vector<std::vector<std::int16_t>> pcm;
};

std::unique_ptr<Load> MakeLoad(bool withNotifications) {
  auto load = std::make_unique<Load>();
  auto events = std::make_shared<platform::WaitEvents>(5);
  for (int v = 0; v < kVoices; ++v) {
    const bool stream = v >= 16;
    // Effects of a few seconds; streams are four-second rings with quarters.
    const int frames = stream ? 4 * 44100 : 44100 * (2 + v % 3);
    load->pcm.push_back(Noise(frames, 17u + v));
    platform::VoiceCaps caps;
    caps.notify = stream && withNotifications;
    auto voice =
        load->mixer.CreateVoice({2, 44100, 16}, static_cast<std::uint32_t>(frames * 4), caps);
    platform::SoundVoice::Region a, b;
    voice->Lock(0, voice->Length(), a, b);
    std::memcpy(a.data, load->pcm.back().data(), a.size);
    voice->Unlock();
    if (caps.notify) {
      const std::uint32_t q = voice->Length() / 4;
      voice->SetNotifications(events,
                              {{platform::kNotifyStop, 0}, {0, 1}, {q, 2}, {2 * q, 3}, {3 * q, 4}});
    }
    voice->SetVolume(-300 * (v % 4));
    voice->Play(true);
    load->voices.push_back(std::move(voice));
  }
  return load;
}

void BM_Mixer20Voices44100To48000(benchmark::State& state) {
  auto load = MakeLoad(true);
  std::vector<std::int16_t> out(2 * kPeriod);
  for (auto _ : state) {
    load->mixer.Render(out.data(), kPeriod);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPeriod);
  // Seconds of sound mixed per second of work.
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPeriod / kOutRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mixer20Voices44100To48000);

// The reference: the same 20 voices summed as they are into int32, then
// saturated.
void BM_PlainSum20Voices(benchmark::State& state) {
  auto load = MakeLoad(false);
  std::vector<std::int32_t> acc(2 * kPeriod);
  std::vector<std::int16_t> out(2 * kPeriod);
  std::vector<std::size_t> pos(kVoices, 0);
  for (auto _ : state) {
    std::fill(acc.begin(), acc.end(), 0);
    for (int v = 0; v < kVoices; ++v) {
      const std::vector<std::int16_t>& src = load->pcm[v];
      if (pos[v] + 2 * kPeriod > src.size()) pos[v] = 0;
      const std::int16_t* s = src.data() + pos[v];
      for (int i = 0; i < 2 * kPeriod; ++i) acc[i] += s[i];
      pos[v] += 2 * kPeriod;
    }
    for (int i = 0; i < 2 * kPeriod; ++i) {
      out[i] = static_cast<std::int16_t>(std::clamp(acc[i], -32768, 32767));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPeriod);
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPeriod / kOutRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainSum20Voices);

}  // namespace

namespace {

// One quarter of an Ogg stream refilled on its event thread: the clock
// moves one second (the cursor enters the next quarter) and the thread
// decodes the quarter two ahead. The deadline is about 2 s (ratio_of_deadline).
void BM_OggQuarterRefill(benchmark::State& state) {
  platform::SelectBackends(platform::BackendKind::Headless);
  TComponent window(nullptr);
  DirectX::TDSound sound(&window);
  sound.SetSamplesPerSec(48000);
  sound.SetEnabled(true);
  auto* clock = dynamic_cast<platform::ManualAudioOutput*>(sound.GetOutput());
  const testsound::Bytes ogg = testsound::MakeOgg(2, 48000, 12.0);
  RvMemoryStream file(ogg.data(), static_cast<int>(ogg.size()));
  DirectX::TDSoundStream* stream = sound.CreateStreamFromOgg(&file, false, false);
  if (!clock || !stream) {
    state.SkipWithError("no stream");
    return;
  }
  stream->Play(true);
  stream->WaitIdleForTesting();
  double worst = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    clock->Advance(48000);
    stream->WaitIdleForTesting();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    worst = std::max(worst, s);
    state.SetIterationTime(s);
  }
  state.counters["worst_ms"] = worst * 1000;
  state.counters["ratio_of_deadline"] = worst / 2.0;
}
BENCHMARK(BM_OggQuarterRefill)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

constexpr std::uint32_t kVoice5sBytes = 5 * 48000 * 4;

// What a decoder does to its block: every byte written once.
std::unique_ptr<std::uint8_t[]> DecodedBlock() {
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kVoice5sBytes]);
  std::memset(block.get(), 0x11, kVoice5sBytes);
  return block;
}

// Each voice replaces the one before, as the voice slot of a scene does.
void BM_Voice5sFromDecodedBytes(benchmark::State& state) {
  platform::Mixer mixer{{2, kOutRate, 16}};
  std::shared_ptr<platform::SoundVoice> voice;
  for (auto _ : state) {
    voice.reset();
    voice = mixer.CreateVoice({2, kOutRate, 16}, DecodedBlock(), kVoice5sBytes, {});
    benchmark::DoNotOptimize(voice.get());
  }
  state.SetBytesProcessed(state.iterations() * kVoice5sBytes);
}
BENCHMARK(BM_Voice5sFromDecodedBytes)->Unit(benchmark::kMicrosecond);

void BM_Voice5sWrittenThroughLock(benchmark::State& state) {
  platform::Mixer mixer{{2, kOutRate, 16}};
  std::shared_ptr<platform::SoundVoice> voice;
  for (auto _ : state) {
    voice.reset();
    std::unique_ptr<std::uint8_t[]> block = DecodedBlock();
    voice = mixer.CreateVoice({2, kOutRate, 16}, kVoice5sBytes, {});
    platform::SoundVoice::Region a, b;
    if (!voice || !voice->Lock(0, kVoice5sBytes, a, b)) {
      state.SkipWithError("no voice");
      break;
    }
    std::memcpy(a.data, block.get(), a.size);
    voice->Unlock();
    benchmark::DoNotOptimize(voice.get());
  }
  state.SetBytesProcessed(state.iterations() * kVoice5sBytes);
}
BENCHMARK(BM_Voice5sWrittenThroughLock)->Unit(benchmark::kMicrosecond);

}  // namespace
