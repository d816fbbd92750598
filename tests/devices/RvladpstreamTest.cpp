/*
 * Checks RvAdpStream, which turns ADPCM data behind a 16-byte header into 16-bit PCM, against
 * bytes that Msm6258Codec produces in one uninterrupted run. MakeSound encodes a tone and decodes
 * it with a second codec, so the reference is independent of how a test cuts its reads. ADPCM
 * carries state from sample to sample, so output differs if state is lost between pieces or
 * survives a rewind. The other tests cover cut, empty and refused files, where the stream still
 * has to report its end.
 */
#include "devices/Rvladpstream.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/AdpFile.h"
#include "support/CodeStreams.h"

namespace {

using testsound::Bytes;
using testsound::DecodeAll;
using testsound::ProbeStream;

struct AdpSound {
  Bytes file;
  Bytes pcm;  // the data decoded in one go from a cleared codec
};

// The decoder is a separate object because encoding has already moved the encoder's state; the
// reference has to start from a cleared one.
AdpSound MakeSound(std::uint16_t channels, std::uint32_t rate, std::uint32_t samples) {
  const int ch = channels == 1 ? 1 : 2;
  const auto tone = testsound::Tone(static_cast<int>(samples), ch, static_cast<int>(rate));
  // Each sample takes four bits: 8001 mono samples fill 4000 bytes, and 100 stereo frames fill
  // 100.
  Bytes adpcm(ch * samples / 2);
  std::vector<std::int16_t> back(tone.size());
  Msm6258Codec encoder, decoder;
  if (ch == 1) {
    encoder.PcmToAdpcm(tone.data(), adpcm.data(), static_cast<int>(samples));
    decoder.AdpcmToPcm(adpcm.data(), back.data(), static_cast<int>(samples));
  } else {
    encoder.PcmToAdpcmStereo(tone.data(), adpcm.data(), static_cast<int>(samples));
    decoder.AdpcmToPcmStereo(adpcm.data(), back.data(), static_cast<int>(samples));
  }
  back.resize(adpcm.size() * 2);  // an odd mono count leaves the last sample out
  return {testsound::MakeAdp(samples, rate, channels, adpcm), testsound::PcmBytes(back)};
}

TEST(RvAdpStream, DecodesOneSecondAtATimeWhateverThePieces) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint32_t samples;
    int piece;
  };
  // The sounds last 3.5, about 3.6, 1 and 0.0125 seconds. The pieces include one larger than the
  // whole sound and one of 3 bytes, less than a stereo frame of 4.
  for (const Case& c : {Case{1, 8000, 28000, 1000}, Case{2, 11025, 40000, 4411},
                        Case{1, 22050, 22050, 1 << 20}, Case{2, 8000, 100, 3}}) {
    const AdpSound s = MakeSound(c.channels, c.rate, c.samples);
    for (bool seekable : {true, false}) {
      ProbeStream code(s.file, seekable);
      RvAdpStream adp(&code);
      ASSERT_TRUE(adp.IsOpen());
      // A seekable code stream does not make the decoder seekable.
      EXPECT_FALSE(adp.IsSeekable());
      EXPECT_EQ(adp.GetChannels(), c.channels);
      EXPECT_EQ(adp.GetRate(), static_cast<int>(c.rate));
      EXPECT_EQ(adp.GetBits(), 16);
      EXPECT_EQ(adp.GetSamples(), static_cast<int>(c.samples));
      EXPECT_EQ(adp.GetDecodeLength(), static_cast<int>(c.channels * c.samples * 2));
      const Bytes out = DecodeAll(adp, c.piece);
      EXPECT_TRUE(adp.IsEnd());
      EXPECT_EQ(out, s.pcm) << c.rate << " " << c.piece;
    }
  }
}

TEST(RvAdpStream, AnOddMonoCountDeliversOneSampleLessThenEnds) {
  const AdpSound s = MakeSound(1, 8000, 8001);
  ProbeStream code(s.file);
  RvAdpStream adp(&code);
  ASSERT_TRUE(adp.IsOpen());
  // The length follows the header's count, 8001 * 2, but the 4000 data bytes yield only 8000
  // samples. The end therefore has to be reported before the decode point reaches the length.
  EXPECT_EQ(adp.GetDecodeLength(), 16002);
  const Bytes out = DecodeAll(adp, 5000, 10);
  EXPECT_TRUE(adp.IsEnd());
  EXPECT_EQ(out.size(), 16000u);
  EXPECT_EQ(out, s.pcm);
}

TEST(RvAdpStream, CannotSeekAndRewindsWithAClearedCodec) {
  const AdpSound s = MakeSound(2, 8000, 20000);
  ProbeStream code(s.file, false);
  RvAdpStream adp(&code);
  ASSERT_TRUE(adp.IsOpen());
  // 3000 bytes are 750 frames, well inside the first second of 32000 bytes, so the rewind happens
  // with a second partly delivered.
  unsigned char part[3000];
  ASSERT_EQ(adp.Decode(part, sizeof part), 3000);
  EXPECT_EQ(adp.Seek(0, RvSeekBegin), -1);
  EXPECT_EQ(adp.Seek(0, RvSeekEnd), -1);
  EXPECT_FALSE(adp.SeekSample(0));
  ASSERT_TRUE(adp.Rewind());
  EXPECT_EQ(adp.GetDecodePoint(), 0);
  // The codec starts over: the bytes come out as they did the first time.
  EXPECT_EQ(DecodeAll(adp, 7000), s.pcm);
  ASSERT_TRUE(adp.Rewind());
  EXPECT_FALSE(adp.IsEnd());
  EXPECT_EQ(DecodeAll(adp, 1 << 20), s.pcm);
}

TEST(RvAdpStream, ACutFileDeliversWhatItHoldsAndEnds) {
  const AdpSound s = MakeSound(2, 8000, 20000);
  // The cut keeps the header and 9001 data bytes. Each byte holds one stereo frame, so 9001 * 4 =
  // 36004 PCM bytes remain.
  const Bytes cut(s.file.begin(), s.file.begin() + 16 + 9001);
  for (bool seekable : {true, false}) {
    ProbeStream code(cut, seekable);
    RvAdpStream adp(&code);
    ASSERT_TRUE(adp.IsOpen());
    const Bytes out = DecodeAll(adp, 6000, 50);
    EXPECT_TRUE(adp.IsEnd());
    EXPECT_EQ(out, Bytes(s.pcm.begin(), s.pcm.begin() + 9001 * 4));
  }
}

TEST(RvAdpStream, ChannelsOtherThanOneAreStereo) {
  const AdpSound s = MakeSound(2, 8000, 1000);
  Bytes file = s.file;
  // Byte 12 belongs to the channel count. The data stays stereo, so the PCM must not change.
  file[12] = 3;
  ProbeStream code(file);
  RvAdpStream adp(&code);
  ASSERT_TRUE(adp.IsOpen());
  EXPECT_EQ(adp.GetChannels(), 2);
  EXPECT_EQ(adp.GetDecodeLength(), 4000);
  EXPECT_EQ(DecodeAll(adp, 999), s.pcm);
}

// Unlike a refused file, a sound of no samples opens; it merely stands at its end from the start.
TEST(RvAdpStream, AnEmptySoundEndsAtOnce) {
  ProbeStream code(testsound::AdpHeader(0, 8000, 1));
  RvAdpStream adp(&code);
  ASSERT_TRUE(adp.IsOpen());
  EXPECT_TRUE(adp.IsEnd());
  unsigned char b[4];
  EXPECT_EQ(adp.Decode(b, 4), 0);
}

TEST(RvAdpStream, RefusesForeignAndImpossibleHeaders) {
  const Bytes data(64, 0x17);
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes wrongMagic = testsound::MakeAdp(100, 8000, 1, data);
  Bytes shortHeader = testsound::AdpHeader(100, 8000, 1);
  shortHeader.pop_back();
  wrongMagic[3] = '2';
  // Two limits in numbers: mono at rate 1 needs half a byte a second, and 0x20000000 stereo frames
  // of 4 bytes make 2^31 bytes, one more than an int holds.
  const Case cases[] = {
      {"a short header", shortHeader},
      {"another magic", wrongMagic},
      {"rate 0", testsound::MakeAdp(100, 0, 1, data)},
      {"a rate above 384,000", testsound::MakeAdp(100, 384001, 2, data)},
      {"less than a byte a second", testsound::MakeAdp(100, 1, 1, data)},
      {"more than 2^31 - 1 bytes of sound", testsound::MakeAdp(0x20000000, 8000, 2, data)},
  };
  for (const Case& c : cases) {
    ProbeStream code(c.file);
    RvAdpStream adp(&code);
    EXPECT_FALSE(adp.IsOpen()) << c.what;
    EXPECT_TRUE(adp.IsEnd()) << c.what;
    unsigned char b[16];
    EXPECT_EQ(adp.Decode(b, sizeof b), 0) << c.what;
  }
  // The limit itself is allowed, so 384001 above fails by exactly one.
  ProbeStream highest(testsound::MakeAdp(100, 384000, 2, data));
  EXPECT_TRUE(RvAdpStream(&highest).IsOpen());
}

}  // namespace
