#include "counter.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "window_count.h"

namespace windowcount {
namespace {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
Outcome
failure(const char* format, ...) {
  Outcome outcome{false, 0, {}};
  va_list args;
  va_start(args, format);
  std::vsnprintf(outcome.message.data(), outcome.message.size(), format, args);
  va_end(args);
  return outcome;
}

Outcome input_failure(const IntReader& in) {
  return failure("cannot read standard input: %s",
                 std::strerror(in.input_error()));
}

// Reads n or m: both must be there and be 32-bit integers.
Outcome read_header_field(IntReader& in, const char* name, std::int32_t& value,
                          const char* missing) {
  switch (in.next(value)) {
    case ReadStatus::kValue:
      return Outcome{true, 0, {}};
    case ReadStatus::kNotInteger:
      return failure("%s is not an integer", name);
    case ReadStatus::kEndOfInput:
      return failure("%s", missing);
    case ReadStatus::kOutOfRange:
      return failure("%s is outside the 32-bit signed range", name);
    case ReadStatus::kInputError:
      break;
  }
  return input_failure(in);
}

}  // namespace

Outcome count_input(IntReader& in, std::span<std::int32_t> store) {
  std::int32_t n = 0;
  std::int32_t m = 0;
  Outcome header =
      read_header_field(in, "n", n, "the input is empty: expected n and m");
  if (!header.ok) return header;
  header = read_header_field(in, "m", m, "the input ends after n: expected m");
  if (!header.ok) return header;
  if (n > 0 && static_cast<std::size_t>(n) > store.size()) {
    return failure("n is %d, more than the %u values it can hold", int{n},
                   static_cast<unsigned>(store.size()));
  }

  const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  ReadStatus stop = ReadStatus::kValue;
  const std::size_t filled = in.read_values(store.first(size), stop);
  if (filled < size) {
    if (stop == ReadStatus::kInputError) return input_failure(in);
    return failure("value %u is outside the 32-bit signed range",
                   static_cast<unsigned>(filled + 1));
  }
  return Outcome{true, count_windows(store.first(size), m), {}};
}

}  // namespace windowcount
