// Byte order helpers, a bounded step counter and the system's deterministic
// random generator.
#pragma once

#include <cstdint>

// Byte order. Any byte address; every function goes byte by byte, so no
// alignment is needed and the host's own order never matters.
inline void RvPutLE16(unsigned char* p, unsigned short v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void RvPutBE16(unsigned char* p, unsigned short v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
inline void RvPutLE32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline void RvPutBE32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline unsigned short RvGetLE16(const unsigned char* p) {
  return static_cast<unsigned short>(p[0] | (p[1] << 8));
}
inline unsigned short RvGetBE16(const unsigned char* p) {
  return static_cast<unsigned short>((p[0] << 8) | p[1]);
}
inline std::uint32_t RvGetLE32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t RvGetBE32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// A counter in 0 .. maximum - 1 that advances by a step: adding wraps once
// past the maximum, subtracting stops at 0.
class RvCounter {
 public:
  RvCounter() : RvCounter(9999, 1) {}
  explicit RvCounter(int maxVal) : RvCounter(maxVal, 1) {}
  RvCounter(int maxVal, int addVal);

  void SetMaxVal(int maxVal);
  void SetAddVal(int addVal);
  void SetCount(int count);
  int GetMaxVal() const { return maxVal_; }
  int GetAddVal() const { return addVal_; }
  int GetCount() const { return count_; }

  // True when the count reached the maximum and wrapped (the maximum is
  // taken off once only).
  bool AddVal(int n);
  // True when the count fell below 0 and was stopped there.
  bool SubVal(int n);
  bool IncVal() { return AddVal(addVal_); }
  bool DecVal() { return SubVal(addVal_); }
  bool IsZero() const { return count_ == 0; }

 private:
  int maxVal_;
  int addVal_;
  int count_;
};

// Additive lagged generator over 32 words of 16 bits. Its start state is
// fixed, so a sequence depends only on how many values were drawn before.
class RvRandom {
 public:
  RvRandom();

  // The next raw 16-bit value.
  unsigned short Rnd();
  // Uniform in 0 .. n - 1; -1 when n <= 0, 0 (without drawing) when n is 1.
  // Only 16 bits take part, so above 65536 results stay below 65536.
  int Random(int n);
  // Bell-shaped in -n .. n (the sum of three uniform draws); 0 when n <= 0
  // or n > 65536.
  int NormalDistribution(int n);

 private:
  std::int16_t words_[32];
  int j_;
  int k_;
};
