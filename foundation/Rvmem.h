// Block moves beneath every pixel routine: plain, backward and reversed
// copies, copies that skip a key value, copies through a repeating 1-bit mask,
// and fills, for elements of 1, 2, 3 or 4 bytes.
//
// Every function returns dst. Counts are of bytes for the plain copies and the
// 1-byte forms, else of elements. 2- and 4-byte elements are 16- and 32-bit
// words; a 3-byte element is the value byte0 + byte1 * 256 + byte2 * 65536.
// No routine reads or writes a byte outside its count elements, and none needs
// any alignment. Only RvMemcpyB is meant for overlapping areas (a move toward
// higher addresses).
#pragma once

#include <cstdint>

void* RvMemcpy(void* dst, const void* src, unsigned bytes);
void* RvMemcpyS(void* dst, const void* src, unsigned bytes);
void* RvMemcpyB(void* dst, const void* src, unsigned bytes);

// Reversed: element i of dst is element count - 1 - i of src.
void* RvMemcpyR(void* dst, const void* src, unsigned count);
void* RvMemcpy2R(void* dst, const void* src, unsigned count);
void* RvMemcpy3R(void* dst, const void* src, unsigned count);
void* RvMemcpy4R(void* dst, const void* src, unsigned count);

// Keyed: source elements equal to key are skipped (the destination element
// keeps its value). The 1- and 2-byte forms compare the low 8 and 16 bits of
// key; the 3-byte forms compare the 24-bit element with the whole key, so a
// key with a non-zero top byte never matches.
void* RvMemcpyK(void* dst, const void* src, unsigned count, std::uint32_t key);
void* RvMemcpy2K(void* dst, const void* src, unsigned count, std::uint32_t key);
void* RvMemcpy3K(void* dst, const void* src, unsigned count, std::uint32_t key);
void* RvMemcpy4K(void* dst, const void* src, unsigned count, std::uint32_t key);

// Reversed and keyed: element i of dst receives element count - 1 - i of src
// unless that equals key.
void* RvMemcpyRK(void* dst, const void* src, unsigned count, std::uint32_t key);
void* RvMemcpy2RK(void* dst, const void* src, unsigned count, std::uint32_t key);
void* RvMemcpy3RK(void* dst, const void* src, unsigned count, std::uint32_t key);
void* RvMemcpy4RK(void* dst, const void* src, unsigned count, std::uint32_t key);

// Masked: element i of src is copied when bit (i mod maskBits) of the mask is
// set. Bits are read most significant first (bit 0 is bit 7 of the first
// byte), and the first maskBits bits repeat along the run. The M forms copy
// to element i of dst, the RM forms to element count - 1 - i. maskBits 0
// copies nothing.
void* RvMemcpyM(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits);
void* RvMemcpy2M(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits);
void* RvMemcpy3M(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits);
void* RvMemcpy4M(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits);
void* RvMemcpyRM(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits);
void* RvMemcpy2RM(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits);
void* RvMemcpy3RM(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits);
void* RvMemcpy4RM(void* dst, const void* src, unsigned count, const void* mask, unsigned maskBits);

// Fills count elements with the low 1, 2, 3 or 4 bytes of value, lowest byte
// first.
void* RvMemset(void* dst, std::uint32_t value, unsigned count);
void* RvMemset2(void* dst, std::uint32_t value, unsigned count);
void* RvMemset3(void* dst, std::uint32_t value, unsigned count);
void* RvMemset4(void* dst, std::uint32_t value, unsigned count);
