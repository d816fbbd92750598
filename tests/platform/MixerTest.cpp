#include "platform/Mixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using platform::Mixer;
using platform::NotifyPosition;
using platform::PcmFormat;
using platform::SoundVoice;
using platform::VoiceCaps;
using platform::WaitEvents;

constexpr PcmFormat kStereo48{2, 48000, 16};

// Writes bytes at offset through Lock/Unlock.
void Fill(SoundVoice& v, std::uint32_t offset, const void* bytes, std::uint32_t size) {
  SoundVoice::Region a, b;
  ASSERT_TRUE(v.Lock(offset, size, a, b));
  std::memcpy(a.data, bytes, a.size);
  if (b.size) std::memcpy(b.data, static_cast<const std::uint8_t*>(bytes) + a.size, b.size);
  ASSERT_TRUE(v.Unlock());
}

std::shared_ptr<SoundVoice> VoiceOf(Mixer& m, PcmFormat f, const std::vector<std::int16_t>& samples,
                                    VoiceCaps caps = {}) {
  auto v = m.CreateVoice(f, static_cast<std::uint32_t>(samples.size() * 2), caps);
  if (v) Fill(*v, 0, samples.data(), static_cast<std::uint32_t>(samples.size() * 2));
  return v;
}

std::vector<std::int16_t> Render(Mixer& m, int frames) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * m.Format().channels);
  m.Render(out.data(), frames);
  return out;
}

// The events signalled so far, as a bit mask, clearing them.
std::uint32_t Drain(WaitEvents& e) {
  std::uint32_t mask = 0;
  for (int i; (i = e.WaitAny(0)) >= 0;) mask |= 1u << i;
  return mask;
}

TEST(MixerTest, GainAndPanGiveTheDocumentedSamples) {
  struct Case {
    std::int32_t volume, pan;
    std::int16_t left, right;  // of a source frame (10000, -20000)
  };
  const Case cases[] = {
      {0, 0, 10000, -20000},       // unity passes samples unchanged
      {-600, 0, 5011, -10024},     // G = 32846
      {-2000, 0, 1000, -2001},     // G = 6554; the shift rounds down
      {0, 2000, 1000, -20000},     // pan right cuts the left side
      {0, -2000, 10000, -2001},    // pan left cuts the right side
      {-600, 1400, 1000, -10024},  // volume and pan add on the cut side
      {-10000, 0, 0, 0},           // silent
      {0, 10000, 0, -20000},       // full pan silences the other side
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
    Mixer m(kStereo48);
    VoiceCaps caps;
    caps.pan = true;
    auto v = VoiceOf(m, kStereo48, {10000, -20000, 10000, -20000}, caps);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->SetVolume(c.volume));
    ASSERT_TRUE(v->SetPan(c.pan));
    ASSERT_TRUE(v->Play(true));
    auto out = Render(m, 3);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(out[2 * k], c.left);
      EXPECT_EQ(out[2 * k + 1], c.right);
    }
  }
}

TEST(MixerTest, RefusesControlsOutsideTheirRangesOrCaps) {
  Mixer m(kStereo48);
  auto plain = m.CreateVoice(kStereo48, 16, {});
  VoiceCaps all;
  all.pan = all.frequency = true;
  auto full = m.CreateVoice(kStereo48, 16, all);
  ASSERT_TRUE(plain && full);
  EXPECT_FALSE(plain->SetVolume(1));
  EXPECT_FALSE(plain->SetVolume(-10001));
  EXPECT_FALSE(plain->SetPan(0));        // no pan control
  EXPECT_FALSE(plain->SetFrequency(0));  // no frequency control
  EXPECT_FALSE(full->SetPan(10001));
  EXPECT_FALSE(full->SetFrequency(99));
  EXPECT_FALSE(full->SetFrequency(200001));
  EXPECT_TRUE(full->SetFrequency(100));
  EXPECT_TRUE(full->SetFrequency(200000));
  EXPECT_EQ(full->GetFrequency(), 200000u);
  EXPECT_TRUE(full->SetFrequency(0));
  EXPECT_EQ(full->GetFrequency(), 48000u);  // 0 plays at the format's rate
  EXPECT_FALSE(plain->Set3DPosition({1, 2, 3}));

  // Formats and lengths.
  EXPECT_FALSE(m.CreateVoice({3, 48000, 16}, 16, {}));
  EXPECT_FALSE(m.CreateVoice({2, 48000, 12}, 16, {}));
  EXPECT_FALSE(m.CreateVoice({2, 0, 16}, 16, {}));
  EXPECT_FALSE(m.CreateVoice(kStereo48, 3, {}));
  EXPECT_FALSE(m.CreateVoice(kStereo48, platform::kMaxVoiceLength + 1, {}));
  EXPECT_TRUE(m.CreateVoice({1, 8000, 8}, 4, {}));
}

TEST(MixerTest, EightBitAndMonoSourcesWidenToBothSides) {
  Mixer m(kStereo48);
  auto mono8 = m.CreateVoice({1, 48000, 8}, 4, {});
  const std::uint8_t m8[4] = {200, 128, 0, 255};
  Fill(*mono8, 0, m8, 4);
  mono8->Play(true);
  auto out = Render(m, 4);
  const std::int16_t expect[8] = {18432, 18432, 0, 0, -32768, -32768, 32512, 32512};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expect[i]) << i;
  mono8->Stop();

  auto stereo8 = m.CreateVoice({2, 48000, 8}, 4, {});
  const std::uint8_t s8[4] = {129, 127, 138, 118};
  Fill(*stereo8, 0, s8, 4);
  stereo8->Play(true);
  out = Render(m, 2);
  EXPECT_EQ(out, (std::vector<std::int16_t>{256, -256, 2560, -2560}));
  stereo8->Stop();

  auto mono16 = VoiceOf(m, {1, 48000, 16}, {-7, 1234});
  mono16->Play(false);
  out = Render(m, 3);
  EXPECT_EQ(out, (std::vector<std::int16_t>{-7, -7, 1234, 1234, 0, 0}));  // a one-shot ends

  // A mono primary takes the mean of the two sides.
  Mixer mono(PcmFormat{1, 48000, 16});
  VoiceCaps caps;
  caps.pan = true;
  auto v = VoiceOf(mono, kStereo48, {1000, 3001}, caps);
  v->Play(true);
  EXPECT_EQ(Render(mono, 2), (std::vector<std::int16_t>{2000, 2000}));
}

// The resampler as documented, frame by frame.
std::vector<std::int16_t> ReferenceResample(const std::vector<std::int16_t>& src, int srcRate,
                                            int outRate, int outFrames, bool loop) {
  const std::uint32_t frames = static_cast<std::uint32_t>(src.size() / 2);
  const std::uint64_t step = (std::uint64_t(srcRate) << 32) / outRate;
  std::vector<std::int16_t> out(2 * outFrames, 0);
  std::uint64_t p = 0;
  for (int k = 0; k < outFrames; ++k) {
    const std::uint32_t i = static_cast<std::uint32_t>(p >> 32);
    if (i >= frames) break;
    const std::uint32_t next = i + 1 < frames ? i + 1 : (loop ? 0 : i);
    const std::int32_t w = static_cast<std::int32_t>((p >> 18) & 0x3FFF);
    for (int c = 0; c < 2; ++c) {
      const std::int32_t s0 = src[2 * i + c], s1 = src[2 * next + c];
      out[2 * k + c] = static_cast<std::int16_t>(s0 + (((s1 - s0) * w) >> 14));
    }
    p += step;
    if (loop && (p >> 32) >= frames) p -= std::uint64_t(frames) << 32;
  }
  return out;
}

TEST(MixerTest, ResamplesLinearlyAndKeepsTheCursorExact) {
  for (int rate : {22050, 44100, 48000 * 3 / 2})
    for (bool loop : {true, false})
      for (bool wide : {true, false}) {
        platform::SetWideMixing(wide);
        SCOPED_TRACE(testing::Message()
                     << rate << (loop ? " looping" : " once") << (wide ? " wide" : ""));
        // A jagged source, so any slip of one frame shows.
        std::vector<std::int16_t> src;
        for (int i = 0; i < 997; ++i) {
          src.push_back(static_cast<std::int16_t>((i * 7919) % 60000 - 30000));
          src.push_back(static_cast<std::int16_t>((i * 104729) % 50000 - 25000));
        }
        Mixer m(kStereo48);
        auto v = VoiceOf(m, {2, rate, 16}, src);
        ASSERT_TRUE(v->Play(loop));
        // Odd render sizes cross the internal chunks and the ring's end.
        const int total = 5000;
        std::vector<std::int16_t> out;
        for (int n : {1, 999, 1024, 1500, 1476}) {
          auto part = Render(m, n);
          out.insert(out.end(), part.begin(), part.end());
        }
        EXPECT_EQ(out, ReferenceResample(src, rate, 48000, total, loop));
        const std::uint64_t step = (std::uint64_t(rate) << 32) / 48000;
        const std::uint64_t consumed = (std::uint64_t(total) * step) >> 32;
        if (loop) {
          EXPECT_EQ(v->GetPosition(), (consumed % 997) * 4);
        } else {
          EXPECT_FALSE(v->IsPlaying());
          EXPECT_EQ(v->GetPosition(), 0u);
        }
      }
  platform::SetWideMixing(true);
}

TEST(MixerTest, FrequencyOverridesTheFormatRate) {
  Mixer m(kStereo48);
  VoiceCaps caps;
  caps.frequency = true;
  auto v = m.CreateVoice(kStereo48, 400, caps);
  ASSERT_TRUE(v->SetFrequency(24000));
  v->Play(true);
  Render(m, 40);
  EXPECT_EQ(v->GetPosition(), 20u * 4);
}

TEST(MixerTest, SumsSaturateAndMasterVolumeApplies) {
  Mixer m(kStereo48);
  auto a = VoiceOf(m, kStereo48, {30000, -30000});
  auto b = VoiceOf(m, kStereo48, {30000, -30000});
  auto c = VoiceOf(m, kStereo48, {-25000, 25000});
  a->Play(true);
  b->Play(true);
  EXPECT_EQ(Render(m, 1), (std::vector<std::int16_t>{32767, -32768}));
  c->Play(true);  // the sum comes back inside the range
  EXPECT_EQ(Render(m, 1), (std::vector<std::int16_t>{32767, -32768}));
  ASSERT_TRUE(m.SetVolume(-2000));  // the master gain works on the int32 sum
  EXPECT_EQ(Render(m, 1), (std::vector<std::int16_t>{3500, -3501}));
}

TEST(MixerTest, ThreeDimensionalGainAndPan) {
  struct Case {
    platform::Vector3 at;
    std::int16_t left, right;  // of a source frame (16384, 16384)
  };
  const Case cases[] = {
      {{0, 0, 0}, 16384, 16384},     // at the listener
      {{0, 0, 0.5f}, 16384, 16384},  // inside the unit distance
      {{0, 0, 2}, 8192, 8192},       // 1 / distance
      {{0, 0, -4}, 4096, 4096},      // behind: no pan
      {{3, 0, 0}, 1727, 5461},       // right: pan 1000, d = 1/3
      {{-3, 0, 0}, 5461, 1727},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << "," << c.at.z);
    Mixer m(kStereo48);
    VoiceCaps caps;
    caps.position3D = true;
    auto v = VoiceOf(m, kStereo48, {16384, 16384}, caps);
    ASSERT_TRUE(v->Set3DPosition(c.at));
    // The all-zero orientation is refused and changes nothing.
    EXPECT_FALSE(m.SetListenerOrientation({0, 0, 0}, {0, 0, 0}));
    EXPECT_FALSE(m.SetListenerOrientation({0, 0, 1}, {0, 0, 2}));
    v->Play(true);
    EXPECT_EQ(Render(m, 1), (std::vector<std::int16_t>{c.left, c.right}));
  }
  // Moving the listener moves the sound: now it is 3 to the listener's left.
  Mixer m(kStereo48);
  VoiceCaps caps;
  caps.position3D = true;
  auto v = VoiceOf(m, kStereo48, {16384, 16384}, caps);
  v->Set3DPosition({0, 0, 0});
  m.SetListenerPosition({3, 0, 0});
  v->Play(true);
  EXPECT_EQ(Render(m, 1), (std::vector<std::int16_t>{5461, 1727}));
  // Turned to face it, the listener hears it in front.
  ASSERT_TRUE(m.SetListenerOrientation({-1, 0, 0}, {0, 1, 0}));
  EXPECT_EQ(Render(m, 1), (std::vector<std::int16_t>{5461, 5461}));
}

TEST(MixerTest, LockGivesOneOrTwoRegionsAndUnlockCommits) {
  Mixer m(kStereo48);
  auto v = m.CreateVoice(kStereo48, 16, {});
  SoundVoice::Region a, b;
  struct Case {
    std::uint32_t offset, size;
    bool ok;
    std::uint32_t first, second;
  };
  const Case cases[] = {
      {0, 16, true, 16, 0}, {4, 8, true, 8, 0},   {12, 8, true, 4, 4}, {15, 16, true, 1, 15},
      {16, 1, false, 0, 0}, {0, 17, false, 0, 0}, {0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
    EXPECT_EQ(v->Lock(c.offset, c.size, a, b), c.ok);
    EXPECT_EQ(a.size, c.first);
    EXPECT_EQ(b.size, c.second);
    if (c.ok) {
      EXPECT_TRUE(v->Unlock());
    }
  }
  EXPECT_FALSE(v->Unlock());  // nothing locked

  // The regions hold the current bytes; only one lock at a time.
  const std::int16_t frames[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Fill(*v, 0, frames, 16);
  ASSERT_TRUE(v->Lock(12, 8, a, b));
  SoundVoice::Region c, d;
  EXPECT_FALSE(v->Lock(0, 4, c, d));
  std::int16_t seen[2];
  std::memcpy(seen, b.data, 4);
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 2);
  const std::int16_t nine = 9;
  std::memcpy(a.data, &nine, 2);  // frame 3 left
  // Render before Unlock still sees the old bytes.
  v->SetPosition(12);
  v->Play(false);
  EXPECT_EQ(Render(m, 1), (std::vector<std::int16_t>{7, 8}));
  ASSERT_TRUE(v->Unlock());
  v->SetPosition(12);
  v->Play(false);
  EXPECT_EQ(Render(m, 1), (std::vector<std::int16_t>{9, 8}));
}

TEST(MixerTest, CursorIsFrameAlignedAndBelowLength) {
  Mixer m(kStereo48);
  // 10 bytes hold two whole stereo frames; the tail is never played.
  auto v = m.CreateVoice(kStereo48, 10, {});
  EXPECT_FALSE(v->SetPosition(10));
  EXPECT_FALSE(v->SetPosition(8));  // inside the partial frame
  EXPECT_TRUE(v->SetPosition(7));
  EXPECT_EQ(v->GetPosition(), 4u);
  v->Play(true);
  for (int k = 0; k < 5; ++k) {
    Render(m, 1);
    EXPECT_EQ(v->GetPosition(), k % 2 == 0 ? 0u : 4u);
  }
}

class MixerNotifyTest : public testing::Test {
 protected:
  // A 400-byte stereo ring (100 frames) with stop = event 0 and the four
  // quarters' starts = events 1..4, as a sound stream sets them.
  void SetUp() override {
    VoiceCaps caps;
    caps.notify = true;
    voice = m.CreateVoice(kStereo48, 400, caps);
    events = std::make_shared<WaitEvents>(5);
    ASSERT_TRUE(voice->SetNotifications(
        events, {{platform::kNotifyStop, 0}, {0, 1}, {100, 2}, {200, 3}, {300, 4}}));
  }
  Mixer m{kStereo48};
  std::shared_ptr<SoundVoice> voice;
  std::shared_ptr<WaitEvents> events;
};

TEST_F(MixerNotifyTest, OffsetsInTheHalfOpenRangeMovedAreSignalled) {
  ASSERT_TRUE(voice->Play(true));
  struct Step {
    int frames;
    std::uint32_t mask;
  };
  const Step steps[] = {
      {1, 1u << 1},                 // starting at 0 signals offset 0
      {24, 0},                      // [4, 100) stops short of 100
      {1, 1u << 2},                 // [100, 104)
      {50, (1u << 3) | (1u << 4)},  // [104, 304) passes 200 and 300
      {24, 0},                      // [304, 400), back at 0
      {1, 1u << 1},                 // the wrap's 0 again
      {100, 0x1Eu},                 // a whole turn passes every offset
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    Render(m, s.frames);
    EXPECT_EQ(Drain(*events), s.mask);
  }
}

TEST_F(MixerNotifyTest, StopIsSignalledOnEveryChangeToStoppedOnly) {
  EXPECT_TRUE(voice->Stop());  // already stopped: nothing
  EXPECT_EQ(Drain(*events), 0u);
  voice->Play(true);
  Render(m, 10);
  Drain(*events);
  EXPECT_TRUE(voice->Stop());
  EXPECT_EQ(Drain(*events), 1u);
  EXPECT_EQ(voice->GetPosition(), 40u);  // Stop keeps the cursor
  EXPECT_TRUE(voice->Stop());
  EXPECT_EQ(Drain(*events), 0u);

  // A one-shot signals the offsets to its end, then stops at 0.
  voice->SetPosition(280);
  voice->Play(false);
  Render(m, 40);
  EXPECT_EQ(Drain(*events), 1u | (1u << 4));
  EXPECT_FALSE(voice->IsPlaying());
  EXPECT_EQ(voice->GetPosition(), 0u);

  // A lost buffer stops too, refuses to play and to lock until restored.
  voice->Play(true);
  voice->MakeLostForTesting();
  EXPECT_EQ(Drain(*events) & 1u, 1u);
  EXPECT_TRUE(voice->IsLost());
  EXPECT_FALSE(voice->Play(true));
  SoundVoice::Region a, b;
  EXPECT_FALSE(voice->Lock(0, 4, a, b));
  EXPECT_TRUE(voice->Restore());
  EXPECT_TRUE(voice->Play(true));
  // Notifications cannot change while it plays.
  EXPECT_FALSE(voice->SetNotifications(events, {}));
}

TEST_F(MixerNotifyTest, RefusesBadNotificationPositions) {
  EXPECT_FALSE(voice->SetNotifications(events, {{400, 1}}));
  EXPECT_FALSE(voice->SetNotifications(events, {{0, 5}}));
  EXPECT_FALSE(voice->SetNotifications(nullptr, {}));
}

TEST(MixerTest, DuplicateSharesTheBytesAndKeepsItsOwnState) {
  Mixer m(kStereo48);
  VoiceCaps caps;
  caps.pan = true;
  auto v = VoiceOf(m, kStereo48, {100, 200, 300, 400}, caps);
  v->SetVolume(-2000);
  auto d = v->Duplicate();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->GetVolume(), -2000);
  EXPECT_TRUE(d->SetVolume(0));
  EXPECT_EQ(v->GetVolume(), -2000);
  d->SetPosition(4);
  d->Play(true);
  EXPECT_EQ(Render(m, 1), (std::vector<std::int16_t>{300, 400}));
  EXPECT_EQ(v->GetPosition(), 0u);  // the original's cursor stays
  const std::int16_t changed[2] = {-5, -6};
  Fill(*v, 0, changed, 4);  // a write to the original shows in the duplicate
  EXPECT_EQ(Render(m, 1), (std::vector<std::int16_t>{-5, -6}));
  v.reset();  // the bytes outlive the original
  EXPECT_EQ(Render(m, 1), (std::vector<std::int16_t>{300, 400}));
}

// A buffer made over filled bytes must sound like one whose ring was
// written through Lock/Unlock: the same ring, cursor and wrap, in every
// source format, resampled, with the bytes past its length never heard.
TEST(MixerTest, VoiceOverFilledBytesPlaysAsAWrittenOne) {
  const PcmFormat formats[] = {{2, 44100, 16}, {1, 22050, 16}, {2, 32000, 8}, {1, 48000, 8}};
  for (const PcmFormat& f : formats) {
    SCOPED_TRACE(testing::Message() << f.channels << " ch " << f.rate << " Hz " << f.bits);
    // Not a whole number of frames: the partial one is never played.
    const std::uint32_t length = 997 * static_cast<std::uint32_t>(f.BlockAlign()) + 1;
    std::vector<std::uint8_t> bytes(length);
    unsigned seed = 7;
    for (auto& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    VoiceCaps caps;
    caps.pan = true;
    caps.frequency = true;

    Mixer written(kStereo48), adopted(kStereo48);
    auto a = written.CreateVoice(f, length, caps);
    ASSERT_TRUE(a);
    Fill(*a, 0, bytes.data(), length);
    // A longer block, its tail loud, so that a read past the length shows.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[length + 64]);
    std::memcpy(block.get(), bytes.data(), length);
    std::memset(block.get() + length, 0x7F, 64);
    auto b = adopted.CreateVoice(f, std::move(block), length, caps);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Length(), length);
    EXPECT_EQ(b->Format(), f);
    EXPECT_EQ(b->Caps().pan, true);
    EXPECT_FALSE(b->IsPlaying());

    for (auto& v : {a, b}) {
      v->SetVolume(-600);
      v->SetPan(-1500);
      v->SetPosition(40 * static_cast<std::uint32_t>(f.BlockAlign()));
      v->Play(true);
    }
    const auto heard = Render(adopted, 3000);
    EXPECT_EQ(heard, Render(written, 3000));
    EXPECT_EQ(b->GetPosition(), a->GetPosition());
    EXPECT_NE(heard, std::vector<std::int16_t>(heard.size(), 0));

    // Its bytes are the ring: Lock reads them, Unlock changes them, and a
    // duplicate shares them.
    SoundVoice::Region r1, r2;
    ASSERT_TRUE(b->Lock(0, 4, r1, r2));
    EXPECT_EQ(std::memcmp(r1.data, bytes.data(), 4), 0);
    std::memset(r1.data, 0, 4);
    ASSERT_TRUE(b->Unlock());
    ASSERT_TRUE(a->Lock(0, 4, r1, r2));
    std::memset(r1.data, 0, 4);
    ASSERT_TRUE(a->Unlock());
    auto copy = b->Duplicate();
    ASSERT_TRUE(copy);
    b->Stop();
    a->Stop();
    a->SetPosition(0);
    a->Play(false);
    copy->Play(false);
    EXPECT_EQ(Render(adopted, 1200), Render(written, 1200));
  }

  // Refused as the cleared form is, and for no bytes at all.
  Mixer m(kStereo48);
  auto block = [] { return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[16]()); };
  EXPECT_FALSE(m.CreateVoice(kStereo48, nullptr, 16, {}));
  EXPECT_FALSE(m.CreateVoice(kStereo48, block(), 3, {}));
  EXPECT_FALSE(m.CreateVoice({3, 48000, 16}, block(), 16, {}));
  EXPECT_FALSE(m.CreateVoice({2, 48000, 12}, block(), 16, {}));
  EXPECT_FALSE(m.CreateVoice(kStereo48, block(), platform::kMaxVoiceLength + 1, {}));
  EXPECT_EQ(m.VoiceCount(), 0);
  EXPECT_TRUE(m.CreateVoice({1, 8000, 8}, block(), 4, {}));
}

TEST(MixerTest, VoicesOutliveTheirMixer) {
  auto m = std::make_unique<Mixer>(kStereo48);
  auto v = m->CreateVoice(kStereo48, 16, {});
  m.reset();
  EXPECT_TRUE(v->Play(true));
  EXPECT_TRUE(v->Stop());
}

TEST(MixerTest, StreamVoiceCountsTheFramesTheMixerTakes) {
  Mixer m(kStereo48);
  auto s = m.CreateStreamVoice(4);
  ASSERT_TRUE(s);
  const std::int16_t six[12] = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6};
  EXPECT_EQ(s->Write(six, 6), 4);  // room for four
  EXPECT_EQ(s->FreeFrames(), 0);
  EXPECT_EQ(Render(m, 2), (std::vector<std::int16_t>{0, 0, 0, 0}));  // stopped
  EXPECT_EQ(s->ConsumedFrames(), 0u);
  s->Play();
  EXPECT_EQ(Render(m, 3), (std::vector<std::int16_t>{1, -1, 2, -2, 3, -3}));
  EXPECT_EQ(s->Write(six + 8, 2), 2);  // wraps in the ring
  // Underrun: silence, not counted.
  EXPECT_EQ(Render(m, 4), (std::vector<std::int16_t>{4, -4, 5, -5, 6, -6, 0, 0}));
  EXPECT_EQ(s->ConsumedFrames(), 6u);
  EXPECT_EQ(s->Write(six, 2), 2);
  s->Clear();
  EXPECT_EQ(s->QueuedFrames(), 0);
  s->SetVolume(-2000);
  s->Write(six + 4, 1);
  EXPECT_EQ(Render(m, 1),
            (std::vector<std::int16_t>{0, -1}));  // (3 * 6554) >> 16, (-3 * 6554) >> 16
  EXPECT_EQ(s->ConsumedFrames(), 7u);
  // A primary of another format leaves the voice waiting.
  m.SetFormat({2, 44100, 16});
  s->Write(six, 1);
  EXPECT_EQ(Render(m, 1), (std::vector<std::int16_t>{0, 0}));
  EXPECT_EQ(s->QueuedFrames(), 1);
  EXPECT_FALSE(m.CreateStreamVoice(0));
}

}  // namespace
