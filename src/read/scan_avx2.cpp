// The block scan with AVX2. This file alone is compiled for the set isa::kAvx2
// (sys/instruction_sets.h), and its code runs only where the processor has it
// (see cpu_has_avx2()).

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "read/block_scan.h"
#include "read/scan_fn.h"
#include "read/short_runs.h"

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
  // each token's last digit, masked to its length and to the digits' low 4
  // bits. So loads up to 15 bytes before each token.
  static __m256i two_tokens(const char* a, int length_a, const char* b,
                            int length_b) {
    const __m256i bytes =
        _mm256_inserti128_si256(_mm256_castsi128_si256(load(a + length_a - 16)),
                                load(b + length_b - 16), 1);
    const __m256i keep = _mm256_inserti128_si256(
        _mm256_castsi128_si256(load(kKeepLastDigits + length_a)),
        load(kKeepLastDigits + length_b), 1);
    return _mm256_and_si256(bytes, keep);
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

  // The 16 bytes that end with the last digit of the next run of `runs`,
  // and the mask of its length (kKeepLastDigits); takes the run. Each token's
  // loads go out as soon as its run is found, so that no run's place waits
  // in memory for the others.
  static void next_token(const char* block, Runs& runs, __m128i& bytes,
                         __m128i& keep) {
    const auto start =
        static_cast<std::ptrdiff_t>(std::countr_zero(runs.starts));
    const auto end = static_cast<std::ptrdiff_t>(std::countr_zero(runs.ends));
    bytes = load(block + end - 16);
    keep = load(kKeepLastDigits + (end - start));
    runs.starts &= runs.starts - 1;
    runs.ends &= runs.ends - 1;
  }

  // The quads of digits of two tokens, one a lane, from their 16 bytes and
  // masks (next_token): pairs of digits, then quads, as four 32-bit values.
  // `minus` gets the sums of the two halves of each lane's 16 bytes: 15 in
  // one of them if the byte before the token's digits is a '-', 0 in both if
  // not.
  static __m256i two_quads(__m128i bytes_a, __m128i keep_a, __m128i bytes_b,
                           __m128i keep_b, __m256i& minus) {
    const __m256i bytes =
        _mm256_inserti128_si256(_mm256_castsi128_si256(bytes_a), bytes_b, 1);
    const __m256i keep =
        _mm256_inserti128_si256(_mm256_castsi128_si256(keep_a), keep_b, 1);
    const __m256i pairs = _mm256_maddubs_epi16(_mm256_and_si256(bytes, keep),
                                               _mm256_set1_epi16(0x010A));
    // `keep` moved one byte down also covers the byte before the digits, and
    // only that byte of them can be a '-'.
    minus = _mm256_sad_epu8(
        _mm256_and_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-')),
                         _mm256_srli_si256(keep, 1)),
        _mm256_setzero_si256());
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  }

  // From quads packed as 16-bit words, four tokens' 64-bit values in order,
  // negated where `minus` is not 0. ORs into `high` the high halves of the
  // values plus 2^31, all 0 if every value is a 32-bit value.
  static __m256i signed_values(__m256i packed, __m256i minus, __m256i& high) {
    // Each token's two 32-bit halves, its first and last 8 digits.
    const __m256i eights =
        _mm256_madd_epi16(packed, _mm256_set1_epi32(0x00012710));
    const __m256i magnitudes = _mm256_add_epi64(
        _mm256_mul_epu32(eights, _mm256_set1_epi64x(100000000)),
        _mm256_srli_epi64(eights, 32));
    const __m256i flip = _mm256_cmpgt_epi64(minus, _mm256_setzero_si256());
    const __m256i values =
        _mm256_sub_epi64(_mm256_xor_si256(magnitudes, flip), flip);
    high = _mm256_or_si256(
        high, _mm256_srli_epi64(
                  _mm256_add_epi64(values, _mm256_set1_epi64x(1LL << 31)), 32));
    return values;
  }

  // The low halves of the 64-bit values in the order `order`.
  static __m128i low_halves(__m256i values, __m256i order) {
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(values, order));
  }

  // Tokens 0 and 1 in one register, 2 and 3 in the other, each pair's
  // quads worked out as soon as its runs are found: packed, the first lane
  // holds tokens 0 and 2, the second 1 and 3 (store_four puts them back in
  // order).
  static __m256i four_signed_values(const char* block, Runs& runs,
                                    __m256i& high) {
    __m128i bytes_a, keep_a, bytes_b, keep_b;
    __m256i minus_first, minus_last;
    next_token(block, runs, bytes_a, keep_a);
    next_token(block, runs, bytes_b, keep_b);
    const __m256i first =
        two_quads(bytes_a, keep_a, bytes_b, keep_b, minus_first);
    next_token(block, runs, bytes_a, keep_a);
    next_token(block, runs, bytes_b, keep_b);
    const __m256i last =
        two_quads(bytes_a, keep_a, bytes_b, keep_b, minus_last);
    return signed_values(
        _mm256_packus_epi32(first, last),
        _mm256_or_si256(_mm256_unpacklo_epi64(minus_first, minus_last),
                        _mm256_unpackhi_epi64(minus_first, minus_last)),
        high);
  }

  // The same for two tokens, each twice.
  static __m256i two_signed_values(const char* block, Runs& runs,
                                   __m256i& high) {
    __m128i bytes[2], keep[2];
    for (int i = 0; i < 2; ++i) next_token(block, runs, bytes[i], keep[i]);
    __m256i minus;
    const __m256i quads =
        two_quads(bytes[0], keep[0], bytes[1], keep[1], minus);
    return signed_values(
        _mm256_packus_epi32(quads, quads),
        _mm256_or_si256(minus, _mm256_shuffle_epi32(minus, 0x4E)), high);
  }

  static void store_four(__m256i values, std::int32_t* out) {
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        low_halves(values, _mm256_setr_epi32(0, 4, 2, 6, 0, 0, 0, 0)));
  }

  // Token 0 is in the first lane, token 1 in the second.
  static void store_two(__m256i values, std::int32_t* out) {
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(out),
        low_halves(values, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0)));
  }

  static bool four_values(const char* block, Runs& runs, std::int32_t* out) {
    __m256i high = _mm256_setzero_si256();
    const __m256i values = four_signed_values(block, runs, high);
    if (_mm256_testz_si256(high, high) == 0) return false;
    store_four(values, out);
    return true;
  }

  static bool six_values(const char* block, Runs& runs, std::int32_t* out) {
    __m256i high = _mm256_setzero_si256();
    const __m256i first = four_signed_values(block, runs, high);
    const __m256i last = two_signed_values(block, runs, high);
    if (_mm256_testz_si256(high, high) == 0) return false;
    store_four(first, out);
    store_two(last, out + 4);
    return true;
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
};

// The operations of short_runs.h on 256-bit registers: a register holds the
// windows of strides s and s + 2, one a lane, from one load 8 bytes before
// stride s.
struct Ymm {
  using Reg = __m256i;
  static constexpr int kLanes = 2;

  static Reg load(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static Reg table_rows(const std::uint8_t* low, const std::uint8_t* high) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high),
                               reinterpret_cast<const __m128i*>(low));
  }
  static Reg first_8_bytes() { return _mm256_setr_epi64x(-1, 0, 0, 0); }
  // Byte s of a word in the last 8 bytes of the first lane, byte s + 2 in
  // those of the second; zeros elsewhere.
  static Reg spread_index(int s) {
    const auto a = static_cast<char>(s);
    const auto b = static_cast<char>(s + 2);
    return _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, a, a, a, a, a, a, a,
                            a, -1, -1, -1, -1, -1, -1, -1, -1, b, b, b, b, b, b,
                            b, b);
  }
  static std::uint64_t bits(Reg a) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(a));
  }
  static Reg set1_8(char c) { return _mm256_set1_epi8(c); }
  static Reg set1_16(short c) { return _mm256_set1_epi16(c); }
  static Reg set1_32(int c) { return _mm256_set1_epi32(c); }
  static Reg set1_64(long long c) { return _mm256_set1_epi64x(c); }
  static Reg add8(Reg a, Reg b) { return _mm256_add_epi8(a, b); }
  static Reg sub32(Reg a, Reg b) { return _mm256_sub_epi32(a, b); }
  static Reg eq8(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
  static Reg gt8(Reg a, Reg b) { return _mm256_cmpgt_epi8(a, b); }
  static Reg and_(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  static Reg or_(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  static Reg xor_(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
  static Reg andnot(Reg a, Reg b) { return _mm256_andnot_si256(a, b); }
  template <int n>
  static Reg srli32(Reg a) {
    return _mm256_srli_epi32(a, n);
  }
  static Reg srai32_31(Reg a) { return _mm256_srai_epi32(a, 31); }
  static Reg shuffle8(Reg a, Reg index) {
    return _mm256_shuffle_epi8(a, index);
  }
  static Reg maddubs(Reg a, Reg b) { return _mm256_maddubs_epi16(a, b); }
  static Reg madd16(Reg a, Reg b) { return _mm256_madd_epi16(a, b); }

  // The values of strides s to s + 3 at to[0] to to[3], from the registers
  // of s and s + 1 (even, odd): each store's unused slots reach into the
  // next stride's values.
  static void store(std::int32_t* const* to, Reg even, Reg odd) {
    const auto at = [to](int stride) {
      return reinterpret_cast<__m128i*>(to[stride]);
    };
    _mm_storeu_si128(at(0), _mm256_castsi256_si128(even));
    _mm_storeu_si128(at(1), _mm256_castsi256_si128(odd));
    _mm_storeu_si128(at(2), _mm256_extracti128_si256(even, 1));
    _mm_storeu_si128(at(3), _mm256_extracti128_si256(odd, 1));
  }
};

}  // namespace

std::size_t scan_avx2(const char*& pos, const char* end,
                      std::span<std::int32_t> values) {
  return scan_short_runs<Ymm, Avx2>(pos, end, values);
}

std::size_t plain_blocks_avx2(const char*& pos, const char* end,
                              std::span<std::int32_t> values) {
  const StretchEnd stretch = take_plain_blocks<Ymm, false>(pos, end, values, 0);
  pos = stretch.block;
  return stretch.k;
}

}  // namespace windowcount
