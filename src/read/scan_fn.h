#ifndef WINDOWCOUNT_READ_SCAN_FN_H_
#define WINDOWCOUNT_READ_SCAN_FN_H_

// The block scans' entry points, each defined in scan_<name>.cpp and compiled
// for that instruction set alone: scan_avx512.cpp and scan_avx2.cpp for the
// sets isa::kAvx512, isa::kAvx2 and isa::kSsse3 (sys/instruction_sets.h),
// scan_sse2.cpp for any x86-64 processor, scan_neon.cpp for any AArch64
// processor, scan_portable.cpp for any processor.

#include <cstddef>
#include <cstdint>
#include <span>

#include "sys/instruction_sets.h"

namespace windowcount {

// A block scan: the reader's fast path. Reads values while the input from
// `pos` is plain text (integers apart from white space, each followed by a
// byte before `end`, where a sentinel stands), returns how many it read and
// leaves `pos` where a byte-by-byte reader must take over. It may write
// anything into `values` past those it read. See block_scan.h.
using ScanFn = std::size_t (*)(const char*& pos, const char* end,
                               std::span<std::int32_t> values);

std::size_t scan_portable(const char*& pos, const char* end,
                          std::span<std::int32_t> values);
#if defined(WINDOWCOUNT_X86_64)
std::size_t scan_avx512(const char*& pos, const char* end,
                        std::span<std::int32_t> values);
std::size_t scan_avx2(const char*& pos, const char* end,
                      std::span<std::int32_t> values);
std::size_t scan_ssse3(const char*& pos, const char* end,
                       std::span<std::int32_t> values);
std::size_t scan_sse2(const char*& pos, const char* end,
                      std::span<std::int32_t> values);
// The avx2 scan's stretch of blocks of white space and runs of up to 4
// digits, 64 bytes apart, for the avx512 scan to hand such blocks to: reads
// values as a scan does, from a `pos` after the scan's start with no digit
// right before it, and leaves `pos` where the calling scan goes on.
std::size_t plain_blocks_avx2(const char*& pos, const char* end,
                              std::span<std::int32_t> values);
#endif
#if defined(WINDOWCOUNT_ARM64)
std::size_t scan_neon(const char*& pos, const char* end,
                      std::span<std::int32_t> values);
#endif

}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_SCAN_FN_H_
