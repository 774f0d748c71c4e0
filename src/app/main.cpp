// windowcount: reads n, a limit m and n integers from each file named, or
// from standard input, and writes the number of windows counted over them,
// modulo 1,000,000,007.

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/environment.h"
#include "app/messages.h"
#include "app/opened_input.h"
#include "app/progress_meter.h"
#include "read/input.h"
#include "run/count_input.h"
#include "run/progress.h"
#include "sys/raw_io.h"

namespace {

// The time a run goes before --progress draws its line, unless the
// environment says otherwise.
constexpr int kProgressDelayMs = 1000;

// Writes `text` to standard output. Returns false with errno set on failure.
bool print(std::string_view text) {
  return windowcount::write_all(1, text.data(), text.size());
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

// Counts `opened` from where it stands, and leaves a regular file just after
// the input parsed. With a `progress_delay`, a line on standard error shows
// how far the count has come from then on, and is gone before this returns;
// where standard error is not a terminal, a closing line says what was read.
// `noted` carries the reads for that line.
windowcount::Counted count_from(
    windowcount::OpenedInput& opened, windowcount::RunOptions options,
    std::optional<std::chrono::milliseconds> progress_delay,
    NotedReads& noted) {
  windowcount::InputStream input = opened.stream();
  const std::int64_t start = input.read_at != nullptr ? input.offset : -1;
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
  if (counted.error.kind != windowcount::InputErrorKind::kReadFailure) {
    opened.leave_after(counted.consumed);
  }
  return counted;
}

// The name of FILE as a line of output shows it, after the count: as given,
// or "-" for standard input. A name with a newline or a backslash has them
// escaped (\n, \\) and the line starts with a backslash, as sha256sum writes
// it, so that each line stays one line.
std::string output_line(std::int32_t count, const char* file) {
  const std::string_view name = file != nullptr ? file : "-";
  std::string escaped;
  for (const char c : name) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  const std::string_view mark = escaped.size() != name.size() ? "\\" : "";
  return std::string(mark) + std::to_string(count) + " " + escaped + "\n";
}

// What one input came to.
enum class Outcome { kCounted, kFailed, kCannotWrite };

// Counts the input the command line names as `file` (null: standard input)
// and writes its answer: the bare count, or with `several` a line
// "COUNT FILE". No thread reads the input once count_input() has returned:
// it is closed then.
Outcome count_one(const char* file, const windowcount::CommandLine& command,
                  const windowcount::RunOptions& options, bool several,
                  std::optional<std::chrono::milliseconds> progress) {
  const std::string name = windowcount::input_name(file);
  std::optional<windowcount::OpenedInput> opened =
      windowcount::OpenedInput::open(file);
  if (!opened) {
    windowcount::report({windowcount::cannot_open_message(name, errno)});
    return Outcome::kFailed;
  }
  NotedReads reads;
  const windowcount::Counted counted =
      count_from(*opened, options, progress, reads);
  opened->close();
  if (counted.error.kind != windowcount::InputErrorKind::kNone) {
    windowcount::report({windowcount::input_error_message(
        counted.error, name, several, command.max_values)});
    return Outcome::kFailed;
  }
  std::string answer;
  if (several) {
    answer = output_line(counted.count, file);
  } else {
    answer = std::to_string(counted.count);
    if (command.newline) answer += '\n';
  }
  if (!print(answer)) {
    windowcount::report({windowcount::cannot_write_message(errno)});
    return Outcome::kCannotWrite;
  }
  return Outcome::kCounted;
}

// The program on UTF-8 arguments.
int run(int argc, const char* const* argv) {
  windowcount::use_binary_stdio();
  const windowcount::CommandLine command =
      windowcount::parse_command_line(argc, argv);
  switch (command.action) {
    case windowcount::CommandLine::kUsageError:
      windowcount::report({windowcount::usage_message(command.problem)});
      return 2;
    case windowcount::CommandLine::kHelp:
    case windowcount::CommandLine::kVersion:
      if (!print(command.action == windowcount::CommandLine::kHelp
                     ? windowcount::help_text()
                     : windowcount::version_text(
                           windowcount::read_environment(false, false)))) {
        windowcount::report({windowcount::cannot_write_message(errno)});
        return 1;
      }
      return 0;
    case windowcount::CommandLine::kCount:
      break;
  }

  const windowcount::Environment environment =
      windowcount::read_environment(command.threads >= 0, command.progress);
  if (!environment.errors.empty()) {
    for (const windowcount::SettingError& error : environment.errors) {
      windowcount::report({windowcount::setting_error_message(error)});
    }
    return 1;
  }
  windowcount::RunOptions options;
  options.scan = environment.scan->fn;
  options.count = environment.count->fn;
  // --threads wins over the environment.
  options.threads =
      command.threads >= 0 ? command.threads : environment.threads;
  options.block_size = environment.block_size;
  if (command.max_values >= 0) options.max_values = command.max_values;
  options.strict = command.strict;
  std::optional<std::chrono::milliseconds> progress;
  if (command.progress) {
    progress = std::chrono::milliseconds(environment.progress_delay > 0
                                             ? environment.progress_delay
                                             : kProgressDelayMs);
  }

  if (command.files.size() <= 1) {
    const char* file = command.files.empty() ? nullptr : command.files[0];
    return count_one(file, command, options, false, progress) ==
                   Outcome::kCounted
               ? 0
               : 1;
  }
  int status = 0;
  for (const char* file : command.files) {
    switch (count_one(file, command, options, true, progress)) {
      case Outcome::kCounted:
        break;
      case Outcome::kFailed:
        status = 1;
        break;
      case Outcome::kCannotWrite:
        return 1;
    }
  }
  return status;
}

// run(), with anything unexpected reported as one line and status 1.
int guarded_run(int argc, const char* const* argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    windowcount::report({"unexpected error: ", e.what()});
  } catch (...) {
    windowcount::report({"unexpected error"});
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
  windowcount::report({"unexpected error"});
  return 1;
}
#else
int main(int argc, char** argv) { return guarded_run(argc, argv); }
#endif
