// Pavolin decoder on arbitrary bytes: the first three bytes give the
// expected size (and, in the top bits, which encoder checks the result),
// the rest is the stream. A decode that succeeds must re-encode into a
// stream that decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "archive/Rvpavolin.h"
#include "tests/support/CodecIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Up to 128 KiB: enough for several blocks, quick to re-encode.
  const int dstSize = data[0] | data[1] << 8 | (data[2] & 0x01) << 16;
  const int kind = data[2] >> 6;
  const codecio::Bytes stream(data + 3, data + size);

  codecio::Source in(stream);
  codecio::Sink out;
  RvPavolinDecode dec;
  const bool ok =
      dec.Decode(static_cast<int>(stream.size()), dstSize, in.Callback(), out.Callback(), {});
  if (in.Position() > stream.size()) std::abort();
  if (!ok) return 0;
  if (dec.OutSize() != dstSize || out.data.size() != static_cast<size_t>(dstSize)) std::abort();

  std::unique_ptr<RvPavolinBlockEncode> enc;
  if (kind == 1)
    enc = std::make_unique<RvPavolinLEEncode>();
  else if (kind == 2)
    enc = std::make_unique<RvPavolinMiniEncode>();
  else
    enc = std::make_unique<RvPavolinEncode>();
  codecio::Source again(out.data);
  codecio::Sink coded;
  if (!enc->Encode(dstSize, 2 * dstSize + 64, again.Callback(), coded.Callback(), {})) std::abort();
  codecio::Source back(coded.data);
  codecio::Sink plain;
  RvPavolinDecode dec2;
  if (!dec2.Decode(static_cast<int>(coded.data.size()), dstSize, back.Callback(), plain.Callback(),
                   {}) ||
      plain.data != out.data)
    std::abort();
  return 0;
}
