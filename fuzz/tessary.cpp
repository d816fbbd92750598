// Tessary decoder on arbitrary bytes: the first three bytes give the
// expected size, the rest is the stream. A decode that succeeds must
// re-encode into a stream that decodes to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "archive/Rvtessary.h"
#include "tests/support/CodecIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Up to 128 KiB: enough for several flushes, quick to re-encode.
  const int dstSize = (data[0] | data[1] << 8 | data[2] << 16) & 0x1FFFF;
  const codecio::Bytes stream(data + 3, data + size);

  codecio::Source in(stream);
  codecio::Sink out;
  RvTessaryDecode dec;
  const bool ok =
      dec.Decode(static_cast<int>(stream.size()), dstSize, in.Callback(), out.Callback(), {});
  if (in.Position() > stream.size()) std::abort();
  if (!ok) return 0;
  if (dec.OutSize() != dstSize || out.data.size() != static_cast<size_t>(dstSize)) std::abort();

  codecio::Source again(out.data);
  codecio::Sink coded;
  RvTessaryEncode enc;
  if (!enc.Encode(dstSize, dstSize + dstSize / 8 + 8, again.Callback(), coded.Callback(), {}))
    std::abort();
  codecio::Source back(coded.data);
  codecio::Sink plain;
  RvTessaryDecode dec2;
  if (!dec2.Decode(static_cast<int>(coded.data.size()), dstSize, back.Callback(), plain.Callback(),
                   {}) ||
      plain.data != out.data)
    std::abort();
  return 0;
}
