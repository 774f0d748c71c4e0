#ifndef WINDOWCOUNT_COUNT_COUNT_FN_H_
#define WINDOWCOUNT_COUNT_COUNT_FN_H_

// The count's state and its kernels' entry points, each defined in
// count_<name>.cpp; count_avx512.cpp and count_avx2.cpp are compiled for
// instruction sets (isa::kAvx512Bw and isa::kAvx2Popcnt in
// sys/instruction_sets.h), count_neon.cpp for any AArch64 processor.

#include <cstddef>
#include <cstdint>

#include "sys/instruction_sets.h"

namespace windowcount {

inline constexpr std::int32_t kModulus = 1'000'000'007;

// The running state of a count: the window is values[left, right), `sum` its
// wrapped 32-bit sum, `total` the sum of the window lengths so far: at most
// n(n + 1) / 2, which for n < 2^32 stays within 64 bits.
struct WindowState {
  std::size_t left = 0;
  std::size_t right = 0;
  std::uint32_t sum = 0;
  std::uint64_t total = 0;
};

// Takes values[state.right, end) into the count: each value joins at the
// right, then while the window's sum exceeds `m` values leave at the left,
// never past the empty window, and the window's length is added to the total.
// Reads no element at or after `end` (those may still be being written by
// another thread). Any split of the input into calls gives the same state.
using CountFn = void (*)(WindowState& state, const std::int32_t* values,
                         std::size_t end, std::int32_t m);

void count_plain(WindowState& state, const std::int32_t* values,
                 std::size_t end, std::int32_t m);
void count_cmov(WindowState& state, const std::int32_t* values, std::size_t end,
                std::int32_t m);
void count_batch(WindowState& state, const std::int32_t* values,
                 std::size_t end, std::int32_t m);
#if defined(WINDOWCOUNT_X86_64)
void count_avx512(WindowState& state, const std::int32_t* values,
                  std::size_t end, std::int32_t m);
void count_avx2(WindowState& state, const std::int32_t* values, std::size_t end,
                std::int32_t m);
#endif
#if defined(WINDOWCOUNT_ARM64)
void count_neon(WindowState& state, const std::int32_t* values, std::size_t end,
                std::int32_t m);
#endif

}  // namespace windowcount

#endif  // WINDOWCOUNT_COUNT_COUNT_FN_H_
