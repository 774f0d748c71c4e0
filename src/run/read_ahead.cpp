// A stream read ahead of its parser on a thread of its own.
#include "run/read_ahead.h"

#include <cassert>
#include <cerrno>

#include "sys/spin_wait.h"

namespace windowcount {

ReadAhead::ReadAhead(ReadFn read, void* context, std::span<char> first,
                     std::span<char> ring, std::size_t slots,
                     std::uint32_t first_chunk)
    : direct_(read, context, first),
      read_(read),
      context_(context),
      slot_count_(static_cast<std::uint32_t>(slots)),
      filled_(first_chunk),
      returned_(first_chunk),
      taken_(first_chunk) {
  // Chunk numbers wrap around at 2^32, a multiple of the number of slots, so
  // a chunk's slot is its number modulo that.
  assert(slots >= 2 && slots <= kMaxSlots && (slots & (slots - 1)) == 0);
  const std::size_t stride = ring.size() / slots;
  assert(stride > kChunkReserved);
  capacity_ = stride - kChunkReserved;
  for (std::size_t i = 0; i < slots; ++i) {
    slots_[i] = Slot{ring.data() + i * stride + kChunkLead, 0, 0};
  }
}

ReadAhead::~ReadAhead() { stop(); }

bool ReadAhead::start(ThreadOwner& owner) {
  thread_ = owner.start([this] { run(); });
  if (thread_ == ThreadOwner::kNone) return false;
  owner_ = &owner;
  return true;
}

void ReadAhead::run() {
  for (std::uint32_t next = filled_.load(std::memory_order_relaxed);; ++next) {
    // Wait for a free slot, or to be stopped.
    std::uint32_t returned = returned_.load(std::memory_order_acquire);
    while (stopping_.load(std::memory_order_acquire) == 0 &&
           next - returned == slot_count_) {
      returned = wait_for_change(returned_, returned);
    }
    if (stopping_.load(std::memory_order_acquire) != 0) return;
    Slot& slot = slots_[next % slot_count_];
    std::ptrdiff_t got;
    for (;;) {
      got = read_(context_, slot.data, capacity_);
      if (got >= 0 || errno != EINTR) break;
      // The owner ends a read that would not return this way.
      if (stopping_.load(std::memory_order_acquire) != 0) return;
    }
    slot.size = got;
    slot.error = got < 0 ? (errno != 0 ? errno : EIO) : 0;
    filled_.store(next + 1, std::memory_order_release);
    wake_one(filled_);
    if (got <= 0) return;  // the end of the input, or an error: final
  }
}

std::ptrdiff_t ReadAhead::lend(char*& data) {
  if (owner_ == nullptr) return direct_.lend(data);
  if (lent_from_ring_) {
    // The slot lent before is free again.
    returned_.store(taken_, std::memory_order_release);
    wake_one(returned_);
  }
  std::uint32_t filled = filled_.load(std::memory_order_acquire);
  while (filled == taken_) filled = wait_for_change(filled_, filled);
  const Slot& slot = slots_[taken_ % slot_count_];
  ++taken_;
  lent_from_ring_ = true;
  data = slot.data;
  if (slot.size < 0) errno = slot.error;
  return slot.size;
}

void ReadAhead::halt() {
  stopping_.store(1, std::memory_order_release);
  // Wakes the thread if it waits for a free slot; it sees the stop first.
  returned_.fetch_add(1, std::memory_order_release);
  wake_one(returned_);
}

void ReadAhead::stop() {
  if (owner_ == nullptr || thread_ == ThreadOwner::kNone) return;
  halt();
  owner_->join_ending_read(thread_);
  thread_ = ThreadOwner::kNone;
}

}  // namespace windowcount
