// PNG pictures read into packed pixel arrays of any pixel format (with an
// optional 8-bit alpha plane) and pixel arrays written as PNG files, over
// libpng.
//
// Loader contract: the stream stands at the picture's first byte; `pixels`
// and `alpha` point at the caller's array pointers (both null: only the size
// is read). A null array pointer makes the loader allocate the array with
// std::malloc and store it there (the caller frees it with std::free);
// otherwise the rows go into the caller's array, which must be large enough.
// Rows come out top-down and packed (row y at y * width * bytes a pixel).
// `width` and `height` may be null and are written only on success. Every
// failure is a false result that leaves no allocation behind and the
// caller's arrays unwritten.
//
// Accepted: RGB and RGB with alpha at 8 or 16 bits (16-bit samples keep their
// high byte) and 8-bit palette pictures, interlaced or not, up to 16384
// pixels a side. Grey pictures and 1-, 2- and 4-bit palettes are refused.
// Transparency, gamma and the other ancillary chunks have no effect.
#pragma once

#include "foundation/Rvstream.h"
#include "graphics/Rvpicture.h"
#include "graphics/Rvrgbraw.h"

bool LoadPng(RvStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt);
bool LoadPng(RvStream* s, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
             RvPixFormat fmt);

// As LoadPng, but the colours of RGB-with-alpha pictures are un-matted from
// white through the white-matte table.
bool LoadPngWhiteMat(RvStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt);
bool LoadPngWhiteMat(RvStream* s, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
                     RvPixFormat fmt);

// 1 for a palette picture, 3 for RGB, 4 for RGB with alpha, 0 for anything
// else (grey, not a PNG, a damaged header). Leaves the stream inside the
// picture.
int ChkChannelPng(RvStream* s);

// Writes width x height pixels of the format as an 8-bit RGB PNG, or as RGB
// with alpha when `alpha` (one byte a pixel) is given. A null `pixels`
// writes only the signature and the header chunk.
bool SavePng(RvStream* s, unsigned char* pixels, int width, int height, RvPixFormat fmt);
bool SavePng(RvStream* s, unsigned char* pixels, unsigned char* alpha, int width, int height, RvPixFormat fmt);

// The white-matte table: entry [a][v], at a * 256 + v, is the colour that,
// laid with alpha a over white, gives the stored colour v (0 where no such
// colour exists, and in row 0). Made once for the process on first use.
class RvWhiteMatTable {
 public:
  // The 65,536-byte block; null until WhiteMatInit has made it.
  static const unsigned char* Block();
};

// Makes the white-matte table unless it exists; true when it exists after.
bool WhiteMatInit();

namespace rvpicture {
// The decode behind LoadPng and the pixel buffer's loaders: pixels in the
// format into `pixels`, alpha values into `alpha` (either may be null; both
// null reads only the size). Non-interlaced pictures are converted a row at
// a time as libpng delivers them.
bool DecodePng(RvStream* s, RvPixFormat fmt, RowTarget* pixels, RowTarget* alpha, bool whiteMat, int* width,
               int* height);
}  // namespace rvpicture
