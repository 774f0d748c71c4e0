#ifndef WINDOWCOUNT_APP_MESSAGES_H_
#define WINDOWCOUNT_APP_MESSAGES_H_

// Every message the program writes, worded in one place, and the one way it
// writes them: a line "windowcount: ..." on standard error.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/environment.h"
#include "read/input.h"

namespace windowcount {

// Writes "windowcount: " and the parts of a message as one line to standard
// error, in one write, so that it stays whole beside other writers. If even
// that fails there is no one left to tell.
void report(std::initializer_list<std::string_view> parts);

// `bytes` between single quotes, as the messages quote a token or a file's
// name: bytes other than printable ASCII, the quote and the backslash
// escaped (\xNN, \', \\), so that the message stays one line; "..." after
// it if `cut`.
std::string quoted(std::string_view bytes, bool cut = false);

// How the messages name an input: 'FILE', quoted, or "standard input" for
// null.
std::string input_name(const char* file);

// What is wrong with an input, after "windowcount: ": the input named
// `name` (from input_name()), which a message that could be about any input
// names first if `name_it`. `max_values` is the --max-values given, or -1.
std::string input_error_message(const InputError& error, std::string_view name,
                                bool name_it, std::int32_t max_values);

// A FILE that cannot be opened, with the system's errno.
std::string cannot_open_message(std::string_view name, int error_number);

// A setting of the environment that cannot be taken.
std::string setting_error_message(const SettingError& error);

// An answer that cannot be written, with the system's errno.
std::string cannot_write_message(int error_number);

// What --version prints: the version line, then for a bug report the build
// (compiler, target), the scans and count kernels this processor runs and
// the ones chosen (as `environment` chooses them), and the processors this
// process may use.
std::string version_text(const Environment& environment);

// A usage error: the problem, then the line that points to --help.
std::string usage_message(std::string_view problem);

}  // namespace windowcount

#endif  // WINDOWCOUNT_APP_MESSAGES_H_
