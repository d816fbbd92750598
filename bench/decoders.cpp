// The sound decoders against the bare libraries on the same generated files:
// a 10 s 44,100 Hz stereo Ogg through RvOggStream::Read in one-second reads
// beside a bare ov_read loop; a 128 kbit/s MP3 through RvMp3Stream beside a
// bare mpg123 feed decode; stereo ADP1. Each counts seconds of sound decoded
// a second ("realtime"); the goals are within 1.1x of the bare decoders and
// at least 200x real time for ADP1.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/Rvladpstream.h"
#include "devices/Rvloggstream.h"
#include "devices/Rvlwavestream.h"
#include "foundation/Rvstream.h"
#include "tests/support/AdpFile.h"
#include "tests/support/Mp3Maker.h"
#include "tests/support/OggMaker.h"

namespace {

using testsound::Bytes;

constexpr int kRate = 44100;
constexpr int kSeconds = 10;
constexpr int kSecondBytes = kRate * 2 * 2;

void CountRealTime(benchmark::State& state, double seconds) {
  state.counters["realtime"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// ---- Ogg Vorbis ------------------------------------------------------------------

const Bytes& OggFile() {
  static const Bytes file = [] {
    testsound::OggSpec spec;
    spec.quality = 0.4f;  // about 128 kbit/s, as music is kept
    return testsound::EncodeOgg(testsound::Tone(kRate * kSeconds, 2, kRate), spec);
  }();
  return file;
}

void BM_OggStreamRead(benchmark::State& state) {
  const Bytes& file = OggFile();
  std::vector<unsigned char> second(kSecondBytes);
  for (auto _ : state) {
    RvMemoryStream code(file.data(), static_cast<int>(file.size()));
    RvOggStream ogg(&code);
    while (ogg.Read(second.data(), kSecondBytes) > 0) benchmark::DoNotOptimize(second.data());
  }
  CountRealTime(state, kSeconds);
}
BENCHMARK(BM_OggStreamRead)->Unit(benchmark::kMillisecond);

void BM_OggBareOvRead(benchmark::State& state) {
  const Bytes& file = OggFile();
  std::vector<unsigned char> second(kSecondBytes);
  for (auto _ : state) {
    testsound::OggMemory m{&file};
    OggVorbis_File vf;
    if (ov_open_callbacks(&m, &vf, nullptr, 0, testsound::OggMemoryCallbacks()) < 0) {
      state.SkipWithError("vorbisfile refused the file");
      return;
    }
    int section = 0;
    for (bool more = true; more;) {
      int filled = 0;
      while (filled < kSecondBytes) {
        const long got = ov_read(&vf, reinterpret_cast<char*>(second.data()) + filled,
                                 kSecondBytes - filled, 0, 2, 1, &section);
        if (got == 0) {
          more = false;
          break;
        }
        if (got > 0) filled += static_cast<int>(got);
      }
      benchmark::DoNotOptimize(second.data());
    }
    ov_clear(&vf);
  }
  CountRealTime(state, kSeconds);
}
BENCHMARK(BM_OggBareOvRead)->Unit(benchmark::kMillisecond);

// ---- MP3 ----------------------------------------------------------------------

const Bytes& Mp3File() {
  static const Bytes file = testsound::MakeMp3(2, kRate, kSeconds, 128);
  return file;
}

void BM_Mp3StreamRead(benchmark::State& state) {
  const Bytes& file = Mp3File();
  std::vector<unsigned char> second(kSecondBytes);
  for (auto _ : state) {
    RvMemoryStream code(file.data(), static_cast<int>(file.size()));
    RvMp3Stream mp3(&code);
    while (mp3.Read(second.data(), kSecondBytes) > 0) benchmark::DoNotOptimize(second.data());
  }
  CountRealTime(state, kSeconds);
}
BENCHMARK(BM_Mp3StreamRead)->Unit(benchmark::kMillisecond);

void BM_Mp3BareFeedDecode(benchmark::State& state) {
  const Bytes& file = Mp3File();
  std::vector<unsigned char> second(kSecondBytes);
  mpg123_init();
  for (auto _ : state) {
    int error = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh);
    mpg123_format(mh, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    // One second of the file's bytes fed at a time, as the stream reads it.
    const size_t piece = 16000;
    for (size_t at = 4; at < file.size();) {
      const size_t n = std::min(piece, file.size() - at);
      mpg123_feed(mh, file.data() + at, n);
      at += n;
      size_t done = 0;
      while (mpg123_read(mh, second.data(), second.size(), &done) != MPG123_NEED_MORE)
        benchmark::DoNotOptimize(second.data());
    }
    mpg123_delete(mh);
  }
  CountRealTime(state, kSeconds);
}
BENCHMARK(BM_Mp3BareFeedDecode)->Unit(benchmark::kMillisecond);

// ---- ADP1 ---------------------------------------------------------------------

const Bytes& AdpFile() {
  static const Bytes file = [] {
    const auto pcm = testsound::Tone(kRate * kSeconds, 2, kRate);
    Bytes adpcm(static_cast<size_t>(kRate) * kSeconds);
    Msm6258Codec codec;
    codec.PcmToAdpcmStereo(pcm.data(), adpcm.data(), kRate * kSeconds);
    return testsound::MakeAdp(kRate * kSeconds, kRate, 2, adpcm);
  }();
  return file;
}

void BM_AdpStreamRead(benchmark::State& state) {
  const Bytes& file = AdpFile();
  std::vector<unsigned char> second(kSecondBytes);
  for (auto _ : state) {
    RvMemoryStream code(file.data(), static_cast<int>(file.size()));
    RvAdpStream adp(&code);
    while (adp.Read(second.data(), kSecondBytes) > 0) benchmark::DoNotOptimize(second.data());
  }
  CountRealTime(state, kSeconds);
}
BENCHMARK(BM_AdpStreamRead)->Unit(benchmark::kMillisecond);

}  // namespace
