/*
 * Reports whether both the processor and the operating system support AVX2 and BMI1: GCC and Clang
 * ask their builtin, MSVC queries CPUID directly, and anything else answers false.
 */
#include "cpu.h"

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <immintrin.h>
#include <intrin.h>
#endif

namespace windowcount {

bool cpu_has_avx2() {
#if (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
  // Checks the system's support for the wide registers too.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  int info[4];
  __cpuid(info, 0);
  if (info[0] < 7) return false;
  __cpuid(info, 1);
  const bool osxsave = (info[2] & (1 << 27)) != 0;
  const bool avx = (info[2] & (1 << 28)) != 0;
  // OSXSAVE and AVX must be set, and XCR0 bits 1 and 2 show the system saves the XMM and YMM
  // registers.
  if (!osxsave || !avx || (_xgetbv(0) & 6) != 6) return false;
  __cpuidex(info, 7, 0);
  const bool avx2 = (info[1] & (1 << 5)) != 0;
  const bool bmi1 = (info[1] & (1 << 3)) != 0;
  return avx2 && bmi1;
#else
  return false;
#endif
}

}  // namespace windowcount
