/*
 * Drives CPUID with a scripted processor in place of the real one. Scan points g_cpu at a FakeCpu
 * and hands FakeLeaf to the constructor, and the tests then compare the decoded vendor, signature,
 * features and serial number. FakeLeaf is a plain function and finds its data only through g_cpu,
 * so g_cpu must be set before the constructor runs and two scans must not overlap in time. Only
 * the last test asks the machine it runs on.
 */
#include "foundation/Rvcpuid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// A made-up processor: the leaves it answers, by number.
struct FakeCpu {
  std::map<std::uint32_t, std::array<std::uint32_t, 4>> leaves;
  // Makes each leaf except 0 fail, so the vendor can still be read before the fault strikes.
  bool throws = false;
};
FakeCpu* g_cpu = nullptr;

// Fills regs in the order EAX, EBX, ECX, EDX; a leaf that was not scripted answers four zeros.
void FakeLeaf(std::uint32_t leaf, std::uint32_t regs[4]) {
  if (g_cpu->throws && leaf != 0) throw std::runtime_error("fault");
  auto it = g_cpu->leaves.find(leaf);
  for (int i = 0; i < 4; ++i) regs[i] = it == g_cpu->leaves.end() ? 0 : it->second[i];
}

// Leaf 0 for a 12-character vendor text (EBX, EDX, ECX).
std::array<std::uint32_t, 4> VendorLeaf(const char* v) {
  // The text is spread over EBX, EDX, ECX while the array runs EAX, EBX, ECX, EDX, hence the
  // indexes 1, 3, 2: "Genu", "ineI", "ntel".
  std::array<std::uint32_t, 4> r{1, 0, 0, 0};
  std::memcpy(&r[1], v, 4);
  std::memcpy(&r[3], v + 4, 4);
  std::memcpy(&r[2], v + 8, 4);
  return r;
}

CPUID Scan(FakeCpu& cpu, bool valid = true) {
  g_cpu = &cpu;
  return CPUID(FakeLeaf, valid);
}

constexpr std::uint32_t kMmx = 1u << 23;
constexpr std::uint32_t kSignature = 0x2A65;  // type 2, family 10, model 6, stepping 5

TEST(CPUID, VendorSelectsTheLeafThatDescribesTheProcessor) {
  struct Case {
    const char* vendor;
    std::uint32_t maxExtended;  // answer of leaf 0x80000000
    bool fromExtended;          // features expected from leaf 0x80000001
  };
  // A maximum of 0x80000001 is just enough to use the extended leaf, and 0x7FFFFFFF falls short of
  // it. Centaur, Rise and unknown vendors stay with leaf 1 although they report extended leaves.
  const Case cases[] = {
      {"GenuineIntel", 0, false},
      {"AuthenticAMD", 0x80000008u, true},
      {"AuthenticAMD", 0, false},  // no extended leaves: the standard leaf
      {"CyrixInstead", 0x80000001u, true},
      {"CyrixInstead", 0x7FFFFFFFu, false},
      {"CentaurHauls", 0x80000008u, false},
      {"RiseRiseRise", 0x80000008u, false},
      {"HygonGenuine", 0x80000008u, false},  // unknown vendors read leaf 1 too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    FakeCpu cpu;
    cpu.leaves[0] = VendorLeaf(c.vendor);
    // The two leaves differ on purpose, so the decoded values tell which one was used: bit 0 (FPU)
    // is set only here and bit 4 (time stamp counter) only in the extended leaf, whose 0x0F12
    // reads as type 0, family 15, model 1, stepping 2.
    cpu.leaves[1] = {kSignature, 0, 0, kMmx | 1u};
    cpu.leaves[0x80000000u] = {c.maxExtended, 0, 0, 0};
    cpu.leaves[0x80000001u] = {0x0F12, 0, 0, kMmx | (1u << 31) | (1u << 4)};
    CPUID id = Scan(cpu);
    EXPECT_TRUE(id.valid);
    EXPECT_EQ(std::string(id.vendor, 12), c.vendor);
    EXPECT_TRUE(id.IsMmxSupport());
    if (c.fromExtended) {
      EXPECT_TRUE(id.IsTimeStampCounterSupport());
      EXPECT_FALSE(id.IsFPUSupport());
      EXPECT_EQ(id.family, 15);
      EXPECT_EQ(id.model, 1);
      EXPECT_EQ(id.stepping, 2);
      EXPECT_EQ(id.type, 0);
    } else {
      EXPECT_TRUE(id.IsFPUSupport());
      EXPECT_EQ(id.type, 2);
      EXPECT_EQ(id.family, 10);
      EXPECT_EQ(id.model, 6);
      EXPECT_EQ(id.stepping, 5);
    }
  }
}

TEST(CPUID, VendorGatedFeatureTests) {
  // With all feature bits set in both leaves, a false answer can come only from the vendor
  // condition.
  const std::uint32_t all = 0xFFFFFFFFu;
  struct Case {
    const char* vendor;
    bool now3d, ex3d, psn, fxsave, sse;
  };
  const Case cases[] = {
      {"GenuineIntel", false, false, true, true, true},
      {"AuthenticAMD", true, true, false, false, false},
      {"CentaurHauls", true, false, false, false, false},
      {"CyrixInstead", false, false, false, false, false},
      {"HygonGenuine", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    FakeCpu cpu;
    cpu.leaves[0] = VendorLeaf(c.vendor);
    cpu.leaves[1] = {kSignature, 0, 0, all};
    cpu.leaves[0x80000000u] = {0x80000001u, 0, 0, 0};
    cpu.leaves[0x80000001u] = {kSignature, 0, 0, all};
    CPUID id = Scan(cpu);
    EXPECT_TRUE(id.IsFPUSupport() && id.IsTimeStampCounterSupport() && id.IsCmpxchg8bSupport() &&
                id.IsCmovSupport() && id.IsMmxSupport());
    EXPECT_EQ(id.Is3dnowSupport(), c.now3d);
    EXPECT_EQ(id.IsEx3dnowSupport(), c.ex3d);
    EXPECT_EQ(id.IsPsnEnable(), c.psn);
    EXPECT_EQ(id.IsFxsaveSupport(), c.fxsave);
    EXPECT_EQ(id.IsSseSupport(), c.sse);
  }
}

TEST(CPUID, IntelSerialNumberOnlyWithThePsnBit) {
  FakeCpu cpu;
  cpu.leaves[0] = VendorLeaf("GenuineIntel");
  cpu.leaves[1] = {kSignature, 0, 0, 1u << 18};
  cpu.leaves[3] = {0, 0, 0x1111, 0x2222};
  CPUID id = Scan(cpu);
  // The serial number is ECX and EDX of leaf 3 followed by the signature from leaf 1.
  EXPECT_EQ(id.serial[0], 0x1111u);
  EXPECT_EQ(id.serial[1], 0x2222u);
  EXPECT_EQ(id.serial[2], kSignature);

  // Leaf 3 still answers, but without bit 18 the serial words stay zero, the signature word
  // included.
  cpu.leaves[1] = {kSignature, 0, 0, 0};
  CPUID none = Scan(cpu);
  EXPECT_EQ(none.serial[0], 0u);
  EXPECT_EQ(none.serial[2], 0u);
}

TEST(CPUID, NothingReadWithoutTheInstructionOrAfterAFault) {
  FakeCpu cpu;
  cpu.leaves[0] = VendorLeaf("GenuineIntel");
  cpu.leaves[1] = {kSignature, 0, 0, kMmx};
  CPUID none = Scan(cpu, false);
  EXPECT_FALSE(none.valid);
  EXPECT_EQ(none.type, 0);
  // Family, model and stepping use -1 for "not read", since 0 is a possible value; type starts at
  // 0.
  EXPECT_EQ(none.family, -1);
  EXPECT_EQ(none.model, -1);
  EXPECT_EQ(none.stepping, -1);
  EXPECT_EQ(none.features, 0u);
  EXPECT_EQ(std::string(none.vendor, 12), std::string(12, '\0'));
  EXPECT_FALSE(none.IsMmxSupport());

  cpu.throws = true;
  CPUID faulted = Scan(cpu);
  // valid tells whether the instruction exists and not whether the scan got through, so it stays
  // true after the fault.
  EXPECT_TRUE(faulted.valid);
  EXPECT_EQ(faulted.features, 0u);
  EXPECT_FALSE(faulted.IsMmxSupport());
}

TEST(CPUID, ThisProcessor) {
  CPUID id;
#if defined(__x86_64__)
  EXPECT_TRUE(id.valid);
  EXPECT_NE(CPUID::ValidCPUID(), 0);
  EXPECT_TRUE(id.IsMmxSupport());  // every x86-64 processor has MMX
  EXPECT_GE(id.family, 0);
#else
  EXPECT_FALSE(id.valid);
  EXPECT_FALSE(id.IsMmxSupport());
#endif
}

}  // namespace
