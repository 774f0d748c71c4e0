#ifndef WINDOWCOUNT_COUNT_WINDOW_COUNT_H_
#define WINDOWCOUNT_COUNT_WINDOW_COUNT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "count/count_fn.h"
#include "sys/variants.h"

namespace windowcount {

using CountKernel = Variant<CountFn>;

// The count kernels built for this processor family, best first; the last
// one runs everywhere.
const VariantList<CountFn>& count_kernels();

// The count so far: the total modulo kModulus.
std::int32_t count_result(const WindowState& state);

// Takes values[state.right, end) into the count as a kernel would, where every
// one of them is 0 and need not be stored: values before state.right are
// read only as they leave the window. Its cost does not grow with the number
// of zeros.
void take_zeros(WindowState& state, const std::int32_t* values, std::size_t end,
                std::int32_t m);

// Takes values[state.right, filled) into the count with `count`, then the
// zeros after them up to `n`, which were not stored, and returns the count
// modulo kModulus: how every way of counting an input ends.
std::int32_t finish_count(WindowState& state, CountFn count,
                          const std::int32_t* values, std::size_t filled,
                          std::size_t n, std::int32_t m);

}  // namespace windowcount

#endif  // WINDOWCOUNT_COUNT_WINDOW_COUNT_H_
