#ifndef WINDOWCOUNT_COUNT_BLOCK_GUESS_H_
#define WINDOWCOUNT_COUNT_BLOCK_GUESS_H_

// A block's count made before the true count reaches the block: from an empty
// window at the block's start, with checkpoints where the true count may meet
// it and take the rest of the block over from it.

#include <cstddef>
#include <cstdint>

#include "count/count_fn.h"
#include "count/window_store.h"

namespace windowcount {

// The state of a guess after the block's first `right` values: its window's
// left end, from the block's start, and its total.
struct Checkpoint {
  std::size_t right;
  std::size_t left;
  std::uint64_t total;
};

// A block's count from an empty window. Its checkpoints come 256 values after
// the block's start, then 512 after that, doubling up to 8192 apart: often
// enough that the true count meets it soon, seldom enough to cost little.
// Its indices count from the block's start.
struct Guess {
  static constexpr std::size_t kMostCheckpoints = 12;  // 65,536 values
  Checkpoint at[kMostCheckpoints];
  std::size_t checkpoints = 0;
  WindowState last;  // at the block's end
};

// Counts a block, values[0, size), with `count` as if the window were empty
// at its start, into `guess`.
void guess_block(Guess& guess, CountFn count, const std::int32_t* values,
                 std::size_t size, std::int32_t m);

enum class Taken {
  kAsGuessed,   // the true count met the guess, or it had no checkpoint
  kPastGuess,   // it met none of the guess's checkpoints
  kCannotHold,  // the store could not grow: errno tells why
};

// Takes a block, values[0, size), the input's values from index `first` on,
// into the count `state` over `store`, which holds the input's values up to
// `first`; `guess` was made for the block (or is empty). Counts from the true
// state, copying the block's values into the store as it goes, until the
// window is the guess's at one of its checkpoints; from there on the count is
// the guess's, since the same window at the same place goes on the same way,
// and the store keeps only the window it ends with. The state is the one
// counting straight through gives; the store then holds the input's values up
// to the block's end, from the window's left end or before.
Taken take_in_block(WindowState& state, WindowStore& store, const Guess& guess,
                    CountFn count, const std::int32_t* values, std::size_t size,
                    std::uint64_t first, std::int32_t m);

}  // namespace windowcount

#endif  // WINDOWCOUNT_COUNT_BLOCK_GUESS_H_
