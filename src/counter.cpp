/*
 * Reads the header and values from an IntReader into the caller's store and counts the windows
 * over them, with Stages deciding how the work is spread over threads. With one stage, or too few
 * values, everything is read first and then one advance call counts it. Otherwise a CountThread
 * counts each block of kPublishBlock values as soon as it is published, and with three stages a
 * ReadAhead reads chunks ahead and lends them to the reader. Every failure becomes an Outcome
 * carrying a formatted one-line message.
 */
#include "counter.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "count_thread.h"
#include "read_ahead.h"
#include "window_count.h"

namespace windowcount {
namespace {

// Values the parse fills between two publications to the count.
constexpr std::size_t kPublishBlock = 4096;
constexpr std::size_t kRingSlots = 8;

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
Outcome
failure(const char* format, ...) {
  // The message array starts zeroed, and vsnprintf cuts anything past its 128 bytes while keeping
  // the closing NUL.
  Outcome outcome{false, 0, {}};
  va_list args;
  va_start(args, format);
  std::vsnprintf(outcome.message.data(), outcome.message.size(), format, args);
  va_end(args);
  return outcome;
}

Outcome input_failure(const IntReader& in) {
  return failure("cannot read standard input: %s",
                 std::strerror(in.input_error()));
}

// Reads n or m: both must be there and be 32-bit integers.
Outcome read_header_field(IntReader& in, const char* name, std::int32_t& value,
                          const char* missing) {
  switch (in.next(value)) {
    case ReadStatus::kValue:
      return Outcome{true, 0, {}};
    case ReadStatus::kNotInteger:
      return failure("%s is not an integer", name);
    case ReadStatus::kEndOfInput:
      return failure("%s", missing);
    case ReadStatus::kOutOfRange:
      return failure("%s is outside the 32-bit signed range", name);
    case ReadStatus::kInputError:
      break;
  }
  return input_failure(in);
}

}  // namespace

Outcome count_input(IntReader& in, std::span<std::int32_t> store,
                    const Stages& stages) {
  std::int32_t n = 0;
  std::int32_t m = 0;
  Outcome header =
      read_header_field(in, "n", n, "the input is empty: expected n and m");
  if (!header.ok) return header;
  header = read_header_field(in, "m", m, "the input ends after n: expected m");
  if (!header.ok) return header;
  // n is checked to be positive before the cast, so a negative n cannot turn into a huge size;
  // such an n reads no values.
  if (n > 0 && static_cast<std::size_t>(n) > store.size()) {
    return failure("n is %d, more than the %u values it can hold", int{n},
                   static_cast<unsigned>(store.size()));
  }

  const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  const CountFn advance = stages.advance != nullptr
                              ? stages.advance
                              : best_count_kernel().advance;
  const auto value_failure = [&](ReadStatus stop, std::size_t filled) {
    if (stop == ReadStatus::kInputError) return input_failure(in);
    return failure("value %u is outside the 32-bit signed range",
                   static_cast<unsigned>(filled + 1));
  };
  // Too few stages or values: the whole prefix is read, then counted by one advance call.
  if (stages.count < 2 || size < stages.min_values) {
    ReadStatus stop = ReadStatus::kValue;
    const std::size_t filled = in.read_values(store.first(size), stop);
    if (filled < size) return value_failure(stop, filled);
    WindowState state;
    advance(state, store.data(), size, m);
    return Outcome{true, count_result(state), {}};
  }

  CountThread counter(store.data(), m, advance);
  ReadAhead* ahead = nullptr;
  if (stages.count >= 3) {
    // Only with three stages: it reads through the reader's own read function, and from the next
    // refill on the reader takes the chunks it lends.
    ahead = new ReadAhead(in.read_fn(), in.read_context(), stages.ring,
                          kRingSlots, IntReader::kLead, IntReader::kTail);
    in.lend_from(ReadAhead::lend, ahead);
  }
  // Ends the reading thread; see Stages::reads_return.
  const auto end_reads = [&] {
    if (ahead == nullptr) return;
    if (stages.reads_return) {
      delete ahead;
    } else {
      ahead->abandon();  // and the object lives on with it
    }
  };
  for (std::size_t filled = 0; filled < size;) {
    const std::size_t block = std::min(kPublishBlock, size - filled);
    ReadStatus stop = ReadStatus::kValue;
    const std::size_t got = in.read_values(store.subspan(filled, block), stop);
    filled += got;
    // A short block means an out-of-range value or an input error stopped the reader; filled
    // counts the values read, so the failing one is filled + 1, e.g. 4100 read names value 4101.
    if (got < block) {
      end_reads();
      return value_failure(stop, filled);
    }
    // The count thread may now read values[0, filled) while the next block is parsed.
    counter.publish(filled);
  }
  end_reads();
  return Outcome{true, counter.finish(size), {}};
}

}  // namespace windowcount
