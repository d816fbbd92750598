// The JPEG reader over a class-library stream: the call wraps the TStream for
// its length and calls the RvStream form (graphics/Rvjpeg.h). The TStream
// stays the caller's.
#pragma once

#include "graphics/Rvjpeg.h"
#include "platform/Classlib.h"

bool LoadJpeg(TStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt);
