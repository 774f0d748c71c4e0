// The block scan with SSSE3, for x86-64 processors without AVX2. This file
// alone is compiled for the set isa::kSsse3 (sys/instruction_sets.h), and its
// code runs only where the processor has it (see cpu_has_ssse3()).

#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "read/block_scan.h"
#include "read/scan_fn.h"
#include "read/short_runs.h"
#include "read/sse2_tokens.h"

namespace windowcount {
namespace {

// The operations of short_runs.h on 128-bit registers: a register holds the
// window of one stride.
struct Xmm {
  using Reg = __m128i;
  static constexpr int kLanes = 1;

  static Reg load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static Reg table_rows(const std::uint8_t* row, const std::uint8_t*) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
  }
  static Reg first_8_bytes() { return _mm_set_epi64x(0, -1); }
  // Byte s of a word in the last 8 bytes; zeros elsewhere.
  static Reg spread_index(int s) {
    const auto a = static_cast<char>(s);
    return _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, a, a, a, a, a, a, a,
                         a);
  }
  static std::uint64_t bits(Reg a) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(a));
  }
  static Reg set1_8(char c) { return _mm_set1_epi8(c); }
  static Reg set1_16(short c) { return _mm_set1_epi16(c); }
  static Reg set1_32(int c) { return _mm_set1_epi32(c); }
  static Reg set1_64(long long c) { return _mm_set1_epi64x(c); }
  static Reg add8(Reg a, Reg b) { return _mm_add_epi8(a, b); }
  static Reg sub32(Reg a, Reg b) { return _mm_sub_epi32(a, b); }
  static Reg eq8(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
  static Reg gt8(Reg a, Reg b) { return _mm_cmpgt_epi8(a, b); }
  static Reg and_(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static Reg or_(Reg a, Reg b) { return _mm_or_si128(a, b); }
  static Reg xor_(Reg a, Reg b) { return _mm_xor_si128(a, b); }
  static Reg andnot(Reg a, Reg b) { return _mm_andnot_si128(a, b); }
  template <int n>
  static Reg srli32(Reg a) {
    return _mm_srli_epi32(a, n);
  }
  static Reg srai32_31(Reg a) { return _mm_srai_epi32(a, 31); }
  static Reg shuffle8(Reg a, Reg index) { return _mm_shuffle_epi8(a, index); }
  static Reg maddubs(Reg a, Reg b) { return _mm_maddubs_epi16(a, b); }
  static Reg madd16(Reg a, Reg b) { return _mm_madd_epi16(a, b); }

  // The values of strides s and s + 1 at to[0] and to[1], from their
  // registers (even, odd): the first store's unused slots reach into the
  // second's values.
  static void store(std::int32_t* const* to, Reg even, Reg odd) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[0]), even);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[1]), odd);
  }
};

}  // namespace

std::size_t scan_ssse3(const char*& pos, const char* end,
                       std::span<std::int32_t> values) {
  return scan_short_runs<Xmm, Sse2>(pos, end, values);
}

}  // namespace windowcount
