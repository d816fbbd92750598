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

#include "foundation/Rvrect.h"

class TLuAlpha;
class TLuRGBBits;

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

// The forms of the zooms: the plain stepwise walk, 128-bit vectors
// (SSE2), or 256-bit vectors (AVX2) where the processor has them. Every
// form gives the same bytes.
enum TZoomForm { zfPlain, zfNarrow, zfWide };

// Chooses the form of this thread's zooms (zfWide, the default, falls back
// to zfNarrow without AVX2); true when the form asked for will run. The
// vector forms also fall back to the plain loop for pictures that overlap
// each other or whose rows overlap, and when their row plans cannot be had.
bool SetZoomForm(TZoomForm form);

// Box filtering with exact integer weights: each source pixel counts dstW
// units across and dstH down, each destination pixel srcW by srcH, and every
// destination pixel is the mean of the source pixels it covers (truncated,
// across each row and then down). Byte 3 of a mixed pixel is 0. Its two work
// rows come from MemMan; without them nothing is written.
void AreaAverage32(unsigned char* src, int srcW, int srcH, int srcPitch, unsigned char* dst, int dstW,
                   int dstH, int dstPitch);
// Lets this thread's reductions use 256-bit vectors (AVX2) where the
// processor has them (the default), or keeps them to the 128-bit forms;
// true when the 256-bit forms will run. The results are the same.
bool SetWideAreaAverage(bool allow);

// The save thumbnail's size.
constexpr int kThumbnailWidth = 154;
constexpr int kThumbnailHeight = 86;

// A new 154 x 86 pf32_888 buffer (made through MemMan, which the caller
// deletes it with) holding the area average of src, of any format. Null
// for a null source, or when a buffer cannot be made, the source cannot be
// converted or the reduction gets no work rows.
TLuRGBBits* MakeThumbnail(TLuRGBBits* src);

// A line from (x1, y1) to (x2, y2), both ends included, that adds the colour
// 0x00RRGGBB to the blue, green and red bytes of every pixel it crosses,
// each saturating at 255 (the Sub form subtracts, saturating at 0); a 32-bit
// pixel's fourth byte is not touched. Only the pixels inside clip (and the
// buffer) change, and they are exactly those the whole line would cross
// there. Coordinates are first clamped to -32768..32768. False only for a
// buffer that is not created or not of 24 or 32 bits, or a failed Lock.
bool SaturationAddLine(TLuRGBBits* dest, int x1, int y1, int x2, int y2, unsigned long colour, RvRect clip);
bool SaturationSubLine(TLuRGBBits* dest, int x1, int y1, int x2, int y2, unsigned long colour, RvRect clip);
// SaturationAddLine weighted by the mask's value a at each pixel: 0 leaves
// the pixel alone, else each channel adds (colour channel * a) >> 8. A mask
// that is null, not created, or narrower or lower than dest is no mask.
bool SaturationAddLineMask(TLuRGBBits* dest, int x1, int y1, int x2, int y2, unsigned long colour, RvRect clip,
                           TLuAlpha* mask);
