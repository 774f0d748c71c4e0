#ifndef WINDOWCOUNT_COUNT_STEPS_H_
#define WINDOWCOUNT_COUNT_STEPS_H_

// The steps that several count kernels share, in plain C++. Internal linkage:
// each kernel's file gets copies compiled for its own instruction set, so a
// copy built for AVX-512 never stands in for one built without.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "count/count_fn.h"

namespace windowcount {
namespace {

// The plain loop: takes values[state.right, stop) into the count.
inline void plain_steps(WindowState& state, const std::int32_t* values,
                        std::size_t stop, std::int32_t m) {
  // The sum is kept unsigned so that it wraps without undefined behaviour;
  // it is compared with `m` as the two's complement value it stands for.
  std::uint32_t sum = state.sum;
  std::uint64_t total = state.total;
  std::size_t left = state.left;
  std::size_t right = state.right;
  while (right < stop) {
    sum += static_cast<std::uint32_t>(values[right]);
    ++right;
    // An empty window sums to exactly 0, so for m >= 0 the bound on `left`
    // never decides; it only stops a negative m from running past the window.
    while (m < static_cast<std::int32_t>(sum) && left < right) {
      sum -= static_cast<std::uint32_t>(values[left]);
      ++left;
    }
    total += right - left;
  }
  state = WindowState{left, right, sum, total};
}

// The branch-free step: takes values[state.right, stop) into the count,
// reading no element at or after `end` (stop <= end). Keeps values[left] and
// values[left + 1] in registers and drops one value per step with conditional
// moves; a step that must drop more takes a loop, rarely.
inline void branch_free_steps(WindowState& state, const std::int32_t* values,
                              std::size_t stop, std::size_t end,
                              std::int32_t m) {
  std::size_t left = state.left;
  std::size_t right = state.right;
  std::uint32_t sum = state.sum;
  std::uint64_t total = state.total;
  // After a step left <= right < end - 1, so values[left + 1] may be read.
  const std::size_t fast_stop = std::min(stop, end >= 2 ? end - 2 : 0);
  if (right < fast_stop) {
    std::uint32_t first = static_cast<std::uint32_t>(values[left]);
    std::uint32_t second = static_cast<std::uint32_t>(values[left + 1]);
    do {
      sum += static_cast<std::uint32_t>(values[right]);
      ++right;
      // The window is never empty here, so one value may always leave.
      std::uint32_t dropped = sum - first;
      std::size_t next = left + 1;
      // CMOV is in every x86-64 processor; GCC and Clang take the moves
      // written out (MSVC has no inline assembly there).
#if defined(WINDOWCOUNT_X86_64) && (defined(__GNUC__) || defined(__clang__))
      __asm__(
          "cmpl %[m], %[sum]\n\t"
          "cmovgl %[dropped], %[sum]\n\t"
          "cmovgq %[next], %[left]\n\t"
          "cmovgl %[second], %[first]"
          : [sum] "+r"(sum), [left] "+r"(left), [first] "+r"(first)
          : [m] "r"(m), [dropped] "r"(dropped), [next] "r"(next),
            [second] "r"(second)
          : "cc");
#else
      const bool leaves = m < static_cast<std::int32_t>(sum);
      sum = leaves ? dropped : sum;
      left = leaves ? next : left;
      first = leaves ? second : first;
#endif
      second = static_cast<std::uint32_t>(values[left + 1]);
      if (m < static_cast<std::int32_t>(sum) && left < right) [[unlikely]] {
        do {
          sum -= static_cast<std::uint32_t>(values[left]);
          ++left;
        } while (m < static_cast<std::int32_t>(sum) && left < right);
        first = static_cast<std::uint32_t>(values[left]);
        second = static_cast<std::uint32_t>(values[left + 1]);
      }
      total += right - left;
    } while (right < fast_stop);
  }
  state = WindowState{left, right, sum, total};
  plain_steps(state, values, stop, m);
}

}  // namespace
}  // namespace windowcount

#endif  // WINDOWCOUNT_COUNT_STEPS_H_
