// Parsing speed on in-memory text, in bytes per second: the reader against
// std::from_chars, strtol and sscanf over the same text, and the window count
// on its own.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "chunked_source.h"
#include "count/window_count.h"
#include "read/int_reader.h"
#include "read/scans.h"
#include "run/count_input.h"

namespace {

constexpr std::size_t kValues = 1'000'000;

// Values in [low, high], seeded, joined by `separator`.
std::string make_text(std::int64_t low, std::int64_t high, char separator) {
  std::mt19937_64 random(1);
  std::uniform_int_distribution<std::int64_t> value(low, high);
  std::string text;
  for (std::size_t k = 0; k < kValues; ++k) {
    text += std::to_string(value(random));
    text += separator;
  }
  return text;
}

const std::string& text_of(int kind) {
  static const std::string full = make_text(INT32_MIN, INT32_MAX, ' ');
  static const std::string small = make_text(0, 1000, '\n');
  static const std::string ones = make_text(1, 1, '\n');
  // Signed text: about half the values negative.
  static const std::string signed_small = make_text(-1000, 1000, '\n');
  static const std::string digit = make_text(-9, 9, '\n');
  switch (kind) {
    case 0:
      return full;
    case 1:
      return small;
    case 2:
      return ones;
    case 3:
      return signed_small;
    default:
      return digit;
  }
}

std::vector<std::int32_t>& values() {
  static std::vector<std::int32_t> store(kValues);
  return store;
}

void set_label(benchmark::State& state, const std::string& text) {
  static const char* const kLabels[] = {"full range", "0 to 1000", "all 1",
                                        "-1000 to 1000", "-9 to 9"};
  state.SetLabel(kLabels[state.range(0)]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// The reader with one block scan; registered as BM_IntReader_<scan name> for
// each scan this processor runs.
void BM_IntReader(benchmark::State& state, const windowcount::Scan* scan) {
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  static std::vector<char> buffer((1 << 16) + windowcount::kChunkReserved);
  for (auto _ : state) {
    windowcount::ChunkedSource source{text};
    windowcount::DirectReads direct(windowcount::ChunkedSource::read, &source,
                                    buffer);
    windowcount::IntReader reader(direct, scan->fn);
    windowcount::ReadStatus failure;
    benchmark::DoNotOptimize(reader.read_values(values(), failure));
  }
  set_label(state, text);
}

void BM_FromChars(benchmark::State& state) {
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (auto& v : values()) {
      while (p < end && (*p == ' ' || *p == '\n')) ++p;
      p = std::from_chars(p, end, v).ptr;
    }
    benchmark::DoNotOptimize(values().data());
  }
  set_label(state, text);
}

void BM_Strtol(benchmark::State& state) {
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const char* p = text.c_str();
    for (auto& v : values()) {
      char* next = nullptr;
      v = static_cast<std::int32_t>(std::strtol(p, &next, 10));
      p = next;
    }
    benchmark::DoNotOptimize(values().data());
  }
  set_label(state, text);
}

// sscanf gets each token copied into a small buffer first: on a long string
// glibc's sscanf measures the whole string on every call.
void BM_Sscanf(benchmark::State& state) {
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const char* p = text.c_str();
    for (auto& v : values()) {
      int used = 0;
      char token[40] = {};
      std::memcpy(token, p, strnlen(p, 39));
      std::sscanf(token, "%d%n", &v, &used);
      p += used;
    }
    benchmark::DoNotOptimize(values().data());
  }
  set_label(state, text);
}

// The count on its own, per kernel, over four inputs: full-range values with
// m = 10^9 (about a quarter of the values shrink the window, at random);
// values 0 to 1000 with m = 10^9 (the window never shrinks); values 0 to 1000
// with m = 250,000 (a window of a few hundred values, each step dropping 0, 1
// or 2 of them); values all 1 with m = 1000 (a window of 1000 values, each
// step dropping exactly one).
struct CountInput {
  const char* label;
  int text;
  std::int32_t m;
};
constexpr CountInput kCountInputs[] = {
    {"full range, m = 1e9", 0, 1'000'000'000},
    {"0 to 1000, m = 1e9", 1, 1'000'000'000},
    {"0 to 1000, m = 250000", 1, 250'000},
    {"all 1, m = 1000", 2, 1000},
};

const std::vector<std::int32_t>& count_values(int text) {
  static std::vector<std::int32_t> parsed[3];
  std::vector<std::int32_t>& store = parsed[text];
  if (store.empty()) {
    store.resize(kValues);
    windowcount::ChunkedSource source{text_of(text)};
    static std::vector<char> buffer((1 << 16) + windowcount::kChunkReserved);
    windowcount::DirectReads direct(windowcount::ChunkedSource::read, &source,
                                    buffer);
    windowcount::IntReader reader(direct, windowcount::scans().best().fn);
    windowcount::ReadStatus failure;
    reader.read_values(store, failure);
  }
  return store;
}

void BM_CountWindows(benchmark::State& state,
                     const windowcount::CountKernel* kernel) {
  const CountInput& input = kCountInputs[state.range(0)];
  const std::vector<std::int32_t>& store = count_values(input.text);
  for (auto _ : state) {
    windowcount::WindowState count;
    kernel->fn(count, store.data(), store.size(), input.m);
    benchmark::DoNotOptimize(windowcount::count_result(count));
  }
  state.SetLabel(input.label);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kValues));
}

// The whole read and count of an input in memory, as the program reads a
// regular file: in blocks on `threads` threads (1: in order on one). The
// inputs of BM_CountWindows, with a header.
void BM_CountInput(benchmark::State& state) {
  const CountInput& input = kCountInputs[state.range(0)];
  const auto threads = static_cast<int>(state.range(1));
  static std::string texts[3];
  std::string& text = texts[state.range(0)];
  if (text.empty()) {
    text = std::to_string(kValues) + " " + std::to_string(input.m) + "\n" +
           text_of(input.text);
  }
  static std::vector<char> buffer((1 << 16) + windowcount::kChunkReserved);
  static std::vector<char> ring(
      windowcount::kRingSlots *
      (windowcount::kRingSlotSize + windowcount::kChunkReserved));
  static std::vector<char> parser_slots(windowcount::kParserSlots *
                                        windowcount::kParserSlotSize);
  windowcount::RunOptions options;
  options.scan = windowcount::scans().best().fn;
  options.count = windowcount::count_kernels().best().fn;
  options.threads = threads;
  for (auto _ : state) {
    windowcount::ChunkedSource source{text};
    windowcount::InputStream stream{.read = windowcount::ChunkedSource::read,
                                    .context = &source};
    stream.read_at = windowcount::ChunkedSource::read_at;
    stream.size = static_cast<std::int64_t>(text.size());
    const windowcount::Counted counted = windowcount::count_input(
        stream, options, {buffer, ring, values(), parser_slots});
    benchmark::DoNotOptimize(counted.count);
  }
  state.SetLabel(input.label);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_CountInput)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}})
    ->ArgNames({"input", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromChars)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strtol)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sscanf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (const windowcount::Scan& scan : windowcount::scans().all()) {
    if (!scan.supported()) continue;
    const std::string name = "BM_IntReader_" + std::string(scan.name);
    benchmark::RegisterBenchmark(name.c_str(), BM_IntReader, &scan)
        ->DenseRange(0, 4)
        ->Unit(benchmark::kMillisecond);
  }
  for (const windowcount::CountKernel& kernel :
       windowcount::count_kernels().all()) {
    if (!kernel.supported()) continue;
    const std::string name = "BM_CountWindows/" + std::string(kernel.name);
    benchmark::RegisterBenchmark(name.c_str(), BM_CountWindows, &kernel)
        ->DenseRange(0, static_cast<int>(std::size(kCountInputs)) - 1)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
