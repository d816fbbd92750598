#include "platform/Moviedec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Audioout.h"
#include "platform/Moviebare.h"
#include "platform/Movieenc.h"
#include "platform/Tickcount.h"
#include "support/Tempfolder.h"

namespace {

using namespace std::chrono_literals;
using platform::MovieOptions;
using platform::MoviePixelFormat;
using platform::MovieResult;
using platform::MovieSpec;
using platform::MovieStream;
using platform::MovieTime;

constexpr MovieTime kSecond = platform::kMovieTimePerSecond;
constexpr platform::PcmFormat kDevice{2, 48000, 16};
constexpr auto kCatchUp = 20s;  // only reached when something hangs

std::vector<std::uint8_t> Encode(const MovieSpec& spec) {
  std::string why;
  auto bytes = platform::EncodeMovie(spec, &why);
  EXPECT_TRUE(bytes) << why;
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

std::string WriteMovie(const testsupport::Tempfolder& dir, const std::string& name,
                       const MovieSpec& spec) {
  const auto bytes = Encode(spec);
  return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

int Shown(const MovieStream& s) {
  return platform::ReadMovieFrameIndex(s.SamplePixels(), s.SamplePitch(),
                                       platform::MovieBytesPerPixel(s.Format()), s.Width(),
                                       s.Height());
}

// The frame current at time t of a 30 fps movie.
int FrameAt(double seconds) {
  return static_cast<int>(std::floor(seconds * 30 + 1e-9));
}

// A tick count the test moves by hand.
std::atomic<std::uint32_t> g_ticks{0};
std::uint32_t HandTicks() {
  return g_ticks.load();
}
class HandClock {
 public:
  HandClock() {
    g_ticks = 5000;
    platform::SetTickCountSource(&HandTicks);
  }
  ~HandClock() { platform::SetTickCountSource(nullptr); }
  void Advance(std::uint32_t ms) { g_ticks += ms; }
};

class MoviedecTest : public testing::Test {
 protected:
  void SetUp() override { platform::QuietMovieLogForTesting(); }
  testsupport::Tempfolder dir_;
};

// Each frame the layer hands out, in order, against the bare decode loop:
// the same pixels, the index the frame was made with, and the end after the
// last one.
TEST_F(MoviedecTest, HandsOutEveryFrameAsTheBareLoopDecodesIt) {
  struct Case {
    const char* what;
    MovieSpec spec;
    MoviePixelFormat format;
  };
  MovieSpec raw;
  raw.rawVideo = true;
  raw.frames = 20;
  MovieSpec big;
  big.width = 1024;
  big.height = 576;
  big.frames = 6;
  big.toneSeconds = 0;
  big.videoBitRate = 4000000;
  big.detail = true;
  const Case cases[] = {
      {"program stream with sound, 32-bit", MovieSpec{}, MoviePixelFormat::Bgr0},
      {"program stream with sound, 24-bit", MovieSpec{}, MoviePixelFormat::Bgr24},
      {"raw video stream", raw, MoviePixelFormat::Bgr0},
      {"1024 x 576 with detail, 24-bit", big, MoviePixelFormat::Bgr24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteMovie(dir_, "m.mpg", c.spec);
    const int bpp = platform::MovieBytesPerPixel(c.format);
    std::vector<std::vector<std::uint8_t>> bare;
    const int count = platform::DecodeMovieBare(
        path, c.format, [&](const std::uint8_t* p, int pitch, int w, int h) {
          std::vector<std::uint8_t> rows;
          for (int y = 0; y < h; ++y)
            rows.insert(rows.end(), p + y * pitch, p + y * pitch + w * bpp);
          bare.push_back(std::move(rows));
        });
    ASSERT_EQ(count, c.spec.frames);

    MovieOptions options;
    options.format = c.format;
    options.unboundClock = true;
    std::string why;
    auto s = MovieStream::OpenFile(path, options, &why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->Width(), c.spec.width);
    EXPECT_EQ(s->Height(), c.spec.height);
    EXPECT_FALSE(s->HasSound());
    s->Run();
    int k = 0;
    for (MovieResult r; (r = s->Update(true, 10s)) == MovieResult::Ready; ++k) {
      ASSERT_LT(k, count);
      EXPECT_EQ(Shown(*s), k);
      for (int y = 0; y < s->Height(); ++y) {
        ASSERT_EQ(std::memcmp(s->SamplePixels() + y * s->SamplePitch(),
                              bare[k].data() + static_cast<std::size_t>(y) * s->Width() * bpp,
                              static_cast<std::size_t>(s->Width()) * bpp),
                  0)
            << "frame " << k << " row " << y;
      }
    }
    EXPECT_EQ(k, c.spec.frames);
    EXPECT_EQ(s->Update(), MovieResult::End);
  }
}

// After t seconds of sound have been rendered on the manual-clock mixer, the
// frame shown is the one at t, whatever the tick count does meanwhile; and
// what the mixer renders is the movie's tone.
TEST_F(MoviedecTest, PicturesFollowTheSoundTheMixerConsumed) {
  HandClock ticks;
  auto out = platform::OpenManualAudioOutput(kDevice);
  ASSERT_TRUE(out);
  out->Play();
  MovieSpec spec;
  spec.frames = 90;
  auto s = MovieStream::OpenFile(WriteMovie(dir_, "m.mpg", spec));
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->HasSound());
  s->Run();
  ASSERT_EQ(s->Update(true), MovieResult::Ready);
  EXPECT_EQ(Shown(*s), 0);

  const int steps[] = {400, 1600, 1601, 3200, 800, 4000, 1600, 2399, 9000, 1};
  std::uint64_t rendered = 0;
  int peak = 0;
  while (rendered < 2 * 48000u + 24000u) {
    for (int step : steps) {
      ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
      for (std::int16_t v : out->Advance(step)) peak = std::max(peak, std::abs(int{v}));
      rendered += static_cast<std::uint64_t>(step);
      ticks.Advance(700);  // the tick count is not this movie's clock
      ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
      const MovieResult r = s->Update();
      ASSERT_TRUE(r == MovieResult::Ready || r == MovieResult::Pending);
      const double t = static_cast<double>(rendered) / 48000;
      EXPECT_NEAR(Shown(*s), FrameAt(t), 1) << "after " << t << " s";
      EXPECT_NEAR(static_cast<double>(s->GetTime()) / kSecond, t, 0.002);
    }
  }
  EXPECT_GT(peak, 8000);  // the tone's level is 0.3 of full scale
  EXPECT_LT(peak, 11000);
}

// A sound that starts late, and one with a hole, keep their places: the
// tone is heard where it was made and the pictures stay in step, although
// the decoder reads the sound after the hole long before it is due.
TEST_F(MoviedecTest, SoundWithAHoleOrALateStartKeepsItsPlace) {
  struct Case {
    const char* what;
    std::vector<platform::ToneSpan> spans;
  };
  const Case cases[] = {
      {"a hole from 0.5 s to 1.5 s", {{0, 0.5}, {1.5, 1.0}}},
      {"a start at 1 s", {{1.0, 1.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandClock ticks;
    auto out = platform::OpenManualAudioOutput(kDevice);
    out->Play();
    MovieSpec spec;
    spec.frames = 90;
    spec.toneSpans = c.spans;
    auto s = MovieStream::OpenFile(WriteMovie(dir_, "m.mpg", spec));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->HasSound());
    s->Run();
    ASSERT_EQ(s->Update(true), MovieResult::Ready);
    // 30 ms of sound and of ticks at a time, as a device and the clock go.
    for (int step = 1; step <= 80; ++step) {
      ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
      int peak = 0;
      for (std::int16_t v : out->Advance(1440)) peak = std::max(peak, std::abs(int{v}));
      ticks.Advance(30);
      const double t = step * 0.03;
      ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
      s->Update();
      EXPECT_NEAR(Shown(*s), FrameAt(t), 1) << "after " << t << " s";
      // This step rendered [t - 0.03, t]; 30 ms either way is left for the
      // encoder's priming and the resampler.
      bool sounding = false;
      bool silent = true;
      for (const auto& span : c.spans) {
        const double end = span.start + span.seconds;
        sounding |= t - 0.03 > span.start + 0.03 && t < end - 0.03;
        silent &= t < span.start - 0.03 || t - 0.03 > end + 0.03;
      }
      if (sounding) {
        EXPECT_GT(peak, 8000) << "at " << t << " s";
      } else if (silent) {
        EXPECT_EQ(peak, 0) << "at " << t << " s";
      }
    }
  }
}

// Without a sound that reaches a mixer the tick count drives the pictures
// the same way, and the end comes once the last frame's time has passed.
TEST_F(MoviedecTest, WithoutSoundTheTickCountDrivesThePictures) {
  struct Case {
    const char* what;
    bool tone;
    bool output;
  };
  const Case cases[] = {
      {"silent movie, no sound device", false, false},
      {"movie with sound, no sound device", true, false},
      {"silent movie, a sound device", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandClock ticks;
    std::unique_ptr<platform::ManualAudioOutput> out;
    if (c.output) {
      out = platform::OpenManualAudioOutput(kDevice);
      out->Play();
    }
    MovieSpec spec;
    spec.frames = 45;
    spec.toneSeconds = c.tone ? -1 : 0;
    auto s = MovieStream::OpenFile(WriteMovie(dir_, "m.mpg", spec));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->HasSound());
    s->Run();
    ASSERT_EQ(s->Update(true), MovieResult::Ready);
    int ms = 0;
    MovieResult r = MovieResult::Ready;
    for (const std::uint32_t step : {20u, 13u, 100u, 34u, 250u, 33u, 1u, 400u, 66u}) {
      ticks.Advance(step);
      ms += static_cast<int>(step);
      ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
      r = s->Update();
      ASSERT_NE(r, MovieResult::End);
      EXPECT_NEAR(Shown(*s), FrameAt(ms / 1000.0), 1) << "after " << ms << " ms";
    }
    // 917 ms in; the last frame (44) lasts until 1500 ms.
    ticks.Advance(1466 - ms);
    ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
    EXPECT_EQ(s->Update(), MovieResult::Ready);
    EXPECT_EQ(Shown(*s), 43);
    ticks.Advance(20);
    EXPECT_EQ(s->Update(), MovieResult::Ready);
    EXPECT_EQ(Shown(*s), 44);
    EXPECT_EQ(s->Update(), MovieResult::Pending);
    ticks.Advance(20);
    ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
    EXPECT_EQ(s->Update(), MovieResult::End);
  }
}

// A tone shorter than the pictures: once the voice has run dry for good the
// tick count carries the movie on to its end.
TEST_F(MoviedecTest, PicturesGoOnByTicksWhenTheSoundEndsFirst) {
  HandClock ticks;
  auto out = platform::OpenManualAudioOutput(kDevice);
  out->Play();
  MovieSpec spec;
  spec.frames = 45;
  spec.toneSeconds = 0.5;
  auto s = MovieStream::OpenFile(WriteMovie(dir_, "m.mpg", spec));
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->HasSound());
  s->Run();
  ASSERT_EQ(s->Update(true), MovieResult::Ready);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
    out->Advance(1600);
  }
  ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
  s->Update();
  const int atSoundEnd = Shown(*s);
  EXPECT_NEAR(atSoundEnd, 15, 2);  // the tone and its last coded frame
  MovieResult r = MovieResult::Pending;
  int last = atSoundEnd;
  for (int i = 0; i < 40 && r != MovieResult::End; ++i) {
    ticks.Advance(50);
    ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
    r = s->Update();
    if (r == MovieResult::Ready) {
      EXPECT_GE(Shown(*s), last);
      last = Shown(*s);
    }
  }
  EXPECT_EQ(r, MovieResult::End);
  EXPECT_EQ(last, 44);
}

// A seek shows the first frame at or after the target at once and the clock
// reads the target, forwards and back, also where the key frame before the
// target lies more than the first seek margin back.
TEST_F(MoviedecTest, SeekShowsTheFrameAtTheTarget) {
  HandClock ticks;
  for (const int gop : {15, 75}) {
    SCOPED_TRACE(testing::Message() << "key frame every " << gop);
    MovieSpec spec;
    spec.frames = 120;
    spec.gopSize = gop;
    auto s = MovieStream::OpenFile(WriteMovie(dir_, "m.mpg", spec));
    ASSERT_TRUE(s);
    s->Run();
    ASSERT_EQ(s->Update(true), MovieResult::Ready);
    const struct {
      MovieTime t;
      int frame;
    } targets[] = {{kSecond, 30},
                   {3 * kSecond, 90},
                   {kSecond / 2, 15},
                   {3 * kSecond + 3, 91},
                   {0, 0},
                   {3 * kSecond + 9 * kSecond / 10, 117},
                   {2 * kSecond + 1, 61}};
    for (const auto& target : targets) {
      SCOPED_TRACE(testing::Message() << "to " << target.t);
      s->Seek(target.t);
      EXPECT_EQ(s->GetTime(), target.t);
      ASSERT_EQ(s->Update(true, 10s), MovieResult::Ready);
      EXPECT_EQ(Shown(*s), target.frame);
      EXPECT_EQ(s->GetTime(), target.t);
    }
    // An ended movie plays again after a seek.
    s->Seek(4 * kSecond - kSecond / 30);
    ASSERT_EQ(s->Update(true, 10s), MovieResult::Ready);
    EXPECT_EQ(Shown(*s), 119);
    ticks.Advance(40);
    EXPECT_EQ(s->Update(true, 10s), MovieResult::End);
    s->Seek(0);
    ASSERT_EQ(s->Update(true, 10s), MovieResult::Ready);
    EXPECT_EQ(Shown(*s), 0);
  }
}

// Stopped, the clock stands, the voice is not consumed and no request
// completes; running again goes on from the time it stopped at.
TEST_F(MoviedecTest, AStoppedStreamHoldsItsTime) {
  HandClock ticks;
  auto out = platform::OpenManualAudioOutput(kDevice);
  out->Play();
  auto s = MovieStream::OpenFile(WriteMovie(dir_, "m.mpg", MovieSpec{}));
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
  out->Advance(4800);  // opened paused: nothing plays
  ticks.Advance(500);
  EXPECT_EQ(s->GetTime(), 0);
  EXPECT_EQ(s->Update(), MovieResult::Pending);
  EXPECT_EQ(s->CompletionStatus(), MovieResult::Pending);
  EXPECT_EQ(s->SampleTime(), -1);

  s->Run();
  ASSERT_EQ(s->Update(true), MovieResult::Ready);
  EXPECT_EQ(s->CompletionStatus(), MovieResult::Ready);
  ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
  out->Advance(9600);
  EXPECT_EQ(s->GetTime(), kSecond / 5);
  s->Stop();
  EXPECT_FALSE(s->IsRunning());
  out->Advance(4800);
  ticks.Advance(500);
  EXPECT_EQ(s->GetTime(), kSecond / 5);
  EXPECT_EQ(s->Update(true), MovieResult::Pending);
  EXPECT_EQ(Shown(*s), 0);
  s->Run();
  ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
  out->Advance(4800);
  EXPECT_EQ(s->GetTime(), 3 * kSecond / 10);
  ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
  EXPECT_EQ(s->Update(), MovieResult::Ready);
  EXPECT_EQ(Shown(*s), 9);
}

// Close wakes a decoder that waits on a full queue and a full voice that
// nobody drains, also right after opening while it is busy; a voice whose
// sound device went first is no danger.
TEST_F(MoviedecTest, CloseReturnsWithAFullQueueAndAStalledMixer) {
  MovieSpec spec;
  spec.frames = 150;
  const std::string path = WriteMovie(dir_, "m.mpg", spec);
  auto out = platform::OpenManualAudioOutput(kDevice);
  out->Play();
  {
    auto s = MovieStream::OpenFile(path);
    ASSERT_TRUE(s);
    s->Run();
    ASSERT_EQ(s->Update(true), MovieResult::Ready);
    ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
    s->Close();
    EXPECT_EQ(s->Update(true), MovieResult::End);
    EXPECT_EQ(s->SamplePixels(), nullptr);
    s->Close();
  }
  {
    // Without a voice the decoder waits with no timeout: only Close's wake
    // ends it.
    MovieOptions unbound;
    unbound.unboundClock = true;
    auto s = MovieStream::OpenFile(path, unbound);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->WaitCaughtUpForTesting(kCatchUp));
    s.reset();
  }
  for (int i = 0; i < 5; ++i) MovieStream::OpenFile(path).reset();
  auto s = MovieStream::OpenFile(path);
  ASSERT_TRUE(s);
  s->Run();
  out.reset();
  EXPECT_EQ(s->Update(true), MovieResult::Ready);
  s.reset();
}

// Bad input never gets as far as a picture stream that plays wrongly: a
// missing, empty, foreign or playlist file does not open, and a truncated one
// ends after the frames that decoded.
TEST_F(MoviedecTest, BadFilesDoNotOpen) {
  WriteMovie(dir_, "Movie/clip.mpg", MovieSpec{});
  std::string random(4096, '\0');
  std::uint32_t state = 7;
  for (char& ch : random) ch = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const struct {
    const char* what;
    const char* name;
    std::string content;
  } cases[] = {
      {"empty", "empty.mpg", ""},
      {"random bytes", "random.mpg", random},
      {"a PNG", "png.mpg", std::string("\x89PNG\r\n\x1a\n", 8) + random},
      {"an M3U playlist", "list.mpg", "#EXTM3U\n#EXTINF:1,\nclip.mpg\n"},
      {"an HLS playlist", "hls.mpg",
       "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nclip.mpg\n#EXT-X-ENDLIST\n"},
      {"a concat list", "concat.mpg", "ffconcat version 1.0\nfile 'clip.mpg'\n"},
      {"an SDP file", "sdp.mpg",
       "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\n"
       "t=0 0\nm=video 5004 RTP/AVP 32\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write(std::string("Movie/") + c.name, c.content);
    std::string why;
    EXPECT_FALSE(MovieStream::Open(dir_.path(), std::string("Movie\\") + c.name, {}, &why));
    EXPECT_FALSE(why.empty());
  }
  EXPECT_FALSE(MovieStream::Open(dir_.path(), "Movie\\missing.mpg"));
  WriteMovie(dir_, "up.mpg", MovieSpec{});
  EXPECT_TRUE(MovieStream::Open(dir_.path(), "up.mpg"));
  EXPECT_FALSE(MovieStream::Open(dir_.path() + "/Movie", "..\\up.mpg"));
  EXPECT_TRUE(MovieStream::Open(dir_.path(), "MOVIE\\Clip.MPG"));  // any case
}

TEST_F(MoviedecTest, ATruncatedMovieEndsAfterTheFramesThatDecoded) {
  MovieSpec spec;
  spec.frames = 60;
  auto bytes = Encode(spec);
  for (const double keep : {0.3, 0.6}) {
    SCOPED_TRACE(testing::Message() << "keeping " << keep);
    const std::vector<std::uint8_t> cut(
        bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * keep));
    MovieOptions options;
    options.unboundClock = true;
    auto s = MovieStream::OpenMemory(cut, options);
    ASSERT_TRUE(s);
    s->Run();
    // The frames before the cut come out whole and in order; what the
    // decoder makes of the cut frame itself is its own affair.
    int frames = 0;
    int intact = 0;
    MovieResult r;
    while ((r = s->Update(true, 10s)) == MovieResult::Ready) {
      if (Shown(*s) == frames && intact == frames) ++intact;
      ++frames;
    }
    EXPECT_EQ(r, MovieResult::End);
    EXPECT_GT(intact, 60 * keep - 15);
    EXPECT_LT(frames, 60);
  }
}

// Sizes are checked before any frame memory is made.
TEST_F(MoviedecTest, SizesBeyondTheLimitAreRefused) {
  EXPECT_TRUE(platform::MovieSizeAllowed(8192, 8192));
  EXPECT_FALSE(platform::MovieSizeAllowed(8193, 16));
  EXPECT_FALSE(platform::MovieSizeAllowed(16, 0));
  const auto bytes = Encode(MovieSpec{});
  MovieOptions options;
  options.maxSide = 159;
  std::string why;
  EXPECT_FALSE(MovieStream::OpenMemory(bytes, options, &why));
  EXPECT_NE(why.find("160 x 90"), std::string::npos) << why;
  options.maxSide = 160;
  EXPECT_TRUE(MovieStream::OpenMemory(bytes, options));
}

}  // namespace
