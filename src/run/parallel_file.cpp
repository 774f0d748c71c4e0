// A regular file read, parsed and counted in blocks on several threads.
#include "run/parallel_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <span>

#include "count/block_guess.h"
#include "count/window_count.h"
#include "count/window_store.h"
#include "read/block_parse.h"
#include "read/digits.h"
#include "read/int_reader.h"
#include "run/fill.h"
#include "run/plan.h"
#include "run/workspace.h"
#include "sys/spin_wait.h"
#include "sys/thread_owner.h"

namespace windowcount {
namespace {

// A block's `settled`.
constexpr std::uint32_t kParsed = 1;
constexpr std::uint32_t kNotParsed = 2;
// The blocks counted once the count has stopped for good.
constexpr std::uint32_t kAllCounted = 0xFFFF'FFFF;

// Where the count finds a block's values: in a buffer, the first at index
// `first`, with the guess made for them. A block parsed in a ring buffer
// gets its `first` from the count, which takes the blocks in order.
struct ParsedBlock {
  const std::int32_t* values = nullptr;
  const Guess* guess = nullptr;
  std::size_t first = 0;
  std::size_t size = 0;
  // Where its last value ends in the file.
  std::int64_t last_end = 0;
};

// Everything kept of one block. A block may be done twice, by its taker and
// by a thread that does it again when the taker is late: both find the same,
// and what either publishes first stands.
struct BlockRecord {
  // Where the next block's text starts, once a doer has cut this block's.
  std::atomic<std::int64_t> next_start{0};
  // Set once, under the count's lock, by whichever doer finishes first.
  ParsedBlock parsed;
  bool is_parsed = false;
  // Once the block needs no one: kParsed, or kNotParsed if it is read in
  // order or lies past the n-th value.
  std::atomic<std::uint32_t> settled{0};
  // Nonzero once a thread has set out to do the block again.
  std::atomic<std::uint32_t> redone{0};
  // Nonzero once its taker no longer writes into its buffer.
  std::atomic<std::uint32_t> taker_done{0};
};

// The blocks' records, made in segments as the blocks are taken, so that
// they grow with the blocks read and not with the file: segment k holds
// kFirstSegment << k records. A segment whose memory cannot be had stays
// missing for every thread, and its blocks, and those after them, are read
// in order.
class BlockRecords {
 public:
  // Makes the first segments on this thread, before the parsers start: the
  // first memory a thread asks for costs it a heap of its own.
  explicit BlockRecords(std::size_t count) : count_(count) {
    for (std::size_t i = 0; i < std::min(count, kMadeFirst);
         i += kFirstSegment << place_of(i).segment) {
      get(i);
    }
  }
  BlockRecords(const BlockRecords&) = delete;
  BlockRecords& operator=(const BlockRecords&) = delete;
  ~BlockRecords() {
    for (std::atomic<BlockRecord*>& segment : segments_) {
      BlockRecord* const records = segment.load(std::memory_order_relaxed);
      if (records != missing()) delete[] records;
    }
  }

  std::size_t size() const { return count_; }

  // Block i's record, its segment made if it is not yet; nullptr if that
  // memory cannot be had.
  BlockRecord* get(std::size_t i) {
    const Place place = place_of(i);
    if (place.segment >= kSegments) return nullptr;
    std::atomic<BlockRecord*>& segment = segments_[place.segment];
    BlockRecord* records = segment.load(std::memory_order_acquire);
    if (records == nullptr) {
      // One thread makes it while the others wait: made side by side, the
      // large segments would all be cleared and all but one thrown away.
      const std::lock_guard<std::mutex> lock(making_);
      records = segment.load(std::memory_order_acquire);
      if (records == nullptr) {
        records =
            new (std::nothrow) BlockRecord[kFirstSegment << place.segment]();
        if (records == nullptr) records = missing();
        segment.store(records, std::memory_order_release);
      }
    }
    return records == missing() ? nullptr : records + place.offset;
  }

  // Block i's record if its segment is made, otherwise nullptr.
  const BlockRecord* peek(std::size_t i) const {
    const Place place = place_of(i);
    if (place.segment >= kSegments) return nullptr;
    BlockRecord* const records =
        segments_[place.segment].load(std::memory_order_acquire);
    return records == nullptr || records == missing() ? nullptr
                                                      : records + place.offset;
  }

 private:
  static constexpr std::size_t kFirstSegment = 16;
  // The records made up front: the first four segments.
  static constexpr std::size_t kMadeFirst = kFirstSegment * 15;
  // Enough for kMostBlocks and more.
  static constexpr std::size_t kSegments = 13;
  static_assert(kFirstSegment * ((std::size_t{1} << kSegments) - 1) >=
                kMostBlocks);

  struct Place {
    std::size_t segment;
    std::size_t offset;
  };
  static Place place_of(std::size_t i) {
    const auto segment =
        static_cast<std::size_t>(std::bit_width(i / kFirstSegment + 1) - 1);
    return {segment, i - kFirstSegment * ((std::size_t{1} << segment) - 1)};
  }

  // Marks a segment that could not be made.
  static BlockRecord* missing() {
    static BlockRecord marker;
    return &marker;
  }

  const std::size_t count_;
  std::array<std::atomic<BlockRecord*>, kSegments> segments_{};
  std::mutex making_;
};

// Where a block's bytes lie in the file.
struct BlockBytes {
  std::int64_t base;         // its nominal start, where its read starts
  std::int64_t nominal_end;  // the next block's nominal start
  std::int64_t read_end;     // the end of its margin, where its read ends
};

// A block's text, cut at white space and ended with the sentinel.
struct BlockText {
  const char* begin;
  const char* end;          // where the sentinel stands
  std::int64_t start;       // the offset of `begin` in the file
  std::int64_t next_start;  // the offset of the next block's text
};

// What a thread works with: the slot it reads a block's text into, and a
// buffer and a guess of its own for the blocks it does again.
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
      : file_(file),
        store_(store),
        buffers_(options.block_values.data()),
        buffer_size_(options.block_values.size() /
                     (kValueBuffers + kParserSlots)),
        n_(n),
        m_(m),
        block_size_(options.block_size),
        scan_(options.scan),
        strict_(options.strict),
        count_(options.count),
        progress_(options.progress),
        blocks_((static_cast<std::size_t>(file.size - file.offset) +
                 options.block_size - 1) /
                options.block_size),
        run_(std::max<std::size_t>(kFileBlock / options.block_size, 1)) {
    const std::size_t slot_size = options.slots.size() / kParserSlots;
    for (std::size_t k = 0; k < kParserSlots; ++k) {
      workers_[k].slot = options.slots.data() + k * slot_size;
      workers_[k].spare = buffers_ + (kValueBuffers + k) * buffer_size_;
    }
  }

  // Thread k's (k < kParserSlots) slot and buffers.
  Worker& worker(std::size_t k) { return workers_[k]; }

  // Takes runs of consecutive blocks in order until no more are needed. A
  // thread that comes late finds none and leaves at once. Blocks far smaller
  // than the usual are taken about kFileBlock bytes at a time, so that the
  // threads' turns and wake-ups follow the runs, not the blocks.
  void work(Worker& worker) {
    for (;;) {
      // In flight before it looks at `stop_`, so that once the caller of
      // wait_until_settled() has seen no block in flight after a stop, no
      // thread takes another.
      in_flight_.fetch_add(1, std::memory_order_seq_cst);
      if (stop_.load(std::memory_order_seq_cst) != 0) break;
      const std::size_t first =
          next_.fetch_add(run_, std::memory_order_relaxed);
      if (first >= blocks_.size()) break;
      const std::size_t last = std::min(first + run_, blocks_.size());
      for (std::size_t i = first; i < last; ++i) {
        if (i != first && stop_.load(std::memory_order_seq_cst) != 0) {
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
      const std::uint32_t seen = events_.load(std::memory_order_acquire);
      if (in_flight_.load(std::memory_order_seq_cst) == 0) return;
      if (!redo_next(worker) && !store_.fault_in_ahead()) {
        wait_for_change(events_, seen);
      }
    }
  }

  std::size_t blocks() const { return blocks_.size(); }

  // Once every thread has stopped working: the blocks counted, in order,
  // the values in them, and where the last of those ends in the file (where
  // the values start if there is none).
  std::size_t counted() const { return counted_; }
  std::size_t counted_values() const { return counted_values_; }
  std::int64_t last_value_end() const {
    return counted_ == 0 ? file_.offset
                         : blocks_.peek(counted_ - 1)->parsed.last_end;
  }
  // Once every thread has stopped working: block i's record, or nullptr if
  // it could not be had.
  const BlockRecord* block(std::size_t i) const { return blocks_.peek(i); }

  // Once every thread has stopped working: the count over the blocks parsed,
  // up to the first one that was not, whose values `store` holds.
  WindowState& state() { return state_; }

  // Once every thread has stopped working: 0, or the errno of the store's
  // memory that could not be had, and the count stopped.
  int hold_error() const { return hold_error_; }

 private:
  // After a stop, the blocks [i, last) of this thread's run are not taken:
  // whoever waits for one of them, and the caller, read from there in order,
  // and none of them holds a ring buffer.
  void leave_run_in_order(std::size_t i, std::size_t last) {
    for (; i < last; ++i) {
      BlockRecord* const record = blocks_.get(i);
      if (record == nullptr) continue;
      record->settled.store(kNotParsed, std::memory_order_release);
      record->taker_done.store(1, std::memory_order_release);
    }
    signal_event();
  }

  // Something that waiters look for has changed: a block left the flight,
  // was counted or let go of its buffer.
  void signal_event() {
    events_.fetch_add(1, std::memory_order_release);
    wake_all(events_);
  }

  void leave_flight() {
    in_flight_.fetch_sub(1, std::memory_order_seq_cst);
    signal_event();
  }

  // Does again the next block to count if its taker is late with it: if it
  // is taken, neither parsed nor settled otherwise, and not being done again,
  // and this thread's spare buffer is free. Returns whether it did.
  bool redo_next(Worker& worker) {
    const std::uint32_t counted =
        counted_blocks_.load(std::memory_order_acquire);
    if (counted == kAllCounted) return false;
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

  // Does block i: reads it into the worker's slot, cuts its text, parses it
  // into a buffer and hands it to the count; or, if it cannot, leaves the
  // rest to the reading in order. Its taker parses into the ring of buffers; a
  // thread that does it again, into its spare.
  void do_block(std::size_t i, Worker& worker, bool taker) {
    BlockRecord* const record = blocks_.get(i);
    if (record == nullptr) {
      // No memory for its record: the rest is read in order from the first
      // block without one.
      stop_.store(1, std::memory_order_seq_cst);
      return;
    }
    // The taker lets go of its ring buffer when it leaves, whichever way.
    struct LetGo {
      Job& job;
      BlockRecord& record;
      bool taker;
      ~LetGo() {
        if (!taker) return;
        record.taker_done.store(1, std::memory_order_release);
        job.signal_event();
      }
    } let_go{*this, *record, taker};
    // A taker waits for its buffer first: meanwhile it may do another block
    // again in its slot.
    std::int32_t* buffer = taker ? wait_for_buffer(i, worker) : worker.spare;
    if (buffer == nullptr) {
      leave_rest_in_order(*record);
      return;
    }
    char* const data = worker.slot + kChunkLead;
    const BlockBytes bytes = bytes_of(i);
    BlockText text{};
    if (!read_block(bytes, data) || !cut_text(i, bytes, data, text)) {
      leave_rest_in_order(*record);
      return;
    }
    record->next_start.store(text.next_start, std::memory_order_relaxed);
    Guess& guess =
        taker ? ring_guesses_[i % kValueBuffers] : worker.spare_guess;
    parse_whole(i, *record, text, {buffer, &guess}, worker, taker);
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
      const std::uint32_t seen = events_.load(std::memory_order_acquire);
      const std::uint32_t counted =
          counted_blocks_.load(std::memory_order_acquire);
      if (counted == kAllCounted || count_stopped(counted)) return nullptr;
      if (counted + kValueBuffers > i &&
          before->taker_done.load(std::memory_order_acquire) != 0) {
        return buffer;
      }
      if (!redo_next(worker) && !store_.fault_in_ahead()) {
        wait_for_change(events_, seen);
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
    if (next == nullptr) return stop_.load(std::memory_order_seq_cst) != 0;
    return next->settled.load(std::memory_order_acquire) == kNotParsed;
  }

  BlockBytes bytes_of(std::size_t i) const {
    const std::int64_t base =
        file_.offset + static_cast<std::int64_t>(i * block_size_);
    const std::int64_t nominal_end =
        std::min(file_.size, base + static_cast<std::int64_t>(block_size_));
    const std::int64_t read_end = std::min(
        file_.size, nominal_end + static_cast<std::int64_t>(kBlockMargin));
    return {base, nominal_end, read_end};
  }

  // Reads the block's bytes to the end of its margin into `data`. Returns
  // false on a failed read, or a file that shrank: reading in order tells.
  bool read_block(const BlockBytes& bytes, char* data) const {
    const auto length = static_cast<std::size_t>(bytes.read_end - bytes.base);
    for (std::size_t got = 0; got < length;) {
      const std::ptrdiff_t read = file_.read_at(
          file_.context, bytes.base + static_cast<std::int64_t>(got),
          data + got, length - got);
      if (read <= 0) return false;
      got += static_cast<std::size_t>(read);
    }
    return true;
  }

  // Cuts block i's text out of its bytes at `data`: it runs from the first
  // white space at or after the nominal start to the one at or after the
  // nominal end, that one included, and is ended with the sentinel. Returns
  // false if either is not within the margin.
  bool cut_text(std::size_t i, const BlockBytes& bytes, char* data,
                BlockText& text) const {
    const std::int64_t start =
        i == 0
            ? bytes.base
            : space_at_or_after(
                  data, bytes.base, bytes.base,
                  std::min(file_.size, bytes.base + static_cast<std::int64_t>(
                                                        kBlockMargin)));
    const std::int64_t end =
        i + 1 == blocks_.size()
            ? file_.size
            : space_at_or_after(data, bytes.base, bytes.nominal_end,
                                bytes.read_end);
    if (start < 0 || end < 0) return false;
    text.begin = data + (start - bytes.base);
    text.end = end_text(data + (end - bytes.base), end == file_.size);
    text.start = start;
    text.next_start = end;
    return true;
  }

  // The offset of the first white space in [from, to) of the file, whose
  // bytes from `base` are at `data`; or, if there is none, the end of the
  // file if the search reached it, otherwise -1.
  std::int64_t space_at_or_after(const char* data, std::int64_t base,
                                 std::int64_t from, std::int64_t to) const {
    const char* const space =
        find_space(data + (from - base), data + (to - base));
    if (space != nullptr) return base + (space - data);
    return to == file_.size ? file_.size : -1;
  }

  // Where a block's values and guess go.
  struct Output {
    std::int32_t* values;
    Guess* guess;
  };

  // Parses all of block i's values into `out`, the index of the first not
  // yet known: the count, taking the blocks in order, knows it. So no block
  // waits for the one before it. A block that is not plain white space and
  // values leaves the rest to the reading in order, and so does the one
  // that holds the n-th value with more after it: the count tells which.
  void parse_whole(std::size_t i, BlockRecord& record, const BlockText& text,
                   const Output& out, Worker& worker, bool taker) {
    const char* pos = text.begin;
    bool plain = true;
    // A block's text holds buffer_size_ tokens at most.
    const std::size_t k = parse_block(scan_, strict_, pos, text.end,
                                      {out.values, buffer_size_}, plain);
    if (!plain || !only_space(pos, text.end)) {
      leave_rest_in_order(record);
      return;
    }
    const char* last = text.end;
    while (last != text.begin && is_space(last[-1])) --last;
    hand_to_count(i, record, out,
                  {.size = k, .last_end = text.start + (last - text.begin)},
                  worker, taker);
  }

  // This block and every one after it are read in order, once the job is
  // done, unless the block's other doer parsed it.
  void leave_rest_in_order(BlockRecord& record) {
    record.settled.store(kNotParsed, std::memory_order_release);
    stop_.store(1, std::memory_order_seq_cst);
    signal_event();
  }

  // Block i's values are parsed into out.values: guesses their count into
  // out.guess, unless the count starts there or guesses stopped paying, and
  // lets the count take them in.
  void hand_to_count(std::size_t i, BlockRecord& record, const Output& out,
                     ParsedBlock parsed, Worker& worker, bool taker) {
    out.guess->checkpoints = 0;
    if (i != 0 && guessing_.load(std::memory_order_relaxed) != 0) {
      guess_block(*out.guess, count_, out.values, parsed.size, m_);
    }
    parsed.values = out.values;
    parsed.guess = out.guess;
    if (count_parsed(record, parsed) && !taker) worker.spare_block = i;
  }

  // A block is parsed: the first of its doers to get here sets where its
  // values are (and returns true). Whoever finds the next block to count
  // parsed and nobody counting counts it, and every one after it that is
  // parsed by then: the count goes on in order on whichever thread is free,
  // and frees each block's buffer once it has taken the block in.
  bool count_parsed(BlockRecord& record, const ParsedBlock& parsed) {
    std::unique_lock<std::mutex> lock(count_mutex_);
    if (record.is_parsed) return false;
    record.is_parsed = true;
    record.parsed = parsed;
    record.settled.store(kParsed, std::memory_order_release);
    if (counting_) return true;
    counting_ = true;
    while (hold_error_ == 0 && counted_values_ < n_) {
      BlockRecord* const next = blocks_.get(counted_);
      if (next == nullptr || !next->is_parsed) break;
      next->parsed.first = counted_values_;
      if (counted_values_ + next->parsed.size > n_) {
        // It holds the n-th value and more after it: the count stops before
        // it, and the rest is read in order from its start.
        stop_count();
        break;
      }
      const ParsedBlock block = next->parsed;
      lock.unlock();
      const Taken taken =
          take_in_block(state_, store_, *block.guess, count_, block.values,
                        block.size, block.first, m_);
      // The windows are long: guesses cost more than they save.
      if (taken == Taken::kPastGuess) {
        guessing_.store(0, std::memory_order_relaxed);
      }
      const int error = taken == Taken::kCannotHold ? errno : 0;
      lock.lock();
      if (error != 0) {
        hold_error_ = error;
        stop_count();
        break;
      }
      ++counted_;
      counted_values_ = block.first + block.size;
      note_values_in(progress_, counted_values_);
      if (counted_values_ == n_) {
        stop_count();
        break;
      }
      counted_blocks_.store(static_cast<std::uint32_t>(counted_),
                            std::memory_order_release);
      signal_event();
    }
    counting_ = false;
    return true;
  }

  // Under count_mutex_: the count takes in no more blocks, and no block
  // waits for a buffer.
  void stop_count() {
    stop_.store(1, std::memory_order_seq_cst);
    counted_blocks_.store(kAllCounted, std::memory_order_release);
    signal_event();
  }

  const FileValues file_;
  WindowStore& store_;  // the count's, by whoever is counting
  // kValueBuffers buffers in a ring, then a spare for each worker; the
  // guesses of the blocks in the ring's buffers.
  std::int32_t* const buffers_;
  std::array<Guess, kValueBuffers> ring_guesses_;
  const std::size_t buffer_size_;
  const std::size_t n_;
  const std::int32_t m_;
  const std::size_t block_size_;
  const ScanFn scan_;
  const bool strict_;
  const CountFn count_;
  Progress* const progress_;
  BlockRecords blocks_;
  // The blocks a thread takes at once: about kFileBlock bytes of them.
  const std::size_t run_;
  std::array<Worker, kParserSlots> workers_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::uint32_t> stop_{0};
  std::atomic<std::uint32_t> in_flight_{0};
  std::atomic<std::uint32_t> guessing_{1};
  // Changes with every event that a waiter may look for.
  std::atomic<std::uint32_t> events_{0};
  std::mutex count_mutex_;
  std::size_t counted_ = 0;         // under count_mutex_: blocks counted
  std::size_t counted_values_ = 0;  // under count_mutex_: values in them
  bool counting_ = false;           // under count_mutex_
  int hold_error_ = 0;              // under count_mutex_
  // counted_, for the threads that look for buffers; kAllCounted once the
  // count has stopped.
  std::atomic<std::uint32_t> counted_blocks_{0};
  WindowState state_;  // the count's, by whoever is counting
};

// Runs `job` on this thread and parsers - 1 more, each with a slot of its
// own, until no block is in flight, and joins them. This thread starts the
// others before it takes a block: started by a parser, a thread came later,
// as the parsers' first touches of fresh memory held up the mapping of its
// stack. One that cannot start leaves its blocks to the others.
void run_parsers(Job& job, std::size_t parsers, ThreadOwner& owner) {
  std::array<ThreadOwner::Id, kParserSlots> threads;
  threads.fill(ThreadOwner::kNone);
  for (std::size_t k = 1; k < parsers; ++k) {
    threads[k] = owner.start([&job, k] { job.work(job.worker(k)); });
    if (threads[k] == ThreadOwner::kNone) break;
  }
  job.work(job.worker(0));
  job.wait_until_settled(job.worker(0));
  for (const ThreadOwner::Id thread : threads) owner.join(thread);
}

}  // namespace

FileCount count_file_values(const FileValues& file, WindowStore& store,
                            std::size_t n, std::int32_t m, ThreadOwner& owner,
                            const FileOptions& options) {
  FileCount result;
  assert(options.parsers <= kParserSlots &&
         options.slots.size() / kParserSlots >=
             options.block_size + kSlotExtra &&
         options.block_values.size() / (kValueBuffers + kParserSlots) >=
             (options.block_size + kBlockMargin) / 2 + 1);
  // Without the memory for the job, this thread reads it all in order.
  std::unique_ptr<Job> job;
  try {
    job = std::make_unique<Job>(file, store, n, m, options);
  } catch (const std::bad_alloc&) {
  }
  if (job != nullptr) {
    // The threads that wait for the count fault in the memory it is about to
    // write.
    store.open_ahead();
    run_parsers(*job, std::max<std::size_t>(options.parsers, 1), owner);
    store.close_ahead();
    if (job->hold_error() != 0) {
      errno = job->hold_error();
      const WindowStore::Asked asked = store.failed_room();
      result.error = cannot_hold(asked.values, asked.bytes);
      // Left after the last value of the blocks taken in whole, as one
      // thread leaves it after the last value it could store.
      result.end = job->last_value_end();
      return result;
    }
  }

  // The blocks counted, in order: up to the one that holds the n-th value, or
  // to the first one to be read in order, or the end of the file.
  const std::size_t i = job != nullptr ? job->counted() : 0;
  std::size_t filled = job != nullptr ? job->counted_values() : 0;
  result.end = filled == n ? job->last_value_end() : file.size;
  WindowState fresh;
  WindowState& state = job != nullptr ? job->state() : fresh;
  assert(store.base() + store.size() == filled);
  if (filled < n && (job == nullptr || i < job->blocks())) {
    // Read the rest in order, from where block i starts.
    const std::int64_t from =
        i == 0 ? file.offset
               : job->block(i - 1)->next_start.load(std::memory_order_relaxed);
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

}  // namespace windowcount
