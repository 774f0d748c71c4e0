#ifndef WINDOWCOUNT_COUNTER_H_
#define WINDOWCOUNT_COUNTER_H_

#include <array>
#include <cstdint>
#include <span>

#include "int_reader.h"

namespace windowcount {

// The most values one input may hold.
inline constexpr std::int32_t kCapacity = 1'000'010;

struct Outcome {
  bool ok;
  std::int32_t count;             // when ok
  std::array<char, 128> message;  // when not ok: what is wrong, one line,
                                  // NUL-terminated, without a newline
};

// Reads the header (n, then the limit m) and then n values from `in` into
// store[0..n-1], and counts the windows over them. A value that cannot be read
// (the input has ended, or its token is not an integer) is 0. A negative n
// counts no values. Fails on a header that cannot be read, an n above the
// store's size, an integer outside the 32-bit range, and an input error.
//
// Reads nothing from `in` after the n-th value.
Outcome count_input(IntReader& in, std::span<std::int32_t> store);

}  // namespace windowcount

#endif  // WINDOWCOUNT_COUNTER_H_
