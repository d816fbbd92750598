// What the sound decoder fuzz targets share: the input as a code stream
// (seekable or not, chosen from the input), a decode to the end in chunk
// sizes drawn from the input, then rewinds and seeks, then a second decode.
// A decoder that stops delivering without reporting its end, delivers past
// its length, or misreports its position ends the run as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "devices/Rvlpcmstream.h"
#include "foundation/Rvstream.h"

namespace fuzzsupport {

// Ends the run as a crash, saying which rule the decoder broke.
#define DECODER_REQUIRE(ok)                                                 \
  do {                                                                      \
    if (!(ok)) {                                                            \
      std::fprintf(stderr, "decoder broke: %s (line %d)\n", #ok, __LINE__); \
      std::abort();                                                         \
    }                                                                       \
  } while (0)

// A memory stream that refuses to seek.
class ForwardOnlyStream : public RvMemoryStream {
 public:
  using RvMemoryStream::RvMemoryStream;
  bool IsSeekable() override { return false; }
  std::int64_t Seek(std::int64_t, RvSeekWhence) override { return -1; }
};

struct DecodeResult {
  std::uint64_t bytes = 0;
  std::uint64_t hash = 1469598103934665603ull;
};

// Draws from a generator seeded by the input, so every run of one input
// takes the same path.
struct Draw {
  std::uint64_t state;
  explicit Draw(const uint8_t* data, size_t size) : state(0x9E3779B97F4A7C15ull ^ size) {
    for (size_t i = 0; i < size; i += 1 + size / 64) state = (state ^ data[i]) * 0x100000001B3ull;
  }
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 11);
  }
  int Chunk() {
    const std::uint32_t v = Next();
    switch (v & 3) {
      case 0:
        return 1 + static_cast<int>(v >> 2) % 7;  // less than a frame or two
      case 1:
        return 1 + static_cast<int>(v >> 2) % 65536;
      default:
        return 1 + static_cast<int>(v >> 2) % 8192;
    }
  }
};

// Decodes to the end, or to a cap on the output that keeps each run short.
inline DecodeResult DecodeToEnd(RvPcmStream& d, Draw& draw) {
  constexpr std::uint64_t kMaxOutput = 32u << 20;
  static std::vector<unsigned char> buffer(65536);
  DecodeResult r;
  int idle = 0;
  while (!d.IsEnd() && r.bytes < kMaxOutput) {
    const int before = d.GetDecodePoint();
    const int n = d.Decode(buffer.data(), draw.Chunk());
    DECODER_REQUIRE(n >= 0);
    DECODER_REQUIRE(d.GetDecodePoint() == before + n);
    DECODER_REQUIRE(d.GetDecodePoint() <= d.GetDecodeLength());
    for (int i = 0; i < n; ++i)
      r.hash = (r.hash ^ buffer[static_cast<size_t>(i)]) * 0x100000001B3ull;
    r.bytes += static_cast<std::uint64_t>(n);
    // Nothing delivered yet not at the end: a decoder that would play
    // silence forever.
    idle = n == 0 ? idle + 1 : 0;
    DECODER_REQUIRE(idle < 4);
  }
  return r;
}

template <class Decoder>
void RunDecoder(const uint8_t* data, size_t size, bool repeatable) {
  if (size > (1u << 20)) return;
  Draw draw(data, size);
  std::unique_ptr<RvStream> code;
  if (draw.Next() & 1) {
    code = std::make_unique<RvMemoryStream>(data, static_cast<int>(size));
  } else {
    code = std::make_unique<ForwardOnlyStream>(data, static_cast<int>(size));
  }
  Decoder d(code.get());
  if (!d.IsOpen()) {
    unsigned char b[16];
    DECODER_REQUIRE(d.Decode(b, sizeof b) == 0);
    DECODER_REQUIRE(d.Seek(0, RvSeekBegin) == -1);
    return;
  }
  DECODER_REQUIRE(d.GetDecodeLength() >= 0 && d.GetChannels() > 0 && d.GetBits() > 0);
  const DecodeResult first = DecodeToEnd(d, draw);

  if (d.Rewind()) {
    DECODER_REQUIRE(d.GetDecodePoint() == 0);
    const int frame = d.GetChannels() * d.GetBits() / 8;
    for (int i = 0; i < 3; ++i) {
      const std::int64_t offset =
          static_cast<std::int32_t>(draw.Next()) % (std::int64_t{d.GetDecodeLength()} + 16);
      const std::int64_t at = d.Seek(offset, static_cast<RvSeekWhence>(draw.Next() % 3));
      DECODER_REQUIRE(at == -1 || (d.IsSeekable() && at % frame == 0 && at <= d.GetDecodeLength()));
      const int sample = static_cast<int>(draw.Next() % (std::int64_t{d.GetSamples()} + 2));
      if (d.SeekSample(sample)) DECODER_REQUIRE(d.GetDecodePoint() == std::int64_t{sample} * frame);
      unsigned char b[256];
      d.Decode(b, static_cast<int>(draw.Next() % sizeof b));
    }
  }
  if (!d.Rewind()) return;
  const DecodeResult again = DecodeToEnd(d, draw);
  if (repeatable) DECODER_REQUIRE(again.bytes == first.bytes && again.hash == first.hash);
}

}  // namespace fuzzsupport
