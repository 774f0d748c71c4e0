/*
 * guess_block counts a block ahead of time from an empty window and records its state at growing
 * checkpoints. take_in_block then counts the same block from the true state, copying values into
 * the store. When the true window's left end matches a checkpoint's, it takes the guess's final
 * state and adjusts the total. Both calls need the same values, size, m and count function.
 */
#include "count/block_guess.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <span>

namespace windowcount {
namespace {

constexpr std::size_t kFirstCheckpoint = 256;
constexpr std::size_t kLastCheckpoint = 8192;

// Copies values[0, size) after the store's last value and counts them.
bool copy_and_count(WindowState& state, WindowStore& store, CountFn count,
                    const std::int32_t* values, std::size_t size,
                    std::int32_t m) {
  // Empty input leaves the store and state untouched.
  if (size == 0) return true;
  if (!store.make_room(state, size)) return false;
  std::memcpy(store.room(), values, size * sizeof(std::int32_t));
  store.added(size);
  count(state, store.data(), store.size(), m);
  return true;
}

}  // namespace

void guess_block(Guess& guess, CountFn count, const std::int32_t* values,
                 std::size_t size, std::int32_t m) {
  WindowState state;
  std::size_t step = kFirstCheckpoint;
  guess.checkpoints = 0;
  // The strict bound puts no checkpoint at the block's end. With size 1000, checkpoints fall at
  // 256 and 768, and the next step, 1024, stops the loop.
  while (state.right + step < size &&
         guess.checkpoints < Guess::kMostCheckpoints) {
    count(state, values, state.right + step, m);
    guess.at[guess.checkpoints++] = {state.right, state.left, state.total};
    step = std::min(step * 2, kLastCheckpoint);
  }
  count(state, values, size, m);
  guess.last = state;
}

Taken take_in_block(WindowState& state, WindowStore& store, const Guess& guess,
                    CountFn count, const std::int32_t* values, std::size_t size,
                    std::uint64_t first, std::int32_t m) {
  assert(store.base() + store.size() == first && state.right == store.size());
  std::size_t copied = 0;
  for (std::size_t c = 0; c < guess.checkpoints; ++c) {
    const Checkpoint& at = guess.at[c];
    if (!copy_and_count(state, store, count, values + copied, at.right - copied,
                        m)) {
      return Taken::kCannotHold;
    }
    copied = at.right;
    // Both windows end at at.right, so an equal absolute left end means the same window from here
    // on.
    if (store.base() + state.left == first + at.left) {
      const WindowState& last = guess.last;
      // The true total so far, plus what the guess added after this checkpoint.
      const std::uint64_t total = state.total + (last.total - at.total);
      if (!store.restart(first + last.left,
                         std::span(values + last.left, size - last.left))) {
        return Taken::kCannotHold;
      }
      // The store now starts at the guess's final left end, so left is 0.
      state = {0, size - last.left, last.sum, total};
      return Taken::kAsGuessed;
    }
  }
  if (!copy_and_count(state, store, count, values + copied, size - copied, m)) {
    return Taken::kCannotHold;
  }
  // With no checkpoints, the straight count is the guess's path.
  return guess.checkpoints == 0 ? Taken::kAsGuessed : Taken::kPastGuess;
}

}  // namespace windowcount
