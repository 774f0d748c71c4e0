#ifndef WINDOWCOUNT_COUNT_RING_COUNT_H_
#define WINDOWCOUNT_COUNT_RING_COUNT_H_

// The count in blocks of 16 values, written once over a layer of 16-lane
// operations that each kernel's file provides for its instruction set
// (count_avx2.cpp: two YMM registers; count_neon.cpp: four Q registers; see
// `L` below). Internal linkage, as in
// steps.h: each kernel's file gets its own copy. count_avx512.cpp keeps the
// same algorithm written out for one ZMM register: over this layer it took 4
// to 10% longer.
//
// For m >= 0 it takes values in blocks of 16. When every value of the block
// lies in [0, K], K = (INT32_MAX - m) / 16, adding the block cannot wrap the
// sum, so a block whose sum keeps the window sum within m drops nothing. In
// another such block, if also the first values of the window lie in [0, K],
// the window's prefix sums only rise: step j's left is the current one plus
// the number of the window's prefix sums below the sum plus the block's
// prefix j less m. Every other block takes the branch-free step.
//
// The next block waits only for the last step's left. To keep that wait
// short, the fast blocks leave their prefix sums in a ring, from which a long
// window's prefix sums are read instead of summed again, and the other steps'
// counts come from a binary search that no later block waits for. While the
// whole window lies in the ring, its sum is the difference of two of them, so
// that a block there waits for `left` alone, and two blocks go at once: the
// second one's last left is counted from the same prefix sums as the first's.
//
// The layer `L` holds `Vec`, 16 lanes of 32 bits, and these operations, all
// inlined (lanes wrap as std::uint32_t does; "signed" compares read them as
// two's complement):
//   zero(), splat(x), load(p) (16 values), load_first(p, k) (the first k <= 16
//   values, zeros after, reading none past them), store(p, v), add, sub,
//   max_signed, prefix_sums(v) (inclusive), broadcast_last(v), first_lane(v),
//   last_lane(v), lane_total(v) (the 64-bit sum of the lanes),
//   any_above(v, limit) and any_above(v, w, limit) (unsigned),
//   count_below<is_signed>(low, high, b) (how many of the 32 lanes low, high
//   lie below b's), count_below_64(v0, v1, v2, v3, b) (the same of 64 lanes,
//   signed), shift_in(v, previous) (previous's last lane, then v's first 15),
//   ones_from(v, k) (lanes k and after all ones), and ranks<is_signed>(low,
//   high, targets) (per lane, how many of the 32 sorted lanes low, high lie
//   below the target; none above 31).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "count/steps.h"

namespace windowcount {
namespace {

namespace ring {

inline constexpr std::size_t kBlock = 16;
// The windows that end in a block and start in it: 1 + 2 + ... + kBlock.
inline constexpr std::uint64_t kBlockTotal = kBlock * (kBlock + 1) / 2;
// How many values from the left a block may drop, counted at once.
inline constexpr std::size_t kReach = 32;
inline constexpr std::size_t kLongestExactRun = 4096;
// How many prefix sums the ring keeps: windows shorter than this by a block
// take their prefix sums from it.
inline constexpr std::size_t kRing = 2048;
// How many of them read in one piece from any position: two blocks' reach.
inline constexpr std::size_t kRingTail = 2 * kReach;

// Lane k < 32 of the 32 lanes low, high.
template <class L>
std::uint32_t lane_of(typename L::Vec low, typename L::Vec high,
                      std::size_t k) {
  alignas(64) std::uint32_t lanes[2 * kBlock];
  L::store(lanes, low);
  L::store(lanes + kBlock, high);
  return lanes[k];
}

// The window's running prefix sums P, P[x + 1] - P[x] = values[x], wrapping,
// for the last kRing positions up to the newest: P[x] sits at x mod kRing,
// and the first kRingTail entries again after the last, so that kRingTail of
// them from any position read in one piece.
template <class L>
class PrefixRing {
 public:
  using Vec = typename L::Vec;

  const std::uint32_t* at(std::size_t position) const {
    return base() + (position & (kRing - 1));
  }
  void set(std::size_t position, std::uint32_t p) {
    const std::size_t i = position & (kRing - 1);
    base()[i] = p;
    if (i < kRingTail) base()[i + kRing] = p;
  }
  // Stores P[position, position + 16).
  void store_block(std::size_t position, Vec p) {
    const std::size_t i = position & (kRing - 1);
    L::store(base() + i, p);
    if (i + kBlock > kRing) L::store(storage_ + (i + kBlock - kRing), p);
    if (i < kRingTail) L::store(base() + i + kRing, p);
  }

 private:
  const std::uint32_t* base() const { return storage_ + kBlock; }
  std::uint32_t* base() { return storage_ + kBlock; }

  alignas(64) std::uint32_t storage_[kBlock + kRing + kRingTail + kBlock];
};

// Puts P[left, right] in the ring, from P[left] = 0, if every value of the
// window lies in [0, K], and leaves P[right] in every lane of `ring_end`.
// Reads only the window's values.
template <class L>
bool fill_ring(PrefixRing<L>& ring, typename L::Vec& ring_end,
               const std::int32_t* values, std::size_t left, std::size_t right,
               typename L::Vec limit) {
  ring.set(left, 0);
  for (std::size_t x = left; x < right; x += kBlock) {
    const auto block = L::load_first(values + x, std::min(right - x, kBlock));
    if (L::any_above(block, limit)) return false;
    // Lanes past the window add nothing; the ring does not hold their
    // positions yet.
    const auto p = L::add(ring_end, L::prefix_sums(block));
    ring.store_block(x + 1, p);
    ring_end = L::broadcast_last(p);
  }
  return true;
}

// The blocks of a window that lies in the ring, kReach <= length and length
// + kBlock < kRing, whose sum is at most m without wrapping, while their values
// lie in [0, K] and none drops kReach values or more: the window's sum is
// P[right] - P[left] there, so the steps' targets come from the prefix sums
// alone, and the next block waits only for `left`. Two blocks at once where the
// window holds 2 kReach values and the 32 values sum to at most INT32_MAX - m
// (each at most `pair_limit`): the second block's last left comes from the same
// loads as the first's. Stops before the first block that it does not take,
// with the window's sum left to the caller to read off the ring.
//
// Step j keeps the values x from `left` with P[x] - P[left] at least its
// target P[right + j + 1] - m - P[left]. Every x loaded is below `right`, so
// P[x] - P[left] lies in [0, m]; the targets lie in [-m, INT32_MAX - m]. Both
// compare as signed values.
template <class L>
[[gnu::always_inline]] inline void ring_steps(
    PrefixRing<L>& ring, typename L::Vec& ring_end, std::size_t& left,
    std::size_t& right, std::uint64_t& total, typename L::Vec& dropped_sums,
    const std::int32_t* values, std::size_t end, typename L::Vec limit,
    typename L::Vec pair_limit, std::int32_t m) {
  using Vec = typename L::Vec;
  const Vec limit_m = L::splat(static_cast<std::uint32_t>(m));
  while (right + kBlock <= end) {
    // The block's prefix sums must not overwrite P[left] in the ring.
    const std::size_t length = right - left;
    if (length < kReach || length + kBlock >= kRing) return;
    const Vec block = L::load(values + right);
    const std::uint32_t* window = ring.at(left);
    const Vec first = L::splat(window[0]);
    const Vec shift = L::add(first, limit_m);
    const Vec block_ring = L::add(ring_end, L::prefix_sums(block));
    const Vec block_end = L::broadcast_last(block_ring);
    const Vec before0 = L::sub(L::load(window), first);
    const Vec before1 = L::sub(L::load(window + kBlock), first);
    const Vec targets = L::sub(block_ring, shift);
    const Vec last_target = L::sub(block_end, shift);
    const std::size_t dropped =
        L::template count_below<true>(before0, before1, last_target);
    // If every value counted left, more may have to: the caller does it.
    if (dropped == kReach) return;
    if (length >= 2 * kReach && length + 2 * kBlock < kRing &&
        right + 2 * kBlock <= end) {
      const Vec next = L::load(values + right + kBlock);
      if (!L::any_above(block, next, pair_limit)) {
        const Vec next_ring = L::add(block_end, L::prefix_sums(next));
        const Vec next_end = L::broadcast_last(next_ring);
        const Vec next_last = L::sub(next_end, shift);
        const Vec before2 = L::sub(L::load(window + 2 * kBlock), first);
        const Vec before3 = L::sub(L::load(window + 3 * kBlock), first);
        const std::size_t both_dropped =
            L::count_below_64(before0, before1, before2, before3, next_last);
        // The second block's steps count from the first's last left, over
        // the 32 prefix sums from there.
        if (both_dropped - dropped < kReach) {
          const std::uint32_t* later = window + dropped;
          const Vec rank = L::add(
              L::template ranks<true>(before0, before1, targets),
              L::template ranks<true>(L::sub(L::load(later), first),
                                      L::sub(L::load(later + kBlock), first),
                                      L::sub(next_ring, shift)));
          dropped_sums = L::add(dropped_sums, rank);
          ring.store_block(right + 1, block_ring);
          ring.store_block(right + kBlock + 1, next_ring);
          ring_end = next_end;
          total += kBlock * (2 * length + kBlock - dropped) + 2 * kBlockTotal;
          left += both_dropped;
          right += 2 * kBlock;
          continue;
        }
      }
    }
    if (L::any_above(block, limit)) return;
    dropped_sums = L::add(dropped_sums,
                          L::template ranks<true>(before0, before1, targets));
    ring.store_block(right + 1, block_ring);
    ring_end = block_end;
    total += kBlock * length + kBlockTotal;
    left += dropped;
    right += kBlock;
  }
}

}  // namespace ring

// Takes values[state.right, end) into the count as CountFn does, with the
// layer `L`.
template <class L>
void ring_count(WindowState& state, const std::int32_t* values, std::size_t end,
                std::int32_t m) {
  using namespace ring;
  using Vec = typename L::Vec;
  if (m < 0) {
    branch_free_steps(state, values, end, end, m);
    return;
  }
  const auto bound = static_cast<std::uint32_t>(
      (std::numeric_limits<std::int32_t>::max() - m) / 16);
  const Vec limit = L::splat(bound);
  const Vec pair_limit = L::splat(static_cast<std::uint32_t>(
      (std::numeric_limits<std::int32_t>::max() - m) / 32));
  std::size_t left = state.left;
  std::size_t right = state.right;
  std::uint32_t sum = state.sum;
  std::uint64_t total = state.total;
  PrefixRing<L> ring;
  // The ring holds P for [ring_start, right]; the values in between all lie
  // in [0, K]. A window that the ring can hold starts in it, so that the
  // call's blocks need not wait until the window has left the values before
  // the call, unless the call is short against the window (filling the ring
  // costs about a quarter of what taking as many blocks does).
  std::size_t ring_start = right;
  Vec ring_end = L::zero();
  if (right - left + kBlock < kRing && right - left <= 4 * (end - right) &&
      fill_ring(ring, ring_end, values, left, right, limit)) {
    ring_start = left;
  } else {
    ring_end = L::zero();
    ring.set(right, 0);
  }
  // How many values the branch-free step takes after a block that is not
  // fast: more after each in a row, as in input of full-range values.
  std::size_t exact_run = kBlock;
  // Per lane, what the fast blocks' steps dropped and `total` still counts:
  // at most 31 a block, so fewer than kModulus values keep it in 32 bits.
  Vec dropped_sums = L::zero();
  while (right + kBlock <= end) {
    // A window in the ring takes its blocks there; its sum is read back after.
    // Its sum must not have wrapped (as after a negative value left it).
    // Windows longer than the ring fail the first test alone.
    if (left >= ring_start) {
      if (right - left < kReach || right - left + kBlock >= kRing ||
          sum > static_cast<std::uint32_t>(m)) {
        goto general;
      }
      const std::size_t start = right;
      ring_steps(ring, ring_end, left, right, total, dropped_sums, values, end,
                 limit, pair_limit, m);
      if (right != start) exact_run = kBlock;
      sum = L::first_lane(ring_end) - *ring.at(left);
      if (right + kBlock > end) break;
    }
  general:
    const Vec block = L::load(values + right);
    if (!L::any_above(block, limit)) {
      const Vec prefix = L::prefix_sums(block);
      const std::uint32_t block_sum = L::last_lane(prefix);
      // Each step j keeps the values whose prefix sum from `left` is at least
      // `base` + prefix j; base > -16 K unless the block drops nothing.
      const std::int64_t base =
          std::int64_t{static_cast<std::int32_t>(sum)} - m;
      const std::uint64_t length = right - left;
      const Vec block_ring = L::add(ring_end, prefix);
      if (base + block_sum <= 0) {
        // A window far longer than the ring needs no prefix sums until it
        // has shrunk past the block's end.
        if (length < kRing) {
          ring.store_block(right + 1, block_ring);
          ring_end = L::broadcast_last(block_ring);
        } else {
          ring_start = right + kBlock + 1;
        }
        total += kBlock * length + kBlockTotal;
        sum += block_sum;
        right += kBlock;
        exact_run = kBlock;
        continue;
      }
      std::size_t reach = kReach;
      Vec before_low, before_high;
      bool eligible = true;
      if (left >= ring_start && length >= kReach && length < kRing) {
        const std::uint32_t* window = ring.at(left);
        const Vec first = L::splat(window[0]);
        before_low = L::sub(L::load(window), first);
        before_high = L::sub(L::load(window + kBlock), first);
      } else {
        // The window and the block from `left`, at most kReach values, all
        // published; lanes past them read as all ones and never count.
        reach = length + kBlock < kReach ? length + kBlock : kReach;
        const std::size_t valid_high = reach > kBlock ? reach - kBlock : 0;
        const Vec low = L::load_first(values + left, std::min(reach, kBlock));
        const Vec high = L::load_first(values + left + kBlock, valid_high);
        eligible = !L::any_above(low, high, limit);
        // Exclusive prefix sums of the window from `left`: what leaves
        // before each value.
        const Vec low_sums = L::prefix_sums(low);
        const Vec high_sums =
            L::add(L::prefix_sums(high), L::broadcast_last(low_sums));
        before_low = L::ones_from(L::shift_in(low_sums, L::zero()),
                                  std::min(reach, kBlock));
        before_high =
            L::ones_from(L::shift_in(high_sums, low_sums), valid_high);
      }
      if (eligible) {
        const Vec targets = L::max_signed(
            L::add(L::splat(static_cast<std::uint32_t>(base)), prefix),
            L::zero());
        // The last step's drops, which the next block waits for, counted
        // directly; every step's by a binary search over the window.
        const Vec last_target =
            L::splat(static_cast<std::uint32_t>(base + block_sum));
        const std::size_t dropped = L::template count_below<false>(
            before_low, before_high, last_target);
        // If every counted value left, more may have to: do it exactly.
        if (dropped < reach) {
          // No step drops more than 31; lanes past the window read as all
          // ones, which compare unsigned above every target.
          dropped_sums = L::add(
              dropped_sums,
              L::template ranks<false>(before_low, before_high, targets));
          ring.store_block(right + 1, block_ring);
          ring_end = L::broadcast_last(block_ring);
          total += kBlock * length + kBlockTotal;
          sum = sum + block_sum - lane_of<L>(before_low, before_high, dropped);
          left += dropped;
          right += kBlock;
          exact_run = kBlock;
          continue;
        }
      }
    }
    total -= L::lane_total(dropped_sums);
    dropped_sums = L::zero();
    state = WindowState{left, right, sum, total};
    branch_free_steps(state, values, std::min(right + exact_run, end), end, m);
    exact_run = std::min(2 * exact_run, kLongestExactRun);
    left = state.left;
    right = state.right;
    sum = state.sum;
    total = state.total;
    ring_start = right;
    ring.set(right, L::first_lane(ring_end));
  }
  total -= L::lane_total(dropped_sums);
  state = WindowState{left, right, sum, total};
  branch_free_steps(state, values, end, end, m);
}

}  // namespace
}  // namespace windowcount

#endif  // WINDOWCOUNT_COUNT_RING_COUNT_H_
