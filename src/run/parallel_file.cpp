// A regular file read, parsed and counted in blocks on several threads.
#include "run/parallel_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "count/speculative_count.h"
#include "count/window_count.h"
#include "read/block_parse.h"
#include "read/int_reader.h"
#include "run/fill.h"
#include "run/plan.h"
#include "run/workspace.h"
#include "sys/spin_wait.h"

namespace windowcount {
namespace {

// A block's `end` before it is known, and once the rest is read in order.
constexpr std::uint32_t kUnknown = 0;
constexpr std::uint32_t kInOrder = 0xFFFF'FFFF;

// What is known of a block, in order, for every thread.
struct BlockProgress {
  // 1 + the number of values before the next block (at most n): kUnknown
  // until its taker knows it, kInOrder if this block, or one before it, is
  // read in order. Published with release; the fields below are written
  // before it.
  std::atomic<std::uint32_t> end{kUnknown};
  std::int64_t next_start = 0;  // where the next block's text starts
  std::int64_t nth_end = -1;    // if it holds the n-th value: where it ends
};

// Everything kept of one block.
struct BlockRecord {
  BlockProgress progress;
  Guess guess;             // written by its parser
  std::size_t parsed = 0;  // under the count's lock: 1 + its values' end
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
      BlockRecord* const made =
          new (std::nothrow) BlockRecord[kFirstSegment << place.segment]();
      BlockRecord* const wanted = made != nullptr ? made : missing();
      if (segment.compare_exchange_strong(records, wanted,
                                          std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
        records = wanted;
      } else {
        delete[] made;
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

// A block's values as its taker counted its tokens, if it did.
struct Tokens {
  bool counted = false;  // the first index was not known when it looked
  std::size_t count = 0;
};

class Job {
 public:
  Job(const FileValues& file, std::int32_t* values, std::size_t n,
      std::int32_t m, const FileOptions& options)
      : file_(file),
        values_(values),
        n_(n),
        m_(m),
        block_size_(options.block_size),
        scan_(options.scan),
        count_(options.count),
        blocks_((static_cast<std::size_t>(file.size - file.offset) +
                 options.block_size - 1) /
                options.block_size),
        run_(std::max<std::size_t>(kFileBlock / options.block_size, 1)) {}

  // Takes runs of consecutive blocks in order, reading each block into
  // `slot`, until no more are needed. A thread that comes late finds none and
  // leaves at once. Within a run each block's first index is known from the
  // one before, done on this thread, so only a run's first block can wait for
  // another thread: with blocks far smaller than the usual, the wake-ups
  // follow the runs, not the blocks.
  void work(char* slot) {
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
        take_block(i, slot);
      }
      leave_flight();
    }
    leave_flight();
  }

  // Waits until no block is in flight, after this thread's work() returned:
  // no block is taken after that.
  void wait_until_settled() {
    std::uint32_t in_flight = in_flight_.load(std::memory_order_seq_cst);
    while (in_flight != 0) in_flight = wait_for_change(in_flight_, in_flight);
  }

  // Once every thread has stopped working: the blocks taken, in order.
  std::size_t taken() const {
    return std::min(next_.load(std::memory_order_relaxed), blocks_.size());
  }
  // Once every thread has stopped working: what is known of block i, or
  // nullptr if its record could not be had.
  const BlockProgress* block(std::size_t i) const {
    const BlockRecord* const record = blocks_.peek(i);
    return record != nullptr ? &record->progress : nullptr;
  }

  // Once every thread has stopped working: the count over the blocks parsed,
  // up to the first one that was not.
  WindowState& state() { return state_; }

 private:
  // After a stop, the blocks [i, last) of this thread's run are not taken:
  // whoever waits for one of them, and the caller, read from there in order.
  void leave_run_in_order(std::size_t i, std::size_t last) {
    for (; i < last; ++i) {
      BlockRecord* const record = blocks_.get(i);
      if (record == nullptr) continue;
      record->progress.end.store(kInOrder, std::memory_order_release);
      wake_one(record->progress.end);
    }
  }

  void leave_flight() {
    if (in_flight_.fetch_sub(1, std::memory_order_seq_cst) == 1) {
      wake_one(in_flight_);
    }
  }

  // Reads block i into `slot`, cuts its text, parses it straight into the
  // store once the index of its first value is known, and hands it to the
  // count; or, if it cannot, leaves the rest to the reading in order.
  void take_block(std::size_t i, char* slot) {
    BlockRecord* const record = blocks_.get(i);
    if (record == nullptr) {
      // No memory for its record: the rest is read in order from the first
      // block without one.
      stop_.store(1, std::memory_order_seq_cst);
      return;
    }
    BlockProgress& progress = record->progress;
    char* const data = slot + kChunkLead;
    const BlockBytes bytes = bytes_of(i);
    BlockText text{};
    if (!read_block(bytes, data) || !cut_text(i, bytes, data, text)) {
      leave_rest_in_order(progress);
      return;
    }
    progress.next_start = text.next_start;
    Tokens tokens;
    const std::uint32_t before = wait_for_first_index(i, text, tokens);
    if (before == kInOrder) {
      leave_rest_in_order(progress);
      return;
    }
    const std::size_t first = before - 1;
    if (first >= n_) {
      publish_end(progress, first);
      return;
    }
    parse_and_publish(i, *record, text, first, tokens);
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

  // 1 + the index of block i's first value, or kInOrder, from the block
  // before. If that is not known yet, counts this block's tokens first, so
  // that the next block need not wait for this one's parse, then waits.
  std::uint32_t wait_for_first_index(std::size_t i, const BlockText& text,
                                     Tokens& tokens) {
    if (i == 0) return 1;
    BlockRecord* const previous = blocks_.get(i - 1);
    if (previous == nullptr) return kInOrder;
    std::atomic<std::uint32_t>& end = previous->progress.end;
    const std::uint32_t before = end.load(std::memory_order_acquire);
    if (before != kUnknown) return before;
    tokens.counted = true;
    tokens.count = count_tokens(text.begin, text.end);
    return wait_for_change(end, kUnknown);
  }

  // Parses block i's values, the first at index `first`, into the store and
  // publishes where the next block's start (at once, if its tokens were
  // counted); the block with the n-th value stops the taking. A block that is
  // not plain white space and values leaves the rest to the reading in order.
  void parse_and_publish(std::size_t i, BlockRecord& record,
                         const BlockText& text, std::size_t first,
                         const Tokens& tokens) {
    BlockProgress& progress = record.progress;
    std::size_t limit = n_ - first;
    if (tokens.counted) {
      limit = std::min(limit, tokens.count);
      publish_end(progress, first + limit);
    }
    const char* pos = text.begin;
    bool plain = true;
    const std::size_t k =
        parse_block(scan_, pos, text.end, {values_ + first, limit}, plain);
    if (k == n_ - first) {
      progress.nth_end = text.start + (pos - text.begin);
      if (!tokens.counted) publish_end(progress, n_);
      stop_.store(1, std::memory_order_seq_cst);
      hand_to_count(i, record, first, n_);
      return;
    }
    // All of it read: the count of its tokens was right, and nothing but
    // white space is left (a lone sign would be a value too).
    if (!plain || !only_space(pos, text.end) ||
        (tokens.counted && k != tokens.count)) {
      leave_rest_in_order(progress);
      return;
    }
    if (!tokens.counted) publish_end(progress, first + k);
    hand_to_count(i, record, first, first + k);
  }

  static void publish_end(BlockProgress& progress,
                          std::size_t values_before_next) {
    progress.end.store(static_cast<std::uint32_t>(values_before_next + 1),
                       std::memory_order_release);
    wake_one(progress.end);
  }

  // This block and every one after it are read in order, once the job is
  // done.
  void leave_rest_in_order(BlockProgress& progress) {
    progress.end.store(kInOrder, std::memory_order_release);
    wake_one(progress.end);
    stop_.store(1, std::memory_order_seq_cst);
  }

  // Block i's values [first, end) are in the store: guesses its count, unless
  // the count starts there or guesses stopped paying, and lets the count
  // take it.
  void hand_to_count(std::size_t i, BlockRecord& record, std::size_t first,
                     std::size_t end) {
    if (i != 0 && guessing_.load(std::memory_order_relaxed) != 0) {
      guess_block(record.guess, count_, values_, first, end, m_);
    }
    count_parsed(record, end);
  }

  // Block i is parsed, its values ending at `end`. Whoever finds the next
  // block to count parsed and nobody counting counts it, and every one after
  // it that is parsed by then: the count goes on in order on whichever
  // thread is free.
  void count_parsed(BlockRecord& record, std::size_t end) {
    std::unique_lock<std::mutex> lock(count_mutex_);
    record.parsed = end + 1;
    if (counting_) return;
    counting_ = true;
    for (;;) {
      const BlockRecord* const next = blocks_.peek(counted_);
      if (next == nullptr || next->parsed == 0) break;
      const std::size_t to = next->parsed - 1;
      lock.unlock();
      if (!count_over_guess(state_, next->guess, count_, values_, to, m_)) {
        // They did not meet: the windows are long; guesses cost more than
        // they save.
        guessing_.store(0, std::memory_order_relaxed);
      }
      lock.lock();
      ++counted_;
    }
    counting_ = false;
  }

  const FileValues file_;
  std::int32_t* const values_;
  const std::size_t n_;
  const std::int32_t m_;
  const std::size_t block_size_;
  const ScanFn scan_;
  const CountFn count_;
  BlockRecords blocks_;
  // The blocks a thread takes at once: about kFileBlock bytes of them.
  const std::size_t run_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::uint32_t> stop_{0};
  std::atomic<std::uint32_t> in_flight_{0};
  std::atomic<std::uint32_t> guessing_{1};
  std::mutex count_mutex_;
  std::size_t counted_ = 0;  // under count_mutex_: blocks counted
  bool counting_ = false;    // under count_mutex_
  WindowState state_;        // the count's, by whoever is counting
};

// Runs `job` on this thread and parsers - 1 more, each with a slot of its
// own, until no block is in flight. This thread starts the others before it
// takes a block: started by a parser, a thread came later, as the parsers'
// first touches of fresh memory held up the mapping of its stack. On Linux
// none is joined: this thread waits for the blocks taken, not for the
// threads, and a thread that comes late ends with the process. Windows may
// fault in a thread that starts as the process ends, so they are joined
// there. One that cannot start leaves its blocks to the others.
void run_parsers(const std::shared_ptr<Job>& job, std::size_t parsers,
                 std::span<char> slots) {
  const std::size_t slot_size = slots.size() / kParserSlots;
  std::vector<std::thread> threads;
  try {
    threads.reserve(parsers);
  } catch (const std::bad_alloc&) {
    parsers = 1;
  }
  struct JoinAll {
    std::vector<std::thread>& threads;
    ~JoinAll() {
      for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
      }
    }
  } join_all{threads};
  for (std::size_t k = 1; k < parsers; ++k) {
    try {
      threads.emplace_back(
          [job, slot = slots.data() + k * slot_size] { job->work(slot); });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
#if !defined(_WIN32)
    threads.back().detach();
#endif
  }
  job->work(slots.data());
  job->wait_until_settled();
}

}  // namespace

FileCount count_file_values(const FileValues& file, ValueStore& store,
                            std::size_t n, std::int32_t m,
                            const FileOptions& options) {
  FileCount result;
  // Each token takes a byte and a separator: the blocks fill no more values
  // than that.
  const auto most =
      std::min(n, static_cast<std::size_t>(file.size - file.offset) / 2 + 1);
  if (!store.make_room(most)) {
    result.error = cannot_hold(n);
    return result;
  }
  assert(options.parsers <= kParserSlots &&
         options.slots.size() / kParserSlots >=
             options.block_size + kSlotExtra);
  // Threads that come late may still look at the job after this returns:
  // they share it. Without the memory for it, this thread reads it all in
  // order.
  std::shared_ptr<Job> job;
  try {
    job = std::make_shared<Job>(file, store.data(), n, m, options);
  } catch (const std::bad_alloc&) {
  }
  if (job != nullptr) {
    run_parsers(job, std::max<std::size_t>(options.parsers, 1), options.slots);
  }

  // The blocks taken, in order: up to the one that holds the n-th value, the
  // first one to be read in order, or the end of the file.
  const std::size_t taken = job != nullptr ? job->taken() : 1;
  std::size_t filled = 0;
  result.end = file.size;
  std::size_t i = 0;
  for (; job != nullptr && i < taken; ++i) {
    const BlockProgress* const block = job->block(i);
    if (block == nullptr) break;
    const std::uint32_t end = block->end.load(std::memory_order_relaxed);
    if (end == kUnknown || end == kInOrder) break;
    filled = end - 1;
    if (filled >= n) {
      result.end = block->nth_end;
      break;
    }
  }
  if (i < taken && filled < n) {
    // Read the rest in order, from where block i starts.
    const std::int64_t from =
        i == 0 ? file.offset : job->block(i - 1)->next_start;
    ReadsAt source(file.read_at, file.context, from, options.buffer);
    IntReader in(source, options.scan, options.strict);
    filled = fill(in, store, filled, n, kFillBlock, result.error,
                  [](std::size_t) {});
    result.end = from + static_cast<std::int64_t>(in.consumed());
    if (result.error.kind != InputErrorKind::kNone) {
      // The reading in order started at `from`.
      result.error = moved_by(result.error,
                              static_cast<std::uint64_t>(from - file.offset));
      return result;
    }
  }
  result.values = filled;
  WindowState fresh;
  result.count = finish_count(job != nullptr ? job->state() : fresh,
                              options.count, store.data(), filled, n, m);
  return result;
}

}  // namespace windowcount
