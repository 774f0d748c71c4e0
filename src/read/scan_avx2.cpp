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

// For each pattern of last digits in 8 bytes (bit i: byte i ends a run): the
// byte shuffle that moves the `width` bytes that end with each last digit, in
// order, into slots of `width` bytes. It indexes a window of 16 bytes whose
// last 8 are those 8: the `width` - 1 bytes before a last digit are in it.
// Unused slots take zeros. At most 4 runs end in 8 bytes.
template <std::size_t width>
struct SlotShuffles {
  alignas(32) std::uint8_t index[256][4 * width];
};

template <std::size_t width>
constexpr SlotShuffles<width> slot_shuffles() {
  SlotShuffles<width> table{};
  for (int pattern = 0; pattern < 256; ++pattern) {
    auto& index = table.index[pattern];
    for (auto& byte : index) byte = 0x80;
    std::size_t slot = 0;
    for (std::size_t i = 0; i < 8 && slot < 4; ++i) {
      if (((pattern >> i) & 1) == 0) continue;
      for (std::size_t b = 0; b < width; ++b) {
        index[width * slot + b] = static_cast<std::uint8_t>(8 + i + 1 + b - width);
      }
      ++slot;
    }
  }
  return table;
}

alignas(32) constexpr SlotShuffles<4> kQuadShuffles = slot_shuffles<4>();

// The bytes of each 4-byte lane of `d` (bytes less '0') that belong to the
// run that ends in the lane's last byte: those with only digits after them
// in the lane. The others become zeros.
__m256i run_digits(__m256i d) {
  // Bytes that are not digits, smeared over the bytes before them.
  __m256i stops = _mm256_cmpeq_epi8(_mm256_max_epu8(d, _mm256_set1_epi8(10)), d);
  stops = _mm256_or_si256(stops, _mm256_srli_epi32(stops, 8));
  stops = _mm256_or_si256(stops, _mm256_srli_epi32(stops, 16));
  return _mm256_andnot_si256(stops, d);
}

// Stride s of a block is its bytes [8s, 8s + 8), and its window the 16 bytes
// that end with it. The runs that end in strides s and s + 2 (s is 0, 1, 4
// or 5), each of 1 to 4 digits, converted in the 4 slots of each 128-bit
// lane: their values, negated where `negative` (bit i: byte i is the last
// digit of a negative run) says so.
template <int s, bool signs>
__m256i quad_values(const char* block, std::uint64_t lasts,
                    std::uint64_t negative) {
  __m256i d = _mm256_sub_epi8(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8 * s - 8)),
      _mm256_set1_epi8('0'));
  if constexpr (s == 0) {
    // The bytes before the block are not the runs' own.
    d = _mm256_or_si256(d, _mm256_setr_epi64x(-1, 0, 0, 0));
  }
  const auto pattern = [lasts](int stride) {
    return (lasts >> (8 * stride)) & 0xFF;
  };
  const __m256i index = _mm256_loadu2_m128i(
      reinterpret_cast<const __m128i*>(kQuadShuffles.index[pattern(s + 2)]),
      reinterpret_cast<const __m128i*>(kQuadShuffles.index[pattern(s)]));
  const __m256i digits = run_digits(_mm256_shuffle_epi8(d, index));
  __m256i v = _mm256_madd_epi16(
      _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A)),
      _mm256_set1_epi32(0x00010064));
  if constexpr (signs) {
    // The bits of the two strides spread over the last 8 bytes of each
    // window, 0xFF where set; shuffled as the digits, the slot's last byte
    // holds its run's sign.
    constexpr char a = s;
    constexpr char b = s + 2;
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi64x(static_cast<long long>(negative)),
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, a, a, a, a, a, a, a,
                         a, -1, -1, -1, -1, -1, -1, -1, -1, b, b, b, b, b, b,
                         b, b));
    const __m256i bit =
        _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
    const __m256i flags =
        _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
    const __m256i sign =
        _mm256_srai_epi32(_mm256_shuffle_epi8(flags, index), 31);
    v = _mm256_sub_epi32(_mm256_xor_si256(v, sign), sign);
  }
  return v;
}

// Converts the runs whose last digits `lasts` marks, each of 1 to 4 digits,
// into out[0..n) and returns n, the number of runs. Stores 4 values a stride
// whatever its count, so `out` needs room for n + 4.
template <bool signs>
int convert_quads(const char* block, std::uint64_t lasts,
                  std::uint64_t negative, std::int32_t* out) {
  // Where each stride's values go.
  int at[9];
  at[0] = 0;
  for (int s = 0; s < 8; ++s) {
    at[s + 1] = at[s] + std::popcount((lasts >> (8 * s)) & 0xFF);
  }
  // In the strides' order, as each store's unused slots reach into the next
  // stride's values.
  const auto store = [&](int s, __m256i even, __m256i odd) {
    const auto to = [&](int stride) {
      return reinterpret_cast<__m128i*>(out + at[stride]);
    };
    _mm_storeu_si128(to(s), _mm256_castsi256_si128(even));
    _mm_storeu_si128(to(s + 1), _mm256_castsi256_si128(odd));
    _mm_storeu_si128(to(s + 2), _mm256_extracti128_si256(even, 1));
    _mm_storeu_si128(to(s + 3), _mm256_extracti128_si256(odd, 1));
  };
  store(0, quad_values<0, signs>(block, lasts, negative),
        quad_values<1, signs>(block, lasts, negative));
  store(4, quad_values<4, signs>(block, lasts, negative),
        quad_values<5, signs>(block, lasts, negative));
  return at[8];
}

}  // namespace

std::size_t scan_avx2(const char*& pos, const char* end,
                      std::span<std::int32_t> values) {
  std::size_t k = 0;
  const char* block = pos;
  while (k < values.size()) {
    BlockTokens tokens(Avx2::classify(block), end - block);
    // Runs of 5 digits or more, marked at their bytes that have that many
    // digits from them on; only those in the runs taken here count.
    const std::uint64_t digit = tokens.digit;
    const std::uint64_t two = digit & (digit >> 1);
    const std::uint64_t taken =
        tokens.before_odd & (tokens.carry == 64
                                 ? ~std::uint64_t{0}
                                 : (std::uint64_t{1} << tokens.carry) - 1);
    const std::uint64_t five = two & (two >> 2) & (digit >> 4) & taken;
    if (five == 0 && values.size() - k >= 36) {
      // Up to 4 digits each, and room for 36 more values: the block's runs
      // at once. Bit i of `lasts` marks byte i as the last digit of a run
      // taken here.
      const std::uint64_t lasts = (tokens.runs.ends >> 1) & taken;
      std::int32_t* out = values.data() + k;
      int count;
      if (tokens.negative_at == 0) {
        count = convert_quads<false>(block, lasts, 0, out);
      } else {
        // A negative run's end: adding its first digit's bit carries
        // through the run.
        const std::uint64_t negative =
            ((digit + tokens.negative_at) & ~digit) >> 1;
        count = convert_quads<true>(block, lasts, negative, out);
      }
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
