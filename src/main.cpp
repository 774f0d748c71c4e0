// windowcount: reads n, a limit m and n integers from a file or standard
// input and writes the number of windows counted over them, modulo
// 1,000,000,007.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "command_line.h"
#include "counter.h"
#include "int_reader.h"
#include "raw_io.h"

#if defined(_WIN32)
#include <vector>
#endif

namespace {

// Bytes read from standard input and not yet parsed, with the room the reader
// keeps around them.
char input_buffer[(1 << 16) + windowcount::IntReader::kReserved];

// The store's memory, padded to whole huge pages: the system only backs
// memory that fills them with huge pages.
struct alignas(windowcount::kHugePageAlignment) Store {
  std::int32_t values[windowcount::kCapacity];
} store;

}  // namespace

// The values, in input order. Static, so it is all zeros at start.
std::int32_t (&A)[windowcount::kCapacity] = store.values;

namespace {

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

  // How the messages name the input.
  const bool named = command.file != nullptr;
  const std::string_view quote = named ? "'" : "";
  const std::string_view source = named ? command.file : "standard input";
  if (named && !windowcount::open_as_stdin(command.file)) {
    report({"cannot open ", quote, source, quote, ": ", std::strerror(errno)});
    return 1;
  }
  // A regular file is left where a scanf-based program would leave it: just
  // after the input parsed, for whatever runs next on the same file.
  const std::int64_t start = windowcount::stdin_file_offset();
  windowcount::prefer_huge_pages(&store, sizeof store);
  windowcount::IntReader in(windowcount::read_stdin, nullptr, input_buffer);
  const windowcount::Outcome outcome = windowcount::count_input(in, A);
  if (in.input_error() != 0) {
    report({"cannot read ", quote, source, quote, ": ",
            std::strerror(in.input_error())});
    return 1;
  }
  if (start >= 0) {
    windowcount::seek_stdin(start + static_cast<std::int64_t>(in.consumed()));
  }
  if (!outcome.ok) {
    report({outcome.message.data()});
    return 1;
  }
  char digits[16];
  const auto [end, ec] =
      std::to_chars(digits, digits + sizeof digits, outcome.count);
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
