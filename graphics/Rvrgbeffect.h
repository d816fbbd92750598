// Row kernels that combine or change one row of pixels: constant-alpha and
// half blends, saturating add and subtract, blends by an alpha channel (also
// scaled by the double-alpha table), tone multiply, grey, and the kernels of
// 8-bit alpha planes.
//
// Every kernel takes the row length in pixels, returns dst, does nothing for
// a count of 0, and reads and writes nothing outside its count pixels; dst may
// be the same row as a source. For the 8-, 24- and 32-bit members every byte
// is a channel (byte 3 of 32-bit pixels included unless said otherwise); the
// 16-bit members work on the bit fields of their format.
//
// The _MMX members are the forms the program runs on x86 processors. Where
// their results differ from the plain forms (the alpha-channel blends, and
// byte 3 in RGBTone32_MMX) each form keeps its own exact arithmetic.
//
// The blend parameters are kept per thread: a thread sets them and then runs
// its rows, and another thread blending at the same time is not disturbed.
#pragma once

#include <cstdint>

// The constant-alpha parameter a, clamped to 0..128, for the RGBAlpha members.
void SetAlphaParam(int a);
// The double-alpha parameter p, clamped to 0..128: selects the table
// D[v] = floor(v * p / 255) for the RGBDoubleAlpha members. Until the first
// call on a thread D is all 0.
void SetDoubleAlphaParam(int p);

// The 32-bit alpha-channel blends and the MMX constant-alpha blends run with
// 256-bit vectors (AVX2) on processors that have them and with 128-bit ones
// (SSE2) otherwise; both give the same bytes. `allow` false keeps the calling
// thread on the narrow form (tests check each). Returns whether the wide form
// now runs on this thread.
bool SetWideBlendVectors(bool allow);

using RvBlendProc = void* (*)(void* dst, const void* src1, const void* src2, unsigned count);
using RvAddProc = void* (*)(void* dst, const void* src, unsigned count);
using RvChannelProc = void* (*)(void* dst, const void* src, const void* alpha, unsigned count);
using RvToneProc = void* (*)(void* dst, const void* src, std::uint32_t tone, unsigned count);
using RvAlphaPlaneProc = void* (*)(void* dst, const void* src, const int v, unsigned count);

// Constant-alpha blend: each channel s1 + floor((s2 - s1) * a / 128). The
// 16-bit members write 555/5551 bit 15 and the 4444 alpha field as 0.
void* RGBAlpha8(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBAlpha16_565(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBAlpha16_555(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBAlpha16_5551(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBAlpha16_4444(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBAlpha24_888(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBAlpha32_888(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBAlpha32_8888(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBAlpha8_MMX(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBAlpha24_888_MMX(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBAlpha32_888_MMX(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBAlpha32_8888_MMX(void* dst, const void* src1, const void* src2, unsigned count);

// Half blend: each channel floor((s1 + s2) / 2); 555/5551 bit 15 is the AND
// of both, the 4444 alpha field is averaged.
void* RGBHalf8(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBHalf16_565(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBHalf16_555(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBHalf16_5551(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBHalf16_4444(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBHalf24_888(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBHalf32_888(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBHalf32_8888(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBHalf8_MMX(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBHalf24_888_MMX(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBHalf32_888_MMX(void* dst, const void* src1, const void* src2, unsigned count);
void* RGBHalf32_8888_MMX(void* dst, const void* src1, const void* src2, unsigned count);

// Saturating add onto dst: each colour channel min(full scale, dst + src);
// 555/5551 bit 15 is the XOR of both, the 4444 alpha fields add modulo 16.
void* RGBAdd8(void* dst, const void* src, unsigned count);
void* RGBAdd16_565(void* dst, const void* src, unsigned count);
void* RGBAdd16_555(void* dst, const void* src, unsigned count);
void* RGBAdd16_5551(void* dst, const void* src, unsigned count);
void* RGBAdd16_4444(void* dst, const void* src, unsigned count);
void* RGBAdd24_888(void* dst, const void* src, unsigned count);
void* RGBAdd32_888(void* dst, const void* src, unsigned count);
void* RGBAdd32_8888(void* dst, const void* src, unsigned count);
void* RGBAdd8_MMX(void* dst, const void* src, unsigned count);
void* RGBAdd24_888_MMX(void* dst, const void* src, unsigned count);
void* RGBAdd32_888_MMX(void* dst, const void* src, unsigned count);
void* RGBAdd32_8888_MMX(void* dst, const void* src, unsigned count);

// Saturating subtract from dst: each colour channel max(0, dst - src);
// 555/5551 bit 15 and the 4444 alpha field become 0.
void* RGBSub8(void* dst, const void* src, unsigned count);
void* RGBSub16_565(void* dst, const void* src, unsigned count);
void* RGBSub16_555(void* dst, const void* src, unsigned count);
void* RGBSub16_5551(void* dst, const void* src, unsigned count);
void* RGBSub16_4444(void* dst, const void* src, unsigned count);
void* RGBSub24_888(void* dst, const void* src, unsigned count);
void* RGBSub32_888(void* dst, const void* src, unsigned count);
void* RGBSub32_8888(void* dst, const void* src, unsigned count);
void* RGBSub8_MMX(void* dst, const void* src, unsigned count);
void* RGBSub24_888_MMX(void* dst, const void* src, unsigned count);
void* RGBSub32_888_MMX(void* dst, const void* src, unsigned count);
void* RGBSub32_8888_MMX(void* dst, const void* src, unsigned count);

// Blends by an alpha value v per pixel (from an alpha row of one byte a
// pixel, or byte 3 of a 32-bit source for the InChannel forms). Only the three
// colour bytes change; byte 3 of a 4-byte destination is kept.
//   plain: k = (v + 1) >> 1, each byte dst + floor((src - dst) * k / 128).
//   _MMX:  m = v (256 for v = 255), each byte dst + floor((src - dst) * m / 256)
//          for pixels in pairs from the start; the last pixel of an odd row
//          and the last two of an even row take the plain formula.
// The R forms draw the span flipped: src (and alpha) point at the span's last
// pixel and are walked right to left while dst goes left to right.
void* RGBAlphaOutChannel(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBAlphaOutChannel32(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBAlphaOutChannelR(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBAlphaOutChannelR32(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBAlphaOutChannel_MMX(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBAlphaOutChannel32_MMX(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBAlphaOutChannelR_MMX(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBAlphaOutChannelR32_MMX(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBAlphaInChannel(void* dst, const void* src, unsigned count);
void* RGBAlphaInChannelR(void* dst, const void* src, unsigned count);
void* RGBAlphaInChannel_MMX(void* dst, const void* src, unsigned count);
void* RGBAlphaInChannelR_MMX(void* dst, const void* src, unsigned count);

// The same blends with k = D[v] from the double-alpha table; the _MMX forms
// give identical results.
void* RGBDoubleAlphaOutChannel(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBDoubleAlphaOutChannel32(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBDoubleAlphaOutChannelR(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBDoubleAlphaOutChannelR32(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBDoubleAlphaOutChannel_MMX(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBDoubleAlphaOutChannel32_MMX(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBDoubleAlphaOutChannelR_MMX(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBDoubleAlphaOutChannelR32_MMX(void* dst, const void* src, const void* alpha, unsigned count);
void* RGBDoubleAlphaInChannel(void* dst, const void* src, unsigned count);
void* RGBDoubleAlphaInChannelR(void* dst, const void* src, unsigned count);
void* RGBDoubleAlphaInChannel_MMX(void* dst, const void* src, unsigned count);
void* RGBDoubleAlphaInChannelR_MMX(void* dst, const void* src, unsigned count);

// Tone: byte i (blue, green, red) becomes min(255, floor(x * t_i / 128)) with
// t_i byte i of tone. RGBTone32 keeps byte 3 of dst; RGBTone32_MMX scales it
// by byte 3 of tone as well.
void* RGBTone24(void* dst, const void* src, std::uint32_t tone, unsigned count);
void* RGBTone32(void* dst, const void* src, std::uint32_t tone, unsigned count);
void* RGBTone24_MMX(void* dst, const void* src, std::uint32_t tone, unsigned count);
void* RGBTone32_MMX(void* dst, const void* src, std::uint32_t tone, unsigned count);

// Grey: floor((blue + green + red) / 3) into the three colour bytes; byte 3
// of dst is kept.
void* RGBMonochrome24(void* dst, const void* src, unsigned count);
void* RGBMonochrome32(void* dst, const void* src, unsigned count);

// Alpha-plane rows, one byte a pixel; v counts by its low byte.
//   RGBExtractAlpha: s = min(255, src + v); (s - 240) * 17 when s >= 240, else 0.
//   RGBSAddAlpha: min(255, src + v).  RGBSSubAlpha: max(0, src - v).
void* RGBExtractAlpha(void* dst, const void* src, const int v, unsigned count);
void* RGBSAddAlpha(void* dst, const void* src, const int v, unsigned count);
void* RGBSSubAlpha(void* dst, const void* src, const int v, unsigned count);
void* RGBExtractAlpha_MMX(void* dst, const void* src, const int v, unsigned count);
void* RGBSAddAlpha_MMX(void* dst, const void* src, const int v, unsigned count);
void* RGBSSubAlpha_MMX(void* dst, const void* src, const int v, unsigned count);

// Selection by RvPixFormat 0..7 (pfNone, 565, 555, 5551, 4444, 24_888,
// 32_888, 32_8888). The MMX tables repeat the plain 16-bit members; the add
// and subtract tables hold the byte-wise member in entry 0, the others leave
// it empty.
extern const RvBlendProc RGBAlphaProcTable[8];
extern const RvBlendProc RGBAlphaMMXProcTable[8];
extern const RvBlendProc RGBHalfProcTable[8];
extern const RvBlendProc RGBHalfMMXProcTable[8];
extern const RvAddProc RGBAddProcTable[8];
extern const RvAddProc RGBAddMMXProcTable[8];
extern const RvAddProc RGBSubProcTable[8];
extern const RvAddProc RGBSubMMXProcTable[8];
