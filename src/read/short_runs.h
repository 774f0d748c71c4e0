#ifndef WINDOWCOUNT_READ_SHORT_RUNS_H_
#define WINDOWCOUNT_READ_SHORT_RUNS_H_

// A block scan that converts a block's short runs of digits many at a time,
// written once over a layer of 128-bit (SSSE3) or 256-bit (AVX2) operations.
// Internal linkage, as in block_scan.h: each scan_<name>.cpp that includes
// this header gets copies compiled for its own target.
//
// A block of 64 bytes is 8 strides of 8 bytes. The runs that end in a stride
// (at most 4, as a run ends before a byte that is not a digit) are moved, each
// with the 3 bytes before its last digit, into 4-byte slots by one byte
// shuffle from the 16-byte window that ends with the stride: the shuffle is
// looked up by the stride's pattern of last digits, 256 of them. The bytes of
// a slot before its run are cleared, and pairs of digits, then quads, give
// the values, 4 a stride, stored one stride after the other. In a block whose
// runs are all of one digit and unsigned, a second table moves each digit
// alone into its slot, zeros around it, and the shuffle gives the values. A
// block with a run of 5 digits or more, or with too little room left, is read
// token by token (take_tokens).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "read/block_scan.h"
#include "read/negative_runs.h"

namespace windowcount {
namespace {

// Where each stride's row of a shuffle table starts and where its values go,
// worked out for all 8 strides at once and read back from memory stride by
// stride: loads, which leave the arithmetic ports to the conversion.
struct StridePlaces {
  // Row s starts at byte 16 times byte s of `lasts` (its pattern of last
  // digits, x86 being little-endian): word s / 2 of the first 4 holds it for
  // an even s, of the last 4 for an odd s.
  std::uint16_t row[8];
  // The runs that end in the strides before stride s, at byte s.
  std::uint8_t before[8];
  int count;  // the runs of all 8 strides

  explicit StridePlaces(std::uint64_t lasts) {
    const std::uint64_t even = (lasts & 0x00FF00FF00FF00FF) << 4;
    const std::uint64_t odd = (lasts >> 4) & 0x0FF00FF00FF00FF0;
    // Bits set in each byte, then summed over the bytes up to each.
    std::uint64_t counts = lasts - ((lasts >> 1) & 0x5555555555555555);
    counts =
        (counts & 0x3333333333333333) + ((counts >> 2) & 0x3333333333333333);
    counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0F;
    const std::uint64_t sums = counts * 0x0101010101010101;
    const std::uint64_t earlier = sums << 8;
    std::memcpy(row, &even, sizeof even);
    std::memcpy(row + 4, &odd, sizeof odd);
    std::memcpy(before, &earlier, sizeof earlier);
    count = static_cast<int>(sums >> 56);
#if defined(__GNUC__) || defined(__clang__)
    // Left as it is, GCC takes the bytes back out of the words by shifts,
    // and spills the results: the empty statement hides what the stores
    // wrote, so that each is read back by a load.
    __asm__("" : "+m"(*this));
#endif
  }

  std::size_t row_offset(int s) const { return row[(s >> 1) + 4 * (s & 1)]; }
};

// For each pattern of last digits in 8 bytes (bit i: byte i is the last digit
// of a run): the byte shuffle that moves the `kept` bytes (1 to 4) that end
// with each last digit, in order, into the first bytes of 4-byte slots. It
// indexes a window of 16 bytes whose last 8 are those 8. The other bytes, and
// unused slots, take zeros.
struct QuadShuffles {
  alignas(16) std::uint8_t index[256][16];
};

constexpr QuadShuffles quad_shuffles(std::size_t kept) {
  QuadShuffles table{};
  for (std::size_t pattern = 0; pattern < 256; ++pattern) {
    auto& index = table.index[pattern];
    for (auto& byte : index) byte = 0x80;
    std::size_t slot = 0;
    for (std::size_t i = 0; i < 8 && slot < 4; ++i) {
      if (((pattern >> i) & 1) == 0) continue;
      for (std::size_t b = 0; b < kept; ++b) {
        index[4 * slot + b] = static_cast<std::uint8_t>(8 + i + 1 - kept + b);
      }
      ++slot;
    }
  }
  return table;
}

// Runs of up to 4 digits, each slot's last byte its run's last digit.
alignas(64) inline constexpr QuadShuffles kQuadShuffles = quad_shuffles(4);
// Runs of one digit: the digit alone in the low byte of its slot (a
// little-endian 32-bit value).
alignas(64) inline constexpr QuadShuffles kDigitShuffles = quad_shuffles(1);

// The values of the runs that end in stride s and, with 256-bit registers,
// stride s + 2 (`L::kLanes` strides, one a 128-bit lane), in 4 slots a
// stride; negated where `negative` (bit i: byte i is the last digit of a
// negative run) says so. `lasts` marks the last digits of the runs.
// With `one_digit`, every run is of one digit and none has a sign. With
// `own_lead`, the 8 bytes before the block are the text's own, and a run
// that ends in stride 0 may start in them.
template <class L, int s, bool signs, bool one_digit, bool own_lead>
[[gnu::always_inline]] inline typename L::Reg quad_values(
    const char* block, const StridePlaces& places, std::uint64_t negative) {
  using Reg = typename L::Reg;
  const auto row = [&places](const QuadShuffles& table, int stride) {
    return reinterpret_cast<const std::uint8_t*>(table.index) +
           places.row_offset(stride);
  };
  constexpr int here = s;
  constexpr int across = (s + 2) % 8;
  // Digits become 0 to 9, and the other bytes before the first odd one
  // (white space and signs, below 0x80) 0x10 to 0x3D: above 9, signed.
  Reg d =
      L::xor_(L::load(block + (8 * std::ptrdiff_t{s} - 8)), L::set1_8(0x30));
  if constexpr (one_digit) {
    return L::shuffle8(d, L::table_rows(row(kDigitShuffles, here),
                                        row(kDigitShuffles, across)));
  }
  if constexpr (s == 0 && !own_lead) {
    // The bytes before the block, whatever they are, are not the runs' own.
    d = L::or_(L::andnot(L::first_8_bytes(), d),
               L::and_(L::first_8_bytes(), L::set1_8(0x7F)));
  }
  const Reg index =
      L::table_rows(row(kQuadShuffles, here), row(kQuadShuffles, across));
  const Reg slots = L::shuffle8(d, index);
  // A slot's bytes that are not digits, smeared over the bytes before them,
  // are the bytes that are not its run's.
  Reg stops = L::gt8(slots, L::set1_8(9));
  stops = L::or_(stops, L::template srli32<8>(stops));
  stops = L::or_(stops, L::template srli32<16>(stops));
  Reg v = L::madd16(L::maddubs(L::andnot(stops, slots), L::set1_16(0x010A)),
                    L::set1_32(0x00010064));
  if constexpr (signs) {
    // The bits of the stride spread over the last 8 bytes of its window,
    // 0xFF where set; shuffled as the digits, each slot's last byte holds
    // its run's sign.
    const Reg bit = L::set1_64(static_cast<long long>(0x8040201008040201));
    const Reg spread =
        L::and_(L::shuffle8(L::set1_64(static_cast<long long>(negative)),
                            L::spread_index(s)),
                bit);
    const Reg sign = L::srai32_31(L::shuffle8(L::eq8(spread, bit), index));
    v = L::sub32(L::xor_(v, sign), sign);
  }
  return v;
}

// Stores the values of strides s on, each stride's after those of the
// strides before it.
template <class L, bool signs, bool one_digit, bool own_lead, int s>
[[gnu::always_inline]] inline void store_strides(const char* block,
                                                 const StridePlaces& places,
                                                 std::uint64_t negative,
                                                 std::int32_t* out) {
  if constexpr (s < 8) {
    std::int32_t* to[2 * L::kLanes];
    for (int i = 0; i < 2 * L::kLanes; ++i) to[i] = out + places.before[s + i];
    L::store(
        to,
        quad_values<L, s, signs, one_digit, own_lead>(block, places, negative),
        quad_values<L, s + 1, signs, one_digit, own_lead>(block, places,
                                                          negative));
    store_strides<L, signs, one_digit, own_lead, s + 2 * L::kLanes>(
        block, places, negative, out);
  }
}

// Converts the runs whose last digits `lasts` marks, each of 1 to 4 digits,
// into out[0..n) and returns n, the number of runs. Stores 4 values a stride
// whatever its count, so `out` needs room for n + 4.
template <class L, bool signs, bool one_digit = false, bool own_lead = false>
[[gnu::always_inline]] inline int convert_quads(const char* block,
                                                std::uint64_t lasts,
                                                std::uint64_t negative,
                                                std::int32_t* out) {
  const StridePlaces places(lasts);
  store_strides<L, signs, one_digit, own_lead, 0>(block, places, negative, out);
  return places.count;
}

// For each low nibble, the one white space byte with that nibble (0xFF where
// there is none): a byte is white space if the row, shuffled by the byte,
// gives the byte back. A byte with its top bit set shuffles to 0, which is no
// such byte; so does each byte that shares a nibble with white space.
alignas(16) inline constexpr std::uint8_t kSpaceByNibble[16] = {
    ' ',  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, '\t', '\n', '\v', '\f', '\r', 0xFF, 0xFF};

// The masks of a block of 64 bytes (see BlockMasks), from `64 / (16 *
// L::kLanes)` registers: two operations a register for the digits, two for
// the white space, and a look for signs only in a block with a byte that is
// neither (one with a sign, or the block that holds the sentinel). Forced
// inline: with two callers GCC would call it, and pass the masks through
// memory.
template <class L>
[[gnu::always_inline]] inline BlockMasks classify_block(const char* p) {
  constexpr int kBytes = 16 * L::kLanes;
  constexpr std::size_t kRegs = 64 / kBytes;
  using Reg = typename L::Reg;
  Reg v[kRegs];
  BlockMasks masks{0, 0, 0, 0};
  const Reg space_row = L::table_rows(kSpaceByNibble, kSpaceByNibble);
  for (std::size_t i = 0; i < kRegs; ++i) {
    v[i] = L::load(p + kBytes * i);
    // A digit's x - '0' is 0 to 9: x + 80 (mod 256), signed, below -118.
    masks.digit |=
        L::bits(L::gt8(L::set1_8(-118), L::add8(v[i], L::set1_8(80))))
        << (kBytes * i);
    masks.space |= L::bits(L::eq8(L::shuffle8(space_row, v[i]), v[i]))
                   << (kBytes * i);
  }
  if ((masks.digit | masks.space) != ~std::uint64_t{0}) {
    for (std::size_t i = 0; i < kRegs; ++i) {
      const Reg minus = L::eq8(v[i], L::set1_8('-'));
      masks.minus |= L::bits(minus) << (kBytes * i);
      masks.sign |= L::bits(L::or_(minus, L::eq8(v[i], L::set1_8('+'))))
                    << (kBytes * i);
    }
  }
  return masks;
}

// The digits and signs of a block of 64 bytes, one bit a byte, and whether
// any byte is neither a digit, white space nor a sign. A block of digits and
// white space alone is told by the digit and white-space compares ANDed into
// one mask; only another block is classified again for its signs.
struct PlainDigits {
  std::uint64_t digit;
  std::uint64_t sign = 0;
  std::uint64_t minus = 0;
  bool odd = false;
};

template <class L, bool signs>
[[gnu::always_inline]] inline PlainDigits plain_digits(const char* p) {
  constexpr int kBytes = 16 * L::kLanes;
  constexpr std::size_t kRegs = 64 / kBytes;
  using Reg = typename L::Reg;
  const Reg space_row = L::table_rows(kSpaceByNibble, kSpaceByNibble);
  PlainDigits masks{0};
  Reg plain = L::set1_8(-1);
  for (std::size_t i = 0; i < kRegs; ++i) {
    const Reg v = L::load(p + kBytes * i);
    // As in classify_block.
    const Reg digits = L::gt8(L::set1_8(-118), L::add8(v, L::set1_8(80)));
    masks.digit |= L::bits(digits) << (kBytes * i);
    plain =
        L::and_(plain, L::or_(digits, L::eq8(L::shuffle8(space_row, v), v)));
  }
  const bool only_digits_and_space =
      L::bits(plain) == (std::uint64_t{1} << kBytes) - 1;
  if constexpr (!signs) {
    masks.odd = !only_digits_and_space;
  } else if (!only_digits_and_space) {
    const BlockMasks all = classify_block<L>(p);
    masks.sign = all.sign;
    masks.minus = all.minus;
    masks.odd = (all.digit | all.space | all.sign) != ~std::uint64_t{0};
  }
  return masks;
}

// The bits of the 128 bytes of two blocks, the first block's in `low`,
// moved down by n (1 to 63): the first block's bits from n on, then the
// second's.
inline std::uint64_t bits_from(std::uint64_t low, std::uint64_t high, int n) {
  return (low >> n) | (high << (64 - n));
}

// Where a stretch of blocks stopped, and the values read by then.
struct StretchEnd {
  const char* block;
  std::size_t k;
};

// Reads blocks of white space and runs of up to 4 digits (with `signs`, a
// sign may stand right before a run, and may be the last byte of a block),
// each block 64 bytes after the one before, from `block` on, into values[k]
// on: where each block starts does not wait on the block before, so the next
// one is classified while this one's runs are converted. A run that goes on
// past a block's end is converted with the next block, whose first stride
// reaches 8 bytes back; its sign, and whether it is negative, go over as
// bits. Stops at the first block that has any other byte, a sign with no
// digit after it, a run of 5 digits or more, too little room in `values`, or
// no byte of input after it, and returns where the block scan takes over
// (there, or at the start of a token that goes on into it) and the count of
// values then. `block` must not be where the scan started (the bytes before
// it are then the text's own), and the byte before it must not be a digit.
// Kept out of line: inlined, it costs the block scan's own loop registers on
// every input.
template <class L, bool signs>
[[gnu::noinline]] StretchEnd take_plain_blocks(const char* block,
                                               const char* end,
                                               std::span<std::int32_t> values,
                                               std::size_t k) {
  // The stretch stops after these, and the block scan calls it again if it
  // may go on.
  std::size_t blocks = stretch_blocks(block, end, values.size() - k);
  if (blocks == 0) return {block, k};
  PlainDigits masks = plain_digits<L, signs>(block);
  std::uint64_t last_digit = 0;    // the top bit of the block before's digits
  std::uint64_t digit_before = 0;  // the digits of the block before
  std::uint64_t sign_before = 0;   // its signs
  // A '-' in the last byte of the block before, whose digit starts this
  // block; and a negative run that goes on into this block.
  std::uint64_t minus_in = 0;
  std::uint64_t negative_in = 0;
  for (; blocks != 0 && !masks.odd; --blocks) {
    const PlainDigits next = plain_digits<L, signs>(block + 64);
    const std::uint64_t digit = masks.digit;
    // Byte i and i + 1 are digits; so are i to i + 3; so are i to i + 4.
    const std::uint64_t after = bits_from(digit, next.digit, 1);
    // A sign must stand right before a digit.
    if ((masks.sign & ~after) != 0) break;
    const std::uint64_t two = digit & after;
    const std::uint64_t two_next = next.digit & (next.digit >> 1);
    const std::uint64_t five =
        two & bits_from(two, two_next, 2) & bits_from(digit, next.digit, 4);
    if (five != 0) break;
    const std::uint64_t lasts = digit & ~after;
    std::int32_t* out = values.data() + k;
    int count;
    const std::uint64_t minus_first = masks.minus & after;
    if (!signs || (masks.sign | minus_in | negative_in) == 0) {
      // No digit right after another ends in this block: all runs are of
      // one digit.
      if ((digit & ((digit << 1) | last_digit)) == 0) {
        count = convert_quads<L, false, true, true>(block, lasts, 0, out);
      } else {
        count = convert_quads<L, false, false, true>(block, lasts, 0, out);
      }
    } else if constexpr (signs) {
      const NegativeRuns negative =
          negative_runs(digit, (minus_first << 1) | minus_in, negative_in);
      count = convert_quads<L, true, false, true>(block, lasts, negative.lasts,
                                                  out);
      negative_in = negative.carry;
    }
    minus_in = minus_first >> 63;
    k += static_cast<std::size_t>(count);
    sign_before = masks.sign;
    digit_before = digit;
    last_digit = digit >> 63;
    masks = next;
    block += 64;
  }
  return {stretch_stop(block, masks.digit, digit_before, sign_before), k};
}

// take_plain_blocks, with signs or without.
template <class L>
[[gnu::noinline]] StretchEnd take_plain_blocks(const char* block,
                                               const char* end,
                                               std::span<std::int32_t> values,
                                               std::size_t k, bool signs) {
  return signs ? take_plain_blocks<L, true>(block, end, values, k)
               : take_plain_blocks<L, false>(block, end, values, k);
}

// scan_blocks (block_scan.h) with the short runs of a block converted
// together: `L` is the layer of vector operations, `Simd` the conversions of
// take_tokens.
template <class L, class Simd>
std::size_t scan_short_runs(const char*& pos, const char* end,
                            std::span<std::int32_t> values) {
  std::size_t k = 0;
  const char* block = pos;
  // Whether a stretch of blocks 64 bytes apart may start at `block`, and
  // whether it looks for signs: taken outside the loop below, whose
  // registers a call inside it would cost.
  bool stretch = false;
  bool with_signs = false;
  do {
    if (stretch) {
      const StretchEnd stopped =
          take_plain_blocks<L>(block, end, values, k, with_signs);
      block = stopped.block;
      k = stopped.k;
      stretch = false;
    }
    while (k < values.size()) {
      BlockTokens tokens(classify_block<L>(block), end - block);
      // Runs of 5 digits or more, marked at their bytes that have that many
      // digits from them on; only those in the runs taken here count.
      const std::uint64_t digit = tokens.digit;
      const std::uint64_t two = digit & (digit >> 1);
      const std::uint64_t taken =
          tokens.before_odd &
          (tokens.carry == 64 ? ~std::uint64_t{0}
                              : (std::uint64_t{1} << tokens.carry) - 1);
      const std::uint64_t five = two & (two >> 2) & (digit >> 4) & taken;
      if (five == 0 && values.size() - k >= 36) {
        // Up to 4 digits each, and room for 36 more values: the block's runs
        // at once. Bit i of `lasts` marks byte i as the last digit of a run
        // taken here.
        const std::uint64_t lasts = (tokens.runs.ends >> 1) & taken;
        std::int32_t* out = values.data() + k;
        int count;
        if (tokens.negative_at == 0 && (two & taken) == 0) {
          count = convert_quads<L, false, true>(block, lasts, 0, out);
        } else if (tokens.negative_at == 0) {
          count = convert_quads<L, false>(block, lasts, 0, out);
        } else {
          // A negative run's end: adding its first digit's bit carries
          // through the run.
          const std::uint64_t negative =
              ((digit + tokens.negative_at) & ~digit) >> 1;
          count = convert_quads<L, true>(block, lasts, negative, out);
        }
        k += static_cast<std::size_t>(count);
        stretch = true;
        with_signs = tokens.signed_at != 0;
      } else if (!take_tokens<Simd>(tokens, block, values, k, pos)) {
        return k;
      }
      if (!tokens.advance(block)) {
        pos = block;
        return k;
      }
      // A block of short values ended at white space or before a run: the
      // blocks after it may go 64 bytes at a time.
      if (stretch) break;
    }
  } while (stretch);
  pos = block;
  return k;
}

}  // namespace
}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_SHORT_RUNS_H_
