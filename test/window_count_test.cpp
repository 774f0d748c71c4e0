#include "count/window_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace windowcount {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The kernels this processor runs, by name: the tests' parameter.
std::vector<std::string> supported_kernels() {
  std::vector<std::string> names;
  for (const CountKernel& kernel : count_kernels().all()) {
    if (kernel.supported()) names.emplace_back(kernel.name);
  }
  return names;
}

// The whole of `values` in one call to `kernel`.
std::int32_t count_with(const std::string& kernel,
                        const std::vector<std::int32_t>& values,
                        std::int32_t m) {
  WindowState state;
  count_kernels().find(kernel)->fn(state, values.data(), values.size(), m);
  return count_result(state);
}

struct Row {
  std::string name;
  std::int32_t m;
  std::vector<std::int32_t> values;
  std::int32_t expected;
};

class CountWindowsTest
    : public testing::TestWithParam<std::tuple<std::string, Row>> {};

TEST_P(CountWindowsTest, Counts) {
  const auto& [kernel, row] = GetParam();
  EXPECT_EQ(count_with(kernel, row.values, row.m), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CountWindowsTest,
    testing::Combine(
        testing::ValuesIn(supported_kernels()),
        testing::Values(
            Row{"Empty", 5, {}, 0}, Row{"OneTwoThree", 5, {1, 2, 3}, 5},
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
            Row{"MinimumLimit", kMin, {kMin, kMin}, 2})),
    [](const auto& param_info) {
      return std::get<0>(param_info.param) + "_" +
             std::get<1>(param_info.param).name;
    });

std::int32_t zeros_count(std::size_t n) {
  const std::vector<std::int32_t> zeros(n, 0);
  WindowState state;
  count_kernels().best().fn(state, zeros.data(), zeros.size(), 0);
  return count_result(state);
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

class CountWindowsDefinition : public testing::TestWithParam<std::string> {};

TEST_P(CountWindowsDefinition, MatchesRunsWithinLimitOnNonNegativeInput) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 2000; ++round) {
    const std::int32_t top = round % 3 == 0 ? 3 : 1000;
    std::uniform_int_distribution<std::int32_t> value(0, top);
    std::uniform_int_distribution<std::int32_t> limit(0, 4 * top);
    std::vector<std::int32_t> values(random() % 80);
    for (auto& v : values) v = value(random);
    const std::int32_t m = limit(random);
    ASSERT_EQ(count_with(GetParam(), values, m), runs_within(values, m))
        << "m = " << m << ", values: " << testing::PrintToString(values);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, CountWindowsDefinition,
                         testing::ValuesIn(supported_kernels()));

// The plain loop, the reference for the other kernels.
WindowState plain_count(const std::vector<std::int32_t>& values,
                        std::int32_t m) {
  WindowState state;
  count_kernels().find("plain")->fn(state, values.data(), values.size(), m);
  return state;
}

// A mix of values and a limit, as users send them or as they stress a kernel.
struct Mix {
  std::string name;
  std::int32_t low, high;
  std::int32_t m;
};

// Random arrays of each mix, fed to each kernel in random splits: the state
// after every split must be the plain loop's. The arrays sit at the start of
// a guarded buffer whose elements past `end` are never to be read, which
// ASan sees when a kernel reads them.
class CountKernelsAgree
    : public testing::TestWithParam<std::tuple<std::string, Mix>> {};

TEST_P(CountKernelsAgree, OnEverySplit) {
  const auto& [name, mix] = GetParam();
  const CountKernel& kernel = *count_kernels().find(name);
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::int32_t> value(mix.low, mix.high);
  constexpr std::size_t kChunks[] = {1, 15, 16, 17, 31, 33};
  int failures = 0;
  for (int round = 0; round < 300 && failures < 3; ++round) {
    const std::size_t n = round < 100 ? random() % 100 : random() % 3000;
    std::vector<std::int32_t> values(n);
    // Runs of zeros now and then, and a rare value from the whole range.
    const bool zeros = round % 5 == 4;
    for (auto& v : values) {
      v = zeros && random() % 4 != 0 ? 0 : value(random);
      if (random() % 1000 == 0) v = static_cast<std::int32_t>(random());
    }
    const WindowState want = plain_count(values, mix.m);
    WindowState got;
    while (got.right < n) {
      // Now and then a long call, in which a kernel's state built within the
      // call covers a long window.
      const std::size_t chunk = random() % 8 == 0   ? random() % 4000
                                : random() % 2 == 0 ? kChunks[random() % 6]
                                                    : random() % 200;
      const std::size_t end = std::min(n, got.right + chunk);
      // Only values[0, end) are published: a copy that ends there.
      const std::vector<std::int32_t> published(
          values.begin(), values.begin() + static_cast<std::ptrdiff_t>(end));
      kernel.fn(got, published.data(), end, mix.m);
      ASSERT_EQ(got.right, end);
    }
    const bool same =
        got.left == want.left && got.sum == want.sum && got.total == want.total;
    EXPECT_TRUE(same) << "n = " << n << ", m = " << mix.m
                      << ", values: " << testing::PrintToString(values);
    failures += same ? 0 : 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, CountKernelsAgree,
    testing::Combine(
        testing::ValuesIn(supported_kernels()),
        testing::Values(Mix{"FullRange", kMin, kMax, 1'000'000'000},
                        Mix{"SmallRealisticWindow", 0, 1000, 250'000},
                        Mix{"SmallTightWindow", 0, 1000, 3000},
                        Mix{"SmallNeverShrinking", 0, 1000, 1'000'000'000},
                        // Windows of about 2000 values, beyond those that the
                        // avx512 kernel's prefix sums cover.
                        Mix{"SmallLongWindow", 0, 1000, 1'000'000},
                        // Windows of 1000 equal values, of which each block
                        // of 16 drops as many, and of about 40 values.
                        Mix{"ConstantSmallLimit", 1, 1, 1000},
                        Mix{"SmallShortWindow", 0, 1000, 20'000},
                        // Windows of about 100 values, each near the largest
                        // that the avx512 kernel sums 16 of at once.
                        Mix{"NearBoundLongWindow", (kMax - 1'800'000'000) / 32,
                            (kMax - 1'800'000'000) / 16, 1'800'000'000},
                        // Windows of about 116 values around K = (INT32_MAX
                        // - m) / 16, the largest that the batch kernel takes
                        // eight of at once, and of about 2 on both sides.
                        Mix{"AroundBatchBound", kMax / 116 - 2, kMax / 116 + 2,
                            kMax - 16 * (kMax / 116)},
                        Mix{"AroundBatchBoundShort", kMax / 18 - 2,
                            kMax / 18 + 2, kMax - 16 * (kMax / 18)},
                        // The batch kernel takes values up to K rounded down
                        // to one less than a power of 2: here K is that.
                        Mix{"AroundBatchMask", (1 << 24) - 3, (1 << 24) + 1,
                            kMax - 16 * ((1 << 24) - 1)},
                        Mix{"Negative", -1000, 1000, 5000},
                        Mix{"NearMaximumWraps", kMax - 1000, kMax, 1'000'000},
                        Mix{"NearMinimumWraps", kMin, kMin + 1000, 1'000'000},
                        Mix{"LargeNonNegative", 0, kMax / 16, kMax / 2},
                        Mix{"ZeroLimit", 0, 2, 0},
                        Mix{"NegativeLimit", -1000, 1000, -500},
                        Mix{"MaximumLimit", 0, 1000, kMax},
                        Mix{"MaximumLimitFullRange", kMin, kMax, kMax},
                        Mix{"MinimumLimit", kMin, kMax, kMin},
                        Mix{"MinimumLimitNegative", kMin, -1, kMin})),
    [](const auto& param_info) {
      return std::get<0>(param_info.param) + "_" +
             std::get<1>(param_info.param).name;
    });

// A window that grows past 2048 (or 4096) values without shrinking, then
// shrinks by a few values a block until it is made of the later values alone:
// a kernel that keeps prefix sums of the recent values must use only those it
// stored.
class CountKernelsLongWindow : public testing::TestWithParam<std::string> {};

TEST_P(CountKernelsLongWindow, ShrinksGradually) {
  for (const std::int32_t length : {2100, 4100}) {
    std::vector<std::int32_t> values(static_cast<std::size_t>(length), 1);
    for (int k = 0; k < 2 * length; ++k) values.push_back(1 + k % 2);
    const WindowState want = plain_count(values, length);
    WindowState got;
    count_kernels()
        .find(GetParam())
        ->fn(got, values.data(), values.size(), length);
    EXPECT_EQ(got.left, want.left) << length;
    EXPECT_EQ(got.total, want.total) << length;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, CountKernelsLongWindow,
                         testing::ValuesIn(supported_kernels()));

// A window of ones at its limit, then blocks of 16 that are zeros but for
// one value in one lane, which makes that step alone drop that many ones:
// each lane of a block, drops up to and past the 32 values a block may drop
// at once, from a window shorter than two blocks and from ones the kernels
// keep prefix sums of. A kernel whose layer mixes up lanes (a prefix sum, a
// rank or a lane picked from the wrong place) counts another total.
class CountKernelsEveryLane : public testing::TestWithParam<std::string> {};

TEST_P(CountKernelsEveryLane, DropsInEachLaneOfABlock) {
  for (const std::int32_t ones : {16, 32, 96}) {
    for (const std::int32_t drop : {1, 15, 16, 17, 31, 33}) {
      std::vector<std::int32_t> values(static_cast<std::size_t>(ones), 1);
      for (std::size_t lane = 0; lane < 16; ++lane) {
        for (std::size_t j = 0; j < 16; ++j) {
          values.push_back(j == lane ? drop : 0);
        }
        // Ones again, for the next block to drop.
        values.insert(values.end(), static_cast<std::size_t>(drop) + 15, 1);
        values.resize(values.size() / 16 * 16);
      }
      const WindowState want = plain_count(values, ones);
      WindowState got;
      count_kernels()
          .find(GetParam())
          ->fn(got, values.data(), values.size(), ones);
      EXPECT_TRUE(got.left == want.left && got.sum == want.sum &&
                  got.total == want.total)
          << ones << " ones, drops of " << drop;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, CountKernelsEveryLane,
                         testing::ValuesIn(supported_kernels()));

// A window of 24 ones at its limit, then eight values at once whose steps
// drop many values, empty the window, or bring in a negative value or a wrap,
// then ones again: what a kernel that takes eight values at a time, counting
// up to 16 drops from prefix sums, must hand to its exact steps or count
// itself. Each row's batch is tried at every offset against the plain loop,
// in one call and split at the batch.
struct Batch {
  std::string name;
  std::int32_t m;
  std::vector<std::int32_t> batch;
};

class CountKernelsBatch
    : public testing::TestWithParam<std::tuple<std::string, Batch>> {};

TEST_P(CountKernelsBatch, CountsAsThePlainLoop) {
  const auto& [name, row] = GetParam();
  const CountKernel& kernel = *count_kernels().find(name);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    std::vector<std::int32_t> values(24 + offset, 1);
    values.insert(values.end(), row.batch.begin(), row.batch.end());
    values.resize(values.size() + 64, 1);
    const WindowState want = plain_count(values, row.m);
    for (const std::size_t split : {values.size(), 24 + offset}) {
      WindowState got;
      kernel.fn(got, values.data(), split, row.m);
      kernel.fn(got, values.data(), values.size(), row.m);
      EXPECT_TRUE(got.left == want.left && got.sum == want.sum &&
                  got.total == want.total)
          << "offset " << offset << ", split at " << split;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CountKernelsBatch,
    testing::Combine(
        testing::ValuesIn(supported_kernels()),
        testing::Values(
            Batch{"DropsFifteen", 24, {0, 0, 0, 15, 0, 0, 0, 0}},
            Batch{"DropsSixteen", 24, {0, 0, 0, 16, 0, 0, 0, 0}},
            Batch{"DropsSeventeen", 24, {0, 0, 0, 17, 0, 0, 0, 0}},
            Batch{"DropsSixteenOverSteps", 24, {2, 2, 2, 2, 2, 2, 2, 2}},
            Batch{"DropsSeventeenOverSteps", 24, {2, 2, 2, 2, 2, 2, 2, 3}},
            Batch{"EmptiesTheWindow", 24, {1, 1, 30, 1, 1, 1, 1, 1}},
            Batch{"EmptiesAtTheLastStep", 24, {0, 0, 0, 0, 0, 0, 0, 25}},
            Batch{"NegativeJoins", 24, {1, -5, 1, 1, 7, 1, 1, 1}},
            Batch{"NegativeSumLeaves", 24, {kMin, 1, 1, 1, kMax, 1, 1, 1}},
            Batch{"WrapsAboveMaximum", 24, {kMax, kMax, 1, 1, 1, 1, 1, 1}},
            Batch{"ZeroLimit", 0, {0, 0, 1, 0, 0, 0, 0, 0}},
            Batch{"NegativeLimit", -3, {-5, 1, -1, -4, 0, 2, -9, 1}},
            Batch{"MaximumLimit", kMax, {kMax, 1, kMax, 0, 0, 0, 0, 1}})),
    [](const auto& param_info) {
      return std::get<0>(param_info.param) + "_" +
             std::get<1>(param_info.param).name;
    });

TEST(CountKernels, BestIsSupportedAndNamesFindThemselves) {
  EXPECT_TRUE(count_kernels().best().supported());
  EXPECT_EQ(count_kernels().all().back().name, "plain");
  for (const CountKernel& kernel : count_kernels().all()) {
    EXPECT_EQ(count_kernels().find(kernel.name),
              kernel.supported() ? &kernel : nullptr);
  }
  EXPECT_EQ(count_kernels().find("none"), nullptr);
}

// Zeros taken without being stored count as stored zeros do: after random
// values of every kind (negative m, sums above m, windows that empty), with
// tails of 0 to 300 zeros, taken at once or after some stored zeros.
TEST(TakeZeros, CountsAsStoredZerosDo) {
  std::mt19937 random(20261216);
  const Mix kMixes[] = {{"", 0, 10, 20},     {"", 0, 1000, 50},
                        {"", -10, 10, 3},    {"", -10, 10, -3},
                        {"", kMin, kMax, 0}, {"", kMin, kMax, -1},
                        {"", 0, 5, 0},       {"", kMax - 5, kMax, kMax}};
  for (int round = 0; round < 4000; ++round) {
    const Mix& mix =
        kMixes[static_cast<std::size_t>(round) % std::size(kMixes)];
    std::uniform_int_distribution<std::int32_t> value(mix.low, mix.high);
    std::vector<std::int32_t> values(random() % 40);
    for (auto& v : values) v = value(random);
    const std::size_t stored = values.size();
    const std::size_t zeros = random() % 4 == 0 ? random() % 3 : random() % 300;
    std::vector<std::int32_t> with_zeros = values;
    with_zeros.resize(stored + zeros, 0);
    const WindowState want = plain_count(with_zeros, mix.m);
    // Some of the zeros may have been stored and counted already.
    const std::size_t counted = stored + (zeros > 0 ? random() % 2 : 0);
    WindowState got;
    count_kernels().find("plain")->fn(got, with_zeros.data(), counted, mix.m);
    take_zeros(got, with_zeros.data(), with_zeros.size(), mix.m);
    ASSERT_TRUE(got.left == want.left && got.right == want.right &&
                got.sum == want.sum && got.total == want.total)
        << "m = " << mix.m << ", zeros " << zeros
        << ", values: " << testing::PrintToString(values);
  }
}

// Near the largest n, where the total of window lengths is near 2^61.
TEST(TakeZeros, CountsTwoToTheThirtyFirstZerosExactly) {
  const std::uint64_t n = 2'147'483'647;
  WindowState state;
  take_zeros(state, nullptr, n, 0);
  EXPECT_EQ(state.total, n * (n + 1) / 2);
  EXPECT_EQ(count_result(state),
            static_cast<std::int32_t>(n * (n + 1) / 2 % kModulus));
}

}  // namespace
}  // namespace windowcount
