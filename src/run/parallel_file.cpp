// A regular file read, parsed and counted in blocks on several threads.
//
// The job is in three parts, each with its own locking rule:
// - the blocks' records (run/block_records.h): which block is where, whether
//   it is parsed, settled or done again; each field an atomic of its own;
// - the buffer ring and its flow control (here): a block's taker parses it
//   into ring buffer i % kValueBuffers once the count has taken in the block
//   that used that buffer before and that block's taker let go of it, so the
//   parsers stay at most kValueBuffers blocks ahead of the count; a thread
//   that would wait does the block the count needs next again, into a spare
//   buffer of its own, when that block's taker is late. The ring's state is
//   the records' `taker_done` words and the count's counted(); waiters sleep
//   on BlockSignals::events;
// - the ordered count (run/ordered_count.h): one thread at a time, holding
//   the count's turn, takes the parsed blocks in, in order.
// Reading a block's bytes, cutting its text and parsing it is read/'s
// (read/block_text.h).
#include "run/parallel_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>

#include "count/block_guess.h"
#include "count/window_count.h"
#include "count/window_store.h"
#include "read/block_text.h"
#include "read/int_reader.h"
#include "run/block_records.h"
#include "run/fill.h"
#include "run/ordered_count.h"
#include "run/plan.h"
#include "run/workspace.h"
#include "sys/raw_io.h"
#include "sys/spin_wait.h"
#include "sys/thread_owner.h"

namespace windowcount {
namespace {

// What a thread works with: the slot it reads a block's text into, and a
// buffer and a guess of its own for the blocks it does again. Each is its
// thread's alone.
struct Worker {
  static constexpr std::size_t kNoBlock = SIZE_MAX;
  char* slot = nullptr;
  std::int32_t* spare = nullptr;
  Guess spare_guess;
  // The block whose values are in `spare` until the count takes it in.
  std::size_t spare_block = kNoBlock;
};

class Job {
 public:
  Job(const FileValues& file, WindowStore& store, std::size_t n, std::int32_t m,
      const FileOptions& options)
      : file_{file.read_at, file.context, file.offset, file.size,
              options.block_size},
        store_(store),
        buffers_(options.block_values.data()),
        buffer_size_(options.block_values.size() /
                     (kValueBuffers + kParserSlots)),
        m_(m),
        scan_(options.scan),
        strict_(options.strict),
        count_fn_(options.count),
        blocks_(file_.blocks()),
        count_(blocks_, signals_,
               {store, n, m, options.count, options.progress, file.offset}),
        run_(std::max<std::size_t>(kFileBlock / options.block_size, 1)) {
    const std::size_t slot_size = options.slots.size() / kParserSlots;
    // The slots from the last down, next to the ring's buffers: a few
    // parsers then write to the huge pages of the ring alone, and not to
    // the one where the values' memory before the slots ends, which a short
    // window never reaches.
    for (std::size_t k = 0; k < kParserSlots; ++k) {
      workers_[k].slot =
          options.slots.data() + (kParserSlots - 1 - k) * slot_size;
      workers_[k].spare = buffers_ + (kValueBuffers + k) * buffer_size_;
    }
  }

  // Thread k's (k < kParserSlots) slot and buffers.
  Worker& worker(std::size_t k) { return workers_[k]; }

  // Thread k of `parsers` has the system back its share of the ring's
  // buffers that the blocks will use, a huge page at a time in turn with the
  // others: the system clears each fresh huge page whole, and the pages are
  // cleared side by side at the start rather than one after another by
  // whichever thread writes to them first, with the others waiting.
  void fault_in_share(std::size_t k, std::size_t parsers) const {
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const std::size_t used = std::min(blocks_.size(), kValueBuffers);
    const auto begin = reinterpret_cast<std::uintptr_t>(buffers_);
    const std::uintptr_t end =
        begin + used * buffer_size_ * sizeof(std::int32_t);
    std::uintptr_t from = begin;
    for (std::size_t piece = 0; from < end; ++piece) {
      const std::uintptr_t to =
          std::min(end, (from / kHugePage + 1) * kHugePage);
      const std::uintptr_t first = (from + kPage - 1) / kPage * kPage;
      const std::uintptr_t last = to / kPage * kPage;
      if (piece % parsers == k && first < last) {
        fault_in(reinterpret_cast<char*>(buffers_) + (first - begin),
                 last - first);
      }
      from = to;
    }
  }

  OrderedCount& count() { return count_; }

  // Takes runs of consecutive blocks in order until no more are needed. A
  // thread that comes late finds none and leaves at once. Blocks far smaller
  // than the usual are taken about kFileBlock bytes at a time, so that the
  // threads' turns and wake-ups follow the runs, not the blocks.
  void work(Worker& worker) {
    for (;;) {
      // In flight before it looks at the stop, so that once the caller of
      // wait_until_settled() has seen no block in flight after a stop, no
      // thread takes another.
      in_flight_.fetch_add(1, std::memory_order_seq_cst);
      if (signals_.stopped()) break;
      const std::size_t first =
          next_.fetch_add(run_, std::memory_order_relaxed);
      if (first >= blocks_.size()) break;
      const std::size_t last = std::min(first + run_, blocks_.size());
      for (std::size_t i = first; i < last; ++i) {
        if (i != first && signals_.stopped()) {
          leave_run_in_order(i, last);
          break;
        }
        do_block(i, worker, true);
      }
      leave_flight();
    }
    leave_flight();
  }

  // After this thread's work() returned: does again the block the count
  // waits for while its taker is late, and waits until no block is in
  // flight. No block is taken after that.
  void wait_until_settled(Worker& worker) {
    for (;;) {
      const std::uint32_t seen =
          signals_.events.load(std::memory_order_acquire);
      if (in_flight_.load(std::memory_order_seq_cst) == 0) return;
      if (!redo_next(worker) && !store_.fault_in_ahead()) {
        wait_for_change(signals_.events, seen);
      }
    }
  }

 private:
  // After a stop, the blocks [i, last) of this thread's run are not taken:
  // whoever waits for one of them, and the caller, read from there in order,
  // and none of them holds a ring buffer.
  void leave_run_in_order(std::size_t i, std::size_t last) {
    for (; i < last; ++i) {
      BlockRecord* const record = blocks_.get(i);
      if (record == nullptr) continue;
      record->settled.store(BlockRecord::kNotParsed, std::memory_order_release);
      record->taker_done.store(1, std::memory_order_release);
    }
    signals_.signal();
  }

  void leave_flight() {
    in_flight_.fetch_sub(1, std::memory_order_seq_cst);
    signals_.signal();
  }

  // Does again the next block to count if its taker is late with it: if it
  // is taken, neither parsed nor settled otherwise, and not being done again,
  // and this thread's spare buffer is free. Returns whether it did.
  bool redo_next(Worker& worker) {
    const std::uint32_t counted = count_.counted();
    if (counted == OrderedCount::kAllCounted) return false;
    if (worker.spare_block != Worker::kNoBlock) {
      if (worker.spare_block >= counted) return false;
      worker.spare_block = Worker::kNoBlock;
    }
    const std::size_t j = counted;
    if (j >= std::min(next_.load(std::memory_order_relaxed), blocks_.size())) {
      return false;
    }
    BlockRecord* const record = blocks_.get(j);
    if (record == nullptr ||
        record->settled.load(std::memory_order_acquire) != 0 ||
        record->redone.exchange(1, std::memory_order_relaxed) != 0) {
      return false;
    }
    in_flight_.fetch_add(1, std::memory_order_seq_cst);
    do_block(j, worker, false);
    leave_flight();
    return true;
  }

  // The taker of a block lets go of its ring buffer when it leaves the
  // block, whichever way.
  struct LetGo {
    BlockSignals& signals;
    BlockRecord& record;
    bool taker;
    ~LetGo() {
      if (!taker) return;
      record.taker_done.store(1, std::memory_order_release);
      signals.signal();
    }
  };

  // Does block i: reads it into the worker's slot, cuts its text, parses it
  // into a buffer and hands it to the count; or, if it cannot, leaves the
  // rest to the reading in order. Its taker parses into the ring of buffers; a
  // thread that does it again, into its spare.
  void do_block(std::size_t i, Worker& worker, bool taker) {
    BlockRecord* const record = blocks_.get(i);
    if (record == nullptr) {
      // No memory for its record: the rest is read in order from the first
      // block without one.
      signals_.stop_taking();
      return;
    }
    const LetGo let_go{signals_, *record, taker};
    // A taker waits for its buffer first: meanwhile it may do another block
    // again in its slot.
    std::int32_t* const buffer =
        taker ? wait_for_buffer(i, worker) : worker.spare;
    const std::optional<BlockText> text =
        buffer == nullptr ? std::nullopt
                          : read_block_text(file_, i, worker.slot + kChunkLead);
    if (!text) {
      leave_rest_in_order(*record);
      return;
    }
    Guess& guess =
        taker ? ring_guesses_[i % kValueBuffers] : worker.spare_guess;
    if (parse_and_publish(i, *record, *text, {buffer, &guess}) && !taker) {
      worker.spare_block = i;
    }
  }

  // Block i's ring buffer, once the count has taken in, and the taker let
  // go of, the block before it that used it; nullptr if the count has
  // stopped. Does the block the count waits for again meanwhile, if its
  // taker is late.
  std::int32_t* wait_for_buffer(std::size_t i, Worker& worker) {
    std::int32_t* const buffer = buffers_ + (i % kValueBuffers) * buffer_size_;
    if (i < kValueBuffers) return buffer;
    const BlockRecord* const before = blocks_.get(i - kValueBuffers);
    if (before == nullptr) return nullptr;
    for (;;) {
      const std::uint32_t seen =
          signals_.events.load(std::memory_order_acquire);
      const std::uint32_t counted = count_.counted();
      if (counted == OrderedCount::kAllCounted || count_stopped(counted)) {
        return nullptr;
      }
      if (counted + kValueBuffers > i &&
          before->taker_done.load(std::memory_order_acquire) != 0) {
        return buffer;
      }
      if (!redo_next(worker) && !store_.fault_in_ahead()) {
        wait_for_change(signals_.events, seen);
      }
    }
  }

  // Whether the count, having taken in `counted` blocks, will take in no
  // more: the next is read in order or lies past the n-th value, or after a
  // stop it has no record. (A late taker may not have made its record yet:
  // then a block after it is read in order, more slowly but the same.)
  bool count_stopped(std::size_t counted) const {
    if (counted >= blocks_.size()) return true;
    const BlockRecord* const next = blocks_.peek(counted);
    if (next == nullptr) return signals_.stopped();
    return next->settled.load(std::memory_order_acquire) ==
           BlockRecord::kNotParsed;
  }

  // Where a block's values and guess go.
  struct Output {
    std::int32_t* values;
    Guess* guess;
  };

  // Parses all of block i's values into `out`, the index of the first not
  // yet known: the count, taking the blocks in order, knows it. So no block
  // waits for the one before it. Guesses their count, unless the count
  // starts there or guesses stopped paying, and hands them to the count.
  // Returns whether they are the block's that the count takes in. A block
  // that is not plain white space and values leaves the rest to the reading
  // in order, and so does the one that holds the n-th value with more after
  // it: the count tells which.
  bool parse_and_publish(std::size_t i, BlockRecord& record,
                         const BlockText& text, const Output& out) {
    // A block's text holds buffer_size_ tokens at most.
    const BlockValues values =
        parse_block_text(scan_, strict_, text, {out.values, buffer_size_});
    if (!values.plain) {
      leave_rest_in_order(record);
      return false;
    }
    out.guess->checkpoints = 0;
    if (i != 0 && count_.guessing()) {
      guess_block(*out.guess, count_fn_, out.values, values.size, m_);
    }
    return count_.publish(record, {.values = out.values,
                                   .guess = out.guess,
                                   .size = values.size,
                                   .last_end = values.last_end,
                                   .next_start = text.next_start});
  }

  // This block and every one after it are read in order, once the job is
  // done, unless the block's other doer parsed it.
  void leave_rest_in_order(BlockRecord& record) {
    record.settled.store(BlockRecord::kNotParsed, std::memory_order_release);
    signals_.stop_taking();
  }

  const BlockFile file_;
  WindowStore& store_;  // the count's; here only faulted in ahead
  // kValueBuffers buffers in a ring, then a spare for each worker; the
  // guesses of the blocks in the ring's buffers.
  std::int32_t* const buffers_;
  std::array<Guess, kValueBuffers> ring_guesses_;
  const std::size_t buffer_size_;
  const std::int32_t m_;
  const ScanFn scan_;
  const bool strict_;
  const CountFn count_fn_;
  BlockRecords blocks_;
  BlockSignals signals_;
  OrderedCount count_;
  // The blocks a thread takes at once: about kFileBlock bytes of them.
  const std::size_t run_;
  std::array<Worker, kParserSlots> workers_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::uint32_t> in_flight_{0};
};

// Runs `job` on this thread and parsers - 1 more, each with a slot of its
// own, until no block is in flight, and joins them. This thread starts the
// others before it takes a block: started by a parser, a thread came later,
// as the parsers' first touches of fresh memory held up the mapping of its
// stack. One that cannot start leaves its blocks to the others.
void run_parsers(Job& job, std::size_t parsers, ThreadOwner& owner) {
  std::array<ThreadOwner::Id, kParserSlots> threads;
  threads.fill(ThreadOwner::kNone);
  std::size_t started = 1;
  for (std::size_t k = 1; k < parsers; ++k) {
    threads[k] = owner.start([&job, k, parsers] {
      job.fault_in_share(k, parsers);
      job.work(job.worker(k));
    });
    if (threads[k] == ThreadOwner::kNone) break;
    ++started;
  }
  // A thread that did not start leaves its share to the first writer.
  job.fault_in_share(0, started == parsers ? parsers : 1);
  job.work(job.worker(0));
  job.wait_until_settled(job.worker(0));
  for (const ThreadOwner::Id thread : threads) owner.join(thread);
}

// The job, or nothing without the memory for it: then this thread reads it
// all in order.
std::unique_ptr<Job> make_job(const FileValues& file, WindowStore& store,
                              std::size_t n, std::int32_t m,
                              const FileOptions& options) {
  try {
    return std::make_unique<Job>(file, store, n, m, options);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The count of the values after the blocks `counted`, read in order from
// where those end, if the n-th value is not among them and a block was left.
FileCount count_the_rest(const FileValues& file, WindowStore& store,
                         WindowState& state, const CountedBlocks& counted,
                         std::size_t n, std::int32_t m,
                         const FileOptions& options) {
  FileCount result;
  std::size_t filled = counted.values;
  result.end = filled == n ? counted.last_value_end : file.size;
  assert(store.base() + store.size() == filled);
  const BlockFile blocks{file.read_at, file.context, file.offset, file.size,
                         options.block_size};
  if (filled < n && counted.blocks < blocks.blocks()) {
    const std::int64_t from = counted.resume_at;
    ReadsAt source(file.read_at, file.context, from, options.buffer);
    IntReader in(source, options.scan, options.strict);
    filled = fill_and_count(in, store, state, filled, n, options.count, m,
                            options.progress, result.error);
    result.end = from + static_cast<std::int64_t>(in.consumed());
    if (result.error.kind != InputErrorKind::kNone) {
      // The reading in order started at `from`.
      result.error = moved_by(result.error,
                              static_cast<std::uint64_t>(from - file.offset));
      return result;
    }
  }
  result.values = filled;
  result.count = finish_count(state, options.count, store.data(), store.size(),
                              n - store.base(), m);
  return result;
}

// The store could not hold the window: the error, and the input left after
// the last value of the blocks taken in whole, as one thread leaves it after
// the last value it could store.
FileCount cannot_hold_after(const WindowStore& store,
                            const CountedBlocks& counted) {
  errno = counted.hold_error;
  const WindowStore::Asked asked = store.failed_room();
  FileCount result;
  result.error = cannot_hold(asked.values, asked.bytes);
  result.end = counted.last_value_end;
  return result;
}

}  // namespace

FileCount count_file_values(const FileValues& file, WindowStore& store,
                            std::size_t n, std::int32_t m, ThreadOwner& owner,
                            const FileOptions& options) {
  assert(options.parsers <= kParserSlots &&
         options.slots.size() / kParserSlots >=
             options.block_size + kSlotExtra &&
         options.block_values.size() / (kValueBuffers + kParserSlots) >=
             (options.block_size + kBlockMargin) / 2 + 1);
  const std::unique_ptr<Job> job = make_job(file, store, n, m, options);
  if (job == nullptr) {
    WindowState state;
    return count_the_rest(
        file, store, state,
        {.resume_at = file.offset, .last_value_end = file.offset}, n, m,
        options);
  }
  // The threads that wait for the count fault in the memory it is about to
  // write.
  store.open_ahead();
  run_parsers(*job, std::max<std::size_t>(options.parsers, 1), owner);
  store.close_ahead();
  const CountedBlocks counted = job->count().result();
  if (counted.hold_error != 0) return cannot_hold_after(store, counted);
  return count_the_rest(file, store, job->count().state(), counted, n, m,
                        options);
}

}  // namespace windowcount
