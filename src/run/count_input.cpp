#include "run/count_input.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>

#include "count/window_count.h"
#include "read/int_reader.h"
#include "run/count_thread.h"
#include "run/read_ahead.h"
#include "sys/mapped_memory.h"
#include "sys/usable_cpus.h"

namespace windowcount {
namespace {

// With fewer values than this, threads cost more to start than they save.
constexpr std::size_t kThreadedMinimum = 200'000;

// Values the parse fills between two publications to the count.
constexpr std::size_t kPublishBlock = 4096;

// Values the parse fills at once when one thread does the work: the memory
// for them is made usable first.
constexpr std::size_t kFillBlock = std::size_t{1} << 18;

bool failed(const InputError& error) {
  return error.kind != InputErrorKind::kNone;
}

// A thread reading a stream whose reads may not return may stay blocked
// until the process ends, so its ReadAhead is never destroyed: it is made
// here, at most once in a process, and left on purpose.
ReadAhead* lasting_read_ahead(const InputStream& input,
                              const Workspace& workspace) {
  static std::atomic<bool> made{false};
  [[maybe_unused]] const bool second = made.exchange(true);
  assert(!second);
  return new ReadAhead(input.read, input.context, workspace.input_buffer,
                       workspace.ring, kRingSlots);
}

// The values of one input: in the workspace when they fit, otherwise in
// memory reserved for them, made usable as they arrive.
class ValueStore {
 public:
  // Holds `n` values. Returns false with errno set if they cannot be had.
  bool hold(std::size_t n, std::span<std::int32_t> fixed) {
    if (n <= fixed.size()) {
      values_ = fixed.data();
      return true;
    }
    if (n > SIZE_MAX / sizeof(std::int32_t)) {
      errno = ENOMEM;
      return false;
    }
    if (!mapped_.reserve(n * sizeof(std::int32_t))) return false;
    values_ = static_cast<std::int32_t*>(mapped_.data());
    return true;
  }

  // Makes values[0, end) writable. Returns false with errno set on failure.
  bool make_room(std::size_t end) {
    return mapped_.data() == nullptr ||
           mapped_.commit(end * sizeof(std::int32_t));
  }

  std::int32_t* data() const { return values_; }

 private:
  std::int32_t* values_ = nullptr;
  MappedMemory mapped_;
};

InputError cannot_hold(std::size_t n) {
  InputError error{InputErrorKind::kCannotHold};
  error.n = static_cast<std::int32_t>(n);
  error.error_number = errno != 0 ? errno : ENOMEM;
  return error;
}

// Reads values into `store` from `filled` on, in blocks of `block`, calling
// `done(stored)` after each. Stops at the first error, and once no later read
// can find an integer; returns the end of the values stored, with `error`.
template <class Done>
std::size_t fill(IntReader& in, ValueStore& store, std::size_t size,
                 std::size_t block, InputError& error, Done done) {
  const std::span<std::int32_t> values(store.data(), size);
  std::size_t filled = 0;
  while (filled < size) {
    const std::size_t to = std::min(filled + block, size);
    if (!store.make_room(to)) {
      error = cannot_hold(size);
      break;
    }
    std::size_t stored = filled;
    error = read_values(in, values, filled, to, stored);
    filled = stored;
    if (failed(error)) break;
    done(filled);
    if (filled < to) break;  // the rest are zeros
  }
  return filled;
}

// The number of stages for `size` values.
int stages_for(const RunOptions& options, const InputStream& input,
               std::size_t size) {
  int stages = options.stages;
  if (stages == 0) {
    stages = size < kThreadedMinimum ? 1 : std::min(3, usable_cpus());
  }
  return input.terminal ? std::min(stages, 2) : stages;
}

}  // namespace

Counted count_input(const InputStream& input, const RunOptions& options,
                    const Workspace& workspace) {
  // The chain of byte sources is made before anything is parsed: where a
  // third stage may read ahead, a ReadAhead that reads directly until then.
  const bool may_read_ahead =
      !input.terminal &&
      (options.stages == 3 || (options.stages == 0 && usable_cpus() >= 3));
  DirectReads direct(input.read, input.context, workspace.input_buffer);
  std::optional<ReadAhead> joined;
  ReadAhead* ahead = nullptr;
  if (may_read_ahead) {
    ahead = input.reads_return ? &joined.emplace(input.read, input.context,
                                                 workspace.input_buffer,
                                                 workspace.ring, kRingSlots)
                               : lasting_read_ahead(input, workspace);
  }
  IntReader in(ahead != nullptr ? static_cast<ByteSource&>(*ahead) : direct,
               options.scan);

  Counted counted;
  const Header header = read_header(
      in, static_cast<std::size_t>(std::max(options.max_values, 0)));
  counted.error = header.error;
  if (failed(counted.error)) return counted;
  const std::size_t size = header.size;
  ValueStore store;
  if (!store.hold(size, workspace.values)) {
    counted.error = cannot_hold(size);
    return counted;
  }

  const int stages = stages_for(options, input, size);
  CountThread counter(store.data(), header.m, options.count);
  if (stages >= 2 && counter.start()) {
    const bool reading_ahead =
        stages >= 3 && ahead != nullptr && ahead->start();
    const std::size_t filled =
        fill(in, store, size, kPublishBlock, counted.error,
             [&](std::size_t stored) { counter.publish(stored); });
    if (reading_ahead) {
      if (input.reads_return) {
        ahead->stop();
      } else {
        ahead->abandon();
      }
    }
    counted.consumed = in.consumed();
    if (!failed(counted.error)) counted.count = counter.finish(filled, size);
    return counted;
  }

  const std::size_t filled =
      fill(in, store, size, kFillBlock, counted.error, [](std::size_t) {});
  counted.consumed = in.consumed();
  if (failed(counted.error)) return counted;
  WindowState state;
  options.count(state, store.data(), filled, header.m);
  take_zeros(state, store.data(), size, header.m);
  counted.count = count_result(state);
  return counted;
}

}  // namespace windowcount
