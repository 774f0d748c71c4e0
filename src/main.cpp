// windowcount: reads n, a limit m and n integers from a file or standard
// input and writes the number of windows counted over them, modulo
// 1,000,000,007.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "command_line.h"
#include "cpus.h"
#include "input.h"
#include "int_reader.h"
#include "pipeline.h"
#include "raw_io.h"
#include "scans.h"
#include "window_count.h"

#if defined(_WIN32)
#include <vector>
#endif

namespace {

// The most values one input may hold.
constexpr std::int32_t kCapacity = 1'000'010;

// Writes `text` to standard output. Returns false with errno set on failure.
bool print(std::string_view text) {
  return windowcount::write_all(1, text.data(), text.size());
}

// Writes "windowcount: " and the parts of a message as one line to standard
// error, in one write, so that it stays whole beside other writers. If even
// that fails there is no one left to tell.
void report(std::initializer_list<std::string_view> parts) {
  std::string line = "windowcount: ";
  for (const std::string_view part : parts) line.append(part);
  line.push_back('\n');
  windowcount::write_all(2, line.data(), line.size());
}

// Reports what is wrong with the input; a failed read names it as `source`
// between the `quote`s.
void report(const windowcount::InputError& error, std::string_view quote,
            std::string_view source) {
  using Kind = windowcount::InputErrorKind;
  const std::string_view field =
      error.field == windowcount::HeaderField::kN ? "n" : "m";
  switch (error.kind) {
    case Kind::kNone:
      break;
    case Kind::kEmptyInput:
      report({"the input is empty: expected n and m"});
      break;
    case Kind::kNoLimit:
      report({"the input ends after n: expected m"});
      break;
    case Kind::kNotInteger:
      report({field, " is not an integer"});
      break;
    case Kind::kOutOfRange:
      report({field, " is outside the 32-bit signed range"});
      break;
    case Kind::kAboveCapacity:
      report({"n is ", std::to_string(error.n), ", more than the ",
              std::to_string(kCapacity), " values it can hold"});
      break;
    case Kind::kValueOutOfRange:
      report({"value ", std::to_string(error.index),
              " is outside the 32-bit signed range"});
      break;
    case Kind::kReadFailure:
      report({"cannot read ", quote, source, quote, ": ",
              std::strerror(error.error_number)});
      break;
  }
}

// The entry of `list` that the environment variable `variable` names, or
// `best` if it is unset or empty. Returns nullptr, having reported it, for a
// name this processor cannot run.
template <class Entry>
const Entry* chosen(const char* variable, std::string_view what,
                    std::span<const Entry> list, const Entry& best) {
  const char* name = std::getenv(variable);
  if (name == nullptr || *name == '\0') return &best;
  std::string runs;
  for (const Entry& entry : list) {
    if (!entry.supported()) continue;
    if (entry.name == std::string_view(name)) return &entry;
    runs.append(" ").append(entry.name);
  }
  report({variable, "=", name, ": unknown or unsupported ", what,
          "; this processor runs:", runs});
  return nullptr;
}

// Memory for the read-ahead ring: 8 buffers of 128 KiB and their margins.
constexpr std::size_t kRingSize =
    8 * ((std::size_t{1} << 17) + windowcount::IntReader::kReserved);

// The store, the reader's buffer (the bytes read and not yet parsed, with the
// room the reader keeps around them) and the ring, in one block padded to
// whole huge pages: the system only backs memory that fills them with huge
// pages.
//
// The reader's buffer comes first, beside the first values, so that a small
// input touches one huge page only: each costs the clearing of 2 MiB.
struct alignas(windowcount::kHugePageAlignment) Store {
  char input_buffer[(1 << 16) + windowcount::IntReader::kReserved];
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
      report({"WINDOWCOUNT_STAGES=", forced, ": expected 1, 2 or 3"});
      return false;
    }
    stages.count = forced[0] - '0';
    stages.min_values = 0;
  }
  stages.ring = store.ring;
  return true;
}

}  // namespace

// The values, in input order. Static, so it is all zeros at start.
std::int32_t (&A)[kCapacity] = store.values;

namespace {

// The program on UTF-8 arguments.
int run(int argc, const char* const* argv) {
  windowcount::use_binary_stdio();
  const windowcount::CommandLine command =
      windowcount::parse_command_line(argc, argv);
  switch (command.action) {
    case windowcount::CommandLine::kUsageError:
      report({command.problem, "\nTry 'windowcount --help'."});
      return 2;
    case windowcount::CommandLine::kHelp:
    case windowcount::CommandLine::kVersion:
      if (!print(command.action == windowcount::CommandLine::kHelp
                     ? windowcount::kHelpText
                     : "windowcount " WINDOWCOUNT_VERSION "\n")) {
        report({"cannot write standard output: ", std::strerror(errno)});
        return 1;
      }
      return 0;
    case windowcount::CommandLine::kCount:
      break;
  }

  const windowcount::Scan* scan =
      chosen("WINDOWCOUNT_SCAN", "scan", windowcount::scans(),
             windowcount::best_scan());
  const windowcount::CountKernel* kernel =
      chosen("WINDOWCOUNT_COUNT", "count", windowcount::count_kernels(),
             windowcount::best_count_kernel());
  windowcount::Stages stages;
  if (scan == nullptr || kernel == nullptr || !choose_stages(stages)) return 1;
  stages.advance = kernel->advance;

  // How the messages name the input.
  const bool named = command.file != nullptr;
  const std::string_view quote = named ? "'" : "";
  const std::string_view source = named ? command.file : "standard input";
  if (named && !windowcount::open_as_stdin(command.file)) {
    report({"cannot open ", quote, source, quote, ": ", std::strerror(errno)});
    return 1;
  }
  // A regular file is left where a scanf-based program would leave it: just
  // after the input parsed, for whatever runs next on the same file. Its
  // reads always return, so a thread that reads ahead is waited for.
  const std::int64_t start = windowcount::stdin_file_offset();
  stages.reads_return = start >= 0;
  windowcount::prefer_huge_pages(&store, sizeof store);
  windowcount::IntReader in(windowcount::read_stdin, nullptr,
                            store.input_buffer, scan->run);
  const windowcount::Counted counted = windowcount::count_input(in, A, stages);
  const bool read_failed =
      counted.error.kind == windowcount::InputErrorKind::kReadFailure;
  if (start >= 0 && !read_failed) {
    windowcount::seek_stdin(start + static_cast<std::int64_t>(in.consumed()));
  }
  if (counted.error.kind != windowcount::InputErrorKind::kNone) {
    report(counted.error, quote, source);
    return 1;
  }
  char digits[16];
  const auto [end, ec] =
      std::to_chars(digits, digits + sizeof digits, counted.count);
  if (!print({digits, static_cast<std::size_t>(end - digits)})) {
    report({"cannot write standard output: ", std::strerror(errno)});
    return 1;
  }
  return 0;
}

}  // namespace

#if defined(_WIN32)
// The arguments come in UTF-16 and go on in UTF-8, so that a file may have any
// name and its name shows in the messages as it is.
int wmain(int argc, wchar_t** wide_argv) {
  std::vector<std::string> args;
  std::vector<const char*> argv;
  for (int i = 0; i < argc; ++i)
    args.push_back(windowcount::to_utf8(wide_argv[i]));
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
