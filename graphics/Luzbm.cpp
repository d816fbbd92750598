/*
 * Bridges TStream callers to the RvStream ZBM reader.
 */
#include "graphics/Luzbm.h"

bool LoadZbm(TStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt,
             const unsigned char* key) {
  T2RvStream rs(s);
  // Resolves to the RvStream overload, not recursion.
  return LoadZbm(&rs, pixels, width, height, fmt, key);
}
