#include "run/parallel_file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "count/window_count.h"
#include "read/digits.h"
#include "read/int_reader.h"
#include "run/count_thread.h"
#include "run/spin_wait.h"
#include "run/workspace.h"

namespace windowcount {
namespace {

constexpr std::size_t kMargin = kBlockMargin;

// Values the in-order reading fills between two publications to the count.
constexpr std::size_t kPublishBlock = 4096;

// A block's `end` before it is known, and once the rest is read in order.
constexpr std::uint32_t kUnknown = 0;
constexpr std::uint32_t kInOrder = 0xFFFF'FFFF;


// The number of runs of digits in [p, end), 8 bytes at a time.
std::size_t count_tokens(const char* p, const char* end) {
  constexpr std::uint64_t kTops = 0x8080'8080'8080'8080;
  std::size_t tokens = 0;
  std::uint64_t before = 0;  // the top bit of the byte before, if a digit
  for (; end - p >= 8; p += 8) {
    const std::uint64_t word = load_le64(p);
    // As in the reader: a byte is a digit if, less '0', it is at most 9.
    const std::uint64_t values = word ^ 0x3030'3030'3030'3030;
    const std::uint64_t digits =
        ~((values + 0x7676'7676'7676'7676) | values) & kTops;
    const std::uint64_t starts = digits & ~(digits << 8 | before);
    tokens += static_cast<std::size_t>(std::popcount(starts));
    before = digits >> 56;
  }
  bool in_digits = before != 0;
  for (; p != end; ++p) {
    const bool digit = *p >= '0' && *p <= '9';
    tokens += digit && !in_digits ? 1 : 0;
    in_digits = digit;
  }
  return tokens;
}

struct Block {
  // 1 + the number of values before the next block (at most n): kUnknown
  // until its taker knows it, kInOrder if this block, or one before it, is
  // read in order. Published with release; the fields below are written
  // before it.
  std::atomic<std::uint32_t> end{kUnknown};
  std::int64_t next_start = 0;  // where the next block's text starts
  std::int64_t nth_end = -1;    // if it holds the n-th value: where it ends
};

class Job {
 public:
  Job(const FileValues& file, std::int32_t* values, std::size_t n,
      std::size_t block_size, ScanFn scan, CountThread& counter)
      : file_(file),
        values_(values),
        n_(n),
        block_size_(block_size),
        scan_(scan),
        counter_(counter),
        blocks_((static_cast<std::size_t>(file.size - file.offset) +
                 block_size - 1) /
                block_size),
        parsed_(blocks_.size(), 0) {}

  // Takes blocks in order, reading each into `slot`, until no more are
  // needed. A thread that comes late finds none and leaves at once.
  void work(char* slot) {
    for (;;) {
      // In flight before it looks at `stop_`, so that once the caller of
      // wait_until_settled() has seen no block in flight after a stop, no
      // thread takes another.
      in_flight_.fetch_add(1, std::memory_order_seq_cst);
      if (stop_.load(std::memory_order_seq_cst) != 0) break;
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= blocks_.size()) break;
      take(i, slot);
      land();
    }
    land();
  }

  // Waits until no block is in flight, after this thread's work() returned:
  // no block is taken after that.
  void wait_until_settled() {
    std::uint32_t in_flight = in_flight_.load(std::memory_order_seq_cst);
    while (in_flight != 0) in_flight = wait_for_change(in_flight_, in_flight);
  }

  // The count's thread, started by the thread that starts the parsers: it
  // says when it has tried.
  void count_thread_tried() {
    count_tried_.store(1, std::memory_order_release);
    wake_one(count_tried_);
  }
  void wait_for_count_thread() {
    if (count_tried_.load(std::memory_order_acquire) == 0) {
      wait_for_change(count_tried_, 0);
    }
  }

  // Once every thread has stopped working: the blocks taken, in order.
  std::size_t taken() const {
    return std::min(next_.load(std::memory_order_relaxed), blocks_.size());
  }
  const Block& block(std::size_t i) const { return blocks_[i]; }

 private:
  // The first white space in [from, to) of the file, whose bytes from `base`
  // are at `data`; or, if there is none, the end of the file if the search
  // reached it, otherwise -1.
  std::int64_t split(const char* data, std::int64_t base, std::int64_t from,
                     std::int64_t to) const {
    for (std::int64_t at = from; at < to; ++at) {
      if (is_space(data[at - base])) return at;
    }
    return to == file_.size ? file_.size : -1;
  }

  void in_order(std::size_t i) {
    blocks_[i].end.store(kInOrder, std::memory_order_release);
    wake_one(blocks_[i].end);
    stop_.store(1, std::memory_order_seq_cst);
  }

  void land() {
    if (in_flight_.fetch_sub(1, std::memory_order_seq_cst) == 1) {
      wake_one(in_flight_);
    }
  }

  void publish_end(std::size_t i, std::size_t values_before_next) {
    blocks_[i].end.store(static_cast<std::uint32_t>(values_before_next + 1),
                         std::memory_order_release);
    wake_one(blocks_[i].end);
  }

  // Block i is parsed: the count may take every value up to the first block
  // not yet parsed.
  void parsed(std::size_t i, std::size_t values_before_next) {
    const std::lock_guard<std::mutex> lock(frontier_mutex_);
    parsed_[i] = values_before_next + 1;
    std::size_t frontier = published_;
    while (frontier_ < parsed_.size() && parsed_[frontier_] != 0) {
      frontier = parsed_[frontier_] - 1;
      ++frontier_;
    }
    if (frontier > published_) {
      published_ = frontier;
      counter_.publish(frontier);
    }
  }

  void take(std::size_t i, char* slot) {
    Block& block = blocks_[i];
    const std::int64_t base =
        file_.offset + static_cast<std::int64_t>(i * block_size_);
    const std::int64_t nominal_end =
        std::min(file_.size, base + static_cast<std::int64_t>(block_size_));
    const std::int64_t read_end =
        std::min(file_.size, nominal_end + static_cast<std::int64_t>(kMargin));
    char* const data = slot + kChunkLead;
    const auto length = static_cast<std::size_t>(read_end - base);
    for (std::size_t got = 0; got < length;) {
      const std::ptrdiff_t read =
          file_.read_at(file_.context, base + static_cast<std::int64_t>(got),
                        data + got, length - got);
      if (read <= 0) {
        // A failed read, or a file that shrank: reading in order tells.
        in_order(i);
        return;
      }
      got += static_cast<std::size_t>(read);
    }

    // The text runs from the first white space at or after the nominal start
    // to the one at or after the nominal end, that one included.
    const std::int64_t start =
        i == 0 ? base
               : split(data, base, base,
                       std::min(file_.size,
                                base + static_cast<std::int64_t>(kMargin)));
    const std::int64_t end = i + 1 == blocks_.size()
                                 ? file_.size
                                 : split(data, base, nominal_end, read_end);
    if (start < 0 || end < 0) {
      in_order(i);
      return;
    }
    block.next_start = end;
    char* const text = data + (start - base);
    char* const text_end = data + (end - base) + 1;
    if (end == file_.size) text_end[-1] = ' ';  // as if white space ended it
    *text_end = '\0';                           // the scans' sentinel

    std::uint32_t before =
        i == 0 ? 1 : blocks_[i - 1].end.load(std::memory_order_acquire);
    std::size_t tokens = 0;
    const bool counted_first = before == kUnknown;
    if (counted_first) {
      // The first index is not known yet: count the tokens, so that the
      // next block need not wait for this one's parse.
      tokens = count_tokens(text, text_end);
      before = wait_for_change(blocks_[i - 1].end, kUnknown);
    }
    if (before == kInOrder) {
      in_order(i);
      return;
    }
    const std::size_t first = before - 1;
    if (first >= n_) {
      publish_end(i, first);
      return;
    }
    std::size_t limit = n_ - first;
    if (counted_first) {
      limit = std::min(limit, tokens);
      publish_end(i, first + limit);
    }
    const char* pos = text;
    const std::size_t k = scan_(pos, text_end, {values_ + first, limit});
    if (k == n_ - first) {
      block.nth_end = start + (pos - text);
      if (!counted_first) publish_end(i, n_);
      stop_.store(1, std::memory_order_seq_cst);
      parsed(i, n_);
      return;
    }
    while (is_space(*pos)) ++pos;
    if (pos != text_end || (counted_first && k != tokens)) {
      in_order(i);
      return;
    }
    if (!counted_first) publish_end(i, first + k);
    parsed(i, first + k);
  }

  const FileValues file_;
  std::int32_t* const values_;
  const std::size_t n_;
  const std::size_t block_size_;
  const ScanFn scan_;
  CountThread& counter_;
  std::vector<Block> blocks_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::uint32_t> stop_{0};
  std::atomic<std::uint32_t> in_flight_{0};
  std::atomic<std::uint32_t> count_tried_{0};
  std::mutex frontier_mutex_;
  std::vector<std::size_t> parsed_;  // under frontier_mutex_, as `end`
  std::size_t frontier_ = 0;         // under frontier_mutex_: blocks counted
  std::size_t published_ = 0;        // under frontier_mutex_
};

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
  CountThread counter(store.data(), m, options.count);
  // Threads that come late may still look at the job after this returns:
  // they share it.
  const auto job = std::make_shared<Job>(
      file, store.data(), n, options.block_size, options.scan, counter);

  // The parsers: this thread and up to kRingSlots - 1 more, each with a slot
  // of its own, and the count's thread. Starting a thread takes a while, so
  // this one starts one other only and goes to work: that one starts the
  // count's thread, then the other parsers. None is joined: this thread
  // waits for the blocks taken, not for the threads.
  const std::size_t slot_size = options.slots.size() / kRingSlots;
  assert(slot_size >= options.block_size + kSlotExtra);
  const std::size_t parsers = std::min<std::size_t>(
      kRingSlots, static_cast<std::size_t>(std::max(1, options.threads - 1)));
  char* const slots = options.slots.data();
  bool starter = false;
  if (parsers == 1) {
    counter.start();
  } else {
    try {
      std::thread([job, &counter, slots, slot_size, parsers] {
        counter.start();
        job->count_thread_tried();
        for (std::size_t k = 2; k < parsers; ++k) {
          try {
            std::thread([job, slot = slots + k * slot_size] {
              job->work(slot);
            }).detach();
          } catch (const std::system_error&) {
            break;  // the others take its blocks
          }
        }
        job->work(slots + slot_size);
      }).detach();
      starter = true;
    } catch (const std::system_error&) {
      counter.start();
    }
  }
  job->work(slots);
  job->wait_until_settled();
  if (starter) job->wait_for_count_thread();
  const bool counting = counter.started();

  // The blocks taken, in order: up to the one that holds the n-th value, the
  // first one to be read in order, or the end of the file.
  std::size_t filled = 0;
  result.end = file.size;
  std::size_t i = 0;
  for (; i < job->taken(); ++i) {
    const std::uint32_t end = job->block(i).end.load(std::memory_order_relaxed);
    if (end == kUnknown || end == kInOrder) break;
    filled = end - 1;
    if (filled >= n) {
      result.end = job->block(i).nth_end;
      break;
    }
  }
  if (i < job->taken() && filled < n) {
    // Read the rest in order, from where block i starts.
    const std::int64_t from =
        i == 0 ? file.offset : job->block(i - 1).next_start;
    ReadsAt source(file.read_at, file.context, from, options.buffer);
    IntReader in(source, options.scan);
    filled = fill(in, store, filled, n, kPublishBlock, result.error,
                  [&](std::size_t stored) { counter.publish(stored); });
    result.end = from + static_cast<std::int64_t>(in.consumed());
    if (result.error.kind != InputErrorKind::kNone) return result;
  }
  if (counting) {
    result.count = counter.finish(filled, n);
  } else {
    WindowState state;
    options.count(state, store.data(), filled, m);
    take_zeros(state, store.data(), n, m);
    result.count = count_result(state);
  }
  return result;
}

}  // namespace windowcount
