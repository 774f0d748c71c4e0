// The block scan in plain C++, for any processor: little- or big-endian.
//
// Blocks of 64 bytes are classified 8 bytes a word into one mask of digits,
// and the runs of digits that end in a block are converted from it, each
// independent of the others, so that the processor overlaps them: up to 8
// digits with three multiplies, and in a block of nothing but white space
// and runs of at most 4 digits (small values) two runs in one word. Other
// blocks check the bytes between the runs on the way, usually one. Each
// block starts after the last run that ends in the one before, and is
// classified before that one's runs are converted, so that the two overlap
// too. Where a block does not serve (the last 64 bytes before `end`, too
// little room in `values`, a byte that is not plain) tokens are read one by
// one, each token's digits found from a word's bits, until the walk has
// passed it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "read/digits.h"
#include "read/scan_fn.h"

namespace windowcount {
namespace {

// Byte classes of a word (load_le64): the top bit of each byte says whether
// it is in the class. No carry crosses a byte in spaces(): the sums add at
// most 0x7F to a byte's low 7 bits.
constexpr std::uint64_t kLow7 = 0x7F7F'7F7F'7F7F'7F7F;
constexpr std::uint64_t kTops = 0x8080'8080'8080'8080;

constexpr std::uint64_t bytes(unsigned char c) {
  return 0x0101'0101'0101'0101 * c;
}

// 1 if `c` is `sign`, else 0, by arithmetic: a branch on the signs of
// random data would be mispredicted half the time.
std::uint32_t is_byte(char c, char sign) {
  const std::uint32_t x =
      static_cast<unsigned char>(c) ^ static_cast<unsigned char>(sign);
  return (x - 1) >> 31;
}

// The bytes that are not digits, and a '9' right after some bytes of 0x80 or
// more, which carry into it (non_digits()). Such a byte is neither white
// space, a sign nor a digit, and stops the scan before that '9' is read: a
// block's tokens are read only where every byte before them is checked.
std::uint64_t not_digits(std::uint64_t word) {
  return non_digits(digit_values(word));
}

// White space: ' ' and '\t' to '\r'.
std::uint64_t spaces(std::uint64_t word) {
  const std::uint64_t low7 = word & kLow7;
  const std::uint64_t control = (low7 + bytes(0x80 - '\t')) &
                                ~(low7 + bytes(0x7F - '\r')) & ~word & kTops;
  const std::uint64_t x = word ^ bytes(' ');
  return control | (~(((x & kLow7) + kLow7) | x) & kTops);
}

std::uint64_t block_word(const char* block, int i) {
  return load_le64(block + 8 * static_cast<std::ptrdiff_t>(i));
}

// The digits of the 64 bytes at `block`: bit i for byte i.
std::uint64_t digit_mask(const char* block) {
  // The top bit of byte j of word i moved to bit i of byte j: an 8x8 matrix
  // of bits whose row j holds the bytes j, 8 + j, ..., 56 + j.
  std::uint64_t words[8];
  for (int i = 0; i < 8; ++i) words[i] = not_digits(block_word(block, i));
  // Word i ends up shifted right by 7 - i, in three rounds rather than in
  // a chain of eight.
  for (int i = 0; i < 8; i += 2) words[i] = (words[i] >> 1) | words[i + 1];
  for (int i = 0; i < 8; i += 4) words[i] = (words[i] >> 2) | words[i + 2];
  std::uint64_t others = (words[0] >> 4) | words[4];
  // Transposed, so that row i holds the bytes 8i to 8i + 7: three rounds of
  // swaps of 1x1, 2x2 and 4x4 blocks of bits across the diagonal.
  std::uint64_t t = (others ^ (others >> 7)) & 0x00AA'00AA'00AA'00AA;
  others ^= t ^ (t << 7);
  t = (others ^ (others >> 14)) & 0x0000'CCCC'0000'CCCC;
  others ^= t ^ (t << 14);
  t = (others ^ (others >> 28)) & 0x0000'0000'F0F0'F0F0;
  others ^= t ^ (t << 28);
  return ~others;
}

// Whether every byte of the 64 at `block` is a digit or white space. Not
// inlined: the compiler would merge it with digit_mask() and so classify the
// white space of every block, also where the answer is not needed.
[[gnu::noinline]] bool digits_and_spaces(const char* block) {
  std::uint64_t others = 0;
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t word = block_word(block, i);
    others |= not_digits(word) & ~spaces(word);
  }
  return others == 0;
}

// The value of 8 digits' bytes in a word (load_le64), the first the most
// significant: their low 4 bits (0 for a zero byte), then pairs, quads and
// the two halves combined by three multiplies, with no '0' to subtract.
std::uint64_t digits_of(std::uint64_t word) {
  std::uint64_t v = (word & 0x0F0F'0F0F'0F0F'0F0F) * (10 * 256 + 1) >> 8;
  v = (v & 0x00FF'00FF'00FF'00FF) * (100 * 65536 + 1) >> 16;
  return (v & 0x0000'FFFF'0000'FFFF) * (10000 * (std::uint64_t{1} << 32) + 1) >>
         32;
}

// The value of the 8 digits at `p`.
std::uint64_t eight_digits(const char* p) { return digits_of(load_le64(p)); }

// The value of the `length` (1 to 8) digits at `p`, moved to the top of a
// word with zeros before them.
std::uint64_t first_digits(const char* p, int length) {
  return digits_of(load_le64(p) << (64 - 8 * length));
}

// The values of two runs of 1 to 4 digits that start at `a` and `b`,
// converted together: each run is moved to the top of a 32-bit half, with
// zeros before it (the shift leaves zeros below `b`'s), its digits' low 4
// bits kept, and pairs of digits, then the two pairs of each half, are
// combined in both halves at once.
void two_short_values(const char* a, int length_a, const char* b, int length_b,
                      std::uint32_t& value_a, std::uint32_t& value_b) {
  const std::uint64_t high_a = load_le64(a) << (64 - 8 * length_a);
  const std::uint64_t high_b = load_le64(b) << (64 - 8 * length_b);
  const std::uint64_t x = ((high_a >> 32) | high_b) & 0x0F0F'0F0F'0F0F'0F0F;
  const std::uint64_t pairs = x * 10 + (x >> 8);
  const std::uint64_t v = (pairs & 0x0000'00FF'0000'00FF) * 100 +
                          ((pairs >> 16) & 0x0000'00FF'0000'00FF);
  value_a = static_cast<std::uint32_t>(v & 0xFFFF);
  value_b = static_cast<std::uint32_t>(v >> 32);
}

// Reads the token at or after `p` (white space first) into `value` and moves
// `p` past its digits. Returns false if the byte-by-byte reader must take it,
// with `p` at its first byte: a token longer than 16 digits or out of range,
// one that reaches `end`, or no token (a lone sign, or a byte that is not
// plain, where `p` stops).
bool read_token(const char*& p, const char* end, std::int32_t& value) {
  while (is_space(*p)) ++p;
  // The sign, if any, without a branch: both words are loaded before the
  // sign is known.
  const std::uint32_t negative = is_byte(*p, '-');
  const std::uint32_t sign = negative | is_byte(*p, '+');
  const std::uint64_t after_sign = 0 - std::uint64_t{sign};
  const std::uint64_t digits = digit_values((load_le64(p) & ~after_sign) |
                                            (load_le64(p + 1) & after_sign));
  const char* q = p + sign;
  const std::uint64_t stops = non_digits(digits);
  std::uint64_t magnitude;
  if (stops != 0) {
    // 0 to 7 digits.
    const int length = std::countr_zero(stops) / 8;
    if (length == 0) return false;
    magnitude = digits_value(digits, length);
    q += length;
  } else {
    // 8 digits or more: up to 16 are taken here.
    const std::uint64_t next = digit_values(load_le64(q + 8));
    const std::uint64_t next_stops = non_digits(next);
    magnitude = digits_value(digits, 8);
    if (next_stops == 0) {
      if (is_digit(q[16])) return false;
      magnitude = magnitude * kPowersOf10[8] + digits_value(next, 8);
      q += 16;
    } else {
      const int length = std::countr_zero(next_stops) / 8;
      if (length != 0) {
        magnitude =
            magnitude * kPowersOf10[length] + digits_value(next, length);
      }
      q += 8 + length;
    }
  }
  // A token that reaches the end may go on in the next chunk of input.
  if (q == end || !signed_value(magnitude, negative, value)) return false;
  p = q;
  return true;
}

// What the scan asks of a byte, each a table of its own (a load of 1 byte,
// with no bits to pick out), all at one address: the classes of the bytes
// between runs of digits (0 or 1), the factor of a sign, and the tens of a
// digit.
struct ByteClasses {
  std::int8_t factor[256];  // -1 for '-', else 1
  std::uint8_t sign[256];
  std::uint8_t space[256];
  std::uint8_t tens[256];  // 10 times a digit's value, else 0
};

constexpr ByteClasses byte_classes() {
  ByteClasses classes{};
  for (int c = 0; c < 256; ++c) {
    classes.factor[c] = c == '-' ? -1 : 1;
    classes.sign[c] = c == '-' || c == '+' ? 1 : 0;
    classes.space[c] = c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
    classes.tens[c] =
        static_cast<std::uint8_t>(c >= '0' && c <= '9' ? 10 * (c - '0') : 0);
  }
  return classes;
}

inline constexpr ByteClasses kClasses = byte_classes();

// Whether a signed value, given modulo 2^64, is in the 32-bit range.
bool in_range(std::uint64_t value) {
  return (value + (std::uint64_t{1} << 31)) >> 32 == 0;
}

// The highest bit set in `mask`, not 0.
std::size_t last_bit(std::uint64_t mask) {
  return static_cast<unsigned>(63 - std::countl_zero(mask));
}

// The lowest bit set in `mask`, not 0.
std::size_t first_bit(std::uint64_t mask) {
  return static_cast<unsigned>(std::countr_zero(mask));
}

std::size_t byte_at(const char* block, std::size_t i) {
  return static_cast<unsigned char>(block[i]);
}

// Whether the `count` bytes at `p` are all white space.
bool all_space(const char* p, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_space(p[i])) return false;
  }
  return true;
}

// Reads the tokens that end in the 64 bytes at `p`, whose digits are `digit`
// (digit_mask()), into values[k] on, while they are plain and at most 16
// digits long; there must be room for more than 32 values, and `p` must not
// be at a digit. Moves `p` past the last token read and returns true if that
// was the last one that ends in the block; returns false if a token there is
// left for read_token(), with `p` after the token before it.
//
// The digits are classified a block at a time. A block of runs of at most 4
// digits and white space, the common case of small values, is converted two
// runs at a time with no other check. In any other block the bytes between
// the runs, usually one, are checked on the way: a sign right before its run
// and white space before that.
bool read_block(const char*& p, std::uint64_t digit, std::int32_t* values,
                std::size_t& k) {
  const char* const block = p;
  std::uint64_t starts = digit & ~(digit << 1);
  std::uint64_t ends = ~digit & (digit << 1);
  if (ends == 0) return false;
  // The first byte of each run of 5 digits or more.
  const std::uint64_t two = digit & (digit >> 1);
  const std::uint64_t five = two & (two >> 2) & (digit >> 4);
  if (five == 0 && digits_and_spaces(block)) {
    int last = 0;
    while ((ends & (ends - 1)) != 0) {
      const int start_a = std::countr_zero(starts);
      const int end_a = std::countr_zero(ends);
      starts &= starts - 1;
      ends &= ends - 1;
      const int start_b = std::countr_zero(starts);
      last = std::countr_zero(ends);
      starts &= starts - 1;
      ends &= ends - 1;
      std::uint32_t a, b;
      two_short_values(block + start_a, end_a - start_a, block + start_b,
                       last - start_b, a, b);
      values[k] = static_cast<std::int32_t>(a);
      values[k + 1] = static_cast<std::int32_t>(b);
      k += 2;
    }
    if (ends != 0) {
      const int start = std::countr_zero(starts);
      last = std::countr_zero(ends);
      values[k++] =
          static_cast<std::int32_t>(first_digits(block + start, last - start));
    }
    p = block + last;
    return true;
  }

  // The bytes from `checked` on, to the next token, are still to be checked.
  std::size_t checked = 0;
  do {
    const std::size_t start = first_bit(starts);
    const std::size_t end = first_bit(ends);
    starts &= starts - 1;
    ends &= ends - 1;
    const std::size_t before = byte_at(block, start - 1);
    // The magnitude times -1 or 1, modulo 2^64.
    const auto factor =
        static_cast<std::uint64_t>(std::int64_t{kClasses.factor[before]});
    const std::size_t sign = kClasses.sign[before];
    // Usually one byte of white space, then the sign if any; a sign may also
    // end the token before.
    const std::size_t gap = start - sign - checked;
    if ((gap != 1 || kClasses.space[byte_at(block, checked)] == 0) &&
        !all_space(block + checked, gap)) {
      p = block + checked;
      return false;
    }
    const std::size_t length = end - start;
    std::uint64_t value;
    if (length - 9 <= 1) {
      // 9 or 10 digits, as in most of the 32-bit range: the last 8 in one
      // word, and the one or two before them (the byte before a run of 9 is
      // white space or a sign, which counts 0 tens).
      value = ((kClasses.tens[byte_at(block, end - 10)] +
                byte_at(block, end - 9) - '0') *
                   kPowersOf10[8] +
               eight_digits(block + end - 8)) *
              factor;
      if (!in_range(value)) {
        p = block + checked;
        return false;
      }
    } else if (length <= 8) {
      // At most 8 digits: always in range.
      value = first_digits(block + start, static_cast<int>(length)) * factor;
    } else {
      // 11 to 16 digits: the last 8, and those before them.
      const auto high = static_cast<int>(length - 8);
      if (high > 8) {
        p = block + checked;
        return false;
      }
      value = (first_digits(block + start, high) * kPowersOf10[8] +
               eight_digits(block + end - 8)) *
              factor;
      if (!in_range(value)) {
        p = block + checked;
        return false;
      }
    }
    values[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    ++k;
    checked = end;
  } while (ends != 0);
  p = block + checked;
  return true;
}

}  // namespace

std::size_t scan_portable(const char*& pos, const char* end,
                          std::span<std::int32_t> values) {
  constexpr std::ptrdiff_t kBlock = 64;
  const char* p = pos;
  std::size_t k = 0;
  while (k < values.size()) {
    if (end - p >= kBlock && values.size() - k > kBlock / 2 && !is_digit(*p)) {
      std::uint64_t digit = digit_mask(p);
      for (;;) {
        const std::uint64_t ends = ~digit & (digit << 1);
        if (ends == 0) break;
        // The next block starts after the last run that ends in this one:
        // its digits are classified while this block's runs are converted.
        const std::uint64_t next = digit_mask(p + last_bit(ends));
        if (!read_block(p, digit, values.data(), k) || end - p < kBlock ||
            values.size() - k <= kBlock / 2) {
          break;
        }
        digit = next;
      }
    }
    // Token by token past the block, or to the end.
    const char* const until = p + kBlock;
    do {
      if (!read_token(p, end, values[k])) {
        pos = p;
        return k;
      }
      ++k;
    } while (k < values.size() && p < until);
  }
  pos = p;
  return k;
}

}  // namespace windowcount
