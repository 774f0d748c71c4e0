#include "run/parallel_file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "count/window_count.h"
#include "read/digits.h"
#include "read/int_reader.h"
#include "run/spin_wait.h"
#include "run/workspace.h"

namespace windowcount {
namespace {

constexpr std::size_t kMargin = kBlockMargin;

// A block's count from an empty window has checkpoints 256 values after its
// start, then 512 after that, doubling up to 8192: often enough that the
// true count meets it soon, seldom enough to cost little.
constexpr std::size_t kFirstCheckpoint = 256;
constexpr std::size_t kLastCheckpoint = 8192;
constexpr std::size_t kCheckpoints = 12;  // enough for 65,536 values

// The largest magnitude of a 32-bit value: that of the smallest.
constexpr std::uint64_t kMostMagnitude = std::uint64_t{1} << 31;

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
        guesses_(blocks_.size()),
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

  // Once every thread has stopped working: the blocks taken, in order.
  std::size_t taken() const {
    return std::min(next_.load(std::memory_order_relaxed), blocks_.size());
  }
  const Block& block(std::size_t i) const { return blocks_[i]; }

  // Once every thread has stopped working: the count over the blocks parsed,
  // up to the first one that was not.
  WindowState& state() { return state_; }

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

  // Block i is parsed, its values ending at `end`. Whoever finds the next
  // block to count parsed and nobody counting counts it, and every one after
  // it that is parsed by then: the count goes on in order on whichever
  // thread is free.
  void parsed(std::size_t i, std::size_t end) {
    std::unique_lock<std::mutex> lock(count_mutex_);
    parsed_[i] = end + 1;
    if (counting_) return;
    counting_ = true;
    while (counted_ < parsed_.size() && parsed_[counted_] != 0) {
      const std::size_t block = counted_;
      const std::size_t to = parsed_[block] - 1;
      lock.unlock();
      count_block(block, to);
      lock.lock();
      ++counted_;
    }
    counting_ = false;
  }

  // Counts block i's values, up to `to`: from the true state at its start
  // until that meets the guess at a checkpoint, and from there as the guess
  // has it.
  void count_block(std::size_t i, std::size_t to) {
    const Guess& guess = guesses_[i];
    for (std::size_t c = 0; c < guess.checkpoints; ++c) {
      const Checkpoint& at = guess.at[c];
      count_(state_, values_, at.right, m_);
      if (state_.left == at.left) {
        // The same window at the same place: the same from here on.
        state_.total += guess.last.total - at.total;
        state_.left = guess.last.left;
        state_.right = guess.last.right;
        state_.sum = guess.last.sum;
        return;
      }
    }
    count_(state_, values_, to, m_);
    if (guess.checkpoints != 0) {
      // They did not meet: the windows are long; guesses cost more than
      // they save.
      guessing_.store(0, std::memory_order_relaxed);
    }
  }

  // The count of block i's values [first, end) as if the window were empty
  // at its start, with checkpoints at growing intervals: where the true count
  // meets it, the rest of the block need not be counted again.
  void guess(std::size_t i, std::size_t first, std::size_t end) {
    Guess& guess = guesses_[i];
    WindowState state{first, first, 0, 0};
    std::size_t step = kFirstCheckpoint;
    while (state.right + step < end && guess.checkpoints < kCheckpoints) {
      count_(state, values_, state.right + step, m_);
      guess.at[guess.checkpoints++] = {state.right, state.left, state.total};
      step = std::min(step * 2, kLastCheckpoint);
    }
    count_(state, values_, end, m_);
    guess.last = state;
  }

  // Reads values from `pos` up to `end`, where the text ends in white space
  // and a sentinel: with the block scan, and the tokens it leaves one by
  // one. Stops at the first one that is not a sign and digits followed by
  // white space or that is out of range, with `plain` false: that one is left
  // to the reading in order. Returns the number of values read.
  std::size_t parse(const char*& pos, const char* end,
                    std::span<std::int32_t> values, bool& plain) const {
    std::size_t k = 0;
    for (;;) {
      k += scan_(pos, end, values.subspan(k));
      if (k == values.size()) return k;
      while (is_space(*pos)) ++pos;
      if (pos == end) return k;
      const char* p = pos;
      const bool negative = *p == '-';
      if (negative || *p == '+') ++p;
      std::uint64_t magnitude = 0;
      const char* digits = p;
      while (is_digit(*p) && magnitude <= kMostMagnitude) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
      }
      if (p == digits || !is_space(*p) ||
          magnitude > kMostMagnitude - (negative ? 0 : 1)) {
        plain = false;
        return k;
      }
      values[k++] = static_cast<std::int32_t>(
          negative ? 0 - static_cast<std::int64_t>(magnitude)
                   : static_cast<std::int64_t>(magnitude));
      pos = p;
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
    bool plain = true;
    const std::size_t k = parse(pos, text_end, {values_ + first, limit}, plain);
    if (k == n_ - first) {
      block.nth_end = start + (pos - text);
      if (!counted_first) publish_end(i, n_);
      stop_.store(1, std::memory_order_seq_cst);
      if (i != 0 && guessing_.load(std::memory_order_relaxed) != 0) {
        guess(i, first, n_);
      }
      parsed(i, n_);
      return;
    }
    // All of it read: the count of its tokens was right, and nothing but
    // white space is left (a lone sign would be a value too).
    while (is_space(*pos)) ++pos;
    if (!plain || pos != text_end || (counted_first && k != tokens)) {
      in_order(i);
      return;
    }
    if (!counted_first) publish_end(i, first + k);
    if (i != 0 && guessing_.load(std::memory_order_relaxed) != 0) {
      guess(i, first, first + k);
    }
    parsed(i, first + k);
  }

  struct Checkpoint {
    std::size_t right;
    std::size_t left;
    std::uint64_t total;
  };
  struct Guess {
    Checkpoint at[kCheckpoints];
    std::size_t checkpoints = 0;
    WindowState last;
  };

  const FileValues file_;
  std::int32_t* const values_;
  const std::size_t n_;
  const std::int32_t m_;
  const std::size_t block_size_;
  const ScanFn scan_;
  const CountFn count_;
  std::vector<Block> blocks_;
  std::vector<Guess> guesses_;  // each written by its block's parser
  std::atomic<std::size_t> next_{0};
  std::atomic<std::uint32_t> stop_{0};
  std::atomic<std::uint32_t> in_flight_{0};
  std::atomic<std::uint32_t> guessing_{1};
  std::mutex count_mutex_;
  std::vector<std::size_t> parsed_;  // under count_mutex_, as Block::end
  std::size_t counted_ = 0;          // under count_mutex_: blocks counted
  bool counting_ = false;            // under count_mutex_
  WindowState state_;                // the count's, by whoever is counting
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
  // Threads that come late may still look at the job after this returns:
  // they share it.
  const auto job = std::make_shared<Job>(file, store.data(), n, m, options);

  // The parsers: this thread and up to kRingSlots - 1 more, each with a slot
  // of its own; they count too. This thread starts the others before it
  // takes a block: started by a parser, a thread came later, as the
  // parsers' first touches of fresh memory held up the mapping of its
  // stack. On Linux none is joined: this thread waits for the blocks taken,
  // not for the threads, and a thread that comes late ends with the process.
  // Windows may fault in a thread that starts as the process ends, so they
  // are joined there. One that cannot start leaves its blocks to the others.
  const std::size_t slot_size = options.slots.size() / kRingSlots;
  assert(slot_size >= options.block_size + kSlotExtra);
  const std::size_t parsers = std::min<std::size_t>(
      kRingSlots, static_cast<std::size_t>(std::max(1, options.threads)));
  std::vector<std::thread> threads;
  threads.reserve(parsers);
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
      threads.emplace_back([job, slot = options.slots.data() + k * slot_size] {
        job->work(slot);
      });
    } catch (const std::system_error&) {
      break;
    }
#if !defined(_WIN32)
    threads.back().detach();
#endif
  }
  job->work(options.slots.data());
  job->wait_until_settled();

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
  WindowState& state = job->state();
  options.count(state, store.data(), filled, m);
  take_zeros(state, store.data(), n, m);
  result.count = count_result(state);
  return result;
}

}  // namespace windowcount
