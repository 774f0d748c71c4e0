#ifndef WINDOWCOUNT_RUN_COUNT_INPUT_H_
#define WINDOWCOUNT_RUN_COUNT_INPUT_H_

// The one read-and-count entry of the program, the tests and the fuzz target.

#include <cstddef>
#include <cstdint>

#include "count/count_fn.h"
#include "read/byte_source.h"
#include "read/input.h"
#include "read/scan_fn.h"
#include "run/plan.h"
#include "run/progress.h"
#include "run/workspace.h"

namespace windowcount {

// Where the input comes from.
struct InputStream {
  ReadFn read;
  void* context = nullptr;
  // For a regular file: reads at an offset, the offset that `read` starts
  // at, and the file's size. Then the values may be read on several threads.
  ReadAtFn read_at = nullptr;
  std::int64_t offset = 0;
  std::int64_t size = -1;
  // Whether its reads always return promptly (a regular file, memory).
  // Where a read that would not return cannot be ended (Windows), a stream
  // without this is not read ahead on a thread of its own.
  bool reads_return = true;
  // Whether it is a terminal, where each read returns one line: nothing is
  // read ahead of the parser there, so that the lines after the last value
  // stay for whoever reads next.
  bool terminal = false;
};

// How to read and count.
struct RunOptions {
  ScanFn scan;
  CountFn count;
  // The number of threads, 1 to kMostThreads, or 0 to choose: the rule is
  // plan_run()'s, in run/plan.h.
  int threads = 0;
  // The size of the blocks a file is cut into; 0 for the usual size. Tests
  // make it small.
  std::size_t block_size = 0;
  // The largest n accepted.
  std::int32_t max_values = kDefaultMaxValues;
  // Whether a token that is not an integer, and an input that ends before
  // the n-th value, are errors instead of values of 0.
  bool strict = false;
  // Where to note the values to read and those parsed, for a display of the
  // run's progress; null for none.
  Progress* progress = nullptr;
};

struct Counted {
  InputError error;  // kNone when the input was read and counted
  std::int32_t count = 0;
  // The bytes of input parsed: a stream that scanf read the same way would
  // stand that far into the input. Undefined after a read failure.
  std::uint64_t consumed = 0;
  // The values to read (n, or 0 if n < 0) and, of those, the ones the input
  // held before it ended or a byte stopped the reads.
  std::size_t size = 0;
  std::size_t values = 0;
};

// Reads the header (n, then the limit m) and then n values from `input` and
// counts the windows over them, modulo kModulus. A value that cannot be read
// (the input has ended, or its token is not an integer) is 0, unless
// options.strict makes it an error. A negative n reads no values. Fails on a
// header that cannot be read, an n above options.max_values or one whose
// values cannot be held, an integer outside the 32-bit range, and an input
// error. The offsets in an error count from input.offset.
//
// Parses nothing after the n-th value. Every thread it starts has ended when
// it returns, a reader blocked in a read of a pipe included.
Counted count_input(const InputStream& input, const RunOptions& options,
                    const Workspace& workspace);

}  // namespace windowcount

#endif  // WINDOWCOUNT_RUN_COUNT_INPUT_H_
