// The kernels' speed, timed on a sample of the text.
#include "run/work_rate.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <span>

namespace windowcount {

namespace {

using Clock = std::chrono::steady_clock;

// Picoseconds for each of `items`, at least 1, so that a measured rate is
// never taken for none.
std::uint64_t per_item(Clock::duration took, std::uint64_t items) {
  const auto ps = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(took).count() *
      1000);
  return std::max<std::uint64_t>(ps / items, 1);
}

std::uint32_t fastest(std::uint64_t best, std::uint64_t rate) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(best == 0 ? rate : std::min(best, rate),
                              std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

WorkRate measure_work_rate(std::string_view text, ScanFn scan, CountFn count,
                           std::int32_t m) {
  // Too short for kRateLeastValues values, each a digit and a separator (or
  // the sentinel after the last): none is scanned, and no text at all (a
  // terminal's) has no sentinel to end a scan.
  if (text.size() < 2 * kRateLeastValues - 1) return {};
  std::array<std::int32_t, kRatePieceValues> values{};
  const char* pos = text.data();
  const char* const end = text.data() + text.size();
  WorkRate best;
  for (int piece = 0; piece < kRatePieces; ++piece) {
    // Each piece is taken twice and timed the second time: the first brings
    // its text, and the kernels' code and tables, into the caches, which
    // the run's own parse of it finds there too.
    const char* const from = pos;
    Clock::time_point scanned;
    const auto take = [&] {
      pos = from;
      const std::size_t parsed = scan(pos, end, values);
      scanned = Clock::now();
      WindowState state;
      count(state, values.data(), parsed, m);
      return parsed;
    };
    take();
    const Clock::time_point start = Clock::now();
    const std::size_t parsed = take();
    const Clock::time_point stop = Clock::now();
    if (parsed < kRateLeastValues) break;
    best.per_byte =
        fastest(best.per_byte,
                per_item(stop - start, static_cast<std::uint64_t>(pos - from)));
    best.count_per_value =
        fastest(best.count_per_value, per_item(stop - scanned, parsed));
  }
  return best;
}

}  // namespace windowcount
