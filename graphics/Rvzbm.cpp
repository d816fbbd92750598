/*
 * Decodes the keyed raw picture format into the pixel format the caller asks for. DecodeZbm unkeys
 * the 8-byte header, checks the sizes, then reads, unkeys and converts one row at a time into
 * memory that a RowTarget hands out. LoadZbm wraps it for plain arrays and commits the target only
 * after success. No key state passes between reads, since Unkey works from the file offset.
 */
#include "graphics/Rvzbm.h"

#include <cstdint>
#include <memory>
#include <new>

#include "foundation/Rvstd.h"
#include "graphics/Rvpicture.h"
#include "graphics/Rvrgbcopy.h"

namespace {

// Removes the key from `count` bytes that stood at file offset `at`.
void Unkey(unsigned char* bytes, size_t count, uint64_t at, const unsigned char* key) {
  // Starting from the offset lets each read be unkeyed by itself.
  size_t k = static_cast<size_t>(at % 256);
  for (size_t i = 0; i < count; ++i) {
    bytes[i] ^= key[k];
    k = (k + 1) & 0xFF;
  }
}

}  // namespace

bool rvpicture::DecodeZbm(RvStream* s, RvPixFormat fmt, RowTarget* pixels, int* width, int* height,
                          const unsigned char* key) {
  if (fmt < 1 || fmt > 7 || !s || !key || !width || !height) return false;
  unsigned char head[8];
  if (s->Read(head, 8) != 8) return false;
  Unkey(head, 8, 0, key);
  const uint32_t w = RvGetLE32(head);
  const uint32_t h = RvGetLE32(head + 4);
  // A wrong key gives random sizes: the limits and the stream's length
  // refuse them before anything is allocated.
  if (!rvpicture::SideOk(w) || !rvpicture::SideOk(h)) return false;
  const int64_t rowBytes = 3 * int64_t{w};
  // A 2 by 2 picture needs 12 bytes here; bytes beyond the last row are accepted.
  const int64_t left = s->GetSize() - s->GetPosition();
  if (left < rowBytes * int64_t{h}) return false;

  if (pixels) {
    const int b = FormatAndDepthTable[fmt];
    const auto convert = RGBTRIPLEcpyToProcTable[fmt];
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[static_cast<size_t>(rowBytes)]);
    std::ptrdiff_t pitch = 0;
    // The target is asked for memory only once a converter and the row buffer exist.
    unsigned char* const out =
        convert && row ? pixels->Begin(static_cast<int>(w), static_cast<int>(h), b, pitch) : nullptr;
    if (!out) return false;
    for (uint32_t i = 0; i < h; ++i) {
      if (s->Read(row.get(), static_cast<int>(rowBytes)) != rowBytes) return false;
      // A width of 100 gives 300-byte rows, so row 1 starts at offset 308 and key index 52.
      Unkey(row.get(), static_cast<size_t>(rowBytes), 8 + static_cast<uint64_t>(rowBytes) * i, key);
      convert(out + pitch * static_cast<std::ptrdiff_t>(i), row.get(), w);
    }
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

bool LoadZbm(RvStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt,
             const unsigned char* key) {
  rvpicture::ArrayTarget out(pixels);
  if (!rvpicture::DecodeZbm(s, fmt, pixels ? &out : nullptr, width, height, key)) return false;
  out.Commit();
  return true;
}
