#ifndef WINDOWCOUNT_COUNT_SPECULATIVE_COUNT_H_
#define WINDOWCOUNT_COUNT_SPECULATIVE_COUNT_H_

// A block's count made before the true count reaches the block: from an empty
// window at the block's start, with checkpoints where the true count may meet
// it and take the rest of the block over from it.

#include <cstddef>
#include <cstdint>

#include "count/count_fn.h"

namespace windowcount {

// The state of a guess after values[0, right): its window's left end and its
// total.
struct Checkpoint {
  std::size_t right;
  std::size_t left;
  std::uint64_t total;
};

// A block's count from an empty window. Its checkpoints come 256 values after
// the block's start, then 512 after that, doubling up to 8192 apart: often
// enough that the true count meets it soon, seldom enough to cost little.
struct Guess {
  static constexpr std::size_t kMostCheckpoints = 12;  // 65,536 values
  Checkpoint at[kMostCheckpoints];
  std::size_t checkpoints = 0;
  WindowState last;  // at the block's end
};

// Counts values[first, end) with `count` as if the window were empty at
// `first`, into `guess`.
void guess_block(Guess& guess, CountFn count, const std::int32_t* values,
                 std::size_t first, std::size_t end, std::int32_t m);

// Takes values[state.right, end) into `state` with `count`, where `guess` was
// made for those values (or is empty): counted from the true state until the
// window is the guess's at one of its checkpoints, then as the guess has it,
// since the same window at the same place goes on the same way. The state is
// the one counting straight through gives. Returns false if the guess had
// checkpoints and met none: the windows are longer than they reach.
bool count_over_guess(WindowState& state, const Guess& guess, CountFn count,
                      const std::int32_t* values, std::size_t end,
                      std::int32_t m);

}  // namespace windowcount

#endif  // WINDOWCOUNT_COUNT_SPECULATIVE_COUNT_H_
