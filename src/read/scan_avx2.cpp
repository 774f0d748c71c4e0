// The block scan with AVX2. This file alone is compiled for the set isa::kAvx2
// (sys/instruction_sets.h), and its code runs only where the processor has it
// (see cpu_has_avx2()).

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "read/block_scan.h"
#include "read/scan_fn.h"

namespace windowcount {
namespace {

struct Avx2 {
  static __m128i load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
  }

  // Given up to 16 digits in each 128-bit lane as the bytes 0 to 9, leading
  // zeros in front and the first the most significant, returns the values of
  // the first 8 and the last 8 in each lane's two 64-bit halves.
  static __m256i combine_digits(__m256i d) {
    const __m256i pairs = _mm256_maddubs_epi16(d, _mm256_set1_epi16(0x010A));
    const __m256i quads =
        _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    return _mm256_add_epi64(_mm256_mul_epu32(quads, _mm256_set1_epi32(10000)),
                            _mm256_srli_epi64(quads, 32));
  }

  // The digits of two tokens, one in each lane: the 16 bytes that end with
  // each token's last digit, masked to its length. So loads up to 15 bytes
  // before each token.
  static __m256i two_tokens(const char* a, int length_a, const char* b,
                            int length_b) {
    const __m256i bytes =
        _mm256_inserti128_si256(_mm256_castsi128_si256(load(a + length_a - 16)),
                                load(b + length_b - 16), 1);
    const __m256i keep = _mm256_inserti128_si256(
        _mm256_castsi128_si256(load(kKeepLast + length_a)),
        load(kKeepLast + length_b), 1);
    return _mm256_and_si256(_mm256_sub_epi8(bytes, _mm256_set1_epi8('0')),
                            keep);
  }

  static void token_magnitudes(const char* a, int length_a, const char* b,
                               int length_b, std::uint64_t& value_a,
                               std::uint64_t& value_b) {
    const __m256i eights = combine_digits(two_tokens(a, length_a, b, length_b));
    // In each lane: the first eight digits' value times 10^8, plus the last
    // eight's, moved down beside it.
    const __m256i values = _mm256_add_epi64(
        _mm256_mul_epu32(eights, _mm256_set1_epi64x(100000000)),
        _mm256_srli_si256(eights, 8));
    value_a = static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm256_castsi256_si128(values)));
    value_b = static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm256_extracti128_si256(values, 1)));
  }

  static std::uint64_t token_magnitude(const char* digits, int length) {
    std::uint64_t value, unused;
    token_magnitudes(digits, length, digits, length, value, unused);
    return value;
  }

  static void short_magnitudes(const char* a, int length_a, const char* b,
                               int length_b, std::uint32_t& value_a,
                               std::uint32_t& value_b) {
    std::uint64_t wide_a, wide_b;
    token_magnitudes(a, length_a, b, length_b, wide_a, wide_b);
    value_a = static_cast<std::uint32_t>(wide_a);
    value_b = static_cast<std::uint32_t>(wide_b);
  }

  static BlockMasks classify(const char* p) {
    // x is in [low, low + span] if (x - low) equals its minimum with span,
    // unsigned.
    const auto in_range = [](__m256i x, char low, char span) {
      const __m256i shifted = _mm256_sub_epi8(x, _mm256_set1_epi8(low));
      return _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, _mm256_set1_epi8(span)),
                               shifted);
    };
    const auto equal = [](__m256i x, char c) {
      return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c));
    };
    BlockMasks masks{0, 0, 0, 0};
    for (int i = 0; i < 2; ++i) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
          p + 32 * static_cast<std::ptrdiff_t>(i)));
      const __m256i minus = equal(v, '-');
      const auto bits = [i](__m256i x) {
        return static_cast<std::uint64_t>(
                   static_cast<std::uint32_t>(_mm256_movemask_epi8(x)))
               << (32 * i);
      };
      masks.digit |= bits(in_range(v, '0', 9));
      masks.space |= bits(_mm256_or_si256(equal(v, ' '), in_range(v, '\t', 4)));
      masks.sign |= bits(_mm256_or_si256(minus, equal(v, '+')));
      masks.minus |= bits(minus);
    }
    return masks;
  }
};

// Where each of a block's first `count` runs starts or ends, in order, as
// 32-bit offsets from the block. Writes 8 at a time, so `out` needs room for
// `count` rounded up to 8; the offsets past `count` are 64.
void flatten(std::uint64_t bits, int count, std::uint32_t* out) {
  for (int i = 0; i < count; i += 8) {
    for (int j = 0; j < 8; ++j) {
      // tzcnt gives 64 for no bit, without a branch for it.
      out[i + j] = static_cast<std::uint32_t>(_tzcnt_u64(bits));
      bits = _blsr_u64(bits);
    }
  }
}

__m256i load8x32(const std::uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The values of 8 runs of 1 to 4 digits, in 32-bit lanes, from where they
// start and end: each run's 4 bytes that end with its last digit, less '0',
// kept to the run's length, then pairs and quads.
__m256i quad_values(const char* block, const std::uint32_t* ends, __m256i start,
                    __m256i end) {
  const auto at = [&](int j) {
    std::int32_t word;
    std::memcpy(&word, block + ends[j] - 4, sizeof word);
    return word;
  };
  const __m256i bytes =
      _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
  // All ones shifted by 32 - 8 * length: a shift of 32 keeps no byte.
  const __m256i keep = _mm256_sllv_epi32(
      _mm256_set1_epi32(-1),
      _mm256_sub_epi32(_mm256_set1_epi32(32),
                       _mm256_slli_epi32(_mm256_sub_epi32(end, start), 3)));
  const __m256i digits =
      _mm256_and_si256(_mm256_sub_epi8(bytes, _mm256_set1_epi8('0')), keep);
  return _mm256_madd_epi16(
      _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A)),
      _mm256_set1_epi32(0x00010064));
}

// Converts the `count` runs of a block, each of 1 to 4 digits, into
// out[0..count), 8 at a time; `negative` has a bit set at the end of each
// negative run. Writes 8 values at a time whatever `count`, so `out` must
// have room for 32.
void convert_quads(const char* block, const std::uint32_t* starts,
                   const std::uint32_t* ends, int count, std::uint64_t negative,
                   std::int32_t* out) {
  // Bit e of `negative` for each end e, from its low or high 32 bits.
  const __m256i low_half = _mm256_set1_epi32(static_cast<int>(negative));
  const __m256i high_half = _mm256_set1_epi32(static_cast<int>(negative >> 32));
  for (int j = 0; j < count; j += 8) {
    const __m256i end = load8x32(ends + j);
    const __m256i v = quad_values(block, ends + j, load8x32(starts + j), end);
    const __m256i word = _mm256_blendv_epi8(
        low_half, high_half, _mm256_cmpgt_epi32(end, _mm256_set1_epi32(31)));
    const __m256i sign = _mm256_sub_epi32(
        _mm256_setzero_si256(),
        _mm256_and_si256(
            _mm256_srlv_epi32(word,
                              _mm256_and_si256(end, _mm256_set1_epi32(31))),
            _mm256_set1_epi32(1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                        _mm256_sub_epi32(_mm256_xor_si256(v, sign), sign));
  }
}

}  // namespace

std::size_t scan_avx2(const char*& pos, const char* end,
                      std::span<std::int32_t> values) {
  std::size_t k = 0;
  const char* block = pos;
  alignas(32) std::uint32_t starts[32];
  alignas(32) std::uint32_t ends[32];
  while (k < values.size()) {
    BlockTokens tokens(Avx2::classify(block), end - block);
    // Runs of 5 digits or more, marked at their bytes that have that many
    // digits from them on; only those in the runs taken here count.
    const std::uint64_t digit = tokens.digit;
    const std::uint64_t two = digit & (digit >> 1);
    const std::uint64_t five =
        two & (two >> 2) & (digit >> 4) & tokens.before_odd &
        (tokens.carry == 64 ? ~std::uint64_t{0}
                            : (std::uint64_t{1} << tokens.carry) - 1);
    if (five == 0 && values.size() - k > 32) {
      const int count = std::popcount(tokens.runs.starts);
      // Up to 4 digits each, and room for 32 more values: the block's runs
      // at once.
      flatten(tokens.runs.starts, count, starts);
      flatten(tokens.runs.ends, count, ends);
      // A negative run's end: adding its first digit's bit carries through
      // the run.
      convert_quads(block, starts, ends, count,
                    (digit + tokens.negative_at) & ~digit, values.data() + k);
      k += static_cast<std::size_t>(count);
    } else if (!take_tokens<Avx2>(tokens, block, values, k, pos)) {
      return k;
    }
    if (!tokens.advance(block)) break;
  }
  pos = block;
  return k;
}

}  // namespace windowcount
