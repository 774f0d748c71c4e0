// The count on a thread of its own, following the values as they are read.
#include "run/count_thread.h"

#include <cassert>
#include <system_error>

#include "count/window_count.h"
#include "sys/spin_wait.h"

namespace windowcount {
namespace {

constexpr std::uint32_t kLast = std::uint32_t{1} << 31;

}  // namespace

CountThread::CountThread(const std::int32_t* values, std::int32_t m,
                         CountFn count)
    : values_(values), m_(m), count_(count) {}

CountThread::~CountThread() {
  if (!thread_.joinable()) return;
  // Keep what is published, so that the thread only finishes its block.
  published_.fetch_or(kLast, std::memory_order_release);
  wake_one(published_);
  thread_.join();
}

bool CountThread::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CountThread::run() {
  WindowState state;
  std::uint32_t published = published_.load(std::memory_order_acquire);
  for (;;) {
    const std::size_t filled = published & ~kLast;
    if (filled > state.right) {
      count_(state, values_, filled, m_);
    } else if ((published & kLast) != 0) {
      break;
    } else {
      published = wait_for_change(published_, published);
      continue;
    }
    published = published_.load(std::memory_order_acquire);
  }
  result_ = finish_count(state, count_, values_, state.right, n_, m_);
}

void CountThread::publish(std::size_t filled) {
  assert(filled < kLast);
  published_.store(static_cast<std::uint32_t>(filled),
                   std::memory_order_release);
  wake_one(published_);
}

std::int32_t CountThread::finish(std::size_t filled, std::size_t n) {
  assert(filled <= n && n < kLast);
  n_ = n;
  published_.store(static_cast<std::uint32_t>(filled) | kLast,
                   std::memory_order_release);
  wake_one(published_);
  thread_.join();
  return result_;
}

}  // namespace windowcount
