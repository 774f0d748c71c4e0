#include "count/window_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "count/window_count.h"

namespace windowcount {
namespace {

// Values fed to a store as the reader feeds them, a chunk at a time, each
// chunk counted as it comes in: the count of the whole input at once, and
// the store's memory at each phase's end. A short window stays in the first
// part of the memory lent, moved to its front; a window that outgrows a
// quarter of that part takes the rest of the memory lent where it is, and
// one that outgrows all of it moves to memory of its own.
TEST(WindowStore, UsesTheMemoryLentAsTheWindowGrows) {
  struct Phase {
    const char* what;
    std::size_t values;
    std::int32_t value;
    enum Memory { kFirstPart, kAllLent, kOwn } memory;
  };
  constexpr std::int32_t m = 100;
  const Phase phases[] = {
      {"a window of 100 values", 700'000, 1, Phase::kFirstPart},
      {"the window grows by 1,000,000", 1'000'000, 0, Phase::kAllLent},
      {"past the memory lent", 1'500'000, 0, Phase::kOwn},
      {"short again", 100'000, 1, Phase::kOwn},
  };
  std::vector<std::int32_t> input;
  for (const Phase& phase : phases)
    input.insert(input.end(), phase.values, phase.value);
  WindowState whole;
  const std::int32_t want = finish_count(whole, count_plain, input.data(),
                                         input.size(), input.size(), m);

  // Its first part ends at most 3 * 2^18 values in, wherever it lies: the
  // memory lent starts at offsets that move that end around.
  std::vector<std::int32_t> memory(2'400'000);
  for (const std::size_t offset :
       {std::size_t{0}, std::size_t{1}, std::size_t{100'000},
        std::size_t{300'000}}) {
    const std::span<std::int32_t> lent(memory.data() + offset, 2'000'000);
    WindowStore store(lent);
    WindowState state;
    constexpr std::size_t kChunk = 65'536;
    std::size_t filled = 0;
    for (const Phase& phase : phases) {
      for (const std::size_t end = filled + phase.values; filled < end;) {
        const std::size_t k = std::min(kChunk, end - filled);
        ASSERT_TRUE(store.make_room(state, k))
            << phase.what << ", offset " << offset;
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(filled), k,
                    store.room());
        store.added(k);
        filled += k;
        count_plain(state, store.data(), store.size(), m);
      }
      switch (phase.memory) {
        case Phase::kFirstPart:
          EXPECT_EQ(store.data(), lent.data())
              << phase.what << ", offset " << offset;
          EXPECT_LT(store.capacity(), lent.size() / 2)
              << phase.what << ", offset " << offset;
          break;
        case Phase::kAllLent:
          EXPECT_EQ(store.data(), lent.data())
              << phase.what << ", offset " << offset;
          EXPECT_EQ(store.capacity(), lent.size())
              << phase.what << ", offset " << offset;
          break;
        case Phase::kOwn:
          EXPECT_NE(store.data(), lent.data())
              << phase.what << ", offset " << offset;
          break;
      }
    }
    EXPECT_EQ(finish_count(state, count_plain, store.data(), store.size(),
                           input.size() - store.base(), m),
              want)
        << "offset " << offset;
  }
}

}  // namespace
}  // namespace windowcount
