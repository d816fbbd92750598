// Range decoder on arbitrary bytes: the first two bytes give the output
// capacity, the rest is the coding. Whatever a successful decode gives must
// encode and decode back to itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/Rvrange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int dstMax = data[0] | data[1] << 8;
  const int srcLen = static_cast<int>(size - 2);
  std::vector<unsigned char> src(data + 2, data + size);  // exact size: overreads show
  std::vector<unsigned char> out(dstMax + 1);

  RvRangeDecode dec;
  if (!dec.Create()) std::abort();
  if (!dec.Decode(src.data(), out.data(), srcLen, dstMax)) return 0;
  const int n = dec.OutSize();
  if (n < 0 || n > dstMax) std::abort();
  if (n == 0) return 0;

  RvRangeEncode enc;
  if (!enc.Create()) std::abort();
  std::vector<unsigned char> coded(2 * n + 16);
  if (!enc.Encode(out.data(), coded.data(), n, static_cast<int>(coded.size()))) std::abort();
  RvRangeDecode dec2;
  std::vector<unsigned char> back(n);
  if (!dec2.Create() || !dec2.Decode(coded.data(), back.data(), enc.OutSize(), n) ||
      dec2.OutSize() != n || !std::equal(back.begin(), back.end(), out.begin()))
    std::abort();
  return 0;
}
