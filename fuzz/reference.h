#ifndef WINDOWCOUNT_FUZZ_REFERENCE_H_
#define WINDOWCOUNT_FUZZ_REFERENCE_H_

// A slow, plain reading of windowcount's rules, kept apart from the real
// reader and count, for the fuzz target to check them against.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "read/input.h"

namespace windowcount::reference {

struct Result {
  InputError error;        // kind kNone when the input was read
  std::int32_t count = 0;  // then, the windows counted
  // and the limit and the values the count ran over.
  std::int32_t m = 0;
  std::vector<std::int32_t> values;
  // The bytes parsed: up to the end of the n-th value, or of the token that
  // failed.
  std::size_t consumed = 0;
};

// Runs the whole program on `input` with a store of `capacity` values, with
// strict reads if `strict`.
inline Result run(std::string_view input, std::size_t capacity,
                  bool strict = false) {
  std::size_t pos = 0;
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  const auto space = [](int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
  };
  const auto digit = [](int c) { return c >= '0' && c <= '9'; };

  enum Kind { kValue, kNot, kEnd, kRange };
  // Where the last failed read's token starts, and the token: the sign and
  // digits of one out of range, up to white space for one that is not an
  // integer, at most Token::kMost bytes of it.
  std::size_t token_at = 0;
  Token token;
  const auto keep = [&](std::size_t from, std::size_t to) {
    token_at = from;
    token = Token{};
    const std::size_t end = std::min(input.size(), to);
    token.append(input.data() + from, input.data() + end);
  };
  // One scanf("%d"): white space, an optional sign (used up even if no digit
  // follows), then digits; the value is checked against the 32-bit range.
  // Strict, the digits must end at white space or the input's end.
  const auto read = [&](std::int64_t& value) {
    while (space(at(pos))) ++pos;
    if (at(pos) < 0) return kEnd;
    const std::size_t start = pos;
    bool negative = false;
    if (at(pos) == '-' || at(pos) == '+') {
      negative = at(pos) == '-';
      ++pos;
    }
    if (!digit(at(pos))) {
      std::size_t end = pos;
      while (at(end) >= 0 && !space(at(end))) ++end;
      keep(start, end);
      return kNot;
    }
    std::string digits;
    while (digit(at(pos))) digits += static_cast<char>(at(pos++));
    if (strict && at(pos) >= 0 && !space(at(pos))) {
      // Strict: the token is an integer whole, up to white space, or not one.
      std::size_t end = pos;
      while (at(end) >= 0 && !space(at(end))) ++end;
      keep(start, end);
      return kNot;
    }
    keep(start, pos);
    const std::size_t nonzero = digits.find_first_not_of('0');
    digits = nonzero == std::string::npos ? "0" : digits.substr(nonzero);
    if (digits.size() > 10) return kRange;
    value = std::stoll(digits) * (negative ? -1 : 1);
    if (value < INT32_MIN || value > INT32_MAX) return kRange;
    return kValue;
  };

  Result result;
  const auto done = [&]() -> Result& {
    result.consumed = pos;
    return result;
  };
  std::int64_t header[2] = {0, 0};
  const HeaderField fields[2] = {HeaderField::kN, HeaderField::kM};
  for (int i = 0; i < 2; ++i) {
    result.error.field = fields[i];
    switch (read(header[i])) {
      case kValue:
        continue;
      case kNot:
        result.error.kind = InputErrorKind::kNotInteger;
        result.error.offset = token_at;
        result.error.token = token;
        return done();
      case kEnd:
        result.error = InputError{i == 0 ? InputErrorKind::kEmptyInput
                                         : InputErrorKind::kNoLimit};
        return done();
      case kRange:
        result.error.kind = InputErrorKind::kOutOfRange;
        result.error.offset = token_at;
        result.error.token = token;
        return done();
    }
  }
  result.error = InputError{};
  const std::int64_t n = header[0];
  const std::int64_t m = header[1];
  if (n > static_cast<std::int64_t>(capacity)) {
    result.error.kind = InputErrorKind::kAboveCapacity;
    result.error.n = static_cast<std::int32_t>(n);
    return done();
  }
  std::vector<std::int64_t> values;
  for (std::int64_t k = 0; k < n; ++k) {
    std::int64_t value = 0;
    const Kind kind = read(value);
    if (kind == kRange || (strict && kind == kNot)) {
      result.error.kind = kind == kRange ? InputErrorKind::kValueOutOfRange
                                         : InputErrorKind::kValueNotInteger;
      result.error.index = static_cast<std::size_t>(k + 1);
      result.error.offset = token_at;
      result.error.token = token;
      return done();
    }
    if (strict && kind == kEnd) {
      result.error.kind = InputErrorKind::kEndsEarly;
      result.error.index = static_cast<std::size_t>(k);
      result.error.n = static_cast<std::int32_t>(n);
      return done();
    }
    values.push_back(kind == kValue ? value : 0);
  }

  // The window sum wraps like a 32-bit two's complement integer.
  const auto wrap = [](std::int64_t x) {
    x &= 0xFFFFFFFF;
    return x >= 0x80000000 ? x - 0x100000000 : x;
  };
  std::int64_t left = 0, sum = 0, count = 0;
  for (std::int64_t right = 1; right <= n; ++right) {
    sum = wrap(sum + values[static_cast<std::size_t>(right - 1)]);
    while (m < sum && left < right) {
      sum = wrap(sum - values[static_cast<std::size_t>(left)]);
      ++left;
    }
    count = (count + right - left) % 1'000'000'007;
  }
  result.count = static_cast<std::int32_t>(count);
  result.m = static_cast<std::int32_t>(m);
  for (const std::int64_t v : values) {
    result.values.push_back(static_cast<std::int32_t>(v));
  }
  return done();
}

}  // namespace windowcount::reference

#endif  // WINDOWCOUNT_FUZZ_REFERENCE_H_
