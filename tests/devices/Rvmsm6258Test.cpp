/*
 * Checks Msm6258Codec against values worked out by hand and by running its encoder and decoder
 * against each other. A byte holds two 4-bit codes, low one first: two samples in mono, or left
 * and right of one frame in stereo. The codec keeps a sample and a step index per channel from
 * call to call, so the tests use a new codec or Clear where they need a start from zero.
 */
#include "devices/Rvmsm6258.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/SoundBytes.h"

namespace {

// The low code 7 comes first and raises the index from 0 to 8, where the step is 34. The high code
// 0 then adds 34 x 2 = 68 to 480 and lowers the index by 1, to 7.
TEST(Msm6258Codec, TheByte07DecodesTo480And548) {
  Msm6258Codec codec;
  const std::uint8_t byte = 0x07;
  std::int16_t out[2];
  codec.AdpcmToPcm(&byte, out, 2);
  EXPECT_EQ(out[0], 480);  // step 16 x 30
  EXPECT_EQ(out[1], 548);  // then step 34 x 2
  EXPECT_EQ(codec.LeftIndex(), 7);
  EXPECT_EQ(codec.LeftSample(), 548);
  codec.Clear();
  EXPECT_EQ(codec.LeftSample(), 0);
  EXPECT_EQ(codec.LeftIndex(), 0);
}

TEST(Msm6258Codec, SamplesAndStepIndexStayInTheirRanges) {
  struct Case {
    std::uint8_t code;  // both nibbles, 400 times (codes 0 and 8 move by 2 x 16)
    int sample;
    int index;
  };
  // Codes 7 and 15 drive the sample to the 16-bit limits and the index to its top, 48. With codes
  // 0 and 8 the index cannot fall below 0, so the sample moves 400 x 32 = 12,800.
  for (const Case& c : {Case{0x77, 32767, 48}, Case{0xFF, -32768, 48}, Case{0x00, 12800, 0},
                        Case{0x88, -12800, 0}}) {
    Msm6258Codec codec;
    std::vector<std::uint8_t> src(200, c.code);
    std::vector<std::int16_t> out(400);
    codec.AdpcmToPcm(src.data(), out.data(), 400);
    EXPECT_EQ(codec.LeftSample(), c.sample) << int{c.code};
    EXPECT_EQ(codec.LeftIndex(), c.index) << int{c.code};
  }
  // Codes 0 and 8 move by the smallest step, up and down.
  Msm6258Codec codec;
  const std::uint8_t up = 0x00, down = 0x88;
  std::int16_t out[2];
  codec.AdpcmToPcm(&up, out, 2);
  EXPECT_EQ(out[1], 64);
  // The second call goes on from the 64 left by the first: 64 - 32 - 32 = 0.
  codec.AdpcmToPcm(&down, out, 2);
  EXPECT_EQ(out[1], 0);
}

TEST(Msm6258Codec, StereoKeepsOneStatePerChannel) {
  Msm6258Codec codec;
  const std::uint8_t src[2] = {0x70, 0x70};  // left code 0, right code 7
  std::int16_t out[4];
  // The count is in frames, so 2 gives four samples. The right channel reaches index 8 after its
  // first code and 16 after its second, while the left stays at 0.
  codec.AdpcmToPcmStereo(src, out, 2);
  EXPECT_EQ(out[0], 32);
  EXPECT_EQ(out[1], 480);
  EXPECT_EQ(out[2], 64);
  EXPECT_EQ(out[3], 480 + 34 * 30);
  EXPECT_EQ(codec.LeftIndex(), 0);
  EXPECT_EQ(codec.RightIndex(), 16);
}

TEST(Msm6258Codec, AConstantSignalComesBackWithinTheSmallestStep) {
  for (int level : {10000, -23456, 0, 32767}) {
    std::vector<std::int16_t> pcm(4000, static_cast<std::int16_t>(level));
    std::vector<std::uint8_t> adpcm(2000);
    Msm6258Codec encoder;
    encoder.PcmToAdpcm(pcm.data(), adpcm.data(), 4000);
    std::vector<std::int16_t> back(4000);
    Msm6258Codec decoder;
    decoder.AdpcmToPcm(adpcm.data(), back.data(), 4000);
    EXPECT_EQ(decoder.LeftSample(), encoder.LeftSample());
    EXPECT_EQ(decoder.LeftIndex(), encoder.LeftIndex());
    // Once settled, the decoder swings around the level by its smallest move (2 x 16).
    for (int i = 3000; i < 4000; ++i)
      EXPECT_LE(std::abs(back[i] - level), 32) << level << " at " << i;
  }
}

TEST(Msm6258Codec, EncoderAndDecoderTrackTheSameStateOnAStereoSignal) {
  const auto pcm = testsound::Tone(8000, 2, 16000);
  std::vector<std::uint8_t> adpcm(8000);
  Msm6258Codec encoder;
  encoder.PcmToAdpcmStereo(pcm.data(), adpcm.data(), 8000);
  std::vector<std::int16_t> back(16000);
  Msm6258Codec decoder;
  decoder.AdpcmToPcmStereo(adpcm.data(), back.data(), 8000);
  EXPECT_EQ(decoder.LeftSample(), encoder.LeftSample());
  EXPECT_EQ(decoder.RightSample(), encoder.RightSample());
  EXPECT_EQ(decoder.RightIndex(), encoder.RightIndex());
  double error = 0, signal = 0;
  for (size_t i = 0; i < pcm.size(); ++i) {
    // Only one factor is cast, which is enough to multiply as double; a large difference squared
    // would not fit an int.
    error += (back[i] - pcm[i]) * double(back[i] - pcm[i]);
    signal += pcm[i] * double(pcm[i]);
  }
  EXPECT_LT(error, signal / 100);  // better than 20 dB
}

TEST(Msm6258Codec, AnOddMonoCountLeavesItsLastSample) {
  Msm6258Codec codec;
  const std::uint8_t src[3] = {0x07, 0x07, 0x77};
  std::int16_t out[5] = {-1, -1, -1, -1, -1};
  // Two samples need a whole byte, so 5 / 2 = 2 bytes are decoded and out[4] keeps its marker.
  codec.AdpcmToPcm(src, out, 5);
  EXPECT_EQ(out[1], 548);
  EXPECT_NE(out[3], -1);
  EXPECT_EQ(out[4], -1);
}

TEST(Msm6258Codec, StreamConvertTakesWhatTheDestinationHolds) {
  std::vector<std::uint8_t> src(100, 0x07);
  std::vector<std::int16_t> dst(200);
  for (std::uint16_t channels : {1, 2}) {
    Msm6258Codec codec;
    tADPSTREAMHEADER h;
    h.channels = channels;
    h.source = src.data();
    h.sourceSize = 100;
    h.dest = dst.data();
    h.destSize = 161;  // room for 40 bytes' worth
    // A source byte becomes 4 destination bytes in mono and stereo alike, so 161 / 4 = 40 bytes
    // fit. The second call reports 100 and not 140, since the counts are per call.
    codec.StreamConvert(&h);
    EXPECT_EQ(h.sourceUsed, 40u);
    EXPECT_EQ(h.destProduced, 160u);
    h.destSize = 400;
    codec.StreamConvert(&h);
    EXPECT_EQ(h.sourceUsed, 100u);
    EXPECT_EQ(h.destProduced, 400u);
  }
}

}  // namespace
