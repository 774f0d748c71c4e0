#ifndef WINDOWCOUNT_READ_DIGITS_H_
#define WINDOWCOUNT_READ_DIGITS_H_

// Byte classes and digit arithmetic in plain C++, shared by the reader and its
// block scans. Internal linkage, as in block_scan.h: each file that includes
// this header gets copies compiled for its own target.

#include <bit>
#include <cstdint>
#include <cstring>

namespace windowcount {
namespace {

inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline constexpr std::uint64_t kPowersOf10[9] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The 8 bytes at `p`, the first in the lowest bits.
inline std::uint64_t load_le64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, word >>= 8)
      swapped = swapped << 8 | (word & 0xFF);
    word = swapped;
  }
  return word;
}

// The value of `length` (1 to 8) digits given as the bytes 0 to 9, the first
// in the lowest bits of `values`; the bytes after them are ignored.
inline std::uint64_t digits_value(std::uint64_t values, int length) {
  // Right-align the digits, then combine pairs, quads and the two halves.
  std::uint64_t v = values << (64 - 8 * length);
  v = v * 10 + (v >> 8);
  return ((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32)) +
          ((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32))) >>
         32;
}

// Sets `value` to a magnitude with its sign; returns false if that is out of
// the 32-bit range. `negative` is 0 or 1.
inline bool signed_value(std::uint64_t magnitude, std::uint32_t negative,
                         std::int32_t& value) {
  // Arithmetic rather than branches: the sign of random data is not
  // predictable. The limit is 2^31 - 1, or 2^31 for a negative value.
  if (magnitude + 1 - negative > std::uint64_t{1} << 31) return false;
  const std::uint32_t flip = 0u - negative;
  value = static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(magnitude) ^ flip) + negative);
  return true;
}

}  // namespace
}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_DIGITS_H_
