/*
 * Counts a block from an empty window ahead of the true count, saving checkpoints as it goes; the
 * true count later runs only until its window matches one of them, then takes the rest of the
 * guess's total.
 */
#include "count/speculative_count.h"

#include <algorithm>

namespace windowcount {
namespace {

constexpr std::size_t kFirstCheckpoint = 256;
constexpr std::size_t kLastCheckpoint = 8192;

}  // namespace

void guess_block(Guess& guess, CountFn count, const std::int32_t* values,
                 std::size_t first, std::size_t end, std::int32_t m) {
  WindowState state{first, first, 0, 0};
  std::size_t step = kFirstCheckpoint;
  while (state.right + step < end &&
         guess.checkpoints < Guess::kMostCheckpoints) {
    count(state, values, state.right + step, m);
    guess.at[guess.checkpoints++] = {state.right, state.left, state.total};
    // Checkpoints fall 256, 768 and 1792 values past `first`, the gap doubling until it is capped
    // at 8192.
    step = std::min(step * 2, kLastCheckpoint);
  }
  count(state, values, end, m);
  guess.last = state;
}

bool count_over_guess(WindowState& state, const Guess& guess, CountFn count,
                      const std::int32_t* values, std::size_t end,
                      std::int32_t m) {
  for (std::size_t c = 0; c < guess.checkpoints; ++c) {
    const Checkpoint& at = guess.at[c];
    count(state, values, at.right, m);
    if (state.left == at.left) {
      // The same left end at the same right end is the same window from here on, so the guess's
      // gain since this checkpoint carries over.
      state.total += guess.last.total - at.total;
      state.left = guess.last.left;
      state.right = guess.last.right;
      state.sum = guess.last.sum;
      return true;
    }
  }
  count(state, values, end, m);
  return guess.checkpoints == 0;
}

}  // namespace windowcount
