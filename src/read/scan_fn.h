#ifndef WINDOWCOUNT_READ_SCAN_FN_H_
#define WINDOWCOUNT_READ_SCAN_FN_H_

// The block scans' entry points, one for each instruction set, each defined
// in scan_<name>.cpp and compiled for that set alone.

#include <cstddef>
#include <cstdint>
#include <span>

namespace windowcount {

// A block scan: the reader's fast path. Reads values while the input from
// `pos` is plain text (integers apart from white space, each followed by a
// byte before `end`, where a sentinel stands), returns how many it read and
// leaves `pos` where a byte-by-byte reader must take over. See block_scan.h.
using ScanFn = std::size_t (*)(const char*& pos, const char* end,
                               std::span<std::int32_t> values);

std::size_t scan_portable(const char*& pos, const char* end,
                          std::span<std::int32_t> values);
#if defined(__x86_64__) || defined(_M_X64)
std::size_t scan_avx512(const char*& pos, const char* end,
                        std::span<std::int32_t> values);
std::size_t scan_avx2(const char*& pos, const char* end,
                      std::span<std::int32_t> values);
std::size_t scan_sse2(const char*& pos, const char* end,
                      std::span<std::int32_t> values);
#endif

}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_SCAN_FN_H_
