#ifndef WINDOWCOUNT_COUNT_WINDOW_STORE_H_
#define WINDOWCOUNT_COUNT_WINDOW_STORE_H_

// The values that the count still needs, in a row: from the window's left end
// (or before it) to the newest value. Its memory is reused as the window
// moves on, so it grows with the longest window, not with the input.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "count/count_fn.h"
#include "sys/mapped_memory.h"

namespace windowcount {

// A row of values whose front is dropped once the count has left it. The
// count's WindowState indexes the row: dropping its front moves the state's
// indices with it. Starts in memory it is lent (the workspace's values) and
// moves to memory of its own only when a window outgrows that. Of the memory
// lent, it first uses what lies before the first huge-page boundary past
// kLentLeast values, and goes on past it only for a window too long to move
// to the front there: the system clears each fresh huge page whole, and a
// short window over a million values then needs one of them, not two.
class WindowStore {
 public:
  static constexpr std::size_t kLentLeast = std::size_t{1} << 18;

  explicit WindowStore(std::span<std::int32_t> first)
      : data_(first.data()), capacity_(first_use(first)), lent_(first.size()) {}
  WindowStore(const WindowStore&) = delete;
  WindowStore& operator=(const WindowStore&) = delete;
  ~WindowStore() { close_ahead(); }

  std::int32_t* data() const { return data_; }
  // The values held: data()[0, size()).
  std::size_t size() const { return size_; }
  // The index in the input of data()[0].
  std::uint64_t base() const { return base_; }
  // The values the row has room for as it stands.
  std::size_t capacity() const { return capacity_; }

  // Whether `count` values fit after the last as the row stands.
  bool has_room(std::size_t count) const { return count <= capacity_ - size_; }

  // Makes room for `count` values after the last: drops the values before
  // state.left, moving the rest to the front, and moves to larger memory if
  // the rest would fill more than half of it (in the memory lent: uses all of
  // it if the rest would fill more than a quarter of the part in use). Returns
  // false with errno set if that memory cannot be had.
  bool make_room(WindowState& state, std::size_t count);

  // What the last make_room() that needed larger memory asked for: a row of
  // `values` (those it kept and the new ones) in memory of `bytes`. After one
  // that failed, what could not be had.
  struct Asked {
    std::size_t values = 0;
    std::uint64_t bytes = 0;
  };
  Asked failed_room() const { return failed_room_; }

  // Where the next values go: room() [0, count) after make_room(state, count).
  std::int32_t* room() const { return data_ + size_; }
  // The next `count` values are stored at room().
  void added(std::size_t count) { set_size(size_ + count); }

  // While open, other threads may fault in the memory after the row, a few
  // MiB ahead of the values written, so that the count does not wait on the
  // system to clear fresh pages as it writes. Closing waits for those under
  // way.
  void open_ahead();
  void close_ahead();
  // On any thread while open: faults in the next pages ahead that no one
  // has yet. Returns whether there were some.
  bool fault_in_ahead();

  // Drops every value and holds `values`, the input's from index `base` on:
  // a state that indexes them indexes the row. Returns false with errno set
  // if the memory for them cannot be had.
  bool restart(std::uint64_t base, std::span<const std::int32_t> values);

 private:
  void set_size(std::size_t size) {
    size_ = size;
    written_.store(size * sizeof(std::int32_t), std::memory_order_relaxed);
  }

  // Drops the values before `left` from the row (`left` <= size()).
  void drop_front(WindowState& state, std::size_t left);

  // Around a move to other memory: no page ahead is faulted in while it
  // moves, and then those of the new memory are offered.
  void pause_ahead();
  void resume_ahead();

  // The values of `first` to use at first: up to the huge-page boundary
  // past kLentLeast of them, or all.
  static std::size_t first_use(std::span<std::int32_t> first);

  std::int32_t* data_;
  std::size_t capacity_;
  std::size_t lent_;  // the values of the memory lent
  std::size_t size_ = 0;
  Asked failed_room_;
  std::uint64_t base_ = 0;
  MappedMemory own_;

  // The pages ahead: from `next` to `end`, bytes from `memory`, are not yet
  // claimed; `busy` threads fault in pages they claimed. Under ahead_mutex_.
  struct Ahead {
    bool open = false;
    bool paused = false;
    char* memory = nullptr;
    std::size_t next = 0;
    std::size_t end = 0;
    int busy = 0;
  };
  std::mutex ahead_mutex_;
  std::condition_variable ahead_idle_;
  Ahead ahead_;
  // Whether there may be pages to claim, to look without the lock.
  std::atomic<bool> ahead_offered_{false};
  // size() in bytes, for the threads that fault in ahead of it.
  std::atomic<std::size_t> written_{0};
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_COUNT_WINDOW_STORE_H_
