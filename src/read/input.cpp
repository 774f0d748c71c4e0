/*
 * Turns what an IntReader reports into InputError records: the header is read as n and then m,
 * spans of values are read, and errors are built for an early end and for a window that cannot be
 * held. Errors at a token carry the offset and bytes that the reader kept for its last failed
 * token, and read failures carry the reader's errno.
 */
#include "read/input.h"

#include <cerrno>

namespace windowcount {
namespace {

InputError failure(InputErrorKind kind, HeaderField field = HeaderField::kN) {
  return InputError{kind, field};
}

// A failure at the token `in` last failed to read.
InputError at_token(const IntReader& in, InputErrorKind kind,
                    HeaderField field = HeaderField::kN) {
  InputError error = failure(kind, field);
  error.offset = in.token_offset();
  error.token = in.token();
  return error;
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
      return at_token(in, InputErrorKind::kNotInteger, field);
    case ReadStatus::kEndOfInput:
      // An end before n means the input held nothing, and an end before m means it ended after n.
      return failure(field == HeaderField::kN ? InputErrorKind::kEmptyInput
                                              : InputErrorKind::kNoLimit);
    case ReadStatus::kOutOfRange:
      return at_token(in, InputErrorKind::kOutOfRange, field);
    case ReadStatus::kInputError:
      break;
  }
  return read_failure(in);
}

}  // namespace

InputError ends_early(std::size_t values, std::size_t n) {
  InputError error = failure(InputErrorKind::kEndsEarly);
  error.index = values;
  error.n = static_cast<std::int32_t>(n);
  return error;
}

Header read_header(IntReader& in, std::size_t capacity) {
  Header header;
  std::int32_t n = 0;
  header.error = read_header_field(in, HeaderField::kN, n);
  if (header.error.kind != InputErrorKind::kNone) return header;
  header.error = read_header_field(in, HeaderField::kM, header.m);
  if (header.error.kind != InputErrorKind::kNone) return header;
  // A negative n passes this check and gives a size of 0 below; for example, n = -5 reads no
  // values.
  if (n > 0 && static_cast<std::size_t>(n) > capacity) {
    header.error = failure(InputErrorKind::kAboveCapacity);
    header.error.n = n;
    return header;
  }
  header.size = n > 0 ? static_cast<std::size_t>(n) : 0;
  return header;
}

InputError read_values(IntReader& in, std::span<std::int32_t> values,
                       std::size_t first, std::size_t& stored) {
  ReadStatus stop = ReadStatus::kValue;
  stored = in.read_values(values, stop);
  switch (stop) {
    case ReadStatus::kOutOfRange:
    case ReadStatus::kNotInteger: {
      InputError error = at_token(in, stop == ReadStatus::kOutOfRange
                                          ? InputErrorKind::kValueOutOfRange
                                          : InputErrorKind::kValueNotInteger);
      // The stored values read fine, so the failing value is the next one, counted from 1; for
      // example, first = 100 and stored = 3 name value 104.
      error.index = first + stored + 1;
      return error;
    }
    case ReadStatus::kInputError:
      return read_failure(in);
    // kEndOfInput, which the reader reports once no later read can find an integer, is no error
    // here, since `stored` tells how many values were written.
    default:
      return InputError{};
  }
}

InputError cannot_hold(std::size_t values, std::uint64_t bytes) {
  InputError error = failure(InputErrorKind::kCannotHold);
  error.index = values;
  error.bytes = bytes;
  // A failed allocation may leave errno at 0, and ENOMEM then gives the reason.
  error.error_number = errno != 0 ? errno : ENOMEM;
  return error;
}

}  // namespace windowcount
