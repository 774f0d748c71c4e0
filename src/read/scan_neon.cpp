// The block scan with NEON (Advanced SIMD), which every ARMv8-A processor
// has: built, with no options of its own, wherever the build targets AArch64
// (sys/instruction_sets.h).

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "read/block_scan.h"
#include "read/scan_fn.h"

namespace windowcount {
namespace {

struct Neon {
  static uint8x16_t load(const void* p) {
    return vld1q_u8(static_cast<const std::uint8_t*>(p));
  }

  // The digits of `length` (1 to 16) at `digits` as the bytes 0 to 9, with
  // zeros in front: the 16 bytes that end with the last digit, so up to 15
  // bytes before the first.
  static uint8x16_t token_digits(const char* digits, int length) {
    return vandq_u8(vsubq_u8(load(digits + length - 16), vdupq_n_u8('0')),
                    load(kKeepLast + length));
  }

  // The values of two runs of up to 16 digits, given as from token_digits(),
  // side by side: each step multiplies the more significant of each pair of
  // lanes, widening where it must, and adds the pairs of both runs at once.
  static uint64x2_t combine_digits(uint8x16_t a, uint8x16_t b) {
    const uint8x16_t tens = vreinterpretq_u8_u16(vdupq_n_u16(0x010A));
    // The 8 pairs of each run, a's first, up to 99.
    const uint8x16_t pairs = vpaddq_u8(vmulq_u8(a, tens), vmulq_u8(b, tens));
    const uint8x8_t hundreds = vreinterpret_u8_u16(vdup_n_u16(0x0164));
    const uint16x8_t quads =
        vpaddq_u16(vmull_u8(vget_low_u8(pairs), hundreds),
                   vmull_high_u8(pairs, vcombine_u8(hundreds, hundreds)));
    const uint16x4_t ten_thousands =
        vreinterpret_u16_u32(vdup_n_u32(0x0001'2710));
    const uint32x4_t eights = vpaddq_u32(
        vmull_u16(vget_low_u16(quads), ten_thousands),
        vmull_high_u16(quads, vcombine_u16(ten_thousands, ten_thousands)));
    const uint32x2_t hundred_millions =
        vreinterpret_u32_u64(vdup_n_u64(0x0000'0001'05F5'E100));
    return vpaddq_u64(vmull_u32(vget_low_u32(eights), hundred_millions),
                      vmull_high_u32(eights, vcombine_u32(hundred_millions,
                                                          hundred_millions)));
  }

  static void token_magnitudes(const char* a, int length_a, const char* b,
                               int length_b, std::uint64_t& value_a,
                               std::uint64_t& value_b) {
    const uint64x2_t values =
        combine_digits(token_digits(a, length_a), token_digits(b, length_b));
    value_a = vgetq_lane_u64(values, 0);
    value_b = vgetq_lane_u64(values, 1);
  }

  static std::uint64_t token_magnitude(const char* digits, int length) {
    const uint8x16_t d = token_digits(digits, length);
    return vgetq_lane_u64(combine_digits(d, d), 0);
  }

  // Runs of 1 to 8 digits take the same steps: their values fit 32 bits.
  static void short_magnitudes(const char* a, int length_a, const char* b,
                               int length_b, std::uint32_t& value_a,
                               std::uint32_t& value_b) {
    const uint64x2_t values =
        combine_digits(token_digits(a, length_a), token_digits(b, length_b));
    value_a = static_cast<std::uint32_t>(vgetq_lane_u64(values, 0));
    value_b = static_cast<std::uint32_t>(vgetq_lane_u64(values, 1));
  }

  // One bit for each of the 64 bytes of four compares (all ones or zero a
  // byte), the first byte in the lowest bit: each byte keeps its own bit of
  // its group of 8, and three pairwise additions gather the groups.
  static std::uint64_t bits(uint8x16_t a, uint8x16_t b, uint8x16_t c,
                            uint8x16_t d) {
    const uint8x16_t weights =
        vreinterpretq_u8_u64(vdupq_n_u64(0x8040'2010'0804'0201));
    const uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
    const uint8x16_t cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
    const uint8x16_t abcd = vpaddq_u8(ab, cd);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
  }

  static BlockMasks classify(const char* p) {
    uint8x16_t digit[4], space[4], sign[4], minus[4];
    for (int i = 0; i < 4; ++i) {
      const uint8x16_t v = load(p + 16 * static_cast<std::ptrdiff_t>(i));
      minus[i] = vceqq_u8(v, vdupq_n_u8('-'));
      digit[i] = vcltq_u8(vsubq_u8(v, vdupq_n_u8('0')), vdupq_n_u8(10));
      space[i] =
          vorrq_u8(vceqq_u8(v, vdupq_n_u8(' ')),
                   vcltq_u8(vsubq_u8(v, vdupq_n_u8('\t')), vdupq_n_u8(5)));
      sign[i] = vorrq_u8(minus[i], vceqq_u8(v, vdupq_n_u8('+')));
    }
    const auto mask = [](const uint8x16_t(&x)[4]) {
      return bits(x[0], x[1], x[2], x[3]);
    };
    return {mask(digit), mask(space), mask(sign), mask(minus)};
  }
};

}  // namespace

std::size_t scan_neon(const char*& pos, const char* end,
                      std::span<std::int32_t> values) {
  return scan_blocks<Neon>(pos, end, values);
}

}  // namespace windowcount
