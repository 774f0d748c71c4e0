// The count that follows a file's blocks in order: blocks published out of
// order, from several threads, and twice (by a late taker and the thread
// that did it again), are taken in once each and in order, as one thread
// counting straight through would; a block that holds the n-th value with
// more after it stops the count before it.
#include "run/ordered_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "count/block_guess.h"
#include "count/window_count.h"
#include "count/window_store.h"
#include "run/block_records.h"
#include "sys/thread_owner.h"

namespace windowcount {
namespace {

// Values cut into blocks of random sizes, each with an empty guess and a
// made-up place in a file: block b's text ends at 10 b + 10.
struct Blocks {
  std::vector<std::int32_t> values;
  std::vector<ParsedBlock> parsed;
  Guess empty;

  Blocks(std::mt19937& random, std::size_t count) {
    for (std::size_t b = 0; b < count; ++b) {
      const std::size_t size = 1 + random() % 300;
      for (std::size_t k = 0; k < size; ++k) {
        values.push_back(static_cast<std::int32_t>(random() % 50));
      }
      parsed.push_back({.size = size,
                        .last_end = static_cast<std::int64_t>(10 * b + 9),
                        .next_start = static_cast<std::int64_t>(10 * b + 10)});
    }
    std::size_t first = 0;
    for (ParsedBlock& block : parsed) {
      block.values = values.data() + first;
      block.guess = &empty;
      first += block.size;
    }
  }
};

std::int32_t straight_count(const std::vector<std::int32_t>& values,
                            std::size_t n, std::int32_t m) {
  WindowState state;
  return finish_count(state, count_plain, values.data(), n, n, m);
}

TEST(OrderedCount, TakesBlocksPublishedOutOfOrderOnceEachInOrder) {
  constexpr std::size_t kBlocks = 200;
  constexpr std::int32_t kM = 400;
  constexpr std::size_t kThreads = 4;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    const Blocks blocks(random, kBlocks);
    const std::size_t n = blocks.values.size();
    // Every block twice, in a shuffled order, spread over the threads.
    std::vector<std::size_t> order;
    for (std::size_t b = 0; b < kBlocks; ++b) order.insert(order.end(), {b, b});
    std::shuffle(order.begin(), order.end(), random);
    std::vector<std::int32_t> memory(n);
    WindowStore store(memory);
    BlockRecords records(kBlocks);
    BlockSignals signals;
    OrderedCount count(records, signals,
                       {store, n, kM, count_plain, nullptr, 0});
    std::atomic<std::size_t> stood{0};
    std::atomic<std::size_t> ready{0};
    {
      ThreadOwner owner;
      for (std::size_t t = 0; t < kThreads; ++t) {
        owner.start([&, t] {
          // All at once, so that publications meet a count under way.
          ready.fetch_add(1);
          while (ready.load() < kThreads) std::this_thread::yield();
          for (std::size_t k = t; k < order.size(); k += kThreads) {
            const std::size_t b = order[k];
            if (count.publish(*records.get(b), blocks.parsed[b])) {
              stood.fetch_add(1);
            }
          }
        });
      }
    }
    EXPECT_EQ(stood.load(), kBlocks) << "seed " << seed;
    const CountedBlocks counted = count.result();
    EXPECT_EQ(counted.blocks, kBlocks) << "seed " << seed;
    EXPECT_EQ(counted.values, n) << "seed " << seed;
    EXPECT_EQ(counted.last_value_end, 10 * std::int64_t{kBlocks} - 1);
    EXPECT_EQ(count.counted(), OrderedCount::kAllCounted);
    EXPECT_EQ(finish_count(count.state(), count_plain, store.data(),
                           store.size(), n - store.base(), kM),
              straight_count(blocks.values, n, kM))
        << "seed " << seed;
  }
}

TEST(OrderedCount, StopsBeforeTheBlockThatHoldsTheNthValueWithMoreAfterIt) {
  std::mt19937 random(7);
  const Blocks blocks(random, 10);
  // The n-th value is inside block 6.
  std::size_t n = 0;
  for (std::size_t b = 0; b < 6; ++b) n += blocks.parsed[b].size;
  const std::size_t before = n;
  n += blocks.parsed[6].size / 2 + 1;
  std::vector<std::int32_t> memory(n);
  WindowStore store(memory);
  BlockRecords records(10);
  BlockSignals signals;
  OrderedCount count(records, signals,
                     {store, n, 100, count_plain, nullptr, 0});
  for (std::size_t b = 10; b-- > 0;) {
    EXPECT_EQ(count.counted(), 0U) << "block " << b;
    EXPECT_TRUE(count.publish(*records.get(b), blocks.parsed[b]));
  }
  const CountedBlocks counted = count.result();
  EXPECT_EQ(counted.blocks, 6U);
  EXPECT_EQ(counted.values, before);
  EXPECT_EQ(counted.resume_at, 60);  // block 6's text starts where 5's ends
  EXPECT_EQ(count.counted(), OrderedCount::kAllCounted);
  EXPECT_TRUE(signals.stopped());
  EXPECT_EQ(store.base() + store.size(), before);
}

}  // namespace
}  // namespace windowcount
