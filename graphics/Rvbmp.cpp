#include "graphics/Rvbmp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/Rvstd.h"
#include "graphics/Rvpicture.h"
#include "graphics/Rvrgbcopy.h"

namespace {

using rvpicture::ArrayTarget;
using rvpicture::RowTarget;

// The file header (14 bytes) and the start of the info header that is read.
constexpr int kHeadBytes = 54;
constexpr uint32_t kInfoHeaderSize = 40;

struct BmpLayout {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  int paletteCount = 0;  // entries stored in the file
  int64_t rowsAt = 0;    // stream position of the first stored row
  int rowBytes = 0;      // one stored row with its fill bytes
};

enum class Header { Ok, OtherBitCount, Refused };

// Reads the headers and checks them, and the data they imply, against the
// stream before anything is allocated. Leaves the stream at the palette.
Header ReadHeader(RvStream* s, bool allow24, BmpLayout& bmp) {
  const int64_t start = s->GetPosition();
  unsigned char h[kHeadBytes];
  if (start < 0 || s->Read(h, kHeadBytes) != kHeadBytes) return Header::Refused;
  const int64_t width = static_cast<int32_t>(RvGetLE32(h + 18));
  const int64_t height = static_cast<int32_t>(RvGetLE32(h + 22));
  const uint32_t headerSize = RvGetLE32(h + 14);
  // A smaller header is not the info header: its fields lie elsewhere.
  if (headerSize < kInfoHeaderSize) return Header::Refused;
  bmp.width = static_cast<int>(width);
  bmp.height = static_cast<int>(height);
  bmp.bitCount = RvGetLE16(h + 28);
  if (bmp.bitCount != 8 && !(allow24 && bmp.bitCount == 24)) return Header::OtherBitCount;

  const uint32_t compression = RvGetLE32(h + 30);
  const uint32_t colorsUsed = RvGetLE32(h + 46);
  const uint32_t dataOffset = RvGetLE32(h + 10);
  // Only plain rows decode; a top-down (negative) height is not a picture here.
  if (compression != 0) return Header::Refused;
  if (!rvpicture::SideOk(width) || !rvpicture::SideOk(height)) return Header::Refused;
  if (bmp.bitCount == 8) {
    if (colorsUsed > 256) return Header::Refused;  // the palette tables hold 256 entries
    bmp.paletteCount = colorsUsed == 0 ? 256 : static_cast<int>(colorsUsed);
  } else {
    bmp.paletteCount = 0;
  }
  const int64_t paletteAt = start + 14 + int64_t{headerSize};
  const int64_t paletteEnd = paletteAt + 4 * int64_t{bmp.paletteCount};
  // With the plain 40-byte header the rows follow the palette at once; a
  // larger header's rows are where the file header says.
  bmp.rowsAt = headerSize == kInfoHeaderSize ? paletteEnd : start + int64_t{dataOffset};
  if (bmp.rowsAt < paletteEnd) return Header::Refused;
  bmp.rowBytes = static_cast<int>(((width * bmp.bitCount + 31) / 32) * 4);
  const int64_t size = s->GetSize();
  if (size < bmp.rowsAt || size - bmp.rowsAt < int64_t{bmp.rowBytes} * height) return Header::Refused;
  if (headerSize != kInfoHeaderSize && !s->SetPosition(paletteAt)) return Header::Refused;
  return Header::Ok;
}

// Reads the palette entries (4 bytes each) and moves to the rows.
bool ReadPalette(RvStream* s, const BmpLayout& bmp, unsigned char* palette) {
  const int bytes = 4 * bmp.paletteCount;
  if (s->Read(palette, bytes) != bytes) return false;
  return s->GetPosition() == bmp.rowsAt || s->SetPosition(bmp.rowsAt);
}

bool SkipPalette(RvStream* s, const BmpLayout& bmp) { return s->SetPosition(bmp.rowsAt); }

// For each stored row, bottom-up: reads it and hands it with its output row
// number to `put`.
template <class Put>
bool ReadRows(RvStream* s, const BmpLayout& bmp, Put put) {
  std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[static_cast<size_t>(bmp.rowBytes)]);
  if (!row) return false;
  for (int r = 0; r < bmp.height; ++r) {
    if (s->Read(row.get(), bmp.rowBytes) != bmp.rowBytes) return false;
    put(bmp.height - 1 - r, row.get());
  }
  return true;
}

template <int B>
void ExpandRow(unsigned char* dst, const unsigned char* indices, const unsigned char* table, int width) {
  for (int x = 0; x < width; ++x) std::memcpy(dst + x * B, table + indices[x] * B, B);
}

void ExpandRow(int b, unsigned char* dst, const unsigned char* indices, const unsigned char* table, int width) {
  switch (b) {
    case 1: ExpandRow<1>(dst, indices, table, width); break;
    case 2: ExpandRow<2>(dst, indices, table, width); break;
    case 3: ExpandRow<3>(dst, indices, table, width); break;
    default: ExpandRow<4>(dst, indices, table, width); break;
  }
}

bool Decode8(RvStream* s, const BmpLayout& bmp, RowTarget& target, RvPixFormat fmt) {
  const int b = FormatAndDepthTable[fmt];
  const auto convert = RGBQUADcpyToProcTable[fmt];
  if (!convert) return false;
  unsigned char palette[256 * 4];
  unsigned char table[256 * 4] = {};  // entries beyond the picture's palette stay zero
  if (!ReadPalette(s, bmp, palette)) return false;
  convert(table, palette, static_cast<unsigned>(bmp.paletteCount));
  std::ptrdiff_t pitch = 0;
  unsigned char* const out = target.Begin(bmp.width, bmp.height, b, pitch);
  return out && ReadRows(s, bmp, [&](int y, const unsigned char* row) {
           ExpandRow(b, out + pitch * y, row, table, bmp.width);
         });
}

bool Decode24(RvStream* s, const BmpLayout& bmp, RowTarget& target, RvPixFormat fmt) {
  const int b = FormatAndDepthTable[fmt];
  const auto convert = RGBTRIPLEcpyToProcTable[fmt];
  if (!convert || !s->SetPosition(bmp.rowsAt)) return false;
  std::ptrdiff_t pitch = 0;
  unsigned char* const out = target.Begin(bmp.width, bmp.height, b, pitch);
  return out && ReadRows(s, bmp, [&](int y, const unsigned char* row) {
           convert(out + pitch * y, row, static_cast<unsigned>(bmp.width));
         });
}

// Rows of one byte a pixel into an array of the decoder contract.
template <class Put>
bool ReadByteRows(RvStream* s, const BmpLayout& bmp, ArrayTarget& out, Put put) {
  std::ptrdiff_t pitch = 0;
  unsigned char* const data = out.Begin(bmp.width, bmp.height, 1, pitch);
  return data && ReadRows(s, bmp, [&](int y, const unsigned char* row) { put(data + pitch * y, row); });
}

void StoreSize(const BmpLayout& bmp, int* width, int* height) {
  if (width) *width = bmp.width;
  if (height) *height = bmp.height;
}

// The headers, as ReadHeader reads them; a picture of another bit count
// still reports its size before it is refused.
bool ReadHeaderOrSize(RvStream* s, bool allow24, BmpLayout& bmp, int* width, int* height) {
  const Header header = ReadHeader(s, allow24, bmp);
  if (header == Header::OtherBitCount) StoreSize(bmp, width, height);
  return header == Header::Ok;
}

}  // namespace

bool rvpicture::DecodeBmp(RvStream* s, RvPixFormat fmt, RowTarget* pixels, int* width, int* height) {
  if (fmt < 1 || fmt > 7 || !s) return false;
  BmpLayout bmp;
  if (!ReadHeaderOrSize(s, true, bmp, width, height)) return false;
  if (pixels && !(bmp.bitCount == 8 ? Decode8(s, bmp, *pixels, fmt) : Decode24(s, bmp, *pixels, fmt))) return false;
  StoreSize(bmp, width, height);
  return true;
}

bool LoadBmp(RvStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt) {
  ArrayTarget out(pixels);
  if (!rvpicture::DecodeBmp(s, fmt, pixels ? &out : nullptr, width, height)) return false;
  out.Commit();
  return true;
}

bool LoadAlpha(RvStream* s, unsigned char** alpha, int* width, int* height) {
  if (!s) return false;
  BmpLayout bmp;
  if (!ReadHeaderOrSize(s, false, bmp, width, height)) return false;
  if (alpha) {
    unsigned char palette[256 * 4];
    unsigned char grey[256] = {};
    if (!ReadPalette(s, bmp, palette)) return false;
    for (int i = 0; i < bmp.paletteCount; ++i) {
      const unsigned char* e = palette + i * 4;
      grey[i] = static_cast<unsigned char>((e[0] + e[1] + e[2]) / 3);
    }
    ArrayTarget out(alpha);
    if (!ReadByteRows(s, bmp, out, [&](unsigned char* dst, const unsigned char* row) {
          for (int x = 0; x < bmp.width; ++x) dst[x] = grey[row[x]];
        }))
      return false;
    out.Commit();
  }
  StoreSize(bmp, width, height);
  return true;
}

bool LoadPalette(RvStream* s, tagRGBQUAD** palette, unsigned char** indices, int* width, int* height) {
  if (!s) return false;
  BmpLayout bmp;
  if (!ReadHeaderOrSize(s, false, bmp, width, height)) return false;
  static_assert(sizeof(tagRGBQUAD) == 4, "a palette entry is four bytes");
  unsigned char entries[256 * 4] = {};
  tagRGBQUAD* ownPalette = nullptr;  // allocated here for a caller without one
  ArrayTarget out(indices);
  bool ok = true;
  if (palette) {
    ok = ReadPalette(s, bmp, entries);
    if (ok && !*palette) {
      ownPalette = static_cast<tagRGBQUAD*>(std::malloc(sizeof entries));
      ok = ownPalette != nullptr;
    }
  } else {
    ok = SkipPalette(s, bmp);
  }
  if (ok && indices)
    ok = ReadByteRows(s, bmp, out, [&](unsigned char* dst, const unsigned char* row) {
      std::memcpy(dst, row, static_cast<size_t>(bmp.width));
    });
  if (!ok) {
    std::free(ownPalette);
    return false;
  }
  if (palette) {
    if (!*palette) *palette = ownPalette;
    std::memcpy(*palette, entries, sizeof entries);
  }
  out.Commit();
  StoreSize(bmp, width, height);
  return true;
}
