#ifndef WINDOWCOUNT_RUN_FILL_H_
#define WINDOWCOUNT_RUN_FILL_H_

// Values read in order, a block at a time, into room that is made for each
// block, each block handed on once it is in.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "count/count_fn.h"
#include "count/window_store.h"
#include "read/input.h"
#include "read/int_reader.h"
#include "run/progress.h"

namespace windowcount {

// Values the parse fills at once when one thread reads in order.
inline constexpr std::size_t kFillBlock = std::size_t{1} << 18;

// Reads the values [from, size) of the input from `in`, in blocks of at most
// `block`: `room(k)` gives where the next k values go (nullptr, with errno
// set, if `store` cannot make room), and `done(k)` is called once k of them
// are stored.
// Stops at the first error, and once no later read can find an integer;
// returns the end of the values stored, with `error`.
template <class Room, class Done>
std::size_t fill(IntReader& in, const WindowStore& store, std::size_t from,
                 std::size_t size, std::size_t block, InputError& error,
                 Room room, Done done) {
  std::size_t filled = from;
  while (filled < size) {
    const std::size_t count = std::min(block, size - filled);
    std::int32_t* const values = room(count);
    if (values == nullptr) {
      const WindowStore::Asked asked = store.failed_room();
      error = cannot_hold(asked.values, asked.bytes);
      break;
    }
    std::size_t stored = 0;
    error = read_values(in, {values, count}, filled, stored);
    filled += stored;
    if (error.kind != InputErrorKind::kNone) break;
    done(stored);
    if (stored < count) break;  // the rest are zeros
  }
  return filled;
}

// Reads the values [from, size) of the input from `in` into `store` as fill()
// does, kFillBlock at a time, and takes each block into the count `state`
// over it with `count` and limit m, noting the values in for `progress`.
// Returns the end of the values stored, with `error`.
inline std::size_t fill_and_count(IntReader& in, WindowStore& store,
                                  WindowState& state, std::size_t from,
                                  std::size_t size, CountFn count,
                                  std::int32_t m, Progress* progress,
                                  InputError& error) {
  return fill(
      in, store, from, size, kFillBlock, error,
      [&](std::size_t k) {
        return store.make_room(state, k) ? store.room() : nullptr;
      },
      [&](std::size_t k) {
        store.added(k);
        count(state, store.data(), store.size(), m);
        note_values_in(progress, store.base() + store.size());
      });
}

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_FILL_H_
