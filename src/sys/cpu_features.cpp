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

// The CPUID leaves the sets ask about, read once: under a hypervisor each
// CPUID instruction traps, several microseconds apiece, and every run asks
// about two sets or more.
struct Leaves {
  Registers one;
  Registers seven;  // zero where the processor has no leaf 7
};

const Leaves& leaves() {
  static const Leaves read = [] {
    Leaves found{cpuid(1), Registers{0, 0, 0, 0}};
    if (cpuid(0).eax >= 7) found.seven = cpuid(7);
    return found;
  }();
  return read;
}

// Whether the processor has every feature of `set`, and the system saves
// every register the set's code uses. Reads XCR0 only where the set uses
// extended register state.
bool supports(const isa::InstructionSet& set) {
  const Leaves& read = leaves();
  if (!has_all(read.one.ecx, set.leaf1_ecx)) return false;
  if (set.xcr0 != 0 && (!has_all(read.one.ecx, isa::kLeaf1EcxOsxsave) ||
                        !has_all(saved_state(), set.xcr0))) {
    return false;
  }
  return has_all(read.seven.ebx, set.leaf7_ebx) &&
         has_all(read.seven.ecx, set.leaf7_ecx);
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
