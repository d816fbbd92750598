// RIFF WAVE files for the decoder tests, with switches for the damage and
// odd layouts a reader must survive: an odd-sized LIST chunk, a "fmt " chunk
// of any size or after the data, a chunk of huge size, cut data.
#pragma once

#include <cstdint>
#include <vector>

#include "SoundBytes.h"

namespace testsound {

struct WaveSpec {
  uint16_t formatTag = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  int blockAlign = -1;      // -1: channels x bits / 8
  int bytesPerSecond = -1;  // -1: rate x block align
  Bytes formatExtra;        // bytes behind cbSize, which counts them
  uint32_t fmtSize = 0;     // the "fmt " chunk's size: 0 for 16 (PCM without extra) or 18 + extra;
                            // smaller sizes cut the fields, larger ones pad with zeros
  Bytes data;               // the body of the "data" chunk
  int64_t dataSizeField = -1;  // -1: data.size(); otherwise written as the chunk size
  int cutData = -1;            // -1: all of data; otherwise only this many bytes are written
  bool oddList = false;        // a LIST chunk of 5 bytes (and its pad byte) before the data
  bool fmtAfterData = false;
  bool hugeChunk = false;  // a "junk" chunk of size 0xFFFFFFF8 before the data
  int riffSizeField = -1;  // -1: file size - 8
};

inline Bytes FormatChunkBody(const WaveSpec& s) {
  const int align = s.blockAlign >= 0 ? s.blockAlign : s.channels * s.bits / 8;
  const int avg = s.bytesPerSecond >= 0 ? s.bytesPerSecond : static_cast<int>(s.rate) * align;
  Bytes b;
  Put16(b, s.formatTag);
  Put16(b, s.channels);
  Put32(b, s.rate);
  Put32(b, static_cast<uint32_t>(avg));
  Put16(b, static_cast<uint16_t>(align));
  Put16(b, s.bits);
  const bool extended = !s.formatExtra.empty() || s.formatTag != 1;
  if (extended) {
    Put16(b, static_cast<uint16_t>(s.formatExtra.size()));
    Append(b, s.formatExtra);
  }
  const size_t size = s.fmtSize ? s.fmtSize : b.size();
  b.resize(size, 0);
  return b;
}

inline void PutChunk(Bytes& out, const char* id, const Bytes& body, uint32_t sizeField) {
  PutTag(out, id);
  Put32(out, sizeField);
  Append(out, body);
  if (body.size() & 1) out.push_back(0);
}

inline Bytes MakeWave(const WaveSpec& s) {
  Bytes out;
  PutTag(out, "RIFF");
  Put32(out, 0);
  PutTag(out, "WAVE");
  const Bytes fmt = FormatChunkBody(s);
  if (!s.fmtAfterData) PutChunk(out, "fmt ", fmt, static_cast<uint32_t>(fmt.size()));
  if (s.oddList) PutChunk(out, "LIST", Bytes{'I', 'N', 'F', 'O', 'x'}, 5);
  if (s.hugeChunk) {
    PutTag(out, "junk");
    Put32(out, 0xFFFFFFF8u);
  }
  PutTag(out, "data");
  Put32(out, s.dataSizeField >= 0 ? static_cast<uint32_t>(s.dataSizeField)
                                  : static_cast<uint32_t>(s.data.size()));
  const size_t written = s.cutData >= 0 ? static_cast<size_t>(s.cutData) : s.data.size();
  out.insert(out.end(), s.data.begin(), s.data.begin() + static_cast<std::ptrdiff_t>(written));
  if (s.cutData < 0 && (s.data.size() & 1)) out.push_back(0);
  if (s.fmtAfterData) PutChunk(out, "fmt ", fmt, static_cast<uint32_t>(fmt.size()));
  const uint32_t riff = s.riffSizeField >= 0 ? static_cast<uint32_t>(s.riffSizeField)
                                             : static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
  return out;
}

// A 16-bit PCM file of the samples.
inline Bytes MakePcmWave(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
  WaveSpec s;
  s.channels = channels;
  s.rate = rate;
  s.data = PcmBytes(samples);
  return MakeWave(s);
}

}  // namespace testsound
