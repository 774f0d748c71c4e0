#ifndef WINDOWCOUNT_COUNTER_H_
#define WINDOWCOUNT_COUNTER_H_

#include <array>
#include <cstdint>
#include <span>

#include "int_reader.h"
#include "window_count.h"

namespace windowcount {

// The most values one input may hold.
inline constexpr std::int32_t kCapacity = 1'000'010;

struct Outcome {
  bool ok;
  std::int32_t count;             // when ok
  std::array<char, 128> message;  // when not ok: what is wrong, one line,
                                  // NUL-terminated, without a newline
};

// How the work may be spread over threads.
struct Stages {
  // 1: one thread reads, parses and counts in turn. 2: the count runs on a
  // thread of its own, following the parse. 3: the reads too, ahead of the
  // parse, into a ring of buffers in `ring`.
  int count = 1;
  // With fewer values one thread does everything: threads take longer to
  // start than that takes.
  std::size_t min_values = 0;
  std::span<char> ring;
  // Whether the source's reads always return promptly (a regular file,
  // memory): then the reading thread is waited for at the end, and no read
  // is in progress once count_input() returns. Otherwise a reading thread
  // blocked on an open pipe is left to end with the process.
  bool reads_return = true;
  CountFn advance = nullptr;  // the best count kernel if null
};

// Reads the header (n, then the limit m) and then n values from `in` into
// store[0..n-1], and counts the windows over them. A value that cannot be read
// (the input has ended, or its token is not an integer) is 0. A negative n
// counts no values. Fails on a header that cannot be read, an n above the
// store's size, an integer outside the 32-bit range, and an input error.
//
// Reads nothing from `in` after the n-th value.
Outcome count_input(IntReader& in, std::span<std::int32_t> store,
                    const Stages& stages = {});

}  // namespace windowcount

#endif  // WINDOWCOUNT_COUNTER_H_
