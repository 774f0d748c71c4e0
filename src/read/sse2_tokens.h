#ifndef WINDOWCOUNT_READ_SSE2_TOKENS_H_
#define WINDOWCOUNT_READ_SSE2_TOKENS_H_

// The block classification and digit conversions of take_tokens
// (block_scan.h) with SSE2, which every x86-64 processor has: the sse2 scan's,
// and the conversions of the ssse3 scan for the blocks it reads token by
// token (it classifies blocks as short_runs.h does). Internal
// linkage, as in block_scan.h.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "read/block_scan.h"

namespace windowcount {
namespace {

struct Sse2 {
  // Given up to 16 digits as the bytes 0 to 9, leading zeros in front and the
  // first the most significant, returns the values of the first 8 and the
  // last 8 in the two 64-bit lanes: pairs combine, then quads, then eights.
  static __m128i combine_digits(__m128i d) {
    const __m128i pairs =
        _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, _mm_set1_epi16(0xFF)),
                                      _mm_set1_epi16(10)),
                      _mm_srli_epi16(d, 8));
    const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    return _mm_add_epi64(_mm_mul_epu32(quads, _mm_set1_epi32(10000)),
                         _mm_srli_epi64(quads, 32));
  }

  static __m128i load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
  }

  static __m128i load8(const void* p) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
  }

  // The value of the `length` (1 to 16) digits at `digits`. Loads the 16
  // bytes that end with the last digit, so up to 15 bytes before the first.
  static std::uint64_t token_magnitude(const char* digits, int length) {
    const __m128i eights = combine_digits(_mm_and_si128(
        load(digits + length - 16), load(kKeepLastDigits + length)));
    // The first eight digits' value times 10^8, plus the last eight's.
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(
        _mm_add_epi64(_mm_mul_epu32(eights, _mm_set1_epi64x(100000000)),
                      _mm_srli_si128(eights, 8))));
  }

  static void token_magnitudes(const char* a, int length_a, const char* b,
                               int length_b, std::uint64_t& value_a,
                               std::uint64_t& value_b) {
    value_a = token_magnitude(a, length_a);
    value_b = token_magnitude(b, length_b);
  }

  // The values of two runs of 1 to 8 digits, converted side by side. Loads
  // the 8 bytes that end with each run's last digit.
  static void short_magnitudes(const char* a, int length_a, const char* b,
                               int length_b, std::uint32_t& value_a,
                               std::uint32_t& value_b) {
    const __m128i bytes =
        _mm_unpacklo_epi64(load8(a + length_a - 8), load8(b + length_b - 8));
    const __m128i keep =
        _mm_unpacklo_epi64(load8(kKeepLastDigits + 8 + length_a),
                           load8(kKeepLastDigits + 8 + length_b));
    const __m128i eights = combine_digits(_mm_and_si128(bytes, keep));
    value_a = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
    value_b = static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(_mm_unpackhi_epi64(eights, eights)));
  }

  static BlockMasks classify(const char* p) {
    // x is in [low, low + span] if (x - low) equals its minimum with span,
    // unsigned.
    const auto in_range = [](__m128i x, char low, char span) {
      const __m128i shifted = _mm_sub_epi8(x, _mm_set1_epi8(low));
      return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(span)),
                            shifted);
    };
    const auto equal = [](__m128i x, char c) {
      return _mm_cmpeq_epi8(x, _mm_set1_epi8(c));
    };
    BlockMasks masks{0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      const __m128i v = load(p + 16 * static_cast<std::ptrdiff_t>(i));
      const __m128i minus = equal(v, '-');
      const auto bits = [i](__m128i x) {
        return static_cast<std::uint64_t>(
                   static_cast<std::uint16_t>(_mm_movemask_epi8(x)))
               << (16 * i);
      };
      masks.digit |= bits(in_range(v, '0', 9));
      masks.space |= bits(_mm_or_si128(equal(v, ' '), in_range(v, '\t', 4)));
      masks.sign |= bits(_mm_or_si128(minus, equal(v, '+')));
      masks.minus |= bits(minus);
    }
    return masks;
  }
};

}  // namespace
}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_SSE2_TOKENS_H_
