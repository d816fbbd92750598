/*
 * Lets the PNG functions work on a TStream. Each function builds a local T2RvStream and passes its
 * address, which selects the RvStream overload of the same name instead of calling itself; results
 * and failures come back unchanged.
 */
#include "graphics/Lupng.h"

int ChkChannelPng(TStream* s) {
  T2RvStream rs(s);
  return ChkChannelPng(&rs);
}

bool LoadPng(TStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt) {
  T2RvStream rs(s);
  return LoadPng(&rs, pixels, width, height, fmt);
}

// The overload with an alpha pointer hands that pointer on, so the reader can deliver the alpha
// values apart from the pixels.
bool LoadPng(TStream* s, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
             RvPixFormat fmt) {
  T2RvStream rs(s);
  return LoadPng(&rs, pixels, alpha, width, height, fmt);
}

bool LoadPngWhiteMat(TStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt) {
  T2RvStream rs(s);
  return LoadPngWhiteMat(&rs, pixels, width, height, fmt);
}

bool LoadPngWhiteMat(TStream* s, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
                     RvPixFormat fmt) {
  T2RvStream rs(s);
  return LoadPngWhiteMat(&rs, pixels, alpha, width, height, fmt);
}

bool SavePng(TStream* s, unsigned char* pixels, int width, int height, RvPixFormat fmt) {
  T2RvStream rs(s);
  return SavePng(&rs, pixels, width, height, fmt);
}

bool SavePng(TStream* s, unsigned char* pixels, unsigned char* alpha, int width, int height, RvPixFormat fmt) {
  T2RvStream rs(s);
  return SavePng(&rs, pixels, alpha, width, height, fmt);
}
