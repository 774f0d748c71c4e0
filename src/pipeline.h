#ifndef WINDOWCOUNT_PIPELINE_H_
#define WINDOWCOUNT_PIPELINE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "input.h"
#include "int_reader.h"
#include "window_count.h"

namespace windowcount {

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
  // memory): then the reading thread is waited for at the end, so that no
  // read is in progress once count_input() returns. Otherwise a reading
  // thread blocked on an open pipe is left to end with the process, and
  // `ring` must stay untouched until then.
  bool reads_return = true;
  CountFn advance = nullptr;  // the best count kernel if null
};

struct Counted {
  InputError error;  // kNone when the input was read and counted
  std::int32_t count = 0;
};

// Reads the input as read_input() does into `store` and counts the windows
// over its values, with the stages that `stages` allows.
Counted count_input(IntReader& in, std::span<std::int32_t> store,
                    const Stages& stages);

}  // namespace windowcount

#endif  // WINDOWCOUNT_PIPELINE_H_
