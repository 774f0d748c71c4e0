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

#include "cpus.h"
#include "input.h"
#include "int_reader.h"
#include "pipeline.h"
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

// The entry of `list` that the environment variable `variable` names, or
// `best` if it is unset or empty. Returns nullptr, having reported it, for a
// name this processor cannot run.
template <class Entry>
const Entry* chosen(const char* variable, const char* what,
                    std::span<const Entry> list, const Entry& best) {
  const char* name = std::getenv(variable);
  if (name == nullptr || *name == '\0') return &best;
  for (const Entry& entry : list) {
    if (!entry.supported()) continue;
    if (entry.name == std::string_view(name)) return &entry;
  }
  char runs[128] = "";
  std::size_t used = 0;
  for (const Entry& entry : list) {
    if (!entry.supported()) continue;
    const std::string_view entry_name(entry.name);
    const int added =
        std::snprintf(runs + used, sizeof runs - used, " %.*s",
                      static_cast<int>(entry_name.size()), entry_name.data());
    used = std::min(used + static_cast<std::size_t>(added), sizeof runs - 1);
  }
  report("%s=%s: unknown or unsupported %s; this processor runs:%s", variable,
         name, what, runs);
  return nullptr;
}

// Bytes read from standard input and not yet parsed, with the room the reader
// keeps around them.
char input_buffer[(1 << 16) + windowcount::IntReader::kReserved];

// Memory for the read-ahead ring: 8 buffers of 128 KiB and their margins.
constexpr std::size_t kRingSize =
    8 * ((std::size_t{1} << 17) + windowcount::IntReader::kReserved);

// The store and the ring in one block, padded to whole huge pages: the
// system only backs memory that fills them with huge pages.
struct alignas(windowcount::kHugePageAlignment) Store {
  std::int32_t values[kCapacity];
  char ring[kRingSize];
} store;

// With fewer values than this, threads cost more to start than they save.
constexpr std::size_t kThreadedMinimum = 200'000;

// As many stages as the processors this process may use allow, at most 3,
// or as WINDOWCOUNT_STAGES says (then even for the smallest inputs). Returns
// false, having reported it, if that is not 1, 2 or 3.
bool choose_stages(windowcount::Stages& stages) {
  stages.count = std::min(3, windowcount::usable_cpus());
  stages.min_values = kThreadedMinimum;
  const char* forced = std::getenv("WINDOWCOUNT_STAGES");
  if (forced != nullptr && *forced != '\0') {
    if (forced[0] < '1' || forced[0] > '3' || forced[1] != '\0') {
      report("WINDOWCOUNT_STAGES=%s: expected 1, 2 or 3", forced);
      return false;
    }
    stages.count = forced[0] - '0';
    stages.min_values = 0;
  }
  stages.ring = store.ring;
  stages.reads_return = windowcount::stdin_is_regular_file();
  return true;
}

}  // namespace

// The values, in input order. Static, so it is all zeros at start.
std::int32_t (&A)[kCapacity] = store.values;

int main() {
  windowcount::use_binary_stdio();
  const windowcount::Scan* scan =
      chosen("WINDOWCOUNT_SCAN", "scan", windowcount::scans(), windowcount::best_scan());
  const windowcount::CountKernel* kernel =
      chosen("WINDOWCOUNT_COUNT", "count", windowcount::count_kernels(),
             windowcount::best_count_kernel());
  windowcount::Stages stages;
  if (scan == nullptr || kernel == nullptr || !choose_stages(stages)) return 1;
  stages.advance = kernel->advance;
  windowcount::prefer_huge_pages(&store, sizeof store);
  windowcount::IntReader in(windowcount::read_stdin, nullptr, input_buffer,
                            scan->run);
  const windowcount::Counted counted = windowcount::count_input(in, A, stages);
  if (counted.error.kind != windowcount::InputErrorKind::kNone) {
    report(counted.error);
    return 1;
  }
  const std::int32_t count = counted.count;
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, count);
  if (!windowcount::write_all(1, digits,
                              static_cast<std::size_t>(end - digits))) {
    report("cannot write standard output: %s", std::strerror(errno));
    return 1;
  }
  return 0;
}
