#ifndef WINDOWCOUNT_WINDOW_COUNT_H_
#define WINDOWCOUNT_WINDOW_COUNT_H_

#include <cstdint>
#include <span>

namespace windowcount {

inline constexpr std::int32_t kModulus = 1'000'000'007;

// Slides a window over `values`: each value joins at the right, then while the
// window's sum exceeds `m` values leave at the left, never past the empty
// window. Adds the window's length after every value and returns that total
// modulo kModulus. The window sum is 32 bits wide and wraps around; for
// non-negative input it is the number of runs of consecutive values whose sum
// is at most `m`.
//
// `values` must hold fewer than kModulus elements.
std::int32_t count_windows(std::span<const std::int32_t> values,
                           std::int32_t m);

}  // namespace windowcount

#endif  // WINDOWCOUNT_WINDOW_COUNT_H_
