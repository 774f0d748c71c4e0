// The block scan with AVX2. This file alone is compiled for the set isa::kAvx2
// (sys/instruction_sets.h), and its code runs only where the processor has it
// (see cpu_has_avx2()).

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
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

}  // namespace

std::size_t scan_avx2(const char*& pos, const char* end,
                      std::span<std::int32_t> values) {
  return scan_blocks<Avx2>(pos, end, values);
}

}  // namespace windowcount
