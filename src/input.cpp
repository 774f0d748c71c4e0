/*
 * Reads the header and then n values into a prefix of the store, and reports every failure as an
 * InputError value instead of text, so a caller can word it or compare it. read_header_field maps
 * each ReadStatus of n or m to an error kind, and read_input checks n against the store's size
 * before it reads any value.
 */
#include "input.h"

namespace windowcount {
namespace {

InputError failure(InputErrorKind kind, HeaderField field = HeaderField::kN) {
  return InputError{kind, field};
}

InputError read_failure(const IntReader& in) {
  InputError error = failure(InputErrorKind::kReadFailure);
  error.error_number = in.input_error();
  return error;
}

// Reads n or m: both must be there and be 32-bit integers.
InputError read_header_field(IntReader& in, HeaderField field,
                             std::int32_t& value) {
  switch (in.next(value)) {
    case ReadStatus::kValue:
      return InputError{};
    case ReadStatus::kNotInteger:
      return failure(InputErrorKind::kNotInteger, field);
    case ReadStatus::kEndOfInput:
      // A missing n means the input is empty and a missing m means kNoLimit; neither records the
      // field.
      return failure(field == HeaderField::kN ? InputErrorKind::kEmptyInput
                                              : InputErrorKind::kNoLimit);
    case ReadStatus::kOutOfRange:
      return failure(InputErrorKind::kOutOfRange, field);
    case ReadStatus::kInputError:
      break;
  }
  // Only kInputError reaches here, and the errno value is kept with the error.
  return read_failure(in);
}

}  // namespace

Input read_input(IntReader& in, std::span<std::int32_t> store) {
  Input input;
  std::int32_t n = 0;
  input.error = read_header_field(in, HeaderField::kN, n);
  if (input.error.kind != InputErrorKind::kNone) return input;
  input.error = read_header_field(in, HeaderField::kM, input.m);
  if (input.error.kind != InputErrorKind::kNone) return input;
  if (n > 0 && static_cast<std::size_t>(n) > store.size()) {
    input.error = failure(InputErrorKind::kAboveCapacity);
    input.error.n = n;
    return input;
  }

  // A negative n reads zero values and gives an empty span.
  const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  ReadStatus stop = ReadStatus::kValue;
  const std::size_t filled = in.read_values(store.first(size), stop);
  if (filled < size) {
    if (stop == ReadStatus::kInputError) {
      input.error = read_failure(in);
    } else {
      input.error = failure(InputErrorKind::kValueOutOfRange);
      // Counted from 1: with 4 values read, the failing one is index 5.
      input.error.index = filled + 1;
    }
    return input;
  }
  input.values = store.first(size);
  return input;
}

}  // namespace windowcount
