// windowcount: reads n, a limit m and n integers from standard input and
// writes the number of windows counted over them, modulo 1,000,000,007.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input.h"
#include "int_reader.h"
#include "raw_io.h"
#include "scans.h"
#include "window_count.h"

namespace {

// The most values one input may hold.
constexpr std::int32_t kCapacity = 1'000'010;

// Writes "windowcount: <message>" as one line to standard error. If even that
// fails there is no one left to tell.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void report(const char* format, ...) {
  char line[256] = "windowcount: ";
  const std::size_t prefix = std::strlen(line);
  va_list args;
  va_start(args, format);
  std::vsnprintf(line + prefix, sizeof line - prefix - 1, format, args);
  va_end(args);
  const std::size_t length = std::strlen(line);
  line[length] = '\n';
  windowcount::write_all(2, line, length + 1);
}

// Reports what is wrong with the input.
void report(const windowcount::InputError& error) {
  using Kind = windowcount::InputErrorKind;
  const char* field = error.field == windowcount::HeaderField::kN ? "n" : "m";
  switch (error.kind) {
    case Kind::kNone:
      break;
    case Kind::kEmptyInput:
      report("the input is empty: expected n and m");
      break;
    case Kind::kNoLimit:
      report("the input ends after n: expected m");
      break;
    case Kind::kNotInteger:
      report("%s is not an integer", field);
      break;
    case Kind::kOutOfRange:
      report("%s is outside the 32-bit signed range", field);
      break;
    case Kind::kAboveCapacity:
      report("n is %d, more than the %d values it can hold", int{error.n},
             int{kCapacity});
      break;
    case Kind::kValueOutOfRange:
      report("value %u is outside the 32-bit signed range",
             static_cast<unsigned>(error.index));
      break;
    case Kind::kReadFailure:
      report("cannot read standard input: %s",
             std::strerror(error.error_number));
      break;
  }
}

// The scan WINDOWCOUNT_SCAN names, or the best one if it is unset or empty.
// Returns nullptr, having reported it, for a name this processor cannot run.
const windowcount::Scan* chosen_scan() {
  const char* name = std::getenv("WINDOWCOUNT_SCAN");
  if (name == nullptr || *name == '\0') return &windowcount::best_scan();
  const windowcount::Scan* scan = windowcount::find_scan(name);
  if (scan == nullptr) {
    char names[128] = "";
    std::size_t used = 0;
    for (const windowcount::Scan& s : windowcount::scans()) {
      if (!s.supported()) continue;
      const int added =
          std::snprintf(names + used, sizeof names - used, " %.*s",
                        static_cast<int>(s.name.size()), s.name.data());
      used = std::min(used + static_cast<std::size_t>(added), sizeof names - 1);
    }
    report(
        "WINDOWCOUNT_SCAN=%s: unknown or unsupported scan; this processor "
        "runs:%s",
        name, names);
  }
  return scan;
}

// Bytes read from standard input and not yet parsed, with the room the reader
// keeps around them.
char input_buffer[(1 << 16) + windowcount::IntReader::kReserved];

// The store's memory, padded to whole huge pages: the system only backs
// memory that fills them with huge pages.
struct alignas(windowcount::kHugePageAlignment) Store {
  std::int32_t values[kCapacity];
} store;

}  // namespace

// The values, in input order. Static, so it is all zeros at start.
std::int32_t (&A)[kCapacity] = store.values;

int main() {
  windowcount::use_binary_stdio();
  const windowcount::Scan* scan = chosen_scan();
  if (scan == nullptr) return 1;
  windowcount::prefer_huge_pages(&store, sizeof store);
  windowcount::IntReader in(windowcount::read_stdin, nullptr, input_buffer,
                            scan->run);
  const windowcount::Input input = windowcount::read_input(in, A);
  if (input.error.kind != windowcount::InputErrorKind::kNone) {
    report(input.error);
    return 1;
  }
  const std::int32_t count = windowcount::count_windows(input.values, input.m);
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, count);
  if (!windowcount::write_all(1, digits,
                              static_cast<std::size_t>(end - digits))) {
    report("cannot write standard output: %s", std::strerror(errno));
    return 1;
  }
  return 0;
}
