// windowcount: reads n, a limit m and n integers from standard input and
// writes the number of windows counted over them, modulo 1,000,000,007.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "counter.h"
#include "cpus.h"
#include "int_reader.h"
#include "raw_io.h"

namespace {

// Writes "windowcount: <message>" as one line to standard error. If even that
// fails there is no one left to tell.
void report(const char* message) {
  constexpr char kPrefix[] = "windowcount: ";
  windowcount::write_all(2, kPrefix, sizeof kPrefix - 1);
  windowcount::write_all(2, message, std::strlen(message));
  windowcount::write_all(2, "\n", 1);
}

// Bytes read from standard input and not yet parsed, with the room the reader
// keeps around them.
char input_buffer[(1 << 16) + windowcount::IntReader::kReserved];

// Memory for the read-ahead ring: 8 buffers of 128 KiB and their margins.
constexpr std::size_t kRingSize = 8 * ((1 << 17) + windowcount::IntReader::kReserved);

// The store and the ring in one block, padded to whole huge pages: the
// system only backs memory that fills them with huge pages.
struct alignas(windowcount::kHugePageAlignment) Store {
  std::int32_t values[windowcount::kCapacity];
  char ring[kRingSize];
} store;

// With fewer values than this the threads cost more to start than they save.
constexpr std::size_t kThreadedMinimum = 200'000;

// The stages to use: as many as the processors this process may use allow,
// at most 3, or as WINDOWCOUNT_STAGES says (then even for small inputs).
windowcount::Stages choose_stages() {
  windowcount::Stages stages;
  stages.count = std::min(3, windowcount::usable_cpus());
  stages.min_values = kThreadedMinimum;
  if (const char* forced = std::getenv("WINDOWCOUNT_STAGES")) {
    if (forced[0] >= '1' && forced[0] <= '3' && forced[1] == '\0') {
      stages.count = forced[0] - '0';
      stages.min_values = 0;
    }
  }
  stages.ring = store.ring;
  stages.reads_return = windowcount::stdin_is_regular_file();
  return stages;
}

}  // namespace

// The values, in input order. Static, so it is all zeros at start.
std::int32_t (&A)[windowcount::kCapacity] = store.values;

int main() {
  windowcount::use_binary_stdio();
  windowcount::prefer_huge_pages(&store, sizeof store);
  windowcount::IntReader in(windowcount::read_stdin, nullptr, input_buffer);
  const windowcount::Outcome outcome = windowcount::count_input(in, A, choose_stages());
  if (!outcome.ok) {
    report(outcome.message.data());
    return 1;
  }
  char digits[16];
  const auto [end, ec] =
      std::to_chars(digits, digits + sizeof digits, outcome.count);
  if (!windowcount::write_all(1, digits,
                              static_cast<std::size_t>(end - digits))) {
    char message[96] = "cannot write standard output: ";
    std::strncat(message, std::strerror(errno),
                 sizeof message - std::strlen(message) - 1);
    report(message);
    return 1;
  }
  return 0;
}
