#ifndef WINDOWCOUNT_CPU_H_
#define WINDOWCOUNT_CPU_H_

namespace windowcount {

// Whether this processor, and the system, run AVX2 and BMI1 code.
bool cpu_has_avx2();

}  // namespace windowcount

#endif  // WINDOWCOUNT_CPU_H_
