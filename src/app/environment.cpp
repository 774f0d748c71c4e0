#include "app/environment.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace windowcount {
namespace {

// The value of `variable`, or null if it is unset or empty.
const char* setting(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr || *value == '\0' ? nullptr : value;
}

// The variant of `list` that `variable` names, or the best one if it is
// unset or empty; null, with the error noted, for a name this processor
// cannot run.
template <class Fn>
const Variant<Fn>* chosen(const VariantList<Fn>& list, const char* variable,
                          std::string_view what,
                          std::vector<SettingError>& errors) {
  const char* name = setting(variable);
  if (name == nullptr) return &list.best();
  const Variant<Fn>* found = list.find(name);
  if (found == nullptr) {
    SettingError error;
    error.kind = SettingError::kUnsupported;
    error.variable = variable;
    error.value = name;
    error.what = what;
    error.supported = list.supported_names();
    errors.push_back(std::move(error));
  }
  return found;
}

// The number `variable` holds: 0 if it is unset or empty, the value if it is
// a whole number from 1 to `most`; -1, with the error noted, for anything
// else.
int positive_number(const char* variable, int most, std::string_view expected,
                    std::vector<SettingError>& errors) {
  const char* text = setting(variable);
  if (text == nullptr) return 0;
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || stop != end || value < 1 || value > most) {
    SettingError error;
    error.variable = variable;
    error.value = text;
    error.expected = expected;
    errors.push_back(std::move(error));
    return -1;
  }
  return value;
}

}  // namespace

Environment read_environment(bool threads_given, bool progress) {
  Environment environment;
  std::vector<SettingError>& errors = environment.errors;
  environment.scan = chosen(scans(), "WINDOWCOUNT_SCAN", "scan", errors);
  environment.count =
      chosen(count_kernels(), "WINDOWCOUNT_COUNT", "count", errors);
  if (!threads_given) {
    int threads = positive_number(
        "WINDOWCOUNT_THREADS", kMostThreads,
        "a number from 1 to " + std::to_string(kMostThreads), errors);
    if (threads == 0) {
      threads = positive_number("WINDOWCOUNT_STAGES", kMostStages, "1, 2 or 3",
                                errors);
    }
    environment.threads = threads > 0 ? threads : 0;
  }
  const int block_size = positive_number("WINDOWCOUNT_BLOCK_SIZE", 1 << 30,
                                         "a number of bytes", errors);
  environment.block_size = static_cast<std::size_t>(std::max(block_size, 0));
  if (progress) {
    environment.progress_delay =
        std::max(positive_number("WINDOWCOUNT_PROGRESS_DELAY", 3'600'000,
                                 "a number of milliseconds", errors),
                 0);
  }
  return environment;
}

}  // namespace windowcount
