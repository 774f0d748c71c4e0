// The count on a thread of its own, following the values as they are read.
#include "run/count_thread.h"

#include <cassert>
#include <cerrno>

#include "count/window_count.h"
#include "sys/spin_wait.h"

namespace windowcount {
namespace {

// last_ when the count's result is not wanted.
constexpr std::uint32_t kAbandoned = 2;

}  // namespace

CountThread::CountThread(WindowStore& store, std::int32_t m, CountFn count)
    : store_(store), m_(m), count_(count) {}

CountThread::~CountThread() {
  if (thread_ == ThreadOwner::kNone) return;
  // The answer is not wanted: the thread only finishes its block.
  last_.store(kAbandoned, std::memory_order_release);
  signal();
  owner_->join(thread_);
}

bool CountThread::start(ThreadOwner& owner) {
  thread_ = owner.start([this] { run(); });
  owner_ = &owner;
  return thread_ != ThreadOwner::kNone;
}

void CountThread::signal() {
  signal_.fetch_add(1, std::memory_order_acq_rel);
  wake_one(signal_);
}

void CountThread::run() {
  WindowState state;
  for (;;) {
    const std::uint32_t seen = signal_.load(std::memory_order_acquire);
    const std::size_t end =
        filled_.load(std::memory_order_acquire) - store_.base();
    if (end > state.right) {
      count_(state, store_.data(), end, m_);
      continue;
    }
    if (const std::uint32_t asked = asked_.load(std::memory_order_acquire);
        asked != 0) {
      // Every value published is counted: the reader waits for the room.
      room_error_ = store_.make_room(state, asked) ? 0 : errno;
      asked_.store(0, std::memory_order_relaxed);
      answers_.fetch_add(1, std::memory_order_release);
      wake_one(answers_);
      continue;
    }
    if (const std::uint32_t last = last_.load(std::memory_order_acquire);
        last == kAbandoned) {
      return;
    } else if (last != 0) {
      break;
    }
    wait_for_change(signal_, seen);
  }
  // The last values published may have come with the end: filled_ was
  // loaded before last_ above.
  const std::size_t end =
      filled_.load(std::memory_order_acquire) - store_.base();
  result_ =
      finish_count(state, count_, store_.data(), end, n_ - store_.base(), m_);
}

std::int32_t* CountThread::room(std::size_t filled, std::size_t count) {
  assert(count != 0 && count < std::uint32_t{1} << 31);
  // Until the reader asks, the store's memory stays where it is.
  if (store_.has_room(count)) return store_.room();
  publish(filled);
  const std::uint32_t answers = answers_.load(std::memory_order_acquire);
  asked_.store(static_cast<std::uint32_t>(count), std::memory_order_release);
  signal();
  wait_for_change(answers_, answers);
  if (room_error_ != 0) {
    errno = room_error_;
    return nullptr;
  }
  return store_.room();
}

void CountThread::publish(std::size_t filled) {
  assert(filled < std::uint32_t{1} << 31);
  filled_.store(static_cast<std::uint32_t>(filled), std::memory_order_release);
  signal();
}

std::int32_t CountThread::finish(std::size_t filled, std::size_t n) {
  assert(filled <= n && n < std::uint32_t{1} << 31);
  n_ = n;
  filled_.store(static_cast<std::uint32_t>(filled), std::memory_order_release);
  last_.store(1, std::memory_order_release);
  signal();
  owner_->join(thread_);
  thread_ = ThreadOwner::kNone;
  return result_;
}

}  // namespace windowcount
