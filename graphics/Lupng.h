// The PNG reader and writer over a class-library stream: each call wraps the
// TStream for its length and calls the RvStream form (graphics/Rvpng.h). The
// TStream stays the caller's.
#pragma once

#include "graphics/Rvpng.h"
#include "platform/Classlib.h"

int ChkChannelPng(TStream* s);
bool LoadPng(TStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt);
bool LoadPng(TStream* s, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
             RvPixFormat fmt);
bool LoadPngWhiteMat(TStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt);
bool LoadPngWhiteMat(TStream* s, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
                     RvPixFormat fmt);
bool SavePng(TStream* s, unsigned char* pixels, int width, int height, RvPixFormat fmt);
bool SavePng(TStream* s, unsigned char* pixels, unsigned char* alpha, int width, int height, RvPixFormat fmt);
