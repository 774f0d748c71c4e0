#include "window_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace windowcount {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct Row {
  std::string name;
  std::int32_t m;
  std::vector<std::int32_t> values;
  std::int32_t expected;
};

class CountWindowsTest : public testing::TestWithParam<Row> {};

TEST_P(CountWindowsTest, Counts) {
  const Row& row = GetParam();
  EXPECT_EQ(count_windows(row.values, row.m), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CountWindowsTest,
    testing::Values(Row{"Empty", 5, {}, 0}, Row{"OneTwoThree", 5, {1, 2, 3}, 5},
                    Row{"FiveOnes", 3, {1, 1, 1, 1, 1}, 12},
                    Row{"EveryRunFits", 10, {1, 2, 3, 4}, 10},
                    Row{"SumEqualToLimitCounts", 0, {0, 0, 1, 0}, 4},
                    Row{"ValueAboveLimitEmptiesWindow", 0, {1}, 0},
                    Row{"NegativeValueAfterShrink", 3, {5, -4}, 1},
                    Row{"WrapsWithoutShrinking", kMax, {kMax, 1, 5}, 6},
                    // INT_MIN + -1 wraps to INT_MAX, which sends INT_MIN out.
                    Row{"WrapsBelowMinimum", 0, {kMin, -1}, 2},
                    Row{"NegativeLimitStopsAtEmptyWindow", -1, {-1, 5, -3}, 2},
                    Row{"NegativeLimitWithNegativeSums", -5, {-10, 3}, 3},
                    Row{"NegativeLimitNothingFits", -1, {1, 2}, 0},
                    Row{"MinimumLimit", kMin, {kMin, kMin}, 2}),
    [](const testing::TestParamInfo<Row>& param_info) {
      return param_info.param.name;
    });

std::int32_t zeros_count(std::size_t n) {
  const std::vector<std::int32_t> zeros(n, 0);
  return count_windows(zeros, 0);
}

TEST(CountWindowsModulus, ReducesOnceTheTotalReachesTheModulus) {
  // 44720 zeros make 999,961,560 windows; 44721 make 1,000,006,281.
  EXPECT_EQ(zeros_count(44720), 999'961'560);
  EXPECT_EQ(zeros_count(44721), 1'000'006'281 - kModulus);
}

TEST(CountWindowsModulus, FullStoreOfZeros) {
  const std::uint64_t n = 1'000'010;
  const auto expected = static_cast<std::int32_t>(
      n * (n + 1) / 2 % static_cast<std::uint64_t>(kModulus));
  EXPECT_EQ(zeros_count(n), expected);
}

// The number of runs with sum <= m, straight from the definition.
std::int32_t runs_within(const std::vector<std::int32_t>& values,
                         std::int32_t m) {
  std::int64_t runs = 0;
  for (std::size_t l = 0; l < values.size(); ++l) {
    std::int64_t sum = 0;
    for (std::size_t r = l; r < values.size(); ++r) {
      sum += values[r];
      if (sum <= m) ++runs;
    }
  }
  return static_cast<std::int32_t>(runs % kModulus);
}

TEST(CountWindowsDefinition, MatchesRunsWithinLimitOnNonNegativeInput) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 2000; ++round) {
    const std::int32_t top = round % 3 == 0 ? 3 : 1000;
    std::uniform_int_distribution<std::int32_t> value(0, top);
    std::uniform_int_distribution<std::int32_t> limit(0, 4 * top);
    std::vector<std::int32_t> values(random() % 40);
    for (auto& v : values) v = value(random);
    const std::int32_t m = limit(random);
    ASSERT_EQ(count_windows(values, m), runs_within(values, m))
        << "m = " << m << ", values: " << testing::PrintToString(values);
  }
}

}  // namespace
}  // namespace windowcount
