// A block's count guessed from an empty window and taken over by the true
// count: the same state as counting straight through, whether the two meet or
// not, with every kernel.
#include "count/block_guess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "count/window_count.h"
#include "supported_variants.h"

namespace windowcount {
namespace {

struct Row {
  std::string name;
  std::function<std::int32_t(std::size_t, std::mt19937&)> value;
  std::size_t size;
  std::int32_t m;
  std::size_t first;  // the block's first value
  bool meets;         // whether the true count meets a checkpoint, if any
};

class SpeculativeCountTest
    : public testing::TestWithParam<std::tuple<Row, const CountKernel*>> {};

TEST_P(SpeculativeCountTest, TakenOverGivesTheStateOfCountingStraight) {
  const auto& [row, kernel] = GetParam();
  std::mt19937 random(7);
  std::vector<std::int32_t> values(row.size);
  for (std::size_t i = 0; i < row.size; ++i) values[i] = row.value(i, random);

  WindowState straight;
  kernel->fn(straight, values.data(), row.size, row.m);

  // A store that starts small, so that it drops values and grows.
  std::vector<std::int32_t> first_memory(512);
  WindowStore store(first_memory);
  WindowState state;
  ASSERT_EQ(take_in_block(state, store, Guess{}, kernel->fn, values.data(),
                          row.first, 0, row.m),
            Taken::kAsGuessed);
  Guess guess;
  guess_block(guess, kernel->fn, values.data() + row.first,
              row.size - row.first, row.m);
  EXPECT_EQ(
      take_in_block(state, store, guess, kernel->fn, values.data() + row.first,
                    row.size - row.first, row.first, row.m),
      row.meets ? Taken::kAsGuessed : Taken::kPastGuess);
  EXPECT_EQ(store.base() + state.left, straight.left);
  EXPECT_EQ(store.base() + state.right, straight.right);
  EXPECT_EQ(state.sum, straight.sum);
  EXPECT_EQ(state.total, straight.total);
  // The store holds the values from the window's left end to the last.
  ASSERT_EQ(store.base() + store.size(), row.size);
  ASSERT_LE(store.base(), straight.left);
  EXPECT_TRUE(
      std::equal(store.data(), store.data() + store.size(),
                 values.begin() + static_cast<std::ptrdiff_t>(store.base())));
}

std::int32_t one(std::size_t, std::mt19937&) { return 1; }

INSTANTIATE_TEST_SUITE_P(
    Rows, SpeculativeCountTest,
    testing::Combine(
        testing::Values(
            // Windows of 10 values: the guess's is the true one 256 values in.
            Row{"ShortWindowsMeet", one, 5000, 10, 1000, true},
            // Fewer values than the first checkpoint: nothing to meet.
            Row{"NoCheckpoint", one, 1200, 10, 1000, true},
            // The window never shrinks: the true one starts at 0.
            Row{"LongWindowsNeverMeet", one, 12'000, 1'000'000'000, 1000,
                false},
            // A value above m empties both windows 3000 values in; they meet
            // at the checkpoint after that.
            Row{"MeetAfterTheWindowEmpties",
                [](std::size_t i, std::mt19937&) {
                  return i == 4000 ? 1'000'000 : 1;
                },
                20'000, 500'000, 1000, true},
            // They would meet 70,000 values in, past the last checkpoint.
            Row{"MeetingPastTheCheckpoints",
                [](std::size_t i, std::mt19937&) {
                  return i == 71'000 ? 1'000'000 : 1;
                },
                100'000, 500'000, 1000, false},
            // A negative limit: every window is empty.
            Row{"NegativeLimit",
                [](std::size_t, std::mt19937& random) {
                  return static_cast<std::int32_t>(random() % 100);
                },
                3000, -1, 700, true},
            // Full-range values whose sum wraps around: windows that end in
            // the same place seldom start in the same place.
            Row{"FullRange",
                [](std::size_t, std::mt19937& random) {
                  return static_cast<std::int32_t>(random());
                },
                10'000, 1'000'000'000, 2500, false}),
        testing::ValuesIn(supported(count_kernels()))),
    [](const auto& param_info) {
      return std::get<0>(param_info.param).name + "_" +
             variant_name(std::get<1>(param_info.param));
    });

// Other threads fault in the memory ahead of the row while it grows and moves
// many times over: every value written stays as it was.
TEST(WindowStoreAhead, ValuesKeptWhileOtherThreadsFaultIn) {
  std::vector<std::int32_t> first(512);
  WindowStore store(first);
  store.open_ahead();
  std::atomic<bool> done{false};
  std::atomic<std::size_t> faulted{0};
  std::vector<std::thread> helpers;
  for (int k = 0; k < 3; ++k) {
    helpers.emplace_back([&] {
      while (!done.load(std::memory_order_relaxed)) {
        if (store.fault_in_ahead()) {
          faulted.fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
  }
  // A window that never shrinks keeps every value.
  WindowState state;
  constexpr std::size_t kValues = 3'000'000;
  constexpr std::size_t kStep = 4099;
  for (std::size_t i = 0; i < kValues; i += kStep) {
    const std::size_t count = std::min(kStep, kValues - i);
    ASSERT_TRUE(store.make_room(state, count));
    for (std::size_t k = 0; k < count; ++k) {
      store.room()[k] = static_cast<std::int32_t>((i + k) * 2654435761u);
    }
    store.added(count);
  }
#if defined(__linux__)
  // On a loaded machine the helpers may not have run at all yet, and the
  // memory ahead of the row is still theirs to fault in: up to 10 s more.
  for (int waited = 0; waited < 10'000 && faulted.load() == 0; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
#endif
  done.store(true, std::memory_order_relaxed);
  for (std::thread& helper : helpers) helper.join();
  store.close_ahead();
  EXPECT_FALSE(store.fault_in_ahead());
  ASSERT_EQ(store.base(), 0u);
  ASSERT_EQ(store.size(), kValues);
  for (std::size_t i = 0; i < kValues; ++i) {
    ASSERT_EQ(store.data()[i], static_cast<std::int32_t>(i * 2654435761u))
        << "value " << i;
  }
#if defined(__linux__)
  // Linux faults the pages in: the helpers found some.
  EXPECT_GT(faulted.load(), 0u);
#endif
}

}  // namespace
}  // namespace windowcount
