// The WAVE decoder over arbitrary bytes: the chunk walk, the format checks,
// pass-through PCM and the ADPCM and MPEG codecs, decoded in random pieces,
// rewound, seeked and decoded again.
#include <cstring>

#include "devices/Rvlwavestream.h"
#include "fuzz/support/DecoderRun.h"

namespace {

// Any "fmt " chunk naming MPEG audio. mpg123 1.31 can fill the output of a
// damaged frame from stack memory it never set, so MPEG output need not
// repeat; everything else must come out the same after a rewind.
bool NamesMpeg(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 10 <= size; ++i)
    if (std::memcmp(data + i, "fmt ", 4) == 0 && data[i + 8] == 0x55 && data[i + 9] == 0)
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::RunDecoder<RvWaveStream>(data, size, !NamesMpeg(data, size));
  return 0;
}
