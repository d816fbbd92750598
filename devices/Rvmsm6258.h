// 4-bit ADPCM in the manner of the OKI MSM6258 speech chip, with 16-bit
// samples: the published OKI (Dialogic) step table and index adjustment,
// with the difference (2m + 1) / 8 of a step scaled by 16.
//
// Mono data holds two samples a byte, the low nibble first; stereo data one
// frame a byte, the left sample in the low nibble. Every call continues from
// the state the previous one left.
#pragma once

#include <cstdint>

// One conversion call of RvAdpStream.
struct tADPSTREAMHEADER {
  std::uint16_t channels = 0;  // 1 mono; anything else stereo
  std::uint8_t* source = nullptr;
  std::uint32_t sourceSize = 0;  // bytes
  std::uint32_t sourceUsed = 0;  // out
  std::int16_t* dest = nullptr;
  std::uint32_t destSize = 0;      // bytes
  std::uint32_t destProduced = 0;  // out, bytes
};

class Msm6258Codec {
 public:
  void Clear() { *this = Msm6258Codec{}; }

  // Mono: samples / 2 bytes into that many pairs of samples; an odd count
  // leaves its last sample undecoded.
  void AdpcmToPcm(const std::uint8_t* src, std::int16_t* dst, int samples);
  // Stereo: frames bytes into 2 x frames samples, left then right.
  void AdpcmToPcmStereo(const std::uint8_t* src, std::int16_t* dst, int frames);
  // The encoders, tracking exactly the state the decoders will reach. Mono
  // takes samples rounded down to even.
  void PcmToAdpcm(const std::int16_t* src, std::uint8_t* dst, int samples);
  void PcmToAdpcmStereo(const std::int16_t* src, std::uint8_t* dst, int frames);

  // Decodes min(source size, destination size / 4) bytes.
  void StreamConvert(tADPSTREAMHEADER* header);

  std::int16_t LeftSample() const { return leftSample_; }
  int LeftIndex() const { return leftIndex_; }
  std::int16_t RightSample() const { return rightSample_; }
  int RightIndex() const { return rightIndex_; }

 private:
  std::int16_t leftSample_ = 0;
  std::int8_t leftIndex_ = 0;
  std::int16_t rightSample_ = 0;
  std::int8_t rightIndex_ = 0;
};
