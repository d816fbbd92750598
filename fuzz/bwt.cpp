// Inverse block sorting and move-to-front decoding on arbitrary bytes.
// Move-to-front must code back to its input exactly; an inverse block sort
// that succeeds must sort forward into something that decodes to the same
// block.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/Rvbwt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65538) return 0;
  const int len = static_cast<int>(size);
  std::vector<unsigned char> src(data, data + size);

  std::vector<unsigned char> m = src;
  RvMTFDecode mtfDec;
  RvMTFEncode mtfEnc;
  if (!mtfDec.Decode(m.data(), len) || !mtfEnc.Encode(m.data(), len) || m != src) std::abort();

  static RvBWTDecode dec;
  static RvBWTEncode enc;
  if (!dec.IsCreated() && !dec.Create()) std::abort();
  if (!enc.IsCreated() && !enc.Create()) std::abort();
  std::vector<unsigned char> block(len > 2 ? len - 2 : 0);
  if (!dec.Decode(src.data(), block.data(), len)) return 0;

  std::vector<unsigned char> sorted(len);
  std::vector<unsigned char> back(block.size());
  if (!enc.Encode(block.data(), sorted.data(), len - 2) ||
      !dec.Decode(sorted.data(), back.data(), len) || back != block)
    std::abort();
  return 0;
}
