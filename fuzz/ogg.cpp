// The Ogg Vorbis decoder over arbitrary bytes: vorbisfile through the code
// stream callbacks, the format checks, chained links and damaged pages, in
// random pieces, rewound, seeked and decoded again.
#include "devices/Rvloggstream.h"
#include "fuzz/support/DecoderRun.h"

// vorbisfile 1.3.7 loses a few bytes when the open of a damaged chained file
// fails inside its link search; the decoder's own ov_clear calls are checked
// by the unit tests, which run with leak detection.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // vorbisfile may take a damaged file differently once it has seeked in it,
  // so the second decode need not repeat the first.
  fuzzsupport::RunDecoder<RvOggStream>(data, size, false);
  return 0;
}
