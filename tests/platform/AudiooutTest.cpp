/*
 * Plays known tones through three kinds of output: a manual one that the test advances by a number
 * of frames, SDL's disk driver, whose file is read back, and SDL's dummy driver. ToneVoice puts
 * the samples into a voice of the output's own mixer; the voice and the output are started
 * separately, and sound moves only when both run. ScopedEnv sets the driver variables before an
 * output is opened, and WaitUntil polls for playback that runs in its own time.
 */
#include "platform/Audioout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/Tempfolder.h"

namespace {

using platform::PcmFormat;

constexpr PcmFormat kStereo48{2, 48000, 16};

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  // The old value is copied before setenv, which may invalidate getenv's pointer; had_ tells an
  // unset variable from an empty one.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

std::shared_ptr<platform::SoundVoice> ToneVoice(platform::Mixer& m, PcmFormat f,
                                                std::vector<std::int16_t>& tone, int frames) {
  tone.clear();
  for (int i = 0; i < frames * f.channels; ++i) {
    // The shift leaves 15 bits, and the remainder plus 100 gives 100 to 20099: within 16 bits and
    // never zero, which lets the disk test find where the tone begins.
    tone.push_back(static_cast<std::int16_t>(((i * 2654435761u) >> 17) % 20000 + 100));
  }
  auto v = m.CreateVoice(f, static_cast<std::uint32_t>(tone.size() * 2), {});
  platform::SoundVoice::Region a, b;
  if (!v || !v->Lock(0, v->Length(), a, b)) return nullptr;
  std::memcpy(a.data, tone.data(), a.size);
  v->Unlock();
  return v;
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    // Giving up after 20 seconds turns a stalled device into a failed check instead of a hung run.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(ManualAudioOutputTest, AdvanceRendersExactlyWhilePlaying) {
  auto out = platform::OpenManualAudioOutput(kStereo48);
  ASSERT_TRUE(out);
  EXPECT_EQ(platform::ActiveAudioOutput(), out.get());
  std::vector<std::int16_t> tone;
  auto v = ToneVoice(out->GetMixer(), kStereo48, tone, 10);
  v->Play(false);
  EXPECT_TRUE(out->Advance(4).empty());  // a stopped output pulls nothing
  EXPECT_EQ(v->GetPosition(), 0u);
  ASSERT_TRUE(out->Play());
  auto first = out->Advance(4);
  // Four stereo frames are 8 samples, or 16 bytes, and GetPosition counts bytes.
  EXPECT_EQ(first, std::vector<std::int16_t>(tone.begin(), tone.begin() + 8));
  EXPECT_EQ(v->GetPosition(), 16u);
  EXPECT_EQ(out->RenderedFrames(), 4u);
  EXPECT_TRUE(out->SetFormat({1, 22050, 8}));
  EXPECT_EQ(out->Advance(3).size(), 3u);  // mono now
  EXPECT_FALSE(out->SetFormat({0, 22050, 8}));
  EXPECT_EQ(out->Format(), (PcmFormat{1, 22050, 8}));
  out.reset();
  EXPECT_EQ(platform::ActiveAudioOutput(), nullptr);
}

TEST(ManualAudioOutputTest, OpensFailOnRequestAndTheEnvironmentPicksTheBackend) {
  // The two failures are shared by both open functions, so the third open succeeds.
  platform::FailAudioOpensForTesting(2);
  EXPECT_FALSE(platform::OpenManualAudioOutput(kStereo48));
  EXPECT_FALSE(platform::OpenAudioOutput(kStereo48));
  EXPECT_TRUE(platform::OpenManualAudioOutput(kStereo48));
  ScopedEnv headless("VN_AUDIO_BACKEND", "headless");
  auto out = platform::OpenAudioOutput(kStereo48);
  EXPECT_TRUE(dynamic_cast<platform::ManualAudioOutput*>(out.get()));
}

TEST(SdlAudioOutputTest, AToneReachesTheDiskDriverInOrder) {
  testsupport::Tempfolder dir;
  const std::string file = dir.path() + "/out.raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv path("SDL_DISKAUDIOFILE", file);
  auto out = platform::OpenSdlAudioOutput(kStereo48);
  ASSERT_TRUE(out) << "the SDL disk audio driver did not open";
  std::vector<std::int16_t> tone;
  auto v = ToneVoice(out->GetMixer(), kStereo48, tone, 2400);
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->Play(false));
  ASSERT_TRUE(out->Play());
  EXPECT_TRUE(out->IsPlaying());
  ASSERT_TRUE(WaitUntil([&] { return !v->IsPlaying(); }));
  // A few more device periods, so the tone's last samples reach the file.
  const auto size = [&] {
    std::error_code ec;
    return std::filesystem::file_size(file, ec);
  };
  const auto reached = size();
  ASSERT_TRUE(WaitUntil([&] { return size() >= reached + 3 * 4096; }));
  // The output is closed before the file is read, so no further writes can change it.
  out.reset();

  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  std::size_t start = 0;
  while (start < samples.size() && samples[start] == 0) ++start;
  ASSERT_LE(start + tone.size(), samples.size());
  // start counts samples, so an odd value would mean that left and right had changed places.
  EXPECT_EQ(start % 2, 0u);  // whole frames
  EXPECT_TRUE(std::equal(tone.begin(), tone.end(), samples.begin() + static_cast<long>(start)));
  EXPECT_EQ(samples[start + tone.size()], 0);
}

TEST(SdlAudioOutputTest, ReopensAtAnotherFormatAndPausesOnStop) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  auto out = platform::OpenSdlAudioOutput(kStereo48);
  ASSERT_TRUE(out);
  const PcmFormat mono8{1, 22050, 8};
  ASSERT_TRUE(out->SetFormat(mono8));
  EXPECT_EQ(out->Format(), mono8);
  std::vector<std::int16_t> tone;
  auto v = ToneVoice(out->GetMixer(), mono8, tone, 441);
  v->Play(false);
  EXPECT_FALSE(out->IsPlaying());
  // The voice holds 441 * 2 = 882 bytes, which at 8 bits mono and 22050 Hz last 40 ms, so 50 ms
  // would give a running output time to get through them.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(v->IsPlaying());  // paused: nothing was pulled
  ASSERT_TRUE(out->Play());
  EXPECT_TRUE(WaitUntil([&] { return !v->IsPlaying(); }));
  EXPECT_TRUE(out->Stop());
  EXPECT_FALSE(out->IsPlaying());
  EXPECT_FALSE(out->SetFormat({2, 48000, 12}));
}

}  // namespace
