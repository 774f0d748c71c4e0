#include "sys/cpu_features.h"

#include <cstdint>

#include "sys/instruction_sets.h"

#if defined(WINDOWCOUNT_X86_64)
#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace windowcount {
namespace {

#if defined(WINDOWCOUNT_X86_64)

struct Registers {
  std::uint32_t eax, ebx, ecx, edx;
};

Registers cpuid(std::uint32_t leaf, std::uint32_t subleaf = 0) {
#if defined(_MSC_VER)
  int info[4];
  __cpuidex(info, static_cast<int>(leaf), static_cast<int>(subleaf));
  return {
      static_cast<std::uint32_t>(info[0]), static_cast<std::uint32_t>(info[1]),
      static_cast<std::uint32_t>(info[2]), static_cast<std::uint32_t>(info[3])};
#else
  Registers r{0, 0, 0, 0};
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
#endif
}

// The register state the system saves (XCR0); only to be read when CPUID
// says OSXSAVE.
std::uint64_t saved_state() {
#if defined(_MSC_VER)
  return _xgetbv(0);
#else
  std::uint32_t low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t{high} << 32 | low;
#endif
}

bool has_all(std::uint64_t word, std::uint64_t bits) {
  return (word & bits) == bits;
}

// Whether the processor has every feature of `set`, and the system saves
// every register the set's code uses. Asks only what the set needs: XCR0
// where it uses extended register state, leaf 7 where it has bits there.
bool supports(const isa::InstructionSet& set) {
  const std::uint32_t leaves = cpuid(0).eax;
  const Registers one = cpuid(1);
  if (!has_all(one.ecx, set.leaf1_ecx)) return false;
  if (set.xcr0 != 0 && (!has_all(one.ecx, isa::kLeaf1EcxOsxsave) ||
                        !has_all(saved_state(), set.xcr0))) {
    return false;
  }
  if (set.leaf7_ebx == 0 && set.leaf7_ecx == 0) return true;
  if (leaves < 7) return false;
  const Registers seven = cpuid(7);
  return has_all(seven.ebx, set.leaf7_ebx) && has_all(seven.ecx, set.leaf7_ecx);
}

#endif

}  // namespace

bool cpu_has_avx2() {
#if defined(WINDOWCOUNT_X86_64)
  static const bool has = supports(isa::kAvx2);
  return has;
#else
  return false;
#endif
}

bool cpu_has_avx512() {
#if defined(WINDOWCOUNT_X86_64)
  static const bool has = supports(isa::kAvx512);
  return has;
#else
  return false;
#endif
}

bool cpu_has_ssse3() {
#if defined(WINDOWCOUNT_X86_64)
  static const bool has = supports(isa::kSsse3);
  return has;
#else
  return false;
#endif
}

bool cpu_has_avx2popcnt() {
#if defined(WINDOWCOUNT_X86_64)
  static const bool has = supports(isa::kAvx2Popcnt);
  return has;
#else
  return false;
#endif
}

bool cpu_has_avx512bw() {
#if defined(WINDOWCOUNT_X86_64)
  static const bool has = supports(isa::kAvx512Bw);
  return has;
#else
  return false;
#endif
}

}  // namespace windowcount
