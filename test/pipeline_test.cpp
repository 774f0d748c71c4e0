// Reading and counting on several threads against one: the same outcome for
// every input, chunking, delivery (a stream, or a file read in blocks of any
// size) and number of threads, including the errors met half-way, with their
// offsets, and with strict reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "chunked_source.h"
#include "count/window_count.h"
#include "count/window_store.h"
#include "read/scans.h"
#include "run/count_input.h"
#include "run/count_thread.h"
#include "run/read_ahead.h"
#include "run/workspace.h"
#include "sys/thread_owner.h"

namespace windowcount {
namespace {

struct Input {
  std::string text;
  std::size_t chunk;
  std::vector<std::pair<int, int>> failures;
  std::size_t bad_from = std::numeric_limits<std::size_t>::max();
  bool strict = false;
};

struct Finished {
  InputError error;
  std::int32_t count;
  std::uint64_t consumed;
  bool operator==(const Finished&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Finished& finished) {
  return out << "kind " << static_cast<int>(finished.error.kind) << ", index "
             << finished.error.index << ", offset " << finished.error.offset
             << ", token '" << finished.error.token.text() << "', count "
             << finished.count << ", consumed " << finished.consumed;
}

// One run with `threads` threads and a reader's buffer of `capacity` bytes:
// of a stream, or of a file cut into blocks of `block_size` bytes if that
// is not 0.
Finished run(const Input& input, int threads, std::size_t capacity,
             std::size_t block_size = 0, std::int32_t max_values = 30'000) {
  // A file fails only where it is bad, at any read that reaches there.
  ChunkedSource source{
      input.text, input.chunk,
      block_size != 0 ? std::vector<std::pair<int, int>>{} : input.failures,
      input.bad_from};
  std::vector<char> buffer(capacity + kChunkReserved);
  std::vector<char> ring(kRingSlots * (kRingSlotSize + kChunkReserved));
  std::vector<char> parser_slots(kParserSlots * kParserSlotSize);
  static std::vector<std::int32_t> block_values((kValueBuffers + kParserSlots) *
                                                kBufferValues);
  std::vector<std::int32_t> store(static_cast<std::size_t>(max_values), -1);
  const RunOptions options{.scan = scans().best().fn,
                           .count = count_kernels().best().fn,
                           .threads = threads,
                           .block_size = block_size,
                           .max_values = max_values,
                           .strict = input.strict};
  InputStream stream{.read = ChunkedSource::read, .context = &source};
  if (block_size != 0) {
    stream.read_at = ChunkedSource::read_at;
    stream.size = static_cast<std::int64_t>(input.text.size());
  }
  const Counted counted = count_input(
      stream, options, {buffer, ring, store, parser_slots, block_values});
  // Where a failed read leaves the input depends on how it was chunked.
  const bool read_failed = counted.error.kind == InputErrorKind::kReadFailure;
  return {counted.error, counted.count, read_failed ? 0 : counted.consumed};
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
  std::string piece;
  switch (random() % 9) {
    case 1:
      piece = " x ";
      break;
    case 2:
      piece = " 4294967296 ";
      break;
    case 3:
      input.failures.push_back({static_cast<int>(1 + random() % 40), EIO});
      input.bad_from = at;
      break;
    case 4:
      // A lone sign, a sign after digits, and a token too long to cut at.
      piece = random() % 2 == 0 ? " - 5 " : " 7-3+2 ";
      break;
    case 5:
      piece = " " + std::string(5000 + random() % 5000, '0') + "17 ";
      break;
    case 6:
      // Fewer values than n: the rest are zeros.
      input.text.resize(at);
      break;
  }
  input.text = input.text.substr(0, at) + piece + input.text.substr(at);
  return input;
}

class PipelineTest : public testing::TestWithParam<int> {};

TEST_P(PipelineTest, SameOutcomeAsOneThread) {
  const int threads = GetParam();
  std::mt19937 random(static_cast<std::uint32_t>(threads));
  for (int round = 0; round < 60; ++round) {
    Input input = random_input(random);
    // Every other round strict: a stray byte, a lone sign or an early end is
    // an error, found on every route at the same value and offset.
    input.strict = round % 2 == 1;
    const std::size_t capacity = round % 2 == 0 ? 64 + random() % 500 : 1 << 16;
    const Finished want = run(input, 1, capacity);
    ASSERT_EQ(run(input, threads, capacity), want)
        << "round " << round << ", capacity " << capacity << ", chunk "
        << input.chunk;
    // The same text as a file, in blocks of a few bytes or of many.
    const std::size_t block =
        round % 3 == 0 ? 1 + random() % 16 : 100 + random() % 40'000;
    ASSERT_EQ(run(input, threads, capacity, block),
              run(input, 1, capacity, block))
        << "round " << round << ", as a file in blocks of " << block;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, PipelineTest, testing::Range(2, 9));

// Windows of about 100,000 values that shrink now and then, over many
// blocks: a block's count from an empty window meets the true one late or
// never, and every thread count gives the same answer.
TEST(PipelineLongWindows, SameOutcomeOnEveryThreadCount) {
  std::mt19937 random(100'000);
  for (const std::int32_t m : {100'000, 150'000, 1'000'000'000}) {
    std::string text = "300000 " + std::to_string(m) + "\n";
    for (int k = 0; k < 300'000; ++k) {
      text += std::to_string(random() % 1000 == 0 ? 400 : random() % 3);
      text += ' ';
    }
    const Input input{text, 1 << 20, {}};
    const Finished want = run(input, 1, 1 << 16, 0, 300'000);
    for (int threads = 2; threads <= 8; ++threads) {
      ASSERT_EQ(run(input, threads, 1 << 16, 4000, 300'000), want)
          << "m " << m << ", " << threads << " threads";
    }
  }
}

// Blocks far smaller than the usual are taken in runs of about kFileBlock
// bytes, each run done in order by one thread. A stop in one run (the n-th
// value, a token too long to cut at a run's start, a stray byte) leaves the
// blocks not yet done in the others to the reading in order, and every
// thread waiting for one of them goes on: the same outcome as one thread,
// and no hang.
TEST(PipelineTinyBlocks, RunsOfBlocksStopAsOneThreadWould) {
  constexpr std::size_t kValues = 120'000;
  struct Row {
    const char* what;
    std::size_t n;      // the values asked for, of kValues in the text
    std::size_t block;  // the block size
    std::string piece;  // put into the text at `at` bytes after a run
    std::ptrdiff_t at;
    bool strict;
  };
  const std::string long_token = " " + std::string(9000, '0') + "17 ";
  const Row rows[] = {
      {"the n-th value in the first run", 9'000, 16, "", 0, false},
      {"the n-th value in the third run", 75'000, 7, "", 0, false},
      {"a long token across the second run's start", kValues, 16, long_token,
       -3000, false},
      {"a stray byte in the third run", kValues, 16, " x ", 2000, false},
      {"a stray byte in the third run, strict", kValues, 16, " x ", 2000, true},
      {"a token a scan takes apart, strict", kValues, 16, " 2-5 ", 2000, true},
      {"a token a scan takes apart", kValues, 16, " 2-5 ", 2000, false},
      {"a decimal point in the third run, strict", kValues, 16, " 2.5 ", 2000,
       true},
  };
  std::mt19937 random(4003);
  std::string values;
  for (std::size_t k = 0; k < kValues; ++k) {
    values += std::to_string(random() % 1001) + (k % 10 == 9 ? "\n" : " ");
  }
  for (const Row& row : rows) {
    const std::string header = std::to_string(row.n) + " 250000\n";
    std::string text = header + values;
    if (!row.piece.empty()) {
      // Runs start kFileBlock / block blocks apart, from about the header's
      // end: the first of the second run is the `runs`-th.
      const std::size_t run_bytes = kFileBlock / row.block * row.block;
      const std::size_t runs = row.piece == long_token ? 1 : 2;
      const auto at = static_cast<std::size_t>(
          static_cast<std::ptrdiff_t>(header.size() + runs * run_bytes) +
          row.at);
      text.insert(at, row.piece);
    }
    const Input input{
        text, 1 << 20, {}, std::numeric_limits<std::size_t>::max(), row.strict};
    const Finished want = run(input, 1, 1 << 16, 0, kValues);
    for (int threads = 2; threads <= 8; ++threads) {
      ASSERT_EQ(run(input, threads, 1 << 16, row.block, kValues), want)
          << row.what << ", " << threads << " threads";
    }
  }
}

// The count on its own thread takes in every value, whether they come with
// the end or are published as they go, and the room it makes in a small
// store keeps the windows' values: the count of one thread, every time.
TEST(CountThread, CountsEveryValuePublishedOrGivenAtTheEnd) {
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = 1 + random() % 3000;
    const auto m = static_cast<std::int32_t>(random() % 200);
    std::vector<std::int32_t> values(size);
    for (std::int32_t& value : values) {
      value = static_cast<std::int32_t>(random() % 20);
    }
    const std::size_t n = size + random() % 50;
    WindowState one;
    const std::int32_t want =
        finish_count(one, count_plain, values.data(), size, n, m);

    std::vector<std::int32_t> first(256);
    WindowStore store(first);
    ThreadOwner owner;
    CountThread counter(store, m, count_plain);
    ASSERT_TRUE(counter.start(owner));
    const bool publish = round % 2 == 1;
    for (std::size_t filled = 0; filled < size;) {
      const std::size_t k =
          std::min<std::size_t>(1 + random() % 100, size - filled);
      std::int32_t* const room = counter.room(filled, k);
      ASSERT_NE(room, nullptr);
      std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(filled), k,
                  room);
      store.added(k);
      filled += k;
      if (publish) counter.publish(filled);
    }
    ASSERT_EQ(counter.finish(size, n), want) << "round " << round;
  }
}

// The read-ahead numbers its chunks modulo 2^32, apart from its stop request:
// started just before 2^31 or 2^32, it lends every byte, in order, across
// the wrap.
TEST(ReadAhead, NumbersChunksAcrossTheWrap) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  for (const std::uint32_t first : {0x7FFF'FFF0u, 0xFFFF'FFF0u}) {
    ChunkedSource source{text, 1};
    ThreadOwner owner;
    std::vector<char> buffer(8 + kChunkReserved);
    std::vector<char> ring(kRingSlots * (8 + kChunkReserved));
    ReadAhead ahead(ChunkedSource::read, &source, buffer, ring, kRingSlots,
                    first);
    ASSERT_TRUE(ahead.start(owner));
    std::string got;
    for (;;) {
      char* data = nullptr;
      const std::ptrdiff_t size = ahead.lend(data);
      ASSERT_GE(size, 0);
      if (size == 0) break;
      got.append(data, static_cast<std::size_t>(size));
    }
    EXPECT_EQ(got, text) << "from chunk " << first;
  }
}

}  // namespace
}  // namespace windowcount
