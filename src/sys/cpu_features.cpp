#include "sys/cpu_features.h"

#include <cstdint>

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <immintrin.h>
#include <intrin.h>
#define WINDOWCOUNT_X86 1
#elif (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define WINDOWCOUNT_X86 1
#endif

namespace windowcount {
namespace {

#if defined(WINDOWCOUNT_X86)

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

bool bit(std::uint32_t word, int n) { return (word >> n & 1) != 0; }

// Features of leaf 7 that one kind of code needs, and the XCR0 bits the
// system must set for its registers.
bool supports(std::uint32_t ebx7, std::uint32_t ecx7, std::uint64_t state) {
  if (cpuid(0).eax < 7) return false;
  const Registers one = cpuid(1);
  // OSXSAVE, AVX, POPCNT.
  if (!bit(one.ecx, 27) || !bit(one.ecx, 28) || !bit(one.ecx, 23)) {
    return false;
  }
  if ((saved_state() & state) != state) return false;
  const Registers seven = cpuid(7);
  return (seven.ebx & ebx7) == ebx7 && (seven.ecx & ecx7) == ecx7;
}

#endif

}  // namespace

bool cpu_has_avx2() {
#if defined(WINDOWCOUNT_X86)
  // Leaf 7 EBX: BMI1 (3), AVX2 (5). XCR0: SSE and AVX state.
  static const bool has = supports(1u << 3 | 1u << 5, 0, 0x6);
  return has;
#else
  return false;
#endif
}

bool cpu_has_avx512() {
#if defined(WINDOWCOUNT_X86)
  // Leaf 7 EBX: BMI1 (3), AVX2 (5), BMI2 (8), AVX512F (16), AVX512BW (30),
  // AVX512VL (31); ECX: VBMI (1), VBMI2 (6). XCR0: SSE, AVX, the mask
  // registers and both halves of the ZMM state.
  static const bool has =
      supports(1u << 3 | 1u << 5 | 1u << 8 | 1u << 16 | 1u << 30 | 1u << 31,
               1u << 1 | 1u << 6, 0xE6);
  return has;
#else
  return false;
#endif
}

}  // namespace windowcount
