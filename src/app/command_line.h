#ifndef WINDOWCOUNT_APP_COMMAND_LINE_H_
#define WINDOWCOUNT_APP_COMMAND_LINE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The program's command line: windowcount [OPTION]... [FILE]...
namespace windowcount {

struct CommandLine {
  enum Action { kCount, kHelp, kVersion, kUsageError };
  Action action = kCount;
  // kCount: the files to read in order, null for standard input ("-");
  // none for standard input alone.
  std::vector<const char*> files;
  std::int32_t max_values = -1;  // kCount: --max-values, or -1 if not given
  int threads = -1;              // kCount: --threads (0 for the program's
                                 // own choice), or -1 if not given
  bool newline = false;          // kCount: --newline
  bool progress = false;         // kCount: --progress
  bool strict = false;           // kCount: --strict
  std::string problem;           // kUsageError: what is wrong, one line
};

// Parses the arguments after the program's name, as GNU programs take them.
// Options may stand before or after the operands, up to a "--", after which
// every argument is an operand; "-" names standard input. A long option may
// be cut to any prefix that names no other, and takes its number after '='
// or as the next argument; short options may share one argument ("-hT4"),
// and -T takes its number in the same argument or the next. The arguments
// are taken in order until the first usage error, --help (-h) or --version
// (-V): that one acts, and the rest are not looked at.
CommandLine parse_command_line(int argc, const char* const* argv);

// The index in `names` of the one that `given` is, or is the only name to
// start with; -1 if none is, or -2 if it starts more than one.
int match_long_option(std::string_view given,
                      std::span<const std::string_view> names);

// What --help prints.
std::string help_text();

}  // namespace windowcount

#endif  // WINDOWCOUNT_APP_COMMAND_LINE_H_
