#ifndef WINDOWCOUNT_READ_INPUT_H_
#define WINDOWCOUNT_READ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "read/int_reader.h"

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
  kCannotHold,       // a window of `index` values in `bytes` cannot be held:
                     // the system said `error_number`
  // Only when the reads are strict:
  kValueNotInteger,  // value `index` (from 1) is not an integer
  kEndsEarly,        // the input ends after `index` of the `n` values
};

enum class HeaderField { kN, kM };

// What is wrong with an input, as data: the program words it.
struct InputError {
  InputErrorKind kind = InputErrorKind::kNone;
  HeaderField field = HeaderField::kN;  // kNotInteger, kOutOfRange
  std::int32_t n = 0;                   // kAboveCapacity, kEndsEarly
  std::size_t index = 0;    // kValueOutOfRange, kValueNotInteger, kEndsEarly,
                            // kCannotHold
  std::uint64_t bytes = 0;  // kCannotHold
  int error_number = 0;     // kReadFailure, kCannotHold
  // kNotInteger, kOutOfRange, kValueOutOfRange, kValueNotInteger: where the
  // token starts, in bytes from the start of the input, and what it is.
  std::uint64_t offset = 0;
  Token token{};

  // Whether it names a token, with its offset.
  bool at_token() const {
    return kind == InputErrorKind::kNotInteger ||
           kind == InputErrorKind::kOutOfRange ||
           kind == InputErrorKind::kValueOutOfRange ||
           kind == InputErrorKind::kValueNotInteger;
  }

  bool operator==(const InputError&) const = default;
};

// `error` as found by a reader that started `bytes` into the input.
inline InputError moved_by(InputError error, std::uint64_t bytes) {
  if (error.at_token()) error.offset += bytes;
  return error;
}

// For strict reads: the input ended after `values` of `n` values.
InputError ends_early(std::size_t values, std::size_t n);

struct Header {
  InputError error;      // kNone when the header was read
  std::size_t size = 0;  // the number of values to read: n, or 0 if n < 0
  std::int32_t m = 0;
};

// Reads the header: n, then the limit m. Fails on a header that cannot be
// read and on an n above `capacity`.
Header read_header(IntReader& in, std::size_t capacity);

// Reads values.size() values in input order into `values`, the input's values
// from index `first` on. A value that cannot be read (its token is not an
// integer) is 0, unless the reader is strict: then that is an error, with the
// value's index. Fails on an integer outside the 32-bit range, with its index
// counted from 1 at the input's first value, and on an input error. Sets
// `stored` to the number of values it wrote: short of values.size() when no
// later read can find an integer (the input has ended, or a byte stops every
// read), and every value from there on is 0 and not stored.
//
// Reads nothing from `in` after the last of them.
InputError read_values(IntReader& in, std::span<std::int32_t> values,
                       std::size_t first, std::size_t& stored);

// The error for a window of `values` values that cannot be held in memory of
// `bytes`, with errno (ENOMEM if that is not set) as the system's reason.
InputError cannot_hold(std::size_t values, std::uint64_t bytes);

}  // namespace windowcount

#endif  // WINDOWCOUNT_READ_INPUT_H_
