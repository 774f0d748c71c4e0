#include "app/command_line.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace windowcount {
namespace {

constexpr std::string_view kMaxValues = "--max-values";

// Reads N of --max-values=N: decimal digits only, at most 2^31 - 1.
bool parse_count(std::string_view text, std::int32_t& value) {
  std::int64_t n = 0;
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) return false;
  }
  value = static_cast<std::int32_t>(n);
  return true;
}

}  // namespace

const char kHelpText[] =
    "Usage: windowcount [--max-values=N] [FILE]\n"
    "Counts sliding windows over integers read from FILE, or from\n"
    "standard input if FILE is absent or -: a count n, a limit m, then n\n"
    "integers. Each value joins the window at the right; while the window's\n"
    "sum exceeds m, values leave at the left. Writes the number of windows\n"
    "counted, modulo 1000000007, with no newline.\n"
    "\n"
    "      --max-values=N  accept up to N values (0 to 2147483647) instead of\n"
    "                      1000010; each value read takes 4 bytes of memory\n"
    "  -h, --help          print this help and exit\n"
    "      --version       print the version and exit\n"
    "\n"
    "Errors are written as one line 'windowcount: ...' on standard error.\n"
    "Exit status: 0 on success, 1 on bad input or a failed read or write,\n"
    "2 on a usage error.\n";

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine command;
  bool help = false;
  bool version = false;
  bool operands_only = false;
  int operands = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool option = !operands_only && arg[0] == '-' && arg[1] != '\0';
    if (option && std::strcmp(arg, "--") == 0) {
      operands_only = true;
    } else if (option && (std::strcmp(arg, "-h") == 0 ||
                          std::strcmp(arg, "--help") == 0)) {
      help = true;
    } else if (option && std::strcmp(arg, "--version") == 0) {
      version = true;
    } else if (option && std::string_view(arg).starts_with(kMaxValues) &&
               (arg[kMaxValues.size()] == '=' ||
                arg[kMaxValues.size()] == '\0')) {
      const bool attached = arg[kMaxValues.size()] == '=';
      if (!attached && i + 1 == argc) {
        command.action = CommandLine::kUsageError;
        command.problem = "option '--max-values' needs a number";
        return command;
      }
      const char* number = attached ? arg + kMaxValues.size() + 1 : argv[++i];
      if (!parse_count(number, command.max_values)) {
        command.action = CommandLine::kUsageError;
        command.problem = std::string("--max-values: '") + number +
                          "' is not a number from 0 to 2147483647";
        return command;
      }
    } else if (option) {
      command.action = CommandLine::kUsageError;
      command.problem = std::string("unknown option '") + arg + "'";
      return command;
    } else if (++operands > 1) {
      command.action = CommandLine::kUsageError;
      command.problem = std::string("extra operand '") + arg + "'";
      return command;
    } else if (std::strcmp(arg, "-") != 0) {
      command.file = arg;
    }
  }
  if (help) {
    command.action = CommandLine::kHelp;
  } else if (version) {
    command.action = CommandLine::kVersion;
  }
  return command;
}

}  // namespace windowcount
