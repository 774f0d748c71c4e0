#ifndef WINDOWCOUNT_APP_ENVIRONMENT_H_
#define WINDOWCOUNT_APP_ENVIRONMENT_H_

// The settings the program takes from the environment, read in one place:
// for bug reports, benchmarks and the tests (the answer is the same with
// every choice).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "count/window_count.h"
#include "read/scans.h"
#include "run/plan.h"

namespace windowcount {

// A variable whose value cannot be taken, as data: messages.cpp words it.
struct SettingError {
  enum Kind {
    kUnsupported,  // names no variant this processor runs
    kNotANumber,   // not a number in the range `expected` describes
  };
  Kind kind = kNotANumber;
  std::string variable;
  std::string value;
  // kUnsupported: what the variants are ("scan", "count"), and the names of
  // those this processor runs, each after a space.
  std::string what;
  std::string supported;
  // kNotANumber: the values it takes, as "a number from 1 to 1024".
  std::string expected;
};

struct Environment {
  // WINDOWCOUNT_SCAN and WINDOWCOUNT_COUNT: the variant named, or the best
  // one this processor runs if unset or empty; null where the name is an
  // error.
  const Scan* scan = nullptr;
  const CountKernel* count = nullptr;
  // WINDOWCOUNT_THREADS, or the older WINDOWCOUNT_STAGES: 0 for the
  // program's own choice. Not read where --threads is given.
  int threads = 0;
  // WINDOWCOUNT_BLOCK_SIZE: 0 for the usual size.
  std::size_t block_size = 0;
  // WINDOWCOUNT_PROGRESS_DELAY in milliseconds, read only with --progress: 0
  // for the usual delay.
  int progress_delay = 0;
  // The variables that cannot be taken, in the order above.
  std::vector<SettingError> errors;
};

// Reads the environment: WINDOWCOUNT_THREADS and WINDOWCOUNT_STAGES unless
// `threads_given`, WINDOWCOUNT_PROGRESS_DELAY only if `progress`.
Environment read_environment(bool threads_given, bool progress);

}  // namespace windowcount

#endif  // WINDOWCOUNT_APP_ENVIRONMENT_H_
