#ifndef WINDOWCOUNT_RUN_WORKSPACE_H_
#define WINDOWCOUNT_RUN_WORKSPACE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "read/byte_source.h"

namespace windowcount {

// The most values an input may hold unless the user allows more.
inline constexpr std::int32_t kDefaultMaxValues = 1'000'010;

// The read-ahead's ring: this many buffers, each of kRingSlotSize bytes
// besides the room that reads never fill.
inline constexpr std::size_t kRingSlots = 8;
inline constexpr std::size_t kRingSlotSize = std::size_t{1} << 17;

// The memory that reading and counting one input work in.
struct Workspace {
  // The reader's buffer, for reads that are not made ahead of it.
  std::span<char> input_buffer;
  // The read-ahead's ring, split into kRingSlots buffers.
  std::span<char> ring;
  // The values, where n of them fit; a larger n gets memory of its own.
  std::span<std::int32_t> values;
};

// The program's workspace: one block of static storage, padded to whole huge
// pages and hinted to use them, that holds the default number of values.
// Made on first use.
const Workspace& program_workspace();

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_WORKSPACE_H_
