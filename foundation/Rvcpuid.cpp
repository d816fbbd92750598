/*
 * Fills the processor description by asking a leaf function, either the real instruction or one
 * handed in, for CPUID leaves. The constructors run Init, which resets the fields and starts
 * ScanCPUID; that reads the vendor and picks the matching scan. The scans end in SetFamily, which
 * stores the feature word that the support tests read.
 */
#include "foundation/Rvcpuid.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define RV_HAVE_CPUID 1
#endif

namespace {

void HardwareLeaf(std::uint32_t leaf, std::uint32_t regs[4]) {
#ifdef RV_HAVE_CPUID
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Subleaf 0 is requested explicitly, since some leaves also depend on ECX.
  __cpuid_count(leaf, 0, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
#else
  (void)leaf;
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#endif
}

}  // namespace

CPUID::CPUID() : leaf_(HardwareLeaf) { Init(ValidCPUID() != 0); }

CPUID::CPUID(LeafFunction leaf, bool hasCpuid) : leaf_(leaf) { Init(hasCpuid); }

void CPUID::Init(bool hasCpuid) {
  type = 0;
  family = model = stepping = -1;
  features = 0;
  std::memset(vendor, 0, sizeof vendor);
  valid = hasCpuid;
  // Without CPUID the feature word stays 0, so every support test answers false.
  if (!valid) return;
  try {
    ScanCPUID();
  } catch (...) {
    features = 0;
  }
}

int CPUID::ValidCPUID() {
#ifdef RV_HAVE_CPUID
  // On i386 this toggles the ID flag; on x86-64 the instruction always exists.
  return __get_cpuid_max(0, nullptr) != 0 ? 1 : 0;
#else
  return 0;
#endif
}

bool CPUID::VendorIs(const char* name) const { return std::memcmp(vendor, name, 12) == 0; }

void CPUID::ScanCPUID() {
  std::uint32_t r[4];
  Leaf(0, r);
  // The vendor text is spread over EBX, EDX, ECX in that order: "Genu", "ineI", "ntel".
  std::memcpy(vendor + 0, &r[1], 4);  // EBX
  std::memcpy(vendor + 4, &r[3], 4);  // EDX
  std::memcpy(vendor + 8, &r[2], 4);  // ECX

  if (VendorIs("AuthenticAMD")) {
    ScanCPUID_AMD();
  } else if (VendorIs("CyrixInstead")) {
    ScanCPUID_CYRIX();
  } else if (VendorIs("GenuineIntel")) {
    ScanCPUID_INTEL();
  } else {
    // CentaurHauls, RiseRiseRise and every vendor not named here (Hygon,
    // Zhaoxin, virtual machines) describe themselves in the standard leaf 1.
    ScanCPUID_OTHER();
  }
}

void CPUID::ScanCPUID_AMD() {
  std::uint32_t r[4];
  Leaf(0x80000000u, r);
  if (r[0] == 0) {
    ScanCPUID_OTHER();
    return;
  }
  Leaf(0x80000001u, r);
  SetFamily(r[0], r[3]);
}

void CPUID::ScanCPUID_CYRIX() {
  std::uint32_t r[4];
  Leaf(0x80000000u, r);
  if (r[0] < 0x80000000u) {
    ScanCPUID_OTHER();
    return;
  }
  Leaf(0x80000001u, r);
  SetFamily(r[0], r[3]);
}

void CPUID::ScanCPUID_INTEL() {
  std::uint32_t r[4];
  Leaf(1, r);
  // Kept aside because reading leaf 3 overwrites r, and the signature becomes the third serial
  // word.
  const std::uint32_t signature = r[0];
  SetFamily(r[0], r[3]);
  // Must follow SetFamily, as the test reads the feature word just stored.
  if (IsPsnEnable()) {
    Leaf(3, r);
    serial[0] = r[2];
    serial[1] = r[3];
    serial[2] = signature;
  }
}

void CPUID::ScanCPUID_OTHER() {
  std::uint32_t r[4];
  Leaf(1, r);
  SetFamily(r[0], r[3]);
}

void CPUID::SetFamily(unsigned long signature, unsigned long featureWord) {
  features = static_cast<std::uint32_t>(featureWord);
  // A signature of 0x2652 gives type 2, family 6, model 5 and stepping 2.
  type = static_cast<int>((signature >> 12) & 3);
  family = static_cast<int>((signature >> 8) & 15);
  model = static_cast<int>((signature >> 4) & 15);
  stepping = static_cast<int>(signature & 15);
}

bool CPUID::Is3dnowSupport() const {
  return (VendorIs("AuthenticAMD") || VendorIs("CentaurHauls")) && Bit(31);
}
bool CPUID::IsEx3dnowSupport() const { return VendorIs("AuthenticAMD") && Bit(30); }
bool CPUID::IsPsnEnable() const { return VendorIs("GenuineIntel") && Bit(18); }
bool CPUID::IsFxsaveSupport() const { return VendorIs("GenuineIntel") && Bit(24); }
// The vendor test matters: on AMD the feature word comes from leaf 0x80000001, where bit 25 has
// another meaning.
bool CPUID::IsSseSupport() const { return VendorIs("GenuineIntel") && Bit(25); }
