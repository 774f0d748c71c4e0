#include "count/window_count.h"

#include "sys/cpu_features.h"

namespace windowcount {
namespace {

constexpr CountKernel kKernels[] = {
#if defined(WINDOWCOUNT_X86_64)
    {"avx512", cpu_has_avx512bw, count_avx512},
    {"avx2", cpu_has_avx2popcnt, count_avx2},
#endif
#if defined(WINDOWCOUNT_ARM64)
    {"neon", always_supported, count_neon},
#endif
    {"batch", always_supported, count_batch},
    {"cmov", always_supported, count_cmov},
    {"plain", always_supported, count_plain},
};

constexpr VariantList<CountFn> kKernelList{kKernels};

}  // namespace

const VariantList<CountFn>& count_kernels() { return kKernelList; }

std::int32_t count_result(const WindowState& state) {
  return static_cast<std::int32_t>(state.total %
                                   static_cast<std::uint64_t>(kModulus));
}

void take_zeros(WindowState& state, const std::int32_t* values, std::size_t end,
                std::int32_t m) {
  if (state.right >= end) return;
  // The first zero joins, and the window shrinks as for any value. Once the
  // stored values have left, the window holds zeros only and sums to 0.
  const std::size_t stored = state.right;
  ++state.right;
  while (m < static_cast<std::int32_t>(state.sum) && state.left < state.right) {
    if (state.left < stored) {
      state.sum -= static_cast<std::uint32_t>(values[state.left]);
    }
    ++state.left;
  }
  state.total += state.right - state.left;
  const std::uint64_t zeros = end - state.right;
  if (m < static_cast<std::int32_t>(state.sum)) {
    // The window is empty and m < 0 = its sum: each zero leaves as it joins.
    state.left = state.right = end;
    return;
  }
  // The sum stays within m: no value leaves again, and each zero lengthens
  // the window by one.
  const std::uint64_t length = state.right - state.left;
  state.total += zeros * length + zeros * (zeros + 1) / 2;
  state.right = end;
}

std::int32_t finish_count(WindowState& state, CountFn count,
                          const std::int32_t* values, std::size_t filled,
                          std::size_t n, std::int32_t m) {
  if (filled > state.right) count(state, values, filled, m);
  take_zeros(state, values, n, m);
  return count_result(state);
}

}  // namespace windowcount
