// Colour conversions: single pixels to and from colour values, rows of
// RGBQUAD and RGBTRIPLE pixels to and from every format, and 8-bit palette
// expansion. Narrowing keeps the top bits of each channel; widening repeats
// them into the low bits, so that full scale stays full scale.
#pragma once

#include <cstdint>

#include "graphics/Rvrgbraw.h"

// Colour value -> raw pixel. 565 and 555 carry the input's top byte in bits
// 16-23 (stores and compares use the low 16 bits); 5551 never sets its alpha
// bit; 4444 takes the alpha nibble from the top byte.
std::uint32_t RGBto16_565(std::uint32_t c);
std::uint32_t RGBto16_555(std::uint32_t c);
std::uint32_t RGBto16_5551(std::uint32_t c);
std::uint32_t RGBto16_4444(std::uint32_t c);
std::uint32_t RGBto24_888(std::uint32_t c);
std::uint32_t RGBto32_888(std::uint32_t c);
std::uint32_t RGBto32_8888(std::uint32_t c);

// Raw pixel -> colour value. 555 and 5551 give bit 15 as a top byte of 0 or
// 1; 4444 gives its alpha nibble times 17; 32_8888 clears the top byte.
std::uint32_t RGBfrom16_565(std::uint32_t p);
std::uint32_t RGBfrom16_555(std::uint32_t p);
std::uint32_t RGBfrom16_5551(std::uint32_t p);
std::uint32_t RGBfrom16_4444(std::uint32_t p);
std::uint32_t RGBfrom24_888(std::uint32_t p);
std::uint32_t RGBfrom32_888(std::uint32_t p);
std::uint32_t RGBfrom32_8888(std::uint32_t p);

using RvConvertProc = std::uint32_t (*)(std::uint32_t);

// Rows of count pixels; each reads exactly count source pixels, writes exactly
// count destination pixels, and returns dst.
// RGBQUAD -> format: 24-bit drops the reserved byte, 32-bit copies all four.
void* RGBQUADcpyTo16_565(void* dst, const void* src, unsigned count);
void* RGBQUADcpyTo16_555(void* dst, const void* src, unsigned count);
void* RGBQUADcpyTo16_5551(void* dst, const void* src, unsigned count);
void* RGBQUADcpyTo16_4444(void* dst, const void* src, unsigned count);
void* RGBQUADcpyTo24_888(void* dst, const void* src, unsigned count);
void* RGBQUADcpyTo32_888(void* dst, const void* src, unsigned count);
void* RGBQUADcpyTo32_8888(void* dst, const void* src, unsigned count);
// Format -> RGBQUAD: 16-bit gives the RGBfrom value with its top byte, 24-bit
// a reserved byte of 0, 32-bit copies all four bytes.
void* RGBQUADcpyFrom16_565(void* dst, const void* src, unsigned count);
void* RGBQUADcpyFrom16_555(void* dst, const void* src, unsigned count);
void* RGBQUADcpyFrom16_5551(void* dst, const void* src, unsigned count);
void* RGBQUADcpyFrom16_4444(void* dst, const void* src, unsigned count);
void* RGBQUADcpyFrom24_888(void* dst, const void* src, unsigned count);
void* RGBQUADcpyFrom32_888(void* dst, const void* src, unsigned count);
void* RGBQUADcpyFrom32_8888(void* dst, const void* src, unsigned count);
// RGBTRIPLE -> format: 16-bit with a top byte of 0 (4444 alpha 0), 32-bit
// with byte 3 = 0.
void* RGBTRIPLEcpyTo16_565(void* dst, const void* src, unsigned count);
void* RGBTRIPLEcpyTo16_555(void* dst, const void* src, unsigned count);
void* RGBTRIPLEcpyTo16_5551(void* dst, const void* src, unsigned count);
void* RGBTRIPLEcpyTo16_4444(void* dst, const void* src, unsigned count);
void* RGBTRIPLEcpyTo24_888(void* dst, const void* src, unsigned count);
void* RGBTRIPLEcpyTo32_888(void* dst, const void* src, unsigned count);
void* RGBTRIPLEcpyTo32_8888(void* dst, const void* src, unsigned count);
// Format -> RGBTRIPLE: alpha dropped.
void* RGBTRIPLEcpyFrom16_565(void* dst, const void* src, unsigned count);
void* RGBTRIPLEcpyFrom16_555(void* dst, const void* src, unsigned count);
void* RGBTRIPLEcpyFrom16_5551(void* dst, const void* src, unsigned count);
void* RGBTRIPLEcpyFrom16_4444(void* dst, const void* src, unsigned count);
void* RGBTRIPLEcpyFrom24_888(void* dst, const void* src, unsigned count);
void* RGBTRIPLEcpyFrom32_888(void* dst, const void* src, unsigned count);
void* RGBTRIPLEcpyFrom32_8888(void* dst, const void* src, unsigned count);

// Palette expansion of one index byte per pixel through 256 RGBQUAD entries:
// four bytes each (reserved byte included), or blue, green and red.
void* RGBQUADcpyFrom8(void* dst, const void* indices, const void* palette, unsigned count);
void* RGBTRIPLEcpyFrom8(void* dst, const void* indices, const void* palette, unsigned count);

// Tables by RvPixFormat 0..7; entry 0 is empty.
extern const RvConvertProc ConvertRGBtoProcTable[8];
extern const RvConvertProc ConvertRGBfromProcTable[8];
extern const RvRowProc RGBQUADcpyToProcTable[8];
extern const RvRowProc RGBQUADcpyFromProcTable[8];
extern const RvRowProc RGBTRIPLEcpyToProcTable[8];
extern const RvRowProc RGBTRIPLEcpyFromProcTable[8];
