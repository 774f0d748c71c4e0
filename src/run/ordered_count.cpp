// The count that follows a file's parsed blocks in order.
#include "run/ordered_count.h"

#include <cerrno>

#include "count/block_guess.h"

namespace windowcount {

OrderedCount::OrderedCount(BlockRecords& blocks, BlockSignals& signals,
                           const Setup& setup)
    : blocks_(blocks), signals_(signals), setup_(setup) {
  result_.resume_at = setup.values_at;
  result_.last_value_end = setup.values_at;
}

bool OrderedCount::publish(BlockRecord& record, const ParsedBlock& parsed) {
  std::uint32_t free = BlockRecord::kFree;
  if (!record.publication.compare_exchange_strong(free, BlockRecord::kClaimed,
                                                  std::memory_order_acq_rel)) {
    return false;
  }
  record.parsed = parsed;
  record.publication.store(BlockRecord::kPublished, std::memory_order_release);
  record.settled.store(BlockRecord::kParsed, std::memory_order_release);
  take_turn();
  return true;
}

void OrderedCount::take_turn() {
  // Another thread counts: it looks again for this offer's block before it
  // gives the turn up.
  if (offers_.fetch_add(1, std::memory_order_acq_rel) != 0) return;
  std::uint32_t offers = 1;
  for (;;) {
    count_ready();
    const std::uint32_t left =
        offers_.fetch_sub(offers, std::memory_order_acq_rel) - offers;
    if (left == 0) return;
    offers = left;
  }
}

void OrderedCount::count_ready() {
  while (!stopped_ && result_.values < setup_.n) {
    const BlockRecord* const next = blocks_.peek(result_.blocks);
    if (next == nullptr || next->publication.load(std::memory_order_acquire) !=
                               BlockRecord::kPublished) {
      return;
    }
    if (!take_in(next->parsed)) return;
  }
}

bool OrderedCount::take_in(const ParsedBlock& parsed) {
  const std::size_t first = result_.values;
  if (first + parsed.size > setup_.n) {
    // It holds the n-th value and more after it: the count stops before it,
    // and the rest is read in order from its start.
    stop();
    return false;
  }
  const Taken taken =
      take_in_block(state_, setup_.store, *parsed.guess, setup_.count,
                    parsed.values, parsed.size, first, setup_.m);
  // The windows are long: guesses cost more than they save.
  if (taken == Taken::kPastGuess) {
    guessing_.store(0, std::memory_order_relaxed);
  }
  if (taken == Taken::kCannotHold) {
    result_.hold_error = errno;
    stop();
    return false;
  }
  ++result_.blocks;
  result_.values = first + parsed.size;
  result_.resume_at = parsed.next_start;
  result_.last_value_end = parsed.last_end;
  note_values_in(setup_.progress, result_.values);
  if (result_.values == setup_.n) {
    stop();
    return false;
  }
  counted_blocks_.store(static_cast<std::uint32_t>(result_.blocks),
                        std::memory_order_release);
  signals_.signal();
  return true;
}

void OrderedCount::stop() {
  stopped_ = true;
  counted_blocks_.store(kAllCounted, std::memory_order_release);
  signals_.stop_taking();
}

}  // namespace windowcount
