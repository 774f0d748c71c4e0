#ifndef WINDOWCOUNT_INPUT_H_
#define WINDOWCOUNT_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "int_reader.h"

namespace windowcount {

enum class InputErrorKind {
  kNone,
  kEmptyInput,       // no n: the input is empty or blank
  kNoLimit,          // the input ends after n
  kNotInteger,       // `field` is not an integer
  kOutOfRange,       // `field` is outside the 32-bit signed range
  kAboveCapacity,    // n is above the store's size
  kValueOutOfRange,  // value `index` (from 1) is outside the 32-bit range
  kReadFailure,      // the source failed with `error_number`
};

enum class HeaderField { kN, kM };

// What is wrong with an input, as data: the program words it.
struct InputError {
  InputErrorKind kind = InputErrorKind::kNone;
  HeaderField field = HeaderField::kN;  // kNotInteger, kOutOfRange
  std::int32_t n = 0;                   // kAboveCapacity
  std::size_t index = 0;                // kValueOutOfRange
  int error_number = 0;                 // kReadFailure

  bool operator==(const InputError&) const = default;
};

struct Input {
  InputError error;  // kNone when the input was read
  std::int32_t m = 0;
  std::span<const std::int32_t> values;  // a prefix of the store
};

struct Header {
  InputError error;      // kNone when the header was read
  std::size_t size = 0;  // the number of values to read: n, or 0 if n < 0
  std::int32_t m = 0;
};

// Reads the header: n, then the limit m. Fails on a header that cannot be
// read and on an n above `capacity`.
Header read_header(IntReader& in, std::size_t capacity);

// Reads store[from, to) as read_input() reads the values; an error's index
// counts from the start of the store.
InputError read_values(IntReader& in, std::span<std::int32_t> store,
                       std::size_t from, std::size_t to);

// Reads the header (n, then the limit m) and then n values from `in` into
// store[0..n-1]. A value that cannot be read (the input has ended, or its
// token is not an integer) is 0. A negative n reads no values. Fails on a
// header that cannot be read, an n above the store's size, an integer outside
// the 32-bit range, and an input error.
//
// Reads nothing from `in` after the n-th value.
Input read_input(IntReader& in, std::span<std::int32_t> store);

}  // namespace windowcount

#endif  // WINDOWCOUNT_INPUT_H_
