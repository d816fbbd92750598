// The processor description: vendor, signature and the feature word, read
// with the CPUID instruction. The pixel code asks it whether MMX is present to
// choose its row kernels.
#pragma once

#include <cstdint>

class CPUID {
 public:
  // One CPUID leaf: fills eax, ebx, ecx, edx (in that order) for the leaf
  // given in eax (ecx 0). Tests hand in their own processors.
  using LeafFunction = void (*)(std::uint32_t leaf, std::uint32_t regs[4]);

  // Reads the processor this program runs on.
  CPUID();
  // Reads through `leaf` as if a processor with the CPUID instruction (when
  // `hasCpuid`) answered it.
  CPUID(LeafFunction leaf, bool hasCpuid);
  ~CPUID() = default;

  // Non-zero when the processor has the CPUID instruction (the ID flag of the
  // flags register can be toggled; always so on x86-64, never elsewhere).
  static int ValidCPUID();

  void ScanCPUID();
  void ScanCPUID_AMD();
  void ScanCPUID_CYRIX();
  void ScanCPUID_INTEL();
  void ScanCPUID_OTHER();
  void SetFamily(unsigned long signature, unsigned long featureWord);

  bool IsFPUSupport() const { return Bit(0); }
  bool IsTimeStampCounterSupport() const { return Bit(4); }
  bool IsCmpxchg8bSupport() const { return Bit(8); }
  bool IsCmovSupport() const { return Bit(15); }
  bool IsMmxSupport() const { return Bit(23); }
  bool Is3dnowSupport() const;
  bool IsEx3dnowSupport() const;
  bool IsPsnEnable() const;
  bool IsFxsaveSupport() const;
  bool IsSseSupport() const;

  bool valid = false;
  int type = 0;
  int family = -1;
  int model = -1;
  int stepping = -1;
  std::uint32_t features = 0;
  char vendor[12] = {};  // not NUL-terminated
  std::uint32_t serial[3] = {};

 private:
  bool Bit(int n) const { return (features >> n) & 1u; }
  bool VendorIs(const char* name) const;
  void Leaf(std::uint32_t leaf, std::uint32_t regs[4]) const { leaf_(leaf, regs); }
  void Init(bool hasCpuid);

  LeafFunction leaf_;
};
