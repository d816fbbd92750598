// JPEG pictures read into packed pixel arrays of any pixel format, over
// libjpeg. Any picture libjpeg decodes to RGB is accepted (grey pictures are
// widened), up to 16384 pixels a side; a picture whose data stops early
// decodes to its end with libjpeg's own filling of the missing part.
//
// Loader contract as for LoadPng: `pixels` null asks for the size only; a
// null caller pointer makes the decoder allocate the array with std::malloc
// (the caller frees it with std::free); rows come out top-down and packed.
// Failure is false, with nothing left allocated and the caller's array
// unwritten.
#pragma once

#include "foundation/Rvstream.h"
#include "graphics/Rvpicture.h"
#include "graphics/Rvrgbraw.h"

bool LoadJpeg(RvStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt);

namespace rvpicture {
// The decode behind LoadJpeg and the pixel buffer's loaders; a null target
// reads only the size.
bool DecodeJpeg(RvStream* s, RvPixFormat fmt, RowTarget* pixels, int* width, int* height);
}  // namespace rvpicture
