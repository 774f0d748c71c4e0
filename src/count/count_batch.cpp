// The count in plain C++ for any processor, eight values at a time.
//
// For m >= 0, when the window's sum lies in [0, m] and the eight values to
// take and the window's first 16 values all lie in [0, K], K at most
// (INT32_MAX - m) / 16 (rounded down to one less than a power of 2, so that
// one OR of the eight tells), no sum of the eight steps can wrap: step j's
// sum S_j is the sum plus the batch's prefix j, and dropping t values from
// the left leaves S_j - Q_t, Q_t the sum of those t values, all exact 32-bit
// integers. The values are not negative, so Q only rises with t and S_j only
// rises with j: step j keeps the values from `left` on whose Q_t reaches S_j
// - m, and drops the count of those that do not, each step independently of
// the others. The next batch waits only for the last step's drops, 16
// compares of the ring's prefix sums from `left` against one value that does
// not wait for `left`; the other steps' drops are summed by compares that no
// later batch waits for, into one total. The plain loops are what compilers
// turn into vector code where the target has it (SSE2, NEON), and they stay
// correct scalar code elsewhere.
//
// The step of the branch-free loop, one value at a time, mispredicts where
// the window gives up 0, 1 or 2 values at random; here a batch has no
// data-dependent branch. Batches that break the conditions above (negative
// or large values, a window shorter than 8, 16 drops or more) take the
// branch-free steps, longer runs of them after each in a row.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "count/steps.h"

namespace windowcount {
namespace {

constexpr std::size_t kBatch = 8;
// How many values from the left a batch may drop, counted at once.
constexpr std::size_t kReach = 2 * kBatch;
// The windows that end in a batch and start in it: 1 + 2 + ... + kBatch.
constexpr std::uint64_t kBatchTotal = kBatch * (kBatch + 1) / 2;
constexpr std::size_t kLongestExactRun = 4096;
// How many prefix sums the ring keeps: windows shorter than this by a batch
// take their Q from it.
constexpr std::size_t kRing = 4096;

// The running prefix sums P, P[x + 1] - P[x] = values[x], wrapping, for the
// last kRing positions up to the newest: P[x] sits at x mod kRing, and the
// first kReach entries again after the last, so that kReach of them from any
// position read in one piece.
class PrefixRing {
 public:
  const std::uint32_t* at(std::size_t position) const {
    return slots_ + kBatch + (position & (kRing - 1));
  }
  void set(std::size_t position, std::uint32_t p) {
    const std::size_t i = position & (kRing - 1);
    slots_[kBatch + i] = p;
    slots_[kBatch + (i < kReach ? i + kRing : i)] = p;
  }
  // P[position] to P[position + kBatch - 1], `base` + sums[j]: two runs of
  // kBatch stores, the second at the copy of the first where there is one
  // (after the end for the first kReach entries, before the start for a run
  // that passes the end; the kBatch slots there are never read) and otherwise
  // again at the first.
  void set_run(std::size_t position, std::uint32_t base,
               const std::uint32_t* sums) {
    const std::size_t i = kBatch + (position & (kRing - 1));
    std::size_t copy = i;
    if (i < kBatch + kReach) copy = i + kRing;
    if (i > kRing) copy = i - kRing;
    std::uint32_t* first = slots_ + i;
    std::uint32_t* second = slots_ + copy;
    for (std::size_t j = 0; j < kBatch; ++j) first[j] = base + sums[j];
    for (std::size_t j = 0; j < kBatch; ++j) second[j] = base + sums[j];
  }

 private:
  std::uint32_t slots_[kBatch + kRing + kReach + kBatch];
};

// The count's state with the ring: the ring holds P[ring_start, right], the
// values between them all in [0, K], and P[right] is `p_right`.
struct BatchCount {
  std::size_t left;
  std::size_t right;
  std::uint32_t sum;
  std::uint64_t total;
  std::uint32_t bound;  // K
  PrefixRing ring;
  std::size_t ring_start;
  std::uint32_t p_right;

  // Puts P[from + 1, to] in the ring after values[from, to) have been
  // counted, P[from] = p_right, from the last of them above K on.
  void extend(const std::int32_t* values, std::size_t from, std::size_t to) {
    std::size_t start = to;
    while (start > from &&
           static_cast<std::uint32_t>(values[start - 1]) <= bound) {
      --start;
    }
    if (start > from) {
      ring_start = start;
      ring.set(start, p_right);
    }
    for (std::size_t x = start; x < to; ++x) {
      p_right += static_cast<std::uint32_t>(values[x]);
      ring.set(x + 1, p_right);
    }
  }

  // Takes values[right, right + kBatch) into the count where the conditions
  // above hold, and returns whether it did; otherwise leaves the count as it
  // was. right + kBatch <= end.
  bool take(const std::int32_t* values, std::int32_t m) {
    if (sum > static_cast<std::uint32_t>(m)) return false;
    const std::int32_t* in = values + right;
    // `bound` is one less than a power of 2: the values all lie in [0, bound]
    // where their bits together do.
    std::uint32_t bits = 0;
    for (std::size_t j = 0; j < kBatch; ++j) {
      bits |= static_cast<std::uint32_t>(in[j]);
    }
    if (bits > bound) return false;
    // The batch's prefix sums B_j, P[right + 1 + j] - P[right]: apart from
    // P[right], so that the next batch waits for one add to it.
    std::uint32_t sums[kBatch];
    std::uint32_t running = 0;
    for (std::size_t j = 0; j < kBatch; ++j) {
      running += static_cast<std::uint32_t>(in[j]);
      sums[j] = running;
    }
    const std::size_t length = right - left;
    const std::uint32_t batch_sum = running;
    // S_j - m = sum - m + B_j, at most 8 K: no wrap.
    if (static_cast<std::int32_t>(sum - static_cast<std::uint32_t>(m) +
                                  batch_sum) <= 0) {
      // No step drops a value. A window far longer than the ring needs no
      // prefix sums until it has shrunk past the batch's end.
      if (length + kBatch < kRing) {
        ring.set_run(right + 1, p_right, sums);
      } else {
        ring_start = right + kBatch;
        ring.set(ring_start, p_right + batch_sum);
      }
      p_right += batch_sum;
      total += kBatch * length + kBatchTotal;
      sum += batch_sum;
      right += kBatch;
      return true;
    }
    // Reads P up to left + kReach - 1 <= right + kBatch, all in the ring.
    if (left < ring_start || length < kReach - kBatch ||
        length + kBatch >= kRing) {
      return false;
    }
    ring.set_run(right + 1, p_right, sums);
    // Step j drops the window's first t values while P[left + t] lies below
    // R_j = P[right + 1 + j] - m, and P[left + t] - R_j is the difference of
    // the prefix Q_t and the target S_j - m, exact: as signed values, in
    // [-8 K, 16 K + m]. So against the last step's R (`last`), step j's drops
    // are the `ahead` below R_j - R_last = B_j - B_last, which lies in
    // [-7 K, 0]; the last step's (all the next batch waits for) are the ones
    // below 0, and no step drops more. Nothing here waits for the sum the
    // last batch left, nor for P[left].
    p_right += batch_sum;
    const std::uint32_t last = p_right - static_cast<std::uint32_t>(m);
    const std::uint32_t* window = ring.at(left);
    std::int32_t below[kBatch];
    for (std::size_t j = 0; j < kBatch; ++j) {
      below[j] = static_cast<std::int32_t>(sums[j] - batch_sum);
    }
    std::uint32_t dropped = 0;
    std::uint32_t all_drops = 0;
    for (std::size_t t = 0; t < kReach; ++t) {
      const auto ahead = static_cast<std::int32_t>(window[t] - last);
      dropped += static_cast<std::uint32_t>(ahead < 0);
      for (std::size_t j = 0; j < kBatch; ++j) {
        all_drops += static_cast<std::uint32_t>(ahead < below[j]);
      }
    }
    // If every counted value left, more may have to.
    if (dropped == kReach) {
      p_right -= batch_sum;
      return false;
    }
    total += kBatch * length + kBatchTotal - all_drops;
    sum = p_right - window[dropped];
    left += dropped;
    right += kBatch;
    return true;
  }
};

}  // namespace

void count_batch(WindowState& state, const std::int32_t* values,
                 std::size_t end, std::int32_t m) {
  if (m < 0) {
    branch_free_steps(state, values, end, end, m);
    return;
  }
  BatchCount count;
  count.left = state.left;
  count.right = state.right;
  count.sum = state.sum;
  count.total = state.total;
  count.bound = std::bit_floor(static_cast<std::uint32_t>(
                    (std::numeric_limits<std::int32_t>::max() - m) / 16 + 1)) -
                1;
  // The window's values go into the ring too, unless the call is short
  // against the window.
  const std::size_t length = count.right - count.left;
  const std::size_t from =
      length + kBatch < kRing && length <= 4 * (end - count.right)
          ? count.left
          : count.right;
  count.ring_start = from;
  count.p_right = 0;
  count.ring.set(from, 0);
  count.extend(values, from, count.right);
  // How many values the branch-free step takes after a batch it could not:
  // more after each in a row, as in input of full-range values.
  std::size_t exact_run = kBatch;
  while (count.right + kBatch <= end) {
    if (count.take(values, m)) {
      exact_run = kBatch;
      continue;
    }
    state = WindowState{count.left, count.right, count.sum, count.total};
    branch_free_steps(state, values, std::min(count.right + exact_run, end),
                      end, m);
    exact_run = std::min(2 * exact_run, kLongestExactRun);
    const std::size_t taken = count.right;
    count.left = state.left;
    count.right = state.right;
    count.sum = state.sum;
    count.total = state.total;
    count.extend(values, taken, count.right);
  }
  state = WindowState{count.left, count.right, count.sum, count.total};
  branch_free_steps(state, values, end, end, m);
}

}  // namespace windowcount
