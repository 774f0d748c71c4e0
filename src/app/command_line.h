#ifndef WINDOWCOUNT_APP_COMMAND_LINE_H_
#define WINDOWCOUNT_APP_COMMAND_LINE_H_

#include <cstdint>
#include <string>

// The program's command line:
// windowcount [-h | --help | --version] [--max-values=N] [FILE].
namespace windowcount {

struct CommandLine {
  enum Action { kCount, kHelp, kVersion, kUsageError };
  Action action = kCount;
  const char* file = nullptr;    // kCount: the file to read, or null for
                                 // standard input
  std::int32_t max_values = -1;  // kCount: --max-values, or -1 if not given
  std::string problem;           // kUsageError: what is wrong, one line
};

// Parses the arguments after the program's name. Options may stand before or
// after the operand, up to a "--", after which every argument is an operand;
// "-" names standard input. A usage error takes precedence over --help, and
// --help over --version.
CommandLine parse_command_line(int argc, const char* const* argv);

// What --help prints.
extern const char kHelpText[];

}  // namespace windowcount

#endif  // WINDOWCOUNT_APP_COMMAND_LINE_H_
