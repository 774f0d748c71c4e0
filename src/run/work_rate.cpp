// The kernels' speed, timed on a sample of the text.
#include "run/work_rate.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <span>

namespace windowcount {

std::uint32_t measure_work_rate(std::string_view text, ScanFn scan,
                                CountFn count, std::int32_t m) {
  using Clock = std::chrono::steady_clock;
  // Too short for kRateLeastValues values, each a digit and a separator (or
  // the sentinel after the last): none is scanned, and no text at all (a
  // terminal's) has no sentinel to end a scan.
  if (text.size() < 2 * kRateLeastValues - 1) return 0;
  std::array<std::int32_t, kRatePieceValues> values{};
  const char* pos = text.data();
  const char* const end = text.data() + text.size();
  std::uint64_t best = 0;
  for (int piece = 0; piece < kRatePieces; ++piece) {
    // Each piece is taken twice and timed the second time: the first brings
    // its text, and the kernels' code and tables, into the caches, which
    // the run's own parse of it finds there too.
    const char* const from = pos;
    const auto take = [&] {
      pos = from;
      const std::size_t parsed = scan(pos, end, values);
      WindowState state;
      count(state, values.data(), parsed, m);
      return parsed;
    };
    take();
    const Clock::time_point start = Clock::now();
    const std::size_t parsed = take();
    const Clock::time_point stop = Clock::now();
    if (parsed < kRateLeastValues) break;
    const auto bytes = static_cast<std::uint64_t>(pos - from);
    const auto ps = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start)
            .count() *
        1000);
    // At least 1, so that a measured rate is never taken for none.
    const std::uint64_t rate = std::max<std::uint64_t>(ps / bytes, 1);
    best = best == 0 ? rate : std::min(best, rate);
  }
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(best, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace windowcount
