#include "window_count.h"

#include <cassert>
#include <cstddef>

namespace windowcount {

std::int32_t count_windows(std::span<const std::int32_t> values,
                           std::int32_t m) {
  assert(values.size() < static_cast<std::size_t>(kModulus));
  constexpr auto kMod = static_cast<std::uint32_t>(kModulus);
  // The sum is kept unsigned so that it wraps without undefined behaviour;
  // it is compared with `m` as the two's complement value it stands for.
  std::uint32_t sum = 0;
  std::uint32_t count = 0;
  std::size_t left = 0;
  for (std::size_t right = 0; right < values.size();) {
    sum += static_cast<std::uint32_t>(values[right]);
    ++right;
    // An empty window sums to exactly 0, so for m >= 0 the bound on `left`
    // never decides; it only stops a negative m from running past the window.
    while (m < static_cast<std::int32_t>(sum) && left < right) {
      sum -= static_cast<std::uint32_t>(values[left]);
      ++left;
    }
    // count < kMod and the window holds fewer than kMod values, so one
    // subtraction reduces the total.
    count += static_cast<std::uint32_t>(right - left);
    if (count >= kMod) count -= kMod;
  }
  return static_cast<std::int32_t>(count);
}

}  // namespace windowcount
