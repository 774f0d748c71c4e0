// The values the count still needs, in memory reused as the window moves.
#include "count/window_store.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "sys/raw_io.h"

namespace windowcount {
namespace {

// A huge page: the system clears each whole where it backs memory with
// them, and a thread faults in one at a time ahead of the row.
constexpr std::size_t kAheadStep = std::size_t{2} << 20;
// How far past the values written pages are faulted in.
constexpr std::size_t kAheadMost = std::size_t{16} << 20;

}  // namespace

std::size_t WindowStore::first_use(std::span<std::int32_t> first) {
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(first.data());
  const std::uintptr_t least = start + kLentLeast * sizeof(std::int32_t);
  const std::uintptr_t boundary =
      least + (kAheadStep - least % kAheadStep) % kAheadStep;
  return std::min(first.size(), static_cast<std::size_t>(boundary - start) /
                                    sizeof(std::int32_t));
}

void WindowStore::open_ahead() {
  {
    const std::lock_guard<std::mutex> lock(ahead_mutex_);
    ahead_.open = true;
  }
  resume_ahead();
}

void WindowStore::close_ahead() {
  pause_ahead();
  const std::lock_guard<std::mutex> lock(ahead_mutex_);
  ahead_.open = false;
}

void WindowStore::pause_ahead() {
  std::unique_lock<std::mutex> lock(ahead_mutex_);
  ahead_offered_.store(false, std::memory_order_relaxed);
  ahead_.paused = true;
  ahead_idle_.wait(lock, [this] { return ahead_.busy == 0; });
}

void WindowStore::resume_ahead() {
  const std::lock_guard<std::mutex> lock(ahead_mutex_);
  ahead_.paused = false;
  if (!ahead_.open) return;
  const std::size_t written = size_ * sizeof(std::int32_t);
  ahead_.memory = reinterpret_cast<char*>(data_);
  ahead_.next = written - written % kAheadStep;
  ahead_.end = capacity_ * sizeof(std::int32_t);
  ahead_offered_.store(ahead_.next < ahead_.end, std::memory_order_relaxed);
}

bool WindowStore::fault_in_ahead() {
  if (!ahead_offered_.load(std::memory_order_relaxed)) return false;
  char* page = nullptr;
  std::size_t length = 0;
  {
    const std::lock_guard<std::mutex> lock(ahead_mutex_);
    if (!ahead_.open || ahead_.paused) return false;
    const std::size_t written = written_.load(std::memory_order_relaxed);
    const std::size_t from =
        std::max(ahead_.next, written - written % kAheadStep);
    if (from >= ahead_.end) {
      ahead_offered_.store(false, std::memory_order_relaxed);
      return false;
    }
    if (from >= written + kAheadMost) return false;
    // Whole pages, the last one cut at the end.
    length = std::min(kAheadStep - from % kAheadStep, ahead_.end - from);
    page = ahead_.memory + from;
    ahead_.next = from + length;
    ++ahead_.busy;
  }
  const bool faulted = fault_in(page, length);
  const std::lock_guard<std::mutex> lock(ahead_mutex_);
  // A system that cannot: no one tries again.
  if (!faulted) ahead_.end = 0;
  if (--ahead_.busy == 0) ahead_idle_.notify_all();
  return true;
}

void WindowStore::drop_front(WindowState& state, std::size_t left) {
  assert(left <= state.left && left <= size_);
  if (left == 0) return;
  const std::size_t kept = size_ - left;
  if (kept != 0) {
    std::memmove(data_, data_ + left, kept * sizeof(std::int32_t));
  }
  set_size(kept);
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
  if (own_.data() == nullptr && capacity_ < lent_) {
    if (kept <= capacity_ / 4 && count <= capacity_ - kept) {
      drop_front(state, state.left);
      return true;
    }
    // The rest of the memory lent, where it is: no value moves.
    pause_ahead();
    capacity_ = lent_;
    resume_ahead();
    return make_room(state, count);
  }
  // Twice what is kept and asked for: each value is moved once on average.
  const std::size_t most = SIZE_MAX / (2 * sizeof(std::int32_t));
  failed_room_.values = kept + count;
  failed_room_.bytes =
      2 * sizeof(std::int32_t) * (static_cast<std::uint64_t>(kept) + count);
  if (kept > most || count > most - kept || capacity_ > most) {
    errno = ENOMEM;
    return false;
  }
  const std::size_t capacity = std::max(2 * (kept + count), 2 * capacity_);
  // Memory of its own grows where it is, without a copy, where it can: the
  // values before the window stay until the next drop.
  pause_ahead();
  // Offers the pages ahead in the memory it ends with.
  struct Resume {
    WindowStore& store;
    ~Resume() { store.resume_ahead(); }
  } resume{*this};
  if (own_.data() != nullptr && own_.grow(capacity * sizeof(std::int32_t))) {
    data_ = static_cast<std::int32_t*>(own_.data());
    capacity_ = capacity;
    return true;
  }
  failed_room_.bytes = capacity * sizeof(std::int32_t);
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
  set_size(kept);
  data_ = values;
  capacity_ = capacity;
  own_ = std::move(memory);
  return true;
}

bool WindowStore::restart(std::uint64_t base,
                          std::span<const std::int32_t> values) {
  set_size(0);
  base_ = base;
  WindowState empty;
  if (!make_room(empty, values.size())) return false;
  if (!values.empty()) {
    std::memcpy(data_, values.data(), values.size() * sizeof(std::int32_t));
  }
  set_size(values.size());
  return true;
}

}  // namespace windowcount
