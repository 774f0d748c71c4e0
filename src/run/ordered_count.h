#ifndef WINDOWCOUNT_RUN_ORDERED_COUNT_H_
#define WINDOWCOUNT_RUN_ORDERED_COUNT_H_

// The count that follows a file's parsed blocks in order, on whichever of
// the threads that parse them is free.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "count/count_fn.h"
#include "count/window_count.h"
#include "count/window_store.h"
#include "run/block_records.h"
#include "run/progress.h"

namespace windowcount {

// What the count came to once every thread has stopped.
struct CountedBlocks {
  std::size_t blocks = 0;  // the blocks taken in, in order
  std::size_t values = 0;  // the values in them
  // Where the text after them starts: where the reading in order goes on.
  std::int64_t resume_at = 0;
  // Where the last of their values ends (where the values start if none).
  std::int64_t last_value_end = 0;
  // The errno of the store's memory that could not be had, or 0.
  int hold_error = 0;
};

// Takes the parsed blocks into the count in order, as they come: block 0,
// then 1, and so on, each as soon as it and every block before it are
// parsed, until a block is not parsed (it is read in order), holds the n-th
// value with more after it, or the store cannot hold the window.
//
// Who counts, and when: the count has one turn. A doer that publishes a
// block offers the turn a block; the offer that finds no other pending takes
// the turn, and its thread counts every block that is ready, in order, and
// keeps the turn while offers came meanwhile, looking again for each. So
// exactly one thread counts at a time, no block that is ready waits for a
// thread that has left, and no thread waits to count.
//
// Locking: the turn is the atomic `offers_` (acq_rel): a thread takes it by
// raising it from 0 and gives it up by bringing it back to 0, which orders
// one holder's work before the next's. Everything else here, the count's
// state and the store included, is the turn's holder's, and after the run
// the caller's, who has joined the threads. The others see only `counted()`
// (release/acquire) and `guessing()` (relaxed: a hint).
class OrderedCount {
 public:
  // counted() once the count takes in no more blocks.
  static constexpr std::uint32_t kAllCounted = 0xFFFF'FFFF;

  struct Setup {
    WindowStore& store;
    std::size_t n;
    std::int32_t m;
    CountFn count;
    Progress* progress;
    std::int64_t values_at;  // where the values start in the file
  };
  OrderedCount(BlockRecords& blocks, BlockSignals& signals, const Setup& setup);
  OrderedCount(const OrderedCount&) = delete;
  OrderedCount& operator=(const OrderedCount&) = delete;

  // Block `record`'s doer has parsed it: the first of its doers to get here
  // publishes where its values are and returns true. Then the blocks that
  // are ready are counted, on this thread if no other has the turn.
  bool publish(BlockRecord& record, const ParsedBlock& parsed);

  // The blocks taken in so far, or kAllCounted once no more will be: a
  // block's buffer is free once the count has taken it in.
  std::uint32_t counted() const {
    return counted_blocks_.load(std::memory_order_acquire);
  }

  // Whether the blocks' guesses still pay: false once the windows are long.
  bool guessing() const {
    return guessing_.load(std::memory_order_relaxed) != 0;
  }

  // Once every thread has stopped.
  CountedBlocks result() const { return result_; }
  WindowState& state() { return state_; }

 private:
  void take_turn();
  void count_ready();
  // Takes in the next block, of `parsed`. Returns false once the count has
  // stopped.
  bool take_in(const ParsedBlock& parsed);
  void stop();

  BlockRecords& blocks_;
  BlockSignals& signals_;
  const Setup setup_;
  std::atomic<std::uint32_t> offers_{0};
  std::atomic<std::uint32_t> counted_blocks_{0};
  std::atomic<std::uint32_t> guessing_{1};
  // The turn's holder's.
  CountedBlocks result_;
  bool stopped_ = false;
  WindowState state_;
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_ORDERED_COUNT_H_
