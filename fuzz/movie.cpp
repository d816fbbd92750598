// Arbitrary bytes as a movie, read from memory through the same whitelists
// as a file: it opens or it does not, and an open one hands out at most 300
// frames (with one seek back on the way) and ends, within bounds, without a
// hang. An even-sized input runs with the clock unbound; an odd-sized one
// plays on a manual-clock mixer and a hand-moved tick count, so that the
// sound goes through the voice and the clock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "fuzz/support/FuzzInput.h"
#include "platform/Audioout.h"
#include "platform/Moviedec.h"
#include "platform/Tickcount.h"

using fuzzsupport::Check;
using platform::MovieResult;

namespace {

constexpr int kMaxFrames = 300;
constexpr auto kWait = std::chrono::seconds(5);

std::atomic<std::uint32_t> g_ticks{0};
std::uint32_t HandTicks() {
  return g_ticks.load();
}

void CheckSample(const platform::MovieStream& s) {
  const std::uint8_t* p = s.SamplePixels();
  Check(p != nullptr && s.SamplePitch() >= s.Width() * platform::MovieBytesPerPixel(s.Format()));
  // Touch the first and the last byte, so the sanitizer sees any short buffer.
  volatile std::uint8_t first = p[0];
  volatile std::uint8_t last =
      p[static_cast<std::size_t>(s.SamplePitch()) * (s.Height() - 1) +
        static_cast<std::size_t>(s.Width()) * platform::MovieBytesPerPixel(s.Format()) - 1];
  (void)first;
  (void)last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    platform::QuietMovieLogForTesting();
    platform::SetTickCountSource(&HandTicks);
    return true;
  }();
  (void)once;
  const bool played = size % 2 == 1;
  std::unique_ptr<platform::ManualAudioOutput> out;
  if (played) {
    out = platform::OpenManualAudioOutput({2, 48000, 16});
    out->Play();
  }
  platform::MovieOptions options;
  options.unboundClock = !played;
  options.maxSide = 1024;
  options.format =
      size % 4 < 2 ? platform::MoviePixelFormat::Bgr0 : platform::MoviePixelFormat::Bgr24;
  auto s = platform::MovieStream::OpenMemory({data, size}, options);
  if (!s) return 0;
  Check(platform::MovieSizeAllowed(s->Width(), s->Height(), options.maxSide));
  s->Run();
  bool seeked = false;
  for (int frames = 0, polls = 0; frames < kMaxFrames && polls < 4 * kMaxFrames; ++polls) {
    MovieResult r;
    if (played) {
      out->Advance(1600);
      g_ticks += 33;
      s->WaitCaughtUpForTesting(kWait);
      r = s->Update();
    } else {
      r = s->Update(true, kWait);
    }
    if (r == MovieResult::Ready) {
      CheckSample(*s);
      ++frames;
    }
    if (r == MovieResult::End || r == MovieResult::Error ||
        (r == MovieResult::Pending && !played) || frames == kMaxFrames / 2) {
      if (seeked) break;
      seeked = true;
      s->Seek(platform::kMovieTimePerSecond / 2);
      if (s->Update(true, kWait) == MovieResult::Ready) CheckSample(*s);
    }
  }
  s->Close();
  return 0;
}
