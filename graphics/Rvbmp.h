// Windows bitmaps read into packed pixel arrays: 8-bit palette and 24-bit
// pictures in any pixel format, and 8-bit pictures as grey values or as raw
// palette indices for the alpha planes.
//
// Accepted: uncompressed pictures with a header of 40 bytes or more (a
// larger header is passed over by the file header's data offset), up to
// 16384 pixels a side, stored bottom-up, whose rows the stream holds in full;
// 8-bit pictures with at most 256 palette entries (0 in the header means
// 256). An index beyond the palette gives a pixel of zero bytes.
//
// Loader contract as for LoadPng: a null `pixels` asks for the size only; a
// null caller pointer makes the decoder allocate the array with std::malloc
// (the caller frees it with std::free); rows come out top-down and packed.
// Failure is false, with nothing left allocated and the caller's arrays
// unwritten; a picture of another bit count still reports its size.
#pragma once

#include "foundation/Rvstream.h"
#include "graphics/Rvpicture.h"
#include "graphics/Rvrgbraw.h"

bool LoadBmp(RvStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt);

// An 8-bit picture as a width x height plane of grey values, (B + G + R) / 3
// of each pixel's palette entry.
bool LoadAlpha(RvStream* s, unsigned char** alpha, int* width, int* height);

// An 8-bit picture's palette (256 entries, those beyond the picture's own
// zero) and its raw index bytes; either pointer may be null.
bool LoadPalette(RvStream* s, tagRGBQUAD** palette, unsigned char** indices, int* width, int* height);

namespace rvpicture {
// The decode behind LoadBmp and the pixel buffer's loaders; a null target
// reads only the size.
bool DecodeBmp(RvStream* s, RvPixFormat fmt, RowTarget* pixels, int* width, int* height);
}  // namespace rvpicture
