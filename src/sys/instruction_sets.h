#ifndef WINDOWCOUNT_SYS_INSTRUCTION_SETS_H_
#define WINDOWCOUNT_SYS_INSTRUCTION_SETS_H_

// The instruction sets that some block scans and count kernels are built for,
// each written here once: whether the build holds their code at all, the
// compiler options that a file of their code is built with, and the CPUID
// and XCR0 bits that must be set before that code runs. CMakeLists.txt reads
// the gate and the options from this file; sys/cpu_features.cpp checks the
// bits. Each set's code is in files of its own (read/scan_<name>.cpp,
// count/count_<name>.cpp), and its variants name the set's cpu_has_<name>().

#include <cstdint>
#include <string_view>

// The compile gate of the x86 scans, kernels and CPUID checks: the build holds
// x86-64 code (GCC, Clang or MSVC). Without it there is no x86 code at all,
// and only the portable variants (and on AArch64 the neon ones, below) are
// listed. CMakeLists.txt compiles this header to learn the same, and adds the
// sets' files only then.
#if defined(__x86_64__) || defined(_M_X64)
#define WINDOWCOUNT_X86_64 1
#endif

// The compile gate of the neon scan and count kernel: the build holds AArch64
// code. Advanced SIMD (NEON) is part of every ARMv8-A processor, so the
// architecture is the whole gate: those files take no options of their own,
// and no check at run time stands before them (their variants are
// always_supported). CMakeLists.txt learns this gate as it learns the one
// above.
#if defined(__aarch64__) || defined(_M_ARM64)
#define WINDOWCOUNT_ARM64 1
#endif

namespace windowcount::isa {

// The CPUID bits of the features that code may need: leaf 1 ECX, then leaf 7
// (subleaf 0) EBX and ECX.
inline constexpr std::uint32_t kLeaf1EcxSsse3 = 1U << 9;
inline constexpr std::uint32_t kLeaf1EcxPopcnt = 1U << 23;
inline constexpr std::uint32_t kLeaf1EcxOsxsave = 1U << 27;
inline constexpr std::uint32_t kLeaf1EcxAvx = 1U << 28;
inline constexpr std::uint32_t kLeaf7EbxBmi1 = 1U << 3;
inline constexpr std::uint32_t kLeaf7EbxAvx2 = 1U << 5;
inline constexpr std::uint32_t kLeaf7EbxBmi2 = 1U << 8;
inline constexpr std::uint32_t kLeaf7EbxAvx512f = 1U << 16;
inline constexpr std::uint32_t kLeaf7EbxAvx512bw = 1U << 30;
inline constexpr std::uint32_t kLeaf7EbxAvx512vl = 1U << 31;
inline constexpr std::uint32_t kLeaf7EcxAvx512vbmi = 1U << 1;
inline constexpr std::uint32_t kLeaf7EcxAvx512vbmi2 = 1U << 6;

// The bits of XCR0, the register state that the system saves on a context
// switch: the XMM registers, the upper halves of the YMM registers, the mask
// registers, the upper halves of ZMM0 to ZMM15 and all of ZMM16 to ZMM31.
inline constexpr std::uint64_t kXcr0Sse = 1U << 1;
inline constexpr std::uint64_t kXcr0Avx = 1U << 2;
inline constexpr std::uint64_t kXcr0Opmask = 1U << 5;
inline constexpr std::uint64_t kXcr0ZmmHigh256 = 1U << 6;
inline constexpr std::uint64_t kXcr0HighZmm = 1U << 7;

struct InstructionSet {
  // The name CMakeLists.txt looks the set up by.
  std::string_view name;
  // The options of a file built for this set, with GCC or Clang and with
  // MSVC, each separated by spaces. Only CMakeLists.txt reads them.
  std::string_view gnu_options;
  std::string_view msvc_options;
  // The CPUID bits that must all be set (see above), and the XCR0 bits.
  std::uint32_t leaf1_ecx;
  std::uint32_t leaf7_ebx;
  std::uint32_t leaf7_ecx;
  std::uint64_t xcr0;
};

// The rows. CMakeLists.txt finds a row by its name, and reads the quoted
// strings of its options: keep each field's "name = value" form.

// AVX2, BMI1 and POPCNT (cpu_has_avx2()): the avx2 scan.
inline constexpr InstructionSet kAvx2{
    .name = "avx2",
    .gnu_options = "-mavx2 -mbmi -mpopcnt",
    .msvc_options = "/arch:AVX2",
    .leaf1_ecx = kLeaf1EcxAvx | kLeaf1EcxPopcnt,
    .leaf7_ebx = kLeaf7EbxBmi1 | kLeaf7EbxAvx2,
    .leaf7_ecx = 0,
    .xcr0 = kXcr0Sse | kXcr0Avx,
};

// SSSE3 (cpu_has_ssse3()): the ssse3 scan, for x86-64 processors without
// AVX2. No extended register state: MSVC builds it with no option.
inline constexpr InstructionSet kSsse3{
    .name = "ssse3",
    .gnu_options = "-mssse3",
    .msvc_options = "",
    .leaf1_ecx = kLeaf1EcxSsse3,
    .leaf7_ebx = 0,
    .leaf7_ecx = 0,
    .xcr0 = 0,
};

// AVX-512 F, BW, VL, VBMI and VBMI2 with BMI1, BMI2 and POPCNT
// (cpu_has_avx512()): the avx512 scan. It also runs the avx2 scan's code, so
// the set holds AVX2 and BMI1 too.
inline constexpr InstructionSet kAvx512{
    .name = "avx512",
    .gnu_options =
        "-mavx512f -mavx512bw -mavx512vl -mavx512vbmi "
        "-mavx512vbmi2 -mbmi -mbmi2 -mpopcnt",
    .msvc_options = "/arch:AVX512",
    .leaf1_ecx = kLeaf1EcxAvx | kLeaf1EcxPopcnt,
    .leaf7_ebx = kLeaf7EbxBmi1 | kLeaf7EbxAvx2 | kLeaf7EbxBmi2 |
                 kLeaf7EbxAvx512f | kLeaf7EbxAvx512bw | kLeaf7EbxAvx512vl,
    .leaf7_ecx = kLeaf7EcxAvx512vbmi | kLeaf7EcxAvx512vbmi2,
    .xcr0 = kXcr0Sse | kXcr0Avx | kXcr0Opmask | kXcr0ZmmHigh256 | kXcr0HighZmm,
};

// AVX-512 F, BW and VL with BMI1, BMI2 and POPCNT (cpu_has_avx512bw()): the
// avx512 count kernel, which needs no VBMI and so runs on the Xeons of the
// Skylake-SP and Cascade Lake generations too.
inline constexpr InstructionSet kAvx512Bw{
    .name = "avx512bw",
    .gnu_options = "-mavx512f -mavx512bw -mavx512vl -mbmi -mbmi2 -mpopcnt",
    .msvc_options = "/arch:AVX512",
    .leaf1_ecx = kLeaf1EcxAvx | kLeaf1EcxPopcnt,
    .leaf7_ebx = kLeaf7EbxBmi1 | kLeaf7EbxAvx2 | kLeaf7EbxBmi2 |
                 kLeaf7EbxAvx512f | kLeaf7EbxAvx512bw | kLeaf7EbxAvx512vl,
    .leaf7_ecx = 0,
    .xcr0 = kXcr0Sse | kXcr0Avx | kXcr0Opmask | kXcr0ZmmHigh256 | kXcr0HighZmm,
};

// AVX2 and POPCNT (cpu_has_avx2popcnt()): the avx2 count kernel.
inline constexpr InstructionSet kAvx2Popcnt{
    .name = "avx2popcnt",
    .gnu_options = "-mavx2 -mpopcnt",
    .msvc_options = "/arch:AVX2",
    .leaf1_ecx = kLeaf1EcxAvx | kLeaf1EcxPopcnt,
    .leaf7_ebx = kLeaf7EbxAvx2,
    .leaf7_ecx = 0,
    .xcr0 = kXcr0Sse | kXcr0Avx,
};

// The avx512 scan runs the avx2 scan's code.
static_assert((kAvx512.leaf1_ecx & kAvx2.leaf1_ecx) == kAvx2.leaf1_ecx &&
              (kAvx512.leaf7_ebx & kAvx2.leaf7_ebx) == kAvx2.leaf7_ebx &&
              (kAvx512.leaf7_ecx & kAvx2.leaf7_ecx) == kAvx2.leaf7_ecx &&
              (kAvx512.xcr0 & kAvx2.xcr0) == kAvx2.xcr0);

}  // namespace windowcount::isa

#endif  // WINDOWCOUNT_SYS_INSTRUCTION_SETS_H_
