#ifndef WINDOWCOUNT_SYS_CPU_FEATURES_H_
#define WINDOWCOUNT_SYS_CPU_FEATURES_H_

namespace windowcount {

// Whether this processor, and the system, run AVX2 and BMI1 code.
bool cpu_has_avx2();

// Whether this processor, and the system, run code for AVX-512 F, BW, VL,
// VBMI and VBMI2, with BMI1, BMI2 and POPCNT: the system must save the ZMM
// registers and the mask registers on a context switch.
bool cpu_has_avx512();

}  // namespace windowcount

#endif  // WINDOWCOUNT_SYS_CPU_FEATURES_H_
