// The one read-and-count entry: reads the header, makes the plan and carries
// it out on its route.
#include "run/count_input.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "count/window_count.h"
#include "count/window_store.h"
#include "read/block_parse.h"
#include "read/int_reader.h"
#include "run/count_thread.h"
#include "run/fill.h"
#include "run/parallel_file.h"
#include "run/plan.h"
#include "run/read_ahead.h"
#include "run/work_rate.h"
#include "sys/raw_io.h"
#include "sys/thread_owner.h"
#include "sys/usable_cpus.h"

namespace windowcount {
namespace {

// The owner holds every thread but the caller's.
static_assert(kMostBlockThreads - 1 <= int{ThreadOwner::kCapacity} &&
              kMostStages - 1 <= int{ThreadOwner::kCapacity});

// Values the parse fills between two publications to the count.
constexpr std::size_t kPublishBlock = 4096;

bool failed(const InputError& error) {
  return error.kind != InputErrorKind::kNone;
}

// Whether a thread may read `input` ahead of the parse: where the owner can
// end a read that would not return (a pipe that its writer keeps open), or
// the reads return.
bool may_read_ahead(const InputStream& input) {
  return ThreadOwner::kEndsBlockedReads || input.reads_return;
}

InputKind kind_of(const InputStream& input) {
  if (input.read_at != nullptr) return InputKind::kFile;
  return input.terminal ? InputKind::kTerminal : InputKind::kStream;
}

// The values of an input whose header is read, and where they go.
struct Values {
  IntReader& in;
  WindowStore& store;
  std::size_t n;
  std::int32_t m;
  Progress* progress;
};

// One thread reads, parses and counts in turn.
Counted count_in_turn(const Values& values, CountFn count) {
  WindowStore& store = values.store;
  WindowState state;
  Counted counted;
  const std::size_t filled =
      fill_and_count(values.in, store, state, 0, values.n, count, values.m,
                     values.progress, counted.error);
  counted.values = filled;
  counted.consumed = values.in.consumed();
  if (failed(counted.error)) return counted;
  counted.count = finish_count(state, count, store.data(), store.size(),
                               values.n - store.base(), values.m);
  return counted;
}

// The count on a thread of its own, following the parse, and with
// `read_ahead` the reads on another, ahead of it: the reads of the values
// switch to it once it runs. Either that cannot start is left to this thread.
Counted count_in_stages(const Values& values, const InputStream& input,
                        const RunOptions& options, const Workspace& workspace,
                        bool read_ahead, ThreadOwner& owner) {
  CountThread counter(values.store, values.m, options.count);
  if (!counter.start(owner)) return count_in_turn(values, options.count);
  std::optional<ReadAhead> ahead;
  if (read_ahead) {
    ahead.emplace(input.read, input.context, workspace.input_buffer,
                  workspace.ring, kRingSlots);
    if (ahead->start(owner)) {
      values.in.switch_source(*ahead);
    } else {
      ahead.reset();
    }
  }
  Counted counted;
  std::size_t published = 0;
  const std::size_t filled = fill(
      values.in, values.store, 0, values.n, kPublishBlock, counted.error,
      [&](std::size_t k) { return counter.room(published, k); },
      [&](std::size_t k) {
        values.store.added(k);
        published += k;
        counter.publish(published);
        note_values_in(values.progress, published);
      });
  counted.values = filled;
  // No read is made past the values parsed: the parse is done.
  if (ahead) ahead->stop();
  counted.consumed = values.in.consumed();
  if (!failed(counted.error)) counted.count = counter.finish(filled, values.n);
  return counted;
}

// The values of a regular file, from `values_at`, read, parsed and counted in
// blocks on several threads.
Counted count_in_blocks(const Values& values, const InputStream& input,
                        std::int64_t values_at, const Plan& plan,
                        const RunOptions& options, const Workspace& workspace,
                        ThreadOwner& owner) {
  const FileCount file = count_file_values(
      {input.read_at, input.context, values_at, input.size}, values.store,
      values.n, values.m, owner,
      {plan.parsers, plan.block_size, options.scan, options.count,
       workspace.parser_slots, workspace.block_values, workspace.input_buffer,
       options.strict, options.progress});
  Counted counted;
  // Its errors' offsets count from where the values start.
  counted.error = moved_by(file.error, values.in.consumed());
  counted.count = file.count;
  counted.values = file.values;
  counted.consumed = static_cast<std::uint64_t>(file.end - input.offset);
  return counted;
}

// count_input(), except that an input that ends early is not an error.
Counted read_and_count(const InputStream& input, const RunOptions& options,
                       const Workspace& workspace) {
  DirectReads direct(input.read, input.context, workspace.input_buffer);
  IntReader in(direct, options.scan, options.strict);
  Counted counted;
  const Header header = read_header(
      in, static_cast<std::size_t>(std::max(options.max_values, 0)));
  counted.error = header.error;
  counted.consumed = in.consumed();
  if (failed(counted.error)) return counted;
  note_values_to_read(options.progress, header.size);
  note_values_as_read(options.progress, in);
  WindowStore store(workspace.values);

  const std::int64_t values_at =
      input.offset + static_cast<std::int64_t>(in.consumed());
  // The text read with the header: how long the values are. A terminal's
  // is a line.
  const std::string_view seen =
      input.terminal ? std::string_view{} : in.unparsed();
  const std::size_t seen_values =
      seen.empty() ? 0 : count_tokens(seen.data(), seen.data() + seen.size());
  // How fast this run's kernels are, where the threads are to be chosen for
  // values enough: the choice weighs it, the values are read all the same.
  // And how dear a thread is to start here.
  const bool choosing = options.threads == 0 && header.size >= kThreadedMinimum;
  const WorkRate rate =
      choosing ? measure_work_rate(seen, options.scan, options.count, header.m)
               : WorkRate{};
  const std::uint32_t fault_time =
      choosing && !input.terminal ? page_fault_time() : 0;
  const Plan plan =
      plan_run({.kind = kind_of(input),
                .text = input.size - values_at,
                .n = header.size,
                .cpus = usable_cpus(),
                .threads = options.threads,
                .block_size = options.block_size,
                .slot_size = workspace.parser_slots.size() / kParserSlots,
                .seen_text = seen.size(),
                .seen_values = seen_values,
                .work_rate = rate.per_byte,
                .count_rate = rate.count_per_value,
                .fault_time = fault_time});
  const Values values{in, store, header.size, header.m, options.progress};
  // Every thread of the run, joined before this returns.
  ThreadOwner owner;
  Counted routed;
  switch (plan.route) {
    case Route::kBlocks:
      routed = count_in_blocks(values, input, values_at, plan, options,
                               workspace, owner);
      break;
    case Route::kStages:
      routed =
          count_in_stages(values, input, options, workspace,
                          plan.stages >= 3 && may_read_ahead(input), owner);
      break;
    case Route::kOneThread:
      routed = count_in_turn(values, options.count);
      break;
  }
  routed.size = header.size;
  return routed;
}

}  // namespace

Counted count_input(const InputStream& input, const RunOptions& options,
                    const Workspace& workspace) {
  Counted counted = read_and_count(input, options, workspace);
  if (options.strict && !failed(counted.error) &&
      counted.values < counted.size) {
    counted.error = ends_early(counted.values, counted.size);
  }
  return counted;
}

}  // namespace windowcount
