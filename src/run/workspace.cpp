// The program's workspace: one static block with the values' array A.
#include "run/workspace.h"

#include "sys/raw_io.h"

namespace windowcount {
namespace {

// The reader's buffer comes first, beside the first values, so that a small
// input touches one huge page only: each costs the clearing of 2 MiB. The
// system only backs memory that fills whole huge pages with them. The
// parsers' slots come right after the values, and the ring, which a file
// never uses, last.
struct alignas(kHugePageAlignment) ProgramMemory {
  char input_buffer[(std::size_t{1} << 16) + kChunkReserved];
  // A: the element store, the array that holds the values of an input of up
  // to kDefaultMaxValues; the ValueStore of every such input is A.
  std::int32_t A[kDefaultMaxValues];
  char parser_slots[kParserSlots * kParserSlotSize];
  char ring[kRingSlots * (kRingSlotSize + kChunkReserved)];
};

ProgramMemory memory;

}  // namespace

const Workspace& program_workspace() {
  static const Workspace workspace = [] {
    prefer_huge_pages(&memory, sizeof memory);
    return Workspace{memory.input_buffer, memory.ring, memory.A,
                     memory.parser_slots};
  }();
  return workspace;
}

}  // namespace windowcount
