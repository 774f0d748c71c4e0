/*
 * Turns the program's arguments into a CommandLine. Parser takes them in order and hands each one
 * to long_option, short_options or the list of files. A long name is found by match_long_option in
 * kLongNames, and the index it returns selects the entry in kLongOptions. Option numbers go
 * through number() and parse_number(). The loop stops at the first problem or once help or version
 * is chosen, and a problem becomes kUsageError. help_text() builds the usage text, with its limits
 * taken from the named constants.
 */
#include "app/command_line.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "app/environment.h"
#include "run/workspace.h"

namespace windowcount {
namespace {

enum class Option {
  kHelp,
  kMaxValues,
  kNewline,
  kProgress,
  kStrict,
  kThreads,
  kVersion
};

// takes_number means the value comes after '=' or as the next argument; an option without it
// rejects "=value".
struct LongOption {
  std::string_view name;
  Option option;
  bool takes_number;
};

// The index of an entry here is the number match_long_option returns for it, so kLongNames must
// keep this order.
constexpr std::array<LongOption, 7> kLongOptions = {{
    {"help", Option::kHelp, false},
    {"max-values", Option::kMaxValues, true},
    {"newline", Option::kNewline, false},
    {"progress", Option::kProgress, false},
    {"strict", Option::kStrict, false},
    {"threads", Option::kThreads, true},
    {"version", Option::kVersion, false},
}};

// Built at compile time from kLongOptions, so each name is written once and index i means the same
// option in both arrays.
constexpr std::array<std::string_view, kLongOptions.size()> kLongNames = [] {
  std::array<std::string_view, kLongOptions.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] = kLongOptions[i].name;
  }
  return names;
}();

// Reads a number from 0 to `most`: decimal digits after an optional '+'.
bool parse_number(std::string_view text, std::int64_t most,
                  std::int64_t& value) {
  // The '+' is dropped before the empty check, so "+" alone fails; a '-' is not accepted and fails
  // at the digit check.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    // Checking after every digit stops n from growing past int64: most is at most INT32_MAX, so n
    // * 10 + 9 still fits before the check. For "+12" with most 8: n is 1, then 12 > 8, and the
    // result is false.
    if (n > most) return false;
  }
  value = n;
  return true;
}

// Parses the arguments; each step leaves a problem in `problem_` to stop.
class Parser {
 public:
  Parser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  CommandLine parse() {
    bool operands_only = false;
    // i_ is a member because next_number() moves it past the argument it uses. The loop ends at
    // the first problem or once --help or --version has set the action.
    for (i_ = 1; i_ < argc_ && command_.problem.empty() &&
                 command_.action == CommandLine::kCount;
         ++i_) {
      const char* arg = argv_[i_];
      // A lone "-" (arg[1] is '\0') is an operand. After "--", every argument is an operand, even
      // one that starts with '-'.
      const bool option = !operands_only && arg[0] == '-' && arg[1] != '\0';
      if (option && std::strcmp(arg, "--") == 0) {
        operands_only = true;
      } else if (option && arg[1] == '-') {
        long_option(arg);
      } else if (option) {
        short_options(arg);
      } else {
        // A null entry stands for standard input.
        command_.files.push_back(std::strcmp(arg, "-") == 0 ? nullptr : arg);
      }
    }
    if (!command_.problem.empty()) command_.action = CommandLine::kUsageError;
    return command_;
  }

 private:
  // --name, --name=value, or a prefix of a name in their place.
  void long_option(std::string_view arg) {
    const std::size_t equals = arg.find('=');
    // For "--threads=4", equals is 9 and given is "threads". With no '=', npos - 2 is a huge
    // length, so substr takes the rest of the argument.
    const std::string_view given = arg.substr(2, equals - 2);
    const int found = match_long_option(given, kLongNames);
    // This also covers an empty name, such as "--=x", because match_long_option never matches an
    // empty prefix.
    if (found == -1) {
      command_.problem =
          std::string("unknown option '") + std::string(arg) + "'";
      return;
    }
    if (found == -2) {
      command_.problem =
          "option '--" + std::string(given) + "' is ambiguous; possibilities:";
      for (const std::string_view name : kLongNames) {
        if (name.starts_with(given)) {
          command_.problem += " '--" + std::string(name) + "'";
        }
      }
      return;
    }
    const LongOption& option = kLongOptions[static_cast<std::size_t>(found)];
    const std::string spelled = "--" + std::string(option.name);
    if (!option.takes_number) {
      if (equals != std::string_view::npos) {
        command_.problem = "option '" + spelled + "' takes no argument";
        return;
      }
      set(option.option);
      return;
    }
    // With "--max-values=", the text after '=' is empty, and parse_number rejects it.
    if (equals != std::string_view::npos) {
      number(option.option, arg.substr(equals + 1));
    } else {
      next_number(option.option, spelled);
    }
  }

  // -h, -V, -T N, -TN, or several at once: "-hT4".
  void short_options(std::string_view arg) {
    // 'h' and 'V' return at once, so any letters after them are not read. 'T' takes the rest of
    // the argument as its number: "-T4" gives number("4"), and "-T" alone takes the next argument.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      switch (arg[k]) {
        case 'h':
          set(Option::kHelp);
          return;
        case 'V':
          set(Option::kVersion);
          return;
        case 'T':
          if (k + 1 < arg.size()) {
            number(Option::kThreads, arg.substr(k + 1));
          } else {
            next_number(Option::kThreads, "-T");
          }
          return;
        default:
          command_.problem = std::string("unknown option '-") + arg[k] + "'";
          return;
      }
    }
  }

  // --max-values and --threads set nothing here; number() stores their values.
  void set(Option option) {
    switch (option) {
      case Option::kHelp:
        command_.action = CommandLine::kHelp;
        break;
      case Option::kNewline:
        command_.newline = true;
        break;
      case Option::kProgress:
        command_.progress = true;
        break;
      case Option::kStrict:
        command_.strict = true;
        break;
      case Option::kVersion:
        command_.action = CommandLine::kVersion;
        break;
      case Option::kMaxValues:
      case Option::kThreads:
        break;
    }
  }

  // The number of `option`, spelled `spelled`, in the next argument.
  void next_number(Option option, std::string_view spelled) {
    // With "-T" as the last argument, there is nothing left to use as the number.
    if (i_ + 1 == argc_) {
      command_.problem = "option '" + std::string(spelled) + "' needs a number";
      return;
    }
    // Moving i_ forward here makes the parse loop's ++i_ step over the number's argument. For "-T
    // 4", the "4" is never read as a file.
    number(option, argv_[++i_]);
  }

  // The number of --max-values or --threads.
  void number(Option option, std::string_view text) {
    const bool threads = option == Option::kThreads;
    // The limit keeps the casts below in range: kMostThreads for threads, and INT32_MAX for the
    // int32 max_values.
    const std::int64_t most = threads ? kMostThreads : INT32_MAX;
    std::int64_t value = 0;
    if (!parse_number(text, most, value)) {
      command_.problem = std::string(threads ? "--threads" : "--max-values") +
                         ": '" + std::string(text) +
                         "' is not a number from 0 to " + std::to_string(most);
      return;
    }
    if (threads) {
      command_.threads = static_cast<int>(value);
    } else {
      command_.max_values = static_cast<std::int32_t>(value);
    }
  }

  const int argc_;
  const char* const* const argv_;
  int i_ = 1;
  CommandLine command_;
};

}  // namespace

// An exact match returns at once, even when the name is also a prefix of another name. A prefix
// match only counts for a non-empty given. The second prefix match sets found to -2, and it stays
// -2 after that. With the names {"ab", "abc"}, "ab" gives 0 and "a" gives -2.
int match_long_option(std::string_view given,
                      std::span<const std::string_view> names) {
  int found = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == given) return static_cast<int>(i);
    if (!given.empty() && names[i].starts_with(given)) {
      found = found == -1 ? static_cast<int>(i) : -2;
    }
  }
  return found;
}

// The default and the thread limits come from kDefaultMaxValues, kMostThreads, kMostBlockThreads
// and kMostStages, so the text stays in step with those constants.
std::string help_text() {
  return "Usage: windowcount [OPTION]... [FILE]...\n"
         "Counts sliding windows over integers read from FILE, or from\n"
         "standard input if there is none or FILE is -: a count n, a limit m,\n"
         "then n integers. Each value joins the window at the right; while "
         "the\n"
         "window's sum exceeds m, values leave at the left. Writes the number "
         "of\n"
         "windows counted, modulo 1000000007, with no newline unless "
         "--newline.\n"
         "With several FILEs, counts each on its own and writes a line\n"
         "'COUNT FILE' for each.\n"
         "\n"
         "      --max-values=N  accept up to N values (0 to 2147483647) "
         "instead of\n"
         "                      " +
         std::to_string(kDefaultMaxValues) +
         "; memory grows with the longest window\n"
         "                      (4 bytes a value), not with n\n"
         "      --newline       end the answer with a newline, as a line for "
         "a\n"
         "                      terminal or a script that reads lines\n"
         "      --progress      show how far a run has come on standard "
         "error: on\n"
         "                      a terminal, values and bytes read, the rate "
         "and, for\n"
         "                      a file, the time left; elsewhere a closing "
         "line\n"
         "      --strict        make a token among n, m and the n values that "
         "is\n"
         "                      not an integer up to white space (2.5, 3x), "
         "and\n"
         "                      an input that ends before the n-th value, an "
         "error\n"
         "  -T, --threads=N     read and count on N threads (1 to " +
         std::to_string(kMostThreads) + "; at most\n                      " +
         std::to_string(kMostBlockThreads) + " are used on a file, " +
         std::to_string(kMostStages) +
         " on a pipe), or 0 for the\n"
         "                      program's own choice (the default); over\n"
         "                      WINDOWCOUNT_THREADS\n"
         "  -h, --help          print this help and exit\n"
         "  -V, --version       print the version, the build and what this\n"
         "                      processor runs, and exit\n"
         "Long options may be cut to any prefix that names no other one. The\n"
         "first of --help and --version acts; the arguments after it are not\n"
         "read.\n"
         "\n"
         "Example: windowcount --newline data.txt\n"
         "\n"
         "Errors are written as one line 'windowcount: ...' on standard "
         "error.\n"
         "Exit status: 0 on success, 1 on bad input, a failed read or write "
         "or\n"
         "a bad WINDOWCOUNT_ setting (with several FILEs: if any failed), 2 "
         "on a\n"
         "usage error. Unless --strict, a token that is not an integer counts "
         "as\n"
         "0 and is no error; one other than a lone sign stops the reads, and "
         "the\n"
         "values after it count as 0, as do values past the input's end.\n";
}

CommandLine parse_command_line(int argc, const char* const* argv) {
  return Parser(argc, argv).parse();
}

}  // namespace windowcount
