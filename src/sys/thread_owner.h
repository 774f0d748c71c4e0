#ifndef WINDOWCOUNT_SYS_THREAD_OWNER_H_
#define WINDOWCOUNT_SYS_THREAD_OWNER_H_

// The one owner of the threads of a run: it starts each of them and joins
// each of them, at the latest when it is destroyed.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace windowcount {

// Starts threads and joins them: every thread it started has ended when its
// destructor returns, so nothing that a thread uses needs to outlive the
// owner. What a thread does must end on its own, once its user tells it to
// (the destructor only waits); join_ending_read() ends one that may be
// blocked in a read that the system would not end.
//
// Locking: an owner is used by one thread, the one that made it; the threads
// it starts never touch it. A thread's `ended` word is written by the thread
// (release) and read by the owner (acquire).
class ThreadOwner {
 public:
  // The most threads it holds at once: one run's parsers besides the calling
  // thread, or its count and read-ahead threads.
  static constexpr std::size_t kCapacity = 8;
  using Id = std::size_t;
  static constexpr Id kNone = SIZE_MAX;

  ThreadOwner() = default;
  ThreadOwner(const ThreadOwner&) = delete;
  ThreadOwner& operator=(const ThreadOwner&) = delete;
  // Joins every thread not joined yet.
  ~ThreadOwner();

  // Runs `work` on a thread of its own. Returns kNone, having started
  // nothing, if the thread cannot start for any reason (the system's limit,
  // no memory, kCapacity running, any exception): its work is then the
  // caller's to give to the threads that run.
  template <class Work>
  Id start(Work work) noexcept {
    for (Id id = 0; id < kCapacity; ++id) {
      Running& running = threads_[id];
      if (running.thread.joinable()) continue;
      running.ended.store(0, std::memory_order_relaxed);
      try {
        running.thread = std::thread([&running, work = std::move(work)] {
          work();
          running.ended.store(1, std::memory_order_release);
        });
      } catch (...) {
        return kNone;
      }
      return id;
    }
    return kNone;
  }

  // Waits until thread `id` (kNone: none) has ended.
  void join(Id id) noexcept;

  // Waits until thread `id` has ended, where it may be blocked in a read of
  // a pipe that its writer keeps open: ends that read with EINTR (a signal
  // whose handler does nothing, sent again until the thread has ended, in
  // case one came just before the read began). The thread must take EINTR,
  // once it is told to stop, as the end of its reads. Windows has no such
  // read to end: a stream whose reads may not return is not read there on a
  // thread of its own (see read_ahead_may_block() in run/).
  void join_ending_read(Id id) noexcept;

  // Whether this platform can end a blocked read with join_ending_read().
  static constexpr bool kEndsBlockedReads =
#if defined(_WIN32)
      false;
#else
      true;
#endif

 private:
  struct Running {
    std::thread thread;
    std::atomic<std::uint32_t> ended{0};
  };
  std::array<Running, kCapacity> threads_{};
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_SYS_THREAD_OWNER_H_
