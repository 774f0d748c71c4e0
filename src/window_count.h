#ifndef WINDOWCOUNT_WINDOW_COUNT_H_
#define WINDOWCOUNT_WINDOW_COUNT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace windowcount {

inline constexpr std::int32_t kModulus = 1'000'000'007;

// The running state of a count: the window is values[left, right), `sum` its
// wrapped 32-bit sum, `total` the sum of the window lengths so far (fewer than
// kModulus values keep it within 64 bits).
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

// One way to run the count, for one kind of processor.
struct CountKernel {
  const char* name;
  bool (*supported)();
  CountFn advance;
};

// The kernels built for this processor family, best first.
std::span<const CountKernel> count_kernels();

// The first kernel that this processor runs.
const CountKernel& best_count_kernel();

// The kernel called `name`, or nullptr if it is unknown or not supported here.
const CountKernel* find_count_kernel(std::string_view name);

// The count so far: the total modulo kModulus.
std::int32_t count_result(const WindowState& state);

// Counts the whole of `values` with the best kernel. The window sum is 32 bits
// wide and wraps around; for non-negative input the result is the number of
// runs of consecutive values whose sum is at most `m`.
//
// `values` must hold fewer than kModulus elements.
std::int32_t count_windows(std::span<const std::int32_t> values,
                           std::int32_t m);

}  // namespace windowcount

#endif  // WINDOWCOUNT_WINDOW_COUNT_H_
