#ifndef WINDOWCOUNT_RUN_WORK_RATE_H_
#define WINDOWCOUNT_RUN_WORK_RATE_H_

// How fast this run's kernels are on this processor, timed on text already
// read: what the choice of threads weighs (run/plan.h).

#include <cstdint>
#include <string_view>

#include "count/count_fn.h"
#include "read/scan_fn.h"

namespace windowcount {

// The text is taken in pieces of this many values, each timed alone ...
inline constexpr std::size_t kRatePieceValues = 1024;
inline constexpr int kRatePieces = 3;
// ... and a piece tells the rate if it held at least this many.
inline constexpr std::size_t kRateLeastValues = 512;

// What the kernels were timed at; 0 where nothing was timed.
struct WorkRate {
  std::uint32_t per_byte = 0;         // the scan and the count, ps a byte
  std::uint32_t count_per_value = 0;  // the count alone, ps a value
};

// The picoseconds a byte that `scan` and then `count` with limit m take on
// `text` (which ends at a sentinel, as an IntReader's unparsed text does),
// and a value that `count` alone takes, each the fastest of its pieces, each
// timed with its text in the caches: a piece that a switch of threads or an
// interrupt slowed does not count. Zeros where no piece is long enough to
// time. Parses into memory of its own: the values it reads are not kept, and
// nothing else changes.
WorkRate measure_work_rate(std::string_view text, ScanFn scan, CountFn count,
                           std::int32_t m);

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_WORK_RATE_H_
