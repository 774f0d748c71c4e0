// The count with NEON (Advanced SIMD): ring_count.h over four 128-bit
// registers. Every ARMv8-A processor has NEON, so this file is built, with no
// options of its own, wherever the build targets AArch64
// (sys/instruction_sets.h), and its kernel runs on every processor there.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "count/ring_count.h"

namespace windowcount {
namespace {

// The 16 lanes as four Q registers, lanes 4 i to 4 i + 3 in part[i]; see
// ring_count.h.
struct Neon4 {
  struct Vec {
    uint32x4_t part[4];
  };

  static Vec zero() { return splat(0); }
  static Vec splat(std::uint32_t x) {
    const uint32x4_t v = vdupq_n_u32(x);
    return {{v, v, v, v}};
  }
  static Vec load(const std::int32_t* p) {
    return load(reinterpret_cast<const std::uint32_t*>(p));
  }
  static Vec load(const std::uint32_t* p) {
    return {
        {vld1q_u32(p), vld1q_u32(p + 4), vld1q_u32(p + 8), vld1q_u32(p + 12)}};
  }
  static Vec load_first(const std::int32_t* p, std::size_t k) {
    // NEON has no masked load: the lanes asked for go through a copy.
    alignas(16) std::int32_t lanes[16] = {};
    if (k != 0) std::memcpy(lanes, p, k * sizeof lanes[0]);
    return load(lanes);
  }
  static void store(std::uint32_t* p, Vec v) {
    for (std::size_t i = 0; i < 4; ++i) vst1q_u32(p + 4 * i, v.part[i]);
  }
  static Vec add(Vec a, Vec b) {
    return each(a, b,
                [](uint32x4_t x, uint32x4_t y) { return vaddq_u32(x, y); });
  }
  static Vec sub(Vec a, Vec b) {
    return each(a, b,
                [](uint32x4_t x, uint32x4_t y) { return vsubq_u32(x, y); });
  }
  static Vec max_signed(Vec a, Vec b) {
    return each(a, b, [](uint32x4_t x, uint32x4_t y) {
      return vreinterpretq_u32_s32(
          vmaxq_s32(vreinterpretq_s32_u32(x), vreinterpretq_s32_u32(y)));
    });
  }
  static Vec prefix_sums(Vec x) {
    const uint32x4_t none = vdupq_n_u32(0);
    for (uint32x4_t& v : x.part) {
      v = vaddq_u32(v, vextq_u32(none, v, 3));
      v = vaddq_u32(v, vextq_u32(none, v, 2));
    }
    for (std::size_t i = 1; i < 4; ++i) {
      x.part[i] = vaddq_u32(x.part[i], vdupq_laneq_u32(x.part[i - 1], 3));
    }
    return x;
  }
  static Vec broadcast_last(Vec x) { return splat(last_lane(x)); }
  static std::uint32_t first_lane(Vec x) {
    return vgetq_lane_u32(x.part[0], 0);
  }
  static std::uint32_t last_lane(Vec x) { return vgetq_lane_u32(x.part[3], 3); }
  static std::uint64_t lane_total(Vec x) {
    // Two 64-bit sums of eight lanes each.
    const uint64x2_t sums =
        vaddq_u64(vaddq_u64(vpaddlq_u32(x.part[0]), vpaddlq_u32(x.part[1])),
                  vaddq_u64(vpaddlq_u32(x.part[2]), vpaddlq_u32(x.part[3])));
    return vaddvq_u64(sums);
  }
  static bool any_above(Vec x, Vec limit) {
    uint32x4_t above = vdupq_n_u32(0);
    for (std::size_t i = 0; i < 4; ++i) {
      above = vorrq_u32(above, vcgtq_u32(x.part[i], limit.part[i]));
    }
    return vmaxvq_u32(above) != 0;
  }
  static bool any_above(Vec x, Vec y, Vec limit) {
    return any_above(
        each(x, y, [](uint32x4_t a, uint32x4_t b) { return vmaxq_u32(a, b); }),
        limit);
  }
  template <bool is_signed>
  static std::size_t count_below(Vec low, Vec high, Vec b) {
    uint32x4_t below = vdupq_n_u32(0);
    below = add_below<is_signed>(below, low, b);
    below = add_below<is_signed>(below, high, b);
    return vaddvq_u32(below);
  }
  static std::size_t count_below_64(Vec v0, Vec v1, Vec v2, Vec v3, Vec b) {
    uint32x4_t below = vdupq_n_u32(0);
    for (const Vec& v : {v0, v1, v2, v3}) below = add_below<true>(below, v, b);
    return vaddvq_u32(below);
  }
  static Vec shift_in(Vec x, Vec previous) {
    return {{vextq_u32(previous.part[3], x.part[0], 3),
             vextq_u32(x.part[0], x.part[1], 3),
             vextq_u32(x.part[1], x.part[2], 3),
             vextq_u32(x.part[2], x.part[3], 3)}};
  }
  static Vec ones_from(Vec x, std::size_t k) {
    const uint32x4_t count = vdupq_n_u32(static_cast<std::uint32_t>(k));
    alignas(16) static constexpr std::uint32_t kIndex[16] = {
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < 4; ++i) {
      x.part[i] =
          vorrq_u32(x.part[i], vcgeq_u32(vld1q_u32(kIndex + 4 * i), count));
    }
    return x;
  }
  // Five halvings, each adding a bit below those found so far to `index`, the
  // probe's lane in a table of the candidates left: lane 15, then lanes 7 and
  // 23, then 3, 11, 19 and 27, then 1, 5, ..., 29, then the even lanes. Each
  // table is one to four registers, looked up a byte at a time (TBL).
  template <bool is_signed>
  static Vec ranks(Vec low, Vec high, Vec targets) {
    // The odd lanes: [1 3 5 7], [9 11 13 15], [17 ... 23], [25 ... 31].
    const uint32x4_t odd0 = vuzp2q_u32(low.part[0], low.part[1]);
    const uint32x4_t odd1 = vuzp2q_u32(low.part[2], low.part[3]);
    const uint32x4_t odd2 = vuzp2q_u32(high.part[0], high.part[1]);
    const uint32x4_t odd3 = vuzp2q_u32(high.part[2], high.part[3]);
    // [3 7 11 15] and [19 23 27 31], then [7 15 23 31].
    const uint32x4_t threes_low = vuzp2q_u32(odd0, odd1);
    const uint32x4_t threes_high = vuzp2q_u32(odd2, odd3);
    const uint32x4_t sevens = vuzp2q_u32(threes_low, threes_high);
    const Candidates candidates{
        .fifteen = vdupq_laneq_u32(sevens, 1),
        .sevens = bytes(vuzp1q_u32(sevens, sevens)),
        .threes = bytes(vuzp1q_u32(threes_low, threes_high)),
        .ones = {{bytes(vuzp1q_u32(odd0, odd1)),
                  bytes(vuzp1q_u32(odd2, odd3))}},
        .evens = {{bytes(vuzp1q_u32(low.part[0], low.part[1])),
                   bytes(vuzp1q_u32(low.part[2], low.part[3])),
                   bytes(vuzp1q_u32(high.part[0], high.part[1])),
                   bytes(vuzp1q_u32(high.part[2], high.part[3]))}},
    };
    Vec ranked;
    for (std::size_t i = 0; i < 4; ++i) {
      ranked.part[i] = ranks_4<is_signed>(targets.part[i], candidates);
    }
    return ranked;
  }

 private:
  template <class Op>
  static Vec each(Vec a, Vec b, Op op) {
    return {{op(a.part[0], b.part[0]), op(a.part[1], b.part[1]),
             op(a.part[2], b.part[2]), op(a.part[3], b.part[3])}};
  }
  static uint8x16_t bytes(uint32x4_t x) { return vreinterpretq_u8_u32(x); }
  // All ones in each lane where a lies below b.
  template <bool is_signed>
  static uint32x4_t below(uint32x4_t a, uint32x4_t b) {
    if constexpr (is_signed) {
      return vcltq_s32(vreinterpretq_s32_u32(a), vreinterpretq_s32_u32(b));
    } else {
      return vcltq_u32(a, b);
    }
  }
  // `count` plus, per lane, 1 for each of the 4 registers of `v` whose lane
  // lies below b's (an all-ones compare is -1).
  template <bool is_signed>
  static uint32x4_t add_below(uint32x4_t count, Vec v, Vec b) {
    for (std::size_t i = 0; i < 4; ++i) {
      count = vsubq_u32(count, below<is_signed>(v.part[i], b.part[i]));
    }
    return count;
  }
  struct Candidates {
    uint32x4_t fifteen;
    uint8x16_t sevens, threes;
    uint8x16x2_t ones;
    uint8x16x4_t evens;
  };
  // The byte indices of the 32-bit lane `index` of a table: 4 index to
  // 4 index + 3 in each lane.
  static uint8x16_t lane_bytes(uint32x4_t index) {
    return bytes(
        vmlaq_n_u32(vdupq_n_u32(0x03020100), index, std::uint32_t{0x04040404}));
  }
  // index * 2, plus 1 where the probe lies below the target.
  template <bool is_signed>
  static uint32x4_t next_bit(uint32x4_t index, uint8x16_t probe,
                             uint32x4_t targets) {
    return vsubq_u32(vaddq_u32(index, index),
                     below<is_signed>(vreinterpretq_u32_u8(probe), targets));
  }
  template <bool is_signed>
  static uint32x4_t ranks_4(uint32x4_t targets, const Candidates& candidates) {
    uint32x4_t index = vsubq_u32(vdupq_n_u32(0),
                                 below<is_signed>(candidates.fifteen, targets));
    index = next_bit<is_signed>(
        index, vqtbl1q_u8(candidates.sevens, lane_bytes(index)), targets);
    index = next_bit<is_signed>(
        index, vqtbl1q_u8(candidates.threes, lane_bytes(index)), targets);
    index = next_bit<is_signed>(
        index, vqtbl2q_u8(candidates.ones, lane_bytes(index)), targets);
    return next_bit<is_signed>(
        index, vqtbl4q_u8(candidates.evens, lane_bytes(index)), targets);
  }
};

}  // namespace

void count_neon(WindowState& state, const std::int32_t* values, std::size_t end,
                std::int32_t m) {
  ring_count<Neon4>(state, values, end, m);
}

}  // namespace windowcount
