// The bitmap readers over a class-library stream: each call wraps the
// TStream for its length and calls the RvStream form (graphics/Rvbmp.h). The
// TStream stays the caller's.
#pragma once

#include "graphics/Rvbmp.h"
#include "platform/Classlib.h"

bool LoadBmp(TStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt);
bool LoadAlpha(TStream* s, unsigned char** alpha, int* width, int* height);
bool LoadPalette(TStream* s, tagRGBQUAD** palette, unsigned char** indices, int* width, int* height);
