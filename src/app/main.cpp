// windowcount: reads n, a limit m and n integers from a file or standard
// input and writes the number of windows counted over them, modulo
// 1,000,000,007.

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/command_line.h"
#include "app/progress_meter.h"
#include "count/window_count.h"
#include "read/input.h"
#include "read/scans.h"
#include "run/count_input.h"
#include "run/progress.h"
#include "sys/input_handle.h"
#include "sys/raw_io.h"
#include "sys/variants.h"

#if defined(_WIN32)
#include <vector>
#endif

namespace {

// The time a run goes before --progress draws its line, unless the
// environment says otherwise.
constexpr int kProgressDelayMs = 1000;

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

// A token as a message quotes it: bytes other than printable ASCII (and the
// quote and backslash) escaped, and "..." after it if it goes on.
std::string quoted(const windowcount::Token& token) {
  std::string text = "'";
  for (const char c : token.text()) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  text += '\'';
  if (token.cut) text += "...";
  return text;
}

// Reports what is wrong with the input; a failed read names it as `source`
// between the `quote`s. `max_values` is the --max-values given, or -1.
void report(const windowcount::InputError& error, std::string_view quote,
            std::string_view source, std::int32_t max_values) {
  using Kind = windowcount::InputErrorKind;
  // Where the token is: "n at byte 0: 'x'", "value #2 at byte 6: 'x'".
  std::string where;
  if (error.at_token()) {
    const bool header =
        error.kind == Kind::kNotInteger || error.kind == Kind::kOutOfRange;
    where = header ? (error.field == windowcount::HeaderField::kN ? "n" : "m")
                   : "value #" + std::to_string(error.index);
    where +=
        " at byte " + std::to_string(error.offset) + ": " + quoted(error.token);
  }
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
      if (error.field == windowcount::HeaderField::kN && error.offset == 0 &&
          error.token.text().starts_with("\xEF\xBB\xBF")) {
        report({where, " is not an integer: the input starts with a UTF-8 ",
                "byte order mark"});
      } else {
        report({where, " is not an integer"});
      }
      break;
    case Kind::kOutOfRange:
    case Kind::kValueOutOfRange:
      report({where, " is outside the 32-bit signed range"});
      break;
    case Kind::kValueNotInteger:
      report({where, " is not an integer"});
      break;
    case Kind::kEndsEarly:
      report({"the input ends after ", std::to_string(error.index), " of ",
              std::to_string(error.n), " values"});
      break;
    case Kind::kAboveCapacity:
      if (max_values < 0) {
        report({"n is ", std::to_string(error.n), ", more than the ",
                std::to_string(windowcount::kDefaultMaxValues),
                " values it holds by default (--max-values raises the limit)"});
      } else {
        report({"n is ", std::to_string(error.n),
                ", more than --max-values=", std::to_string(max_values)});
      }
      break;
    case Kind::kCannotHold:
      report({"cannot hold ", std::to_string(error.n),
              " values: ", std::strerror(error.error_number)});
      break;
    case Kind::kReadFailure:
      report({"cannot read ", quote, source, quote, ": ",
              std::strerror(error.error_number)});
      break;
  }
}

// The variant of `list` that the environment variable `variable` names, or
// the best one if it is unset or empty. Returns nullptr, having reported it,
// for a name this processor cannot run.
template <class Fn>
const windowcount::Variant<Fn>* chosen(const windowcount::VariantList<Fn>& list,
                                       const char* variable,
                                       std::string_view what) {
  const char* name = std::getenv(variable);
  if (name == nullptr || *name == '\0') return &list.best();
  const windowcount::Variant<Fn>* found = list.find(name);
  if (found == nullptr) {
    report({variable, "=", name, ": unknown or unsupported ", what,
            "; this processor runs:", list.supported_names()});
  }
  return found;
}

// The number that the environment variable `variable` holds: 0 if it is unset
// or empty, `value` if it is a whole number from 1 to `most`. Returns -1,
// having reported it, for anything else.
int positive_number(const char* variable, int most, std::string_view expected) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return 0;
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || stop != end || value < 1 || value > most) {
    report({variable, "=", text, ": expected ", expected});
    return -1;
  }
  return value;
}

// The threads that WINDOWCOUNT_THREADS asks for, or the older
// WINDOWCOUNT_STAGES (1, 2 or 3); 0 for the program's own choice. Returns -1,
// having reported it, for a value that is not a number of threads.
int forced_threads() {
  const int threads =
      positive_number("WINDOWCOUNT_THREADS", windowcount::kMostThreads,
                      "a number from 1 to 1024");
  if (threads != 0) return threads;
  return positive_number("WINDOWCOUNT_STAGES", windowcount::kMostStages,
                         "1, 2 or 3");
}

// The input that the command line names: FILE, or standard input if `file`
// is null. Returns nullptr, with errno set, if FILE cannot be opened. The
// handle lasts until the process ends: a thread may still be reading a pipe
// then.
windowcount::InputHandle* open_input(const char* file) {
  static windowcount::InputHandle handle =
      windowcount::InputHandle::standard_input();
  if (file != nullptr) {
    const std::optional<windowcount::InputHandle> opened =
        windowcount::InputHandle::open(file);
    if (!opened) return nullptr;
    handle = *opened;
  }
  return &handle;
}

// The reads of an input, each noted in a Progress on its way, for --progress.
struct NotedReads {
  windowcount::ReadFn read = nullptr;
  windowcount::ReadAtFn read_at = nullptr;
  void* context = nullptr;
  std::int64_t start = 0;  // where the input starts: the bytes count from it
  windowcount::Progress progress;
};

std::ptrdiff_t noted_read(void* context, char* buffer, std::size_t size) {
  NotedReads& reads = *static_cast<NotedReads*>(context);
  const std::ptrdiff_t got = reads.read(reads.context, buffer, size);
  if (got > 0) {
    windowcount::note_bytes_read(&reads.progress,
                                 static_cast<std::size_t>(got));
  }
  return got;
}

std::ptrdiff_t noted_read_at(void* context, std::int64_t offset, char* buffer,
                             std::size_t size) {
  NotedReads& reads = *static_cast<NotedReads*>(context);
  const std::ptrdiff_t got = reads.read_at(reads.context, offset, buffer, size);
  if (got > 0) {
    windowcount::note_bytes_reached(
        &reads.progress, static_cast<std::uint64_t>(offset - reads.start) +
                             static_cast<std::uint64_t>(got));
  }
  return got;
}

// Counts the input that `handle` holds from where it stands, and leaves a
// regular file where a scanf-based program would leave it: just after the
// input parsed, for whatever runs next on the same file. A regular file may
// also be read at offsets, on several threads. With a `progress_delay`, a
// line on standard error shows how far the count has come from then on, and
// is gone before this returns; where standard error is not a terminal, a
// closing line says what was read.
windowcount::Counted count_from(
    windowcount::InputHandle& handle, windowcount::RunOptions options,
    std::optional<std::chrono::milliseconds> progress_delay) {
  windowcount::InputStream input;
  input.read = windowcount::read_input;
  input.context = &handle;
  const std::int64_t start = handle.is_regular_file() ? handle.offset() : -1;
  input.reads_return = start >= 0;
  if (start >= 0) {
    input.read_at = windowcount::read_input_at;
    input.offset = start;
    input.size = handle.size();
  }
  input.terminal = handle.is_terminal();
  // A thread may still be reading a pipe when the process ends: the reads
  // last as long.
  static NotedReads noted;
  std::optional<windowcount::ProgressMeter> meter;
  if (progress_delay) {
    noted.read = input.read;
    noted.read_at = input.read_at;
    noted.context = input.context;
    noted.start = input.offset;
    input.read = noted_read;
    if (input.read_at != nullptr) input.read_at = noted_read_at;
    input.context = &noted;
    options.progress = &noted.progress;
    meter.emplace(noted.progress, start >= 0 ? input.size - start : -1,
                  windowcount::is_terminal(2), *progress_delay);
    meter->start();
  }
  const windowcount::Counted counted = windowcount::count_input(
      input, options, windowcount::program_workspace());
  if (meter) meter->finish(counted.values);
  if (start >= 0 &&
      counted.error.kind != windowcount::InputErrorKind::kReadFailure) {
    handle.seek(start + static_cast<std::int64_t>(counted.consumed));
  }
  return counted;
}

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
                     ? windowcount::help_text()
                     : "windowcount " WINDOWCOUNT_VERSION "\n")) {
        report({"cannot write standard output: ", std::strerror(errno)});
        return 1;
      }
      return 0;
    case windowcount::CommandLine::kCount:
      break;
  }

  const windowcount::Scan* scan =
      chosen(windowcount::scans(), "WINDOWCOUNT_SCAN", "scan");
  const windowcount::CountKernel* kernel =
      chosen(windowcount::count_kernels(), "WINDOWCOUNT_COUNT", "count");
  // --threads wins over the environment.
  const int threads = command.threads >= 0 ? command.threads : forced_threads();
  // Blocks of a few bytes, for the tests.
  const int block_size =
      positive_number("WINDOWCOUNT_BLOCK_SIZE", 1 << 30, "a number of bytes");
  // How long a run goes before --progress draws its line: for the tests,
  // which make it short.
  const int progress_delay =
      command.progress ? positive_number("WINDOWCOUNT_PROGRESS_DELAY", 3600000,
                                         "a number of milliseconds")
                       : 0;
  if (scan == nullptr || kernel == nullptr || threads < 0 || block_size < 0 ||
      progress_delay < 0) {
    return 1;
  }
  windowcount::RunOptions options;
  options.scan = scan->fn;
  options.count = kernel->fn;
  options.threads = threads;
  options.block_size = static_cast<std::size_t>(block_size);
  if (command.max_values >= 0) options.max_values = command.max_values;
  options.strict = command.strict;

  // How the messages name the input.
  const bool named = command.file != nullptr;
  const std::string_view quote = named ? "'" : "";
  const std::string_view source = named ? command.file : "standard input";
  windowcount::InputHandle* handle = open_input(command.file);
  if (handle == nullptr) {
    report({"cannot open ", quote, source, quote, ": ", std::strerror(errno)});
    return 1;
  }
  std::optional<std::chrono::milliseconds> progress;
  if (command.progress) {
    progress = std::chrono::milliseconds(progress_delay > 0 ? progress_delay
                                                            : kProgressDelayMs);
  }
  const windowcount::Counted counted = count_from(*handle, options, progress);
  if (counted.error.kind != windowcount::InputErrorKind::kNone) {
    report(counted.error, quote, source, command.max_values);
    return 1;
  }
  char digits[16];
  auto [end, ec] =
      std::to_chars(digits, digits + sizeof digits - 1, counted.count);
  if (command.newline) *end++ = '\n';
  if (!print({digits, static_cast<std::size_t>(end - digits)})) {
    report({"cannot write standard output: ", std::strerror(errno)});
    return 1;
  }
  return 0;
}

// run(), with anything unexpected reported as one line and status 1.
int guarded_run(int argc, const char* const* argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    report({"unexpected error: ", e.what()});
  } catch (...) {
    report({"unexpected error"});
  }
  return 1;
}

}  // namespace

#if defined(_WIN32)
// The arguments come in UTF-16 and go on in UTF-8, so that a file may have any
// name and its name shows in the messages as it is.
int wmain(int argc, wchar_t** wide_argv) try {
  std::vector<std::string> args;
  std::vector<const char*> argv;
  for (int i = 0; i < argc; ++i)
    args.push_back(windowcount::to_utf8(wide_argv[i]));
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return guarded_run(argc, argv.data());
} catch (...) {
  report({"unexpected error"});
  return 1;
}
#else
int main(int argc, char** argv) { return guarded_run(argc, argv); }
#endif
