// The ADP1 decoder over arbitrary bytes: the header checks and the
// one-second refills, in random pieces, rewound and decoded again (the same
// bytes again).
#include "devices/Rvladpstream.h"
#include "fuzz/support/DecoderRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::RunDecoder<RvAdpStream>(data, size, true);
  return 0;
}
