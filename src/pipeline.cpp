#include "pipeline.h"

#include <algorithm>
#include <new>
#include <optional>

#include "count_thread.h"
#include "read_ahead.h"

namespace windowcount {
namespace {

// Values the parse fills between two publications to the count.
constexpr std::size_t kPublishBlock = 4096;
constexpr std::size_t kRingSlots = 8;

alignas(ReadAhead) unsigned char lasting_read_ahead[sizeof(ReadAhead)];

bool failed(const InputError& error) {
  return error.kind != InputErrorKind::kNone;
}

}  // namespace

Counted count_input(IntReader& in, std::span<std::int32_t> store,
                    const Stages& stages) {
  const Header header = read_header(in, store.size());
  if (failed(header.error)) return Counted{header.error};
  const std::size_t size = header.size;
  const CountFn advance =
      stages.advance != nullptr ? stages.advance : best_count_kernel().advance;

  if (stages.count < 2 || size < stages.min_values) {
    const InputError error = read_values(in, store, 0, size);
    if (failed(error)) return Counted{error};
    WindowState state;
    advance(state, store.data(), size, header.m);
    return Counted{InputError{}, count_result(state)};
  }

  CountThread counter(store.data(), header.m, advance);
  // The reads from here on, after those of the header, happen ahead. A
  // reader that may be left blocked on an open pipe outlives this call: it
  // lives in static storage, never destroyed (a process leaves one at most).
  std::optional<ReadAhead> joined;
  ReadAhead* ahead = nullptr;
  if (stages.count >= 3) {
    if (stages.reads_return) {
      ahead = &joined.emplace(in.read_fn(), in.read_context(), stages.ring,
                              kRingSlots, IntReader::kLead, IntReader::kTail);
    } else {
      ahead = new (lasting_read_ahead)
          ReadAhead(in.read_fn(), in.read_context(), stages.ring, kRingSlots,
                    IntReader::kLead, IntReader::kTail);
    }
    in.lend_from(ReadAhead::lend, ahead);
  }
  InputError error;
  for (std::size_t filled = 0; filled < size;) {
    const std::size_t to = std::min(filled + kPublishBlock, size);
    error = read_values(in, store, filled, to);
    if (failed(error)) break;
    filled = to;
    counter.publish(filled);
  }
  if (ahead != nullptr) {
    if (stages.reads_return) {
      ahead->stop();
    } else {
      ahead->abandon();
    }
  }
  if (failed(error)) return Counted{error};
  return Counted{InputError{}, counter.finish(size)};
}

}  // namespace windowcount
