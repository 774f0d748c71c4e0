#ifndef WINDOWCOUNT_RUN_BLOCK_RECORDS_H_
#define WINDOWCOUNT_RUN_BLOCK_RECORDS_H_

// Which block of a file read in blocks is where: a record of each block,
// made as the blocks are taken, and the signals that the threads doing them
// wait on.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "count/block_guess.h"
#include "run/plan.h"

namespace windowcount {

// Where the count finds a parsed block's values: in a buffer, with the guess
// made for them, and where the text after them starts.
struct ParsedBlock {
  const std::int32_t* values = nullptr;
  const Guess* guess = nullptr;
  std::size_t size = 0;
  std::int64_t last_end = 0;    // where its last value ends in the file
  std::int64_t next_start = 0;  // where the next block's text starts
};

// Everything kept of one block. A block may be done twice, by its taker and
// by a thread that does it again when the taker is late: both find the same,
// and what either publishes first stands.
//
// Locking: each field is written by the doers of the block and read by the
// others through its own atomic word; `parsed` is written once, by the doer
// that moved `publication` from kFree to kClaimed, and read only by whoever
// sees kPublished (release/acquire).
struct BlockRecord {
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kClaimed = 1;
  static constexpr std::uint32_t kPublished = 2;
  // `settled`: once the block needs no one.
  static constexpr std::uint32_t kParsed = 1;
  static constexpr std::uint32_t kNotParsed = 2;

  std::atomic<std::uint32_t> publication{kFree};
  ParsedBlock parsed;
  // kParsed, or kNotParsed if it is read in order or lies past the n-th
  // value; 0 until then.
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
//
// Locking: a segment is made under `making_` and published with release;
// found with acquire. Records are never moved or freed before the owner.
class BlockRecords {
 public:
  // Makes the first segments on this thread, before the parsers start: the
  // first memory a thread asks for costs it a heap of its own.
  explicit BlockRecords(std::size_t count);
  BlockRecords(const BlockRecords&) = delete;
  BlockRecords& operator=(const BlockRecords&) = delete;
  ~BlockRecords();

  std::size_t size() const { return count_; }

  // Block i's record, its segment made if it is not yet; nullptr if that
  // memory cannot be had.
  BlockRecord* get(std::size_t i);

  // Block i's record if its segment is made, otherwise nullptr.
  const BlockRecord* peek(std::size_t i) const;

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
  static BlockRecord* missing();

  const std::size_t count_;
  std::array<std::atomic<BlockRecord*>, kSegments> segments_{};
  std::mutex making_;
};

// What the threads of a file's blocks tell each other. Locking: atomics
// only; `stop` is sequentially consistent with the count of blocks in
// flight (see the job in parallel_file.cpp), `events` release/acquire.
struct BlockSignals {
  // Nonzero once no further block is to be taken: the rest is read in order.
  std::atomic<std::uint32_t> stop{0};
  // Changes with every event that a waiter may look for: a block left the
  // flight, was counted or let go of its buffer, or the taking stopped.
  std::atomic<std::uint32_t> events{0};

  bool stopped() const { return stop.load(std::memory_order_seq_cst) != 0; }
  void signal();
  void stop_taking() {
    stop.store(1, std::memory_order_seq_cst);
    signal();
  }
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_BLOCK_RECORDS_H_
