// Rescaling of raw 24- and 32-bit pictures (nearest neighbour, plain or
// blended into what the destination holds), an exact area-average reduction
// of 32-bit pictures and the save thumbnail made with it, and clipped lines
// that add a colour to every pixel they cross.
//
// A raw picture is a pointer to its top row's first byte, a width and height
// in pixels and a pitch (bytes from one row to the next, negative for
// bottom-up memory). The raw routines trust that the sizes fit the memory;
// a size of 0 or less draws nothing.
#pragma once

// Nearest neighbour: source and destination are walked in step over
// max(srcW, dstW) columns and max(srcH, dstH) rows. When shrinking, every
// source pixel falling on a destination pixel is written in turn: a copy
// keeps the last, a blend is applied once for each.
void ZoomCopy24(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
                int dstH, int dstPitch);
void ZoomCopy32(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
                int dstH, int dstPitch);
// Each destination byte becomes (3 * destination + source) >> 2; the 32-bit
// form blends bytes 0 to 2 and sets byte 3 to 0.
void ZoomBlend24(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
                 int dstH, int dstPitch);
void ZoomBlend32(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
                 int dstH, int dstPitch);

// Box filtering with exact integer weights: each source pixel counts dstW
// units across and dstH down, each destination pixel srcW by srcH, and every
// destination pixel is the mean of the source pixels it covers (truncated,
// across each row and then down). Byte 3 of a mixed pixel is 0. Its two work
// rows come from MemMan; without them nothing is written.
void AreaAverage32(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
                   int dstH, int dstPitch);
