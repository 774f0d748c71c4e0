// Parsing speed on in-memory text, in bytes per second: the reader against
// std::from_chars, strtol and sscanf over the same text, and the window count
// on its own.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chunked_source.h"
#include "int_reader.h"
#include "scans.h"
#include "window_count.h"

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
  return kind == 0 ? full : small;
}

std::vector<std::int32_t>& values() {
  static std::vector<std::int32_t> store(kValues);
  return store;
}

void set_label(benchmark::State& state, const std::string& text) {
  state.SetLabel(state.range(0) == 0 ? "full range" : "0 to 1000");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// The reader with one block scan; registered as BM_IntReader_<scan name> for
// each scan this processor runs.
void BM_IntReader(benchmark::State& state, const windowcount::Scan* scan) {
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  static std::vector<char> buffer((1 << 16) +
                                  windowcount::IntReader::kReserved);
  for (auto _ : state) {
    windowcount::ChunkedSource source{text};
    windowcount::IntReader reader(windowcount::ChunkedSource::read, &source,
                                  buffer, scan->run);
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

void BM_CountWindows(benchmark::State& state) {
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  windowcount::ChunkedSource source{text};
  static std::vector<char> buffer((1 << 16) +
                                  windowcount::IntReader::kReserved);
  windowcount::IntReader reader(windowcount::ChunkedSource::read, &source,
                                buffer);
  windowcount::ReadStatus failure;
  reader.read_values(values(), failure);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        windowcount::count_windows(values(), 1'000'000'000));
  }
  state.SetLabel(state.range(0) == 0 ? "full range" : "0 to 1000");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kValues));
}

BENCHMARK(BM_FromChars)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strtol)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sscanf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountWindows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (const windowcount::Scan& scan : windowcount::scans()) {
    if (!scan.supported()) continue;
    const std::string name = "BM_IntReader_" + std::string(scan.name);
    benchmark::RegisterBenchmark(name.c_str(), BM_IntReader, &scan)
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
