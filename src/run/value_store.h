#ifndef WINDOWCOUNT_RUN_VALUE_STORE_H_
#define WINDOWCOUNT_RUN_VALUE_STORE_H_

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

#include "read/input.h"
#include "read/int_reader.h"
#include "sys/mapped_memory.h"

namespace windowcount {

// The values of one input: in the workspace when they fit, otherwise in
// memory reserved for them, made usable as they arrive.
class ValueStore {
 public:
  // Holds `n` values. Returns false with errno set if they cannot be had.
  bool hold(std::size_t n, std::span<std::int32_t> fixed) {
    if (n <= fixed.size()) {
      values_ = fixed.data();
      return true;
    }
    if (n > SIZE_MAX / sizeof(std::int32_t)) {
      errno = ENOMEM;
      return false;
    }
    if (!mapped_.reserve(n * sizeof(std::int32_t))) return false;
    values_ = static_cast<std::int32_t*>(mapped_.data());
    return true;
  }

  // Makes values[0, end) writable. Returns false with errno set on failure.
  bool make_room(std::size_t end) {
    return mapped_.data() == nullptr ||
           mapped_.commit(end * sizeof(std::int32_t));
  }

  std::int32_t* data() const { return values_; }

 private:
  std::int32_t* values_ = nullptr;
  MappedMemory mapped_;
};

inline InputError cannot_hold(std::size_t n) {
  InputError error{InputErrorKind::kCannotHold};
  error.n = static_cast<std::int32_t>(n);
  error.error_number = errno != 0 ? errno : ENOMEM;
  return error;
}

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

#endif  // WINDOWCOUNT_RUN_VALUE_STORE_H_
