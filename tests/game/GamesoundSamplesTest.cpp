// What the sound manager's music sounds like, sample by sample: the bare
// decode of each track times the mixer's documented gain for its level,
// and during a cross-fade the saturated sum of both tracks, tick by tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/Gamesound.h"
#include "support/SoundManFixture.h"

namespace {

using testsound::DocumentedGain;
using testsound::kSecondFrames;
using testsound::kTickFrames;
using testsound::Saturated;
using testsound::Scaled;
using testsound::SoundMan;

// Counts the samples of heard that differ from expected, reporting the first.
int Mismatches(const std::vector<std::int16_t>& heard, const std::vector<std::int16_t>& expected,
               const char* what) {
  int wrong = 0;
  for (std::size_t i = 0; i < std::min(heard.size(), expected.size()); ++i) {
    if (heard[i] != expected[i] && wrong++ == 0)
      ADD_FAILURE() << what << ": sample " << i << " is " << heard[i] << ", not " << expected[i];
  }
  EXPECT_EQ(heard.size(), expected.size()) << what;
  return wrong;
}

TEST_F(SoundMan, ATrackSoundsAsItsDecodeAtTheGainOfItsLevel) {
  const std::vector<std::int16_t>& decode = files_->tracks.at(1);
  for (int level : {60, 100, 23}) {
    SCOPED_TRACE(level);
    unit.Reset();
    unit.SetBgmVolume(level);
    ASSERT_TRUE(unit.PlayBgm(0, 1, false, false));
    // Three seconds: the first two quarters, then refills on the event thread.
    const std::vector<std::int16_t> heard = Render(3 * kSecondFrames);
    const std::int32_t gain = DocumentedGain(VolumeToAttenuation(level));
    std::vector<std::int16_t> expected(heard.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      expected[i] = Saturated(Scaled(decode[i], gain));
    EXPECT_EQ(Mismatches(heard, expected, "track 1"), 0);
  }
}

TEST_F(SoundMan, ACrossFadeSoundsAsTheSaturatedSumOfBothTracksTickByTick) {
  const std::vector<std::int16_t>& oldTrack = files_->tracks.at(3);
  const std::vector<std::int16_t>& newTrack = files_->tracks.at(5);
  unit.SetBgmVolume(100);
  ASSERT_TRUE(unit.PlayBgm(0, 3, false, false));
  const std::size_t lead = kSecondFrames / 2;
  Render(static_cast<int>(lead));
  ASSERT_TRUE(unit.PlayBgm(0, 5, false, true));

  std::vector<std::int16_t> heard, expected;
  std::size_t oldAt = lead * 2, newAt = 0;  // in samples
  int saturated = 0;
  // The tick of the change itself, then one fade step per tick until the
  // old track is gone, then the new one alone.
  for (int tick = 0; tick <= 55; ++tick) {
    if (tick > 0) unit.UpdateFade(1);
    const int fade = std::max(100 - 2 * tick, 0);
    EXPECT_EQ(Fading(0) != nullptr, fade > 0) << tick;
    const std::int32_t oldGain = DocumentedGain(VolumeToAttenuation(fade));
    const std::int32_t newGain = DocumentedGain(VolumeToAttenuation(100));
    const std::vector<std::int16_t> part = Render(kTickFrames);
    heard.insert(heard.end(), part.begin(), part.end());
    for (std::size_t i = 0; i < part.size(); ++i) {
      const std::int32_t sum = (fade > 0 ? Scaled(oldTrack[oldAt + i], oldGain) : 0) +
                               Scaled(newTrack[newAt + i], newGain);
      saturated += sum > 32767 || sum < -32768;
      expected.push_back(Saturated(sum));
    }
    oldAt += part.size();
    newAt += part.size();
  }
  EXPECT_EQ(Mismatches(heard, expected, "cross-fade"), 0);
  EXPECT_GT(saturated, 0);  // the loud tracks meet above full scale
}

}  // namespace
