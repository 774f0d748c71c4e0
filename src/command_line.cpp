/*
 * Turns argv into a CommandLine: a usage error with its message, help, version, or the action as
 * constructed, plus an optional input file. Arguments are read left to right, and the first bad
 * one ends parsing at once. After "--" every argument is an operand. A lone "-" counts as an
 * operand but leaves `file` unset.
 */
#include "command_line.h"

#include <cstring>

namespace windowcount {

const char kHelpText[] =
    "Usage: windowcount [FILE]\n"
    "Reads a count n, a limit m and n integers from FILE, or from standard\n"
    "input if FILE is absent or -, slides a window over the values (each\n"
    "joins at the right; while the window's sum exceeds m, values leave at\n"
    "the left) and writes how many windows it counted, modulo 1000000007,\n"
    "with no newline.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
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
    // A lone "-" is not an option, since arg[1] is its terminator. After "--", even "-x" is an
    // operand.
    const bool option = !operands_only && arg[0] == '-' && arg[1] != '\0';
    if (option && std::strcmp(arg, "--") == 0) {
      operands_only = true;
    } else if (option && (std::strcmp(arg, "-h") == 0 ||
                          std::strcmp(arg, "--help") == 0)) {
      help = true;
    } else if (option && std::strcmp(arg, "--version") == 0) {
      version = true;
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
  // Checked only after every argument parsed, so "-h -x" is still a usage error. Help wins over
  // version: "--version -h" gives kHelp.
  if (help) {
    command.action = CommandLine::kHelp;
  } else if (version) {
    command.action = CommandLine::kVersion;
  }
  return command;
}

}  // namespace windowcount
