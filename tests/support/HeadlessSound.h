// A sound device on the headless backend, set to the game's format (48,000
// Hz, 16-bit stereo, 3D), with its manual clock: Play renders a number of
// frames in steps and lets the given buffers' threads serve the events each
// step caused, so that refills and notifications happen at exact points.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "devices/Ludsound.h"
#include "platform/Audioout.h"
#include "platform/Backend.h"
#include "platform/Component.h"
#include "support/FakePcmStream.h"

namespace testsound {

class HeadlessSound : public testing::Test {
 protected:
  void SetUp() override {
    platform::SelectBackends(platform::BackendKind::Headless);
    sound = std::make_unique<DirectX::TDSound>(&window);
    sound->SetSamplesPerSec(48000);
    sound->SetChannels(2);
    sound->SetBitsPerSample(16);
    sound->SetUse3D(true);
    sound->SetEnabled(true);
    ASSERT_TRUE(sound->GetEnabled());
    ASSERT_NE(Clock(), nullptr);
  }
  void TearDown() override { sound.reset(); }

  platform::ManualAudioOutput* Clock() {
    return dynamic_cast<platform::ManualAudioOutput*>(sound->GetOutput());
  }

  // Renders frames frames, step at a time; after each step every buffer in
  // serve has answered its events.
  std::vector<std::int16_t> Play(int frames,
                                 std::initializer_list<DirectX::TCustomDSoundBuffer*> serve,
                                 int step = 4800) {
    std::vector<std::int16_t> out;
    for (int done = 0; done < frames;) {
      const int n = std::min(step, frames - done);
      std::vector<std::int16_t> part = Clock()->Advance(n);
      out.insert(out.end(), part.begin(), part.end());
      for (DirectX::TCustomDSoundBuffer* b : serve) EXPECT_TRUE(b->WaitIdleForTesting());
      done += n;
    }
    return out;
  }

  // The fake decoder's frame behind each stereo frame heard (-1: silence).
  static std::vector<std::int64_t> Frames(const std::vector<std::int16_t>& out) {
    std::vector<std::int64_t> f(out.size() / 2);
    for (std::size_t i = 0; i < f.size(); ++i)
      f[i] = FakePcmStream::FrameOf(out[2 * i], out[2 * i + 1]);
    return f;
  }

  TComponent window{nullptr};
  std::unique_ptr<DirectX::TDSound> sound;
};

}  // namespace testsound
