/*
 * Passes a TStream to the RvStream JPEG reader through a local adapter.
 */
#include "graphics/Lujpeg.h"

bool LoadJpeg(TStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt) {
  T2RvStream rs(s);
  return LoadJpeg(&rs, pixels, width, height, fmt);
}
