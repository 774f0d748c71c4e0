#ifndef WINDOWCOUNT_RUN_VALUE_STORE_H_
#define WINDOWCOUNT_RUN_VALUE_STORE_H_

// The store of one input's values: the workspace's values where they fit,
// otherwise memory reserved for them.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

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

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_VALUE_STORE_H_
