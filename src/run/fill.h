#ifndef WINDOWCOUNT_RUN_FILL_H_
#define WINDOWCOUNT_RUN_FILL_H_

// Values read in order into the store, a block at a time, each block handed
// on once it is in.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "read/input.h"
#include "read/int_reader.h"
#include "run/value_store.h"

namespace windowcount {

// Values the parse fills at once when one thread reads in order: the memory
// for them is made usable first.
inline constexpr std::size_t kFillBlock = std::size_t{1} << 18;

// Reads values[from, size) of `store` from `in`, in blocks of `block`, calling
// `done(stored)` after each. Stops at the first error, and once no later read
// can find an integer; returns the end of the values stored, with `error`.
template <class Done>
std::size_t fill(IntReader& in, ValueStore& store, std::size_t from,
                 std::size_t size, std::size_t block, InputError& error,
                 Done done) {
  const std::span<std::int32_t> values(store.data(), size);
  std::size_t filled = from;
  while (filled < size) {
    const std::size_t to = std::min(filled + block, size);
    if (!store.make_room(to)) {
      error = cannot_hold(size);
      break;
    }
    std::size_t stored = filled;
    error = read_values(in, values, filled, to, stored);
    filled = stored;
    if (error.kind != InputErrorKind::kNone) break;
    done(filled);
    if (filled < to) break;  // the rest are zeros
  }
  return filled;
}

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_FILL_H_
