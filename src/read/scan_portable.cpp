// The block scan in plain C++, for any processor: little- or big-endian.

#include <cstddef>
#include <cstdint>
#include <span>

#include "read/block_scan.h"
#include "read/scan_fn.h"

namespace windowcount {
namespace {

struct Portable {
  // The value of the `length` (1 to 8) digits at `digits`.
  static std::uint64_t short_magnitude(const char* digits, int length) {
    return digits_value(digit_values(load_le64(digits)), length);
  }

  static void short_magnitudes(const char* a, int length_a, const char* b,
                               int length_b, std::uint32_t& value_a,
                               std::uint32_t& value_b) {
    value_a = static_cast<std::uint32_t>(short_magnitude(a, length_a));
    value_b = static_cast<std::uint32_t>(short_magnitude(b, length_b));
  }

  // The value of the `length` (1 to 16) digits at `digits`.
  static std::uint64_t token_magnitude(const char* digits, int length) {
    if (length <= 8) return short_magnitude(digits, length);
    const int high = length - 8;
    return short_magnitude(digits, high) * kPowersOf10[8] +
           short_magnitude(digits + high, 8);
  }

  static void token_magnitudes(const char* a, int length_a, const char* b,
                               int length_b, std::uint64_t& value_a,
                               std::uint64_t& value_b) {
    value_a = token_magnitude(a, length_a);
    value_b = token_magnitude(b, length_b);
  }

  // The classes of 8 bytes at once: each byte's top bit in the words below
  // says whether it is in the class, the first byte in the lowest bits on any
  // processor (load_le64). No carry crosses a byte: the sums add at most 0x7F
  // to a byte's low 7 bits.
  static constexpr std::uint64_t kLow7 = 0x7F7F'7F7F'7F7F'7F7F;
  static constexpr std::uint64_t kTops = 0x8080'8080'8080'8080;
  static constexpr std::uint64_t bytes(unsigned char c) {
    return 0x0101'0101'0101'0101 * c;
  }

  // The bytes in [low, high], high below 0x80.
  static std::uint64_t in_range(std::uint64_t word, unsigned char low,
                                unsigned char high) {
    const std::uint64_t low7 = word & kLow7;
    const std::uint64_t at_least = low7 + bytes(0x80 - low);
    const std::uint64_t above = low7 + bytes(0x7F - high);
    return at_least & ~above & ~word & kTops;
  }

  static std::uint64_t equal(std::uint64_t word, unsigned char c) {
    const std::uint64_t x = word ^ bytes(c);
    return ~(((x & kLow7) + kLow7) | x) & kTops;
  }

  // The top bits of the 8 bytes as 8 bits, the first byte's the lowest.
  static std::uint64_t gather(std::uint64_t tops) {
    return ((tops >> 7) * 0x0102'0408'1020'4080) >> 56;
  }

  static BlockMasks classify(const char* p) {
    BlockMasks masks{0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
      const std::uint64_t word =
          load_le64(p + 8 * static_cast<std::ptrdiff_t>(i));
      const std::uint64_t minus = equal(word, '-');
      const int shift = 8 * i;
      masks.digit |= gather(in_range(word, '0', '9')) << shift;
      masks.space |= gather(equal(word, ' ') | in_range(word, '\t', '\r'))
                     << shift;
      masks.sign |= gather(minus | equal(word, '+')) << shift;
      masks.minus |= gather(minus) << shift;
    }
    return masks;
  }
};

}  // namespace

std::size_t scan_portable(const char*& pos, const char* end,
                          std::span<std::int32_t> values) {
  return scan_blocks<Portable>(pos, end, values);
}

}  // namespace windowcount
