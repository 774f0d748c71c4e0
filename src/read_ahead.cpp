/*
 * A thread fills the ring's slots in order and counts them in filled_; lend hands them out in the
 * same order and, on its next call, gives the previous one back by storing its count in returned_.
 * The thread waits while every slot is filled and not yet given back, and ends after a read of
 * zero or less, or once halt sets kStop.
 */
#include "read_ahead.h"

#include <cassert>
#include <cerrno>

#include "spin_wait.h"

namespace windowcount {
namespace {

constexpr std::uint32_t kStop = std::uint32_t{1} << 31;

}  // namespace

ReadAhead::ReadAhead(ReadFn read, void* context, std::span<char> memory,
                     std::size_t slots, std::size_t lead, std::size_t tail)
    : read_(read), context_(context), slot_count_(slots) {
  assert(slots >= 2 && slots <= kMaxSlots);
  const std::size_t stride = memory.size() / slots;
  assert(stride > lead + tail);
  capacity_ = stride - lead - tail;
  for (std::size_t i = 0; i < slots; ++i) {
    slots_[i] = Slot{memory.data() + i * stride + lead, 0, 0};
  }
  thread_ = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead() {
  if (thread_.joinable()) stop();
}

void ReadAhead::run() {
  for (std::uint32_t next = 0;; ++next) {
    // Wait for a free slot, or to be stopped.
    std::uint32_t returned = returned_.load(std::memory_order_acquire);
    // next - returned is the count of slots filled and not given back: with 4 slots, next 6 and
    // returned 2, all are in use, so the thread waits.
    while ((returned & kStop) == 0 && next - returned == slot_count_) {
      returned = wait_for_change(returned_, returned);
    }
    if ((returned & kStop) != 0) return;
    Slot& slot = slots_[next % slot_count_];
    std::ptrdiff_t got;
    do {
      got = read_(context_, slot.data, capacity_);
    } while (got < 0 && errno == EINTR);
    slot.size = got;
    // Falls back to EIO so that a failed read always carries a nonzero error.
    slot.error = got < 0 ? (errno != 0 ? errno : EIO) : 0;
    filled_.store(next + 1, std::memory_order_release);
    wake_one(filled_);
    // The last slot is published before returning, so the consumer sees the end or the error.
    if (got <= 0) return;  // the end of the input, or an error: final
  }
}

std::ptrdiff_t ReadAhead::lend(void* context, char*& data) {
  auto& self = *static_cast<ReadAhead*>(context);
  if (self.taken_ > 0) {
    // The slot lent before is free again.
    self.returned_.store(self.taken_, std::memory_order_release);
    wake_one(self.returned_);
  }
  std::uint32_t filled = self.filled_.load(std::memory_order_acquire);
  while (filled == self.taken_) filled = wait_for_change(self.filled_, filled);
  const Slot& slot = self.slots_[self.taken_ % self.slot_count_];
  ++self.taken_;
  data = slot.data;
  // Restores the read's errno on this thread, for the caller of the LendFn.
  if (slot.size < 0) errno = slot.error;
  return slot.size;
}

void ReadAhead::halt() {
  returned_.fetch_or(kStop, std::memory_order_release);
  wake_one(returned_);
}

void ReadAhead::stop() {
  halt();
  thread_.join();
}

void ReadAhead::abandon() {
  halt();
  thread_.detach();
}

}  // namespace windowcount
