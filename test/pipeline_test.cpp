// The threaded stages against the single thread: the same outcome for every
// input, chunking and number of stages, including the errors met half-way.
#include "pipeline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "chunked_source.h"

namespace windowcount {
namespace {

struct Input {
  std::string text;
  std::size_t chunk;
  std::vector<std::pair<int, int>> failures;
};

struct Finished {
  InputError error;
  std::int32_t count;
  std::uint64_t consumed;
  bool operator==(const Finished&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Finished& finished) {
  return out << "kind " << static_cast<int>(finished.error.kind) << ", index "
             << finished.error.index << ", count " << finished.count
             << ", consumed " << finished.consumed;
}

Finished run(const Input& input, int stages, std::size_t capacity) {
  ChunkedSource source{input.text, input.chunk, input.failures};
  std::vector<char> buffer(capacity + IntReader::kReserved);
  IntReader reader(ChunkedSource::read, &source, buffer);
  std::vector<char> ring(8 * (capacity / 2 + IntReader::kReserved));
  Stages options;
  options.count = stages;
  options.ring = ring;
  std::vector<std::int32_t> store(30'000, -1);
  const Counted counted = count_input(reader, store, options);
  // Where a failed read leaves the input depends on how it was chunked.
  const bool read_failed = counted.error.kind == InputErrorKind::kReadFailure;
  return {counted.error, counted.count, read_failed ? 0 : reader.consumed()};
}

// Random inputs of sizes around the publication blocks, with values of every
// width, and sometimes garbage, a value out of range or a failed read among
// them.
Input random_input(std::mt19937& random) {
  static const std::size_t kSizes[] = {0, 1, 4095, 4096, 4097, 12'289, 25'000};
  const std::size_t n = kSizes[random() % std::size(kSizes)];
  const auto m = static_cast<std::int32_t>(random() % 3000) -
                 (random() % 4 == 0 ? 3000 : 0);
  const bool full_range = random() % 3 == 0;
  std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
  for (std::size_t k = 0; k < n; ++k) {
    text +=
        std::to_string(full_range ? static_cast<std::int32_t>(random())
                                  : static_cast<std::int32_t>(random() % 1001));
    text += k % 10 == 9 ? '\n' : ' ';
  }
  const std::size_t at = text.size() / 2 + random() % (text.size() / 2);
  Input input{text, random() % 3 == 0 ? 1 + random() % 97 : 1 << 20, {}};
  switch (random() % 6) {
    case 1:
      input.text.insert(at, " x ");
      break;
    case 2:
      input.text.insert(at, " 4294967296 ");
      break;
    case 3:
      input.failures.push_back({static_cast<int>(1 + random() % 40), EIO});
      break;
  }
  return input;
}

class PipelineTest : public testing::TestWithParam<int> {};

TEST_P(PipelineTest, SameOutcomeAsOneThread) {
  const int stages = GetParam();
  std::mt19937 random(static_cast<std::uint32_t>(stages));
  for (int round = 0; round < 60; ++round) {
    const Input input = random_input(random);
    const std::size_t capacity = round % 2 == 0 ? 64 + random() % 500 : 1 << 16;
    ASSERT_EQ(run(input, stages, capacity), run(input, 1, capacity))
        << "round " << round << ", capacity " << capacity << ", chunk "
        << input.chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, PipelineTest, testing::Values(2, 3));

}  // namespace
}  // namespace windowcount
