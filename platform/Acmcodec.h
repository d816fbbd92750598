// The audio codec layer the WAVE and MP3 streams convert through: the calls
// of the Windows Audio Compression Manager that those streams make (format
// suggest, stream open, size, convert, close), on our own types.
//
// Every conversion produces 16-bit signed little-endian PCM at the source's
// rate and channel count; nothing is resampled or remixed. Sources:
// - MPEG audio (tag 0x55), through mpg123's feed decoder;
// - Microsoft ADPCM (tag 2) and IMA ADPCM (tag 0x11), decoded here.
// Any other source is refused at the suggest and open steps. The layer never
// reports busy and has no real-time mode: the open flags are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

#pragma pack(push, 1)
// The 18-byte wave format header of RIFF files, little-endian. cbSize bytes
// of format-specific data follow it in the caller's memory.
struct tWAVEFORMATEX {
  std::uint16_t wFormatTag;
  std::uint16_t nChannels;
  std::uint32_t nSamplesPerSec;
  std::uint32_t nAvgBytesPerSec;
  std::uint16_t nBlockAlign;
  std::uint16_t wBitsPerSample;
  std::uint16_t cbSize;
};

// The wave format of MPEG Layer III data (cbSize 12).
struct MPEGLAYER3WAVEFORMAT {
  tWAVEFORMATEX wfx;
  std::uint16_t wID;
  std::uint32_t fdwFlags;
  std::uint16_t nBlockSize;
  std::uint16_t nFramesPerBlock;
  std::uint16_t nCodecDelay;
};
#pragma pack(pop)
static_assert(sizeof(tWAVEFORMATEX) == 18);
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::uint16_t WAVE_FORMAT_ADPCM = 2;
inline constexpr std::uint16_t WAVE_FORMAT_IMA_ADPCM = 0x11;
inline constexpr std::uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x55;
inline constexpr std::uint16_t MPEGLAYER3_ID_MPEG = 1;
inline constexpr std::uint32_t MPEGLAYER3_FLAG_PADDING_OFF = 2;

// AcmFormatSuggest: which fields of the destination the suggestion must keep.
inline constexpr std::uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
inline constexpr std::uint32_t ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
inline constexpr std::uint32_t ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
inline constexpr std::uint32_t ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;

// AcmStreamOpen: accepted and ignored.
inline constexpr std::uint32_t ACM_STREAMOPENF_NONREALTIME = 0x00000004;

// AcmStream::Convert.
inline constexpr std::uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;  // whole blocks only
inline constexpr std::uint32_t ACM_STREAMCONVERTF_START = 0x00000010;  // first call: fresh state
inline constexpr std::uint32_t ACM_STREAMCONVERTF_END = 0x00000020;    // the source ends here

// One conversion call: the source and destination buffers in, the bytes
// used and produced out.
struct AcmStreamHeader {
  std::uint8_t* src = nullptr;
  std::uint32_t srcLength = 0;
  std::uint32_t srcLengthUsed = 0;
  std::uint8_t* dst = nullptr;
  std::uint32_t dstLength = 0;
  std::uint32_t dstLengthUsed = 0;
};

// The encoded data from its first byte, for a codec that counts its frames
// to give an exact size. Positions are relative to the data's first byte.
class AcmDataSource {
 public:
  virtual ~AcmDataSource() = default;
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;  // fewer at the end
  virtual std::int64_t Length() = 0;
  // whence 0 from the start, 1 from the current position, 2 from the end;
  // the new position, or -1 when refused.
  virtual std::int64_t Seek(std::int64_t offset, int whence) = 0;
};

class AcmStream {
 public:
  virtual ~AcmStream() = default;  // closes the stream

  // The PCM bytes that srcBytes of source decode to; never less than what
  // they really decode to. ADPCM: exact, from the block layout. MPEG audio:
  // exact when `data` is given (its frames are counted; it is left at an
  // unspecified position), else a bound from the smallest frame the source's
  // MPEG version allows, capped at 0x7FFFFFFF bytes. False on failure.
  virtual bool Size(std::uint32_t srcBytes, std::uint64_t* dstBytes, AcmDataSource* data) = 0;

  // Converts from header->src into header->dst and reports the bytes used
  // and produced. With ACM_STREAMCONVERTF_BLOCKALIGN only whole source blocks
  // are used; with ACM_STREAMCONVERTF_END the trailing part block is decoded
  // too. Bytes the caller gets back unused must come first in its next
  // source buffer. False on damaged data.
  virtual bool Convert(AcmStreamHeader* header, std::uint32_t flags) = 0;
};

// Fills dst (dstCapacity bytes, at least 18) with the PCM format src decodes
// to. Fields named in flags must already hold what the caller wants; the
// suggestion fails when the codec cannot give it.
bool AcmFormatSuggest(const tWAVEFORMATEX* src, tWAVEFORMATEX* dst, std::uint32_t dstCapacity,
                      std::uint32_t flags);

// A converter from src (with its cbSize bytes of format data) to dst, which
// must be the 16-bit PCM format AcmFormatSuggest gives; null when refused.
std::unique_ptr<AcmStream> AcmStreamOpen(const tWAVEFORMATEX* src, const tWAVEFORMATEX* dst,
                                         std::uint32_t openFlags);

}  // namespace platform
