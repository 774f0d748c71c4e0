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

  static BlockMasks classify(const char* p) {
    BlockMasks masks{0, 0, 0, 0};
    for (int i = 0; i < 64; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (is_digit(p[i])) masks.digit |= bit;
      if (is_space(p[i])) masks.space |= bit;
      if (p[i] == '-') masks.minus |= bit;
      if (p[i] == '-' || p[i] == '+') masks.sign |= bit;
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
