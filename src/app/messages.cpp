/*
 * Builds the wording of every message the program writes, and writes finished lines to standard
 * error. Only report() writes: it puts "windowcount: " in front of its parts and sends the whole
 * line to descriptor 2 in one write_all(). The other functions only return text. quoted() and
 * input_name() give the quoted names that the input and file messages embed. version_text() joins
 * the build string from preprocessor macros, the variants that scans() and count_kernels() list,
 * the CPU count and the thread setting from `environment`.
 */
#include "app/messages.h"

#include <cstring>
#include <string>

#include "run/workspace.h"
#include "sys/raw_io.h"
#include "sys/usable_cpus.h"

namespace windowcount {
namespace {

// The compiler and the system it built for.
std::string build() {
  std::string text;
#if defined(__clang__)
  text = "Clang " __clang_version__;
#elif defined(__GNUC__)
  text = "GCC " __VERSION__;
#elif defined(_MSC_VER)
  text = "MSVC " + std::to_string(_MSC_VER);
#else
  text = "an unknown compiler";
#endif
  text += " for ";
#if defined(__x86_64__) || defined(_M_X64)
  text += "x86-64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  text += "arm64";
#elif defined(__s390x__)
  text += "s390x";
#else
  text += "an unknown processor";
#endif
#if defined(_WIN32)
  text += " Windows";
#elif defined(__linux__)
  text += " Linux";
#elif defined(__APPLE__)
  text += " macOS";
#endif
  return text;
}

// "Scans this processor runs: avx2 sse2 portable (chosen: avx2)", where the
// variable `variable` may name the one chosen.
template <class Fn>
std::string variants_line(std::string_view what, const VariantList<Fn>& list,
                          const Variant<Fn>* chosen, const char* variable) {
  std::string line = std::string(what) + " this processor runs:";
  line += list.supported_names();
  // A null `chosen` is reported as the variable naming none of the listed variants.
  if (chosen == nullptr) {
    return line + " (none chosen: " + variable + " names none of them)\n";
  }
  line += " (chosen: " + std::string(chosen->name);
  // The variable is named only when the choice is not list.best(). The test compares addresses, so
  // `chosen` must point into `list` itself: list "avx2 sse2" with sse2 chosen gives " (chosen:
  // sse2, by WINDOWCOUNT_SCAN)".
  if (chosen != &list.best()) line += std::string(", by ") + variable;
  return line + ")\n";
}

}  // namespace

std::string version_text(const Environment& environment) {
  std::string text = "windowcount " WINDOWCOUNT_VERSION "\n";
  text += "Built with " + build() + "\n";
  text += variants_line("Scans", scans(), environment.scan, "WINDOWCOUNT_SCAN");
  text += variants_line("Count kernels", count_kernels(), environment.count,
                        "WINDOWCOUNT_COUNT");
  text += "Processors this process may use: " + std::to_string(usable_cpus()) +
          "\n";
  text += "Threads: ";
  // A positive count was set by the environment; zero or less leaves the choice to each input.
  text += environment.threads > 0
              ? std::to_string(environment.threads) +
                    ", by WINDOWCOUNT_THREADS (or WINDOWCOUNT_STAGES)"
              : std::string("chosen for each input");
  text += "; at most 8 on a file, 3 on a pipe\n";
  return text;
}

void report(std::initializer_list<std::string_view> parts) {
  std::string line = "windowcount: ";
  for (const std::string_view part : parts) line.append(part);
  line.push_back('\n');
  // The result is ignored.
  write_all(2, line.data(), line.size());
}

std::string quoted(std::string_view bytes, bool cut) {
  std::string text = "'";
  for (const char c : bytes) {
    // The cast makes bytes from 0x80 up compare above 0x7F even where char is signed, so they are
    // escaped.
    const auto byte = static_cast<unsigned char>(c);
    // The quote and backslash are printable, so they must be caught before the printable case.
    if (c == '\'' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      // Each byte becomes two lowercase hex digits: 0xEF gives "\xef", from 0xEF >> 4 = 14 and
      // 0xEF & 0xF = 15.
      constexpr char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  text += '\'';
  if (cut) text += "...";
  return text;
}

std::string input_name(const char* file) {
  return file != nullptr ? quoted(file) : "standard input";
}

std::string input_error_message(const InputError& error, std::string_view name,
                                bool name_it, std::int32_t max_values) {
  using Kind = InputErrorKind;
  // Where the token is: "n at byte 0: 'x'", "value #2 at byte 6: 'x'".
  std::string where;
  if (error.at_token()) {
    // Only the two header kinds name n or m; every other token error is counted as a value, for
    // example "value #2 at byte 6: 'x'".
    const bool header =
        error.kind == Kind::kNotInteger || error.kind == Kind::kOutOfRange;
    where = header ? (error.field == HeaderField::kN ? "n" : "m")
                   : "value #" + std::to_string(error.index);
    where += " at byte " + std::to_string(error.offset) + ": " +
             quoted(error.token.text(), error.token.cut);
  }
  std::string text;
  switch (error.kind) {
    case Kind::kNone:
      // The text stays empty, so the result is the name alone or nothing.
      break;
    case Kind::kEmptyInput:
      text = "the input is empty: expected n and m";
      break;
    case Kind::kNoLimit:
      text = "the input ends after n: expected m";
      break;
    case Kind::kNotInteger:
      text = where + " is not an integer";
      // A UTF-8 byte order mark at byte 0 makes n's token fail to parse, so the message says why.
      if (error.field == HeaderField::kN && error.offset == 0 &&
          error.token.text().starts_with("\xEF\xBB\xBF")) {
        text += ": the input starts with a UTF-8 byte order mark";
      }
      break;
    case Kind::kOutOfRange:
    case Kind::kValueOutOfRange:
      text = where + " is outside the 32-bit signed range";
      break;
    case Kind::kValueNotInteger:
      text = where + " is not an integer";
      break;
    case Kind::kEndsEarly:
      text = "the input ends after " + std::to_string(error.index) + " of " +
             std::to_string(error.n) + " values";
      break;
    case Kind::kAboveCapacity:
      text = "n is " + std::to_string(error.n) + ", more than ";
      // A negative `max_values` means no --max-values was given, so the message cites the default
      // and the option that raises it.
      text += max_values < 0 ? "the " + std::to_string(kDefaultMaxValues) +
                                   " values it holds by default (--max-values "
                                   "raises the limit)"
                             : "--max-values=" + std::to_string(max_values);
      break;
    case Kind::kCannotHold:
      text = "cannot hold a window of " + std::to_string(error.index) +
             " values (" + std::to_string(error.bytes) +
             " bytes): " + std::strerror(error.error_number);
      break;
    case Kind::kReadFailure:
      // Names the input itself.
      return "cannot read " + std::string(name) + ": " +
             std::strerror(error.error_number);
  }
  // Every kind but kReadFailure ends here and is prefixed with the name only when `name_it` is
  // set.
  return name_it ? std::string(name) + ": " + text : text;
}

std::string cannot_open_message(std::string_view name, int error_number) {
  return "cannot open " + std::string(name) + ": " +
         std::strerror(error_number);
}

std::string setting_error_message(const SettingError& error) {
  std::string text = error.variable + "=" + error.value;
  // Only kUnsupported lists what this processor runs; every other kind states the form the value
  // should take.
  if (error.kind == SettingError::kUnsupported) {
    return text + ": unknown or unsupported " + error.what +
           "; this processor runs:" + error.supported;
  }
  return text + ": expected " + error.expected;
}

std::string cannot_write_message(int error_number) {
  return std::string("cannot write standard output: ") +
         std::strerror(error_number);
}

std::string usage_message(std::string_view problem) {
  return std::string(problem) + "\nTry 'windowcount --help'.";
}

}  // namespace windowcount
