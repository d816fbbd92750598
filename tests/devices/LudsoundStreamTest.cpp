// g++ 12 sees an overflow in vector::insert of a four-byte tag that cannot
// happen (a known false alarm of its string-operation checks once inlined).
#pragma GCC diagnostic ignored "-Wstringop-overflow"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/Ludsound.h"
#include "foundation/Rvstream.h"
#include "support/FakePcmStream.h"
#include "support/HeadlessSound.h"
#include "support/OggMaker.h"

namespace {

using namespace DirectX;
using testsound::FakePcmSpec;
using testsound::FakePcmStream;

constexpr int kSecond = 48000;  // frames of the device format
constexpr int kStep = 4800;     // frames rendered between refills

class SoundStreamTest : public testsound::HeadlessSound {
 protected:
  // A created stream over a fake decoder, which it owns.
  TDSoundStream* StreamOf(const FakePcmSpec& spec, FakePcmStream** decoder = nullptr) {
    auto* stream = new TDSoundStream(sound.get());
    auto* pcm = new FakePcmStream(spec);
    EXPECT_TRUE(stream->OpenPcmStream(pcm));
    EXPECT_TRUE(stream->Create());
    if (decoder) *decoder = pcm;
    return stream;
  }

  static FakePcmSpec Frames(int frames) {
    FakePcmSpec s;
    s.frames = frames;
    return s;
  }

  // Plays seconds of the stream in steps, checking every frame heard
  // against expected (the decoder frame at output frame t, -1 for silence)
  // and, while sound is heard, the reported position against the frame
  // that plays next. Returns the number of mismatching frames.
  int Follow(TDSoundStream* stream, double seconds,
             const std::function<std::int64_t(std::int64_t)>& expected) {
    int wrong = 0;
    const std::int64_t total = static_cast<std::int64_t>(seconds * kSecond);
    for (std::int64_t t = 0; t < total; t += kStep) {
      const auto heard = testsound::HeadlessSound::Frames(Play(kStep, {stream}));
      for (std::size_t k = 0; k < heard.size(); ++k) {
        if (heard[k] != expected(t + static_cast<std::int64_t>(k)) && wrong++ < 3) {
          ADD_FAILURE() << "frame " << t + static_cast<std::int64_t>(k) << ": heard " << heard[k]
                        << ", expected " << expected(t + static_cast<std::int64_t>(k));
        }
      }
      const std::int64_t next = expected(t + kStep);
      if (next >= 0 && stream->IsPlay() && stream->GetPosition() != next * 4 && wrong++ < 3) {
        ADD_FAILURE() << "at " << t + kStep << " the position is " << stream->GetPosition() / 4
                      << ", expected " << next;
      }
    }
    return wrong;
  }
};

TEST_F(SoundStreamTest, PlaysLoopsAndEndsAsTheDecoderAndLoopPointsSay) {
  struct Case {
    const char* what;
    FakePcmSpec spec;
    bool loop;
    std::int64_t loopStart, loopEnd;  // frames; -1: not set
    std::int64_t start;               // frames
    double seconds;
    std::function<std::int64_t(std::int64_t)> expected;
    bool stops;
  };
  auto spec = [](int frames, bool seekable = true, int piece = 0) {
    FakePcmSpec s;
    s.frames = frames;
    s.seekable = seekable;
    s.piece = piece;
    return s;
  };
  FakePcmSpec lying = spec(kSecond / 2);
  lying.claimedBytes = std::int64_t{10} * kSecond * 4;
  const Case cases[] = {
      {"0.5 s once", spec(kSecond / 2), false, -1, -1, 0, 1.5,
       [](std::int64_t t) { return t < kSecond / 2 ? t : -1; }, true},
      {"3 s once, delivered in short pieces", spec(3 * kSecond, true, 4000), false, -1, -1, 0, 5,
       [](std::int64_t t) { return t < 3 * kSecond ? t : -1; }, true},
      {"2.5 s looping", spec(5 * kSecond / 2), true, -1, -1, 0, 8,
       [](std::int64_t t) { return t % (5 * kSecond / 2); }, false},
      {"2.5 s looping from an unseekable decoder", spec(5 * kSecond / 2, false), true, -1, -1, 0, 6,
       [](std::int64_t t) { return t % (5 * kSecond / 2); }, false},
      {"loop 1 s to 6 s of 10 s", spec(10 * kSecond), true, kSecond, 6 * kSecond, 0, 16,
       [](std::int64_t t) {
         return t < 6 * kSecond ? t : kSecond + (t - 6 * kSecond) % (5 * kSecond);
       },
       false},
      {"loop 1 s to 3 s: the end is refused", spec(10 * kSecond), true, kSecond, 3 * kSecond, 0, 16,
       [](std::int64_t t) {
         return t < 10 * kSecond ? t : kSecond + (t - 10 * kSecond) % (9 * kSecond);
       },
       false},
      {"a loop of 0.3 s from 1.2 s", spec(3 * kSecond / 2), true, 6 * kSecond / 5, -1, 0, 5,
       [](std::int64_t t) {
         const std::int64_t from = 6 * kSecond / 5, end = 3 * kSecond / 2;
         return t < end ? t : from + (t - end) % (end - from);
       },
       false},
      {"start at 2 s", spec(5 * kSecond), false, -1, -1, 2 * kSecond, 4.5,
       [](std::int64_t t) { return t < 3 * kSecond ? t + 2 * kSecond : -1; }, true},
      {"start at 2 s, unseekable: from the beginning", spec(5 * kSecond / 2, false), false, -1, -1,
       2 * kSecond, 4, [](std::int64_t t) { return t < 5 * kSecond / 2 ? t : -1; }, true},
      {"claims more than it holds", lying, false, -1, -1, 0, 2,
       [](std::int64_t t) { return t < kSecond / 2 ? t : -1; }, true},
      {"empty, looping", spec(0), true, -1, -1, 0, 3, [](std::int64_t) { return -1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDSoundStream* stream = StreamOf(c.spec);
    int ends = 0;
    stream->SetOnNotify(TNotifyEvent(stream, [&](TObject*) { ++ends; }));
    if (c.loopEnd >= 0) {
      stream->SetLoopPoint(static_cast<std::uint32_t>(c.loopStart * 4),
                           static_cast<std::uint32_t>(c.loopEnd * 4));
    } else if (c.loopStart >= 0) {
      stream->SetLoopPoint(static_cast<std::uint32_t>(c.loopStart * 4));
    }
    ASSERT_TRUE(stream->Play(c.loop, static_cast<std::uint32_t>(c.start * 4)));
    EXPECT_EQ(Follow(stream, c.seconds, c.expected), 0);
    EXPECT_EQ(stream->IsPlay(), !c.stops);
    EXPECT_EQ(ends, c.stops ? 1 : 0);
    delete stream;
  }
}

TEST_F(SoundStreamTest, AStreamThatEndsStopsWhenItsLastQuarterHasPlayed) {
  TDSoundStream* stream = StreamOf(Frames(kSecond / 2));
  int ends = 0;
  stream->SetOnNotify(TNotifyEvent(stream, [&](TObject*) { ++ends; }));
  stream->Play(false);
  // Quarter 0 holds the sound and its silence; the stop comes as the cursor
  // enters quarter 1, whose start is passed in the step after 1 s.
  Play(kSecond, {stream});
  EXPECT_TRUE(stream->IsPlay());
  Play(kStep, {stream});
  EXPECT_FALSE(stream->IsPlay());
  EXPECT_EQ(ends, 1);

  // A stop by the owner is no end; nor are the stops of replaying.
  stream->Play(true);
  for (int i = 0; i < 10; ++i) {
    stream->Play(true);
    EXPECT_TRUE(stream->WaitIdleForTesting());
  }
  Play(kStep, {stream});
  EXPECT_TRUE(stream->Stop());
  EXPECT_TRUE(stream->WaitIdleForTesting());
  EXPECT_EQ(ends, 1);

  // Seek restarts at a position with the loop flag kept.
  ASSERT_TRUE(stream->Seek(kSecond / 4 * 4));
  EXPECT_EQ(Follow(stream, 2, [](std::int64_t t) { return (t + kSecond / 4) % (kSecond / 2); }), 0);
}

TEST_F(SoundStreamTest, StopThenPlayDuringARefillRestartsCleanly) {
  FakePcmStream* pcm = nullptr;
  TDSoundStream* stream = StreamOf(Frames(10 * kSecond), &pcm);
  std::mutex m;
  std::condition_variable cv;
  bool armed = false, entered = false, released = false;
  pcm->beforeRead = [&] {
    std::unique_lock<std::mutex> hold(m);
    if (!armed) return;
    armed = false;
    entered = true;
    cv.notify_all();
    cv.wait(hold, [&] { return released; });
  };
  stream->Play(true);
  Play(kSecond / 2, {stream});
  {
    std::lock_guard<std::mutex> hold(m);
    armed = true;
  }
  // The cursor enters quarter 1; the thread's refill of quarter 3 holds.
  Clock()->Advance(kSecond / 2 + kStep);
  {
    std::unique_lock<std::mutex> hold(m);
    ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return entered; }));
  }
  std::atomic<bool> stopped{false};
  std::thread owner([&] { stopped = stream->Stop(); });
  // Give Stop the time to reach the refill's lock; either order must end well.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(stopped.load());
  {
    std::lock_guard<std::mutex> hold(m);
    released = true;
  }
  cv.notify_all();
  owner.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_TRUE(stream->WaitIdleForTesting());
  ASSERT_TRUE(stream->Play(false, 2 * kSecond * 4));
  EXPECT_EQ(Follow(stream, 5, [](std::int64_t t) { return t + 2 * kSecond; }), 0);
}

TEST_F(SoundStreamTest, AFailedSeekStartsFromTheBeginning) {
  FakePcmSpec s = Frames(kSecond);
  s.seekFails = true;
  TDSoundStream* stream = StreamOf(s);
  stream->Play(false);
  Play(3 * kSecond, {stream});  // the decoder now stands at its end
  EXPECT_FALSE(stream->IsPlay());
  ASSERT_TRUE(stream->Play(false, kSecond / 2 * 4));
  EXPECT_EQ(Follow(stream, 1, [](std::int64_t t) { return t; }), 0);
}

TEST_F(SoundStreamTest, ADecoderThatThrowsGivesAQuarterOfSilence) {
  FakePcmSpec s = Frames(6 * kSecond);
  s.throwAt = std::int64_t{2} * kSecond * 4 + 1000;  // inside the fill of quarter 2
  TDSoundStream* stream = StreamOf(s);
  stream->Play(false);
  // Quarter 2 is silent; quarter 3 goes on from where the decoder stood.
  EXPECT_EQ(Follow(stream, 5,
                   [](std::int64_t t) {
                     return t < 2 * kSecond ? t : t < 3 * kSecond ? -1 : t - kSecond;
                   }),
            0);
}

TEST_F(SoundStreamTest, RingsAndDecodersMustAgreeAndReleasedStreamsReportNothing) {
  TDSoundStream ring(sound.get(), 2, 48000, 16, true, false);
  ASSERT_TRUE(ring.IsCreated());
  EXPECT_EQ(ring.GetLength(), 4u * kSecond * 4);
  EXPECT_FALSE(ring.Play(false));  // nothing to play yet
  FakePcmSpec mono = Frames(100);
  mono.channels = 1;
  auto* wrong = new FakePcmStream(mono);
  EXPECT_FALSE(ring.OpenPcmStream(wrong));
  delete wrong;
  ASSERT_TRUE(ring.OpenPcmStream(new FakePcmStream(Frames(100))));
  auto* second = new FakePcmStream(Frames(100));
  EXPECT_FALSE(ring.OpenPcmStream(second));  // one decoder at a time
  delete second;
  EXPECT_EQ(ring.GetStreamSize(), 400u);
  EXPECT_TRUE(ring.GetPanEnabled());
  EXPECT_TRUE(ring.Play(true));
  Play(kStep + 37, {&ring});
  EXPECT_EQ(ring.GetPosition(), 37u * 4);  // the 100 frames went round 48 times

  ring.Release();
  EXPECT_FALSE(ring.IsCreated());
  EXPECT_EQ(ring.GetStreamSize(), 0u);
  EXPECT_EQ(ring.GetPosition(), 0u);
  EXPECT_FALSE(ring.Play(true));
  EXPECT_FALSE(ring.IsPlay());
  EXPECT_TRUE(ring.IsOpened());  // the decoder stays until closed
  EXPECT_TRUE(ring.CloseStream());
  EXPECT_FALSE(ring.IsOpened());

  // A format no ring can hold.
  FakePcmSpec odd = Frames(100);
  odd.channels = 3;
  TDSoundStream none(sound.get());
  auto* three = new FakePcmStream(odd);
  EXPECT_FALSE(none.OpenPcmStream(three));
  delete three;
}

TEST_F(SoundStreamTest, ReleaseWakesTheThreadInsteadOfSittingOutItsWait) {
  // Each thread sits in its 100 ms wait when released; ten of them waited
  // out would take a second.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) {
    TDSoundStream* stream = StreamOf(Frames(kSecond));
    ASSERT_TRUE(stream->WaitIdleForTesting());
    stream->Release();
    delete stream;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
}

TEST_F(SoundStreamTest, AnOggFilePlaysThroughTheRingAsItDecodes) {
  const testsound::Bytes ogg = testsound::MakeOgg(2, 48000, 3.0);
  const auto decoded = testsound::PcmSamples(testsound::BareOggDecode(ogg).pcm);
  RvMemoryStream file(ogg.data(), static_cast<int>(ogg.size()));
  TDSoundStream* stream = sound->CreateStreamFromOgg(&file, false, false);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetStreamSize(), decoded.size() * 2);
  int ends = 0;
  stream->SetOnNotify(TNotifyEvent(stream, [&](TObject*) { ++ends; }));
  ASSERT_TRUE(stream->SetVolume(0));
  ASSERT_TRUE(stream->Play(false));
  const auto out = Play(6 * kSecond, {stream});
  ASSERT_GE(out.size(), decoded.size());
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(decoded.size()), out.end(),
                          [](std::int16_t s) { return s == 0; }));
  EXPECT_FALSE(stream->IsPlay());
  EXPECT_EQ(ends, 1);

  RvMemoryStream junk("not an ogg file at all", 22);
  const int before = sound->BufferCount();
  EXPECT_EQ(sound->CreateStreamFromOgg(&junk, false, false), nullptr);
  EXPECT_EQ(sound->BufferCount(), before);

  // The class-library overload and the 3D stream.
  Rv2TStream vcl(&file);
  auto* spatial = new TDSoundStream3D(sound.get());
  ASSERT_TRUE(spatial->CreateOgg(&vcl, false));
  EXPECT_TRUE(spatial->Has3D());
  EXPECT_FALSE(spatial->GetPanEnabled());
  spatial->SetPosition(0, 0, 2);
  spatial->Play(false);
  const auto half = Play(kStep, {spatial});
  for (int i : {2000, 2001, 5000}) EXPECT_EQ(half[i], (decoded[i] * 32768) >> 16);
  TDSound off(&window);
  EXPECT_EQ(off.CreateStreamFromOgg(&file, false, false), nullptr);
}

}  // namespace
