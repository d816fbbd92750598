// The MP3 decoder over arbitrary bytes: the first frame header, the ID3v1
// tag, mpg123's frame count and feed decode, in random pieces, rewound,
// seeked and decoded again.
#include "devices/Rvlwavestream.h"
#include "fuzz/support/DecoderRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // mpg123 1.31 can fill the output of a damaged frame from stack memory it
  // never set, so the second decode need not repeat the first.
  fuzzsupport::RunDecoder<RvMp3Stream>(data, size, false);
  return 0;
}
