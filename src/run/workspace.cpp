// The program's workspace: the values' array A in static storage, and the
// memory that only threads use, reserved from the system when the program
// starts.
#include "run/workspace.h"

#include <new>

#include "sys/mapped_memory.h"
#include "sys/raw_io.h"

namespace windowcount {
namespace {

// The reader's buffer comes first, beside the first values, so that a small
// input touches one huge page only: each costs the clearing of 2 MiB. The
// system only backs memory that fills whole huge pages with them.
struct alignas(kHugePageAlignment) ProgramMemory {
  char input_buffer[(std::size_t{1} << 16) + kChunkReserved];
  // A: the element store, the array where every WindowStore starts: it
  // holds all the values of an input of up to kDefaultMaxValues.
  std::int32_t A[kDefaultMaxValues];
};

ProgramMemory memory;

// What the threads work in: the parsers' slots, the blocks' values and the
// read-ahead's ring, 12.6 MiB. Kept out of static storage, which the system
// maps before the program runs: under a limit on its address space that
// leaves too little for them, a static block kills the process before its
// first instruction, where this memory only goes without, and one thread
// reads it all.
struct ThreadMemory {
  char parser_slots[kParserSlots * kParserSlotSize];
  std::int32_t block_values[(kValueBuffers + kParserSlots) * kBufferValues];
  char ring[kRingSlots * (kRingSlotSize + kChunkReserved)];
};

}  // namespace

const Workspace& program_workspace() {
  static const Workspace workspace = [] {
    prefer_huge_pages(&memory, sizeof memory);
    Workspace parts{memory.input_buffer, {}, memory.A};
    // Never given back: a thread that comes late may still work in it while
    // the process ends.
    alignas(MappedMemory) static unsigned char storage[sizeof(MappedMemory)];
    auto* const threads = new (storage) MappedMemory;
    if (threads->reserve(sizeof(ThreadMemory)) &&
        threads->commit(sizeof(ThreadMemory))) {
      auto* more = static_cast<ThreadMemory*>(threads->data());
      parts.ring = more->ring;
      parts.parser_slots = more->parser_slots;
      parts.block_values = more->block_values;
    }
    return parts;
  }();
  return workspace;
}

}  // namespace windowcount
