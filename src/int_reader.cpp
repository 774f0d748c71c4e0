#include "int_reader.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "block_scan.h"
#include "cpu.h"

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(WINDOWCOUNT_NO_SIMD)
#include <emmintrin.h>
#define WINDOWCOUNT_SSE2 1
#endif

namespace windowcount {
namespace {

// The sentinel is neither white space, nor a sign, nor a digit.
constexpr char kSentinel = '\0';

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::uint64_t kPowersOf10[9] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

constexpr std::uint64_t kPinned = std::uint64_t{1} << 32;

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
  // Digits become the bytes 0 to 9; a byte is not a digit if it is now above
  // 9 (adding 0x76 sets its top bit) or already has its top bit set. Carries
  // only run from a non-digit towards later bytes, so the first non-digit is
  // always found.
  const std::uint64_t values = load_le64(p) ^ 0x3030303030303030;
  const std::uint64_t non_digits =
      ((values + 0x7676767676767676) | values) & 0x8080808080808080;
  length = non_digits == 0 ? 8 : std::countr_zero(non_digits) / 8;
  return length == 0 ? 0 : digits_value(values, length);
}

// Reads the digits that start at `p` into `magnitude` and returns the first
// byte after them. Digits past the 32-bit range leave the magnitude pinned at
// 2^32, however many of them there are.
inline const char* scan_digits(const char* p, std::uint64_t& magnitude) {
  int length = 0;
  do {
    const std::uint64_t v = leading_digits(p, length);
    magnitude = magnitude * kPowersOf10[length] + v;
    if (magnitude > kPinned) magnitude = kPinned;
    p += length;
  } while (length == 8);
  return p;
}

#if defined(WINDOWCOUNT_SSE2)

// Block classification and digit conversion with SSE2, which every x86-64
// processor has.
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
        _mm_sub_epi8(load(digits + length - 16), _mm_set1_epi8('0')),
        load(kKeepLast + length)));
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
    const __m128i keep = _mm_unpacklo_epi64(load8(kKeepLast + 8 + length_a),
                                            load8(kKeepLast + 8 + length_b));
    const __m128i eights = combine_digits(
        _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), keep));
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

using Baseline = Sse2;

#else

// Block classification and digit conversion in plain C++.
struct Portable {
  // The value of the `length` (1 to 8) digits at `digits`.
  static std::uint64_t short_magnitude(const char* digits, int length) {
    return digits_value(load_le64(digits) ^ 0x3030303030303030, length);
  }

  static void short_magnitudes(const char* a, int length_a, const char* b,
                               int length_b, std::uint32_t& value_a,
                               std::uint32_t& value_b) {
    value_a = static_cast<std::uint32_t>(short_magnitude(a, length_a));
    value_b = static_cast<std::uint32_t>(short_magnitude(b, length_b));
  }

  // The value of the `length` (1 to 16) digits at `digits`.
  static std::uint64_t token_magnitude(const char* digits, int length) {
    if (length <= 8) return short_magnitude(digits, length);
    const int high = length - 8;
    return short_magnitude(digits, high) * kPowersOf10[8] +
           short_magnitude(digits + high, 8);
  }

  static void token_magnitudes(const char* a, int length_a, const char* b,
                               int length_b, std::uint64_t& value_a,
                               std::uint64_t& value_b) {
    value_a = token_magnitude(a, length_a);
    value_b = token_magnitude(b, length_b);
  }

  static BlockMasks classify(const char* p) {
    BlockMasks masks{0, 0, 0, 0};
    for (int i = 0; i < 64; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (is_digit(p[i])) masks.digit |= bit;
      if (is_space(p[i])) masks.space |= bit;
      if (p[i] == '-') masks.minus |= bit;
      if (p[i] == '-' || p[i] == '+') masks.sign |= bit;
    }
    return masks;
  }
};

using Baseline = Portable;

#endif

using ScanFn = std::size_t (*)(const char*&, const char*,
                               std::span<std::int32_t>);

// The fastest block scan this processor runs.
ScanFn best_scan() {
#if defined(WINDOWCOUNT_HAVE_AVX2)
  if (cpu_has_avx2()) return scan_plain_avx2;
#endif
  return scan_plain<Baseline>;
}

}  // namespace

IntReader::IntReader(ReadFn read, void* context, std::span<char> buffer)
    : read_(read),
      context_(context),
      data_(buffer.data() + kLead),
      capacity_(buffer.size() - kReserved),
      pos_(data_),
      end_(data_) {
  assert(buffer.size() > kReserved);
  std::memset(buffer.data(), 0, kLead + 1);
}

bool IntReader::refill() {
  assert(pos_ == end_);
  if (at_end_ || input_error_ != 0) return false;
  consumed_before_ += static_cast<std::uint64_t>(end_ - data_);
  std::ptrdiff_t got;
  do {
    got = read_(context_, data_, capacity_);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    if (got < 0) {
      input_error_ = errno != 0 ? errno : EIO;
    } else {
      at_end_ = true;
    }
    data_[0] = kSentinel;
    pos_ = end_ = data_;
    return false;
  }
  pos_ = data_;
  end_ = data_ + got;
  data_[got] = kSentinel;
  return true;
}

ReadStatus IntReader::next(std::int32_t& value) {
  const char* p = pos_;
  for (;;) {
    while (is_space(*p)) ++p;
    if (p != end_) break;
    pos_ = p;
    if (!refill()) {
      return input_error_ != 0 ? ReadStatus::kInputError
                               : ReadStatus::kEndOfInput;
    }
    p = pos_;
  }

  const bool negative = *p == '-';
  if (negative || *p == '+') {
    ++p;
    if (p == end_) {
      pos_ = p;
      if (!refill()) {
        return input_error_ != 0 ? ReadStatus::kInputError
                                 : ReadStatus::kNotInteger;
      }
      p = pos_;
    }
  }
  if (!is_digit(*p)) {
    pos_ = p;
    return ReadStatus::kNotInteger;
  }

  std::uint64_t magnitude = 0;
  for (;;) {
    p = scan_digits(p, magnitude);
    if (p != end_) break;
    pos_ = p;
    const bool more = refill();
    p = pos_;
    if (!more) {
      if (input_error_ != 0) return ReadStatus::kInputError;
      break;
    }
  }
  pos_ = p;
  return signed_value(magnitude, negative ? 1 : 0, value)
             ? ReadStatus::kValue
             : ReadStatus::kOutOfRange;
}

std::size_t IntReader::read_plain_values(std::span<std::int32_t> values) {
  static const ScanFn scan = best_scan();
  return scan(pos_, end_, values);
}

bool IntReader::stuck() const {
  if (pos_ == end_) return at_end_;
  const char c = *pos_;
  return !is_space(c) && !is_digit(c) && c != '+' && c != '-';
}

std::size_t IntReader::read_values(std::span<std::int32_t> values,
                                   ReadStatus& failure) {
  std::size_t k = 0;
  while (k < values.size()) {
    k += read_plain_values(values.subspan(k));
    if (k == values.size()) break;
    std::int32_t value = 0;
    switch (next(value)) {
      case ReadStatus::kValue:
        break;
      case ReadStatus::kNotInteger:
      case ReadStatus::kEndOfInput:
        if (stuck()) {
          // Every read from here on fails the same way.
          std::fill(values.begin() + static_cast<std::ptrdiff_t>(k),
                    values.end(), 0);
          return values.size();
        }
        value = 0;
        break;
      case ReadStatus::kOutOfRange:
        failure = ReadStatus::kOutOfRange;
        return k;
      case ReadStatus::kInputError:
        failure = ReadStatus::kInputError;
        return k;
    }
    values[k++] = value;
  }
  return k;
}

}  // namespace windowcount
