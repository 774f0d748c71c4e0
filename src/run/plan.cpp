// The one choice of route, threads, stages and blocks for an input.
#include "run/plan.h"

#include <algorithm>

#include "run/workspace.h"

namespace windowcount {
namespace {

// The bytes of text a value takes: kBytesPerValue, or fewer if the values
// seen with the header, enough of them, take fewer on average.
std::uint64_t bytes_per_value(const PlanInput& input) {
  if (input.seen_values < kSeenValuesEnough) return kBytesPerValue;
  return std::min<std::uint64_t>(
      kBytesPerValue,
      (input.seen_text + input.seen_values - 1) / input.seen_values);
}

// The text that n values can need, for the choice of threads only: a file's
// text, or less if it goes on past what n values usually take (all of that
// for a stream, or a file that grew, whose text is not known). Values with
// leading zeros or long runs of white space take more and are read all the
// same.
std::uint64_t needed_text(const PlanInput& input) {
  const std::uint64_t most =
      static_cast<std::uint64_t>(input.n) * bytes_per_value(input);
  if (input.kind != InputKind::kFile || input.text < 0) return most;
  return std::min(static_cast<std::uint64_t>(input.text), most);
}

// The picoseconds that the parse and the count take on the text the values
// can need: at most 2^35 bytes (2^31 values of 12 bytes) at kSlowestRate or
// less, well within 64 bits.
std::uint64_t needed_work(const PlanInput& input) {
  const std::uint64_t rate =
      std::clamp<std::uint64_t>(input.work_rate, kReferenceRate, kSlowestRate);
  return needed_text(input) * rate;
}

// Whether threads start cheaply here, as the run measured it.
bool cheap_threads(const PlanInput& input) {
  return input.fault_time != 0 && input.fault_time <= kCheapFaultTime;
}

// A stream's threads: one, two with the count's, three with the reads ahead.
int stream_threads(const PlanInput& input) {
  const bool cheap = cheap_threads(input);
  const bool cpus_enough =
      input.cpus >= kStreamStagesCpus ||
      (input.cpus == kStreamStagesCpus - 1 &&
       (bytes_per_value(input) >= kLongValueBytes || cheap));
  if (!cpus_enough) return 1;
  const std::uint64_t work = needed_work(input);
  // At most 2^31 values at kSlowestRate: well within 64 bits.
  const std::uint64_t count_work =
      static_cast<std::uint64_t>(input.n) *
      std::min<std::uint64_t>(input.count_rate, kSlowestRate);
  if (work < kStreamStagesTime &&
      !(cheap && count_work >= kCheapStagesCountTime)) {
    return 1;
  }
  return input.cpus >= kReadAheadCpus && work >= kReadAheadTime && !cheap ? 3
                                                                          : 2;
}

int chosen_threads(const PlanInput& input) {
  if (input.threads != 0) return input.threads;
  if (input.kind == InputKind::kStream) return stream_threads(input);
  if (input.n < kThreadedMinimum || input.kind != InputKind::kFile) return 1;
  const std::uint64_t work = needed_work(input);
  const auto threads = static_cast<int>(std::clamp<std::uint64_t>(
      work / kThreadStartTime, 1,
      static_cast<std::uint64_t>(std::max(input.cpus, 1))));
  if (work >= kTwoThreadsTime || input.cpus < 2) return threads;
  const bool cheap = cheap_threads(input) && work >= kCheapThreadsTime;
  if (!cheap && (threads < 2 || threads > kFewThreadsLeast)) return threads;
  return std::max(std::min(input.cpus, kFewThreads), kFewThreadsLeast);
}

std::size_t block_size(const PlanInput& input) {
  const auto text = static_cast<std::uint64_t>(input.text);
  const std::size_t block =
      input.block_size != 0 ? input.block_size : kFileBlock;
  return text / block >= kMostBlocks
             ? static_cast<std::size_t>(text / kMostBlocks + 1)
             : block;
}

}  // namespace

Plan plan_run(const PlanInput& input) {
  Plan plan;
  plan.threads = chosen_threads(input);
  if (input.kind == InputKind::kFile && plan.threads >= 2 && input.n > 0 &&
      input.text >= 0) {
    const std::size_t block = block_size(input);
    // A parser beyond the blocks that the values can need would only read
    // past them; with one such block, no other thread has one to take.
    const std::uint64_t needed_blocks =
        std::max<std::uint64_t>((needed_text(input) + block - 1) / block, 1);
    if (needed_blocks == 1) return Plan{};
    if (input.slot_size >= block + kSlotExtra) {
      plan.route = Route::kBlocks;
      plan.block_size = block;
      plan.parsers = static_cast<std::size_t>(std::min<std::uint64_t>(
          {kParserSlots, static_cast<std::uint64_t>(plan.threads),
           needed_blocks}));
      return plan;
    }
  }
  // A terminal's lines after the last value stay for whoever reads next, and
  // a file is read at offsets: only other streams are read ahead.
  const int most_stages =
      input.kind == InputKind::kStream ? kMostStages : kMostFileStages;
  plan.stages = std::min(plan.threads, most_stages);
  plan.route = plan.stages >= 2 ? Route::kStages : Route::kOneThread;
  return plan;
}

}  // namespace windowcount
