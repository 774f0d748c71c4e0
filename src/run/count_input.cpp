#include "run/count_input.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <span>

#include "count/window_count.h"
#include "read/int_reader.h"
#include "run/count_thread.h"
#include "run/parallel_file.h"
#include "run/read_ahead.h"
#include "run/value_store.h"
#include "sys/usable_cpus.h"

namespace windowcount {
namespace {

// With fewer values than this, threads cost more to start than they save.
constexpr std::size_t kThreadedMinimum = 200'000;

// Values the parse fills between two publications to the count.
constexpr std::size_t kPublishBlock = 4096;

bool failed(const InputError& error) {
  return error.kind != InputErrorKind::kNone;
}

// A thread reading a stream whose reads may not return may stay blocked
// until the process ends, so its ReadAhead is never destroyed: it is made
// here, in static storage, at most once in a process.
ReadAhead* lasting_read_ahead(const InputStream& input,
                              const Workspace& workspace) {
  alignas(ReadAhead) static unsigned char storage[sizeof(ReadAhead)];
  static std::atomic<bool> made{false};
  [[maybe_unused]] const bool second = made.exchange(true);
  assert(!second);
  return new (storage)
      ReadAhead(input.read, input.context, workspace.input_buffer,
                workspace.ring, kRingSlots);
}

// A thread takes about as long to start as a parser takes for this much of
// a file's text.
constexpr std::uint64_t kBytesPerThread = std::uint64_t{2} << 20;

// The number of threads for `size` values of `input`, whose values take
// `text` bytes if it is a file. A stream gets one unless told otherwise: a
// pipe delivers text several times more slowly than one thread parses it,
// and a thread that reads ahead or counts beside the parser only adds
// wake-ups to wait for. A file gets no more than its text repays.
int threads_for(const RunOptions& options, const InputStream& input,
                std::size_t size, std::uint64_t text) {
  if (options.threads != 0) return options.threads;
  if (size < kThreadedMinimum || input.read_at == nullptr) return 1;
  return static_cast<int>(std::clamp<std::uint64_t>(
      text / kBytesPerThread, 1, static_cast<std::uint64_t>(usable_cpus())));
}

// The blocks a file is cut into, when read on several threads.
constexpr std::size_t kFileBlock = kRingSlotSize + kChunkReserved - kSlotExtra;
constexpr std::size_t kMostBlocks = std::size_t{1} << 16;

// count_input(), except that an input that ends early is not an error.
Counted read_and_count(const InputStream& input, const RunOptions& options,
                       const Workspace& workspace) {
  // The chain of byte sources is made before anything is parsed: where a
  // third stage may read ahead, a ReadAhead that reads directly until then.
  const bool may_read_ahead =
      !input.terminal && input.read_at == nullptr && options.threads >= 3;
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
               options.scan, options.strict);

  Counted counted;
  const Header header = read_header(
      in, static_cast<std::size_t>(std::max(options.max_values, 0)));
  counted.error = header.error;
  counted.consumed = in.consumed();
  if (failed(counted.error)) return counted;
  const std::size_t size = header.size;
  counted.size = size;
  ValueStore store;
  if (!store.hold(size, workspace.values)) {
    counted.error = cannot_hold(size);
    return counted;
  }

  const std::int64_t values_at =
      input.offset + static_cast<std::int64_t>(in.consumed());
  const auto text = static_cast<std::uint64_t>(input.size - values_at);
  const int threads = threads_for(options, input, size, text);
  if (input.read_at != nullptr && threads >= 2 && size > 0) {
    // At most kMostBlocks blocks: their bookkeeping is made up front.
    std::size_t block =
        options.block_size != 0 ? options.block_size : kFileBlock;
    if (text / block >= kMostBlocks) {
      block = static_cast<std::size_t>(text / kMostBlocks + 1);
    }
    if (values_at <= input.size &&
        workspace.ring.size() / kRingSlots >= block + kSlotExtra) {
      const FileCount file = count_file_values(
          {input.read_at, input.context, values_at, input.size}, store, size,
          header.m,
          {threads, block, options.scan, options.count, workspace.ring,
           workspace.input_buffer, options.strict});
      counted.error = moved_by(file.error, in.consumed());
      counted.count = file.count;
      counted.values = file.values;
      counted.consumed = static_cast<std::uint64_t>(file.end - input.offset);
      return counted;
    }
  }
  const int stages =
      input.terminal ? std::min(threads, 2) : std::min(threads, 3);
  CountThread counter(store.data(), header.m, options.count);
  if (stages >= 2 && counter.start()) {
    const bool reading_ahead =
        stages >= 3 && ahead != nullptr && ahead->start();
    const std::size_t filled =
        fill(in, store, 0, size, kPublishBlock, counted.error,
             [&](std::size_t stored) { counter.publish(stored); });
    counted.values = filled;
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
      fill(in, store, 0, size, kFillBlock, counted.error, [](std::size_t) {});
  counted.values = filled;
  counted.consumed = in.consumed();
  if (failed(counted.error)) return counted;
  WindowState state;
  options.count(state, store.data(), filled, header.m);
  take_zeros(state, store.data(), size, header.m);
  counted.count = count_result(state);
  return counted;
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
