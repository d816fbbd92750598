/*
 * Converts between 16-bit PCM and 4-bit codes by stepping one predictor per channel, a last sample
 * and a step index. The decoders and encoders both advance that predictor through DecodeCode, so
 * an encoder tracks what its output will decode to. Mono calls use the left state alone, and
 * StreamConvert picks the mono or stereo decoder.
 */
#include "devices/Rvmsm6258.h"

#include <algorithm>

namespace {

constexpr int kStep[49] = {16,  17,  19,  21,  23,  25,   28,   31,   34,   37,  41,  45,  50,
                           55,  60,  66,  73,  80,  88,   97,   107,  118,  130, 143, 157, 173,
                           190, 209, 230, 253, 279, 307,  337,  371,  408,  449, 494, 544, 598,
                           658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Codes of small magnitude shrink the step slowly, while large ones widen it fast to catch up with
// steep signals.
constexpr int kAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// One code on one channel: the step of the old index, then the index moves.
std::int16_t DecodeCode(int code, std::int16_t& sample, std::int8_t& index) {
  const int multiplier = (code & 8) ? -(4 * (code & 7) + 2) : 4 * (code & 7) + 2;
  sample = static_cast<std::int16_t>(std::clamp(sample + kStep[index] * multiplier, -32768, 32767));
  // The index stays within 0 to 48, so it can always address kStep on the next code.
  index = static_cast<std::int8_t>(std::clamp(index + kAdjust[code & 7], 0, 48));
  return sample;
}

int EncodeSample(int x, std::int16_t& sample, std::int8_t& index) {
  int d = x - sample;
  int sign = 0;
  if (d < 0) {
    sign = 8;
    d = -d;
  }
  // With sample 0 and index 0, x = 100 gives q = 50 / 16 = 3 and code 1, which decodes to 16 * 6 =
  // 96.
  const int q = (d / 2) / kStep[index];
  const int code = sign | (q <= 14 ? q / 2 : 7);
  DecodeCode(code, sample, index);
  return code;
}

}  // namespace

void Msm6258Codec::AdpcmToPcm(const std::uint8_t* src, std::int16_t* dst, int samples) {
  for (int i = 0; i < samples / 2; ++i) {
    *dst++ = DecodeCode(src[i] & 15, leftSample_, leftIndex_);
    *dst++ = DecodeCode(src[i] >> 4, leftSample_, leftIndex_);
  }
}

void Msm6258Codec::AdpcmToPcmStereo(const std::uint8_t* src, std::int16_t* dst, int frames) {
  for (int i = 0; i < frames; ++i) {
    *dst++ = DecodeCode(src[i] & 15, leftSample_, leftIndex_);
    *dst++ = DecodeCode(src[i] >> 4, rightSample_, rightIndex_);
  }
}

void Msm6258Codec::PcmToAdpcm(const std::int16_t* src, std::uint8_t* dst, int samples) {
  for (int i = 0; i < samples / 2; ++i) {
    const int lo = EncodeSample(src[2 * i], leftSample_, leftIndex_);
    const int hi = EncodeSample(src[2 * i + 1], leftSample_, leftIndex_);
    dst[i] = static_cast<std::uint8_t>(lo | (hi << 4));
  }
}

void Msm6258Codec::PcmToAdpcmStereo(const std::int16_t* src, std::uint8_t* dst, int frames) {
  for (int i = 0; i < frames; ++i) {
    const int lo = EncodeSample(src[2 * i], leftSample_, leftIndex_);
    const int hi = EncodeSample(src[2 * i + 1], rightSample_, rightIndex_);
    dst[i] = static_cast<std::uint8_t>(lo | (hi << 4));
  }
}

void Msm6258Codec::StreamConvert(tADPSTREAMHEADER* h) {
  // Each source byte yields two 16-bit samples, 4 bytes: with 100 source bytes and room for 202, n
  // is 50 and 200 bytes are produced.
  const std::uint32_t n = std::min(h->sourceSize, h->destSize / 4);
  if (h->channels == 1) {
    AdpcmToPcm(h->source, h->dest, static_cast<int>(2 * n));
  } else {
    AdpcmToPcmStereo(h->source, h->dest, static_cast<int>(n));
  }
  h->sourceUsed = n;
  h->destProduced = 4 * n;
}
