// windowcount: reads n, a limit m and n integers from standard input and
// writes the number of windows counted over them, modulo 1,000,000,007.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "counter.h"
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

// The store's memory, padded to whole huge pages: the system only backs
// memory that fills them with huge pages.
struct alignas(windowcount::kHugePageAlignment) Store {
  std::int32_t values[windowcount::kCapacity];
} store;

}  // namespace

// The values, in input order. Static, so it is all zeros at start.
std::int32_t (&A)[windowcount::kCapacity] = store.values;

int main() {
  windowcount::use_binary_stdio();
  windowcount::prefer_huge_pages(&store, sizeof store);
  windowcount::IntReader in(windowcount::read_stdin, nullptr, input_buffer);
  const windowcount::Outcome outcome = windowcount::count_input(in, A);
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
