// The count with AVX-512: the algorithm of ring_count.h written out for one
// ZMM register, since over ring_count.h's layer this kernel took 4 to 10%
// longer (bench/README.md). This file alone is compiled for the set
// isa::kAvx512Bw (sys/instruction_sets.h), and its code runs only where the
// processor has it (see cpu_has_avx512bw()).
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

#include "count/steps.h"

// GCC's AVX-512 intrinsics start some results from a deliberately undefined
// register, which GCC 12 then reports as maybe used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace windowcount {
namespace {

constexpr std::size_t kBlock = 16;
// The windows that end in a block and start in it: 1 + 2 + ... + kBlock.
constexpr std::uint64_t kBlockTotal = kBlock * (kBlock + 1) / 2;
// How many values from the left a block may drop, counted at once.
constexpr std::size_t kReach = 32;
constexpr std::size_t kLongestExactRun = 4096;
// How many prefix sums the ring keeps: windows shorter than this by a block
// take their prefix sums from it.
constexpr std::size_t kRing = 2048;
// How many of them read in one piece from any position: two blocks' reach.
constexpr std::size_t kRingTail = 2 * kReach;

// The inclusive prefix sums of the 16 lanes, wrapping.
__m512i prefix_sums(__m512i x) {
  const __m512i zero = _mm512_setzero_si512();
  x = _mm512_add_epi32(x, _mm512_alignr_epi32(x, zero, 15));
  x = _mm512_add_epi32(x, _mm512_alignr_epi32(x, zero, 14));
  x = _mm512_add_epi32(x, _mm512_alignr_epi32(x, zero, 12));
  return _mm512_add_epi32(x, _mm512_alignr_epi32(x, zero, 8));
}

std::uint32_t last_lane(__m512i x) {
  return static_cast<std::uint32_t>(
      _mm_extract_epi32(_mm512_extracti32x4_epi32(x, 3), 3));
}

// The sum of the 16 lanes.
std::uint64_t lane_total(__m512i x) {
  return static_cast<std::uint64_t>(_mm512_reduce_add_epi64(_mm512_add_epi64(
      _mm512_cvtepu32_epi64(_mm512_castsi512_si256(x)),
      _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(x, 1)))));
}

// The window's running prefix sums P, P[x + 1] - P[x] = values[x], wrapping,
// for the last kRing positions up to the newest: P[x] sits at x mod kRing,
// and the first kRingTail entries again after the last, so that kRingTail of
// them from any position read in one piece.
class PrefixRing {
 public:
  const std::uint32_t* at(std::size_t position) const {
    return base() + (position & (kRing - 1));
  }
  void set(std::size_t position, std::uint32_t p) {
    const std::size_t i = position & (kRing - 1);
    base()[i] = p;
    if (i < kRingTail) base()[i + kRing] = p;
  }
  // Stores P[position, position + 16).
  void store_block(std::size_t position, __m512i p) {
    const std::size_t i = position & (kRing - 1);
    _mm512_storeu_si512(base() + i, p);
    if (i + kBlock > kRing)
      _mm512_storeu_si512(storage_ + (i + kBlock - kRing), p);
    if (i < kRingTail) _mm512_storeu_si512(base() + i + kRing, p);
  }

 private:
  const std::uint32_t* base() const { return storage_ + kBlock; }
  std::uint32_t* base() { return storage_ + kBlock; }

  alignas(64) std::uint32_t storage_[kBlock + kRing + kRingTail + kBlock];
};

// Puts P[left, right] in the ring, from P[left] = 0, if every value of the
// window lies in [0, K], and leaves P[right] in every lane of `ring_end`.
// Reads only the window's values.
bool fill_ring(PrefixRing& ring, __m512i& ring_end, const std::int32_t* values,
               std::size_t left, std::size_t right, __m512i limit) {
  ring.set(left, 0);
  for (std::size_t x = left; x < right; x += kBlock) {
    const auto valid = static_cast<__mmask16>(
        _bzhi_u32(0xffff, static_cast<unsigned>(std::min(right - x, kBlock))));
    const __m512i block = _mm512_maskz_loadu_epi32(valid, values + x);
    if (_mm512_cmpgt_epu32_mask(block, limit) != 0) return false;
    // Lanes past the window add nothing; the ring does not hold their
    // positions yet.
    const __m512i p = _mm512_add_epi32(ring_end, prefix_sums(block));
    ring.store_block(x + 1, p);
    ring_end = _mm512_permutexvar_epi32(_mm512_set1_epi32(15), p);
  }
  return true;
}

// How many of the 32 prefix sums from `left`, P[x] - P[left] in `low` and
// `high`, lie below each lane's target: five halvings, none above 31. The
// sums and targets compare as signed values, or as unsigned ones.
template <bool is_signed>
[[gnu::always_inline]] inline __m512i ranks(__m512i low, __m512i high,
                                            __m512i targets) {
  __m512i rank = _mm512_setzero_si512();
  for (std::int32_t step = 16; step > 0; step /= 2) {
    const __m512i probe = _mm512_permutex2var_epi32(
        low, _mm512_add_epi32(rank, _mm512_set1_epi32(step - 1)), high);
    const __mmask16 below = is_signed ? _mm512_cmplt_epi32_mask(probe, targets)
                                      : _mm512_cmplt_epu32_mask(probe, targets);
    rank = _mm512_mask_add_epi32(rank, below, rank, _mm512_set1_epi32(step));
  }
  return rank;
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
[[gnu::always_inline]] inline void ring_steps(
    PrefixRing& ring, __m512i& ring_end, std::size_t& left, std::size_t& right,
    std::uint64_t& total, __m512i& dropped_sums, const std::int32_t* values,
    std::size_t end, __m512i limit, __m512i pair_limit, std::int32_t m) {
  const __m512i limit_m = _mm512_set1_epi32(m);
  const __m512i last = _mm512_set1_epi32(15);
  while (right + kBlock <= end) {
    // The block's prefix sums must not overwrite P[left] in the ring.
    const std::size_t length = right - left;
    if (length < kReach || length + kBlock >= kRing) return;
    const __m512i block = _mm512_loadu_si512(values + right);
    const std::uint32_t* window = ring.at(left);
    const __m512i first =
        _mm512_set1_epi32(static_cast<std::int32_t>(window[0]));
    const __m512i shift = _mm512_add_epi32(first, limit_m);
    const __m512i block_ring = _mm512_add_epi32(ring_end, prefix_sums(block));
    const __m512i block_end = _mm512_permutexvar_epi32(last, block_ring);
    const __m512i before0 = _mm512_sub_epi32(_mm512_loadu_si512(window), first);
    const __m512i before1 =
        _mm512_sub_epi32(_mm512_loadu_si512(window + kBlock), first);
    const __m512i targets = _mm512_sub_epi32(block_ring, shift);
    const __m512i last_target = _mm512_sub_epi32(block_end, shift);
    const auto below = static_cast<std::uint32_t>(
        _mm512_kunpackw(_mm512_cmplt_epi32_mask(before1, last_target),
                        _mm512_cmplt_epi32_mask(before0, last_target)));
    // If every value counted left, more may have to: the caller does it.
    if (below == ~0u) return;
    const auto dropped = static_cast<std::size_t>(_mm_popcnt_u32(below));
    if (length >= 2 * kReach && length + 2 * kBlock < kRing &&
        right + 2 * kBlock <= end) {
      const __m512i next = _mm512_loadu_si512(values + right + kBlock);
      if ((_mm512_cmpgt_epu32_mask(block, pair_limit) |
           _mm512_cmpgt_epu32_mask(next, pair_limit)) == 0) {
        const __m512i next_ring =
            _mm512_add_epi32(block_end, prefix_sums(next));
        const __m512i next_end = _mm512_permutexvar_epi32(last, next_ring);
        const __m512i next_last = _mm512_sub_epi32(next_end, shift);
        const __m512i before2 =
            _mm512_sub_epi32(_mm512_loadu_si512(window + 2 * kBlock), first);
        const __m512i before3 =
            _mm512_sub_epi32(_mm512_loadu_si512(window + 3 * kBlock), first);
        const std::uint64_t both_below = _mm512_kunpackd(
            _mm512_kunpackw(_mm512_cmplt_epi32_mask(before3, next_last),
                            _mm512_cmplt_epi32_mask(before2, next_last)),
            _mm512_kunpackw(_mm512_cmplt_epi32_mask(before1, next_last),
                            _mm512_cmplt_epi32_mask(before0, next_last)));
        const auto both_dropped =
            static_cast<std::size_t>(_mm_popcnt_u64(both_below));
        // The second block's steps count from the first's last left, over
        // the 32 prefix sums from there.
        if (both_dropped - dropped < kReach) {
          const std::uint32_t* later = window + dropped;
          const __m512i rank = _mm512_add_epi32(
              ranks<true>(before0, before1, targets),
              ranks<true>(
                  _mm512_sub_epi32(_mm512_loadu_si512(later), first),
                  _mm512_sub_epi32(_mm512_loadu_si512(later + kBlock), first),
                  _mm512_sub_epi32(next_ring, shift)));
          dropped_sums = _mm512_add_epi32(dropped_sums, rank);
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
    if (_mm512_cmpgt_epu32_mask(block, limit) != 0) return;
    dropped_sums =
        _mm512_add_epi32(dropped_sums, ranks<true>(before0, before1, targets));
    ring.store_block(right + 1, block_ring);
    ring_end = block_end;
    total += kBlock * length + kBlockTotal;
    left += dropped;
    right += kBlock;
  }
}

}  // namespace

void count_avx512(WindowState& state, const std::int32_t* values,
                  std::size_t end, std::int32_t m) {
  if (m < 0) {
    branch_free_steps(state, values, end, end, m);
    return;
  }
  const auto bound = static_cast<std::uint32_t>(
      (std::numeric_limits<std::int32_t>::max() - m) / 16);
  const __m512i limit = _mm512_set1_epi32(static_cast<std::int32_t>(bound));
  const __m512i pair_limit =
      _mm512_set1_epi32((std::numeric_limits<std::int32_t>::max() - m) / 32);
  const __m512i ones = _mm512_set1_epi32(-1);
  std::size_t left = state.left;
  std::size_t right = state.right;
  std::uint32_t sum = state.sum;
  std::uint64_t total = state.total;
  PrefixRing ring;
  // The ring holds P for [ring_start, right]; the values in between all lie
  // in [0, K]. A window that the ring can hold starts in it, so that the
  // call's blocks need not wait until the window has left the values before
  // the call, unless the call is short against the window (filling the ring
  // costs about a quarter of what taking as many blocks does).
  std::size_t ring_start = right;
  __m512i ring_end = _mm512_setzero_si512();
  if (right - left + kBlock < kRing && right - left <= 4 * (end - right) &&
      fill_ring(ring, ring_end, values, left, right, limit)) {
    ring_start = left;
  } else {
    ring_end = _mm512_setzero_si512();
    ring.set(right, 0);
  }
  // How many values the branch-free step takes after a block that is not
  // fast: more after each in a row, as in input of full-range values.
  std::size_t exact_run = kBlock;
  // Per lane, what the fast blocks' steps dropped and `total` still counts:
  // at most 31 a block, so fewer than kModulus values keep it in 32 bits.
  __m512i dropped_sums = _mm512_setzero_si512();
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
      sum = static_cast<std::uint32_t>(_mm512_cvtsi512_si32(ring_end)) -
            *ring.at(left);
      if (right + kBlock > end) break;
    }
  general:
    const __m512i block = _mm512_loadu_si512(values + right);
    if (_mm512_cmpgt_epu32_mask(block, limit) == 0) {
      const __m512i prefix = prefix_sums(block);
      const std::uint32_t block_sum = last_lane(prefix);
      // Each step j keeps the values whose prefix sum from `left` is at least
      // `base` + prefix j; base > -16 K unless the block drops nothing.
      const std::int64_t base =
          std::int64_t{static_cast<std::int32_t>(sum)} - m;
      const std::uint64_t length = right - left;
      const __m512i block_ring = _mm512_add_epi32(ring_end, prefix);
      if (base + block_sum <= 0) {
        // A window far longer than the ring needs no prefix sums until it
        // has shrunk past the block's end.
        if (length < kRing) {
          ring.store_block(right + 1, block_ring);
          ring_end =
              _mm512_permutexvar_epi32(_mm512_set1_epi32(15), block_ring);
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
      __m512i before_low, before_high;
      bool eligible = true;
      if (left >= ring_start && length >= kReach && length < kRing) {
        const std::uint32_t* window = ring.at(left);
        const __m512i first =
            _mm512_set1_epi32(static_cast<std::int32_t>(window[0]));
        before_low = _mm512_sub_epi32(_mm512_loadu_si512(window), first);
        before_high =
            _mm512_sub_epi32(_mm512_loadu_si512(window + kBlock), first);
      } else {
        // The window and the block from `left`, at most kReach values, all
        // published; lanes past them read as all ones and never count.
        reach = length + kBlock < kReach ? length + kBlock : kReach;
        const auto valid = static_cast<__mmask32>(
            _bzhi_u32(~0u, static_cast<unsigned>(reach)));
        const auto valid_low = static_cast<__mmask16>(valid);
        const auto valid_high = static_cast<__mmask16>(valid >> 16);
        const __m512i low = _mm512_maskz_loadu_epi32(valid_low, values + left);
        const __m512i high =
            _mm512_maskz_loadu_epi32(valid_high, values + left + 16);
        eligible = (_mm512_cmpgt_epu32_mask(low, limit) |
                    _mm512_cmpgt_epu32_mask(high, limit)) == 0;
        // Exclusive prefix sums of the window from `left`: what leaves
        // before each value.
        const __m512i low_sums = prefix_sums(low);
        const __m512i high_sums = _mm512_add_epi32(
            prefix_sums(high),
            _mm512_permutexvar_epi32(_mm512_set1_epi32(15), low_sums));
        before_low = _mm512_mask_mov_epi32(
            ones, valid_low,
            _mm512_alignr_epi32(low_sums, _mm512_setzero_si512(), 15));
        before_high = _mm512_mask_mov_epi32(
            ones, valid_high, _mm512_alignr_epi32(high_sums, low_sums, 15));
      }
      if (eligible) {
        const __m512i targets = _mm512_max_epi32(
            _mm512_add_epi32(_mm512_set1_epi32(static_cast<std::int32_t>(base)),
                             prefix),
            _mm512_setzero_si512());
        // The last step's drops, which the next block waits for, counted
        // directly; every step's by a binary search over the window.
        const __m512i last_target =
            _mm512_set1_epi32(static_cast<std::int32_t>(base + block_sum));
        const auto dropped = static_cast<unsigned>(
            _mm_popcnt_u32(_mm512_cmplt_epu32_mask(before_low, last_target)) +
            _mm_popcnt_u32(_mm512_cmplt_epu32_mask(before_high, last_target)));
        // If every counted value left, more may have to: do it exactly.
        if (dropped < reach) {
          // No step drops more than 31; lanes past the window read as all
          // ones, which compare unsigned above every target.
          dropped_sums = _mm512_add_epi32(
              dropped_sums, ranks<false>(before_low, before_high, targets));
          const __m512i gone = _mm512_permutex2var_epi32(
              before_low, _mm512_set1_epi32(static_cast<std::int32_t>(dropped)),
              before_high);
          ring.store_block(right + 1, block_ring);
          ring_end =
              _mm512_permutexvar_epi32(_mm512_set1_epi32(15), block_ring);
          total += kBlock * length + kBlockTotal;
          sum = sum + block_sum -
                static_cast<std::uint32_t>(_mm512_cvtsi512_si32(gone));
          left += dropped;
          right += kBlock;
          exact_run = kBlock;
          continue;
        }
      }
    }
    total -= lane_total(dropped_sums);
    dropped_sums = _mm512_setzero_si512();
    state = WindowState{left, right, sum, total};
    branch_free_steps(state, values, std::min(right + exact_run, end), end, m);
    exact_run = std::min(2 * exact_run, kLongestExactRun);
    left = state.left;
    right = state.right;
    sum = state.sum;
    total = state.total;
    ring_start = right;
    ring.set(right, static_cast<std::uint32_t>(_mm512_cvtsi512_si32(ring_end)));
  }
  total -= lane_total(dropped_sums);
  state = WindowState{left, right, sum, total};
  branch_free_steps(state, values, end, end, m);
}

}  // namespace windowcount
