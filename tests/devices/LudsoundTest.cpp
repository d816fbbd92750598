// g++ 12 sees an overflow in vector::insert of a four-byte tag that cannot
// happen (a known false alarm of its string-operation checks once inlined).
#pragma GCC diagnostic ignored "-Wstringop-overflow"

#include "devices/Ludsound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Rvstream.h"
#include "support/AdpFile.h"
#include "support/FakePcmStream.h"
#include "support/HeadlessSound.h"
#include "support/Mp3Maker.h"
#include "support/OggMaker.h"
#include "support/RiffWriter.h"

namespace {

using namespace DirectX;
using testsound::FakePcmSpec;
using testsound::FakePcmStream;

// Fixture for the device and buffer tests. The base class supplies the device (sound), its window,
// the clock and Play, which returns the mixed output as interleaved 16-bit samples. The expected
// vectors therefore hold two numbers per stereo frame.
class SoundDeviceTest : public testsound::HeadlessSound {
 protected:
  // A one-shot buffer holding the frames given (device format).
  TDSoundBuffer* BufferOf(const std::vector<std::int16_t>& samples) {
    // Lengths are in bytes, so two samples (one stereo frame) ask for 4. The buffer belongs to the
    // device's list, and a test need not delete it. A refused size comes back as null, and the
    // caller has to expect that.
    auto* b = sound->CreateBuffer(static_cast<std::uint32_t>(samples.size() * 2));
    if (b) b->WriteBuffer(0, reinterpret_cast<const std::uint8_t*>(samples.data()), b->GetLength());
    return b;
  }
};

// Bad values are dropped silently: the setters report nothing, so each write is checked by reading
// the property back. The first part does this on a device that was never enabled, the table on
// buffers.
TEST_F(SoundDeviceTest, PropertyWritesOutsideTheirValuesOrOnACreatedBufferAreIgnored) {
  TDSound device(&window);
  device.SetChannels(3);
  device.SetBitsPerSample(12);
  device.SetSamplesPerSec(0);
  EXPECT_EQ(device.GetChannels(), 2);
  EXPECT_EQ(device.GetBitsPerSample(), 16);
  EXPECT_EQ(device.GetSamplesPerSec(), 44100u);

  struct Case {
    const char* what;
    // One write serves both halves of a case by asking IsCreated. For channels it tries the
    // invalid 3 on a new buffer and the valid 2 on a created one, so the second refusal can only
    // come from the buffer being created.
    std::function<void(TDSoundBuffer&)> write;
    std::function<std::uint32_t(TDSoundBuffer&)> read;
    std::uint32_t before, after;  // read back on a new buffer, then on a created one
  };
  const Case cases[] = {
      {"channels 3 / 2", [](TDSoundBuffer& b) { b.SetChannels(b.IsCreated() ? 2 : 3); },
       [](TDSoundBuffer& b) { return b.GetChannels(); }, 2, 1},
      {"bits 12 / 16", [](TDSoundBuffer& b) { b.SetBitsPerSample(b.IsCreated() ? 16 : 12); },
       [](TDSoundBuffer& b) { return b.GetBitsPerSample(); }, 16, 8},
      {"rate 0 / 48000", [](TDSoundBuffer& b) { b.SetSamplesPerSec(b.IsCreated() ? 48000 : 0); },
       [](TDSoundBuffer& b) { return b.GetSamplesPerSec(); }, 44100, 22050},
      {"length 3 / 200", [](TDSoundBuffer& b) { b.SetLength(b.IsCreated() ? 200 : 3); },
       [](TDSoundBuffer& b) { return b.GetLength(); }, 0, 100},
      {"length 2^28", [](TDSoundBuffer& b) { b.SetLength(1u << 28); },
       [](TDSoundBuffer& b) { return b.GetLength(); }, 0, 100},
      {"static", [](TDSoundBuffer& b) { b.SetStaticFlag(b.IsCreated()); },
       [](TDSoundBuffer& b) { return std::uint32_t{b.GetStaticFlag()}; }, 0, 0},
      {"pan", [](TDSoundBuffer& b) { b.SetPanEnabled(b.IsCreated()); },
       [](TDSoundBuffer& b) { return std::uint32_t{b.GetPanEnabled()}; }, 0, 0},
      {"frequency", [](TDSoundBuffer& b) { b.SetFreqEnabled(b.IsCreated()); },
       [](TDSoundBuffer& b) { return std::uint32_t{b.GetFreqEnabled()}; }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDSoundBuffer b(sound.get());
    c.write(b);
    EXPECT_EQ(c.read(b), c.before);
    // The format differs from the defaults in channels, rate and bits. A read of 1, 22050 or 8
    // thus shows both that Create took its arguments and that the later write changed nothing.
    ASSERT_TRUE(b.Create(1, 22050, 8, 100, false, false));
    c.write(b);
    EXPECT_EQ(c.read(b), c.after);
  }
}

// Creation can fail for want of a device, for a bad format or size, or because the device is off.
// The factories answer with null and Create with false.
TEST_F(SoundDeviceTest, BuffersNeedAnEnabledDeviceAndAValidFormat) {
  TDSoundBuffer orphan(nullptr);
  EXPECT_FALSE(orphan.Create(2, 48000, 16, 400, false, false));
  // A stereo 16-bit frame takes 4 bytes, so 3 bytes hold no whole frame, while 4 is accepted just
  // below.
  EXPECT_EQ(sound->CreateBuffer(3), nullptr);
  TDSoundBuffer* four = sound->CreateBuffer(4);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(four->GetLength(), 4u);
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint32_t length;
  };
  // Each row spoils one property of an otherwise good format, so a refusal points to that property
  // alone.
  for (const Case& c : {Case{3, 48000, 16, 400}, Case{0, 48000, 16, 400}, Case{2, 0, 16, 400},
                        Case{2, 48000, 12, 400}, Case{2, 48000, 16, 1u << 28}}) {
    SCOPED_TRACE(testing::Message()
                 << c.channels << " " << c.rate << " " << c.bits << " " << c.length);
    EXPECT_EQ(sound->CreateBuffer(c.channels, c.rate, c.bits, c.length, false, false, false),
              nullptr);
  }
  // Only the 4-byte buffer counts. The refused ones left no entry in the device's list, and the
  // orphan has no device to be listed on.
  EXPECT_EQ(sound->BufferCount(), 1);

  // This device was given a window but never enabled. The decoder lives on the stack, so the
  // factory must leave it to the caller.
  TDSound off(&window);
  FakePcmStream pcm(FakePcmSpec{});
  EXPECT_EQ(off.CreateBuffer(400), nullptr);
  EXPECT_EQ(off.CreateBufferMute(1), nullptr);
  EXPECT_EQ(off.CreateBufferFromPcmStream(&pcm, false, false, false), nullptr);
  // Without a window to play for the device stays off.
  TDSound windowless(nullptr);
  windowless.SetEnabled(true);
  EXPECT_FALSE(windowless.GetEnabled());
}

TEST_F(SoundDeviceTest, WriteBufferCutsToTheLengthAndWrapsAtTheEnd) {
  TDSoundBuffer* b = sound->CreateBuffer(16);  // four frames
  ASSERT_NE(b, nullptr);
  const std::vector<std::int16_t> six = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // 24 bytes go to a 16-byte buffer. The write is cut to the first four frames rather than
  // wrapped, otherwise 9 to 12 would overwrite 1 to 4.
  EXPECT_TRUE(b->WriteBuffer(0, reinterpret_cast<const std::uint8_t*>(six.data()), 24));
  b->Play(false);
  EXPECT_EQ(Play(4, {}), (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  const std::vector<std::int16_t> three = {21, 22, 23, 24, 25, 26};
  // Offset 8 is frame 2. Frames 2 and 3 take 21 to 24, the last 4 bytes wrap to frame 0 as 25 and
  // 26, and frame 1 keeps 3 and 4.
  EXPECT_TRUE(b->WriteBuffer(8, reinterpret_cast<const std::uint8_t*>(three.data()), 12));
  b->Play(false);
  EXPECT_EQ(Play(4, {}), (std::vector<std::int16_t>{25, 26, 3, 4, 21, 22, 23, 24}));
  // An offset equal to the length is refused, not wrapped to 0. The last valid offset lies inside
  // the buffer.
  EXPECT_FALSE(b->WriteBuffer(16, reinterpret_cast<const std::uint8_t*>(three.data()), 4));
}

// One second is 48000 frames of 4 bytes, 192000 bytes. For 22370 seconds that makes 4295040000
// bytes, 72704 more than 2^32. As 72704 is a whole number of frames, a size wrapped to 32 bits
// would pass the format checks, so the range must be tested before narrowing.
TEST_F(SoundDeviceTest, CreateBufferMuteGivesSecondsOfSilenceInTheDeviceFormat) {
  TDSoundBuffer* b = sound->CreateBufferMute(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetLength(), 192000u);
  EXPECT_EQ(b->GetChannels(), 2);
  EXPECT_EQ(b->GetSamplesPerSec(), 48000u);
  EXPECT_EQ(b->GetBitsPerSample(), 16);
  b->Play(false);
  const auto out = Play(48000, {});
  EXPECT_EQ(out, std::vector<std::int16_t>(out.size(), 0));
  EXPECT_FALSE(b->IsPlay());
  EXPECT_EQ(sound->CreateBufferMute(0), nullptr);
  EXPECT_EQ(sound->CreateBufferMute(-1), nullptr);
  // 2^32 bytes would wrap to a small size in 32 bits.
  EXPECT_EQ(sound->CreateBufferMute(22370), nullptr);
  // With 8 bits a second takes 96000 bytes, so two seconds give the same 192000 as one second did
  // above. The length follows the device's current format, not the one it started with.
  sound->SetBitsPerSample(8);
  TDSoundBuffer* eight = sound->CreateBufferMute(2);
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(eight->GetLength(), 192000u);
  EXPECT_EQ(eight->GetBitsPerSample(), 8);
}

// The handler counts ends. Reaching the end of the sound must raise the count by one, while Stop,
// or the stop inside a repeated Play, must leave it alone.
TEST_F(SoundDeviceTest, OnNotifyReportsAnEndButNotAStop) {
  TDSoundBuffer b(sound.get());
  int ends = 0;
  b.SetOnNotify(TNotifyEvent(&b, [&](TObject* sender) {
    EXPECT_EQ(sender, &b);
    ++ends;
  }));
  // The handler is already set when the buffer is created here; the end of this test covers the
  // opposite order. The buffer holds 4800 frames, so playing 6000 runs past its end once.
  ASSERT_TRUE(b.Create(2, 48000, 16, 4800 * 4, false, false));
  ASSERT_TRUE(b.Play(false));
  Play(6000, {&b}, 1000);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(b.IsPlay());

  b.Play(false);
  Play(1000, {&b});
  EXPECT_TRUE(b.Stop());
  // The count is read only after the buffer is idle, so that a stop wrongly reported as an end has
  // had time to show up.
  EXPECT_TRUE(b.WaitIdleForTesting());
  EXPECT_EQ(ends, 1);

  // Playing again while it plays stops it first; that stop is no end.
  for (int i = 0; i < 20; ++i) {
    b.Play(false);
    b.Play(false);
    EXPECT_TRUE(b.WaitIdleForTesting());
  }
  EXPECT_EQ(ends, 1);
  // The last Play of the loop is still running. It now reaches its end and brings the count from 1
  // to 2, which shows that the many restarts did not break the notification.
  Play(6000, {&b});
  EXPECT_EQ(ends, 2);

  // Set on a created buffer: it gets its notifications then; a static one
  // keeps none.
  TDSoundBuffer* late = sound->CreateBuffer(400);
  int lateEnds = 0;
  late->SetOnNotify(TNotifyEvent(late, [&](TObject*) { ++lateEnds; }));
  EXPECT_TRUE(late->GetOnNotify());
  late->Play(false);
  Play(200, {late});
  EXPECT_EQ(lateEnds, 1);
  // The last argument makes the buffer static. SetOnNotify then does not take the handler, and
  // GetOnNotify reads back as empty.
  TDSoundBuffer* fixed = sound->CreateBuffer(2, 48000, 16, 400, false, false, true);
  fixed->SetOnNotify(TNotifyEvent(fixed, [&](TObject*) {}));
  EXPECT_FALSE(fixed->GetOnNotify());
}

// Disabling takes down whatever is still listed, including a looping buffer and a playing stream
// with its decoder. Pointers such as a and stream dangle afterwards and must not be used or
// deleted.
TEST_F(SoundDeviceTest, DisablingDeletesTheBuffersStillOnTheDevice) {
  TDSoundBuffer* a = sound->CreateBuffer(400);
  TDSoundBuffer* gone = sound->CreateBuffer(400);
  ASSERT_NE(a->Duplicate(), nullptr);
  auto* stream = new TDSoundStream(sound.get());
  ASSERT_TRUE(stream->OpenPcmStream(new FakePcmStream(FakePcmSpec{})));
  ASSERT_TRUE(stream->Create());
  stream->Play(true);
  a->Play(true);
  // The four are a, gone, the duplicate of a and the stream. Duplicates and streams are listed
  // like plain buffers.
  EXPECT_EQ(sound->BufferCount(), 4);
  delete gone;  // a buffer deleted by its owner leaves the list
  EXPECT_EQ(sound->BufferCount(), 3);
  sound->SetEnabled(false);
  EXPECT_EQ(sound->BufferCount(), 0);
  EXPECT_EQ(sound->ComponentCount(), 0);
  EXPECT_EQ(sound->GetOutput(), nullptr);
  sound->SetEnabled(true);
  EXPECT_NE(sound->CreateBuffer(400), nullptr);
}

TEST_F(SoundDeviceTest, DuplicateSharesTheSoundAndKeepsItsOwnState) {
  TDSoundBuffer* b = BufferOf({1000, -1000, 2000, -2000});
  TDSoundBuffer* d = b->Duplicate();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetLength(), 8u);
  EXPECT_EQ(sound->BufferCount(), 2);
  // Volume is in hundredths of a decibel, so -2000 is -20 dB, a tenth of the amplitude. The
  // original must stay at 0.
  EXPECT_TRUE(d->SetVolume(-2000));
  EXPECT_EQ(b->GetVolume(), 0);
  b->Play(false);
  EXPECT_EQ(Play(1, {}), (std::vector<std::int16_t>{1000, -1000}));
  d->Play(false);  // its own cursor, from the start
  // In the first frame the second frame of b (2000, -2000) mixes with the first of d at a tenth.
  // In the next frame b has ended and d is heard alone. Scaling rounds down, not toward zero, so
  // -1000 becomes -101 and -2000 becomes -201.
  EXPECT_EQ(Play(2, {}), (std::vector<std::int16_t>{2000 + 100, -2000 - 101, 200, -201}));
  TDSoundBuffer orphan(nullptr);
  EXPECT_EQ(orphan.Duplicate(), nullptr);
}

// Play restores a lost buffer by itself and calls OnRestore once. The handler writes nothing, yet
// 5 and 6 are heard, so the samples survive the loss. RestoreAllBuffers does the same without
// playing.
TEST_F(SoundDeviceTest, ALostBufferIsRestoredBeforeItPlays) {
  TDSoundBuffer* b = BufferOf({5, 6});
  int restores = 0;
  b->OnRestore = TNotifyEvent(b, [&](TObject*) { ++restores; });
  b->MakeLostForTesting();
  EXPECT_TRUE(b->IsLost());
  EXPECT_TRUE(b->Play(false));
  EXPECT_EQ(restores, 1);
  EXPECT_FALSE(b->IsLost());
  EXPECT_EQ(Play(1, {}), (std::vector<std::int16_t>{5, 6}));
  b->MakeLostForTesting();
  EXPECT_TRUE(sound->RestoreAllBuffers());
  EXPECT_EQ(restores, 2);
}

TEST_F(SoundDeviceTest, ThePrimaryBufferPlaysTheOutputInTheDeviceFormat) {
  EXPECT_TRUE(sound->IsPlay());
  EXPECT_TRUE(sound->Has3DListener());
  EXPECT_TRUE(sound->GetPrimary()->IsPrimary());
  sound->Stop();
  EXPECT_FALSE(sound->IsPlay());
  // While the primary is stopped the clock yields no samples at all, not even silence.
  EXPECT_TRUE(Clock()->Advance(10).empty());
  TDSoundBuffer* b = BufferOf({7, 8});
  b->Play(false);  // starts the primary again
  EXPECT_TRUE(sound->IsPlay());
  EXPECT_EQ(Clock()->Advance(1), (std::vector<std::int16_t>{7, 8}));

  sound->SetSamplesPerSec(44100);  // reformats at once, still playing
  EXPECT_EQ(Clock()->Format().rate, 44100);
  EXPECT_TRUE(sound->IsPlay());
  sound->SetChannels(1);
  // In mono a frame is one sample, so three frames give three values where stereo would give six.
  EXPECT_EQ(Clock()->Advance(3).size(), 3u);
  EXPECT_TRUE(sound->GetPrimary()->SetVolume(-2000));
  EXPECT_EQ(sound->GetPrimary()->GetVolume(), -2000);

  TDSCaps caps;
  ASSERT_TRUE(sound->GetCaps(&caps));
  EXPECT_EQ(caps.size, 96u);
  EXPECT_EQ(caps.minSecondarySampleRate, 100u);
  EXPECT_EQ(caps.maxSecondarySampleRate, 200000u);
  // GetCaps also works on a device that is not enabled, but it needs an audio open for that, as
  // the forced failure below shows. The failure is armed again before SetEnabled because one armed
  // failure serves one open.
  TDSound off(&window);
  EXPECT_TRUE(off.GetCaps(&caps));
  platform::FailAudioOpensForTesting(1);
  EXPECT_FALSE(off.GetCaps(&caps));
  platform::FailAudioOpensForTesting(1);
  off.SetEnabled(true);
  EXPECT_FALSE(off.GetEnabled());
  DirectX::Register();
  EXPECT_NE(platform::FindClass("TDSound"), nullptr);
}

// The size a decoder claims is only a hint. It is refused when zero, negative or too large, and
// otherwise the buffer is as long as the bytes really read.
TEST_F(SoundDeviceTest, DecodedBuffersRefuseBadSizesAndFailingDecoders) {
  struct Case {
    const char* what;
    FakePcmSpec spec;
    std::uint32_t length;  // 0: null
  };
  auto spec = [](int channels, int frames, std::optional<std::int64_t> claimed = std::nullopt,
                 std::int64_t throwAt = -1) {
    FakePcmSpec s;
    s.channels = channels;
    s.rate = 22050;
    s.frames = frames;
    s.claimedBytes = claimed;
    s.throwAt = throwAt;
    return s;
  };
  // In "reads short" the decoder claims 400 bytes but holds 10 stereo frames, giving 40. "Too
  // short for a buffer" is one mono frame, 2 bytes, and is refused although the frame is whole. In
  // "throws" the exception comes at byte 100 of 400; the factory must catch it and return null,
  // not a partial buffer.
  const Case cases[] = {
      {"whole", spec(2, 100), 400},
      {"mono", spec(1, 100), 200},
      {"size 0", spec(2, 100, 0), 0},
      {"negative size", spec(2, 100, -8), 0},
      {"past the cap", spec(2, 100, std::int64_t{1} << 28), 0},
      {"2^31 - 1", spec(2, 100, 0x7FFFFFFF), 0},
      {"reads nothing", spec(2, 0, 1000), 0},
      {"reads short", spec(2, 10, 400), 40},
      {"too short for a buffer", spec(1, 1), 0},
      {"throws", spec(2, 100, std::nullopt, 100), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePcmStream pcm(c.spec);
    TDSoundBuffer* b = sound->CreateBufferFromPcmStream(&pcm, true, false, false);
    if (c.length == 0) {
      EXPECT_EQ(b, nullptr);
      // A failure must leave nothing in the device's list. The check for 0 relies on the
      // successful cases deleting their buffer at the end of each round.
      EXPECT_EQ(sound->BufferCount(), 0);
      continue;
    }
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetLength(), c.length);
    EXPECT_EQ(b->GetChannels(), c.spec.channels);
    EXPECT_EQ(b->GetSamplesPerSec(), 22050u);
    EXPECT_TRUE(b->GetPanEnabled());
    delete b;
  }

  // The 3D form is static, without pan; its position sets its gain.
  FakePcmSpec s;
  s.frames = 10;
  FakePcmStream pcm(s);
  TDSoundBuffer3D* b3 = sound->CreateBuffer3DFromPcmStream(&pcm, true);
  ASSERT_NE(b3, nullptr);
  EXPECT_TRUE(b3->GetStaticFlag());
  EXPECT_FALSE(b3->GetPanEnabled());
  EXPECT_TRUE(b3->GetFreqEnabled());
  EXPECT_TRUE(b3->Has3D());
  TDSoundBuffer3D* copy = b3->Duplicate();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->Has3D());
  TDSoundBuffer3D loud(sound.get(), 2, 48000, 16, 4, false);
  const std::int16_t frame[2] = {16384, -16384};
  ASSERT_TRUE(loud.WriteBuffer(0, reinterpret_cast<const std::uint8_t*>(frame), 4));
  // The sound is straight ahead at distance 2, twice the default minimum distance of 1. The gain
  // halves, 16384 becomes 8192, and both channels stay equal. The other 3D buffers are not
  // playing, so they add nothing.
  loud.SetPosition(0, 0, 2);
  loud.Play(false);
  EXPECT_EQ(Play(1, {}), (std::vector<std::int16_t>{8192, -8192}));
}

// The decoded factories hand the decoder's bytes to the mixer as they are;
// a buffer made so must play, sample for sample, as one made with Create
// and written with the same bytes, resampled, panned or placed in 3D.
TEST_F(SoundDeviceTest, DecodedBuffersPlayAsBuffersWrittenWithTheSameBytes) {
  struct Case {
    const char* what;
    FakePcmSpec spec;
    bool threeD;
  };
  auto spec = [](int channels, int rate, int frames, std::optional<std::int64_t> claimed = {}) {
    FakePcmSpec s;
    s.channels = channels;
    s.rate = rate;
    s.frames = frames;
    s.claimedBytes = claimed;
    return s;
  };
  const Case cases[] = {
      {"stereo, the device's rate", spec(2, 48000, 30011), false},
      {"stereo, resampled", spec(2, 22050, 12345), false},
      {"mono, resampled", spec(1, 44100, 20001), false},
      {"far shorter than its headers said", spec(2, 48000, 3000, 1 << 22), false},
      {"3D", spec(2, 32000, 9000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePcmStream decoder(c.spec);
    TDSoundBuffer* decoded = c.threeD
                                 ? sound->CreateBuffer3DFromPcmStream(&decoder, true)
                                 : sound->CreateBufferFromPcmStream(&decoder, true, true, true);
    ASSERT_NE(decoded, nullptr);
    const std::uint32_t length = decoded->GetLength();
    // The length counts the bytes delivered. The row with 3000 frames claims 4194304 bytes and
    // must still end up with 12000.
    EXPECT_EQ(length, static_cast<std::uint32_t>(c.spec.frames * c.spec.channels * 2));
    EXPECT_EQ(decoded->GetStaticFlag(), true);
    EXPECT_EQ(decoded->GetPanEnabled(), !c.threeD);
    EXPECT_TRUE(decoded->GetFreqEnabled());

    // A second decoder with the same spec yields the same bytes, as the first has already been
    // read out. Read may return less than asked, hence the loop, and the assertion ends it should
    // the decoder run dry early.
    FakePcmStream again(c.spec);
    std::vector<std::uint8_t> bytes(length);
    for (std::uint32_t at = 0; at < length;) {
      const int got = again.Read(bytes.data() + at, static_cast<int>(length - at));
      ASSERT_GT(got, 0);
      at += static_cast<std::uint32_t>(got);
    }
    const auto ch = static_cast<std::uint16_t>(c.spec.channels);
    const auto rate = static_cast<std::uint32_t>(c.spec.rate);
    std::unique_ptr<TDSoundBuffer> written(
        c.threeD ? new TDSoundBuffer3D(sound.get(), ch, rate, 16, length, true)
                 : new TDSoundBuffer(sound.get(), ch, rate, 16, length, true, true));
    ASSERT_TRUE(written->IsCreated());
    ASSERT_TRUE(written->WriteBuffer(0, bytes.data(), length));

    // Both buffers go through identical settings and are played one after the other. Each must
    // have ended before the next starts, or the two would mix and the comparison would mean
    // nothing.
    auto heard = [&](TDSoundBuffer* b) {
      b->SetVolume(-600);
      if (c.threeD) {
        static_cast<TDSoundBuffer3D*>(b)->SetPosition(1, 0, 1);
      } else {
        b->SetPan(-1500);
      }
      // Adding 1000 to the rate makes even the 48000 case resample.
      b->SetFrequency(rate + 1000);
      b->Play(false);
      // Output frames are the source frames scaled by 48000 over the playing rate, plus 100 to run
      // past the end. For 30011 frames at 49000 that is 29398 + 100.
      auto out =
          Play(static_cast<int>(std::int64_t{c.spec.frames} * 48000 / (rate + 1000)) + 100, {});
      EXPECT_FALSE(b->IsPlay());  // ran to its end
      return out;
    };
    const auto fromDecoder = heard(decoded);
    EXPECT_EQ(fromDecoder, heard(written.get()));
    // Two silent buffers would also compare equal, so the output must hold some sound.
    EXPECT_NE(fromDecoder, std::vector<std::int16_t>(fromDecoder.size(), 0));
    written.reset();
    delete decoded;
  }

  // At the device's rate, unpanned, the frames come back in order.
  FakePcmSpec plain;
  plain.frames = 5000;
  FakePcmStream decoder(plain);
  TDSoundBuffer* b = sound->CreateBufferFromPcmStream(&decoder, false, false, false);
  ASSERT_NE(b, nullptr);
  b->Play(false);
  // Frames turns the output back into decoder frame numbers, with -1 for silence. One frame more
  // than the 5000 held is played to see the silence after the end.
  const auto frames = Frames(Play(5001, {}));
  for (int f = 0; f < 5000; ++f) ASSERT_EQ(frames[f], f);
  EXPECT_EQ(frames[5000], -1);
}

TEST_F(SoundDeviceTest, SoundFilesOfEveryFormatDecodeWholeIntoBuffers) {
  using testsound::Bytes;
  const std::vector<std::int16_t> tone = testsound::Tone(4800, 2, 48000);
  struct Case {
    const char* what;
    Bytes file;
    // The member pointer's type picks the overload taking an RvStream and three flags, which lets
    // one loop drive the factories of all four formats.
    TDSoundBuffer* (TDSound::*make)(RvStream*, bool, bool, bool);
  };
  Bytes adpcm(2400, 0x17);
  std::vector<Case> cases;
  cases.push_back({"wave", testsound::MakePcmWave(tone, 2, 48000), &TDSound::CreateBufferFromWave});
  cases.push_back({"mp3", testsound::MakeMp3(2, 48000, 0.5), &TDSound::CreateBufferFromMp3});
  cases.push_back(
      {"adp", testsound::MakeAdp(4800, 48000, 1, adpcm), &TDSound::CreateBufferFromAdp});
  cases.push_back({"ogg", testsound::MakeOgg(2, 48000, 0.5), &TDSound::CreateBufferFromOgg});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RvMemoryStream file(c.file.data(), static_cast<int>(c.file.size()));
    // The parentheses are needed because a call binds tighter than the member pointer operator.
    TDSoundBuffer* b = (sound.get()->*c.make)(&file, false, false, false);
    ASSERT_NE(b, nullptr);
    EXPECT_GT(b->GetLength(), 1000u);
    // Not a file of the format at all.
    RvMemoryStream junk("not a sound file", 16);
    EXPECT_EQ((sound.get()->*c.make)(&junk, false, false, false), nullptr);
  }

  // An Ogg file plays back as vorbisfile decodes it; one with no samples
  // gives no buffer.
  const Bytes ogg = testsound::MakeOgg(2, 48000, 0.5);
  const auto decoded = testsound::PcmSamples(testsound::BareOggDecode(ogg).pcm);
  RvMemoryStream file(ogg.data(), static_cast<int>(ogg.size()));
  Rv2TStream vcl(&file);
  TDSoundBuffer* b = sound->CreateBufferFromOgg(&vcl);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->GetLength(), decoded.size() * 2);
  b->Play(false);
  // The file has the device's rate and channels and plays at full volume, so nothing is resampled
  // or scaled and the output can be compared exactly. Two samples make a frame, hence the halved
  // count.
  EXPECT_EQ(Play(static_cast<int>(decoded.size() / 2), {}), decoded);
  // This is a well-formed Ogg file with no audio in it, unlike the junk above, so the refusal
  // comes from the empty sound and not from the headers.
  const Bytes empty = testsound::EncodeOgg({}, testsound::OggSpec{2, 48000});
  RvMemoryStream emptyFile(empty.data(), static_cast<int>(empty.size()));
  const int before = sound->BufferCount();
  EXPECT_EQ(sound->CreateBufferFromOgg(&emptyFile), nullptr);
  EXPECT_EQ(sound->BufferCount(), before);
}

}  // namespace
