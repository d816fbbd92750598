/*
 * Adapts the bitmap readers to TStream: the argument &rs selects the RvStream overload of the same
 * name, so these calls do not call themselves.
 */
#include "graphics/Lubmp.h"

bool LoadBmp(TStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt) {
  T2RvStream rs(s);
  return LoadBmp(&rs, pixels, width, height, fmt);
}

bool LoadAlpha(TStream* s, unsigned char** alpha, int* width, int* height) {
  T2RvStream rs(s);
  return LoadAlpha(&rs, alpha, width, height);
}

bool LoadPalette(TStream* s, tagRGBQUAD** palette, unsigned char** indices, int* width, int* height) {
  T2RvStream rs(s);
  return LoadPalette(&rs, palette, indices, width, height);
}
