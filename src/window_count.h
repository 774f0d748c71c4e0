#ifndef WINDOWCOUNT_WINDOW_COUNT_H_
#define WINDOWCOUNT_WINDOW_COUNT_H_

#include <cstddef>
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
// TEMPORARY shim until the kernels land.
struct WindowState {
  std::size_t left = 0;
  std::size_t right = 0;
  std::uint32_t sum = 0;
  std::uint64_t total = 0;
};
using CountFn = void (*)(WindowState& state, const std::int32_t* values,
                         std::size_t end, std::int32_t m);
void advance_plain(WindowState& state, const std::int32_t* values,
                   std::size_t end, std::int32_t m);
std::int32_t count_result(const WindowState& state);

std::int32_t count_windows(std::span<const std::int32_t> values,
                           std::int32_t m);

}  // namespace windowcount

#endif  // WINDOWCOUNT_WINDOW_COUNT_H_
