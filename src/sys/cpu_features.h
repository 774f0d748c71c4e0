#ifndef WINDOWCOUNT_SYS_CPU_FEATURES_H_
#define WINDOWCOUNT_SYS_CPU_FEATURES_H_

namespace windowcount {

// Whether this processor, and the system, run code built for the set
// isa::kAvx2 (sys/instruction_sets.h); false where the build holds no x86-64
// code.
bool cpu_has_avx2();

// Whether this processor runs code built for the set isa::kSsse3.
bool cpu_has_ssse3();

// Whether this processor, and the system, run code built for the set
// isa::kAvx2Popcnt.
bool cpu_has_avx2popcnt();

// Whether this processor, and the system, run code built for the set
// isa::kAvx512: the system must also save the ZMM and mask registers on a
// context switch.
bool cpu_has_avx512();

// Whether this processor, and the system, run code built for the set
// isa::kAvx512Bw: AVX-512 without VBMI, as on Skylake-SP.
bool cpu_has_avx512bw();

}  // namespace windowcount

#endif  // WINDOWCOUNT_SYS_CPU_FEATURES_H_
