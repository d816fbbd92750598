// PlayVoice of a 5 s, 48,000 Hz stereo voice: the whole file decoded into a
// buffer on the game thread, under the sound lock while the frame step
// waits; against a bare ov_read decode of the same file from memory. Goals:
// at least 100 times real time (under 50 ms, x_realtime >= 100), and within
// 1.2 times the bare decode.
//
// BM_PlayVoice5s_HeapKept runs last and tells the decode from the memory
// traffic: it keeps freed memory in the process (no trimming, no mmap of big
// blocks), so the megabyte block each new buffer takes (the decoder writes
// it and the mixer keeps it as the buffer's ring) comes back without page
// faults. The gap between the two PlayVoice figures is that traffic.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "devices/Ludsound.h"
#include "foundation/Rvmemman.h"
#include "game/Gamesound.h"
#include "platform/Backend.h"
#include "platform/Component.h"
#include "tests/support/OggMaker.h"

namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 5.0;

// A folder of its own, removed at the end.
struct Folder {
  std::string path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

const testsound::Bytes& Voice() {
  static const testsound::Bytes voice = testsound::MakeOgg(2, kRate, kSeconds);
  return voice;
}

void PlayVoice5s(benchmark::State& state) {
  platform::SelectBackends(platform::BackendKind::Headless);
  Folder folder;
  if (folder.path.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  // Two names of the same voice, so that every call decodes (the same name
  // again only restarts the buffer) and replaces the one before, as a scene
  // does.
  for (const char* name : {"/va.ogg", "/vb.ogg"})
    std::ofstream(folder.path + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(Voice().data()),
               static_cast<std::streamsize>(Voice().size()));
  RvMemMan man;
  RvMemMan* saved = MemMan;
  MemMan = &man;
  TComponent window(nullptr);
  {
    DirectX::TDSound device(&window);
    device.SetSamplesPerSec(kRate);
    device.SetEnabled(true);
    StartGameSound(&device);
    RvFileMan files;
    files.InitDir(RvString(folder.path.c_str()));
    TSoundUnit unit;
    bool ok = true;
    int i = 0;
    for (auto _ : state)
      ok = unit.PlayVoice(0, &files, (i++ & 1) ? "vb" : "va", RvPoint(0, 0)) && ok;
    if (!ok) state.SkipWithError("PlayVoice failed");
    unit.ReleaseAll();
    EndGameSound();
  }
  MemMan = saved;
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
void BM_PlayVoice5s(benchmark::State& state) {
  PlayVoice5s(state);
}
BENCHMARK(BM_PlayVoice5s)->Unit(benchmark::kMillisecond);

void BM_BareOvRead5s(benchmark::State& state) {
  std::vector<char> pcm(static_cast<std::size_t>(kSeconds * kRate) * 4);
  for (auto _ : state) {
    testsound::OggMemory m{&Voice()};
    OggVorbis_File vf;
    if (ov_open_callbacks(&m, &vf, nullptr, 0, testsound::OggMemoryCallbacks()) < 0) {
      state.SkipWithError("vorbisfile refused the voice");
      break;
    }
    std::size_t at = 0;
    int section = 0;
    while (at < pcm.size()) {
      const long got =
          ov_read(&vf, pcm.data() + at, static_cast<int>(pcm.size() - at), 0, 2, 1, &section);
      if (got <= 0) break;
      at += static_cast<std::size_t>(got);
    }
    ov_clear(&vf);
    benchmark::DoNotOptimize(pcm.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareOvRead5s)->Unit(benchmark::kMillisecond);

void BM_PlayVoice5s_HeapKept(benchmark::State& state) {
  // For the rest of the process: nothing is given back to the system.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  PlayVoice5s(state);
}
BENCHMARK(BM_PlayVoice5s_HeapKept)->Unit(benchmark::kMillisecond);

}  // namespace
