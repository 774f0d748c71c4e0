#include "run/workspace.h"

#include "sys/raw_io.h"

namespace windowcount {
namespace {

// The reader's buffer comes first, beside the first values, so that a small
// input touches one huge page only: each costs the clearing of 2 MiB. The
// system only backs memory that fills whole huge pages with them.
struct alignas(kHugePageAlignment) Block {
  char input_buffer[(std::size_t{1} << 16) + kChunkReserved];
  std::int32_t A[kDefaultMaxValues];  // the element store
  char ring[kRingSlots * (kRingSlotSize + kChunkReserved)];
};

Block block;

}  // namespace

const Workspace& program_workspace() {
  static const Workspace workspace = [] {
    prefer_huge_pages(&block, sizeof block);
    return Workspace{block.input_buffer, block.ring, block.A};
  }();
  return workspace;
}

}  // namespace windowcount
