// The kernels' speed as a run measures it, and that the measurement changes
// the plan only: every choice it leads to gives the same answer.
#include "run/work_rate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chunked_source.h"
#include "count/window_count.h"
#include "read/byte_source.h"
#include "read/digits.h"
#include "read/scans.h"
#include "run/count_input.h"
#include "run/plan.h"
#include "run/workspace.h"
#include "supported_variants.h"

namespace windowcount {
namespace {

// `count` values "123 " after `prefix`.
std::string values(std::size_t count, const std::string& prefix = "") {
  std::string text = prefix;
  for (std::size_t k = 0; k < count; ++k) text += "123 ";
  return text;
}

struct Row {
  std::string name;
  std::string text;
  bool measured;
};

class WorkRateTest : public testing::TestWithParam<Row> {};

TEST_P(WorkRateTest, MeasuresOnlyEnoughPlainText) {
  const Row& row = GetParam();
  // As a reader holds it: the lead before, the sentinel and the tail after.
  std::vector<char> buffer(kChunkLead + row.text.size() + kChunkTail, ' ');
  row.text.copy(buffer.data() + kChunkLead, row.text.size());
  buffer[kChunkLead + row.text.size()] = kSentinel;
  const std::vector<char> before = buffer;
  for (const auto* scan : supported(scans())) {
    for (const auto* count : supported(count_kernels())) {
      SCOPED_TRACE(variant_name(scan) + "/" + variant_name(count));
      const WorkRate rate =
          measure_work_rate({buffer.data() + kChunkLead, row.text.size()},
                            scan->fn, count->fn, 250'000);
      EXPECT_EQ(rate.per_byte != 0, row.measured);
      EXPECT_EQ(rate.count_per_value != 0, row.measured);
      EXPECT_EQ(buffer, before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WorkRateTest,
    testing::Values(
        Row{"Empty", "", false},
        Row{"TooFewValues", values(kRateLeastValues - 1), false},
        Row{"JustEnoughValues", values(kRateLeastValues), true},
        Row{"PiecesOfValues", values(kRatePieces* kRatePieceValues), true},
        // The scans stop at a byte they cannot take: nothing to time.
        Row{"StopsAtOnce", values(kRatePieceValues, "x "), false},
        Row{"StopsEarly", values(kRatePieceValues, values(100) + "+ "), false}),
    [](const testing::TestParamInfo<Row>& param_info) {
      return param_info.param.name;
    });

// A terminal's: no text and no sentinel after it.
TEST(WorkRate, NoTextIsNotScanned) {
  const WorkRate rate = measure_work_rate({}, scans().best().fn,
                                          count_kernels().best().fn, 250'000);
  EXPECT_EQ(rate.per_byte, 0U);
  EXPECT_EQ(rate.count_per_value, 0U);
}

// A terminal's text is not a sample (a line at a time): a run that chooses
// its threads for enough values on one times nothing, and reads on.
TEST(WorkRate, TerminalWithManyValues) {
  const std::string text = "300000 5\n1 2 3\n";
  std::vector<char> buffer((std::size_t{1} << 16) + kChunkReserved);
  std::vector<std::int32_t> store(300'000);
  ChunkedSource source{text};
  const Counted counted = count_input(
      {.read = ChunkedSource::read, .context = &source, .terminal = true},
      {.scan = scans().best().fn,
       .count = count_kernels().best().fn,
       .max_values = 300'000},
      {buffer, {}, store});
  EXPECT_EQ(counted.error.kind, InputErrorKind::kNone);
  // 1 2 3 and 299,997 zeros: windows of sum at most 5.
  EXPECT_EQ(counted.values, 3U);
}

// Each pair of kernels takes its own time on this processor, and the plan
// its threads from it: the count and where the parse stopped are those of
// one thread, for a file and for a stream.
TEST(WorkRate, SameAnswerWhateverTheRate) {
  constexpr std::size_t kN = kThreadedMinimum + 50'000;
  std::mt19937 random(27);
  std::string text = std::to_string(kN) + " 250000\n";
  for (std::size_t k = 0; k < kN; ++k) {
    text += std::to_string(random() % 1001) + (k % 8 == 7 ? "\n" : " ");
  }
  text += "9 x";
  std::vector<char> buffer((std::size_t{1} << 16) + kChunkReserved);
  std::vector<char> ring(kRingSlots * (kRingSlotSize + kChunkReserved));
  std::vector<char> slots(kParserSlots * kParserSlotSize);
  std::vector<std::int32_t> block_values((kValueBuffers + kParserSlots) *
                                         kBufferValues);
  std::vector<std::int32_t> store(kN);
  const auto run = [&](bool file, int threads, ScanFn scan, CountFn count) {
    ChunkedSource source{text};
    InputStream input{.read = ChunkedSource::read, .context = &source};
    if (file) {
      input.read_at = ChunkedSource::read_at;
      input.size = static_cast<std::int64_t>(text.size());
    }
    const Counted counted =
        count_input(input,
                    {.scan = scan,
                     .count = count,
                     .threads = threads,
                     .max_values = static_cast<std::int32_t>(kN)},
                    {buffer, ring, store, slots, block_values});
    EXPECT_EQ(counted.error.kind, InputErrorKind::kNone);
    return std::pair{counted.count, counted.consumed};
  };
  const auto want = run(false, 1, scans().best().fn, count_kernels().best().fn);
  for (const auto* scan : supported(scans())) {
    for (const auto* count : supported(count_kernels())) {
      SCOPED_TRACE(variant_name(scan) + "/" + variant_name(count));
      EXPECT_EQ(run(true, 0, scan->fn, count->fn), want);
      EXPECT_EQ(run(false, 0, scan->fn, count->fn), want);
    }
  }
}

}  // namespace
}  // namespace windowcount
