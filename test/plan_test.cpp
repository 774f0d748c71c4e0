// The choice of route, threads, stages and blocks, one row for each case it
// tells apart.
#include "run/plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "run/workspace.h"

namespace windowcount {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::size_t kSlot = kParserSlotSize;

struct Row {
  std::string name;
  PlanInput input;
  Plan want;
};

class PlanTest : public testing::TestWithParam<Row> {};

TEST_P(PlanTest, ChoosesAsTheRowSays) {
  const Row& row = GetParam();
  const Plan got = plan_run(row.input);
  EXPECT_EQ(got.route, row.want.route);
  EXPECT_EQ(got.threads, row.want.threads);
  EXPECT_EQ(got.stages, row.want.stages);
  EXPECT_EQ(got.block_size, row.want.block_size);
  EXPECT_EQ(got.parsers, row.want.parsers);
}

using K = InputKind;
using R = Route;

PlanInput file(std::int64_t text, std::size_t n, int cpus, int threads = 0,
               std::size_t block_size = 0, std::size_t slot_size = kSlot) {
  return {K::kFile, text, n, cpus, threads, block_size, slot_size};
}

PlanInput seen(PlanInput input, std::size_t text, std::size_t values) {
  input.seen_text = text;
  input.seen_values = values;
  return input;
}

// As measured: the picoseconds a byte of this run's scan and count.
PlanInput rated(PlanInput input, std::uint32_t work_rate) {
  input.work_rate = work_rate;
  return input;
}

// As measured: the nanoseconds of a fresh page's fault.
PlanInput faulting(PlanInput input, std::uint32_t fault_time) {
  input.fault_time = fault_time;
  return input;
}

PlanInput stream(K kind, int threads, std::size_t n = 1'000'000, int cpus = 8) {
  return {kind, -1, n, cpus, threads, 0, kSlot};
}

// A million values on a pipe, 4 bytes each as seen with the header, their
// scan and count at `work_rate` and the count alone at `count_rate`, where a
// page faults in within 1 us, on `cpus` processors.
PlanInput cheap_pipe(std::uint32_t work_rate, std::uint32_t count_rate,
                     int cpus = 8, std::uint32_t fault_time = 1000) {
  PlanInput input = faulting(
      rated(seen(stream(K::kStream, 0, 1'000'000, cpus), 40'000, 10'000),
            work_rate),
      fault_time);
  input.count_rate = count_rate;
  return input;
}

Plan one_thread() { return {R::kOneThread, 1, 1, 0, 0}; }
Plan stages(int threads, int stages) {
  return {R::kStages, threads, stages, 0, 0};
}
Plan blocks(int threads, std::size_t block, std::size_t parsers) {
  return {R::kBlocks, threads, 1, block, parsers};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlanTest,
    testing::Values(
        // A stream: one thread unless told; the reads ahead from 3 threads,
        // never on a terminal.
        Row{"PipeOwnChoice", stream(K::kStream, 0), one_thread()},
        // ... but the count on a thread of its own from 64 MiB of text the
        // values can need (12 bytes each, or as many as those seen with the
        // header take), on 3 processors or more; never the reads ahead.
        Row{"PipeJustUnderStagesText", stream(K::kStream, 0, 5'592'405),
            one_thread()},
        Row{"PipeStagesText", stream(K::kStream, 0, 5'592'406), stages(2, 2)},
        // ... and the reads ahead on a third from 256 MiB, on 4 processors
        // or more.
        Row{"PipeJustUnderReadAheadText", stream(K::kStream, 0, 22'369'621),
            stages(2, 2)},
        Row{"PipeReadAheadText", stream(K::kStream, 0, 22'369'622),
            stages(3, 3)},
        Row{"PipeLarge", stream(K::kStream, 0, 100'000'000), stages(3, 3)},
        Row{"PipeLargeOnFourCpus", stream(K::kStream, 0, 100'000'000, 4),
            stages(3, 3)},
        Row{"PipeLargeOnThreeCpus", stream(K::kStream, 0, 100'000'000, 3),
            stages(2, 2)},
        // On 2 processors only where the values are long: 8 bytes or more
        // on average, or unknown (12 bytes each).
        Row{"PipeLargeOnTwoCpus", stream(K::kStream, 0, 100'000'000, 2),
            stages(2, 2)},
        Row{"PipeLongValuesSeenOnTwoCpus",
            seen(stream(K::kStream, 0, 100'000'000, 2), 8'000, 1'000),
            stages(2, 2)},
        Row{"PipeShortValuesSeenOnTwoCpus",
            seen(stream(K::kStream, 0, 100'000'000, 2), 7'000, 1'000),
            one_thread()},
        Row{"PipeLargeOnOneCpu", stream(K::kStream, 0, 100'000'000, 1),
            one_thread()},
        Row{"PipeShortValuesSeen",
            seen(stream(K::kStream, 0, 10'000'000), 39'000, 10'000),
            one_thread()},
        Row{"PipeShortValuesSeenLarge",
            seen(stream(K::kStream, 0, 100'000'000), 39'000, 10'000),
            stages(3, 3)},
        Row{"PipeShortValuesSeenUnderReadAheadText",
            seen(stream(K::kStream, 0, 60'000'000), 39'000, 10'000),
            stages(2, 2)},
        // Where threads start cheaply: the count's thread also from 0.75 ms
        // of the count's own work, never the reads ahead for it, and on two
        // processors for short values too; not where a page faults in
        // slowly.
        Row{"CheapPipeCountStage", cheap_pipe(600, 750), stages(2, 2)},
        Row{"CheapPipeUnderCountStage", cheap_pipe(600, 749), one_thread()},
        Row{"CheapPipeSlowParse", cheap_pipe(9'000, 250), one_thread()},
        Row{"CheapPipeCountStageOnTwoCpus", cheap_pipe(600, 750, 2),
            stages(2, 2)},
        Row{"CheapPipeOnOneCpu", cheap_pipe(600, 750, 1), one_thread()},
        Row{"CheapPipeLarge",
            faulting(stream(K::kStream, 0, 100'000'000), 1000), stages(2, 2)},
        Row{"DearPipeLarge", faulting(stream(K::kStream, 0, 100'000'000), 4001),
            stages(3, 3)},
        Row{"CheapPipeLargeShortValuesOnTwoCpus",
            faulting(seen(stream(K::kStream, 0, 100'000'000, 2), 7'000, 1'000),
                     1000),
            stages(2, 2)},
        Row{"DearPipeCountStage", cheap_pipe(600, 750, 8, 4001), one_thread()},
        Row{"TerminalLarge", stream(K::kTerminal, 0, 100'000'000),
            one_thread()},
        Row{"TerminalOwnChoice", stream(K::kTerminal, 0), one_thread()},
        Row{"PipeOneThread", stream(K::kStream, 1), one_thread()},
        Row{"PipeTwoThreads", stream(K::kStream, 2), stages(2, 2)},
        Row{"PipeThreeThreads", stream(K::kStream, 3), stages(3, 3)},
        Row{"PipeEightThreads", stream(K::kStream, 8), stages(8, 3)},
        Row{"TerminalThreeThreads", stream(K::kTerminal, 3), stages(3, 2)},
        // A file, own choice: one thread under 200,000 values or 4 MiB of
        // text, then one for each 2 MiB, at most the processors, but four
        // (three on fewer processors) rather than two or three under 32 MiB.
        Row{"FileFewValues", file(100 * kMiB, 199'999, 8), one_thread()},
        Row{"FileSmallText", file(4 * kMiB - 1, 1'000'010, 8), one_thread()},
        Row{"FileFullRange", file(11 * kMiB, 1'000'010, 8),
            blocks(5, kFileBlock, 5)},
        // Two threads only from 32 MiB of text, three under it, even on two
        // processors: a late second one has no third to cover for it.
        Row{"FileOnTwoCpus", file(11 * kMiB, 1'000'010, 2),
            blocks(3, kFileBlock, 3)},
        Row{"FileOnTwoCpusJustUnderTwoThreadsText",
            file(32 * kMiB - 1, 10'000'000, 2), blocks(3, kFileBlock, 3)},
        Row{"FileOnTwoCpusTwoThreadsText", file(32 * kMiB, 10'000'000, 2),
            blocks(2, kFileBlock, 2)},
        Row{"FileTwoThreadsOfText", file(5 * kMiB, 1'000'010, 8),
            blocks(4, kFileBlock, 4)},
        Row{"FileTwoThreadsOfTextOnFourCpus", file(5 * kMiB, 1'000'010, 4),
            blocks(4, kFileBlock, 4)},
        Row{"FileTwoThreadsOfTextOnThreeCpus", file(5 * kMiB, 1'000'010, 3),
            blocks(3, kFileBlock, 3)},
        Row{"FileTwoThreadsOfTextOnTwoCpus", file(5 * kMiB, 1'000'010, 2),
            blocks(3, kFileBlock, 3)},
        Row{"FileThreeThreadsOfText", file(6 * kMiB, 1'000'010, 8),
            blocks(4, kFileBlock, 4)},
        Row{"FileFourThreadsOfText", file(8 * kMiB, 1'000'010, 8),
            blocks(4, kFileBlock, 4)},
        Row{"FileOnOneCpu", file(11 * kMiB, 1'000'010, 1), one_thread()},
        Row{"FileLarge", file(400 * kMiB, 100'000'000, 8),
            blocks(8, kFileBlock, 8)},
        // A file, threads asked for: at most kParserSlots parse.
        Row{"FileOneThread", file(11 * kMiB, 1'000'010, 8, 1), one_thread()},
        Row{"FileManyThreads", file(11 * kMiB, 1'000'010, 8, 16),
            blocks(16, kFileBlock, 8)},
        // No more parsers than blocks of the text the values can need: the
        // file's, or 12 bytes for each value; one thread for one block.
        Row{"FileManyThreadsOneBlock", file(100, 20, 8, 16), one_thread()},
        Row{"FileManyThreadsFewValues", file(11 * kMiB, 30'000, 8, 8),
            blocks(8, kFileBlock, 3)},
        Row{"FileLongTailOneValue", file(5 * 1024 * kMiB, 1, 8, 8),
            one_thread()},
        // Own choice on a file that goes on past what the values can need:
        // the threads for that text, not the file's.
        Row{"FileLongTailOwnChoice", file(8'200'000'000, 1'000'010, 8),
            blocks(5, kFileBlock, 5)},
        Row{"FileLongTailFewValues", file(8'200'000'000, 300'000, 8),
            one_thread()},
        // ... or as many bytes as the values read with the header take, if
        // there are enough of them: 4 here, for 1 thread.
        Row{"FileLongTailShortValuesSeen",
            seen(file(8'200'000'000, 1'000'010, 8), 39'000, 10'000),
            one_thread()},
        Row{"FileLongTailTooFewValuesSeen",
            seen(file(8'200'000'000, 1'000'010, 8), 3'900, 999),
            blocks(5, kFileBlock, 5)},
        Row{"FileShortValuesSeen",
            seen(file(8'200'000'000, 10'000'000, 8), 39'000, 10'000),
            blocks(8, kFileBlock, 8)},
        Row{"FileSmallBlocks", file(100, 20, 8, 4, 7), blocks(4, 7, 4)},
        // Blocks grow to make at most 65,536 of them; beyond a slot, the
        // count on a thread of its own instead.
        Row{"FileHuge",
            file(std::int64_t{10'000} * kMiB, 1 << 30, 8, 0, 0, 200'000),
            blocks(8, 10'000 * (std::size_t{1} << 20) / 65'536 + 1, 8)},
        Row{"FileHugeBeyondTheSlot",
            file(std::int64_t{10'000} * kMiB, 1 << 30, 8), stages(8, 2)},
        Row{"FileBlocksTooMany", file(65'536 * 7, 20, 8, 2, 7),
            blocks(2, 8, 2)},
        Row{"FileBlocksJustEnough", file(65'536 * 7 - 1, 20, 8, 2, 7),
            blocks(2, 7, 2)},
        // No blocks: the count on a thread of its own instead.
        Row{"FileNoValues", file(100, 0, 8, 4), stages(4, 2)},
        Row{"FileBlockBeyondTheSlot",
            file(11 * kMiB, 1'000'010, 8, 4, kSlot - kSlotExtra + 1),
            stages(4, 2)},
        Row{"FileBlockFillsTheSlot",
            file(11 * kMiB, 1'000'010, 8, 4, kSlot - kSlotExtra),
            blocks(4, kSlot - kSlotExtra, 4)},
        Row{"FileNoSlots", file(11 * kMiB, 1'000'010, 8, 4, 0, 0),
            stages(4, 2)},
        Row{"FileThatGrew", file(-5, 1'000'010, 8, 3), stages(3, 2)},
        // The work rate measured: the choices above (none measured) at the
        // reference rate of 600 ps a byte or faster; more threads for the
        // same text where the kernels are slower, one for each 1.26 ms of
        // work, but three rather than two under 20.1 ms.
        Row{"FileReferenceRate", rated(file(4 * kMiB - 1, 1'000'010, 8), 600),
            one_thread()},
        Row{"FileFastRate", rated(file(4 * kMiB - 1, 1'000'010, 8), 100),
            one_thread()},
        // Where a fresh page faults in 4 us or less, four threads (three on
        // two processors, one on one) from 3 MiB of text at the reference
        // rate, up to 32 MiB; not where it takes longer, or was not timed.
        Row{"FileSmallTextCheapFaults",
            faulting(file(4 * kMiB - 1, 1'000'010, 8), 4000),
            blocks(4, kFileBlock, 4)},
        Row{"FileSmallTextDearFaults",
            faulting(file(4 * kMiB - 1, 1'000'010, 8), 4001), one_thread()},
        Row{"FileUnderCheapThreadsText",
            faulting(file(3 * kMiB - 1, 1'000'010, 8), 1000), one_thread()},
        Row{"FileCheapThreadsText",
            faulting(file(3 * kMiB, 1'000'010, 8), 1000),
            blocks(4, kFileBlock, 4)},
        Row{"FileFullRangeCheapFaults",
            faulting(file(11 * kMiB, 1'000'010, 8), 1000),
            blocks(4, kFileBlock, 4)},
        Row{"FileCheapFaultsOnTwoCpus",
            faulting(file(4 * kMiB - 1, 1'000'010, 2), 1000),
            blocks(3, kFileBlock, 3)},
        Row{"FileCheapFaultsOnOneCpu",
            faulting(file(11 * kMiB, 1'000'010, 1), 1000), one_thread()},
        Row{"FileCheapFaultsTwoThreadsText",
            faulting(file(32 * kMiB, 10'000'000, 8), 1000),
            blocks(8, kFileBlock, 8)},
        Row{"FileCheapFaultsFewValues",
            faulting(file(100 * kMiB, 199'999, 8), 1000), one_thread()},
        Row{"FileFourRatherThanTwoRate",
            rated(file(4 * kMiB - 1, 1'000'010, 8), 800),
            blocks(4, kFileBlock, 4)},
        Row{"FileSlowRate", rated(file(4 * kMiB - 1, 1'000'010, 8), 2400),
            blocks(7, kFileBlock, 7)},
        Row{"FileFullRangeFastRate", rated(file(11 * kMiB, 1'000'010, 8), 150),
            blocks(5, kFileBlock, 5)},
        Row{"FileFullRangeSlowRate", rated(file(11 * kMiB, 1'000'010, 8), 1200),
            blocks(8, kFileBlock, 8)},
        Row{"FileOnTwoCpusJustUnderTwoThreadsTime",
            rated(file(16 * kMiB, 10'000'000, 2), 1199),
            blocks(3, kFileBlock, 3)},
        Row{"FileOnTwoCpusTwoThreadsTime",
            rated(file(16 * kMiB, 10'000'000, 2), 1200),
            blocks(2, kFileBlock, 2)},
        Row{"FileFewValuesSlowestRate",
            rated(file(100 * kMiB, 199'999, 8), 1'000'000), one_thread()},
        Row{"FileThreadsAskedSlowestRate",
            rated(file(11 * kMiB, 1'000'010, 8, 1), 1'000'000), one_thread()},
        // A rate past 1 us a byte counts as that, and the work cannot wrap.
        Row{"FileRateBeyondTheSlowest",
            rated(file(8'200'000'000, 2'147'483'647, 8), 0xFFFF'FFFF),
            blocks(8, kFileBlock, 8)},
        Row{"PipeSlowRate", rated(stream(K::kStream, 0, 5'592'405), 800),
            stages(2, 2)},
        Row{"PipeFastRate", rated(stream(K::kStream, 0, 5'592'406), 100),
            stages(2, 2)},
        Row{"PipeSlowRateJustUnderReadAheadTime",
            rated(stream(K::kStream, 0, 5'592'405), 2400), stages(2, 2)},
        Row{"PipeSlowRateReadAheadTime",
            rated(stream(K::kStream, 0, 5'592'406), 2400), stages(3, 3)},
        Row{"PipeFastRateJustUnderStagesTime",
            rated(stream(K::kStream, 0, 5'592'405), 100), one_thread()},
        Row{"TerminalSlowestRate",
            rated(stream(K::kTerminal, 0, 100'000'000), 1'000'000),
            one_thread()},
        Row{"FileThatGrewOwnChoice", file(-5, 1'000'010, 4), stages(4, 2)}),
    [](const testing::TestParamInfo<Row>& param_info) {
      return param_info.param.name;
    });

}  // namespace
}  // namespace windowcount
