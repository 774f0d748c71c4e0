#ifndef WINDOWCOUNT_RUN_WORKSPACE_H_
#define WINDOWCOUNT_RUN_WORKSPACE_H_

// The memory that reading and counting work in, each part sized by name, and
// the program's own: one static block.

#include <cstddef>
#include <cstdint>
#include <span>

#include "read/block_parse.h"
#include "read/block_text.h"
#include "read/byte_source.h"
#include "run/plan.h"

namespace windowcount {

// The most values an input may hold unless the user allows more.
inline constexpr std::int32_t kDefaultMaxValues = 1'000'010;

// The read-ahead's ring: this many buffers, each of kRingSlotSize bytes
// besides the room that reads never fill.
inline constexpr std::size_t kRingSlots = 8;
inline constexpr std::size_t kRingSlotSize = std::size_t{1} << 17;

// A slot for each thread that parses a file's blocks.
inline constexpr auto kParserSlots =
    static_cast<std::size_t>(kMostBlockThreads);
// A parser's slot holds, besides its block: the scans' lead, the margin read
// after the block, the white space put after a file's last byte, and the
// sentinel with the bytes the scans load from it.
inline constexpr std::size_t kSlotExtra =
    kChunkLead + kBlockMargin + kEndSpaceRoom + kChunkTail;
// The usual block: with its margin and the white space after it, 128 KiB.
inline constexpr std::size_t kFileBlock =
    (std::size_t{1} << 17) - kBlockMargin - kEndSpaceRoom;
inline constexpr std::size_t kParserSlotSize = kFileBlock + kSlotExtra;

// The parsed values of the blocks in flight: a parser parses a block into one
// of kValueBuffers buffers in a ring, free again once the count has taken the
// block in, so that the parsers stay that many blocks ahead of the count at
// most; and each parser has one more, for a block it does again when the
// block's taker is late. A buffer holds as many values as a slot's text can:
// each takes a byte and a separator.
inline constexpr std::size_t kValueBuffers = 2 * kParserSlots;
inline constexpr std::size_t kBufferValues =
    (kParserSlotSize / 2 + 16) & ~std::size_t{15};

// The memory that reading and counting one input work in.
struct Workspace {
  // The reader's buffer, for reads that are not made ahead of it.
  std::span<char> input_buffer;
  // The read-ahead's ring, split into kRingSlots buffers.
  std::span<char> ring;
  // The first memory of the values the count needs; a window that outgrows
  // it gets memory of its own.
  std::span<std::int32_t> values;
  // The parsers' slots: kParserSlots of them, each a kParserSlots-th of this.
  // A file is read in blocks only if a block and kSlotExtra fit in one.
  std::span<char> parser_slots = {};
  // The blocks' values: kValueBuffers + kParserSlots buffers, each that
  // fraction of this, of kBufferValues values or more.
  std::span<std::int32_t> block_values = {};
};

// The program's workspace: one block of static storage, padded to whole huge
// pages and hinted to use them, that holds the default number of values in
// its array A. Made on first use.
const Workspace& program_workspace();

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_WORKSPACE_H_
