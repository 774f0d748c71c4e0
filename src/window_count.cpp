#include "window_count.h"

#include <cassert>
#include <cstddef>

namespace windowcount {

std::int32_t count_windows(std::span<const std::int32_t> values,
                           std::int32_t m) {
  assert(values.size() < static_cast<std::size_t>(kModulus));
  // The sum is kept unsigned so that it wraps without undefined behaviour;
  // it is compared with `m` as the two's complement value it stands for.
  std::uint32_t sum = 0;
  // Fewer than kModulus values add at most kModulus^2 / 2 in all, so the
  // total fits in 64 bits and is reduced once, at the end: the same remainder
  // as reducing after every value, without a dependent compare per value.
  std::uint64_t total = 0;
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
    total += right - left;
  }
  return static_cast<std::int32_t>(total %
                                   static_cast<std::uint64_t>(kModulus));
}

void advance_plain(WindowState& state, const std::int32_t* values,
                   std::size_t end, std::int32_t m) {
  std::uint32_t sum = state.sum;
  std::size_t left = state.left;
  std::uint64_t total = state.total;
  for (std::size_t right = state.right; right < end;) {
    sum += static_cast<std::uint32_t>(values[right]);
    ++right;
    while (m < static_cast<std::int32_t>(sum) && left < right) {
      sum -= static_cast<std::uint32_t>(values[left]);
      ++left;
    }
    total += right - left;
  }
  state = WindowState{left, end, sum, total};
}

std::int32_t count_result(const WindowState& state) {
  return static_cast<std::int32_t>(state.total %
                                   static_cast<std::uint64_t>(kModulus));
}

}  // namespace windowcount
