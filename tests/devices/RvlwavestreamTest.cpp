/*
 * Builds small sound files in memory, opens them with RvWaveStream or RvMp3Stream over a code
 * stream, decodes them to the end and compares the bytes with a result reached another way. For
 * PCM that is the input itself, for ADPCM a libavcodec decode, and for MP3 a bare feed of the
 * bytes to the codec. The sound stream holds on to a pointer, so the tests declare the code stream
 * first, which makes it the last to be destroyed. ProbeStream lets a test switch seeking off and
 * see how far the reads went.
 */
#include "devices/Rvlwavestream.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <tuple>
#include <vector>

#include "support/AdpcmReference.h"
#include "support/CodeStreams.h"
#include "support/Mp3Maker.h"
#include "support/RiffWriter.h"

namespace {

using testsound::Bytes;
using testsound::DecodeAll;
using testsound::ProbeStream;
using testsound::WaveSpec;

// Byte i is (7i + 3) mod 256: 3, 10, 17 and so on. As 7 is odd, the values repeat only after 256
// bytes, so a skipped byte or a slightly wrong offset shows up in a comparison.
Bytes Ramp(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + 3);
  return b;
}

// ---- PCM and the chunk walk ------------------------------------------------------

TEST(RvWaveStream, ATenByteDataChunkGivesTwoWholeFrames) {
  // The default format is 16-bit stereo, so a frame has 4 bytes and 10 bytes hold 10 / 4 = 2 whole
  // frames. Neither the lengths nor the decoded bytes may count the 2 bytes left over.
  WaveSpec s;
  s.data = Ramp(10);
  const Bytes file = testsound::MakeWave(s);
  RvMemoryStream code(file.data(), static_cast<int>(file.size()));
  RvWaveStream wave(&code);
  ASSERT_TRUE(wave.IsOpen());
  EXPECT_EQ(wave.GetChannels(), 2);
  EXPECT_EQ(wave.GetRate(), 44100);
  EXPECT_EQ(wave.GetBits(), 16);
  EXPECT_EQ(wave.GetSamples(), 2);
  EXPECT_EQ(wave.GetDecodeLength(), 8);
  unsigned char out[100];
  EXPECT_EQ(wave.Decode(out, sizeof out), 8);
  EXPECT_TRUE(wave.IsEnd());
  EXPECT_TRUE(std::equal(out, out + 8, s.data.begin()));
  // A call at the end gives 0 bytes, and not the leftover half frame.
  EXPECT_EQ(wave.Decode(out, sizeof out), 0);
}

TEST(RvWaveStream, ReadsTheLayoutsAndRefusesTheDamage) {
  // Each row starts from a fresh spec with 4000 bytes of data and alters only a field or two, so a
  // wrong outcome points at that change and nothing carries over to the next row.
  struct Case {
    const char* what;
    WaveSpec spec;
    bool opens;
  };
  const auto make = [](auto change) {
    WaveSpec s;
    s.data = Ramp(4000);
    change(s);
    return s;
  };
  const Case cases[] = {
      {"plain", make([](WaveSpec&) {}), true},
      {"an odd LIST chunk before the data", make([](WaveSpec& s) { s.oddList = true; }), true},
      {"fmt of 18 bytes", make([](WaveSpec& s) { s.fmtSize = 18; }), true},
      {"fmt of 50 bytes", make([](WaveSpec& s) { s.fmtSize = 50; }), true},
      {"8-bit mono", make([](WaveSpec& s) { s.bits = 8, s.channels = 1; }), true},
      {"24-bit", make([](WaveSpec& s) { s.bits = 24; }), true},
      {"32-bit", make([](WaveSpec& s) { s.bits = 32; }), true},
      {"the highest rate", make([](WaveSpec& s) { s.rate = 384000; }), true},
      {"fmt of 12 bytes", make([](WaveSpec& s) { s.fmtSize = 12; }), false},
      {"fmt of 14 bytes: no bits", make([](WaveSpec& s) { s.fmtSize = 14; }), false},
      {"fmt after the data", make([](WaveSpec& s) { s.fmtAfterData = true; }), false},
      {"a chunk of size 0xFFFFFFF8", make([](WaveSpec& s) { s.hugeChunk = true; }), false},
      {"bits 0", make([](WaveSpec& s) { s.bits = 0, s.blockAlign = 4; }), false},
      {"bits 12", make([](WaveSpec& s) { s.bits = 12, s.blockAlign = 4; }), false},
      {"channels 0", make([](WaveSpec& s) { s.channels = 0, s.blockAlign = 4; }), false},
      {"block align not the frame", make([](WaveSpec& s) { s.blockAlign = 3; }), false},
      {"block align 0", make([](WaveSpec& s) { s.blockAlign = 0; }), false},
      {"rate 0", make([](WaveSpec& s) { s.rate = 0; }), false},
      {"rate above 384,000", make([](WaveSpec& s) { s.rate = 384001; }), false},
      {"an empty data chunk", make([](WaveSpec& s) { s.data.clear(); }), false},
      {"more than 2^31 - 1 bytes announced",
       make([](WaveSpec& s) { s.dataSizeField = INT_MAX + 4u; }), false},
      {"IEEE float", make([](WaveSpec& s) { s.formatTag = 3, s.bits = 32; }), false},
      {"an extensible format", make([](WaveSpec& s) { s.formatTag = 0xFFFE; }), false},
      {"no RIFF", make([](WaveSpec& s) { s.riffSizeField = 4; }), false},
  };
  for (const Case& c : cases) {
    const Bytes file = testsound::MakeWave(c.spec);
    RvMemoryStream code(file.data(), static_cast<int>(file.size()));
    RvWaveStream wave(&code);
    EXPECT_EQ(wave.IsOpen(), c.opens) << c.what;
    // A refused file has to act as a stream already at its end, so that a caller looping until
    // IsEnd stops even if it never asked IsOpen.
    if (!c.opens) {
      EXPECT_TRUE(wave.IsEnd()) << c.what;
      unsigned char b[16];
      EXPECT_EQ(wave.Decode(b, sizeof b), 0) << c.what;
      continue;
    }
    // The length is rounded down to whole frames. For 24-bit stereo a frame is 2 * 24 / 8 = 6
    // bytes, so 4000 / 6 * 6 gives 3996 and the last 4 bytes are left out.
    const int frame = c.spec.channels * c.spec.bits / 8;
    EXPECT_EQ(wave.GetDecodeLength(), 4000 / frame * frame) << c.what;
    const Bytes out = DecodeAll(wave, 999);
    // This form of std::equal compares only as many bytes as out holds and would pass on an empty
    // result, so the size check after it is needed as well.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), c.spec.data.begin())) << c.what;
    EXPECT_EQ(static_cast<int>(out.size()), wave.GetDecodeLength()) << c.what;
  }
}

// The inputs fail at different points: no bytes at all, the RIFF mark alone, bytes without a mark,
// and a RIFF header with no chunk behind it. The constructor must also accept a null code stream
// and stay closed.
TEST(RvWaveStream, NotAWaveFileStaysClosed) {
  for (const Bytes& file : {Bytes{}, Bytes{'R', 'I', 'F', 'F'}, Ramp(64),
                            Bytes{'R', 'I', 'F', 'F', 8, 0, 0, 0, 'W', 'A', 'V', 'E'}}) {
    ProbeStream code(file);
    RvWaveStream wave(&code);
    EXPECT_FALSE(wave.IsOpen()) << file.size();
  }
  RvWaveStream none(nullptr);
  EXPECT_FALSE(none.IsOpen());
}

TEST(RvWaveStream, CutDataEndsDecodingWithWhatIsThere) {
  WaveSpec s;
  s.data = Ramp(40000);
  // The chunk still announces 40,000 bytes, and the decode length goes by that, but only 10,002
  // are present. That is 2500 frames and 2 bytes, and the expected output includes those 2 bytes.
  // The outcome must be the same with and without seeking.
  s.cutData = 10002;
  const Bytes file = testsound::MakeWave(s);
  for (bool seekable : {true, false}) {
    ProbeStream code(file, seekable);
    RvWaveStream wave(&code);
    ASSERT_TRUE(wave.IsOpen());
    EXPECT_EQ(wave.GetDecodeLength(), 40000);
    const Bytes out = DecodeAll(wave, 4096, 100);
    EXPECT_TRUE(wave.IsEnd());
    EXPECT_EQ(out, Bytes(s.data.begin(), s.data.begin() + 10002));
  }
}

TEST(RvWaveStream, PassThroughPcmSeeksOnASeekableCodeStream) {
  WaveSpec s;
  s.data = Ramp(4000);
  // The extra chunk moves the start of the data, so a seek that assumed a fixed header size would
  // land on the wrong bytes.
  s.oddList = true;
  const Bytes file = testsound::MakeWave(s);
  {
    ProbeStream code(file, true);
    RvWaveStream wave(&code);
    ASSERT_TRUE(wave.IsSeekable());
    // Sample 250 starts at byte 250 * 4 = 1000 of the data.
    ASSERT_TRUE(wave.SeekSample(250));
    unsigned char b[8];
    ASSERT_EQ(wave.Decode(b, 8), 8);
    EXPECT_TRUE(std::equal(b, b + 8, s.data.begin() + 1000));
    // One byte before the end is 3999, which is rounded down to the start of its frame, 3996.
    EXPECT_EQ(wave.Seek(-1, RvSeekEnd), 3996);
    // The sample count itself, 1000, is a valid target and puts the stream at its end. 1001 lies
    // past it and is refused, and Rewind must still bring the stream back.
    EXPECT_TRUE(wave.SeekSample(1000));
    EXPECT_TRUE(wave.IsEnd());
    EXPECT_FALSE(wave.SeekSample(1001));
    ASSERT_TRUE(wave.Rewind());
    EXPECT_EQ(DecodeAll(wave, 333), s.data);
  }
  {
    ProbeStream code(file, false);
    RvWaveStream wave(&code);
    ASSERT_TRUE(wave.IsOpen());
    EXPECT_FALSE(wave.IsSeekable());
    // The refused seek must not move the stream, since the decode that follows has to give the
    // data from its first byte. Rewind, unlike SeekSample, has to work here too.
    EXPECT_FALSE(wave.SeekSample(10));
    EXPECT_EQ(DecodeAll(wave, 333), s.data);
    ASSERT_TRUE(wave.Rewind());
    EXPECT_EQ(DecodeAll(wave, 1000), s.data);
  }
}

// ---- ADPCM --------------------------------------------------------------------

struct AdpcmCase {
  platform::tWAVEFORMATEX format;
  AVCodecID codec;
};

// For a cut file, file and reference are made from the shortened data, while data keeps the
// encoder's whole output.
struct AdpcmFile {
  Bytes file;
  testsound::AdpcmData data;
  std::vector<int16_t> reference;  // libavcodec's decode of the data
};

// A cut of 0 or more shortens the data before the file is built, so the chunk size matches the
// bytes present; -1 keeps them all. The cut must not be larger than the data, because resize would
// then pad it with zeros.
AdpcmFile MakeAdpcmWave(std::uint16_t tag, int channels, int rate, int frames, int cut = -1) {
  const AVCodecID id =
      tag == platform::WAVE_FORMAT_ADPCM ? AV_CODEC_ID_ADPCM_MS : AV_CODEC_ID_ADPCM_IMA_WAV;
  AdpcmFile f;
  f.data = testsound::EncodeAdpcm(id, testsound::Tone(frames, channels, rate), channels, rate);
  WaveSpec s;
  s.formatTag = tag;
  s.channels = static_cast<std::uint16_t>(channels);
  s.rate = static_cast<std::uint32_t>(rate);
  s.bits = 4;
  s.blockAlign = f.data.blockAlign;
  // A block of blockAlign bytes lasts samplesPerBlock / rate seconds. Multiplying first keeps the
  // integer division from losing more than the final fraction.
  s.bytesPerSecond = rate * f.data.blockAlign / f.data.samplesPerBlock;
  s.formatExtra = f.data.extra;
  s.data = f.data.data;
  if (cut >= 0) s.data.resize(static_cast<size_t>(cut));
  f.file = testsound::MakeWave(s);
  f.reference = testsound::DecodeAdpcm(id, s.data, channels, rate, f.data.blockAlign, f.data.extra);
  return f;
}

class AdpcmLayouts : public testing::TestWithParam<std::tuple<std::uint16_t, int, int>> {};

TEST_P(AdpcmLayouts, DecodeAsLibavcodecDoes) {
  const auto [tag, channels, rate] = GetParam();
  // These are one and a half seconds of sound: 33,075 frames at 22,050 Hz and 66,150 at 44,100 Hz.
  const AdpcmFile f = MakeAdpcmWave(tag, channels, rate, rate * 3 / 2);
  ProbeStream code(f.file);
  RvWaveStream wave(&code);
  ASSERT_TRUE(wave.IsOpen());
  EXPECT_FALSE(wave.IsSeekable());
  EXPECT_EQ(wave.GetChannels(), channels);
  EXPECT_EQ(wave.GetRate(), rate);
  EXPECT_EQ(wave.GetBits(), 16);
  // The reference counts 16-bit samples over all channels and the stream counts bytes, hence the
  // factor 2.
  EXPECT_EQ(wave.GetDecodeLength(), static_cast<int>(f.reference.size() * 2));
  const Bytes out = DecodeAll(wave, 7777);
  EXPECT_TRUE(wave.IsEnd());
  EXPECT_EQ(testsound::PcmSamples(out), f.reference);

  // Seeking is refused even to position 0, so Rewind is the one way back to the start, and the
  // second pass must repeat the first byte for byte.
  EXPECT_FALSE(wave.SeekSample(10));
  EXPECT_EQ(wave.Seek(0, RvSeekBegin), -1);
  ASSERT_TRUE(wave.Rewind());
  EXPECT_EQ(DecodeAll(wave, 100000), out);
}

INSTANTIATE_TEST_SUITE_P(RvWaveStream, AdpcmLayouts,
                         testing::Values(std::make_tuple(platform::WAVE_FORMAT_ADPCM, 1, 22050),
                                         std::make_tuple(platform::WAVE_FORMAT_ADPCM, 2, 44100),
                                         std::make_tuple(platform::WAVE_FORMAT_IMA_ADPCM, 1, 44100),
                                         std::make_tuple(platform::WAVE_FORMAT_IMA_ADPCM, 2,
                                                         22050)));

TEST(RvWaveStream, ACutAdpcmBlockStillPlaysWhatItHolds) {
  for (std::uint16_t tag : {platform::WAVE_FORMAT_ADPCM, platform::WAVE_FORMAT_IMA_ADPCM}) {
    // This file is made only to learn the block size. The cut keeps five whole blocks and a third
    // of the sixth: for blocks of 1024 bytes that would be 5120 + 341 = 5461 bytes.
    const AdpcmFile whole = MakeAdpcmWave(tag, 2, 22050, 22050);
    const int cut = whole.data.blockAlign * 5 + whole.data.blockAlign / 3;
    const AdpcmFile f = MakeAdpcmWave(tag, 2, 22050, 22050, cut);
    ProbeStream code(f.file);
    RvWaveStream wave(&code);
    ASSERT_TRUE(wave.IsOpen()) << tag;
    const Bytes out = DecodeAll(wave, 4096);
    EXPECT_EQ(testsound::PcmSamples(out), f.reference) << tag;
    // The decode length has to include the samples of the partial block, not just those of the
    // five whole ones.
    EXPECT_EQ(static_cast<int>(out.size()), wave.GetDecodeLength()) << tag;
  }
}

TEST(RvWaveStream, AdpcmDataThatEndsBeforeItsChunkEndsDecoding) {
  const AdpcmFile whole = MakeAdpcmWave(platform::WAVE_FORMAT_ADPCM, 1, 22050, 44100);
  Bytes file = whole.file;
  // Here the chunk header keeps the full size and only the file gets shorter, so the decode length
  // stays above what can be decoded. Cutting from the end of the file works because the data chunk
  // comes last.
  const size_t kept = whole.data.data.size() / 3 + 100;
  file.resize(file.size() - (whole.data.data.size() - kept));
  const Bytes present(whole.data.data.begin(),
                      whole.data.data.begin() + static_cast<std::ptrdiff_t>(kept));
  const auto reference = testsound::DecodeAdpcm(AV_CODEC_ID_ADPCM_MS, present, 1, 22050,
                                                whole.data.blockAlign, whole.data.extra);
  ProbeStream code(file);
  RvWaveStream wave(&code);
  ASSERT_TRUE(wave.IsOpen());
  const Bytes out = DecodeAll(wave, 5000, 200);
  EXPECT_TRUE(wave.IsEnd());
  EXPECT_LT(static_cast<int>(out.size()), wave.GetDecodeLength());
  EXPECT_EQ(testsound::PcmSamples(out), reference);
}

TEST(RvWaveStream, ADamagedAdpcmBlockEndsDecodingAfterTheBlocksBeforeIt) {
  // A predictor index past the coefficient table, a step index past 88.
  struct Case {
    std::uint16_t tag;
    AVCodecID codec;
    int byte;
    unsigned char value;
  };
  // In the first format byte 0 of a mono block is the predictor index, and the standard table has
  // entries 0 to 6, so 7 is the first bad value. An IMA block starts with a two-byte sample, then
  // the step index in byte 2, where 89 is the first bad value.
  for (const Case& c : {Case{platform::WAVE_FORMAT_ADPCM, AV_CODEC_ID_ADPCM_MS, 0, 7},
                        Case{platform::WAVE_FORMAT_IMA_ADPCM, AV_CODEC_ID_ADPCM_IMA_WAV, 2, 89}}) {
    const AdpcmFile f = MakeAdpcmWave(c.tag, 1, 22050, 22050 * 3);
    const size_t block = static_cast<size_t>(f.data.blockAlign);
    // A block in the middle has good blocks on both sides, so resuming after the damage would give
    // more samples than the reference holds.
    const size_t damagedBlock = f.data.data.size() / block / 2;
    Bytes file = f.file;
    const size_t dataAt = file.size() - f.data.data.size();
    file[dataAt + damagedBlock * block + static_cast<size_t>(c.byte)] = c.value;
    const Bytes before(f.data.data.begin(),
                       f.data.data.begin() + static_cast<std::ptrdiff_t>(damagedBlock * block));
    const auto reference =
        testsound::DecodeAdpcm(c.codec, before, 1, 22050, f.data.blockAlign, f.data.extra);

    ProbeStream code(file);
    RvWaveStream wave(&code);
    ASSERT_TRUE(wave.IsOpen());
    const Bytes out = DecodeAll(wave, 3000, 1000);
    EXPECT_TRUE(wave.IsEnd()) << c.tag;
    EXPECT_EQ(testsound::PcmSamples(out), reference) << c.tag;
  }
}

// ---- MP3 ----------------------------------------------------------------------

const Bytes& Mp3File(int channels, int rate, double seconds, int kbps) {
  static std::map<std::tuple<int, int, double, int>, Bytes> made;
  auto key = std::make_tuple(channels, rate, seconds, kbps);
  auto it = made.find(key);
  if (it == made.end())
    it = made.emplace(key, testsound::MakeMp3(channels, rate, seconds, kbps)).first;
  return it->second;
}

struct Mp3Layout {
  int channels;
  int rate;
  int kbps;
};

class Mp3Layouts : public testing::TestWithParam<Mp3Layout> {};

TEST_P(Mp3Layouts, DecodeAsABareFeedDecodeFromByteFour) {
  const Mp3Layout l = GetParam();
  const Bytes& file = Mp3File(l.channels, l.rate, 2.0, l.kbps);
  // The reference feed skips the four bytes of the first frame header, and RvMp3Stream has to give
  // exactly the same output.
  const Bytes bare = testsound::BareMp3Decode(file.data() + 4, file.size() - 4, l.rate, l.channels);
  // Guards against a reference that is empty or far too short. Two seconds of 16-bit sound take
  // rate * channels * 4 bytes, so the factor 3 demands more than one and a half seconds.
  ASSERT_GT(bare.size(), static_cast<size_t>(l.rate) * l.channels * 3);
  for (bool seekable : {true, false}) {
    ProbeStream code(file, seekable);
    RvMp3Stream mp3(&code);
    ASSERT_TRUE(mp3.IsOpen()) << seekable;
    EXPECT_FALSE(mp3.IsSeekable());
    EXPECT_EQ(mp3.GetChannels(), l.channels);
    EXPECT_EQ(mp3.GetRate(), l.rate);
    EXPECT_EQ(mp3.GetBits(), 16);
    // With a seekable code stream the length must be exact. Without one it may be an estimate, but
    // never below the real size.
    if (seekable) {
      EXPECT_EQ(mp3.GetDecodeLength(), static_cast<int>(bare.size()));
    } else {
      EXPECT_GE(mp3.GetDecodeLength(), static_cast<int>(bare.size()));
    }
    const Bytes out = DecodeAll(mp3, 10001);
    EXPECT_TRUE(mp3.IsEnd());
    EXPECT_EQ(out, bare) << seekable;
  }
}

// The rates cover MPEG-1 (32,000 to 48,000), MPEG-2 (16,000 and 22,050) and MPEG-2.5 (8000 and
// 11,025), whose frame layouts differ.
INSTANTIATE_TEST_SUITE_P(RvMp3Stream, Mp3Layouts,
                         testing::Values(Mp3Layout{2, 44100, 128}, Mp3Layout{1, 48000, 64},
                                         Mp3Layout{2, 22050, 64}, Mp3Layout{1, 16000, 32},
                                         Mp3Layout{2, 11025, 32}, Mp3Layout{1, 8000, 16},
                                         Mp3Layout{2, 32000, 320}));

TEST(RvMp3Stream, AnId3v1TagIsNeverHandedToTheCodec) {
  Bytes file = Mp3File(2, 44100, 2.0, 128);
  const Bytes bare = testsound::BareMp3Decode(file.data() + 4, file.size() - 4, 44100, 2);
  // Taken before the tag is added, this is the offset where the audio stops and the tag starts.
  const std::int64_t audioEnd = static_cast<std::int64_t>(file.size());
  testsound::AppendId3v1(file);
  ProbeStream code(file);
  RvMp3Stream mp3(&code);
  ASSERT_TRUE(mp3.IsOpen());
  // Opening may look at the tag, so the reads made so far are dropped and Furthest covers the
  // decoding alone.
  code.ForgetReads();
  EXPECT_EQ(DecodeAll(mp3, 65536), bare);
  EXPECT_EQ(code.Furthest(), audioEnd);
}

TEST(RvMp3Stream, RewindAfterTheEndRepeatsTheBytes) {
  const Bytes& file = Mp3File(1, 22050, 2.0, 64);
  ProbeStream code(file);
  RvMp3Stream mp3(&code);
  const Bytes first = DecodeAll(mp3, 30000);
  ASSERT_TRUE(mp3.IsEnd());
  // Rewind has to clear the end state and the decode point along with the codec's own state, or
  // the second pass would differ from the first.
  ASSERT_TRUE(mp3.Rewind());
  EXPECT_FALSE(mp3.IsEnd());
  EXPECT_EQ(mp3.GetDecodePoint(), 0);
  EXPECT_EQ(DecodeAll(mp3, 4321), first);
}

TEST(RvMp3Stream, RefusesShortFilesAndForeignHeaders) {
  const Bytes& good = Mp3File(2, 44100, 2.0, 128);
  // Changes one byte in a copy, so the shared file from Mp3File stays intact. Clearing 0x06 in
  // byte 1 zeroes the layer bits, as in 0xFB to 0xF9, and setting 0x0C in byte 2 selects the
  // reserved rate index 3.
  const auto with = [&](size_t at, unsigned char v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"128 bytes", Bytes(good.begin(), good.begin() + 128)},
      {"no sync byte", with(0, 0xFE)},
      {"layer code 0", with(1, static_cast<unsigned char>(good[1] & ~0x06))},
      {"rate index 3", with(2, static_cast<unsigned char>(good[2] | 0x0C))},
      {"an ID3v2 tag first",
       [&] {
         // A ten-byte ID3v2 header with a tag size of 0, so a valid MP3 starts right behind it and
         // is still refused.
         Bytes b{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
         testsound::Append(b, good);
         return b;
       }()},
      {"junk", Ramp(5000)},
  };
  for (const Case& c : cases) {
    ProbeStream code(c.file);
    RvMp3Stream mp3(&code);
    EXPECT_FALSE(mp3.IsOpen()) << c.what;
    unsigned char b[16];
    EXPECT_EQ(mp3.Decode(b, sizeof b), 0) << c.what;
  }
}

TEST(RvWaveStream, MpegAudioInAWaveFileGoesThroughTheCodec) {
  const Bytes& mp3 = Mp3File(2, 44100, 2.0, 128);
  WaveSpec s;
  s.formatTag = platform::WAVE_FORMAT_MPEGLAYER3;
  // Bits of 0 make a PCM file invalid but must be accepted for this format tag. The byte rate is
  // 128,000 / 8 = 16,000.
  s.bits = 0;
  s.blockAlign = 1;
  s.bytesPerSecond = 16000;
  s.formatExtra = Bytes(12, 0);
  s.data = mp3;
  const Bytes file = testsound::MakeWave(s);
  ProbeStream code(file);
  RvWaveStream wave(&code);
  ASSERT_TRUE(wave.IsOpen());
  // The reference starts at byte 0 here, not at byte 4 as for RvMp3Stream, so the first frame is
  // decoded with its header.
  EXPECT_EQ(DecodeAll(wave, 50000), testsound::BareMp3Decode(mp3.data(), mp3.size(), 44100, 2));
}

}  // namespace
