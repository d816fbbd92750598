// The ZBM reader over a class-library stream: the call wraps the TStream for
// its length and calls the RvStream form (graphics/Rvzbm.h). The TStream
// stays the caller's.
#pragma once

#include "graphics/Rvzbm.h"
#include "platform/Classlib.h"

bool LoadZbm(TStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt,
             const unsigned char* key);
