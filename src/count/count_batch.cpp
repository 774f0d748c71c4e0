// The count in plain C++ for any processor, eight values at a time.
//
// For m >= 0, when the window's sum lies in [0, m] and the eight values to
// take and the window's first 16 values all lie in [0, K], K = (INT32_MAX -
// m) / 16, no sum of the eight steps can wrap: step j's sum S_j is the sum
// plus the batch's prefix j, and dropping t values from the left leaves S_j -
// Q_t, Q_t the sum of those t values, all exact 32-bit integers. The values
// are not negative, so Q only rises with t and S_j only rises with j: step j
// keeps the values from `left` on whose Q_t reaches S_j - m, and drops the
// count of those that do not, each step independently of the others. The
// next batch waits only for the last step's drops, a count of 16 compares;
// the other steps' drops are summed by compares that no later batch waits
// for. The plain loops are what compilers turn into vector code where the
// target has it (SSE2, NEON), and they stay correct scalar code elsewhere.
//
// The step of the branch-free loop, one value at a time, mispredicts where
// the window gives up 0, 1 or 2 values at random; here a batch has no
// data-dependent branch. Batches that break the conditions above (negative
// or large values, a window shorter than 8, 16 drops or more) take the
// branch-free steps, longer runs of them after each in a row.

#include <algorithm>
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
    return slots_ + (position & (kRing - 1));
  }
  void set(std::size_t position, std::uint32_t p) {
    const std::size_t i = position & (kRing - 1);
    slots_[i] = p;
    slots_[i < kReach ? i + kRing : i] = p;
  }

 private:
  std::uint32_t slots_[kRing + kReach];
};

// A batch's values from `right`, as the conditions above need them.
struct Batch {
  // The prefix sums of the batch's values: B_j for steps j = 1 to kBatch.
  std::uint32_t sums[kBatch];
  bool in_bounds;
};

Batch load_batch(const std::int32_t* values, std::uint32_t bound) {
  Batch batch;
  std::uint32_t above = 0;
  std::uint32_t running = 0;
  for (std::size_t j = 0; j < kBatch; ++j) {
    const auto value = static_cast<std::uint32_t>(values[j]);
    above |= static_cast<std::uint32_t>(value > bound);
    running += value;
    batch.sums[j] = running;
  }
  batch.in_bounds = above == 0;
  return batch;
}

// Per step j, its drops d_j: how many of the window's prefix sums from
// `left`, Q_t = window[t] - window[0] for t < kReach, lie below its target
// S_j - m = `shift` + B_j.
struct Drops {
  std::uint32_t step[kBatch];
};

Drops drops_of(const std::uint32_t* window, const Batch& batch,
               std::uint32_t shift) {
  std::int32_t targets[kBatch];
  for (std::size_t j = 0; j < kBatch; ++j) {
    targets[j] = static_cast<std::int32_t>(shift + batch.sums[j]);
  }
  Drops drops = {};
  for (std::size_t t = 0; t < kReach; ++t) {
    const auto q = static_cast<std::int32_t>(window[t] - window[0]);
    for (std::size_t j = 0; j < kBatch; ++j) {
      drops.step[j] += static_cast<std::uint32_t>(q < targets[j]);
    }
  }
  return drops;
}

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

  // Stores the batch's prefix sums, P[right + 1] to P[right + kBatch].
  void store(const Batch& batch) {
    for (std::size_t j = 0; j < kBatch; ++j) {
      ring.set(right + 1 + j, p_right + batch.sums[j]);
    }
  }

  // Takes values[right, right + kBatch) into the count where the conditions
  // above hold, and returns whether it did; otherwise leaves the count as it
  // was. right + kBatch <= end.
  bool take(const std::int32_t* values, std::int32_t m) {
    if (sum > static_cast<std::uint32_t>(m)) return false;
    const Batch batch = load_batch(values + right, bound);
    if (!batch.in_bounds) return false;
    const std::size_t length = right - left;
    const std::uint32_t batch_sum = batch.sums[kBatch - 1];
    // S_j - m = shift + B_j, at most 8 K: no wrap.
    if (static_cast<std::int32_t>(sum - static_cast<std::uint32_t>(m) +
                                  batch_sum) <= 0) {
      // No step drops a value. A window far longer than the ring needs no
      // prefix sums until it has shrunk past the batch's end.
      if (length + kBatch < kRing) {
        store(batch);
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
    store(batch);
    const std::uint32_t* window = ring.at(left);
    // The window's sum from the ring: the targets then wait for `left`
    // alone, not for the sum the last batch left.
    const std::uint32_t shift =
        p_right - window[0] - static_cast<std::uint32_t>(m);
    const Drops drops = drops_of(window, batch, shift);
    const std::size_t dropped = drops.step[kBatch - 1];
    // If every counted value left, more may have to.
    if (dropped == kReach) return false;
    std::uint32_t all_drops = 0;
    for (const std::uint32_t d : drops.step) all_drops += d;
    total += kBatch * length + kBatchTotal - all_drops;
    p_right += batch_sum;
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
  count.bound = static_cast<std::uint32_t>(
      (std::numeric_limits<std::int32_t>::max() - m) / 16);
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
