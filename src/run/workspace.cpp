// The program's workspace: one static block with the values' array A.
#include "run/workspace.h"

#include "sys/raw_io.h"

namespace windowcount {
namespace {

// The reader's buffer comes first, beside the first values, so that a small
// input touches one huge page only: each costs the clearing of 2 MiB. The
// system only backs memory that fills whole huge pages with them. The
// parsers' slots and the blocks' values come right after the values, and the
// ring, which a file never uses, last.
struct alignas(kHugePageAlignment) ProgramMemory {
  char input_buffer[(std::size_t{1} << 16) + kChunkReserved];
  // A: the element store, the array where every WindowStore starts: it
  // holds all the values of an input of up to kDefaultMaxValues.
  std::int32_t A[kDefaultMaxValues];
  char parser_slots[kParserSlots * kParserSlotSize];
  std::int32_t block_values[(kValueBuffers + kParserSlots) * kBufferValues];
  char ring[kRingSlots * (kRingSlotSize + kChunkReserved)];
};

ProgramMemory memory;

}  // namespace

const Workspace& program_workspace() {
  static const Workspace workspace = [] {
    prefer_huge_pages(&memory, sizeof memory);
    return Workspace{memory.input_buffer, memory.ring, memory.A,
                     memory.parser_slots, memory.block_values};
  }();
  return workspace;
}

}  // namespace windowcount
