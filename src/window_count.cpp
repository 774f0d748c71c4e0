/*
 * Lists the count kernels built in, best first, and picks one: the first the processor supports,
 * found once, or one by name; count_windows runs a whole span through the best and reduces its
 * total modulo kModulus.
 */
#include "window_count.h"

#include <array>
#include <cassert>

#include "cpu.h"
#include "window_count_kernels.h"

namespace windowcount {
namespace {

bool always() { return true; }

constexpr std::array kKernels = {
#if defined(WINDOWCOUNT_COUNT_AVX512)
    CountKernel{"avx512", cpu_has_avx512, count_avx512},
#endif
    CountKernel{"cmov", always, count_cmov},
    CountKernel{"plain", always, count_plain},
};

}  // namespace

std::span<const CountKernel> count_kernels() { return kKernels; }

const CountKernel& best_count_kernel() {
  // The static initialiser runs the search once, on first call; later calls return the same
  // kernel.
  static const CountKernel& best = []() -> const CountKernel& {
    for (const CountKernel& kernel : kKernels) {
      if (kernel.supported()) return kernel;
    }
    return kKernels.back();
  }();
  return best;
}

const CountKernel* find_count_kernel(std::string_view name) {
  for (const CountKernel& kernel : kKernels) {
    // A matching but unsupported name returns nullptr at once; later entries are not searched.
    if (name == kernel.name) return kernel.supported() ? &kernel : nullptr;
  }
  return nullptr;
}

std::int32_t count_result(const WindowState& state) {
  return static_cast<std::int32_t>(state.total %
                                   static_cast<std::uint64_t>(kModulus));
}

std::int32_t count_windows(std::span<const std::int32_t> values,
                           std::int32_t m) {
  assert(values.size() < static_cast<std::size_t>(kModulus));
  WindowState state;
  best_count_kernel().advance(state, values.data(), values.size(), m);
  return count_result(state);
}

}  // namespace windowcount
