// The threaded stages against the single thread: the same outcome for every
// input, chunking and number of stages, including the errors met half-way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "counter.h"
#include "test_source.h"

namespace windowcount {
namespace {

using testing_support::StringSource;

struct Finished {
  bool ok;
  std::int32_t count;
  std::string message;
  std::uint64_t consumed;
  bool operator==(const Finished&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Finished& run) {
  return out << (run.ok ? "ok " : "error ") << run.count << " \""
             << run.message << "\" consumed " << run.consumed;
}

Finished run(const StringSource& input, int stages, std::size_t capacity) {
  StringSource source = input;
  std::vector<char> buffer(capacity + IntReader::kReserved);
  IntReader reader(StringSource::read, &source, buffer);
  std::vector<char> ring(5 * (capacity + IntReader::kReserved));
  Stages options;
  options.count = stages;
  options.ring = ring;
  std::vector<std::int32_t> store(30'000, -1);
  const Outcome outcome = count_input(reader, store, options);
  // Where a failed read leaves the input depends on how it was chunked.
  const bool read_failed = reader.input_error() != 0;
  return {outcome.ok, outcome.count, outcome.ok ? "" : outcome.message.data(),
          read_failed ? 0 : reader.consumed()};
}

// Random inputs with values of every width, sometimes with garbage, a value
// out of range or a failed read somewhere among them.
StringSource random_input(std::mt19937& random) {
  static const std::size_t kSizes[] = {0, 1, 4095, 4096, 4097, 12'289, 25'000};
  const std::size_t n = kSizes[random() % std::size(kSizes)];
  const std::int32_t m =
      random() % 4 == 0 ? -static_cast<std::int32_t>(random() % 100)
                        : static_cast<std::int32_t>(random() % 3000);
  std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
  const std::uint32_t top = random() % 3 == 0 ? 0xFFFFFFFF : 1000;
  for (std::size_t k = 0; k < n; ++k) {
    text += std::to_string(static_cast<std::int32_t>(random() % (top / 2 + 1)) -
                           (top == 1000 ? 0 : static_cast<std::int32_t>(top / 4)));
    text += k % 10 == 9 ? '\n' : ' ';
  }
  const int fault = static_cast<int>(random() % 6);
  const std::size_t at = n == 0 ? 0 : text.size() / 2 + random() % (text.size() / 2);
  if (fault == 1) text.insert(at, " x ");
  if (fault == 2) text.insert(at, " 4294967296 ");
  const std::size_t chunk = random() % 3 == 0 ? 1 + random() % 97 : 1 << 20;
  std::vector<std::pair<int, int>> errors;
  if (fault == 3) errors.push_back({static_cast<int>(1 + random() % 40), EIO});
  return StringSource{text, chunk, errors};
}

class PipelineTest : public testing::TestWithParam<int> {};

TEST_P(PipelineTest, SameOutcomeAsOneThread) {
  const int stages = GetParam();
  std::mt19937 random(static_cast<std::uint32_t>(stages));
  for (int round = 0; round < 60; ++round) {
    const StringSource input = random_input(random);
    const std::size_t capacity = round % 2 == 0 ? 64 + random() % 500 : 1 << 16;
    const Finished want = run(input, 1, capacity);
    ASSERT_EQ(run(input, stages, capacity), want)
        << "round " << round << ", capacity " << capacity << ", chunk "
        << input.chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, PipelineTest, testing::Values(2, 3));

}  // namespace
}  // namespace windowcount
