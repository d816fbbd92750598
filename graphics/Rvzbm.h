// ZBM pictures: the game's own raw picture format. A little-endian 32-bit
// width and height, then the rows top-down as B, G, R triples without fill
// bytes; every byte k of the file, counted from the first, is stored
// combined by exclusive-or with key[k mod 256] of a 256-byte key table that
// the game supplies.
//
// Accepted: pictures up to 16384 pixels a side whose rows the stream holds in
// full. Loader contract as for LoadPng, except that `width` and `height` must
// not be null: a null `pixels` asks for the size only (8 bytes are read); a
// null caller pointer makes the decoder allocate the array with std::malloc
// (the caller frees it with std::free). Failure is false, with nothing left
// allocated and the caller's array unwritten.
#pragma once

#include "foundation/Rvstream.h"
#include "graphics/Rvpicture.h"
#include "graphics/Rvrgbraw.h"

bool LoadZbm(RvStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt,
             const unsigned char* key);

namespace rvpicture {
// The decode behind LoadZbm and the pixel buffer's loaders; a null target
// reads only the size.
bool DecodeZbm(RvStream* s, RvPixFormat fmt, RowTarget* pixels, int* width, int* height, const unsigned char* key);
}  // namespace rvpicture
