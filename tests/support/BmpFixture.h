// Windows bitmaps and ZBM pictures built byte by byte for the decoder tests,
// with every header field under the test's control.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace testbmp {

using Bytes = std::vector<unsigned char>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

struct Spec {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;     // the header field as written
  int paletteEntries = -1;     // entries actually written; -1: as the field says (0 means 256)
  uint32_t headerSize = 40;    // the field; a larger header is filled with zero bytes up to its size
  int32_t dataOffset = -1;     // -1: right after header and palette
  int gapBytes = 0;            // bytes of 0xEE between the palette and the rows
  int rows = -1;               // rows actually written; -1: all (|height|)
};

// Palette entry i: B, G, R, reserved.
inline void PaletteEntry(int i, unsigned char bgrx[4]) {
  bgrx[0] = static_cast<unsigned char>(i * 3 + 1);
  bgrx[1] = static_cast<unsigned char>(i * 5 + 2);
  bgrx[2] = static_cast<unsigned char>(255 - i);
  bgrx[3] = static_cast<unsigned char>(i ^ 0x5A);
}

// Byte c of pixel (x, y) in file order (B, G, R for 24 bits, the index for 8),
// with y counted from the top of the picture.
using SampleFn = std::function<unsigned char(int x, int y, int c)>;

inline unsigned char Pattern(int x, int y, int c) {
  return static_cast<unsigned char>(x * 31 + y * 17 + c * 71 + 5);
}

inline size_t RowBytes(int32_t width, int bitCount) {
  return ((static_cast<size_t>(width) * static_cast<size_t>(bitCount) + 31) / 32) * 4;
}

inline Bytes Make(const Spec& spec, const SampleFn& sample = Pattern) {
  const int entries = spec.paletteEntries >= 0 ? spec.paletteEntries
                      : spec.bitCount <= 8      ? (spec.colorsUsed == 0 ? 256 : static_cast<int>(spec.colorsUsed))
                                                : 0;
  const size_t rowBytes = spec.width > 0 ? RowBytes(spec.width, spec.bitCount) : 0;
  const int allRows = spec.height < 0 ? -spec.height : spec.height;
  const int rows = spec.rows >= 0 ? spec.rows : allRows;
  const uint32_t offset = spec.dataOffset >= 0
                              ? static_cast<uint32_t>(spec.dataOffset)
                              : 14 + spec.headerSize + 4 * static_cast<uint32_t>(entries) + static_cast<uint32_t>(spec.gapBytes);
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  Put32(b, offset + static_cast<uint32_t>(rowBytes * static_cast<size_t>(rows)));
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, spec.headerSize);
  Put32(b, static_cast<uint32_t>(spec.width));
  Put32(b, static_cast<uint32_t>(spec.height));
  Put16(b, 1);
  Put16(b, spec.bitCount);
  Put32(b, spec.compression);
  Put32(b, static_cast<uint32_t>(rowBytes * static_cast<size_t>(rows)));
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, spec.colorsUsed);
  Put32(b, 0);
  if (b.size() < 14 + spec.headerSize) b.resize(14 + spec.headerSize, 0);
  for (int i = 0; i < entries; ++i) {
    unsigned char e[4];
    PaletteEntry(i, e);
    b.insert(b.end(), e, e + 4);
  }
  b.resize(b.size() + static_cast<size_t>(spec.gapBytes), 0xEE);
  if (spec.dataOffset >= 0) b.resize(static_cast<size_t>(spec.dataOffset), 0xEE);
  const int bytesPerPixel = spec.bitCount / 8;
  for (int r = 0; r < rows; ++r) {
    const int y = allRows - 1 - r;  // rows are stored bottom-up
    Bytes row(rowBytes, 0);
    for (int x = 0; x < spec.width && bytesPerPixel > 0; ++x)
      for (int c = 0; c < bytesPerPixel; ++c) row[static_cast<size_t>(x * bytesPerPixel + c)] = sample(x, y, c);
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

}  // namespace testbmp

namespace testzbm {

using Bytes = std::vector<unsigned char>;

// A key table of the tests' own.
inline std::vector<unsigned char> Key() {
  std::vector<unsigned char> key(256);
  for (int i = 0; i < 256; ++i) key[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 167 + 29);
  return key;
}

// Width and height, then B, G, R rows top-down, every byte k combined with
// key[k mod 256]. `pixels` holds width * height triples; a shorter vector
// gives a cut file.
inline Bytes Make(uint32_t width, uint32_t height, const Bytes& bgr, const std::vector<unsigned char>& key) {
  Bytes b;
  testbmp::Put32(b, width);
  testbmp::Put32(b, height);
  b.insert(b.end(), bgr.begin(), bgr.end());
  for (size_t k = 0; k < b.size(); ++k) b[k] ^= key[k % 256];
  return b;
}

}  // namespace testzbm
