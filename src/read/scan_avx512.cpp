// The block scan with AVX-512. This file alone is compiled for the set
// isa::kAvx512 (sys/instruction_sets.h), and its code runs only where the
// processor has it (see cpu_has_avx512()).
//
// A block's tokens are converted together: the starts and ends of its runs of
// digits are compressed into one byte each, every run is moved right-aligned
// into a slot of 4, 8 or 16 bytes (the narrowest that holds the block's
// longest run), and the slots are converted side by side. At the first block
// with a run of 17 digits or more, or once 32 values or fewer are left to
// read, the AVX2 scan takes the rest of the call.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "read/block_scan.h"
#include "read/negative_runs.h"
#include "read/scan_fn.h"

// GCC 12's AVX-512 headers start many intrinsics from an undefined register
// and warn about it wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#define WINDOWCOUNT_INLINE __forceinline
#else
#define WINDOWCOUNT_INLINE [[gnu::always_inline]] inline
#endif

namespace windowcount {

namespace {

// Byte i is i: the offsets in a block, to compress.
alignas(64) constexpr std::uint8_t kOffsets[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// The digits, white space and signs of 64 bytes, with one compare each.
WINDOWCOUNT_INLINE BlockMasks classify(__m512i v) {
  const __mmask64 minus = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('-'));
  return {_mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')),
                                 _mm512_set1_epi8(9)),
          _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
              _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('\t')),
                                     _mm512_set1_epi8(4)),
          minus | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('+')), minus};
}

// For slots of `width` bytes: byte i is i / width, the slot (token) that byte
// i belongs to, or i % width - width, where byte i stands in its slot counted
// from the slot's end.
template <int width, bool place>
constexpr std::array<std::int8_t, 64> slot_table() {
  std::array<std::int8_t, 64> bytes{};
  for (int i = 0; i < 64; ++i) {
    bytes[static_cast<std::size_t>(i)] =
        static_cast<std::int8_t>(place ? i % width - width : i / width);
  }
  return bytes;
}

// The digits of the slots of `width` bytes for the tokens from `first` on, as
// the bytes 0 to 9, right-aligned with zeros in front. `digits` is the block
// less '0'; `starts` and `ends` hold in byte j the offsets where token j's
// digits start and the byte after them.
template <int width>
WINDOWCOUNT_INLINE __m512i slots(__m512i digits, __m512i starts, __m512i ends,
                                 int first) {
  alignas(64) static constexpr auto kSlot = slot_table<width, false>();
  alignas(64) static constexpr auto kPlace = slot_table<width, true>();
  const __m512i token =
      _mm512_add_epi8(_mm512_load_si512(kSlot.data()),
                      _mm512_set1_epi8(static_cast<char>(first)));
  const __m512i at = _mm512_add_epi8(_mm512_permutexvar_epi8(token, ends),
                                     _mm512_load_si512(kPlace.data()));
  // Bytes before the token's start (offsets below 0 included) become zeros.
  const __mmask64 in_token =
      _mm512_cmpge_epi8_mask(at, _mm512_permutexvar_epi8(token, starts));
  return _mm512_maskz_permutexvar_epi8(in_token, at, digits);
}

// Pairs, then quads: for slots of 4 bytes, their values.
WINDOWCOUNT_INLINE __m512i quads(__m512i d) {
  return _mm512_madd_epi16(_mm512_maddubs_epi16(d, _mm512_set1_epi16(0x010A)),
                           _mm512_set1_epi32(0x00010064));
}

// For slots of 8 bytes, their values in 64-bit lanes.
WINDOWCOUNT_INLINE __m512i eights(__m512i d) {
  const __m512i q = quads(d);
  return _mm512_add_epi64(_mm512_mul_epu32(q, _mm512_set1_epi32(10000)),
                          _mm512_srli_epi64(q, 32));
}

// For slots of 16 bytes, their values in the low 64-bit lane of each 128.
WINDOWCOUNT_INLINE __m512i sixteens(__m512i d) {
  const __m512i e = eights(d);
  return _mm512_add_epi64(_mm512_mul_epu32(e, _mm512_set1_epi64(100000000)),
                          _mm512_bsrli_epi128(e, 8));
}

// Negates the values of the tokens marked in `negative`.
WINDOWCOUNT_INLINE __m512i with_signs(__m512i v, __mmask16 negative) {
  return _mm512_mask_sub_epi32(v, negative, _mm512_setzero_si512(), v);
}

WINDOWCOUNT_INLINE __mmask16 first_n(int n) {
  return static_cast<__mmask16>((1u << n) - 1);
}

// Converts the first `count` tokens of a block whose runs are at most `width`
// digits long into out[0..count); `negative` has bit j set for a negative
// token j. Returns `count`, or the index of the first token out of the 32-bit
// range (only possible with 16-byte slots), with the tokens before it stored.
// It writes 16 or 8 values at a time, whatever `count`, so `out` must have
// room for 32: a masked store costs several times a plain one on some
// processors (AMD's Zen 4 among them).
template <int width>
WINDOWCOUNT_INLINE int convert(__m512i digits, __m512i starts, __m512i ends,
                               int count, std::uint32_t negative,
                               std::int32_t* out) {
  if constexpr (width == 4) {
    for (int j = 0; j < count; j += 16) {
      const __m512i v = quads(slots<4>(digits, starts, ends, j));
      _mm512_storeu_si512(out + j,
                          with_signs(v, static_cast<__mmask16>(negative >> j)));
    }
  } else if constexpr (width == 8) {
    for (int j = 0; j < count; j += 16) {
      const __m512i low = _mm512_castsi256_si512(
          _mm512_cvtepi64_epi32(eights(slots<8>(digits, starts, ends, j))));
      const __m512i v = _mm512_inserti64x4(
          low,
          _mm512_cvtepi64_epi32(eights(slots<8>(digits, starts, ends, j + 8))),
          1);
      _mm512_storeu_si512(out + j,
                          with_signs(v, static_cast<__mmask16>(negative >> j)));
    }
  } else {
    const __m512i kLows = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    for (int j = 0; j < count; j += 8) {
      const __m512i magnitudes = _mm512_permutex2var_epi64(
          sixteens(slots<16>(digits, starts, ends, j)), kLows,
          sixteens(slots<16>(digits, starts, ends, j + 4)));
      const int n = std::min(count - j, 8);
      const auto sign = static_cast<__mmask8>(negative >> j);
      // 2^31 - 1, or 2^31 for a negative value.
      const __m512i limit = _mm512_mask_add_epi64(
          _mm512_set1_epi64(0x7FFFFFFF), sign, _mm512_set1_epi64(0x7FFFFFFF),
          _mm512_set1_epi64(1));
      const unsigned out_of_range =
          _mm512_cmpgt_epu64_mask(magnitudes, limit) & first_n(n);
      const int good = out_of_range == 0 ? n : std::countr_zero(out_of_range);
      const __m512i v =
          _mm512_castsi256_si512(_mm512_cvtepi64_epi32(magnitudes));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                          _mm512_castsi512_si256(with_signs(v, sign)));
      if (good < n) return j + good;
    }
  }
  return count;
}

// The digits of the runs that end at the bytes `last` of a block, for the 16
// runs from `first` on, each right-aligned in a slot of 4 bytes with zeros in
// front. `before` and `digits` are the block before and this block, less
// '0': a run's first digits may be in the block before. Every run must be of
// 4 digits or fewer.
WINDOWCOUNT_INLINE __m512i last_quads(__m512i before, __m512i digits,
                                      __m512i last, int first) {
  alignas(64) static constexpr auto kSlot = slot_table<4, false>();
  // 64 + i % 4 - 3: the byte of the two blocks at slot byte i, counted from
  // the slot's last digit.
  alignas(64) static constexpr auto kBack = [] {
    std::array<std::int8_t, 64> bytes{};
    for (int i = 0; i < 64; ++i) {
      bytes[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(61 + i % 4);
    }
    return bytes;
  }();
  const __m512i token =
      _mm512_add_epi8(_mm512_load_si512(kSlot.data()),
                      _mm512_set1_epi8(static_cast<char>(first)));
  const __m512i at = _mm512_add_epi8(_mm512_permutexvar_epi8(token, last),
                                     _mm512_load_si512(kBack.data()));
  const __m512i slot = _mm512_permutex2var_epi8(before, at, digits);
  // A slot's byte is the run's if it and every byte after it in the slot are
  // digits; the slot's last byte always is.
  constexpr std::uint64_t kLast = 0x8888888888888888;
  const std::uint64_t a =
      _mm512_cmple_epu8_mask(slot, _mm512_set1_epi8(9)) | kLast;
  const std::uint64_t b = a & ((a >> 1) | kLast);
  const std::uint64_t run = b & ((b >> 2) | kLast | (kLast >> 1));
  return _mm512_maskz_mov_epi8(run, slot);
}

// After a block of short values: the blocks from `pos` on, 64 bytes apart,
// while each holds only white space and runs of up to 4 digits, each run with
// a sign or none. Each block starts 64 bytes after the one before, whatever
// its runs, so the next block is classified while this one converts; a run is
// converted with the block of its last digit, its first digits taken from the
// block before. Stops at the first block with any other byte, a sign with no
// digit after it, a run of 5 digits or more, too little room in `values`, or
// no byte of input after it; moves `pos` back to the start of a token that
// goes on into that block, and returns the count of values read. The byte
// before `pos` must not be a digit. Kept out of line so that the block scan's
// own loop keeps its registers.
[[gnu::noinline]] std::size_t short_blocks(const char*& pos, const char* end,
                                           std::span<std::int32_t> values) {
  const char* block = pos;
  std::size_t blocks = stretch_blocks(block, end, values.size());
  if (blocks == 0) return 0;
  const __m512i offsets = _mm512_load_si512(kOffsets);
  const __m512i zero = _mm512_set1_epi8('0');
  std::size_t k = 0;
  // The block before, less '0': white space at first, no digit of a run.
  __m512i before = _mm512_sub_epi8(_mm512_set1_epi8(' '), zero);
  __m512i bytes = _mm512_loadu_si512(block);
  BlockMasks masks = classify(bytes);
  std::uint64_t digit_before = 0;  // the digits of the block before
  std::uint64_t sign_before = 0;   // its signs
  // A '-' in the last byte of the block before, whose digit starts this
  // block; and a negative run that goes on into this block.
  std::uint64_t minus_in = 0;
  std::uint64_t negative_in = 0;
  for (; blocks != 0; --blocks) {
    const __m512i next_bytes = _mm512_loadu_si512(block + 64);
    const BlockMasks next = classify(next_bytes);
    const std::uint64_t digit = masks.digit;
    if ((digit | masks.space | masks.sign) != ~std::uint64_t{0}) break;
    // Byte i + n is a digit, for n from 1 to 4.
    const std::uint64_t after = (digit >> 1) | (next.digit << 63);
    const std::uint64_t after2 = (digit >> 2) | (next.digit << 62);
    const std::uint64_t after3 = (digit >> 3) | (next.digit << 61);
    const std::uint64_t after4 = (digit >> 4) | (next.digit << 60);
    // A sign must stand right before a digit, and no run reach 5 digits.
    if ((masks.sign & ~after) != 0) break;
    if ((digit & after & after2 & after3 & after4) != 0) break;
    const std::uint64_t lasts = digit & ~after;
    const std::uint64_t minus_first = masks.minus & after;
    const NegativeRuns negative =
        negative_runs(digit, (minus_first << 1) | minus_in, negative_in);
    const __m512i digits = _mm512_sub_epi8(bytes, zero);
    const __m512i last = _mm512_maskz_compress_epi8(lasts, offsets);
    const auto signs =
        static_cast<std::uint32_t>(_pext_u64(negative.lasts, lasts));
    const int count = std::popcount(lasts);
    std::int32_t* out = values.data() + k;
    for (int j = 0; j < count; j += 16) {
      const __m512i v = quads(last_quads(before, digits, last, j));
      _mm512_storeu_si512(out + j,
                          with_signs(v, static_cast<__mmask16>(signs >> j)));
    }
    k += static_cast<std::size_t>(count);
    minus_in = minus_first >> 63;
    negative_in = negative.carry;
    digit_before = digit;
    sign_before = masks.sign;
    before = digits;
    bytes = next_bytes;
    masks = next;
    block += 64;
  }
  pos = stretch_stop(block, masks.digit, digit_before, sign_before);
  return k;
}

}  // namespace

std::size_t scan_avx512(const char*& pos, const char* end,
                        std::span<std::int32_t> values) {
  const __m512i offsets = _mm512_load_si512(kOffsets);
  std::size_t k = 0;
  const char* block = pos;
  while (k < values.size()) {
    const __m512i bytes = _mm512_loadu_si512(block);
    const BlockMasks masks = classify(bytes);
    const BlockTokens tokens(masks, end - block);
    const std::uint64_t digit = tokens.digit;
    const std::uint64_t starts = tokens.runs.starts;

    // More than 32 values of room: convert() may write 32 whatever the
    // block's count.
    const std::size_t room = values.size() - k;
    // Runs of 5, 9 and 17 digits or more, marked at their bytes that have
    // that many digits from them on; only those in the tokens taken here
    // count.
    const std::uint64_t taken_bytes =
        tokens.before_odd &
        (tokens.carry == 64 ? ~std::uint64_t{0}
                            : (std::uint64_t{1} << tokens.carry) - 1);
    const std::uint64_t two = digit & (digit >> 1);
    const std::uint64_t four = two & (two >> 2);
    const std::uint64_t eight = four & (four >> 4);
    const std::uint64_t five = four & (digit >> 4) & taken_bytes;
    const std::uint64_t nine = eight & (digit >> 8) & taken_bytes;
    const std::uint64_t seventeen =
        eight & (eight >> 8) & (digit >> 16) & taken_bytes;
    if (seventeen != 0 || room <= 32) {
      // Runs too long for a slot, or too few values left to take a block at
      // once: the AVX2 scan, token by token, takes over from here.
      const char* rest = block;
      k += scan_avx2(rest, end, values.subspan(k));
      pos = rest;
      return k;
    }

    const int count = std::popcount(starts);
    // A block of short values: those after it may go 64 bytes at a time,
    // where the start of each block does not wait on the runs of the one
    // before. After an unsigned block the avx2 scan's stretch reads them;
    // after a signed one, short_blocks().
    const bool plain_after = five == 0;
    const bool signs = tokens.signed_at != 0;
    if (count != 0) {
      const __m512i digits = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
      const __m512i start_at = _mm512_maskz_compress_epi8(starts, offsets);
      const __m512i end_at =
          _mm512_maskz_compress_epi8(tokens.runs.ends, offsets);
      const auto negative =
          static_cast<std::uint32_t>(_pext_u64(tokens.negative_at, starts));
      std::int32_t* out = values.data() + k;
      int taken;
      if (five == 0) {
        taken = convert<4>(digits, start_at, end_at, count, negative, out);
      } else if (nine == 0) {
        taken = convert<8>(digits, start_at, end_at, count, negative, out);
      } else {
        taken = convert<16>(digits, start_at, end_at, count, negative, out);
      }
      k += static_cast<std::size_t>(taken);
      if (taken < count) {
        // Out of range: next() takes it, from its sign.
        const int start =
            std::countr_zero(_pdep_u64(std::uint64_t{1} << taken, starts));
        pos = block + tokens.token_start(start);
        return k;
      }
    }
    if (!tokens.advance(block)) break;
    if (plain_after) {
      k += signs ? short_blocks(block, end, values.subspan(k))
                 : plain_blocks_avx2(block, end, values.subspan(k));
    }
  }
  pos = block;
  return k;
}

}  // namespace windowcount
