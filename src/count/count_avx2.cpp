// The count with AVX2: ring_count.h over two YMM registers. This file alone
// is compiled for the set isa::kAvx2Popcnt (sys/instruction_sets.h), and its
// code runs only where the processor has it (see cpu_has_avx2popcnt()).

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "count/ring_count.h"

namespace windowcount {
namespace {

// The 16 lanes as two YMM registers, lanes 0 to 7 in `low`; see
// ring_count.h.
struct Ymm2 {
  struct Vec {
    __m256i low, high;
  };

  static Vec zero() { return {_mm256_setzero_si256(), _mm256_setzero_si256()}; }
  static Vec splat(std::uint32_t x) {
    const __m256i v = _mm256_set1_epi32(static_cast<std::int32_t>(x));
    return {v, v};
  }
  static Vec load(const std::int32_t* p) { return load_bytes(p); }
  static Vec load(const std::uint32_t* p) { return load_bytes(p); }
  static Vec load_first(const std::int32_t* p, std::size_t k) {
    const __m256i count = _mm256_set1_epi32(static_cast<std::int32_t>(k));
    const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    // Lanes not asked for are not read.
    return {
        _mm256_maskload_epi32(p, _mm256_cmpgt_epi32(count, index)),
        _mm256_maskload_epi32(
            p + 8, _mm256_cmpgt_epi32(count, _mm256_add_epi32(index, eight)))};
  }
  static void store(std::uint32_t* p, Vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v.low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8), v.high);
  }
  static Vec add(Vec a, Vec b) {
    return {_mm256_add_epi32(a.low, b.low), _mm256_add_epi32(a.high, b.high)};
  }
  static Vec sub(Vec a, Vec b) {
    return {_mm256_sub_epi32(a.low, b.low), _mm256_sub_epi32(a.high, b.high)};
  }
  static Vec max_signed(Vec a, Vec b) {
    return {_mm256_max_epi32(a.low, b.low), _mm256_max_epi32(a.high, b.high)};
  }
  static Vec prefix_sums(Vec x) {
    __m256i low = prefix_sums_8(x.low);
    __m256i high = prefix_sums_8(x.high);
    high = _mm256_add_epi32(high, broadcast_lane(low, 7));
    return {low, high};
  }
  static Vec broadcast_last(Vec x) {
    const __m256i last = broadcast_lane(x.high, 7);
    return {last, last};
  }
  static std::uint32_t first_lane(Vec x) {
    return static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(_mm256_castsi256_si128(x.low)));
  }
  static std::uint32_t last_lane(Vec x) {
    return static_cast<std::uint32_t>(_mm256_extract_epi32(x.high, 7));
  }
  static std::uint64_t lane_total(Vec x) {
    const __m256i zero = _mm256_setzero_si256();
    // Four 64-bit sums of at most four lanes each.
    __m256i sums =
        _mm256_add_epi64(_mm256_add_epi64(_mm256_unpacklo_epi32(x.low, zero),
                                          _mm256_unpackhi_epi32(x.low, zero)),
                         _mm256_add_epi64(_mm256_unpacklo_epi32(x.high, zero),
                                          _mm256_unpackhi_epi32(x.high, zero)));
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                       _mm256_extracti128_si256(sums, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
           static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
  }
  static bool any_above(Vec x, Vec limit) {
    // x <= limit in every lane exactly where max(x, limit) is limit.
    const __m256i same = _mm256_and_si256(
        _mm256_cmpeq_epi32(_mm256_max_epu32(x.low, limit.low), limit.low),
        _mm256_cmpeq_epi32(_mm256_max_epu32(x.high, limit.high), limit.high));
    return _mm256_movemask_epi8(same) != -1;
  }
  static bool any_above(Vec x, Vec y, Vec limit) {
    return any_above(
        {_mm256_max_epu32(x.low, y.low), _mm256_max_epu32(x.high, y.high)},
        limit);
  }
  template <bool is_signed>
  static std::size_t count_below(Vec low, Vec high, Vec b) {
    if constexpr (!is_signed) {
      low = flip(low);
      high = flip(high);
      b = flip(b);
    }
    return static_cast<std::size_t>(_mm_popcnt_u32(static_cast<std::uint32_t>(
        _mm256_movemask_epi8(packed(_mm256_cmpgt_epi32(b.low, low.low),
                                    _mm256_cmpgt_epi32(b.high, low.high),
                                    _mm256_cmpgt_epi32(b.low, high.low),
                                    _mm256_cmpgt_epi32(b.high, high.high))))));
  }
  static std::size_t count_below_64(Vec v0, Vec v1, Vec v2, Vec v3, Vec b) {
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(packed(
        _mm256_cmpgt_epi32(b.low, v0.low), _mm256_cmpgt_epi32(b.high, v0.high),
        _mm256_cmpgt_epi32(b.low, v1.low),
        _mm256_cmpgt_epi32(b.high, v1.high))));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(packed(
        _mm256_cmpgt_epi32(b.low, v2.low), _mm256_cmpgt_epi32(b.high, v2.high),
        _mm256_cmpgt_epi32(b.low, v3.low),
        _mm256_cmpgt_epi32(b.high, v3.high))));
    return static_cast<std::size_t>(
        _mm_popcnt_u64(std::uint64_t{high} << 32 | low));
  }
  static Vec shift_in(Vec x, Vec previous) {
    return {shift_in_8(x.low, previous.high), shift_in_8(x.high, x.low)};
  }
  static Vec ones_from(Vec x, std::size_t k) {
    const __m256i count = _mm256_set1_epi32(static_cast<std::int32_t>(k));
    const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    // A lane at or past k: index > k - 1, i.e. not k > index.
    return {_mm256_or_si256(x.low,
                            _mm256_cmpeq_epi32(_mm256_cmpgt_epi32(count, index),
                                               _mm256_setzero_si256())),
            _mm256_or_si256(
                x.high,
                _mm256_cmpeq_epi32(
                    _mm256_cmpgt_epi32(count, _mm256_add_epi32(index, eight)),
                    _mm256_setzero_si256()))};
  }
  // Five halvings, each adding a bit below those found so far to `index`, the
  // probe's lane in a register of the candidates left: lane 15, then lanes 7
  // and 23, then 3, 11, 19 and 27, then 1, 5, ..., 29, then the even lanes
  // (two registers). One permute each, where a lookup in all 32 lanes would
  // take four and three blends.
  template <bool is_signed>
  static Vec ranks(Vec low, Vec high, Vec targets) {
    if constexpr (!is_signed) {
      low = flip(low);
      high = flip(high);
      targets = flip(targets);
    }
    // a = [0 8 1 9 | 4 12 5 13], b = [2 10 3 11 | 6 14 7 15], and c, d the
    // same of lanes 16 to 31.
    const __m256i a = _mm256_unpacklo_epi32(low.low, low.high);
    const __m256i b = _mm256_unpackhi_epi32(low.low, low.high);
    const __m256i c = _mm256_unpacklo_epi32(high.low, high.high);
    const __m256i d = _mm256_unpackhi_epi32(high.low, high.high);
    // [3 11 19 27 | 7 15 23 31] and [1 9 17 25 | 5 13 21 29].
    const __m256i threes = _mm256_unpackhi_epi64(b, d);
    const Candidates candidates{
        .fifteen = broadcast_lane(threes, 5),
        .sevens = _mm256_permutevar8x32_epi32(
            threes, _mm256_setr_epi32(4, 6, 4, 6, 4, 6, 4, 6)),
        .threes = threes,
        .ones = _mm256_permutevar8x32_epi32(
            _mm256_unpackhi_epi64(a, c),
            _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)),
        .evens_low = evens(low),
        .evens_high = evens(high),
    };
    return {ranks_8(targets.low, candidates),
            ranks_8(targets.high, candidates)};
  }

 private:
  template <class T>
  static Vec load_bytes(const T* p) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8))};
  }
  static __m256i prefix_sums_8(__m256i x) {
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    // The low half's total into every lane of the high half.
    const __m256i low_total = _mm256_permute2x128_si256(
        _mm256_shuffle_epi32(x, 0xff), _mm256_shuffle_epi32(x, 0xff), 0x08);
    return _mm256_add_epi32(x, low_total);
  }
  static __m256i broadcast_lane(__m256i x, std::int32_t lane) {
    return _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(lane));
  }
  // previous's lane 7, then x's lanes 0 to 6.
  static __m256i shift_in_8(__m256i x, __m256i previous) {
    return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(previous, x, 0x21),
                              12);
  }
  static Vec flip(Vec x) {
    const __m256i sign = _mm256_set1_epi32(std::int32_t{-0x7fffffff - 1});
    return {_mm256_xor_si256(x.low, sign), _mm256_xor_si256(x.high, sign)};
  }
  // Four registers of compares packed to a byte a lane, in an order of
  // their own.
  static __m256i packed(__m256i a, __m256i b, __m256i c, __m256i d) {
    return _mm256_packs_epi16(_mm256_packs_epi32(a, b),
                              _mm256_packs_epi32(c, d));
  }
  struct Candidates {
    __m256i fifteen, sevens, threes, ones, evens_low, evens_high;
  };
  // [0 2 4 ... 14] of the 16 lanes.
  static __m256i evens(Vec x) {
    return _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(
            _mm256_castsi256_ps(x.low), _mm256_castsi256_ps(x.high), 0x88)),
        0xd8);
  }
  // index * 2, plus 1 where the probe lies below the target.
  static __m256i next_bit(__m256i index, __m256i probe, __m256i targets) {
    return _mm256_sub_epi32(_mm256_add_epi32(index, index),
                            _mm256_cmpgt_epi32(targets, probe));
  }
  static __m256i ranks_8(__m256i targets, const Candidates& candidates) {
    __m256i index =
        _mm256_sub_epi32(_mm256_setzero_si256(),
                         _mm256_cmpgt_epi32(targets, candidates.fifteen));
    index = next_bit(
        index, _mm256_permutevar8x32_epi32(candidates.sevens, index), targets);
    index = next_bit(
        index, _mm256_permutevar8x32_epi32(candidates.threes, index), targets);
    index = next_bit(index, _mm256_permutevar8x32_epi32(candidates.ones, index),
                     targets);
    // Lane index mod 8 of the even lanes, from the high register where bit 3
    // of index is set.
    const __m256i probe = _mm256_castps_si256(_mm256_blendv_ps(
        _mm256_castsi256_ps(
            _mm256_permutevar8x32_epi32(candidates.evens_low, index)),
        _mm256_castsi256_ps(
            _mm256_permutevar8x32_epi32(candidates.evens_high, index)),
        _mm256_castsi256_ps(_mm256_slli_epi32(index, 28))));
    return next_bit(index, probe, targets);
  }
};

}  // namespace

void count_avx2(WindowState& state, const std::int32_t* values, std::size_t end,
                std::int32_t m) {
  ring_count<Ymm2>(state, values, end, m);
}

}  // namespace windowcount
