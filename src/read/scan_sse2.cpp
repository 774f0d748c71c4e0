// The block scan with SSE2, which every x86-64 processor has.

#include <cstddef>
#include <cstdint>
#include <span>

#include "read/block_scan.h"
#include "read/scan_fn.h"
#include "read/sse2_tokens.h"

namespace windowcount {

std::size_t scan_sse2(const char*& pos, const char* end,
                      std::span<std::int32_t> values) {
  return scan_blocks<Sse2>(pos, end, values);
}

}  // namespace windowcount
