// The values the count still needs, in memory reused as the window moves.
#include "count/window_store.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace windowcount {

void WindowStore::drop_front(WindowState& state, std::size_t left) {
  assert(left <= state.left && left <= size_);
  if (left == 0) return;
  const std::size_t kept = size_ - left;
  if (kept != 0) {
    std::memmove(data_, data_ + left, kept * sizeof(std::int32_t));
  }
  size_ = kept;
  base_ += left;
  state.left -= left;
  state.right -= left;
}

bool WindowStore::make_room(WindowState& state, std::size_t count) {
  if (count <= capacity_ - size_) return true;
  const std::size_t kept = size_ - state.left;
  if (count <= capacity_ / 2 && kept <= capacity_ / 2 - count) {
    drop_front(state, state.left);
    return true;
  }
  // Twice what is kept and asked for: each value is moved once on average.
  const std::size_t most = SIZE_MAX / (2 * sizeof(std::int32_t));
  if (kept > most || count > most - kept || capacity_ > most) {
    errno = ENOMEM;
    return false;
  }
  const std::size_t capacity = std::max(2 * (kept + count), 2 * capacity_);
  // Memory of its own grows where it is, without a copy, where it can: the
  // values before the window stay until the next drop.
  if (own_.data() != nullptr && own_.grow(capacity * sizeof(std::int32_t))) {
    data_ = static_cast<std::int32_t*>(own_.data());
    capacity_ = capacity;
    return true;
  }
  MappedMemory memory;
  if (!memory.reserve(capacity * sizeof(std::int32_t)) ||
      !memory.commit(capacity * sizeof(std::int32_t))) {
    return false;
  }
  auto* const values = static_cast<std::int32_t*>(memory.data());
  if (kept != 0) {
    std::memcpy(values, data_ + state.left, kept * sizeof(std::int32_t));
  }
  base_ += state.left;
  state.right -= state.left;
  state.left = 0;
  size_ = kept;
  data_ = values;
  capacity_ = capacity;
  own_ = std::move(memory);
  return true;
}

bool WindowStore::restart(std::uint64_t base,
                          std::span<const std::int32_t> values) {
  size_ = 0;
  base_ = base;
  WindowState empty;
  if (!make_room(empty, values.size())) return false;
  if (!values.empty()) {
    std::memcpy(data_, values.data(), values.size() * sizeof(std::int32_t));
  }
  size_ = values.size();
  return true;
}

}  // namespace windowcount
