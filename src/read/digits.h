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

// Ends the text of every chunk and block the scans read, so that they need no
// bounds checks: neither white space, nor a sign, nor a digit.
inline constexpr char kSentinel = '\0';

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

// The 8 bytes of `word` less '0', each on its own: digits become the bytes 0
// to 9.
inline std::uint64_t digit_values(std::uint64_t word) {
  return word ^ 0x3030'3030'3030'3030;
}

// The top bit of each byte of `values` (from digit_values) that is not a
// digit: one that is above 9 (adding 0x76 sets its top bit) or already has its
// top bit set. Carries only run from a non-digit towards later bytes, so the
// first non-digit is always found, and every byte before it is a digit.
inline std::uint64_t non_digits(std::uint64_t values) {
  return ((values + 0x7676'7676'7676'7676) | values) & 0x8080'8080'8080'8080;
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

// Returns the value of the digits that start at `p`, at most 8 of them, and
// sets `length` to their number. Stops at any byte that is not a digit, the
// sentinel included, and may load up to 7 bytes past it.
inline std::uint64_t leading_digits(const char* p, int& length) {
  const std::uint64_t values = digit_values(load_le64(p));
  const std::uint64_t stops = non_digits(values);
  length = stops == 0 ? 8 : std::countr_zero(stops) / 8;
  return length == 0 ? 0 : digits_value(values, length);
}

// Reads the digits that start at `p` into `magnitude` and returns the first
// byte after them. Digits past the 32-bit range leave the magnitude pinned at
// 2^32, however many of them there are, for signed_value() to refuse.
inline const char* scan_digits(const char* p, std::uint64_t& magnitude) {
  constexpr std::uint64_t kPinned = std::uint64_t{1} << 32;
  int length = 0;
  do {
    const std::uint64_t v = leading_digits(p, length);
    magnitude = magnitude * kPowersOf10[length] + v;
    if (magnitude > kPinned) magnitude = kPinned;
    p += length;
  } while (length == 8);
  return p;
}

// Sets `value` to a magnitude with its sign; returns false if that is out of
// the 32-bit range. `negative` is 0 or 1. The one range check of every read.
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
